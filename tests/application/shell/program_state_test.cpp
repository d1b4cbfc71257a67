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

}  // namespace
