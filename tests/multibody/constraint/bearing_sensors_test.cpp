/*
 * Tests the bearing sensors in two parts. The registry hands out references to new records and
 * finds them again by name. The sensor itself is first initialised, which fixes its reference
 * vectors, and is then updated repeatedly as body 2 turns. Each update leaves the new angle in the
 * record and takes the speed from the change since the previous update, so the order of updates
 * within a test matters.
 */
#include "multibody/constraint/bearing_sensors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "structure_fixture.hpp"
#include "support/test_support.hpp"

namespace {

using namespace multibody;
using Eigen::Vector3d;

using std::numbers::pi;
// Exact rotations; angles from atan2 of products of unit vectors.
constexpr double bearing_sensors_tight = 1e-14;

// Two bodies of two elements, so each has nodes 1 to 3. Body b starts at z = 2 and both start
// unturned, which makes the first reading zero.
struct two_bodies : k2test::structure_fixture {
    two_bodies() {
        add_main_body("a", {2}, Vector3d::Zero());
        add_main_body("b", {2}, Vector3d(0, 0, 2));
    }
    // The returned record holds pointers to the fixture's bodies, so the fixture must outlive it.
    // Initialisation comes last because it needs the bodies, nodes and vector in place.
    bearing_sensor_type sensor(const Vector3d& vector, int node2 = 1) {
        bearing_sensor_type s;
        s.body1 = &body(0);
        s.node1 = 3;
        s.body2 = &body(1);
        s.node2 = node2;
        s.bearing_vector = vector;
        init_bearing_sensor(s);
        return s;
    }
};

TEST(BearingSensors, RegistryGrowsByTenAndKeepsItsRecords) {
    bearing_sensor_registry registry;
    std::vector<bearing_sensor_type*> added;
    for (int i = 0; i < 11; ++i) {
        bearing_sensor_type& s = add_bearing_sensor(registry);
        EXPECT_EQ(s.bearing_vector, Vector3d(0, 0, 1));
        s.name = k2test::joined({"s", std::to_string(i)});
        added.push_back(&s);
        // Capacity rises in steps of ten: it is 10 from the first record on and becomes 20 when
        // the eleventh is added.
        EXPECT_EQ(registry.bearing_sensor_capacity, i < 10 ? 10 : 20);
    }
    EXPECT_EQ(registry.bearing_sensor_count, 11);
    for (int i = 0; i < 11; ++i) {
        // The addresses taken before the growth must still be those of the records, since callers
        // keep the references they were given.
        EXPECT_EQ(find_bearing_sensor(registry, k2test::joined({"s", std::to_string(i)})), added[i]);
        EXPECT_EQ(added[i]->name, k2test::joined({"s", std::to_string(i)}));
    }
}

TEST(BearingSensors, LookupByName) {
    bearing_sensor_registry registry;
    add_bearing_sensor(registry).name = "shaft_rot";
    bearing_sensor_type& first = add_bearing_sensor(registry);
    first.name = "yaw";
    add_bearing_sensor(registry).name = "yaw";
    // Trailing blanks in the requested name are ignored, and of two records with the same name the
    // earlier one is returned.
    EXPECT_EQ(find_bearing_sensor(registry, "yaw  "), &first);
    numerics::log_capture capture;
    // A prefix is no match: "shaft" does not find "shaft_rot", and the failed lookup logs one line
    // and returns null.
    EXPECT_EQ(find_bearing_sensor(registry, "shaft"), nullptr);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR *** Bearing sensor shaft not found"});
}

TEST(BearingSensors, ReferenceVectorsAtInitialisation) {
    two_bodies f;
    // Axis z: w = z x e_1 = (0, 1, 0); second reference z x w = (-1, 0, 0).
    bearing_sensor_type z = f.sensor(Vector3d(0, 0, 3));
    EXPECT_TRUE(z.bearing_vector.isApprox(Vector3d(0, 0, 1), bearing_sensors_tight));
    EXPECT_TRUE(z.reference1_in_body1.isApprox(Vector3d(0, 1, 0), bearing_sensors_tight));
    EXPECT_TRUE(z.reference2_in_body1.isApprox(Vector3d(-1, 0, 0), bearing_sensors_tight));
    // Axis x: column 1 of [x]x is zero, column 2 gives w = x x e_2 = (0, 0, 1).
    bearing_sensor_type x = f.sensor(Vector3d(1, 0, 0));
    EXPECT_TRUE(x.reference1_in_body1.isApprox(Vector3d(0, 0, 1), bearing_sensors_tight));
    EXPECT_TRUE(x.reference_in_body2.isApprox(Vector3d(0, 0, 1), bearing_sensors_tight));
}

TEST(BearingSensors, AngleAndSpeedFollowBodyTwoAboutTheAxis) {
    two_bodies f;
    bearing_sensor_type s = f.sensor(Vector3d(0, 0, 1));
    // This update leaves 0 as the previous angle, so the next one gives a speed of (0.7 - 0) / 0.1
    // = 7.
    update_bearing_sensor(s, true, pi, 0.1);
    EXPECT_NEAR(s.angle, 0.0, bearing_sensors_tight);

    // Body 2 turned by 0.7 rad about the axis (right-hand rule) reads 0.7.
    f.body(1).body_rotation_matrix = numerics::rot3_matrix(0.7);
    update_bearing_sensor(s, true, pi, 0.1);
    EXPECT_NEAR(s.angle, 0.7, bearing_sensors_tight);
    EXPECT_NEAR(s.angle_speed, 7.0, 1e-12);
    EXPECT_NEAR(s.cosine_term, std::cos(0.7), bearing_sensors_tight);
    EXPECT_NEAR(s.sine_term, std::sin(0.7), bearing_sensors_tight);

    // Across the +-pi seam the speed is the short way round.
    f.body(1).body_rotation_matrix = numerics::rot3_matrix(3.1);
    update_bearing_sensor(s, true, pi, 0.1);
    f.body(1).body_rotation_matrix = numerics::rot3_matrix(-3.1);
    update_bearing_sensor(s, true, pi, 0.1);
    EXPECT_NEAR(s.angle, -3.1, 1e-13);
    // The raw step is -6.2 rad; adding 2 pi gives about 0.083 rad, hence a speed of about 0.83
    // instead of -62.
    EXPECT_NEAR(s.angle_speed, (-3.1 + 2 * pi - 3.1) / 0.1, 1e-11);

    // An elastic rotation of body 2's node about the axis adds to the angle
    // (small-rotation form I + [theta]x, so atan2 of theta and 1).
    f.body(1).body_rotation_matrix.setIdentity();
    bearing_sensor_type elastic = f.sensor(Vector3d(0, 0, 1), 2);
    // Index 11 skips the six coordinates of the body frame and then takes the sixth of node 2, its
    // rotation about z.
    f.body(1).displacements(6 + 5) = 0.01;
    update_bearing_sensor(elastic, true, pi, 0.1);
    EXPECT_NEAR(elastic.angle, std::atan2(0.01, 1.0), bearing_sensors_tight);
}

}  // namespace
