#include "multibody/model/master_reader.hpp"

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "multibody/aero/aero_block.hpp"
#include "multibody/wind/wind_block.hpp"
#include "multibody/external/forces.hpp"
#include "multibody/loads/aerodrag.hpp"
#include "multibody/loads/hydro_block.hpp"
#include "multibody/loads/soil_elements.hpp"
#include "multibody/model/controller_dlls.hpp"
#include "multibody/model/simulation.hpp"
#include "multibody/output/output_block_reader.hpp"
#include "multibody/output/output_sets.hpp"
#include "multibody/topology/topology.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

constexpr std::string_view not_supported_bloc = "-begin-end-bloc not supported in Korvalin2";
constexpr std::string_view not_supported_block = "-begin-end-block not supported in Korvalin2";
constexpr std::string_view not_supported = " not supported in Korvalin2";

void refuse_old_structure(multibody_model&, analysis_settings&, command_file_type*&, const command_line_type&) {
    numerics::log("*** ERROR *** Old_kmf_structure formate no longer valid");
}

// The blade centre-line reader needs the number of blades before the block,
// and no block of the model file sets it: the block is refused in every model.
void refuse_blade_c2_def(multibody_model&, analysis_settings&, command_file_type*&, const command_line_type&) {
    numerics::log("*** ERROR *** blade_c2_input requested without prior information of blade numbers - error");
}

void force(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_force_block(current, model.forces);
}

void simulation(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_simulation_block(current, model);
}

void structure(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_topology(current, model);
}

void aero(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_aero(current, model.aero);
}

void wind(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_wind(current, model.wind);
}

void hydro(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_hydro_block(current, model.external_loads.hydro, model.constants.deg_to_rad);
}

void soil(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_soil_block(current, model.external_loads.soil_elements);
}

void aerodrag(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_aerodrag_block(current, model.external_loads.aerodrag_elements);
}

void dll(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_dll_block(current, model);
}

// An output block gets a new set; its time window is measured in steps of the
// simulation as far as it has been read.
void output(multibody_model& model, analysis_settings&, command_file_type*& current, const command_line_type&) {
    read_output_block(current, append_output_set(model.outputs.output_sets), model.simulation.time_stop,
                      model.global_time_step, {&model.forces, &model.external_loads.external_systems});
}

// An output_at_time block looks at the further words of its "begin" line.
void output_at_time(multibody_model& model, analysis_settings&, command_file_type*& current,
                    const command_line_type& begin_line) {
    read_output_at_time_block(current, begin_line, append_output_at_time_set(model.outputs.output_at_time_sets));
}

// The main bodies known when the korvalin2 block is read: those of a
// structure block read before it.
void korvalin2(multibody_model& model, analysis_settings& settings, command_file_type*& current,
               const command_line_type&) {
    std::vector<std::string> names;
    if (model.topology) {
        names.reserve(model.topology->main_bodies.size());
        for (const auto& body : model.topology->main_bodies) names.push_back(body.name);
    }
    read_korvalin2_block(current, model.korvalin2, settings, names);
}

// The top-level vocabulary of the model file: each row calls the reader of
// its block, which may live in another subsystem.
constexpr block_table_row rows[] = {
    {"old_kmf_structure", refuse_old_structure, {}},
    {"new_kmf_structure", structure, {}},
    {"hydro", hydro, not_supported_bloc},
    {"soil", soil, not_supported},
    {"force", force, not_supported_bloc},
    {"simulation", simulation, not_supported_bloc},
    {"aerodrag", aerodrag, not_supported_bloc},
    {"blade_c2_def", refuse_blade_c2_def, {}},
    {"aero", aero, {}},
    {"wind", wind, {}},
    {"korvalin2", korvalin2, {}},
    {"dll", dll, not_supported_block},
    {"output", output, not_supported_bloc},
    {"output_at_time", output_at_time, not_supported_bloc},
};

}  // namespace

std::span<const block_table_row> block_table() { return rows; }

void init_constants(library_constants& constants) {
    constants.pi = 3.141592653589793;
    constants.deg_to_rad = constants.pi / 180.0;
    constants.rad_to_deg = 180.0 / constants.pi;
}

void print_library_version(std::string& version_text) {
    version_text = "Velk2MB 11.5";
    version_text = numerics::trim_blanks(version_text) + " [IA-32]";
    numerics::log("Velk2MB version: ", numerics::trim_blanks(version_text));
}

void open_main_command_file(multibody_model& model, analysis_settings& settings, std::string_view file_name,
                            std::string_view version_banner) {
    try {
        model.library_version = numerics::trim_blanks(version_banner).substr(0, library_version_length);
        init_constants(model.constants);
        const std::string name = numerics::trim_blanks(file_name);
        numerics::log("Opening main command file: ", name);
        read_master_file(model, settings, name);
    } catch (const std::bad_alloc&) {
        stop_without_memory();
    } catch (const std::length_error&) {
        // A container asked for more elements than it can ever hold.
        stop_without_memory();
    }
}

void stop_without_memory() {
    numerics::stop_program_logged("Not enough memory to open the model");
}

void read_master_file(multibody_model& model, analysis_settings& settings, std::string_view file_name) {
    // The whole name is kept: a path is not cut to a fixed length, so a long
    // path opens as it was chosen.
    auto master = std::make_unique<command_file_type>();
    master->name = numerics::trim_blanks(file_name);
    master->unit = numerics::get_free_unit();
    if (!master->open()) {
        if (master->not_regular_file()) {
            numerics::log("*** ERROR *** Not a regular file (a folder, a device or a FIFO): ", master->name);
        }
        numerics::console("Error opening file: ", master->name);
        numerics::stop_program_logged("Error opening file: " + master->name);
    }
    command_file_type* current = master.get();

    block_reader_state state;
    state.reset_flag = -1;  // the first read resets the master file's line count
    bool done = false;
    while (!done) {
        read_command_line(current, state.line, state.reset_flag);
        parse_command_line(state.line, state.command, current);
        const std::string& first = state.word(1);
        if (first == "begin") {
            const std::string& block = state.word(2);
            if (block.empty()) continue;
            const block_table_row* row = nullptr;
            for (const auto& r : rows) {
                if (r.name == block) {
                    row = &r;
                    break;
                }
            }
            if (row == nullptr) {
                log_unknown_block(current, block);
                continue;
            }
            // The reader overwrites its own buffers only; the "begin" line
            // stays in the master's words for the warning below.
            row->read(model, settings, current, state.command);
            if (!row->warning_suffix.empty()) {
                numerics::log("*** WARNING *** ", block, row->warning_suffix);
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "exit") {
            done = true;
        } else {
            numerics::log("*** ERROR *** Command unknown and ignored. Line number: ", current->line_number,
                          " Masterfile name: ", current->name, " - unknown command: ", first);
        }
    }
    // A block cut off by the end of the file has lost what followed in it
    // (a controller, its inputs and outputs, ...): no model is built from it.
    // The reader that met the end has logged the line that says where.
    if (master->block_unfinished) throw *master->block_unfinished;
    // Closing: the master record owns every record still on the include stack.
}

int read_topology(command_file_type*& current, multibody_model& model) {
    return read_topology(current, model.topology, model.external_loads.external_systems,
                         model.constraints.dll_constraints);
}

}  // namespace multibody
