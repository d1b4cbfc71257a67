#pragma once
// Steps shared by the readers and creators of the fixed constraints and the
// bearings.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "multibody/command/command_reader.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"

namespace multibody {

struct constraint_type;
struct main_body_type;
struct structure_body_type;
struct structure_type;

namespace constraint_detail {

// What a kind's command handler made of a line.
enum class command_result { not_a_command, done, parameter_failed };

// The loop every fixed-constraint and bearing sub-block reader runs: each line
// goes to `handle` (which sets the given flags of the required commands it
// carries out); empty lines are skipped; "end" (whatever follows) ends the
// sub-block with the success line when every flag is set, else the error
// line; any other line gives the "in command line" error line. A parameter
// that could not be read ends the reading after that error line. Returns
// false when the model file ended inside the sub-block.
template <class Handler>
bool read_kind_sub_block(command_file_type*& current, std::span<const bool> given, std::string_view success_line,
                         std::string_view error_line, Handler&& handle) {
    block_reader_state state;
    for (;;) {
        if (!state.next(current)) return false;
        const command_result result = handle(state.command);
        if (result == command_result::done) continue;
        if (result == command_result::parameter_failed) {
            log_in_command_line_error(current);
            return true;
        }
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "end") {
            const bool all_given = std::all_of(given.begin(), given.end(), [](bool flag) { return flag; });
            numerics::log(all_given ? success_line : error_line);
            return true;
        }
        log_in_unknown_command(current);
    }
}

// A name-and-node command ("body1 tower last ;"): the name is word 2; word 3
// is "last" (the main body's node count, looked up now: an unknown name stops
// the model) or a whole number (read_whole_count: "2.9" refuses the model). False
// when the node word could not be read (messages logged); the name is stored
// already.
bool read_name_and_node(const command_file_type* current, const command_line_type& command,
                        std::span<const main_body_type> main_bodies,
                        std::string& name, std::int32_t& node);

// The body of the structure that holds main-body node `node` of `name` and
// the node's number within it. A name that names no main body stops the
// model in the lookup; a node that lies in no body of it (below 1, beyond the
// last node) is reported by the lookup and stops the model too, since a
// constraint without its body would leave the structure unjoined there.
structure_body_type& body_holding_node(structure_type& structure, std::span<const main_body_type> main_bodies,
                                       std::string_view name, std::int32_t node, std::int32_t side,
                                       std::int32_t& local_node);

// Appends a constraint to the structure and allocates it for `code`; the
// returned record is the structure's last one (valid until the next append).
constraint_type& new_constraint(structure_type& structure, std::int32_t code);

}  // namespace constraint_detail
}  // namespace multibody
