#include "multibody/topology/topology.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/constraint/constraint_block.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"

namespace multibody {

void append_main_body(topology_type& topology) {
    topology.main_bodies.emplace_back();
    topology.n_main_bodies = static_cast<std::int32_t>(topology.main_bodies.size());
}

namespace {

// The `structure_eigenanalysis_file_name` command; false when it fails (its
// messages logged). The file name and the request stay set on failure.
bool read_structure_eigenanalysis_request(const command_line_type& command, topology_type& topology) {
    topology.structure_eigenanalysis_file = command.word(2);
    topology.structure_eigenanalysis_requested = true;
    if (command.word_count == 2) {
        topology.structure_eigenanalysis_flag = true;
        return true;
    }
    if (command.word_count != 3) {
        numerics::log("*** ERROR *** in structure_eigenanalysis_file_name number of parameters (2 or 3 needed!)");
        return false;
    }
    double value = 0.0;
    int status = 0;
    read_command_parameters(command, 3, 1, &value, status);
    if (status != 0) return false;
    // Rounded with halves away from zero: 0.4 is 0, 0.5 is 1.
    const double flag = std::round(value);
    if (flag != 0.0 && flag != 1.0) {
        numerics::log("*** ERROR *** in structure_eigenanalysis_file_name 3rd parameter must be 0 or 1");
        return false;
    }
    topology.structure_eigenanalysis_flag = flag == 1.0;
    return true;
}

// Where a main_body sub-block of the block began: its "begin" line.
struct sub_block_place {
    int line = 0;
    std::string file;
};

// Every part of the model finds a main body by its name, and the lookups take
// the first of a name: a second main body of that name would be built and
// placed, yet nothing could reach it. Refused with both sub-blocks' lines. A
// main body without a name has been reported by its own reader.
void refuse_a_repeated_name(const std::vector<main_body_type>& main_bodies,
                            const std::vector<sub_block_place>& places) {
    const std::string_view name = numerics::trim_trailing_blanks(main_bodies.back().name);
    if (name.empty()) return;
    for (std::size_t k = 0; k + 1 < main_bodies.size(); ++k) {
        if (numerics::trim_trailing_blanks(main_bodies[k].name) != name) continue;
        const sub_block_place& first = places[k];
        const sub_block_place& second = places.back();
        numerics::stop_program_after_line("Main body given twice in the structure: " + std::string(name),
                                          "*** ERROR *** Main body ", name,
                                          " is given twice in the structure, by the main_body sub-blocks in "
                                          "command line ",
                                          first.line, " Masterfile name: ", first.file, " and in command line ",
                                          second.line, " Masterfile name: ", second.file,
                                          " - each main body needs a name of its own");
    }
}

}  // namespace

int read_topology(command_file_type*& current, std::unique_ptr<topology_type>& topology_record,
                  esys_list& external_systems, dll_constraint_list& dll_constraints) {
    if (topology_record) {
        numerics::log("*** ERROR *** Topologi_input is called more than once! Previous topologi_input are neglected");
    }
    topology_record = std::make_unique<topology_type>();
    topology_type& topology = *topology_record;

    block_reader_state state;
    bool orientation_seen = false;
    bool constraint_seen = false;
    bool failed = false;
    std::vector<sub_block_place> main_body_places;  // one per main body, in order
    while (!failed) {
        if (!state.next(current)) return -1;  // the model file ended inside the block
        const std::string& first = state.word(1);
        const command_line_type& command = state.command;
        if (first == "beam_output_file_name") {
            topology.beam_output_file = state.word(2);
            topology.beam_output_requested = true;
        } else if (first == "body_output_file_name") {
            topology.body_output_file = state.word(2);
            topology.body_output_requested = true;
        } else if (first == "struct_inertia_output_file_name") {
            topology.struct_inertia_output_file = state.word(2);
            topology.struct_inertia_output_requested = true;
        } else if (first == "body_eigenanalysis_file_name") {
            topology.body_eigenanalysis_file = state.word(2);
            topology.body_eigenanalysis_requested = true;
        } else if (first == "constraint_output_file_name") {
            topology.constraint_output_file = state.word(2);
            topology.constraint_output_requested = true;
        } else if (first == "structure_eigenanalysis_file_name") {
            failed = !read_structure_eigenanalysis_request(command, topology);
        } else if (first == "begin") {
            const std::string& sub_block = state.word(2);
            if (sub_block == "main_body") {
                if (constraint_seen) {
                    numerics::log("*** ERROR *** Main_body is written after a constraint has been defined");
                    failed = true;
                } else if (orientation_seen) {
                    numerics::log("*** ERROR *** Main_body is written after orientation has been defined");
                    failed = true;
                } else {
                    main_body_places.push_back({current->line_number, current->name});
                    append_main_body(topology);
                    read_main_body(current, topology.main_bodies.back(), topology.main_bodies);
                    refuse_a_repeated_name(topology.main_bodies, main_body_places);
                }
            } else if (sub_block == "ext_sys") {
                // Read and initialised at once; no order rule involves it.
                if (!read_ext_sys_sub_block(current, external_systems)) return -1;
            } else if (sub_block == "orientation") {
                if (constraint_seen) {
                    numerics::log("*** ERROR *** Orientation is written after a constraint has been defined");
                    failed = true;
                } else {
                    // A second orientation sub-block adds to the same lists.
                    if (!topology.orientation_input) {
                        topology.orientation_input = std::make_unique<orientation_input_type>();
                    }
                    read_orientation(current, *topology.orientation_input, topology.main_bodies);
                    orientation_seen = true;
                }
            } else if (sub_block == "constraint") {
                // A second constraint sub-block adds to the same lists.
                if (!topology.constraint_input) topology.constraint_input = std::make_shared<constraint_input_type>();
                const bool file_left = read_constraint_block(current, *topology.constraint_input,
                                                             dll_constraints, topology.main_bodies);
                if (!file_left) return -1;  // the model file ended inside the sub-block
                constraint_seen = true;
            } else if (!sub_block.empty()) {
                // The lines of the unknown sub-block are then read as commands
                // of the structure block; its "end" line ends the block.
                numerics::log("*** ERROR *** Unknown begin command in topologi. Line number: ", current->line_number,
                              " Masterfile name: ", current->name);
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            bool all_present = true;
            if (!orientation_seen) {
                numerics::log("*** ERROR *** In topologi, orientation not defined!");
                all_present = false;
            }
            if (!constraint_seen) {
                numerics::log("*** ERROR *** In topologi, constraint not defined!");
                all_present = false;
            }
            if (all_present) {
                numerics::log("Topologi commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed topologi commands present.");
            }
            return 0;
        } else if (first == ";") {
            numerics::log("*** ERROR *** Command line ignored. Line number: ", current->line_number,
                          " Masterfile name: ", current->name);
        } else {
            log_in_unknown_command(current);
        }
    }
    log_in_command_line_error(current);
    return -1;
}

main_body_type& find_main_body(topology_type& topology, std::string_view name) {
    return find_main_body(topology.main_bodies, name);
}

}  // namespace multibody
