#pragma once
// DLL constraints: constraint equations whose residuals and Jacobian blocks a
// plug-in computes. A "dll" sub-block of the constraint sub-block names the
// plug-in, its two procedures (dll_constraint_interface.hpp), the number of
// equations and the main-body nodes and external-system nodes it ties.
//
// Each input record becomes one generic constraint of type 100, the last
// constraints of the structure. The records live in a deque owned by the open
// model (constraint_model_data): the plug-in keeps the addresses of their
// `dll_instance` word and node coordinates for as long as the model is open.
#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/constraint/dll_constraint_interface.hpp"

namespace multibody {

struct command_file_type;
struct esys_list;
struct main_body_type;
struct structure_type;

inline constexpr std::size_t dll_text_length = 256;

struct dll_constraint_input_type {
    std::string dll_file;                          // as written (lower case unless quoted)
    std::string init_name = "init";
    dll_constraint_init_procedure init_procedure = nullptr;
    std::string update_name = "update";
    dll_constraint_update_procedure update_procedure = nullptr;
    std::int32_t neq = 0;
    std::int32_t nbodies = 0;
    std::int32_t nesys = 0;
    std::vector<std::string> body_names;           // nbodies entries, made at the first "mbdy_node"
    std::vector<std::int32_t> body_nodes;          // along the main body; -1 stands for "last" until creation
    // Per body, ndof entries: the start positions of nodes 2 .. in the body
    // frame at entries 6(n-1)+1 .. 6(n-1)+3, everything else 0.
    std::vector<Eigen::VectorXd> initial_node_coordinates;
    // Per body, ndof entries: what the plug-in reads, initial_node_coordinates
    // plus the body's coordinates (refreshed in place before every update).
    std::vector<Eigen::VectorXd> node_coordinates;
    std::vector<std::string> esys_names;           // nesys entries, made at the first "esys_node"
    std::vector<std::int32_t> esys_nodes;
    std::int32_t constraint_index = 0;             // its generic constraint in the structure's list, from 1
    std::int32_t dll_instance = 0;                 // the plug-in's word; its address identifies the constraint
    std::array<char, dll_text_length> id = blank_id();  // free text handed to every init call, blank-padded

    static std::array<char, dll_text_length> blank_id() {
        std::array<char, dll_text_length> text;
        text.fill(' ');
        return text;
    }
};

using dll_constraint_list = std::deque<dll_constraint_input_type>;

// Grows the list by one default record at its end.
void append_dll_constraint(dll_constraint_list& list);

// Reads one "dll" sub-block (its "begin" line already read) up to and
// including its "end" line into `input`. Returns false when the model file
// ended inside the sub-block (after the reader's error line); true otherwise,
// also after a number it could not read (the rest of the sub-block is then
// the caller's).
bool read_dll_constraint(command_file_type*& current, dll_constraint_input_type& input);

// One type-100 constraint per record of list[0 .. count), appended to the
// structure; loads each plug-in, binds its procedures and makes its init calls.
// External systems are looked up by name in `external_systems`; the init call
// of one that does not exist is not made (reported). dll_status is the word
// whose address the constraint and external-system init calls receive. A
// main-body name that names no main body, or a node that lies in no body of
// it, stops the model (numerics::model_error).
void create_dll_constraints(structure_type& structure, std::span<const main_body_type> main_bodies,
                            esys_list& external_systems, dll_constraint_list& list, std::int32_t count,
                            std::int32_t& dll_status);

// Refreshes the node coordinates of DLL constraint `index` (its running
// number, from 1) and calls the plug-in's update procedure with the time [s].
// Nothing happens when the plug-in has no update procedure.
void update_dll_constraint(dll_constraint_list& list, structure_type& structure, double time, std::int32_t index);

}  // namespace multibody
