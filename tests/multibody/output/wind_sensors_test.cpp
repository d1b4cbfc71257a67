// The "wind" sensor family: its lines, and the free wind of the wind model at
// fixed points in global and rotor axes.
#include "multibody/output/wind_sensors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "multibody/wind/wind_block.hpp"
#include "multibody/wind/wind_model.hpp"
#include "structure_sensor_fixture.hpp"

namespace {

using k2test::sent_value;
using k2test::vector_of;
using multibody::read_wind_sensor;

using std::numbers::pi;

// Holds a wind model, a rotor list that starts empty and a structure with one tower body, and
// sends sensor lines through them. The run context stores the address of the wind member, so a
// copy or a moved object would still point at the wind of the old one.
struct wind_run {
    multibody::wind_input wind;
    multibody::aero_lists aero;
    k2test::structure_sensors s{{buildtest::uniform_main_body("tower", 2, 1, 1.0)}};

    // The defaults come first, then set_up, then init_wind, so a case states only what differs
    // from the defaults and its changes are in place when the model is initialised.
    explicit wind_run(const std::function<void(multibody::wind_settings&)>& set_up) {
        wind.settings.wsp = 10.0;
        wind.settings.shear_type = 1;
        wind.settings.center_pos0 = {0.0, 0.0, -90.0};
        set_up(wind.settings);
        numerics::log_capture quiet;
        multibody::init_wind(wind, 100.0);
        s.run.context.wind = &wind;
    }
    // Reads the lines and evaluates them in one go with the clock and the rotor pointer as they
    // stand, so a test sets both before the call.
    std::vector<sent_value> evaluate(const std::vector<std::string>& lines, std::vector<std::string>* log = nullptr,
                                     const std::string& word = "") {
        return s.evaluate(read_wind_sensor, lines, multibody::evaluate_wind_sensors, word, log);
    }
    // The reference for the sensors: it asks the wind model directly, at the clock time of the
    // fixture, so a test must not move the clock between this call and evaluate.
    Eigen::Vector3d free_wind(const std::array<double, 3>& x, bool shadow = false) {
        std::array<double, 3> v{};
        multibody::compute_wind_velocity(wind, s.run.clock.time, x, v, shadow);
        return {v[0], v[1], v[2]};
    }
};

TEST(WindSensorLines, RecordsOnlyAndDescription) {
    const auto run = k2test::read_sensor_lines(
        read_wind_sensor, {"wind free_wind 1 0 0 -90 only 2 # hub height", "wind free_wind_hor 2 5 0 -90"});
    EXPECT_TRUE(run.log.empty());
    // Three records for the components of free_wind and two for free_wind_hor, magnitude and
    // direction.
    ASSERT_EQ(run.set.nsensors(), 5);
    // The first parameter is the frame code, so the coordinates are parameters 2 to 4.
    EXPECT_EQ(run.set.sensor(1).param(4), -90.0);
    EXPECT_EQ(run.set.sensor(1).description, " hub height");
    EXPECT_TRUE(run.set.sensor(2).description.empty());
    EXPECT_EQ(run.set.sensor(1).switched_off, -1);
    EXPECT_EQ(run.set.sensor(2).switched_off, 0);
    // Records 1 to 3 belong to the first line, so the second line starts at 4.
    EXPECT_EQ(run.set.sensor(4).word(2), "free_wind_hor");

    const std::string rejected = " *** ERROR ***  in command line 7 Masterfile name: m.kmf";
    const std::string neglected = " Output sensor neglected";
    struct rejection {
        const char* line;
        std::vector<std::string> log;
    };
    // Too few parameters, an "only" number beyond the three components, and an unknown sensor
    // word. The last is named on the command line message itself, without a parameter error before
    // it.
    const std::vector<rejection> cases = {
        {"wind free_wind 1 0", {" *** ERROR *** Not correct number of parameters in command line",
                                " *** ERROR *** Error reading parameters in command line: wind free_wind", rejected,
                                neglected}},
        {"wind free_wind 1 0 0 -90 only 4",
         {" *** ERROR *** Error reading \"only\" parameter in command line: wind free_wind", rejected, neglected}},
        {"wind free_wind_vert 1 0 0 -90", {rejected + " - unknown sensor: free_wind_vert", neglected}},
    };
    for (const rejection& c : cases) {
        const auto bad = k2test::read_sensor_lines(read_wind_sensor, {c.line});
        EXPECT_EQ(bad.set.nsensors(), 0) << c.line;
        EXPECT_EQ(bad.log, c.log) << c.line;
    }
}

// The channels carry the wind model's wind at the point, for a sheared wind,
// a gust and a ramp, at a time inside the gust and the ramp.
TEST(WindSensors, ChannelsAreTheWindModelsWind) {
    const std::vector<std::function<void(multibody::wind_settings&)>> cases = {
        [](multibody::wind_settings& w) {
            // Turning the field spreads the wind over the global axes, so swapped or dropped
            // components would show.
            w.shear_type = 3;
            w.shear_parameter = 0.2;
            w.windfield_rotations = {0.3, 0.05, 0.0};
        },
        [](multibody::wind_settings& w) {
            w.gust_kind = "ecd";
            w.gust_amplitude = 5.0;
            w.gust_angle = 60 * pi / 180;
            w.gust_start = 2.0;
            w.gust_duration = 6.0;
        },
        [](multibody::wind_settings& w) { w.wind_ramps = {{"factor", 1.0, 9.0, 1.0, 1.5}}; },
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        // Each case needs its own run, because the settings go into the model in the constructor.
        wind_run run(cases[n]);
        // Halfway through the gust, which lasts from 2 to 2 + 6 = 8, and through the ramp from 1
        // to 9.
        run.s.run.clock.time = 5.0;
        const std::array<double, 3> x{3.0, -4.0, -60.0};
        const auto out = run.evaluate({"wind free_wind 1 3 -4 -60", "wind free_wind_shadow 1 3 -4 -60",
                                       "wind free_wind_hor 1 3 -4 -60"});
        // 3 + 3 + 2 channels: the shadow line starts at offset 3, the horizontal pair at 6.
        ASSERT_EQ(out.size(), 8u);
        const Eigen::Vector3d v = run.free_wind(x);
        // Keeps the comparisons below from passing on two zero vectors.
        EXPECT_GT(v.norm(), 1.0);
        // Exact equality, because in global axes the sensor hands on the model's numbers; the
        // horizontal pair is calculated from them and gets a tolerance.
        EXPECT_EQ(vector_of(out), v) << n;
        // No tower shadow in the model: the same wind.
        EXPECT_EQ(vector_of(out, 3), v) << n;
        EXPECT_NEAR(out[6].value.value, std::hypot(v(0), v(1)), 1e-12) << n;
        // The angle runs from +y towards -x: a wind of (-10, 0) gives atan2(10, 0), which is 90
        // degrees.
        EXPECT_NEAR(out[7].value.value, std::atan2(-v(0), v(1)) * 180 / pi, 1e-12) << n;
    }
}

// Horizontal magnitude and direction: 0 for wind along +y, 90 along -x; in
// rotor axes the wind is turned once by the first rotor's frame.
TEST(WindSensors, HorizontalDirectionAndRotorAxes) {
    struct direction_case {
        double yaw_deg;       // of the wind field
        double magnitude;
        double direction;
    };
    // The wind field's axis 1 along the global y axis at yaw 0; a yaw of 90
    // degrees turns it onto -x.
    for (const direction_case c : {direction_case{0.0, 10.0, 0.0}, direction_case{90.0, 10.0, 90.0}}) {
        wind_run run([&](multibody::wind_settings& w) { w.windfield_rotations = {c.yaw_deg * pi / 180, 0, 0}; });
        // This point is center_pos0 of the fixture, and the magnitude expected there is the wsp of
        // 10.
        const Eigen::Vector3d v = run.free_wind({0.0, 0.0, -90.0});
        const auto out = run.evaluate({"wind free_wind_hor 1 0 0 -90"});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_NEAR(out[0].value.value, c.magnitude, 1e-5) << v.transpose();
        EXPECT_NEAR(out[1].value.value, c.direction, 1e-4) << v.transpose();
        EXPECT_EQ(out[1].value.unit, "deg");
    }

    wind_run run([](multibody::wind_settings& w) { w.windfield_rotations = {0.4, 0.1, 0.0}; });
    auto& rotor = multibody::append_aero_rotor(run.aero);
    // A turn about a skew axis mixes all three components, so a transposed frame or a second turn
    // would not give the same result.
    rotor.rotor_frame = Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    // Frame code 2 takes its axes from this rotor list, so the pointer has to be set before the
    // evaluation.
    run.s.run.context.aero = &run.aero;
    const Eigen::Vector3d v = run.free_wind({10.0, 0.0, -80.0});
    const Eigen::Vector3d turned = rotor.rotor_frame * v;
    const auto out = run.evaluate({"wind free_wind 2 10 0 -80", "wind free_wind_hor 2 10 0 -80"});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_LT((vector_of(out) - turned).norm(), 1e-12);
    // The wind is turned first and only then reduced to its first two components, so part of the
    // global vertical wind can enter the magnitude.
    EXPECT_NEAR(out[3].value.value, std::hypot(turned(0), turned(1)), 1e-12);
    EXPECT_NEAR(out[4].value.value, std::atan2(-turned(0), turned(1)) * 180 / pi, 1e-12);
}

TEST(WindSensors, LabelsOnlyAndFrameErrors) {
    wind_run run([](multibody::wind_settings&) {});
    const auto out = run.evaluate({"wind free_wind 1 12345.6 -4 -60.125 # mast", "wind free_wind_hor 2 0 0 -90",
                                   "wind free_wind_shadow 2 0 0 -90 only 2", "wind free_wind 1 0 0 -90 only 2"},
                                  nullptr, "1");
    ASSERT_EQ(out.size(), 4u);  // the rotor sensors send nothing without a rotor
    // 12345.60 needs eight characters and the field has seven, so it is filled with stars. 60.125
    // is exact in binary and thus a true tie; it goes away from zero to 60.13, where rounding half
    // to even would give 60.12.
    EXPECT_EQ(out[0].value.description, "Free wind speed Vx, gl. coo, of gl. pos *******,  -4.00, -60.13  mast");
    EXPECT_EQ(out[0].value.name, "WSP gl. coo.,Vx");
    EXPECT_EQ(out[0].value.unit, "m/s");
    EXPECT_EQ(out[1].value.description, "Free wind speed Vy, gl. coo, of gl. pos *******,  -4.00, -60.13");
    // The silent rotor sensors still count: 3 + 2 + 3 records come before this line, and its
    // second component is number 10.
    EXPECT_EQ(out[3].index, 10);
    EXPECT_EQ(out[3].value.name, "WSP gl. coo.,Vy");

    multibody::aero_lists aero;
    // With an identity frame the rotor values equal the global ones, so the labels alone tell the
    // frames apart.
    multibody::append_aero_rotor(aero).rotor_frame = Eigen::Matrix3d::Identity();
    run.s.run.context.aero = &aero;
    std::vector<std::string> log;
    const auto rotor = run.evaluate({"wind free_wind_hor 2 0 0 -90", "wind free_wind 3 0 0 -90"}, &log, "1");
    ASSERT_EQ(rotor.size(), 5u);
    EXPECT_EQ(rotor[0].value.description, "Free wind speed Abs_vhor, nonr. rotor coo, of gl. pos    0.00,   0.00, -90.00");
    EXPECT_EQ(rotor[1].value.name, "WSP nonr. rot coo.,Vdir_hor");
    // A frame code other than 1 or 2: global values and labels after the error line.
    EXPECT_EQ(vector_of(rotor, 2), run.free_wind({0.0, 0.0, -90.0}));
    EXPECT_EQ(rotor[2].value.name, "WSP gl. coo.,Vx");
    // One line for each of the three channels of the sensor with frame code 3.
    EXPECT_EQ(log, std::vector<std::string>(3, " *** ERROR ***  in coordinates system, output windspeed"));

    run.s.run.context.aero = nullptr;
    const auto missing = run.evaluate({"wind free_wind 2 0 0 -90", "wind free_wind_hor 2 0 0 -90",
                                       "wind free_wind 1 0 0 -90"},
                                      &log);
    ASSERT_EQ(missing.size(), 3u);
    // The two rotor lines hold records 1 to 5 and send nothing, so the first channel sent is 6.
    EXPECT_EQ(missing[0].index, 6);
    const std::string no_rotor = " *** ERROR *** Rotor coordinates requested in free_wind output, but rotor not defined";
    // free_wind reports the missing rotor once per component, free_wind_hor once for its pair. The
    // three lines from the evaluation before are gone, so log is replaced and not extended.
    EXPECT_EQ(log, (std::vector<std::string>{
                       no_rotor, no_rotor, no_rotor,
                       " *** ERROR *** Rotor coordinates requested in free_wind_hor output, but rotor not defined"}));
}

}  // namespace
