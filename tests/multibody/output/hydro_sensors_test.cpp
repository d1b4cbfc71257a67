// The "hydro" sensor family: its lines, the sea of a linear wave at fixed
// points, and the loads of a hydro element's sections found by position.
#include "multibody/output/hydro_sensors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "fixtures/plugins/k2_wave_plugin.hpp"
#include "multibody/loads/water_kinematics.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "structure_sensor_fixture.hpp"
#include "support/test_support.hpp"

namespace {

using k2test::sent_value;
using k2test::vector_of;
using multibody::hydro_element_type;
using multibody::hydro_loads_type;
using multibody::hydro_section_type;
using multibody::read_hydro_sensor;

const std::string hydro_sensors_rejected = " *** ERROR *** Error in command line 7 Masterfile name: m.kmf";
const std::string hydro_sensors_neglected = " Output sensor neglected";

// A line gives one record per component: one for water_surface, six for water_vel_acc (three
// velocities, then three accelerations) and three for fd. "only" keeps all of them and switches
// off the ones not named.
TEST(HydroSensorLines, RecordsOnlyAndRejections) {
    const auto run = k2test::read_sensor_lines(
        read_hydro_sensor, {"hydro water_surface 1 2 only 1", "hydro water_vel_acc 1 2 3 only 4", "hydro fd 1 5.5 2"});
    EXPECT_TRUE(run.log.empty());
    ASSERT_EQ(run.set.nsensors(), 1 + 6 + 3);
    // The water surface takes no "only": the words after its numbers are ignored.
    EXPECT_EQ(run.set.sensor(1).word(2), "water_surface");
    EXPECT_EQ(run.set.sensor(1).switched_off, 0);
    // "only 4" leaves the fourth component on, the x acceleration, which is sensor 5 of the set.
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(run.set.sensor(1 + j).switched_off != 0, j != 4) << j;
    const auto& fd = run.set.sensor(8);
    EXPECT_EQ(fd.word(1), "hydro");
    EXPECT_EQ(fd.word(2), "fd");
    EXPECT_EQ((std::vector<double>{fd.param(1), fd.param(2), fd.param(3)}), (std::vector<double>{1.0, 5.5, 2.0}));
    // Only the first record of a line carries its words; the ones after it are blank and depend on
    // standing behind it.
    EXPECT_TRUE(run.set.sensor(9).word(1).empty());

    struct rejection {
        const char* line;
        std::vector<std::string> log;
    };
    // One case for each way to fail: too few numbers, a word for a number, an "only" beyond the
    // three components of fd, and an unknown sensor.
    const std::vector<rejection> cases = {
        {"hydro water_vel_acc 1 2", {" *** ERROR *** Not correct number of parameters in command line",
                                     " *** ERROR *** Error reading parameters in command line: hydro water_vel_acc",
                                     hydro_sensors_rejected, hydro_sensors_neglected}},
        {"hydro water_surface 1 y", {" *** ERROR *** Error reading parameters in command line: hydro water_surface",
                                     hydro_sensors_rejected, hydro_sensors_neglected}},
        {"hydro fd 1 2 1 only 5", {" *** ERROR *** Error reading \"only\" parameter in command line: hydro fd", hydro_sensors_rejected,
                                   hydro_sensors_neglected}},
        {"hydro waves 1 2", {hydro_sensors_rejected + " - unknown sensor: waves", hydro_sensors_neglected}},
    };
    for (const rejection& c : cases) {
        // The good line after the bad one shows that no partial record was left: its three records
        // are the whole set.
        const auto bad = k2test::read_sensor_lines(read_hydro_sensor, {c.line, "hydro fm 1 0 1"});
        EXPECT_EQ(bad.log, c.log) << c.line;
        ASSERT_EQ(bad.set.nsensors(), 3) << c.line;  // only the line after it
        EXPECT_EQ(bad.set.sensor(1).word(2), "fm");
    }
}

// A hydro element "pile" of five sections at 0, 1, 3, 4 and 10 m along it;
// section k carries Fm = 1000 (k, 2k, 3k) and Fd = -Fm (N/m, section axes),
// and its axes are turned 30 degrees about global z.
struct hydro_model {
    hydro_loads_type hydro;
    // Declared after hydro, so it is destroyed first and its context does not outlive the block it
    // points to.
    k2test::structure_sensors s{{buildtest::uniform_main_body("tower", 2, 1, 1.0)}};
    Eigen::Matrix3d turn = Eigen::AngleAxisd(std::numbers::pi / 6, Eigen::Vector3d::UnitZ()).toRotationMatrix();

