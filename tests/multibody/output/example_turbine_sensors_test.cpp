// Main-body sensors on the example turbine as opened: the positions and
// orientations they report follow its orientation chain.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "multibody/command/analysis_settings.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "multibody/model/multibody_model.hpp"
#include "multibody/output/mbdy_sensors.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "structure_sensor_fixture.hpp"
#include "support/test_support.hpp"

namespace {

constexpr double example_turbine_sensors_deg = std::numbers::pi / 180.0;

TEST(ExampleTurbineSensors, TowerTopShaftAndBladeRootFollowTheOrientationChain) {
    const std::filesystem::path example = k2test::fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw";
    k2test::scratch_dir dir;
    std::filesystem::copy(example, dir.path(), std::filesystem::copy_options::recursive);
    multibody::multibody_model model;
    {
        k2test::cwd_guard cwd(dir.path());
        numerics::log_capture quiet;
        multibody::analysis_settings settings;
        multibody::open_main_command_file(model, settings, "turbine_5mw.kmf", "korvalin2 test");
        multibody::init_model(model);
    }
    k2test::output_run run;
    run.context.structure = &model.structure;
    run.context.topology = model.topology.get();
    multibody::output_block_type set =
        k2test::read_sensor_lines(multibody::read_mbdy_sensor,
                                  {"mbdy state pos tower 10 1.0 global", "mbdy state pos towertop 1 1.0 global",
                                   "mbdy state pos shaft 1 1.0 global", "mbdy state pos hub1 1 1.0 shaft",
                                   "mbdy state_rot eulerang_xyz hub1 1 0.0 shaft",
                                   "mbdy state_rot eulerang_xyz blade1 1 0.0 shaft"})
            .set;
    multibody::number_active_sensors(set);
    std::vector<double> values;
    run.context.observer = [&](int, const multibody::output_value_type& value, std::string_view,
                               const multibody::output_block_type&) { values.push_back(value.value); };
    multibody::evaluate_mbdy_sensors(run.context, "", set, false);
    ASSERT_EQ(values.size(), 18u);
    const auto at = [&](std::size_t first) { return Eigen::Vector3d(values[first], values[first + 1], values[first + 2]); };

    // The tower is 87.6 m and the tower top 1.96256 m tall, upwards (global z
    // points down).
    EXPECT_LT((at(0) - Eigen::Vector3d(0, 0, -87.6)).norm(), 1e-9);
    const Eigen::Vector3d top(0, 0, -87.6 - 1.96256);
    EXPECT_LT((at(3) - top).norm(), 1e-9);
    // The shaft, turned 95 degrees about x from the tower top: 5.0191 m
    // upwind (-y) and tilted 5 degrees up.
    const Eigen::Vector3d shaft_end = top + 5.0191 * Eigen::Vector3d(0, -std::cos(5 * example_turbine_sensors_deg), -std::sin(5 * example_turbine_sensors_deg));
    EXPECT_LT((at(6) - shaft_end).norm(), 1e-9);
    // Hub 1 in the shaft's axes: a quarter turn less the 2.5 degree cone about
    // x; its 1.5 m arm ends at the blade root.
    EXPECT_LT((at(9) - Eigen::Vector3d(0, 1.5 * std::sin(87.5 * example_turbine_sensors_deg), 5.0191 + 1.5 * std::cos(87.5 * example_turbine_sensors_deg))).norm(),
              1e-9);
    EXPECT_LT((at(12) - Eigen::Vector3d(-87.5, 0, 0)).norm(), 1e-9);
    // The blade root section: the hub's axes turned about the blade axis by
    // the root twist of the centre line, -13.308 degrees.
    EXPECT_NEAR(at(15)(0), -87.5, 1e-9);
    EXPECT_NEAR(at(15)(1), 0.0, 1e-9);
    EXPECT_NEAR(at(15)(2), -13.308, 1e-9);
}

}  // namespace
