#include "multibody/loads/link_kinematics.hpp"

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "loads_test_support.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/body/body_kinematics.hpp"

namespace {

using namespace multibody;
using loadtest::sections_at;
using loadtest::straight_body;

// One body of two elements of length 1 (main body of 3 nodes), turned by
// `euler` (scalar first), with sections at the given distances (last = 2).
struct one_body_link {
    std::vector<structure_body_type> bodies;
    std::vector<load_section_type> sections;
    link_frame_type frame;
    load_link_type link;

    one_body_link(std::initializer_list<double> distances, const Eigen::Vector4d& euler = {1, 0, 0, 0})
        : sections(sections_at(distances)) {
        bodies.push_back(straight_body({1.0, 1.0}));
        bodies[0].euler_parameters = euler;
        update_body_frame(bodies[0]);
        build_load_link(link, std::span<load_section_type>(sections), &frame, bodies, 3);
    }
    structure_body_type& body() { return bodies[0]; }
};

const Eigen::Vector4d quarter_turn_about_x(std::cos(std::numbers::pi / 4), std::sin(std::numbers::pi / 4), 0, 0);

TEST(LinkKinematics, UndeflectedSectionFrameIsTheBodyRotationTimesTheInitialFrame) {
    one_body_link w({0.0, 0.7, 2.0}, quarter_turn_about_x);
    const matrix3 initial = Eigen::AngleAxisd(0.3, vector3(1, 1, 0).normalized()).toRotationMatrix();
    w.sections[1].initial_frame = initial;
    w.body().displacements.head<3>() = vector3(5.0, -2.0, 1.0);  // the body origin, global
    update_link_kinematics(w.link);

    const matrix3& A = w.body().body_rotation_matrix;
    EXPECT_TRUE(w.sections[1].frame.isApprox(A * initial, 1e-15));
    EXPECT_TRUE(w.sections[1].frame_t.isApprox((A * initial).transpose(), 1e-15));
    vector3 expected;
    element_point_motion(w.body(), 1, 0.7, 0.0, 0.0, &expected, nullptr, nullptr);
    EXPECT_EQ(w.sections[1].position, expected);
    // On the rotated axis: origin plus A (0, 0, 0.7).
    EXPECT_TRUE(w.sections[1].position.isApprox(vector3(5.0, -2.0, 1.0) + A * vector3(0, 0, 0.7), 1e-14));
    EXPECT_EQ(w.frame.body_to_global, A);
    EXPECT_EQ(w.frame.global_to_body, A.transpose());
}

TEST(LinkKinematics, ElasticRotationTurnsTheSectionFrame) {
    one_body_link w({0.0, 1.0, 2.0});
    // Node 2 (the merged section's node) turned by a small rotation about body x.
    const double angle = 1e-3;
    w.body().displacements(6 + 3) = angle;
    update_link_kinematics(w.link);
    // At node 2 the shape functions give the nodal rotation: D = I + skew(angle e_x).
    matrix3 D = matrix3::Identity();
    D(1, 2) = -angle;
    D(2, 1) = angle;
    EXPECT_TRUE(w.sections[1].frame.isApprox(D, 1e-14));
}

TEST(LinkKinematics, ForceWithAnOffsetGivesTheOffsetMoment) {
    one_body_link w({0.0, 1.0, 2.0}, quarter_turn_about_x);
    // Section 2 lies 0.5 off the centre line along its second axis.
    w.sections[1].initial_position = vector3(0.0, 0.5, 1.0);
    w.link = load_link_type{};
    build_load_link(w.link, std::span<load_section_type>(w.sections), &w.frame, w.bodies, 3);
    ASSERT_TRUE(w.link.load_points[1].offset.isApprox(vector3(0, 0.5, 0), 1e-15));
    update_link_kinematics(w.link);

    w.sections[1].force = vector3(2.0, 0.0, 0.0);  // along section axis 1
    distribute_link_loads(w.link);
    const matrix3& frame = w.sections[1].frame;
    // d x f = (0, 0.5, 0) x (2, 0, 0) = (0, 0, -1): along axis 3.
    EXPECT_TRUE(w.link.load_points[1].force.isApprox(frame * vector3(2, 0, 0), 1e-15));
    EXPECT_TRUE(w.link.load_points[1].moment.isApprox(frame * vector3(0, 0, -1), 1e-15));
}

TEST(LinkKinematics, UniformLoadReachesTheBody) {
    // Sections along the whole main body with one uniform global force: the
    // body resultant is force times length, whatever the pieces.
    one_body_link w({0.0, 0.4, 1.3, 2.0});
    update_link_kinematics(w.link);
    for (load_section_type& s : w.sections) s.force = vector3(0.0, 3.0, 0.0);
    distribute_link_loads(w.link);
    EXPECT_EQ(w.link.piece_count, 4);
    EXPECT_TRUE(w.body().load_vector.head<3>().isApprox(vector3(0, 6.0, 0), 1e-14));
    // Node 3 (end of the main body) gets half of the last element's load.
    EXPECT_NEAR(w.body().load_vector(12 + 1), 1.5, 1e-13);
}

TEST(LinkKinematics, ConcentratedLoadsGoToTheNearerNode) {
    struct point_case {
        double distance;      // on element 2 (from 1 to 2)
        double force;
        int loaded_node;      // 0: nothing applied
    };
    const point_case cases[] = {
        {1.6, 4.0, 3},        // 0.6 of the element: second node
        {1.5, 4.0, 2},        // exactly half: first node
        {1.6, 1e-8, 0},       // at the threshold: ignored, moment too
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.distance);
        one_body_link w({0.0, c.distance, 2.0});
        update_link_kinematics(w.link);
        w.sections[1].concentrated_force = vector3(c.force, 0, 0);
        w.sections[1].concentrated_moment = vector3(0, 0, 7.0);
        apply_link_point_loads(w.link);
        const Eigen::VectorXd& L = w.body().load_vector;
        if (c.loaded_node == 0) {
            EXPECT_TRUE(L.isZero());
            continue;
        }
        EXPECT_EQ(L(0), c.force);
        const int first = 6 * (c.loaded_node - 1);  // 0-based entries of the node
        EXPECT_EQ(L(first), c.force);
        EXPECT_EQ(L(first + 5), 7.0);
        EXPECT_EQ(L(5), 7.0);
    }
}

