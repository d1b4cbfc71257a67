// Shape functions and point interpolation of the Timoshenko element: nodal
// interpolation, rigid-body reproduction, the Hermite and the shear limits, the
// exact static cantilever field, and the offset point in body coordinates.
#include <gtest/gtest.h>

#include "beam_test_support.hpp"
#include "multibody/body/beam_shape.hpp"

using namespace multibody;
using namespace beamtest;

namespace {

constexpr double tol = 1e-13;  // round-off of a few products of O(1) factors

TEST(TimoshenkoShapeFunctions, PickTheNodalDofsAtTheEnds) {
    const element_section_type s = steel_section();
    const element_geometry_type g = straight_element(0.4);
    matrix6x12 N;
    timoshenko_shape_functions(0.0, s, g, N);
    matrix6x12 ref = matrix6x12::Zero();
    ref.leftCols<6>().setIdentity();
    EXPECT_LT((N - ref).cwiseAbs().maxCoeff(), tol);
    timoshenko_shape_functions(g.length, s, g, N);
    ref.setZero();
    ref.rightCols<6>().setIdentity();
    EXPECT_LT((N - ref).cwiseAbs().maxCoeff(), tol);
}

// A rigid motion t + phi x x of the nodes (element axes, node 1 at the origin) is
// reproduced along the whole element, with shear deformation in the section.
TEST(TimoshenkoShapeFunctions, ReproduceRigidBodyMotion) {
    const element_section_type s = steel_section();
    const double L = 0.4;
    const element_geometry_type g = straight_element(L);
    const vector3 t(0.3, -0.2, 0.5), phi(0.02, -0.03, 0.04);
    const vector12 q = rigid_motion(t, phi, vector3::Zero(), vector3(0, 0, L));
    matrix6x12 N;
    for (const double s_frac : {0.0, 0.17, 0.5, 0.83, 1.0}) {
        timoshenko_shape_functions(s_frac * L, s, g, N);
        vector6 motion = N * q;
        EXPECT_LT((motion.head<3>() - (t + phi.cross(vector3(0, 0, s_frac * L)))).norm(), tol) << s_frac;
        EXPECT_LT((motion.tail<3>() - phi).norm(), tol) << s_frac;
    }
}

TEST(TimoshenkoShapeFunctions, ShearRigidLimitIsHermiteCubic) {
    const element_section_type s = shear_rigid(steel_section());
    const double L = 2.0;
    const element_geometry_type g = straight_element(L);
    matrix6x12 N;
    for (const double xi : {0.1, 0.5, 0.7}) {
        timoshenko_shape_functions(xi * L, s, g, N);
        EXPECT_NEAR(N(0, 0), 1 - 3 * xi * xi + 2 * xi * xi * xi, tol);
        EXPECT_NEAR(N(0, 10), L * (xi * xi * xi - xi * xi), tol);
        EXPECT_NEAR(N(4, 0), -6 * xi * (1 - xi) / L, tol);  // thy = dux/dz
    }
    timoshenko_shape_functions(L / 2, s, g, N);
    EXPECT_NEAR(N(0, 0), 0.5, tol);
    EXPECT_NEAR(N(0, 6), 0.5, tol);
    EXPECT_NEAR(N(0, 4), L / 8, tol);
    EXPECT_NEAR(N(0, 10), -L / 8, tol);
    EXPECT_NEAR(N(4, 0), -1.5 / L, tol);
}

TEST(TimoshenkoShapeFunctions, ShearDominatedLimitIsLinear) {
    element_section_type s = steel_section();
    s.kx = s.ky = 1e-12;  // eta of order 1e13: shear flexibility dominates
    const element_geometry_type g = straight_element(1.0);
    matrix6x12 N;
    timoshenko_shape_functions(0.3, s, g, N);
    for (const auto& [row, col, value] : {std::tuple{0, 0, 0.7}, {0, 6, 0.3}, {1, 1, 0.7}, {1, 7, 0.3},
                                          {3, 3, 0.7}, {3, 9, 0.3}, {4, 4, 0.7}, {4, 10, 0.3}})
        EXPECT_NEAR(N(row, col), value, 1e-9) << row << "," << col;
}

// For a cantilever with a tip force the element is exact: the interpolated
// deflection from the nodal solution equals the Timoshenko field
//   u(s) = P/(EI) (L s^2/2 - s^3/6) + P s/(kGA),  thy(s) = P/(EI) (L s - s^2/2).
TEST(TimoshenkoShapeFunctions, InterpolateTheExactCantileverField) {
    const element_section_type s = steel_section();
    const double L = 0.5, P = 1e4;
    const element_geometry_type g = straight_element(L);
    matrix12 K;
    timoshenko_stiffness(s, L, K);
    Eigen::Matrix<double, 6, 1> f = Eigen::Matrix<double, 6, 1>::Zero();
    f(0) = P;
    vector12 q = vector12::Zero();
    q.tail<6>() = K.bottomRightCorner<6, 6>().ldlt().solve(f);
    const double EI = s.E * s.Iy, kGA = s.kx * s.G * s.A;
    matrix6x12 N;
    for (const double x : {0.1, 0.25, 0.4}) {
        timoshenko_shape_functions(x, s, g, N);
        const vector6 motion = N * q;
        const double u = P / EI * (L * x * x / 2 - x * x * x / 6) + P * x / kGA;
        const double th = P / EI * (L * x - x * x / 2);
        EXPECT_NEAR(motion(0), u, 1e-10 * u);
        EXPECT_NEAR(motion(4), th, 1e-10 * th);
    }
}

TEST(SectionOffsetMatrix, MovesThePointWithTheSectionRotation) {
    matrix3x6 T;
    section_offset_matrix(0.0, 0.0, T);
    matrix3x6 ref = matrix3x6::Zero();
    ref.leftCols<3>().setIdentity();
    EXPECT_EQ(T, ref);
    const double x = 0.3, y = -0.7;
    section_offset_matrix(x, y, T);
    vector6 motion;
    motion << 0.1, 0.2, 0.3, 0.01, -0.02, 0.03;
    const vector3 expected = motion.head<3>() + motion.tail<3>().cross(vector3(x, y, 0));
    EXPECT_LT((T * motion - expected).norm(), tol);
    motion << 0, 0, 0, 0, 0, 1;
    EXPECT_LT((T * motion - vector3(-y, x, 0)).norm(), tol);
}

TEST(ElementPointInterpolation, BodyAxesRigidMotionAndIdentityFrame) {
    const element_section_type s = steel_section();
    const double L = 0.8;
    const vector3 point(0.05, -0.1, 0.3);
    matrix3x12 P;

    // With R = I it is T N.
    const element_geometry_type g0 = straight_element(L);
    element_point_interpolation(g0, s, point, P);
    matrix3x6 T;
    matrix6x12 N;
    section_offset_matrix(point.x(), point.y(), T);
    timoshenko_shape_functions(point.z(), s, g0, N);
    EXPECT_LT((P - T * N).cwiseAbs().maxCoeff(), tol);

    // Any frame: a rigid motion of the nodes in body axes moves the material point
    // R (x, y, s) (relative to node 1) rigidly.
    const matrix3 R = some_rotation();
    const element_geometry_type g = straight_element(L, R);
    element_point_interpolation(g, s, point, P);
    const vector3 t(0.3, 0.1, -0.2), phi(0.01, 0.02, -0.03);
    const vector12 q = rigid_motion(t, phi, vector3::Zero(), g.r12);
    EXPECT_LT((P * q - (t + phi.cross(R * point))).norm(), tol);
}

}  // namespace
