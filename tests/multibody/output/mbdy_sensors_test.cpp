// The "mbdy" sensor family evaluated on structures whose state the tests set:
// section loads of a cantilever under a tip force, point states and
// cross-section rotations of rigid bodies turned and spinning.
#include "multibody/output/mbdy_sensors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "multibody/output/sensor_lines.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"
#include "structure_sensor_fixture.hpp"

namespace {

using k2test::sent_value;
using k2test::vector_of;
using k2test::structure_sensors;
using multibody::read_mbdy_sensor;

using std::numbers::pi;

constexpr k2test::family_evaluation<read_mbdy_sensor, multibody::evaluate_mbdy_sensors> evaluate_mbdy;

// A uniform 10 m cantilever of 20 elements along z, clamped at node 1,
// under a tip force P along x: the section force is P in every element and
// the bending moment about y is P (L - x) at the section x.
TEST(MbdySensors, CantileverSectionLoads) {
    structure_sensors s({buildtest::uniform_main_body("tower", 21, 1, 10.0)});
    auto& body = s.body(1);
    const double P = 1.0e4;
    Eigen::VectorXd f = Eigen::VectorXd::Zero(body.n_elastic_dofs);
    f(6 * 19) = P;  // node 21, x translation
    k2test::static_state(body, f);

    const double L = 10.0;
    const double h = L / 20;
    for (int k = 1; k <= 20; ++k) {
        for (int node : {1, 2, -1, -2}) {
            const std::string at = " " + std::to_string(k) + " " + std::to_string(node) + " global";
            const auto out = evaluate_mbdy(s, {"mbdy forcevec tower" + at, "mbdy momentvec tower" + at});
            ASSERT_EQ(out.size(), 6u);
            const double sign = node > 0 ? 1.0 : -1.0;
            const double x = (k - 1 + (std::abs(node) == 2 ? 1 : 0)) * h;
            const Eigen::Vector3d force = vector_of(out);
            const Eigen::Vector3d moment = vector_of(out, 3);
            EXPECT_NEAR(force(0), sign * P / 1000, 1e-6 * P / 1000) << k << " " << node;
            EXPECT_NEAR(force(1), 0.0, 1e-9);
            EXPECT_NEAR(force(2), 0.0, 1e-9);
            EXPECT_NEAR(moment(1), sign * P * (L - x) / 1000, 1e-6 * P * L / 1000) << k << " " << node;
            EXPECT_NEAR(moment(0), 0.0, 1e-9);
            EXPECT_NEAR(moment(2), 0.0, 1e-9);
            // The node label is the main-body node of the end.
            const int node_label = k + std::abs(node) - 1;
            char expected[16];  // room for any int
            std::snprintf(expected, sizeof expected, "%3d", node_label);
            EXPECT_NE(out[0].value.description.find(std::string(" nodenr: ") + expected + " coo: global"),
                      std::string::npos)
                << out[0].value.description;
        }
    }
    // The tip's moment is zero, the root's P L; in the axes of the element
    // ("local") and of a main body turned like the global axes the same values.
    const auto local = evaluate_mbdy(s, {"mbdy momentvec tower 1 1 local", "mbdy momentvec tower 1 1 tower"});
    EXPECT_NEAR(local[1].value.value, P * L / 1000, 1e-6 * P * L / 1000);
    EXPECT_NEAR(local[4].value.value, P * L / 1000, 1e-6 * P * L / 1000);
}

// Two main bodies of one body each: "arm" of three 2 m elements along z and
// "hub" of one element; both may be turned and moved.
structure_sensors arm_and_hub() {
    return structure_sensors({buildtest::uniform_main_body("arm", 4, 1, 6.0),
                              buildtest::uniform_main_body("hub", 2, 1, 1.0)});
}

TEST(MbdySensors, TurnedRigidBodyPositionsAndRotations) {
    structure_sensors s = arm_and_hub();
    ASSERT_TRUE(s.body(1).elements[1].geometry.element_frame.isIdentity(1e-15));
    const double theta = 0.6;
    const Eigen::Vector3d o(1.0, -2.0, 3.0);
    const Eigen::Vector3d o2(-4.0, 0.5, 2.0);
    k2test::place(s.body(1), theta, o);
    k2test::place(s.body(2), theta, o2);
    const Eigen::Matrix3d R = Eigen::AngleAxisd(theta, Eigen::Vector3d::UnitZ()).toRotationMatrix();

    // Element 2 at z = 0.5 is the point (0, 0, 3) of the arm; state_at moves it
    // by the offsets along the section axes.
    const auto out = evaluate_mbdy(s, {"mbdy state pos arm 2 0.5 global", "mbdy state pos arm 2 0.5 hub",
                                  "mbdy state_at pos arm 2 0.5 global 0.3 -0.2",
                                  "mbdy state_at pos arm 2 0.5 global 0.0 0.0"});
    ASSERT_EQ(out.size(), 12u);
    const Eigen::Vector3d p(0.0, 0.0, 3.0);
    EXPECT_LT((vector_of(out) - (R * p + o)).norm(), 1e-12);
    EXPECT_LT((vector_of(out, 3) - (p + R.transpose() * (o - o2))).norm(), 1e-12);
    EXPECT_LT((vector_of(out, 6) - (R * Eigen::Vector3d(0.3, -0.2, 3.0) + o)).norm(), 1e-12);
    EXPECT_LT((vector_of(out, 9) - vector_of(out)).norm(), 0.0 + 1e-15);

    // The cross-section in global axes is turned by theta about z; in the
    // arm's own axes and in the hub's (turned the same) it is not turned.
    const double deg = theta * 180.0 / pi;
    struct rotation_case {
        const char* kind;
        const char* frame;
        std::vector<double> values;
    };
    const std::vector<rotation_case> cases = {
        {"eulerang_xyz", "global", {0, 0, deg}},
        {"eulerang_yxz", "global", {0, 0, deg}},
        {"proj_ang", "global", {0, 0, deg}},
        {"eulerp", "global", {std::cos(theta / 2), 0, 0, std::sin(theta / 2)}},
        {"axisangle", "global", {theta, 0, 0, 1}},
        {"eulerp", "arm", {1, 0, 0, 0}},
        {"axisangle", "hub", {0, 0, 0, 0}},
        {"eulerang_xyz", "arm", {0, 0, 0}},
        {"proj_ang", "hub", {0, 0, 0}},
    };
    for (const rotation_case& c : cases) {
        const auto r = evaluate_mbdy(s, {std::string("mbdy state_rot ") + c.kind + " arm 3 0.25 " + c.frame});
        ASSERT_EQ(r.size(), c.values.size()) << c.kind;
        for (std::size_t j = 0; j < r.size(); ++j) {
            EXPECT_NEAR(r[j].value.value, c.values[j], 1e-12) << c.kind << " " << c.frame << " " << j;
        }
    }
}

// Combined rotations: the matrix built again from the reported Euler angles,
// Euler parameters and axis and angle is the cross-section's orientation.
TEST(MbdySensors, CombinedRotationsRebuildTheOrientation) {
    structure_sensors s = arm_and_hub();
    std::mt19937 random(5);
    std::uniform_real_distribution<double> component(-1.0, 1.0);
    const auto axis = [](int i, double degrees) {
        return Eigen::AngleAxisd(degrees * pi / 180.0, Eigen::Vector3d::Unit(i)).toRotationMatrix();
    };
    for (int trial = 0; trial < 20; ++trial) {
        Eigen::Vector4d e(component(random), component(random), component(random), component(random));
        e.normalize();
        s.body(1).euler_parameters = e;
        multibody::update_body_frame(s.body(1));
        const Eigen::Matrix3d C = s.body(1).body_rotation_matrix;
        const auto out = evaluate_mbdy(s, {"mbdy state_rot eulerang_xyz arm 1 0.0 global",
                                      "mbdy state_rot eulerang_yxz arm 1 0.0 global",
                                      "mbdy state_rot eulerp arm 1 0.0 global",
                                      "mbdy state_rot axisangle arm 1 0.0 global"});
        ASSERT_EQ(out.size(), 14u);
        const Eigen::Vector3d xyz = vector_of(out);
        const Eigen::Vector3d yxz = vector_of(out, 3);
        EXPECT_LT((axis(0, xyz(0)) * axis(1, xyz(1)) * axis(2, xyz(2)) - C).norm(), 1e-12);
        EXPECT_LT((axis(1, yxz(1)) * axis(0, yxz(0)) * axis(2, yxz(2)) - C).norm(), 1e-12);
        const Eigen::Vector4d ep(out[6].value.value, out[7].value.value, out[8].value.value, out[9].value.value);
        EXPECT_LT((numerics::euler_parameters_to_matrix(ep) - C).norm(), 1e-12);
        const Eigen::Vector3d n(out[11].value.value, out[12].value.value, out[13].value.value);
        EXPECT_LT((Eigen::AngleAxisd(out[10].value.value, n).toRotationMatrix() - C).norm(), 1e-12);
    }
}

// The arm spinning at w about its origin, which stands still: v = w x r,
// a = w x (w x r) at every point; the angular rates are the body's.
TEST(MbdySensors, SpinningBodyMotion) {
    structure_sensors s = arm_and_hub();
    const Eigen::Vector3d w(0.3, -0.4, 1.2);
    s.body(1).velocities.segment<3>(3) = w;
    const auto out = evaluate_mbdy(s, {"mbdy state vel arm 3 0.5 global", "mbdy state acc arm 3 0.5 global",
                                  "mbdy state_rot omega arm 3 0.5 global", "mbdy state_rot omegadot arm 3 0.5 hub",
                                  "mbdy state acg arm 3 0.5 hub", "mbdy state acg arm 3 0.5 global",
                                  "mbdy state_at vel arm 3 0.5 global 0.5 0.0"});
    ASSERT_EQ(out.size(), 21u);
    const Eigen::Vector3d r(0.0, 0.0, 5.0);
    EXPECT_LT((vector_of(out) - w.cross(r)).norm(), 1e-12);
    EXPECT_LT((vector_of(out, 3) - w.cross(w.cross(r))).norm(), 1e-12);
    EXPECT_LT((vector_of(out, 6) - w).norm(), 1e-15);
    EXPECT_EQ(vector_of(out, 9).norm(), 0.0);
    const double g = s.body(1).body_gravity;
    EXPECT_LT((vector_of(out, 12) - vector_of(out, 3) - Eigen::Vector3d(0, 0, -g)).norm(), 1e-12);
    EXPECT_EQ(vector_of(out, 15), vector_of(out, 3));
    EXPECT_LT((vector_of(out, 18) - w.cross(Eigen::Vector3d(0.5, 0.0, 5.0))).norm(), 1e-12);
    EXPECT_EQ(out[0].value.unit, "m/s");
    EXPECT_EQ(out[3].value.unit, "m/s^2");
    EXPECT_EQ(out[6].value.unit, "rad/s");
    EXPECT_EQ(out[9].value.unit, "rad/s^2");
}

// A point given by its offset from a bent centre line, in the centre line's
// section axes, is the same point as the element's offset point.
TEST(MbdySensors, CentreLineOffsetsOfStateAt2) {
    structure_sensors s({buildtest::c2_main_body(
        "blade", {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.3, 0, 2), Eigen::Vector3d(1.2, 0.2, 4),
                  Eigen::Vector3d(2.7, 0.5, 6), Eigen::Vector3d(4.8, 0.9, 8)})});
    const auto at2 = evaluate_mbdy(s, {"mbdy state_at2 pos blade 2 0.5 global 0.0 0.0",
                                  "mbdy state_at2 pos blade 2 0.5 global 0.4 -0.1"});
    ASSERT_EQ(at2.size(), 6u);
    // The wanted point w = c + M p (c and M the centre line's point and
    // section frame at the element's parameter) seen from the element: the
    // element point at its reference point plus the part of w - reference
    // across the element axis.
    auto& main_body = s.topology.main_bodies[0];
    const double sigma = 0.5 * (main_body.node_parameters[1] + main_body.node_parameters[2]);
    Eigen::Vector3d c;
    Eigen::Matrix3d m;
    multibody::evaluate_c2_curve(*main_body.c2_def, sigma, c, m);
    const auto& g = s.body(1).elements[1].geometry;
    const Eigen::Vector3d reference = g.r1 + 0.5 * g.r12;
    const Eigen::Vector3d axis = g.element_frame.col(2);
    const double offsets[2][2] = {{0.0, 0.0}, {0.4, -0.1}};
    for (int n = 0; n < 2; ++n) {
        const Eigen::Vector3d wanted = c + m * Eigen::Vector3d(offsets[n][0], offsets[n][1], 0.0);
        const Eigen::Vector3d across = (wanted - reference) - axis * axis.dot(wanted - reference);
        EXPECT_LT((vector_of(at2, 3 * static_cast<std::size_t>(n)) - (reference + across)).norm(), 1e-12) << n;
    }
    // The bent line is off the chord at mid-element: the offsets matter.
    EXPECT_GT((vector_of(at2) - reference).norm(), 1e-3);
}

