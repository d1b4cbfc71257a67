#include "multibody/constraint/dll_constraint.hpp"

#include <algorithm>
#include <cstdint>
#include <cassert>
#include <optional>

#include "multibody/command/command_reader.hpp"
#include "multibody/constraint/body_access.hpp"
#include "multibody/constraint/constraint.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/reader_support.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"

namespace multibody {

using numerics::trim_trailing_blanks;

void append_dll_constraint(dll_constraint_list& list) { list.emplace_back(); }

namespace {

// A count or node word `word`: a whole number of the int32 range, in any
// form; any other word refuses the model at its line (whole_word_or_refuse).
// Nothing when the command lacks the word.
std::optional<std::int32_t> integer_word(const command_file_type* current, const command_line_type& command,
                                         int word, std::string_view quantity) {
    if (command.word(word).empty()) return std::nullopt;
    return whole_word_or_refuse(current, command, word, quantity);
}

// The `id` text: the left-adjusted line from its fourth character on (after
// "id" and one separator), its ";" and whatever follows included, trailing
// blanks cut, blank-padded or cut to the field.
void store_id(const std::string& line, std::array<char, dll_text_length>& id) {
    id.fill(' ');
    if (line.size() <= 3) return;
    const std::string_view text = trim_trailing_blanks(std::string_view(line).substr(3, line_length - 3));
    std::copy_n(text.begin(), std::min(text.size(), id.size()), id.begin());
}

}  // namespace

bool read_dll_constraint(command_file_type*& current, dll_constraint_input_type& input) {
    block_reader_state state;
    std::int32_t bodies_read = 0;
    std::int32_t systems_read = 0;
    for (;;) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        if (first == "dll") {
            input.dll_file = state.word(2);
        } else if (first == "init") {
            input.init_name = state.word(2);
        } else if (first == "update") {
            input.update_name = state.word(2);
        } else if (first == "neq" || first == "nbodies" || first == "nesys") {
            const auto value = integer_word(current, state.command, 2,
                                            first == "neq"       ? "equation count"
                                            : first == "nbodies" ? "body count"
                                                                 : "system count");
            if (!value) {
                log_in_command_line_error(current);
                return true;
            }
            (first == "neq" ? input.neq : first == "nbodies" ? input.nbodies : input.nesys) = *value;
        } else if (first == "mbdy_node") {
            // The lists grow with the commands, never by the count alone.
            if (bodies_read == 0) {
                input.body_names.clear();
                input.body_nodes.clear();
            }
            // No room: "nbodies" not given yet, or more commands than bodies.
            if (bodies_read >= input.nbodies) {
                log_in_command_line_error(current);
                continue;
            }
            std::int32_t node = -1;  // "last": the main body's node count, resolved at creation
            if (state.word(3) != "last") {
                const auto value = integer_word(current, state.command, 3, "node");
                if (!value) {
                    log_in_command_line_error(current);
                    return true;
                }
                // A written node below 1 is no node, and -1 would be taken
                // for "last": the command is refused.
                if (*value < 1) {
                    log_in_command_line_error(current);
                    continue;
                }
                node = *value;
            }
            input.body_names.push_back(state.word(2));
            input.body_nodes.push_back(node);
            ++bodies_read;
        } else if (first == "esys_node") {
            if (systems_read == 0) {
                input.esys_names.clear();
                input.esys_nodes.clear();
            }
            if (systems_read >= input.nesys) {
                log_in_command_line_error(current);
                continue;
            }
            const auto value = integer_word(current, state.command, 3, "node");
            if (!value) {
                log_in_command_line_error(current);
                return true;
            }
            input.esys_names.push_back(state.word(2));
            input.esys_nodes.push_back(*value);
            ++systems_read;
        } else if (first == "id") {
            store_id(state.line, input.id);
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            if (systems_read == input.nesys && bodies_read == input.nbodies && input.neq != 0) {
                numerics::log("dll constraint input commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed dll constraint commands present - error");
            }
            return true;
        } else {
            log_in_unknown_command(current);
        }
    }
}

