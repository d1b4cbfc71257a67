/*
 * Holds the steps that constraint readers and creators share on the way from a model line to a
 * structure record. A reader stores a name and a node in main-body numbering; a creator later maps
 * that pair to one structure body and a local node, and appends the record that refers to it.
 */
#include "multibody/constraint/creation_support.hpp"

#include "multibody/command/command_reader.hpp"
#include "multibody/constraint/constraint.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/reader_support.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/model_error.hpp"

namespace multibody::constraint_detail {

bool read_name_and_node(const command_file_type* current, const command_line_type& command,
                        std::span<const main_body_type> main_bodies,
                        std::string& name, std::int32_t& node) {
    name = command.word(2);
    if (command.word(3) == "last") {
        // The stored node is then an ordinary number: with 11 nodes, "last" stores 11, and
        // creators need no special case.
        node = find_main_body(main_bodies, name).nnodes;
        return true;
    }
    return read_whole_count(current, command, 3, "node", node);
}

structure_body_type& body_holding_node(structure_type& structure, std::span<const main_body_type> main_bodies,
                                       std::string_view name, std::int32_t node, std::int32_t side,
                                       std::int32_t& local_node) {
    // The lookup logs the main body and node it does not find.
    const numerics::error_lines_since lookup_lines;
    structure_body_type* body = find_body_by_node(main_bodies, std::span<structure_body_type>(structure.bodies),
                                                  name, node, side, local_node);
    if (!body) {
        numerics::stop_program_after_log("No body holds node " + std::to_string(node) + " of main body " +
                                             std::string(name),
                                         lookup_lines);
    }
    return *body;
}

constraint_type& new_constraint(structure_type& structure, std::int32_t code) {
    append_constraint(structure);
    // Taken only after the append, because growing the list may move the records and leave an
    // earlier reference dangling.
    constraint_type& c = structure.constraints.back();
    allocate_constraint(c, code);
    return c;
}

}  // namespace multibody::constraint_detail