    // The context keeps a pointer to the member hydro, so the model must stay where it was built.
    hydro_model() {
        hydro_element_type& element = hydro.elements.emplace_back();
        element.main_body_name = "pile";
        int k = 1;
        for (double z : {0.0, 1.0, 3.0, 4.0, 10.0}) {
            hydro_section_type& section = element.sections.emplace_back();
            section.distance = z;
            section.frame = turn;
            section.inertia_force = 1000.0 * Eigen::Vector3d(k, 2 * k, 3 * k);
            section.drag_force = -section.inertia_force;
            ++k;
        }
        // The counts are fields apart from the vectors and must agree with them.
        element.section_count = 5;
        hydro.element_count = 1;
        multibody::init_water_frame(hydro.water, s.run.clock);
        s.run.context.hydro = &hydro;
    }
    // Runs the lines through the reader and the hydro evaluation. word is the output set's word;
    // the tests that check labels pass "1".
    std::vector<sent_value> evaluate(const std::vector<std::string>& lines, std::vector<std::string>* log = nullptr,
                                     const std::string& word = "") {
        return s.evaluate(read_hydro_sensor, lines, multibody::evaluate_hydro_sensors, word, log);
    }
};

// The border between two sections is the midpoint of their distances, and the midpoint itself
// belongs to the upper one: between 0 and 1 m it is 0.5, which gives section 2, and between 4 and
// 10 m it is 7, which gives section 5. Positions off either end take the end section.
TEST(HydroSensors, SectionNearestThePosition) {
    hydro_model m;
    const hydro_element_type& element = m.hydro.elements.front();
    struct lookup {
        double r;
        int section;
    };
    // Comparisons with NaN are false, so no section is picked on the way and the lookup ends at
    // the last one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const lookup& c : std::vector<lookup>{{-2.0, 1}, {0.0, 1}, {0.4, 1}, {0.5, 2}, {1.0, 2}, {2.9, 3},
                                               {3.4, 3}, {3.5, 4}, {6.9, 4}, {7.0, 5}, {10.0, 5}, {25.0, 5},
                                               {nan, 5}}) {
        EXPECT_EQ(multibody::find_hydro_section(element, c.r), c.section) << c.r;
    }
    // An element without sections has none to give.
    EXPECT_EQ(multibody::find_hydro_section(hydro_element_type{}, 1.0), 0);

    // fm and fd read the section's loads in kN/m: below, beyond and halfway
    // between sections 3 and 4 (the upper one), in section and global axes.
    const auto out = m.evaluate({"hydro fm 1 -1 2", "hydro fm 1 12 2", "hydro fd 1 3.5 2", "hydro fd 1 3.5 1"});
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(vector_of(out, 0), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(vector_of(out, 3), Eigen::Vector3d(5, 10, 15));
    EXPECT_EQ(vector_of(out, 6), Eigen::Vector3d(-4, -8, -12));
    const Eigen::Vector3d global = vector_of(out, 9);
    EXPECT_LT((global - m.turn * Eigen::Vector3d(-4, -8, -12)).norm(), 1e-12);
    EXPECT_NEAR(global.norm(), vector_of(out, 6).norm(), 1e-12);
    // Makes sure the turn was really applied: the global x component is -4 cos 30 + 8 sin 30,
    // about 0.54.
    EXPECT_NE(global(0), -4.0);
}

TEST(HydroSensors, LabelsOfTheLoadsAndTheirErrors) {
    hydro_model m;
    std::vector<std::string> log;
    // Five lines of three components, less the two that "only 2" switches off, make 13 channels.
    const auto out = m.evaluate({"hydro fm 1 2.5 1", "hydro fd 1 12345.6 2 only 2", "hydro fm 1 2.5 3", "hydro fd 0 1 1",
                                 "hydro fm 2 1 2"},
                                &log, "1");
    ASSERT_EQ(out.size(), 3u + 1 + 3 + 3 + 3);
    // The label shows the position asked for, 2.50, and not the 3 m of the section that supplies
    // the load.
    EXPECT_EQ(out[0].value.description, "Hydro Fm force/m pile Fx, gl.coo, at radius    2.50");
    EXPECT_EQ(out[0].value.name, "Hydro Fm gl.coo.,Fx");
    EXPECT_EQ(out[0].value.unit, "kN/m");
    // Only component 2 of fd is a channel; its position does not fit F7.2.
    EXPECT_EQ(out[3].index, 5);
    EXPECT_EQ(out[3].value.description, "Hydro Fd force/m pile Fy, l.sec coo, at radius *******");
    EXPECT_EQ(out[3].value.name, "Hydro Fd sec.coo.,Fy");
    EXPECT_EQ(out[3].value.value, -10.0);  // section 5
    // Frame code 3: an error line per channel, 0 with the reset labels.
    EXPECT_EQ(log, std::vector<std::string>(3, " *** ERROR *** Error in coordinates system, output hydro Fm"));
    // Element 0 and element 2 of a model with one: reset channels.
    for (std::size_t j = 4; j < out.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(out[j].value.value, 0.0);
        EXPECT_EQ(out[j].value.description, "empty");
        EXPECT_EQ(out[j].value.name, "empty");
        // The wrong frame code is found after the unit was set, so channels 4 to 6 keep kN/m,
        // while those without an element have none.
        EXPECT_EQ(out[j].value.unit, j < 7 ? "kN/m" : "");
    }
}