TEST(MbdySensors, LabelsOfEachKind) {
    structure_sensors s = arm_and_hub();
    const auto out = evaluate_mbdy(
        s,
        {"mbdy forcevec arm 3 -999 global # tip load", "mbdy momentvec arm 2 2 hub", "mbdy state vel arm 2 0.5 hub",
         "mbdy state_rot axisangle arm 3 0.25 global # root", "mbdy state_rot omegadot arm 1 1.0 arm"},
        nullptr, "1");
    ASSERT_EQ(out.size(), 16u);
    struct label {
        std::size_t at;
        const char* description;
        const char* name;
        const char* unit;
    };
    const std::vector<label> labels = {
        {0, "Force  Fx Mbdy:arm nodenr: *** coo: global  tip load", "Fx coo: global", "kN"},
        {5, "MomentMz Mbdy:arm nodenr:   3 coo: hub", "Mz coo: hub", "kNm"},
        {7, "State vel y  Mbdy:arm E-nr:   2 Z-rel:0.50 coo: hub", "State vel y  coo: hub", "m/s"},
        {9, "State_rot axisangle angle Mbdy:arm E-nr:   3 Z-rel:0.25 coo: global  root",
         "axisangle angle coo: global", "-"},
        {12, "State_rot axisangle r3 Mbdy:arm E-nr:   3 Z-rel:0.25 coo: global  root", "axisangle r3 coo: global",
         "-"},
        {14, "State_rot omegadot ty Mbdy:arm E-nr:   1 Z-rel:1.00 coo: arm", "omegadot ty coo: arm", "rad/s^2"},
    };
    for (const label& l : labels) {
        EXPECT_EQ(out[l.at].value.description, l.description) << l.at;
        EXPECT_EQ(out[l.at].value.name, l.name) << l.at;
        EXPECT_EQ(out[l.at].value.unit, l.unit) << l.at;
    }
    // The name of the "angle" component is cut at 30 characters.
    structure_sensors long_frame({buildtest::uniform_main_body("arm", 4, 1, 6.0),
                                  buildtest::uniform_main_body("nacelle_frame", 2, 1, 1.0)});
    const auto angle = long_frame.evaluate(read_mbdy_sensor, {"mbdy state_rot axisangle arm 3 0.25 nacelle_frame"},
                                           multibody::evaluate_mbdy_sensors, "1");
    ASSERT_EQ(angle.size(), 4u);
    EXPECT_EQ(angle[0].value.name, "axisangle angle coo: nacelle_f");
    EXPECT_EQ(angle[1].value.name, "axisangle r1 coo: nacelle_fra");
}

