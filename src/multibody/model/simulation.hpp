#pragma once
// The simulation block of the model file: settings of the time-domain
// simulation, kept so that models written for time-domain runs are accepted.
// The end time, the animation file and the newmark sub-block act in this
// program; the other values are stored only.
#include <array>
#include <optional>
#include <string>

#include "multibody/command/command_reader.hpp"

namespace multibody {

struct multibody_model;

struct simulation_settings {
    double time_stop = 0.0;                       // "time_stop": end time [s]
    int solver_type = 1;                          // "solvertype"
    double solver_relax = 1.0;                    // "solver_relax"
    std::optional<std::string> animation_file;    // "animation": absent until given
    int continue_on_no_convergence = 0;           // "on_no_convergence": logical, -1 continue, 0 stop
    std::array<double, 3> convergence_limits{10.0, 1.0, 1e-7};  // "convergence_limits"
    int max_iterations = 100;                     // "max_iterations"
};

// Reads the simulation block, from the line after "begin simulation ;" up to
// and including its "end" line, into model.simulation (and the newmark
// sub-block into model.newmark / model.global_time_step).
void read_simulation_block(command_file_type*& current, multibody_model& model);

}  // namespace multibody
