// The "body" sensor family: its lines, and its channels on structures whose
// state the tests set (a cantilever under a tip force, a turned body), on
// bearing sensors and on published tower-base reactions.
#include "multibody/output/body_sensors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "multibody/constraint/bearing_sensors.hpp"
#include "multibody/constraint/named_variables.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "structure_sensor_fixture.hpp"

namespace {

using k2test::sent_value;
using k2test::vector_of;
using k2test::structure_sensors;
using multibody::read_body_sensor;

const std::string body_sensors_rejected = " *** ERROR ***  in command line 7 Masterfile name: m.kmf";
// Unlike the reader of bearing lines, this family puts the error marker in front of its closing
// message.
const std::string body_sensors_neglected = " *** ERROR *** Output sensor neglected";

// Binds the reader and the evaluator of the family into one callable. It reads the given lines,
// evaluates them on the structure and returns the values sent; the optional arguments are where to
// put the log and the word passed along.
constexpr k2test::family_evaluation<read_body_sensor, multibody::evaluate_body_sensors> evaluate_body;

TEST(BodySensorLines, RecordsAndRejections) {
    const auto run = k2test::read_sensor_lines(
        read_body_sensor, {"body forcevec 1 2 1 2", "body pitchangle 2 1", "body tmp_gen_speed",
                           "body tower_reaction", "body node_state position arm 3 0.5 2 extra"});
    EXPECT_TRUE(run.log.empty());
    // Channels per line, in order: three force components, one pitch angle, one generator speed,
    // three forces plus three moments of the tower reaction, and three components of the node
    // state. The node_state records therefore start at 3 + 1 + 1 + 6 + 1 = 12.
    ASSERT_EQ(run.set.nsensors(), 3 + 1 + 1 + 6 + 3);
    const auto& forcevec = run.set.sensor(1);
    EXPECT_EQ(forcevec.word(2), "forcevec");
    EXPECT_EQ((std::array<double, 4>{forcevec.param(1), forcevec.param(2), forcevec.param(3), forcevec.param(4)}),
              (std::array<double, 4>{1, 2, 1, 2}));
    // The words are held by the first record of a line alone; the records after it stay blank,
    // unlike those of the bearing lines.
    EXPECT_TRUE(run.set.sensor(2).word(1).empty());
    const auto& node_state = run.set.sensor(12);
    // Words and numbers are counted apart: "position" and "arm" are words 3 and 4, while 3 and 0.5
    // are parameters 1 and 2. The surplus "extra" at the end of the line is ignored without a
    // message.
    EXPECT_EQ(node_state.word(3), "position");
    EXPECT_EQ(node_state.word(4), "arm");
    EXPECT_EQ(node_state.param(2), 0.5);

    struct rejection {
        const char* line;
        std::vector<std::string> log;
    };
    const std::string count = " *** ERROR *** Not correct number of parameters in command line";
    // Too few numbers give the count message and then the read error. A number that cannot be
    // read, such as the x, gives the read error alone, because the count is right.
    const std::vector<rejection> cases = {
        {"body forcevecs 1 2 1 2", {body_sensors_rejected + " - unknown sensor: forcevecs", body_sensors_neglected}},
        {"body node_state pos arm 3 0.5", {count, " *** ERROR *** Error reading parameters in command line: body node_state",
                                           body_sensors_rejected, body_sensors_neglected}},
        {"body pitchspeed 2 x", {" *** ERROR *** Error reading parameters in command line: body pitchspeed", body_sensors_rejected,
                                 body_sensors_neglected}},
    };
    for (const rejection& c : cases) {
        // A good line follows each bad one, to show that a rejection leaves nothing in the set and
        // does not stop the reading.
        const auto bad = k2test::read_sensor_lines(read_body_sensor, {c.line, "body tmp_gen_speed"});
        EXPECT_EQ(bad.log, c.log) << c.line;
        ASSERT_EQ(bad.set.nsensors(), 1) << c.line;  // the line after it is read
        EXPECT_EQ(bad.set.sensor(1).word(2), "tmp_gen_speed");
    }
}

// The uniform 10 m cantilever of 20 elements (EI = 2e7 N m^2) under a tip
// force P along x: P in every element, P (L - x) about y, and the tip
// deflection of beam theory, P L^3 / 3EI + P L / kGA, and rotation P L^2 / 2EI.
TEST(BodySensors, CantileverLoadsAndTipDeflection) {
    structure_sensors s({buildtest::uniform_main_body("tower", 21, 1, 10.0)});
    auto& body = s.body(1);
    const double P = 1.0e4;
    Eigen::VectorXd f = Eigen::VectorXd::Zero(body.n_elastic_dofs);
    // The clamped first node has no entries in the vector and each free node has six. Node 21 is
    // the twentieth free one, so its x force sits at 6 * 19.
    f(6 * 19) = P;
    k2test::static_state(body, f);
    const double L = 10.0;
    for (int e = 1; e <= 20; ++e) {
        for (int n : {1, 2}) {
            const std::string at = " 1 " + std::to_string(e) + " " + std::to_string(n) + " 2";
            const auto out = evaluate_body(s, {"body forcevec" + at, "body momentvec" + at});
            ASSERT_EQ(out.size(), 6u);
            // Distance from the clamped end to node n of element e, with elements of 0.5 m:
            // element 3, node 2 lies at (2 + 1) * 0.5 = 1.5 m, where the moment is 10 kN * 8.5 m =
            // 85 kNm.
            const double x = (e - 1 + n - 1) * L / 20;
            EXPECT_NEAR(out[0].value.value, P / 1000, 1e-6 * P / 1000) << e << " " << n;
            // Entry 4 is the y component of the second line's vector. The tolerance is scaled with
            // the moment at the root, because the expected value falls to zero at the tip and a
            // relative one would vanish there.
            EXPECT_NEAR(out[4].value.value, P * (L - x) / 1000, 1e-6 * P * L / 1000) << e << " " << n;
        }
    }
    const auto tip = evaluate_body(s, {"body node_defl 1 20 2 2", "body node_rot 1 20 2 1"});
    ASSERT_EQ(tip.size(), 6u);
    const double EI = 2.0e11 * 1.0e-4;
    const double kGA = 1.0e3 * 8.0e10 * 1.0e-2;
    // Bending gives 1e7 / 6e7 = 0.1667 m and shear only 1.25e-7 m, since kGA is very large here.
    // The rotation is 1e6 / 4e7 = 0.025 rad.
    const double deflection = P * L * L * L / (3 * EI) + P * L / kGA;
    EXPECT_NEAR(tip[0].value.value, deflection, 0.005 * deflection);
    EXPECT_NEAR(tip[4].value.value, P * L * L / (2 * EI), 0.005 * P * L * L / (2 * EI));
    EXPECT_EQ(tip[0].value.unit, "m");
    EXPECT_EQ(tip[4].value.unit, "rad");
}

// Frames of the vector sensors on a body turned about z, their labels, and
// element numbers outside the body.
TEST(BodySensors, FramesLabelsAndMissingElements) {
    structure_sensors s({buildtest::uniform_main_body("tower", 21, 1, 10.0)});
    auto& body = s.body(1);
    Eigen::VectorXd f = Eigen::VectorXd::Zero(body.n_elastic_dofs);
    f(6 * 19) = 1.0e4;
    k2test::static_state(body, f);
    const double theta = 0.4;
    // The body is turned after the static solution, so its internal loads stay as solved and only
    // their global components change.
    k2test::place(body, theta, Eigen::Vector3d(1, 2, 3));
    const Eigen::Matrix3d R = Eigen::AngleAxisd(theta, Eigen::Vector3d::UnitZ()).toRotationMatrix();

    std::vector<std::string> log;
    // The last number selects the frame: 1 body, 2 global, 3 element. 4 is not a frame and falls
    // back to the body's own. The force is the same along the whole element, so the odd node
    // number 12345 does not alter the values and shows up in the label only.
    const auto out = evaluate_body(s,
                              {"body forcevec 1 12 2 1", "body forcevec 1 12 2 2", "body forcevec 1 12 12345 3",
                               "body forcevec 1 12 2 4", "body momentvec 1 12 2 4", "body node_defl 1 12 7 2"},
                              &log, "1");
    ASSERT_EQ(out.size(), 18u);
    const Eigen::Vector3d in_body(10.0, 0.0, 0.0);
    EXPECT_LT((vector_of(out) - in_body).norm(), 1e-5);
    EXPECT_LT((vector_of(out, 3) - R * in_body).norm(), 1e-5);
    EXPECT_LT((vector_of(out, 6) - in_body).norm(), 1e-5);  // element axes are the body's here
    EXPECT_LT((vector_of(out, 9) - in_body).norm(), 1e-5);
    // One line for each of the three channels of the forcevec line with frame 4. The momentvec
    // line falls back to the body frame in the same way but logs nothing.
    EXPECT_EQ(log, std::vector<std::string>(3, " *** ERROR ***  in coordinates system, output body forcevec"));

    struct label {
        std::size_t at;
        const char* description;
        const char* name;
        const char* unit;
    };
    // The position is 3 * line + component, both from zero: 17 is the z component of the sixth
    // line. Descriptions have fixed columns, so "Moment" and "My" touch, and a node number too
    // wide for its four places is printed as asterisks.
    const std::vector<label> labels = {
        {0, "Section Force Fx Body    B    1 E   12 N    2", "B 1E12FxCoo:Body", "kN"},
        {4, "Section Force Fy Global  B    1 E   12 N    2", "B 1E12FyCoo:Global", "kN"},
        {8, "Section Force Fz Element B    1 E   12 N ****", "B 1E12FzCoo:Element", "kN"},
        {13, "Section MomentMy Body    B    1 E   12 N    2", "B 1E12MyCoo:Body", "kNm"},
        {17, "Node deflectionuz Global  B    1 E   12 N    7", "uz", "m"},
    };
    for (const label& l : labels) {
        EXPECT_EQ(out[l.at].value.description, l.description) << l.at;
        EXPECT_EQ(out[l.at].value.name, l.name) << l.at;
        EXPECT_EQ(out[l.at].value.unit, l.unit) << l.at;
    }

    // Each line misses the model in another way: body 2 of one, element 21 of 20, body 0, element
    // 0, and a body number too large for an int. All three channels must still be sent, as zeros
    // marked empty, so that later channels keep their places.
    for (const char* line : {"body forcevec 2 5 1 3", "body node_rot 1 21 1 1", "body momentvec 0 1 1 1",
                             "body node_defl 1 0 1 1", "body forcevec 1e20 1 1 2"}) {
        const auto empty = evaluate_body(s, {line});
        ASSERT_EQ(empty.size(), 3u) << line;
        for (const sent_value& v : empty) {
            EXPECT_EQ(v.value.value, 0.0);
            EXPECT_EQ(v.value.description, " Empty");
            EXPECT_EQ(v.value.name, " Empty");
            EXPECT_EQ(v.value.unit, "-");
        }
    }
}

TEST(BodySensors, PitchAndGeneratorBearings) {
    structure_sensors s({buildtest::uniform_main_body("tower", 3, 1, 2.0)});
    multibody::bearing_sensor_registry registry;
    // A pitch line finds its bearing by a name built from "spitch" and the number on the line, so
    // number 1 needs a sensor called exactly "spitch1".
    for (const char* name : {"spitch1", "tmp_gen_speed"}) {
        auto& sensor = multibody::add_bearing_sensor(registry);
        sensor.name = name;
        sensor.angle = 0.1;
        sensor.angle_speed = 0.2;
    }
    s.run.context.bearing_sensors = &registry;
    struct pitch_case {
        const char* line;
        double value;
        const char* description;
        const char* name;
        const char* unit;
    };
    const double deg = 180.0 / std::numbers::pi;
    // The first number selects the unit and the second the bearing. 2 gives degrees, 0.1 rad =
    // 5.729578; 1 gives radians, and so does 3. The bearing number is rounded, so both 1.4 and 0.5
    // lead to bearing 1.
    const std::vector<pitch_case> cases = {
        {"body pitchangle 2 1", 5.729578, "Pitch angle 1", "pitch angle", "deg"},
        {"body pitchangle 1 1.4", 0.1, "Pitch angle 1", "pitch angle", "rad"},
        {"body pitchangle 3 0.5", 0.1, "Pitch angle 1", "pitch angle", "rad"},
        {"body pitchspeed 2 1", 0.2 * deg, "Pitch speed 1", "pitch speed", "deg/s"},
        {"body pitchspeed 1 1", 0.2, "Pitch speed 1", "pitch speed", "rad/s"},
        {"body tmp_gen_speed", 0.2, "Tmp_gen_speed", "tmp_gen_speed", "rad/s"},
    };
    for (const pitch_case& c : cases) {
        const auto out = evaluate_body(s, {c.line}, nullptr, "1");
        ASSERT_EQ(out.size(), 1u) << c.line;
        // The tolerance is half a unit in the sixth decimal, the last one written in the table.
        EXPECT_NEAR(out[0].value.value, c.value, 5e-7) << c.line;
        EXPECT_EQ(out[0].value.description, c.description) << c.line;
        EXPECT_EQ(out[0].value.name, c.name) << c.line;
        EXPECT_EQ(out[0].value.unit, c.unit) << c.line;
    }

    std::vector<std::string> log;
    // The name has room for one digit, so bearing 10 is looked up as "spitch*", while the
    // description has two places and can show the 10. The 1.5 rounds to 2, for which no sensor
    // exists.
    const auto missing = evaluate_body(s, {"body pitchangle 2 10", "body pitchspeed 2 1.5"}, &log);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].value.description, "Pitch angle sensor 10 not found");
    EXPECT_EQ(missing[1].value.description, "Pitch speed sensor  2 not found");
    for (const sent_value& v : missing) {
        EXPECT_EQ(v.value.value, 0.0);
        EXPECT_EQ(v.value.name, "empty");
        EXPECT_EQ(v.value.unit, "empty");
    }
    EXPECT_EQ(log, (std::vector<std::string>{" *** ERROR *** Bearing sensor spitch* not found",
                                             " *** ERROR *** Bearing sensor spitch2 not found"}));

    // Without any registry the outcome is the same as for a missing sensor: one empty channel and
    // one log line. The log is expected to hold this line alone, so each evaluation replaces its
    // former content.
    s.run.context.bearing_sensors = nullptr;
    const auto none = evaluate_body(s, {"body tmp_gen_speed"}, &log);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].value.description, "tmp_gen_speed sensor not found");
    EXPECT_EQ(log, std::vector<std::string>{" *** ERROR *** Bearing sensor tmp_gen_speed not found"});
}

