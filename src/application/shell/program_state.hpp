#pragma once
// Everything the shell keeps for the life of the program: the run state, the
// analysis settings, the file-dialog state, the operational points, the plot
// state and the open model. One instance, owned by main() and handed to the
// shell by reference.
#include <functional>
#include <memory>

#include "application/shell/draw_diagram.hpp"
#include "application/shell/file_dialogs.hpp"
#include "application/shell/open_model.hpp"
#include "application/shell/plot_state.hpp"
#include "application/shell/run_control.hpp"
#include "computation/model/operational_point_table.hpp"
#include "multibody/command/analysis_settings.hpp"

namespace application {

// The entries of the turbine view that the main window calls: each reads the
// picked point and mode of the plot state and returns when its window closes.
// Empty until the view is wired in; an empty entry does nothing.
struct turbine_view_entries {
    std::function<void()> show_turbine;
    std::function<void()> animatemode;
    std::function<void()> animatemode_aeroelas;
    std::function<void()> create_videos_modes;
    std::function<void()> create_videos_aeroelas_modes;
    // The main window is closing: an open view closes (its movie finished)
    // and a running movie batch ends.
    std::function<void()> close_view;
};

struct program_state {
    program_state() = default;
    program_state(const program_state&) = delete;
    program_state& operator=(const program_state&) = delete;
    // A worker still running reads the open model: it is joined before the model goes.
    ~program_state() { stop_worker(run); }

    run_control run;
    multibody::analysis_settings settings;
    file_dialog_state files;
    computation::operational_point_table operational_points;
    // The operational data came from the controller sub-block's file without error.
    bool controller_from_operational_data = false;
    plot_state plot;
    // Layout and hit table of the last diagram drawn.
    diagram_state diagram;
    turbine_view_entries view;
    // Null until a model opened; replaced whole by the next open.
    std::unique_ptr<open_model> model;
};

// At program start and before every model is read: the analysis settings go
// back to their defaults, and with them the shell's per-model state: one result
// point, neither versus wind speed nor closed loop, no operational points, no
// constant wind speed, no chosen file, and the per-model part of the plot state.
void initialize_vars(program_state& state);

}  // namespace application
