/*
 * Returns the analysis settings and the shell's per-model state to their defaults, leaving the
 * worker's flags, the last diagram and the open model as they are.
 */
#include "application/shell/program_state.hpp"

namespace application {

void reset_plot_state(plot_state& plot) {
    plot.campbell = false;
    plot.damping = false;
    plot.power_curve = false;
    plot.aeroelastic_frequencies = false;
    plot.aeroelastic_damping = false;
    plot.real_parts = false;
    plot.transfer_function = false;
    plot.harmonics = {};
    plot.second_data_set = false;
    plot.zoom_dragging = false;
    plot.view_open = false;
    plot.autoscale = true;
    plot.selected_point = 0;
}

void initialize_vars(program_state& state) {
    multibody::initialize_vars(state.settings);
    state.run.result_point_count = 1;
    state.run.structural_point_count = 1;
    state.run.versus_wind = false;
    state.run.closed_loop = false;
    // Only the count goes to zero here; the table's points are not erased, so readers must stop at
    // count.
    state.operational_points.count = 0;
    state.operational_points.constant_wind_speed = false;
    state.files.chosen = false;
    reset_plot_state(state.plot);
}

}  // namespace application