void create_dll_constraints(structure_type& structure, std::span<const main_body_type> main_bodies,
                            esys_list& external_systems, dll_constraint_list& list, std::int32_t count,
                            std::int32_t& dll_status) {
    assert(count >= 0 && static_cast<std::size_t>(count) <= list.size());
    for (std::int32_t i = 1; i <= count; ++i) {
        dll_constraint_input_type& input = list[i - 1];
        append_constraint(structure);
        constraint_type& c = structure.constraints.back();
        c.index = i;
        input.constraint_index = structure.n_constraints;
        c.neq = std::max(input.neq, 0);
        c.nbodies = std::max(input.nbodies, 0);
        c.nesys = std::max(input.nesys, 0);
        // A body no command named is blank and stops the model in the lookup
        // below; stop before anything is sized by the count.
        if (static_cast<std::size_t>(c.nbodies) > input.body_names.size()) {
            (void)find_main_body(main_bodies, std::string_view());
        }
        allocate_constraint(c, dll_constraint);

        // Entries that no command filled stay blank: a blank main-body name
        // stops the model in the lookup below, a blank system name finds none.
        input.body_names.resize(c.nbodies);
        input.body_nodes.resize(c.nbodies, 0);
        input.esys_names.resize(c.nesys);
        input.esys_nodes.resize(c.nesys, 0);
        input.initial_node_coordinates.assign(c.nbodies, Eigen::VectorXd());
        input.node_coordinates.assign(c.nbodies, Eigen::VectorXd());

        for (std::int32_t j = 0; j < c.nbodies; ++j) {
            const std::string& name = input.body_names[j];
            if (input.body_nodes[j] == -1) input.body_nodes[j] = find_main_body(main_bodies, name).nnodes;
            std::int32_t local_node = 0;
            // The lookup logs the main body and node it does not find.
            const numerics::error_lines_since lookup_lines;
            structure_body_type* body = find_body_by_node(main_bodies, std::span<structure_body_type>(structure.bodies),
                                                          name, input.body_nodes[j], 0, local_node);
            if (!body) {
                numerics::stop_program_after_log("No body holds node of dll constraint, main body: " + name,
                                                 lookup_lines);
            }
            c.body[j] = body;
            c.node[j] = local_node;

            // Start positions of nodes 2 .. nelements + 1 in the body frame.
            const std::int32_t n = constraint_detail::body_ndof(*body);
            Eigen::VectorXd& initial = input.initial_node_coordinates[j];
            initial.setZero(n);
            for (std::int32_t e = 1; e <= body->n_elements && 6 * e + 2 < n; ++e) {
                const auto& geometry = body->elements[e - 1].geometry;
                initial.segment<3>(6 * e) = geometry.r1 + geometry.r12;
            }
            Eigen::VectorXd& coordinates = input.node_coordinates[j];
            coordinates = initial;
            for (std::int32_t k = 1; k <= std::min(6, n); ++k) {
                coordinates(k - 1) = constraint_detail::body_coordinate(*body, k);
            }
        }
        // A name that names no external system leaves the entry empty.
        for (std::int32_t k = 0; k < c.nesys; ++k) {
            c.esys[k] = find_esys_by_name(external_systems, input.esys_names[k]);
            c.node[c.nbodies + k] = input.esys_nodes[k];
        }
        allocate_constraint_jacobian(c);

        void* handle = numerics::load_dll(input.dll_file);
        if (!handle) {
            numerics::log("*** ERROR *** DLL ", input.dll_file, " could not be loaded - error!");
        } else {
            numerics::log("Succes opening external DLL ", input.dll_file);
        }
        input.init_procedure =
            reinterpret_cast<dll_constraint_init_procedure>(numerics::get_dll_procedure(handle, input.init_name));
        if (!input.init_procedure) {
            numerics::log("*** ERROR *** The DLL subroutine", input.init_name, " could not be loaded - error!");
        }
        input.update_procedure =
            reinterpret_cast<dll_constraint_update_procedure>(numerics::get_dll_procedure(handle, input.update_name));
        if (!input.update_procedure) {
            numerics::log("*** ERROR *** The DLL subroutine", input.update_name, " could not be loaded - error!");
        }
        if (!input.init_procedure) continue;

        // The constraint, its bodies, its external systems. Sizes and node
        // numbers are handed as reals; the plug-in may keep the addresses
        // of g, the coordinates, the orientation matrices and the blocks.
        std::int32_t id_length = static_cast<std::int32_t>(dll_text_length);
        std::int32_t item = 0;
        double neq = c.neq;
        double nbodies = c.nbodies;
        double nesys = c.nesys;
        input.init_procedure(&input.dll_instance, &item, &neq, &nbodies, &nesys, c.g.data(), &dll_status,
                             input.id.data(), id_length);
        for (std::int32_t j = 1; j <= c.nbodies; ++j) {
            structure_body_type& body = *c.body[j - 1];
            item = j;
            double ndof = constraint_detail::body_ndof(body);
            double node = c.node[j - 1];
            input.init_procedure(&input.dll_instance, &item, &ndof, input.node_coordinates[j - 1].data(),
                                 body.body_rotation_matrix.data(), &node, c.jac[j - 1].data(), input.id.data(),
                                 id_length);
        }
        for (std::int32_t k = 1; k <= c.nesys; ++k) {
            esys_type* system = c.esys[k - 1];
            // Without its system there is no data block, state or size to
            // hand over: the call is not made.
            if (!system) {
                numerics::log("*** ERROR *** External system ", input.esys_names[k - 1],
                              " of dll constraint not found - its init call is not made");
                continue;
            }
            // The system's own plug-in word identifies it; its states are q.
            item = -k;
            double ndof = system->NDOF;
            double node = c.node[c.nbodies + k - 1];
            input.init_procedure(&system->instance, &item, &ndof, system->q.data(), &node,
                                 c.jac[c.nbodies + k - 1].data(), &dll_status, input.id.data(), id_length);
        }
    }
}

void update_dll_constraint(dll_constraint_list& list, structure_type& structure, double time, std::int32_t index) {
    assert(index >= 1 && static_cast<std::size_t>(index) <= list.size());
    dll_constraint_input_type& input = list[index - 1];
    if (!input.update_procedure) return;
    const constraint_type& c = structure.constraints[input.constraint_index - 1];
    for (std::int32_t j = 0; j < c.nbodies; ++j) {
        const structure_body_type& body = *c.body[j];
        Eigen::VectorXd& coordinates = input.node_coordinates[j];
        for (Eigen::Index k = 0; k < coordinates.size(); ++k) {
            coordinates(k) = input.initial_node_coordinates[j](k) + constraint_detail::body_coordinate(body, k + 1);
        }
    }
    input.update_procedure(&input.dll_instance, &time);
}

}  // namespace multibody