// Sensors with nothing to measure hand over " Empty" channels; the walk takes
// every record of a line, sends only the components left on, and passes over
// records of other families and of unknown sensors.
TEST(MbdySensors, EmptyChannelsAndTheWalk) {
    structure_sensors s = arm_and_hub();
    struct empty_case {
        const char* line;
        std::size_t channels;
        const char* unit;
        std::vector<std::string> log;
    };
    const std::string beyond =
        " *** ERROR *** Error finding body based on main body name and element number, name: arm 4";
    const std::vector<empty_case> cases = {
        {"mbdy forcevec arm 4 1 global", 3, "-", {beyond}},
        {"mbdy momentvec arm 0 1 global", 3, "-", {}},
        {"mbdy state pos arm 4 0.5 global", 3, " -", {beyond}},
        {"mbdy state pos arm 1 1.01 global", 3, " -", {}},
        {"mbdy state speed arm 1 0.5 global", 3, " -", {}},
        {"mbdy state_at2 acc arm 2 -0.1 global 0 0", 3, " -", {}},
        {"mbdy state_rot eulerp arm 1e12 0.5 global", 4, " -",
         {" *** ERROR *** Error finding body based on main body name and element number, name: arm 2147483647"}},
    };
    for (const empty_case& c : cases) {
        std::vector<std::string> log;
        const auto out = evaluate_mbdy(s, {c.line}, &log, "1");
        ASSERT_EQ(out.size(), c.channels) << c.line;
        for (const sent_value& v : out) {
            EXPECT_EQ(v.value.value, 0.0);
            EXPECT_EQ(v.value.description, " Empty");
            EXPECT_EQ(v.value.name, " Empty");
            EXPECT_EQ(v.value.unit, c.unit) << c.line;
        }
        EXPECT_EQ(log, c.log) << c.line;
    }

    // An element number that is no number at all is no element.
    multibody::output_block_type nan_set =
        k2test::read_sensor_lines(read_mbdy_sensor, {"mbdy state_rot axisangle arm 1 0.5 global"}).set;
    nan_set.sensor(1).param(1) = std::nan("");
    multibody::number_active_sensors(nan_set);
    const auto nan_out = s.evaluate_set(nan_set, multibody::evaluate_mbdy_sensors, "1");
    ASSERT_EQ(nan_out.size(), 4u);
    EXPECT_EQ(nan_out[0].value.description, " Empty");

    // "only", a general record and an unknown mbdy record between sensors.
    multibody::output_block_type set =
        k2test::read_sensor_lines(read_mbdy_sensor, {"mbdy state pos arm 1 1.0 global only 2",
                                                     "mbdy state_rot eulerp arm 1 0.0 global only 4"})
            .set;
    multibody::grow_sensor_list(set, 2);
    set.sensor(8).word(1) = "general";
    set.sensor(9).word(1) = "mbdy";
    set.sensor(9).word(2) = "unknown";
    set = k2test::read_sensor_lines(read_mbdy_sensor, {"mbdy state pos arm 3 1.0 global"}, std::move(set)).set;
    set.data_format = "velk_ascii";
    multibody::number_active_sensors(set);
    const auto out = s.evaluate_set(set, multibody::evaluate_mbdy_sensors);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].index, 2);
    EXPECT_EQ(out[0].value.value, 0.0);
    EXPECT_EQ(out[1].index, 7);
    EXPECT_EQ(out[1].value.value, 0.0);  // e3 of no rotation
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[2 + j].index, 10 + j);
    EXPECT_EQ(out[4].value.value, 6.0);
    // Blank word into a result file: no labels are built.
    EXPECT_TRUE(out[4].value.description.empty());
}