// The reactions are published as arrays; the channels show them negated in
// kN and kNm. A moment array of two values leaves its third channel empty.
TEST(BodySensors, TowerReaction) {
    structure_sensors s({buildtest::uniform_main_body("tower", 3, 1, 2.0)});
    // Evaluates the same line anew at each stage of the test. The size check is an EXPECT because
    // the ASSERT macros return without a value, which a lambda returning the channels cannot do.
    const auto reaction = [&](std::vector<std::string>* log = nullptr) {
        const auto out = evaluate_body(s, {"body tower_reaction"}, log, "1");
        EXPECT_EQ(out.size(), 6u);
        return out;
    };
    // First stage, with no registry in the context; the second has a registry with nothing in it.
    // Both must leave six empty channels, not fail.
    for (const sent_value& v : reaction()) {
        EXPECT_EQ(v.value.description, " Empty");
        EXPECT_EQ(v.value.unit, "-");
    }
    multibody::named_variable_registry registry;
    s.run.context.named_variables = &registry;
    for (const sent_value& v : reaction()) EXPECT_EQ(v.value.description, " Empty");

    std::array<double, 3> force{1000.0, -2500.0, 3.0e5};
    std::array<double, 2> moment{4.0e6, -1.0e3};
    // The arrays are found by these names, so the text must match what the sensor looks up.
    multibody::register_named_array(registry, {force.data(), 3, 1, 1}, "Tower base reaction force", "N");
    multibody::register_named_array(registry, {moment.data(), 2, 1, 0}, "Tower base reaction moment", "Nm");
    const auto out = reaction();
    // The sign is turned and the value divided by 1000: 1000 N becomes -1 kN, -2500 N becomes 2.5
    // kN, and the second moment, -1000 Nm, becomes 1 kNm. The forces fill channels 0 to 2 and the
    // moments start at 3.
    const double expected[5] = {-1.0, 2.5, -300.0, -4000.0, 1.0};
    for (int m = 0; m < 5; ++m) EXPECT_EQ(out[static_cast<std::size_t>(m)].value.value, expected[m]) << m;
    EXPECT_EQ(out[0].value.description, "Reaction force 1");
    EXPECT_EQ(out[0].value.unit, "kN");
    EXPECT_TRUE(out[0].value.name.empty());
    EXPECT_EQ(out[4].value.description, "Reaction moment 2");
    EXPECT_EQ(out[4].value.unit, "kNm");
    EXPECT_EQ(out[5].value.description, " Empty");
}

