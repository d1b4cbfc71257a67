#pragma once
// Opening a model: the library version text, the library constants and the
// master reader with its block table, the whole top-level vocabulary of the
// model command file.
#include <span>
#include <string>
#include <string_view>

#include "multibody/command/analysis_settings.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/model/multibody_model.hpp"

namespace multibody {

inline constexpr std::size_t library_version_length = 64;

// Sets the library version text to the program's version banner (cut to 64
// characters), sets the constants, logs "Opening main command file: <name>"
// and reads the whole model file. The korvalin2 block writes its options into
// `settings` (the shell's analysis settings, reset by the shell just before).
// Throws numerics::model_error when the master file or an included file cannot
// be opened (after its message), and when the storage of a model that passed
// every check does not fit the machine (see stop_without_memory).
void open_main_command_file(multibody_model& model, analysis_settings& settings, std::string_view file_name,
                            std::string_view version_banner);

// The two steps of opening a model (open_main_command_file, init_model) end a
// failed allocation here: "*** ERROR *** Not enough memory to open the model"
// and numerics::model_error, so a well-formed but too large model leaves the
// program usable. Counts read from files are checked before they are
// allocated for; this is the net for what passes those checks.
[[noreturn]] void stop_without_memory();

// Reads the model file `file_name` (relative names: relative to the working
// directory) top level by top level until its end or an "exit" line, handing
// each "begin <block>" to the block's reader. A master file that cannot be
// opened writes "Error opening file: <name>" to the standard output and throws
// numerics::model_error.
void read_master_file(multibody_model& model, analysis_settings& settings, std::string_view file_name);

// pi, and the degree/radian factors derived from it (double precision).
void init_constants(library_constants& constants);

// Sets the version text to the library's own name and build tag and logs it.
void print_library_version(std::string& version_text);

// One row of the block table. `read` is called with the current-file handle
// right after the "begin" line (`begin_line` holds its words) and reads up to
// and including the block's "end" line - or, for a refused block, reads
// nothing, so that the block's lines are then read as top-level lines. A
// non-empty `warning_suffix` is logged after the reader returns as
// "*** WARNING *** <word 2><suffix>".
struct block_table_row {
    std::string_view name;
    void (*read)(multibody_model& model, analysis_settings& settings, command_file_type*& current,
                 const command_line_type& begin_line);
    std::string_view warning_suffix;
};
std::span<const block_table_row> block_table();

// The structure block read into the model record: its topology, the external
// systems of its ext_sys sub-blocks and the DLL constraints of its constraint
// sub-blocks (see the topology overload for the return value).
int read_topology(command_file_type*& current, multibody_model& model);

}  // namespace multibody
