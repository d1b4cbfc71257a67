#include "multibody/model/wake_initialisation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "multibody/aero/bem_wake.hpp"
#include "multibody/command/analysis_settings.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "multibody/model/multibody_model.hpp"
#include "multibody/wind/turbulence_test_files.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::multibody_model;

const std::filesystem::path wake_initialisation_example_dir = k2test::fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw";

std::unique_ptr<multibody_model> open_example() {
    auto model = std::make_unique<multibody_model>();
    k2test::cwd_guard cwd(wake_initialisation_example_dir);
    numerics::log_capture quiet;
    multibody::analysis_settings settings;
    multibody::open_main_command_file(*model, settings, "turbine_5mw.kmf", "korvalin2 test");
    multibody::init_model(*model);
    return model;
}

// A scratch folder that sees the example's data files, with a constant
// meandering box (v = 0.5 m/s, w = -0.25 m/s) of 8 x 4 x 4 points, 16 m apart
// along the wind.
struct wake_folder {
    k2test::scratch_dir dir;
    wake_folder() {
        std::filesystem::create_directory_symlink(std::filesystem::canonical(wake_initialisation_example_dir / "data"), dir.path() / "data");
        const float values[3] = {0.0f, 0.5f, -0.25f};
        for (int c = 0; c < 3; ++c) {
            k2test::write_mann_box(dir.path() / ("box" + std::to_string(c) + ".bin"), 8, 4, 4,
                                   [&](int, int, int) { return values[c]; });
        }
    }
};

std::unique_ptr<multibody::wake_type> upstream_wake() {
    auto wake = std::make_unique<multibody::wake_type>();
    wake->nsource = 2;
    wake->sources.resize(2);
    wake->sources[0].source_pos = {0.0f, -500.0f, -90.0f};  // 500 m upstream along the wind (global y)
    wake->sources[1].source_pos = {0.0f, 300.0f, -90.0f};   // downstream
    wake->op_data = std::array<double, 2>{0.9, 0.0};
    wake->k1 = 0.1;
    wake->k2 = 0.016;
    wake->meander_turbulence = std::make_unique<multibody::mann_input_type>();
    auto& box = *wake->meander_turbulence;
    box.filename_u = "box0.bin";
    box.filename_v = "box1.bin";
    box.filename_w = "box2.bin";
    box.box_points = {8, 4, 4};
    box.box_spacing = {16.0f, 40.0f, 40.0f};
    box.component_used = {true, true, true};
    box.dont_scale = 1;
    return wake;
}

multibody::ainslie_run_settings fixture_library() {
    multibody::ainslie_run_settings settings;
    settings.library = (k2test::plugin_dir() / "k2_ainslie_plugin.so").string();
    settings.sleep = [](std::chrono::milliseconds) {};
    return settings;
}

TEST(WakeInitialisation, ExampleTurbineUpstreamOfTheRotor) {
    auto model = open_example();
    const auto input_before = model->aero.inputs.front().dynstall_method;
    const Eigen::Matrix3d frame_before = model->wind.global_to_wind;
    const double wsp = model->wind.settings.wsp;
    wake_folder folder;
    k2test::cwd_guard cwd(folder.dir.path());
    auto wake = upstream_wake();
    wake->write_final_deficits = "final.dat";
    // A micro-turbulence box of u only, a sine along the wind.
    k2test::write_mann_box(folder.dir.path() / "micro_u.bin", 8, 4, 4,
                           [](int i, int, int) { return static_cast<float>(std::sin(0.785398 * i)); });
    wake->micro_turbulence = std::make_unique<multibody::wake_micro_turbulence_type>();
    wake->micro_turbulence->micro_std = 0.8;
    wake->micro_turbulence->micro_input = std::make_unique<multibody::mann_input_type>();
    auto& micro = *wake->micro_turbulence->micro_input;
    micro.filename_u = "micro_u.bin";
    micro.box_points = {8, 4, 4};
    micro.box_spacing = {4.0f, 10.0f, 10.0f};
    micro.component_used = {true, false, false};
    numerics::log_capture capture;
    multibody::init_wake_wind(*model, *wake, 100.0, 0.0, fixture_library());
    EXPECT_TRUE(capture.contains("Initialization of wake wind"));
    EXPECT_FALSE(capture.contains("*** ERROR ***")) << capture.lines().back();

    // The first aero block and the wind are as before.
    EXPECT_EQ(model->aero.inputs.front().dynstall_method, input_before);
    EXPECT_EQ(model->wind.global_to_wind, frame_before);
    EXPECT_EQ(model->wind.settings.wsp, wsp);

    // Sources: 500 m upstream at 8 m/s.
    EXPECT_DOUBLE_EQ(wake->sources[0].travel_time, 500.0 / wsp);
    EXPECT_LT(wake->sources[1].travel_time, 0.0);
    EXPECT_DOUBLE_EQ(wake->meander_time_step, 16.0 / wsp);

    // Momentum theory on the rotor's own induction: 0 < a < 0.5 everywhere
    // inside, so the wake is wider than the rotor and slower than the wind.
    ASSERT_GE(wake->initial_points, 2);
    const double edge = wake->initial_radius.back();
    EXPECT_GT(edge, 55.0);
    EXPECT_LT(edge, 2.0 * 63.0);
    for (int i = 0; i + 1 < wake->initial_points; ++i) {
        EXPECT_LT(wake->initial_deficit[static_cast<std::size_t>(i)], 0.0) << i;
        EXPECT_GT(wake->initial_deficit[static_cast<std::size_t>(i)], -wsp) << i;
    }
    // The profile of the run, and none for the source downstream.
    EXPECT_GE(wake->sources[0].deficit_points, 2);
    EXPECT_TRUE(wake->sources[0].radial_step);
    EXPECT_EQ(wake->sources[1].deficit_points, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.dir.path() / "final.dat"));

    // The meandering path: the constant box moves the centre by
    // trunc(T / dt) dt (v, w), and the low-pass filter keeps the mean.
    const double steps = std::trunc(wake->sources[0].travel_time / wake->meander_time_step);
    const double shift = steps * static_cast<double>(static_cast<float>(wake->meander_time_step));
    const auto c = multibody::compute_wake_meander_position(37.0, *wake, 1);
    EXPECT_NEAR(c[1], 0.5 * shift, 1e-3);
    EXPECT_NEAR(c[2], -0.25 * shift, 1e-3);

    // The micro box is set up for the evaluation and scaled to micro_std:
    // intensity micro_std / U at the wind speed U.
    const auto& state = wake->micro_turbulence->micro_state;
    EXPECT_NEAR(state.var_target[0], 0.8 * 0.8, 1e-9);
    EXPECT_GT(state.scale[0], 0.0);
    EXPECT_TRUE(std::isfinite(state.scale[0]));
    EXPECT_GT(state.n_buf, 0);
}