// A hub body of two elements along body z (length 1 each).
struct hub_case {
    std::vector<structure_body_type> bodies;
    aero_rotor_type rotor;
    rotor_hub_link_type hub;
    hub_case(std::int32_t axis, std::int32_t node) {
        bodies.push_back(straight_body({1.0, 1.0}));
        hub.hub_body = &bodies[0];
        hub.rotor = &rotor;
        hub.hub_axis = axis;
        hub.hub_node = node;
    }
};

TEST(LinkKinematics, RotorHubFrame) {
    // Axis along global z: tilt pi/2, yaw 0.
    hub_case vertical(3, 0);
    update_rotor_hub_frame(vertical.hub);
    matrix3 tilted;
    tilted << 1, 0, 0, 0, 0, 1, 0, -1, 0;
    EXPECT_TRUE(vertical.rotor.rotor_frame.isApprox(tilted, 1e-15));

    // Horizontal axis along global y: the identity; reversed: yaw pi.
    hub_case horizontal(2, 0);
    update_rotor_hub_frame(horizontal.hub);
    EXPECT_TRUE(horizontal.rotor.rotor_frame.isApprox(matrix3::Identity(), 1e-15));
    hub_case reversed(-2, 0);
    update_rotor_hub_frame(reversed.hub);
    EXPECT_TRUE(reversed.rotor.rotor_frame.isApprox(vector3(-1, -1, 1).asDiagonal().toDenseMatrix(), 1e-15));

    // Node 0 and node n + 1 are the end of the last element; node 1 its start.
    EXPECT_EQ(horizontal.rotor.rotor_center, vector3(0, 0, 2));
    hub_case last(2, 3), first(2, 1);
    update_rotor_hub_frame(last.hub);
    update_rotor_hub_frame(first.hub);
    EXPECT_EQ(last.rotor.rotor_center, vector3(0, 0, 2));
    EXPECT_EQ(first.rotor.rotor_center, vector3::Zero());

    // The body spinning about its own y axis at 2 rad/s: the rotor spins about
    // its second (axial) coordinate.
    hub_case spinning(2, 0);
    spinning.bodies[0].velocities(4) = 2.0;
    update_rotor_hub_frame(spinning.hub);
    EXPECT_TRUE(spinning.rotor.rotation_vector.isApprox(vector3(0, 2, 0), 1e-14));

    // A node beyond the body writes nothing.
    hub_case beyond(2, 4);
    beyond.rotor.rotor_center = vector3(9, 9, 9);
    update_rotor_hub_frame(beyond.hub);
    EXPECT_EQ(beyond.rotor.rotor_center, vector3(9, 9, 9));
}

}  // namespace
