// Fixed inertia integrals of a beam element: closed forms of a straight element,
// rigid-body identities in any orientation with offsets, and the element number.
#include <gtest/gtest.h>

#include "beam_test_support.hpp"

using namespace multibody;
using namespace beamtest;

namespace {

matrix12 mass_matrix(const element_inertia_type& in) {
    return in.displacement_products[fg_index(1, 1)] + in.displacement_products[fg_index(2, 2)] +
           in.displacement_products[fg_index(3, 3)];
}

TEST(ElementInertiaIntegrals, StraightUniformElementAlongZ) {
    element_section_type s = steel_section();
    const double L = 3.0, m = s.m;
    element_inertia_type in;
    element_inertia_integrals(straight_element(L), s, in);
    const double tol = 1e-12 * m * L * L * L;  // quadrature round-off
    EXPECT_NEAR(in.mass, m * L, tol);
    EXPECT_LT((in.first_moment - vector3(0, 0, m * L * L / 2)).norm(), tol);
    EXPECT_NEAR(in.second_moment(2, 2), m * L * L * L / 3, tol);
    // Section second moments about the axis: int x^2 dm = m ri_y^2, int y^2 dm = m ri_x^2.
    EXPECT_NEAR(in.second_moment(0, 0), m * L * s.ri_y * s.ri_y, tol);
    EXPECT_NEAR(in.second_moment(1, 1), m * L * s.ri_x * s.ri_x, tol);

    // Consistent axial mass and rotary inertia of torsion.
    const matrix12 M = mass_matrix(in);
    EXPECT_NEAR(M(2, 2), m * L / 3, tol);
    EXPECT_NEAR(M(2, 8), m * L / 6, tol);
    const double polar = m * (s.ri_x * s.ri_x + s.ri_y * s.ri_y);
    EXPECT_NEAR(M(5, 5), polar * L / 3, tol);
    EXPECT_NEAR(M(5, 11), polar * L / 6, tol);
}

// For any element (tilted frame, offsets of centre of gravity, start off the
// origin) the integrals agree with the rigid motions u = t + phi x x of the nodes:
//   S_bar q = m_e t + phi x S_e,        q^T M q = m_e |t|^2 + 2 t.(phi x S_e) + phi^T I phi,
//   s_FG q = int x_F u_G = S_e(F) t_G + (phi x)_G-row of J_e,   with I = tr(J_e) 1 - J_e,
// and the mass matrix is symmetric positive definite.
TEST(ElementInertiaIntegrals, AgreeWithRigidBodyMotionInAnyOrientation) {
    const element_section_type s = with_offsets(steel_section());
    const matrix3 R = some_rotation();
    const vector3 r1(0.4, -1.2, 2.0);
    const double L = 1.3;
    const element_geometry_type g = straight_element(L, R, r1);
    element_inertia_type in;
    element_inertia_integrals(g, s, in);
    const matrix12 M = mass_matrix(in);

    EXPECT_LT((M - M.transpose()).cwiseAbs().maxCoeff(), 1e-13 * M.cwiseAbs().maxCoeff());
    const Eigen::SelfAdjointEigenSolver<matrix12> eig(M);
    EXPECT_GT(eig.eigenvalues()(0), 0.0);

    const double me = in.mass;
    const vector3 Se = in.first_moment;
    const matrix3 Je = in.second_moment;
    // Independent first and second moments of the tilted element with its cg offset.
    const vector3 cg_offset = R * vector3(s.x_cg, s.y_cg, 0);
    EXPECT_LT((Se - me * (r1 + 0.5 * g.r12 + cg_offset)).norm(), 1e-12 * me * 3);
    EXPECT_LT((Je - Je.transpose()).cwiseAbs().maxCoeff(), 1e-13 * Je.norm());
    const matrix3 inertia = Je.trace() * matrix3::Identity() - Je;

    const vector3 t(0.2, -0.5, 0.3), phi(0.03, 0.01, -0.02);
    const vector12 q = rigid_motion(t, phi, r1, r1 + g.r12);
    const double scale = me * 10;
    EXPECT_LT((in.mean_displacement * q - (me * t + phi.cross(Se))).norm(), 1e-12 * scale);
    const double kinetic = me * t.squaredNorm() + 2 * t.dot(phi.cross(Se)) + phi.dot(inertia * phi);
    EXPECT_NEAR(q.dot(M * q), kinetic, 1e-12 * scale);

    // s_FG q = int x_F (t + phi x x)_G dV = S_e(F) t_G + sum_k eps(G,k,l) phi_k J_e(F, l).
    matrix3 phi_cross;
    phi_cross << 0, -phi.z(), phi.y(), phi.z(), 0, -phi.x(), -phi.y(), phi.x(), 0;
    const matrix3 expected = Se * t.transpose() + Je * phi_cross.transpose();  // (F, G)
    for (int F = 1; F <= 3; ++F)
        for (int G = 1; G <= 3; ++G)
            EXPECT_NEAR(in.position_displacement.row(fg_index(F, G)).dot(q.transpose()), expected(F - 1, G - 1),
                        1e-12 * scale)
                << F << G;

    // Translational products: q_t^T S_FG q_t = m_e t_F t_G.
    const vector12 qt = rigid_motion(t, vector3::Zero(), r1, r1 + g.r12);
    for (int F = 1; F <= 3; ++F)
        for (int G = 1; G <= 3; ++G)
            EXPECT_NEAR(qt.dot(in.displacement_products[fg_index(F, G)] * qt), me * t(F - 1) * t(G - 1), 1e-12 * scale);

    // The skew parts are the differences of their (F, G) pairs.
    EXPECT_EQ(in.skew_products[0],
              matrix12(in.displacement_products[fg_index(2, 3)] - in.displacement_products[fg_index(3, 2)]));
    const Eigen::Matrix<double, 1, 12> skew3 =
        in.position_displacement.row(fg_index(1, 2)) - in.position_displacement.row(fg_index(2, 1));
    EXPECT_EQ(in.skew_position.row(2), skew3);
}

TEST(SectionMassMatrix, IdentityWeightIsTheSectionMassMatrix) {
    const element_section_type s = with_offsets(steel_section());
    matrix6 O;
    section_mass_matrix(matrix3::Identity(), s, O);
    // Mass of the section per length about the elastic centre: m, static moments of
    // the centre of gravity, rotary inertias m ri_x^2, m ri_y^2 and their sum.
    const double m = s.m;
    EXPECT_EQ(matrix3(O.topLeftCorner<3, 3>()), matrix3(m * matrix3::Identity()));
    EXPECT_DOUBLE_EQ(O(0, 5), -m * s.y_cg);
    EXPECT_DOUBLE_EQ(O(1, 5), m * s.x_cg);
    EXPECT_DOUBLE_EQ(O(2, 3), m * s.y_cg);
    EXPECT_DOUBLE_EQ(O(2, 4), -m * s.x_cg);
    EXPECT_DOUBLE_EQ(O(3, 3), m * s.ri_x * s.ri_x);
    EXPECT_DOUBLE_EQ(O(4, 4), m * s.ri_y * s.ri_y);
    EXPECT_DOUBLE_EQ(O(5, 5), m * (s.ri_x * s.ri_x + s.ri_y * s.ri_y));
    EXPECT_EQ(O, matrix6(O.transpose()));
}

TEST(AllocateElementArrays, NumbersElementsThroughTheModel) {
    std::int32_t counter = 0;
    std::vector<beam_element_type> first(5), second(10);
    for (auto& e : first) allocate_element_arrays(e, counter);
    for (auto& e : second) allocate_element_arrays(e, counter);
    EXPECT_EQ(first.front().element_id, 1);
    EXPECT_EQ(second.front().element_id, 6);
    EXPECT_EQ(second.back().element_id, 15);
    EXPECT_EQ(first.front().constants_pending, -1);
}

}  // namespace