TEST(WakeInitialisation, SettingsComeBackWhenTheRotorCannotBeBuilt) {
    auto model = open_example();
    const auto methods = std::array<int, 4>{model->aero.inputs.front().induction_method,
                                            model->aero.inputs.front().aerocalc_method,
                                            model->aero.inputs.front().dynstall_method,
                                            model->aero.inputs.front().tiploss_method};
    const Eigen::Matrix3d frame_before = model->wind.wind_to_global;
    const int shear = model->wind.settings.shear_type;
    model->wind.settings.shear_type = 3;
    k2test::scratch_dir empty;  // no data folder: the ae file is missing
    k2test::cwd_guard cwd(empty.path());
    auto wake = upstream_wake();
    numerics::log_capture quiet;
    EXPECT_THROW(multibody::init_wake_wind(*model, *wake, 100.0, 0.0, fixture_library()), numerics::model_error);
    const auto& input = model->aero.inputs.front();
    EXPECT_EQ((std::array<int, 4>{input.induction_method, input.aerocalc_method, input.dynstall_method,
                                  input.tiploss_method}),
              methods);
    EXPECT_EQ(model->wind.wind_to_global, frame_before);
    EXPECT_EQ(model->wind.settings.shear_type, 3);
    (void)shear;
}

// A first aero block with the near-wake model (induction method 2, no
// near-wake filter) and far-wake time constants of its own: building the
// upstream rotor with method 1 must leave all of it as it was.
TEST(WakeInitialisation, TheWholeFirstAeroInputComesBack) {
    auto model = open_example();
    auto& input = model->aero.inputs.front();
    ASSERT_TRUE(input.fw);
    input.induction_method = 2;
    input.nw.reset();
    input.fw->time_constants.assign(3, 7.0);
    const auto* far_wake = input.fw.get();
    const auto far_wake_before = *input.fw;
    wake_folder folder;
    k2test::cwd_guard cwd(folder.dir.path());
    auto wake = upstream_wake();
    wake->use_specific_deficit_file = "profile.dat";  // ends after the upstream rotor
    numerics::log_capture quiet;
    multibody::init_wake_wind(*model, *wake, 100.0, 0.0, fixture_library());
    EXPECT_EQ(input.induction_method, 2);
    EXPECT_FALSE(input.nw);
    ASSERT_EQ(input.fw.get(), far_wake);
    EXPECT_EQ(input.fw->time_constants, (std::vector<double>{7.0, 7.0, 7.0}));
    EXPECT_EQ(input.fw->coefficients, far_wake_before.coefficients);
    EXPECT_EQ(input.fw->weight, far_wake_before.weight);
}

TEST(WakeInitialisation, MissingGivenProfileEndsWithItsMessage) {
    auto model = open_example();
    wake_folder folder;
    k2test::cwd_guard cwd(folder.dir.path());
    auto wake = upstream_wake();
    wake->use_specific_deficit_file = "profile.dat";
    numerics::log_capture capture;
    multibody::init_wake_wind(*model, *wake, 100.0, 0.0, fixture_library());
    EXPECT_TRUE(capture.contains(
        "*** ERROR *** In wake meandering model. Error retrieving results from the use_specific_deficit_file: "
        "profile.dat"));
    EXPECT_EQ(wake->sources[0].deficit_points, 0);
}

}  // namespace