// The fixture's linear wave along the water x axis (global y for wave
// direction 0; the water z axis points up), seen at time 0.
TEST(HydroSensors, SeaSurfaceAndWaterKinematicsOfTheWave) {
    // Declared before the model, which holds a pointer to it, so that it is destroyed after the
    // model.
    multibody::water_kinematics_dll_type dll;
    dll.file_name = (k2test::plugin_dir() / "k2_wave_plugin.so").string();
    hydro_model m;
    m.hydro.water.mudlevel = k2_wave_depth;
    m.hydro.water.kinematics_dll = &dll;
    {
        numerics::log_capture quiet;
        // The model's constructor has already set up the frame without a DLL; it must be done
        // again now that the depth and the DLL are known.
        multibody::init_water_frame(m.hydro.water, m.s.run.clock);
    }
    // The wave is evaluated at the time set here, so this comes before the sensors are evaluated.
    multibody::set_water_kinematics_time(m.hydro.water, 0.0);
    const double a = k2_wave_amplitude, k = k2_wave_number, d = k2_wave_depth;
    // The angular frequency follows from the dispersion relation of linear waves, w^2 = g k tanh(k
    // d).
    const double w = std::sqrt(k2_wave_gravity * k * std::tanh(k * d));
    const double y = 20.0, depth = 12.0;
    const auto out =
        m.evaluate({"hydro water_surface 3 20", "hydro water_vel_acc 3 20 12"}, nullptr, "1");
    ASSERT_EQ(out.size(), 7u);
    // The surface's global z: the mean level less the elevation.
    EXPECT_NEAR(out[0].value.value, -a * std::cos(k * y), 1e-12);
    // Linear theory's decay with depth; d - depth is the height above the sea bed, where the
    // vertical factor sh is 0.
    const double ch = std::cosh(k * (d - depth)) / std::sinh(k * d);
    const double sh = std::sinh(k * (d - depth)) / std::sinh(k * d);
    // Horizontal and vertical motion of an elevation a cos(k y - w t) at t = 0, with the vertical
    // signs turned because global z points down.
    const Eigen::Vector3d velocity(0.0, a * w * ch * std::cos(k * y), -a * w * sh * std::sin(k * y));
    const Eigen::Vector3d acceleration(0.0, a * w * w * ch * std::sin(k * y), a * w * w * sh * std::cos(k * y));
    EXPECT_LT((vector_of(out, 1) - velocity).norm(), 1e-12);
    EXPECT_LT((vector_of(out, 4) - acceleration).norm(), 1e-12);

    EXPECT_EQ(out[0].value.description, "Water surface gl. coo, at gl. coo, x,y=   3.00,  20.00");
    EXPECT_EQ(out[0].value.name, "Water surf.");
    EXPECT_EQ(out[0].value.unit, "m");
    // The channels are the surface at 0, the velocities at 1 to 3 and the accelerations at 4 to 6,
    // so 2 is the y velocity and 6 the z acceleration.
    EXPECT_EQ(out[2].value.description, "Water vel., y-dir, at gl. coo, x,y,z=   3.00,  20.00,  12.00");
    EXPECT_EQ(out[2].value.name, "W_vel_y");
    EXPECT_EQ(out[2].value.unit, "m/s");
    EXPECT_EQ(out[6].value.description, "Water acc., z-dir, at gl. coo, x,y,z=   3.00,  20.00,  12.00");
    EXPECT_EQ(out[6].value.name, "W_acc_z");
    EXPECT_EQ(out[6].value.unit, "m/s^2");
}

// The context has no hydro block here. All ten channels are still sent in order, with value 0 and
// reset labels, so the layout of the output does not depend on the block being there.
TEST(HydroSensors, AModelWithoutHydroBlockGivesResetChannels) {
    k2test::structure_sensors s({buildtest::uniform_main_body("tower", 2, 1, 1.0)});
    const auto out = s.evaluate(read_hydro_sensor,
                                {"hydro water_surface 0 0", "hydro water_vel_acc 0 0 5", "hydro fm 1 0 1"},
                                multibody::evaluate_hydro_sensors, "1");
    ASSERT_EQ(out.size(), 10u);
    for (std::size_t j = 0; j < out.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(out[j].index, static_cast<int>(j) + 1);
        EXPECT_EQ(out[j].value.value, 0.0);
        EXPECT_EQ(out[j].value.description, "empty");
        EXPECT_EQ(out[j].value.name, "empty");
        EXPECT_EQ(out[j].value.unit, "");
    }
}

}  // namespace
