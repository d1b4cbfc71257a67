#pragma once
// Everything one open model's file and start-up build. The shell owns one
// multibody_model per open model and builds a new one on every open, so
// nothing of an earlier model leaks into the next. Each subsystem whose block
// records belong here adds one member (and its include).
#include <memory>
#include <string>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/wind/wind_block.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/command/korvalin2.hpp"
#include "multibody/model/simulation.hpp"
#include "multibody/constraint/constraint_block.hpp"
#include "multibody/external/forces.hpp"
#include "multibody/loads/external_loads.hpp"
#include "multibody/output/dll_list.hpp"
#include "multibody/output/output_sets.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/topology/topology.hpp"

namespace multibody {

// The library's own constants (double; set by init_constants at every model
// open, before the model file is read).
struct library_constants {
    double pi = 0.0;
    double deg_to_rad = 0.0;  // pi / 180
    double rad_to_deg = 0.0;  // 180 / pi
};

// The external wind speed [m/s] and direction [rad] of the controller's wind
// actions: created when such an action is read (null before), pointed to by
// the wind settings and written by the actions in the time stepping.
struct external_wind_cells {
    std::unique_ptr<double> speed;
    std::unique_ptr<double> direction;
};

struct multibody_model {
    // The program's version banner, at most 64 characters; written into the
    // headers of the structure information files.
    std::string library_version;
    library_constants constants;
    // Number of blades known to the model reader; no block of the model file
    // sets it, so a top-level blade_c2_def block is always refused.
    int known_blade_count = 0;
    // The simulation block.
    simulation_settings simulation;
    // The newmark sub-block of the simulation block and its derived constants.
    newmark_type newmark;
    // The time step every time-domain routine reads [s]; set from
    // newmark.deltat by read_newmark and by init_newmark_constants.
    double global_time_step = 0.0;
    // The korvalin2 block: substructures, controller, its sensors and channels, analysis options.
    korvalin2_input korvalin2;
    // The structure block; absent when the model file has none.
    std::unique_ptr<topology_type> topology;
    // The DLL constraint inputs and the bearing-sensor and named-variable
    // registries of the constraints.
    constraint_model_data constraints;
    // The multibody structure built from the structure block.
    structure_type structure;
    // The sets of the "output" and "output_at_time" blocks, in file order.
    output_lists outputs;
    // The wind block and the wind module's data (empty until a wind block is read).
    wind_input wind;
    // The aero blocks: aero inputs and aero rotors, one of each per block.
    aero_lists aero;
    // The controller DLLs of the dll block, in file order.
    dll_list dlls;
    external_wind_cells wind_cells;
    // The external systems of the structure block and the structure-to-load links.
    external_loads_data external_loads;
    // The force blocks, in file order.
    force_list forces;
};

}  // namespace multibody