// node_state: global motion of a point on a named body's element.
TEST(BodySensors, NodeState) {
    // Four nodes over 6 m make three elements of 2 m, so element 4, used below, does not exist.
    structure_sensors s({buildtest::uniform_main_body("arm", 4, 1, 6.0)});
    auto& body = s.body(1);
    k2test::place(body, 0.5, Eigen::Vector3d(1, 0, 0));
    const Eigen::Vector3d w(0.0, 0.0, 2.0);
    // Entries 3 to 5 of the velocities are the angular velocity, given in the axes of the body;
    // the expected vectors are therefore turned by R after the cross products.
    body.velocities.segment<3>(3) = w;
    const Eigen::Matrix3d R = body.body_rotation_matrix;
    std::vector<std::string> log;
    // The numbers after the body name are the element and the relative place along it, from 0 to
    // 1. Element 2 at 1.0 lies at z = 2 + 2 = 4 m, the same point as element 3 at 0.0, and element
    // 2 at 0.5 lies at 3 m.
    const auto out = evaluate_body(s,
                              {"body node_state position arm 2 1.0 0", "body node_state vel arm 2 0.5 0",
                               "body node_state acc arm 3 0.0 0", "body node_state pos arm 2 1.5 0",
                               "body node_state rot arm 2 0.5 0", "body node_state pos mast 2 0.5 0",
                               "body node_state pos arm 4 0.5 0"},
                              &log, "1");
    ASSERT_EQ(out.size(), 21u);
    EXPECT_LT((vector_of(out) - (Eigen::Vector3d(1, 0, 0) + R * Eigen::Vector3d(0, 0, 4))).norm(), 1e-12);
    EXPECT_LT((vector_of(out, 3) - R * w.cross(Eigen::Vector3d(0, 0, 3))).norm(), 1e-12);
    EXPECT_LT((vector_of(out, 6) - R * w.cross(w.cross(Eigen::Vector3d(0, 0, 4)))).norm(), 1e-12);
    // The last four lines give empty channels, 9 to 20: a relative place beyond 1, the unknown
    // quantity "rot", a body that does not exist, and an element past the end.
    for (std::size_t k = 9; k < 21; ++k) {
        EXPECT_EQ(out[k].value.description, " Empty") << k;
        EXPECT_EQ(out[k].value.unit, "-");
    }
    // Of the four causes, only the unknown body name is logged, once for its three channels.
    EXPECT_EQ(log, std::vector<std::string>{" *** ERROR *** Body mast not found"});
    // The long word "position" and the short "pos" select the same quantity, and the label uses
    // the short one.
    EXPECT_EQ(out[0].value.description, "Node state pos-x  arm             E:   2 Zr:   1.00");
    EXPECT_EQ(out[0].value.name, "pos-x");
    EXPECT_EQ(out[0].value.unit, "m");
    EXPECT_EQ(out[4].value.name, "vel-y");
    EXPECT_EQ(out[4].value.unit, "m/s");
    EXPECT_EQ(out[8].value.unit, "m/s^2");
}

}  // namespace