// A coordinate word that names a main body without element 1 leaves zeros
// (loads, states) or global axes (rotations); a word or sensor name that names
// no main body stops the run, a blank coordinate word too.
TEST(MbdySensors, CoordinateWordsThatFindNoBody) {
    structure_sensors s = arm_and_hub();
    multibody::main_body_type ghost;
    ghost.name = "ghost";
    s.topology.main_bodies.push_back(ghost);
    k2test::place(s.body(1), 0.5, Eigen::Vector3d(1, 2, 3));
    std::vector<std::string> log;
    const auto out = evaluate_mbdy(s, {"mbdy state pos arm 1 0.0 ghost", "mbdy state_rot eulerp arm 1 0.0 ghost"}, &log);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(vector_of(out).norm(), 0.0);
    EXPECT_NEAR(out[3].value.value, std::cos(0.25), 1e-15);
    EXPECT_NEAR(out[6].value.value, std::sin(0.25), 1e-15);
    const std::string not_held =
        " *** ERROR *** Error finding body based on main body name and element number, name: ghost 1";
    const std::string finding = " *** ERROR ***  finding mbdy ghost in mainbody output - error";
    EXPECT_EQ(log, (std::vector<std::string>{not_held, finding, not_held, finding}));

    for (const char* line : {"mbdy forcevec arm 1 1 nowhere", "mbdy forcevec nowhere 1 1 global",
                             "mbdy forcevec arm 1 1", "mbdy state_rot omega nowhere 0 0.5 global"}) {
        try {
            evaluate_mbdy(s, {line});
            ADD_FAILURE() << line;
        } catch (const numerics::model_error& e) {
            EXPECT_NE(std::string(e.what()).find("Main body not found, name: "), std::string::npos) << line;
        }
    }
}

}  // namespace
