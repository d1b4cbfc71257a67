#include "multibody/body/body_kinematics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "build_test_support.hpp"
#include "multibody/body/body_matrices.hpp"
#include "multibody/topology/main_body_build.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/vector_algebra.hpp"

namespace {

using namespace buildtest;

// One body of three 2 m elements along its z axis, placed at R0 and turned by
// 90 degrees about x.
struct kinematics_body {
    structure_type s;
    structure_body_type& body;
    kinematics_body() : s(make()), body(s.bodies[0]) {
        const double c = std::cos(std::numbers::pi / 4);
        body.euler_parameters = Eigen::Vector4d(c, c, 0, 0);
        update_body_frame(body);
        body.displacements.head<3>() = Eigen::Vector3d(1, 2, 3);
    }
    static structure_type make() {
        topology_type topology = topology_of({uniform_main_body("b", 4, 1, 6.0)});
        structure_type s;
        build_main_bodies(s, topology);
        return s;
    }
    const Eigen::Matrix3d& A() const { return body.body_rotation_matrix; }
};

TEST(NodalLoads, ForcesAndMomentsAtNodes) {
    kinematics_body k;
    auto& loads = k.body.load_vector;
    const Eigen::Vector3d f(1, 2, 3);
    add_node_force(k.body, 1, f);  // the reference node: no moment, no elastic entries
    EXPECT_EQ(loads.head<3>(), f);
    EXPECT_EQ(loads.tail(loads.size() - 3).norm(), 0.0);

    loads.setZero();
    add_node_force(k.body, 3, f);  // node 3 at (0, 0, 4) in body axes
    const Eigen::Vector3d g = k.A().transpose() * f;
    EXPECT_EQ(loads.head<3>(), f);
    EXPECT_LT((loads.segment<3>(3) - Eigen::Vector3d(0, 0, 4).cross(g)).norm(), 1e-12);
    EXPECT_LT((loads.segment<3>(12) - g).norm(), 1e-12);  // entries 13..15
    EXPECT_EQ(loads.segment<6>(6).norm() + loads.segment<3>(15).norm(), 0.0);

    loads.setZero();
    add_node_moment(k.body, 1, f);
    EXPECT_LT((loads.segment<3>(3) - g).norm(), 1e-12);
    EXPECT_EQ(loads.head<3>().norm() + loads.tail(loads.size() - 6).norm(), 0.0);
    add_node_moment(k.body, 4, f);
    EXPECT_LT((loads.segment<3>(21) - g).norm(), 1e-12);  // rotations of node 4: entries 22..24
}

TEST(PointKinematics, RigidMotionOfTheFrame) {
    kinematics_body k;
    const Eigen::Vector3d R0 = k.body.displacements.head<3>();
    // At rest and undeformed: the end nodes at their places, zero velocity.
    for (const auto& [element, x, node] : {std::tuple{1, 0.0, 1}, std::tuple{1, 2.0, 2}, std::tuple{3, 2.0, 4}}) {
        Eigen::Vector3d p, v, a;
        element_point_motion(k.body, element, x, 0.0, 0.0, &p, &v, &a);
        EXPECT_LT((p - (R0 + k.A() * body_node_position(k.body, node))).norm(), 1e-12);
        EXPECT_EQ(v.norm() + a.norm(), 0.0);
    }
    // Spinning about the body z axis with an offset point: v = A (w x r), a = A (w x (w x r)).
    k.body.velocities.segment<3>(3) = Eigen::Vector3d(0, 0, 2);
    k.body.velocities.head<3>() = Eigen::Vector3d(0.5, 0, 0);
    Eigen::Vector3d p, v, a;
    element_point_motion(k.body, 2, 1.0, 0.3, 0.0, &p, &v, &a);
    const Eigen::Vector3d r(0.3, 0, 3);
    const Eigen::Vector3d w(0, 0, 2);
    EXPECT_LT((p - (R0 + k.A() * r)).norm(), 1e-12);
    EXPECT_LT((v - (Eigen::Vector3d(0.5, 0, 0) + k.A() * w.cross(r))).norm(), 1e-12);
    EXPECT_LT((a - k.A() * w.cross(w.cross(r))).norm(), 1e-12);
    // The same acceleration from the end-point routine, in body axes.
    const Eigen::Vector3d end_r(0.3, 0, 4);
    EXPECT_LT((element_end_point_acceleration(k.body, 2, 2, 0.3, 0.0) - w.cross(w.cross(end_r))).norm(), 1e-12);

    // Orientation and angular velocity of a cross-section without deformation.
    const Eigen::Matrix3d F = k.body.elements[1].geometry.element_frame;
    EXPECT_LT((element_point_orientation(k.body, 2, 1.0) - k.A() * F).norm(), 1e-12);
    Eigen::Vector4d e;
    Eigen::Vector3d omega;
    element_point_rotation_motion(k.body, 2, 1.0, e, &omega, nullptr);
    EXPECT_LT((numerics::euler_parameters_to_matrix(e) - k.A() * F).norm(), 1e-12);
    EXPECT_LT((omega - k.A() * w).norm(), 1e-12);
}

TEST(PointKinematics, ElasticTranslationOfAllNodesMovesThePoint) {
    kinematics_body k;
    const Eigen::Vector3d u(0.01, -0.02, 0.03);
    for (int node = 2; node <= 4; ++node) k.body.displacements.segment<3>(6 * node - 6) = u;
    // Node 1 is fixed to the frame: element 1 interpolates from zero at its
    // first end, elements 2 and 3 carry the full translation.
    Eigen::Vector3d p;
    element_point_motion(k.body, 3, 0.7, 0.0, 0.0, &p, nullptr, nullptr);
    const Eigen::Vector3d expected = k.body.displacements.head<3>() + k.A() * (Eigen::Vector3d(0, 0, 4.7) + u);
    EXPECT_LT((p - expected).norm(), 1e-12);
    EXPECT_LT((element_end_deflection(k.body, 1, 2, 1) - u).norm(), 1e-15);
    EXPECT_LT((element_end_deflection(k.body, 1, 2, frame_global) - k.A() * u).norm(), 1e-15);
    EXPECT_EQ(element_end_deflection(k.body, 1, 1, frame_global).norm(), 0.0);
}

TEST(SectionForces, EndForcesFromTheElementStiffness) {
    kinematics_body k;
    assemble_body_matrices(k.body, false, true, [] {
        newmark_type n;
        double dt = 0.0;
        init_newmark_constants(n, dt);
        return n;
    }());
    for (auto& element : k.body.elements) element.element_gravity_loads.setZero();
    for (int end = 1; end <= 2; ++end) {
        EXPECT_EQ(element_end_force(k.body, 2, end, 0).norm(), 0.0);
        EXPECT_EQ(element_end_moment(k.body, 2, end, 0).norm(), 0.0);
    }
    // Only the end-2 entries of element 2 (node 3) displaced.
    Eigen::Matrix<double, 6, 1> q2;
    q2 << 0.001, -0.002, 0.0005, 0.0001, 0.0003, -0.0002;
    k.body.displacements.segment<6>(12) = q2;
    const auto& K = k.body.elements[1].element_stiffness_body;
    const Eigen::Vector3d at2 = K.block<3, 6>(6, 6) * q2;
    const Eigen::Vector3d at1 = -K.block<3, 6>(0, 6) * q2;
    EXPECT_LT((element_end_force(k.body, 2, 2, 1) - at2).norm(), 1e-9 * at2.norm());
    EXPECT_LT((element_end_force(k.body, 2, 1, 0) - at1).norm(), 1e-9 * at1.norm());
    EXPECT_LT((element_end_force(k.body, 2, 2, frame_global) - k.A() * at2).norm(), 1e-9 * at2.norm());
    const Eigen::Matrix3d F = k.body.elements[1].geometry.element_frame;
    EXPECT_LT((element_end_force(k.body, 2, 2, frame_element) - F.transpose() * at2).norm(), 1e-9 * at2.norm());
    const Eigen::Vector3d moment2 = K.block<3, 6>(9, 6) * q2;
    EXPECT_LT((element_end_moment(k.body, 2, 2, 1) - moment2).norm(), 1e-9 * moment2.norm());
}

}  // namespace
