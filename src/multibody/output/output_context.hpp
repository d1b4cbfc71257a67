#pragma once
// What the output step, the sensor evaluators and the result writers read of
// the open model and of the running simulation.
//
// The time-domain routines of the output subsystem run on the thread of the
// simulation, one call at a time. They take the simulation clock (current
// time, time step, simulation length) from the wind clock the driver advances,
// and the model's records through the pointers below; a record the model does
// not have is a null pointer. The context holds no state of its own: the
// writer states live in the output sets, the run-time state of a sensor in its
// record.
#include <deque>
#include <functional>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "multibody/aero/load_section.hpp"
#include "multibody/output/output_sets.hpp"
#include "multibody/topology/structure_info_files.hpp"

namespace multibody {

struct wind_clock;
struct structure_type;
struct esys_list;
struct force_list;
struct aero_lists;
struct wind_input;
struct dll_list;
struct bearing_sensor_registry;
struct named_variable_registry;
struct topology_type;
struct blade_c2_def_type;
struct hydro_loads_type;
struct rotor_load_link_type;

// One call of the writer dispatch as it arrives: sensor index, value block,
// protocol word, output set. A context may watch them (a test, a trace).
using sensor_output_observer = std::function<void(int sensor_index, const output_value_type& value,
                                                  std::string_view word, const output_block_type& set)>;

struct output_context {
    output_context(const wind_clock& simulation_clock, output_lists& sets)
        : clock(simulation_clock), outputs(sets) {}

    // The simulation clock: time t, time step dt and simulation length T [s].
    const wind_clock& clock;
    // The model's "output" and "output_at_time" sets.
    output_lists& outputs;
    // The version text written into the result-file headers (at most 64 characters).
    std::string version_id;
    // Local date and time of the ".sel" headers; fixed by tests.
    info_file_clock header_clock = local_clock;
    // pi in double precision, as the model's constants hold it.
    double pi = std::numbers::pi;
    // The simulation block's animation file; absent when none was asked for.
    std::optional<std::string> animation_file;
    // Records of the model the evaluators and the end of a run use (null: none).
    structure_type* structure = nullptr;
    esys_list* external_systems = nullptr;
    force_list* forces = nullptr;
    aero_lists* aero = nullptr;
    wind_input* wind = nullptr;
    const dll_list* dlls = nullptr;  // the controller DLLs the "dll" sensors read
    bearing_sensor_registry* bearing_sensors = nullptr;
    named_variable_registry* named_variables = nullptr;  // the values the body sensors read by name
    const hydro_loads_type* hydro = nullptr;  // the water and the hydro elements the hydro sensors read
    // The main bodies, the blade_c2_def centre lines and the frames of the
    // first aero rotor's blades as its structure link keeps them ([b - 1] is
    // blade b), read by the radial output tables.
    topology_type* topology = nullptr;
    std::span<blade_c2_def_type> blade_centre_lines;
    std::span<const link_frame_type> blade_frames;
    // The blades' frame blocks of aero rotor k (0-based, in the order of the
    // aero lists), when the model has several rotors. Unset: the frames of
    // the model's rotor load links (the step's link kinematics sets those of
    // every rotor), else blade_frames for rotor 0. A rotor after the first
    // whose frames are not all there has its "aero_mr" sensors refused.
    std::function<std::span<const link_frame_type>(std::size_t rotor)> rotor_blade_frames;
    const std::deque<rotor_load_link_type>* rotor_links = nullptr;  // [k]: aero rotor k
    // Called first by every write_sensor_output, when set.
    sensor_output_observer observer;
};

}  // namespace multibody
