/*
 * Checks which fields initialize_vars puts back on a used program state and which it leaves alone.
 * Each test first gives the reset fields values other than the expected ones, calls the function
 * once and then compares, so a skipped field cannot pass by already holding its reset value. The
 * first test covers the settings, run flags, operational points and files, the second the plot
 * state.
 */
#include "application/shell/program_state.hpp"

#include <gtest/gtest.h>

namespace {

TEST(initialize_vars, resets_the_settings_and_the_shells_per_model_state) {
    application::program_state state;
    state.settings.structural_mode_count = 4;
    state.settings.frf_point_count = 7;
    state.settings.inflow_model = 2;  // kept across model opens
    state.run.result_point_count = 9;
    state.run.versus_wind = true;
    state.run.closed_loop = true;
    state.run.blade_only = true;
    state.operational_points.count = 12;
    // Twelve columns agree with the count set above. After the call the count and the
    // constant-speed flag are checked, not the matrix.
    state.operational_points.points = Eigen::MatrixXd::Ones(3, 12);
    state.operational_points.constant_wind_speed = true;
    state.files.chosen = true;

    application::initialize_vars(state);

    EXPECT_EQ(state.settings.structural_mode_count, 10);
    EXPECT_EQ(state.settings.frf_point_count, 50);
    EXPECT_EQ(state.settings.inflow_model, 2);
    EXPECT_EQ(state.run.result_point_count, 1);
    EXPECT_FALSE(state.run.versus_wind);
    EXPECT_FALSE(state.run.closed_loop);
    EXPECT_TRUE(state.run.blade_only) << "the blade-only flag is not reset";
    EXPECT_EQ(state.operational_points.count, 0);
    EXPECT_FALSE(state.operational_points.constant_wind_speed);
    EXPECT_FALSE(state.files.chosen);
}

TEST(initialize_vars, clears_the_mode_and_power_diagrams_and_keeps_the_others) {
    application::program_state state;
    application::plot_state& plot = state.plot;
    plot.campbell = plot.damping = plot.power_curve = true;
    plot.aeroelastic_frequencies = plot.aeroelastic_damping = plot.real_parts = plot.transfer_function = true;
    plot.angle_of_attack = plot.relative_speed = plot.induction = plot.lift_drag = true;
    plot.optimal_operation = plot.operational_data = plot.controller_tuning = true;
    plot.harmonics = {true, true, true, true};
    plot.second_data_set = plot.zoom_dragging = plot.view_open = true;
    // The one flag here whose reset value is true, so it has to start as false to show that the
    // call changed it.
    plot.autoscale = false;
    plot.selected_point = 3;
    plot.structural_point = 2;
    plot.selected_mode = 4;
    plot.diagram_point = 5;

    application::initialize_vars(state);

    // The braced list copies the flags at this moment, so it has to come after the call; built
    // earlier it would hold the values set above.
    for (const bool cleared : {plot.campbell, plot.damping, plot.power_curve, plot.aeroelastic_frequencies,
                               plot.aeroelastic_damping, plot.real_parts, plot.transfer_function, plot.second_data_set,
                               plot.zoom_dragging, plot.view_open}) {
        EXPECT_FALSE(cleared);
    }
    // A value-initialised array holds four times false, the opposite of the four set above.
    EXPECT_EQ(plot.harmonics, (std::array<bool, 4>{}));
    EXPECT_TRUE(plot.autoscale);
    EXPECT_EQ(plot.selected_point, 0);
    // Not touched: the other selections, the structural pick and the diagram point.
    for (const bool kept : {plot.angle_of_attack, plot.relative_speed, plot.induction, plot.lift_drag,
                            plot.optimal_operation, plot.operational_data, plot.controller_tuning}) {
        EXPECT_TRUE(kept);
    }
    EXPECT_EQ(plot.structural_point, 2);
    EXPECT_EQ(plot.selected_mode, 4);
    EXPECT_EQ(plot.diagram_point, 5);
}

}  // namespace
