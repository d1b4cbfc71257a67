#include "multibody/loads/load_integration.hpp"

#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "loads_test_support.hpp"

namespace {

using namespace multibody;
using loadtest::straight_body;

// A piece over the whole of element k of the body, its load basis linear in
// s = x + offset with samples at the element's two ends.
struct element_piece {
    structure_body_type body;
    load_basis_type basis;
    load_integration_type piece;

    element_piece(std::initializer_list<double> lengths, int k, int degree = 1) : body(straight_body(lengths)) {
        basis.degree = degree;
        allocate_load_basis(basis);
        beam_element_type& element = body.elements[k - 1];
        const double s1 = element.geometry.r1(2);
        basis.sample_positions << s1, s1 + element.geometry.length;
        piece.body = &body;
        piece.element = &element;
        piece.basis = &basis;
        piece.scale = 1.0;
        piece.x_start = 0.0;
        piece.x_end = element.geometry.length;
        piece.offset = s1;
        init_load_integration(piece);
    }
    // Loads (force, moment per unit length, global) at the two element ends.
    void fit(const Eigen::Matrix<double, 6, 1>& end1, const Eigen::Matrix<double, 6, 1>& end2) {
        Eigen::Matrix<double, 6, 2> Q;
        Q << end1, end2;
        fit_load_basis(basis, Q);
    }
    // The nodal-load entries (force, moment) of node n >= 2 in the body load vector.
    Eigen::Matrix<double, 6, 1> node_load(int n) const { return body.load_vector.segment<6>(6 + 6 * (n - 2)); }
};

Eigen::Matrix<double, 6, 1> load(double fx, double fy, double fz) {
    Eigen::Matrix<double, 6, 1> v;
    v << fx, fy, fz, 0, 0, 0;
    return v;
}

TEST(LoadIntegration, GaussRuleSizeFollowsTheDegree) {
    const int counts[][2] = {{0, 2}, {1, 3}, {3, 4}};
    for (const auto& c : counts) {
        element_piece p({1.0, 2.0}, 2, c[0]);
        EXPECT_EQ(p.piece.point_count, c[1]) << "degree " << c[0];
    }
}

TEST(LoadIntegration, FourPointRuleMapsOntoThePiece) {
    element_piece p({1.0, 2.0}, 2, 3);
    const double nodes[] = {-0.8611363115940526, -0.33998104358485626, 0.33998104358485626, 0.8611363115940526};
    const double weights[] = {0.34785484513745385, 0.6521451548625461, 0.6521451548625461, 0.34785484513745385};
    for (int i = 0; i < 4; ++i) {
        // Points on [0, 2] of element 2 (x = 1 + xi); body coordinate 1 further.
        EXPECT_NEAR(p.piece.positions(i), 1.0 + nodes[i], 1e-15);
        EXPECT_NEAR(p.piece.body_coordinates(i), 2.0 + nodes[i], 1e-15);
        EXPECT_NEAR(p.piece.weights(i), weights[i], 1e-15);
    }
}

TEST(LoadIntegration, UniformLoadOnAnUndeflectedElement) {
    // Element 2 (length 2, from z = 1 to 3) so that both of its nodes carry
    // elastic coordinates.
    element_piece p({1.0, 2.0}, 2);
    const double L = 2.0;
    const vector3 f(3.0, -1.0, 5.0);
    p.fit(load(f(0), f(1), f(2)), load(f(0), f(1), f(2)));
    integrate_global_section_load(p.piece);

    // Resultant f L, moment of the load about the origin: int (0, 0, z) x f dz
    // over [1, 3], the arm's mean z being 2.
    EXPECT_TRUE(p.body.load_vector.head<3>().isApprox(f * L, 1e-14));
    EXPECT_TRUE(p.body.load_vector.segment<3>(3).isApprox(vector3(0, 0, 2.0).cross(f) * L, 1e-14));
    // f L / 2 at each node.
    EXPECT_TRUE(p.node_load(2).head<3>().isApprox(f * L / 2, 1e-14));
    EXPECT_TRUE(p.node_load(3).head<3>().isApprox(f * L / 2, 1e-14));
}

TEST(LoadIntegration, LinearAxialLoadGivesTheConsistentNodalForces) {
    // Axial load per length from q1 at node 2 to q2 at node 3: linear shape
    // functions give L (2 q1 + q2) / 6 and L (q1 + 2 q2) / 6.
    element_piece p({1.0, 2.0}, 2);
    const double L = 2.0, q1 = 4.0, q2 = 10.0;
    p.fit(load(0, 0, q1), load(0, 0, q2));
    integrate_global_section_load(p.piece);
    EXPECT_NEAR(p.body.load_vector(2), L * (q1 + q2) / 2, 1e-13);
    EXPECT_NEAR(p.node_load(2)(2), L * (2 * q1 + q2) / 6, 1e-13);
    EXPECT_NEAR(p.node_load(3)(2), L * (q1 + 2 * q2) / 6, 1e-13);
}

TEST(LoadIntegration, ResultantIsTurnedIntoBodyAxes) {
    // Body turned 90 degrees about global z: body x is global y.
    element_piece p({1.0, 2.0}, 2);
    p.body.body_rotation_matrix << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    const vector3 f(0.0, 2.0, 0.0);  // global y = body x
    p.fit(load(f(0), f(1), f(2)), load(f(0), f(1), f(2)));
    integrate_global_section_load(p.piece);
    EXPECT_TRUE(p.body.load_vector.head<3>().isApprox(2.0 * f, 1e-14));
    // Arm (0, 0, 2) body = global; moment global (0,0,2) x (0,4,0) = (-8,0,0), body (0,8,0).
    EXPECT_TRUE(p.body.load_vector.segment<3>(3).isApprox(vector3(0, 8, 0), 1e-14));
    // Nodal forces in body axes: along body x.
    EXPECT_TRUE(p.node_load(3).head<3>().isApprox(vector3(2, 0, 0), 1e-14));
}

TEST(LoadIntegration, FirstElementKeepsItsReferenceNodeFree) {
    element_piece p({1.0, 2.0}, 1);
    p.fit(load(1, 0, 0), load(1, 0, 0));
    integrate_global_section_load(p.piece);
    EXPECT_TRUE(p.body.node1_load_zeros.isZero());
    EXPECT_NEAR(p.body.load_vector(0), 1.0, 1e-14);
    EXPECT_NEAR(p.node_load(2)(0), 0.5, 1e-14);
}

TEST(LoadIntegration, ElementFrameLoads) {
    // Element 2 turned about the body z axis by 90 degrees (element x = body y);
    // body = global.
    element_piece p({1.0, 2.0}, 2);
    beam_element_type& element = p.body.elements[1];
    element.geometry.element_frame << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    p.piece.shape_matrices.clear();
    init_load_integration(p.piece);
    p.fit(load(1.5, 0, 0), load(1.5, 0, 0));  // element x
    integrate_element_section_load(p.piece);
    EXPECT_TRUE(p.body.load_vector.head<3>().isApprox(vector3(0, 3.0, 0), 1e-14));
    // Arm in element axes (0, 0, z) x (1.5, 0, 0) = (0, 1.5 z, 0), integrated
    // 3 * 2 = 6 in element y, which is body -x.
    EXPECT_TRUE(p.body.load_vector.segment<3>(3).isApprox(vector3(-6.0, 0, 0), 1e-14));
    EXPECT_TRUE(p.node_load(3).head<3>().isApprox(vector3(0, 1.5, 0), 1e-14));
}

}  // namespace
