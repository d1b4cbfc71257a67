#pragma once
// Everything the shell keeps for the life of the program: the run state, the
// analysis settings, the file-dialog state and the operational points of the
// open model. One instance, owned by main() and handed to the shell by reference.
#include "application/shell/file_dialogs.hpp"
#include "application/shell/run_control.hpp"
#include "computation/model/operational_point_table.hpp"
#include "multibody/command/analysis_settings.hpp"

namespace application {

struct program_state {
    run_control run;
    multibody::analysis_settings settings;
    file_dialog_state files;
    computation::operational_point_table operational_points;
    // The operational data came from the controller sub-block's file without error.
    bool controller_from_operational_data = false;
};

// At program start and before every model is read: the analysis settings go
// back to their defaults, and with them the shell's per-model state: one result
// point, neither versus wind speed nor closed loop, no operational points, no
// constant wind speed, no chosen file.
void initialize_vars(program_state& state);

}  // namespace application
