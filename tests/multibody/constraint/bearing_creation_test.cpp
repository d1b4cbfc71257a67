/*
 * Builds a small structure of a tower and a shaft, creates bearings of five kinds from input
 * records and checks what they leave behind. The create functions append constraints to the
 * structure and sensors to a registry, so the order of the calls fixes the numbers the tests look
 * up. For bearing2 and bearing3 the index of the driven constraint is written back into the input
 * record, and the register functions, which must run after creation, publish that constraint's
 * value by name. Faulty input has to end in a model_error before a sensor is added.
 */
#include "multibody/constraint/bearing_creation.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "multibody/constraint/bearing_sensors.hpp"
#include "multibody/constraint/named_variables.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/model_error.hpp"
#include "structure_fixture.hpp"

namespace {

using namespace multibody;
using Eigen::Vector3d;

// Exact rotations and unit vectors.
constexpr double tight = 1e-14;

// A tower cut into two bodies (2 + 2 elements), a shaft turned by 90 degrees
// about x on top of it.
struct model : k2test::structure_fixture {
    bearing_sensor_registry sensors;
    named_variable_registry variables;
    // The tower takes bodies 0 and 1 and has nodes 1 to 5, with node 3 at the cut; the shaft is
    // therefore body 2. The expected body pointers and the out-of-range nodes below depend on this
    // layout.
    model() {
        add_main_body("tower", {2, 2}, Vector3d::Zero());
        add_main_body("shaft", {2}, Vector3d(0, 0, 4), numerics::rot1_matrix(std::numbers::pi / 2));
    }
};

// One template serves the five input types because they share these field names. The default node1
// = 3 is the node at the tower's cut, which two bodies could claim.
template <class Record>
Record bearing(const char* name, std::int32_t frame, std::array<double, 3> vector, std::int32_t node1 = 3) {
    Record r;
    r.name = name;
    r.mbdy1 = "tower";
    r.node1 = node1;
    r.mbdy2 = "shaft";
    r.node2 = 1;
    r.coordinate_system = frame;
    r.bearing_vector = vector;
    return r;
}

// first counts from 1 while param is indexed from 0: first = 4 reads param[3], param[4] and
// param[5].
Vector3d param3(const constraint_type& c, int first) {
    return Vector3d(c.param[first - 1], c.param[first], c.param[first + 1]);
}

// Expected triad in global coordinates: a is the bearing vector scaled to length one, u is a
// normal to it and w = a x u. In these cases u is the x axis unless a itself lies along x, where y
// takes its place. For a = (0, 1, 0) and u = (1, 0, 0), w becomes (0, 0, -1).
TEST(BearingCreation, AxisTriadFromTheBearingVector) {
    struct triad_case {
        std::int32_t frame;
        std::array<double, 3> vector;
        Vector3d a, u, w;
    };
    const std::vector<triad_case> cases = {
        {0, {0, 0, 5}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {0, {2, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {0, {0, 3, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        // The shaft (body 2) is turned about x: its y axis is global z.
        {2, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        // Body 1 (tower) is not turned.
        {1, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const triad_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << ": " << c.vector[0] << " " << c.vector[1] << " " << c.vector[2]);
        // A new model for each case keeps the bearing's constraints at numbers 1 to 3 and its
        // sensor at index 0.
        model m;
        std::vector<bearing1_input_type> inputs{bearing<bearing1_input_type>("main", c.frame, c.vector)};
        create_bearing1(m.structure, m.main_bodies, inputs, 1, m.sensors);
        ASSERT_EQ(m.structure.n_constraints, 3);
        // Constraint 2 holds the pair (u, a) and constraint 3 the pair (w, a). Keeping a normal to
        // both u and w leaves the rotation about a as the free one.
        EXPECT_TRUE(param3(m.constraint(2), 1).isApprox(c.u, tight));
        EXPECT_TRUE(param3(m.constraint(2), 4).isApprox(c.a, tight));
        EXPECT_TRUE(param3(m.constraint(3), 1).isApprox(c.w, tight));
        EXPECT_TRUE(param3(m.constraint(3), 4).isApprox(c.a, tight));
        EXPECT_TRUE(m.sensors.sensors.at(0).bearing_vector.isApprox(c.a, tight));
    }
}

TEST(BearingCreation, ConstraintsSensorsAndSwitchOffTimesPerKind) {
    model m;
    std::vector<bearing1_input_type> b1{bearing<bearing1_input_type>("b1", 0, {0, 0, 1})};
    // A bearing's switch-off time must reach every constraint it creates, here the first three;
    // the records left at their default give -1.
    b1[0].disable_at = 10.0;
    std::vector<bearing2_input_type> b2{bearing<bearing2_input_type>("pitch", 0, {0, 0, 1}),
                                        bearing<bearing2_input_type>("pitch2", 0, {0, 0, 1})};
    std::vector<bearing3_input_type> b3{bearing<bearing3_input_type>("rotor", 0, {0, 0, 1})};
    b3[0].omegas = 1.5;
    std::vector<bearing4_input_type> b4{bearing<bearing4_input_type>("yaw", 0, {0, 0, 1})};
    std::vector<bearing5_input_type> b5{bearing<bearing5_input_type>("ball", 0, {0, 0, 1})};
    create_bearing1(m.structure, m.main_bodies, b1, 1, m.sensors);
    create_bearing2(m.structure, m.main_bodies, b2, 2, m.sensors);
    create_bearing3(m.structure, m.main_bodies, b3, 1, m.sensors);
    create_bearing4(m.structure, m.main_bodies, b4, 1, m.sensors);
    create_bearing5(m.structure, m.main_bodies, b5, 1, m.sensors);

    // Read in groups by bearing: 4 6 6 for bearing1, 4 6 6 13 for each of the two bearing2, 4 6 6
    // 12 for bearing3, 4 6 for bearing4 and 4 for bearing5.
    const std::vector<int> types = {4, 6, 6, 4, 6, 6, 13, 4, 6, 6, 13, 4, 6, 6, 12, 4, 6, 4};
    const std::vector<double> disable = {10, 10, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(m.structure.n_constraints, static_cast<int>(types.size()));
    int equations = 0;
    for (int i = 1; i <= m.structure.n_constraints; ++i) {
        const constraint_type& c = m.constraint(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(c.type, types[i - 1]);
        EXPECT_EQ(c.disable_at, disable[i - 1]);
        // Node 3 of the tower is shared by its two bodies: body 1's last node.
        EXPECT_EQ(c.body[0], &m.body(0));
        EXPECT_EQ(c.node[0], 3);
        EXPECT_EQ(c.body[1], &m.body(2));
        // The constraint must already be fulfilled in the start position, even with the shaft
        // turned by 90 degrees against the tower.
        EXPECT_LT(k2test::start_residual(c), tight);
        equations += c.neq;
    }
    // One term per bearing, in order of creation. The sum of 30 agrees with three equations for
    // each of the six type 4 constraints and one for each of the other twelve.
    EXPECT_EQ(equations, 5 + 6 + 6 + 6 + 4 + 3);
    // The index counts from 1 and names the last constraint of the bearing, the one that holds the
    // prescribed value: 3 + 4 = 7, then 11, then 15.
    EXPECT_EQ(b2[0].constraint_index, 7);
    EXPECT_EQ(b2[1].constraint_index, 11);
    EXPECT_EQ(b3[0].constraint_index, 15);
    EXPECT_EQ(m.constraint(15).param[0], 1.5);
    EXPECT_EQ(m.constraint(7).param[0], 0.0);
    // bearing4 locks the axis: its pair is (u, w).
    EXPECT_TRUE(param3(m.constraint(17), 1).isApprox(Vector3d(1, 0, 0), tight));
    // With u and w kept at right angles, the shaft can still turn about either of them. That is
    // why yaw has two sensors, yaw_r1 along u and yaw_r2 along w, where the other kinds have one.
    EXPECT_TRUE(param3(m.constraint(17), 4).isApprox(Vector3d(0, 1, 0), tight));

    std::vector<std::string> names;
    for (const auto& s : m.sensors.sensors) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b1", "pitch", "pitch2", "rotor", "yaw_r1", "yaw_r2", "ball"}));
    EXPECT_TRUE(m.sensors.sensors[4].bearing_vector.isApprox(Vector3d(1, 0, 0), tight));
    EXPECT_TRUE(m.sensors.sensors[5].bearing_vector.isApprox(Vector3d(0, 1, 0), tight));

    // The prescribed values are published under the bearings' names.
    register_bearing2_angles(2, b2, m.structure, m.variables);
    register_bearing3_speeds(1, b3, m.structure, m.variables);
    named_variable_type* pitch = find_named_variable(m.variables, "pitch2");
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->unit, "NON-DIM");
    EXPECT_EQ(*pitch->value, 0.0);
    *pitch->value = 0.3;
    // The registry holds a pointer to the constraint's own param[0], not a copy, so the 0.3
    // written through it shows up here. The pointer is good only as long as that param stays in
    // place.
    EXPECT_EQ(m.constraint(11).param[0], 0.3);
    EXPECT_EQ(*find_named_variable(m.variables, "rotor")->value, 1.5);
}

TEST(BearingCreation, BearingsWithoutAnAxisOrABodyStopTheModel) {
    struct refusal_case {
        std::int32_t frame;
        std::array<double, 3> vector;
        std::int32_t node1;
        const char* message;
    };
    // A zero vector has no direction to scale to length one, and frames other than 0, 1 and 2 have
    // no meaning. Nodes 0 and 6 lie just outside the tower's range of 1 to 5.
    const std::vector<refusal_case> cases = {
        {0, {0, 0, 0}, 3, "*** ERROR *** Bearing main: bearing_vector is zero"},
        {3, {0, 0, 1}, 3, "*** ERROR *** Bearing main: coordinate system 3 of bearing_vector is not 0, 1 or 2"},
        {0, {0, 0, 1}, 0, "Error finding body based on main body name and node number, name: tower"},
        {0, {0, 0, 1}, 6, "Error finding body based on main body name and node number, name: tower"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.message);
        model m;
        numerics::log_capture capture;
        // bearing5 creates a single constraint and locks no rotation, yet its vector is checked
        // like that of the other kinds.
        std::vector<bearing5_input_type> inputs{bearing<bearing5_input_type>("main", c.frame, c.vector, c.node1)};
        EXPECT_THROW(create_bearing5(m.structure, m.main_bodies, inputs, 1, m.sensors), numerics::model_error);
        EXPECT_TRUE(capture.contains(c.message));
        // The refusal comes before the sensor is registered, so a failed bearing leaves no entry
        // behind.
        EXPECT_EQ(m.sensors.bearing_sensor_count, 0);
    }
}

}  // namespace
