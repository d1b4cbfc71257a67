// Timoshenko element stiffness and damping: packed storage, closed-form limits,
// rigid-body null space, static shear deflection and the natural frequencies of
// uniform beams assembled from a few elements.
#include <algorithm>
#include <set>
#include <vector>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>
#include <numbers>

#include "beam_test_support.hpp"

using namespace multibody;
using namespace beamtest;

namespace {

using std::numbers::pi;

// Relative comparison of matrices, scaled by the largest entry of the reference.
double relative_difference(const matrix12& a, const matrix12& b) {
    return (a - b).cwiseAbs().maxCoeff() / b.cwiseAbs().maxCoeff();
}

// Round-off of sums of terms of the size of the largest stiffness entry.
constexpr double matrix_tol = 1e-13;

TEST(ElementIndexTable, PackedPositionsAreTheUpperTriangleRowByRow) {
    struct case_t { int i, j, position; };
    for (const case_t c : {case_t{1, 1, 1}, {1, 12, 12}, {12, 1, 12}, {2, 2, 13}, {2, 12, 23}, {3, 3, 24},
                           {11, 12, 77}, {12, 12, 78}}) {
        EXPECT_EQ(element_index(c.i, c.j), c.position) << c.i << "," << c.j;
    }
    std::set<int> seen;
    for (int i = 1; i <= 12; ++i)
        for (int j = 1; j <= 12; ++j) {
            EXPECT_EQ(element_index(i, j), element_index(j, i));
            seen.insert(element_index(i, j));
        }
    EXPECT_EQ(seen.size(), 78u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 78);

    // Damping classes on the diagonal only: uy/thx 1, ux/thy 2, thz 3, uz 4.
    const int expected_class[12] = {2, 1, 4, 1, 2, 3, 2, 1, 4, 1, 2, 3};
    int nonzero = 0;
    for (int k = 0; k < 78; ++k) nonzero += element_tables.damping_class[k] != 0;
    EXPECT_EQ(nonzero, 12);
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(element_tables.damping_class[element_index(i, i) - 1], expected_class[i - 1]);
}

TEST(TimoshenkoStiffness, ShearRigidWithoutOffsetsIsTheEulerBernoulliElement) {
    const element_section_type s = shear_rigid(steel_section());
    const double L = 1.7;
    matrix12 K;
    timoshenko_stiffness(s, L, K);
    const double EIx = s.E * s.Ix, EIy = s.E * s.Iy;
    matrix12 ref = matrix12::Zero();
    auto set = [&](int i, int j, double v) { ref(i - 1, j - 1) = ref(j - 1, i - 1) = v; };
    // x bending: ux with thy = +dux/dz (DOFs 1, 5, 7, 11).
    set(1, 1, 12 * EIy / (L * L * L)); set(1, 5, 6 * EIy / (L * L)); set(1, 7, -12 * EIy / (L * L * L));
    set(1, 11, 6 * EIy / (L * L)); set(5, 5, 4 * EIy / L); set(5, 7, -6 * EIy / (L * L)); set(5, 11, 2 * EIy / L);
    set(7, 7, 12 * EIy / (L * L * L)); set(7, 11, -6 * EIy / (L * L)); set(11, 11, 4 * EIy / L);
    // y bending: uy with thx = -duy/dz (DOFs 2, 4, 8, 10).
    set(2, 2, 12 * EIx / (L * L * L)); set(2, 4, -6 * EIx / (L * L)); set(2, 8, -12 * EIx / (L * L * L));
    set(2, 10, -6 * EIx / (L * L)); set(4, 4, 4 * EIx / L); set(4, 8, 6 * EIx / (L * L)); set(4, 10, 2 * EIx / L);
    set(8, 8, 12 * EIx / (L * L * L)); set(8, 10, 6 * EIx / (L * L)); set(10, 10, 4 * EIx / L);
    set(3, 3, s.E * s.A / L); set(3, 9, -s.E * s.A / L); set(9, 9, s.E * s.A / L);
    set(6, 6, s.G * s.K / L); set(6, 12, -s.G * s.K / L); set(12, 12, s.G * s.K / L);
    EXPECT_LT(relative_difference(K, ref), matrix_tol);
}

TEST(TimoshenkoStiffness, ShearCentreOffsetCouplesTorsionWithItsBendingPlaneOnly) {
    element_section_type s = steel_section();
    const double L = 0.9;
    matrix12 K0, K;
    timoshenko_stiffness(s, L, K0);
    s.x_sh = 0.05;  // offset along x: torsion couples with y bending (uy + xs thz)
    timoshenko_stiffness(s, L, K);
    const double eta_x = s.E * s.Ix / (s.ky * s.G * s.A * L * L);
    const double ax = 12 * s.E * s.Ix / (1 + 12 * eta_x) / (L * L * L);
    EXPECT_NEAR(K(5, 5), K0(5, 5) + ax * 0.05 * 0.05, 1e-12 * K(5, 5));
    for (int j : {1, 5, 7, 11}) EXPECT_EQ(K(5, j - 1), 0.0) << j;
    for (int j : {2, 4, 8, 10}) EXPECT_NE(K(5, j - 1), 0.0) << j;
}

// K is symmetric positive semi-definite with exactly the six rigid-body modes in
// its null space, for shear-deformable sections with offsets, in any orientation.
TEST(TimoshenkoStiffness, NullSpaceIsExactlyTheRigidBodyMotions) {
    for (const element_section_type& s : {steel_section(), with_offsets(steel_section())}) {
        const double L = 0.8;
        matrix12 K;
        timoshenko_stiffness(s, L, K);
        EXPECT_EQ((K - K.transpose()).cwiseAbs().maxCoeff(), 0.0);
        const double scale = K.cwiseAbs().maxCoeff();

        const Eigen::SelfAdjointEigenSolver<matrix12> eig(K);
        const auto& lambda = eig.eigenvalues();
        for (int k = 0; k < 6; ++k) EXPECT_LT(std::abs(lambda(k)), 1e-12 * scale) << k;
        // The smallest elastic eigenvalue is of the order of GK/L, far from round-off.
        EXPECT_GT(lambda(6), 1e-6 * scale);

        // Rigid translations and rotations about a point off the element give no force.
        const vector3 x1(0, 0, 0), x2(0, 0, L);
        for (int k = 0; k < 3; ++k) {
            const vector12 t = rigid_motion(vector3::Unit(k), vector3::Zero(), x1, x2);
            const vector12 r = rigid_motion(vector3::Zero(), vector3::Unit(k), x1 - vector3(0.3, -1.1, 2.0),
                                            x2 - vector3(0.3, -1.1, 2.0));
            EXPECT_LT((K * t).norm(), 1e-12 * scale);
            EXPECT_LT((K * r).norm(), 1e-12 * scale * 3.0);  // nodal motions up to the lever arm ~2.4
        }
    }
}

TEST(TimoshenkoStiffness, AxialAndTorsionalStiffness) {
    const element_section_type s = steel_section();
    const double L = 2.5;
    matrix12 K;
    timoshenko_stiffness(s, L, K);
    vector12 q = vector12::Zero();
    q(8) = 1e-3;  // stretch node 2 along the element
    vector12 f = K * q;
    EXPECT_NEAR(f(8), s.E * s.A / L * 1e-3, 1e-12 * s.E * s.A / L);
    EXPECT_NEAR(f(2), -s.E * s.A / L * 1e-3, 1e-12 * s.E * s.A / L);
    q.setZero();
    q(11) = 1e-3;  // twist node 2 about the element axis
    f = K * q;
    EXPECT_NEAR(f(11), s.G * s.K / L * 1e-3, 1e-12 * s.G * s.K / L);
}

// A cantilever clamped at node 1 with a tip force: the element is exact for
// Timoshenko theory (linear moment, constant shear), deflection
// P L^3 / (3 E I) + P L / (k G A) and tip rotation P L^2 / (2 E I).
TEST(TimoshenkoStiffness, ShortCantileverHasTheTimoshenkoTipDeflection) {
    const element_section_type s = steel_section();
    const double L = 0.5, P = 1.0e4;
    matrix12 K;
    timoshenko_stiffness(s, L, K);
    const Eigen::Matrix<double, 6, 6> K22 = K.bottomRightCorner<6, 6>();
    struct plane_t { int force_dof; double EI, kGA; int rotation_dof; double rotation_sign; };
    // x force: ux and thy = +dux/dz; y force: uy and thx = -duy/dz.
    for (const plane_t p : {plane_t{0, s.E * s.Iy, s.kx * s.G * s.A, 4, 1.0},
                            plane_t{1, s.E * s.Ix, s.ky * s.G * s.A, 3, -1.0}}) {
        Eigen::Matrix<double, 6, 1> f = Eigen::Matrix<double, 6, 1>::Zero();
        f(p.force_dof) = P;
        const Eigen::Matrix<double, 6, 1> u = K22.ldlt().solve(f);
        const double bending = P * L * L * L / (3 * p.EI), shear = P * L / p.kGA;
        EXPECT_GT(shear, 0.05 * bending);  // a short beam: shear is not negligible
        EXPECT_NEAR(u(p.force_dof), bending + shear, 1e-10 * (bending + shear));
        EXPECT_NEAR(u(p.rotation_dof), p.rotation_sign * P * L * L / (2 * p.EI), 1e-10 * P * L * L / (2 * p.EI));
    }
}

// Natural frequencies of a uniform shear-rigid cantilever of 10 elements in an
// arbitrary orientation: beta_i^2 sqrt(EI / (m L^4)) for both bending planes. The
// consistent mass makes the element frequencies upper bounds; cubic elements
// overestimate them by about (beta_i / n)^4 / 1440, so (beta_i / n)^4 / 1000 bounds
// the error. The rotary inertia of ri = 1 mm lowers them by less than 1e-7.
TEST(BeamAssembly, UniformCantileverHasEulerBernoulliFrequencies) {
    element_section_type s = shear_rigid(steel_section());
    s.ri_x = s.ri_y = 1e-3;
    const double L = 10.0;
    const int n_el = 10;
    Eigen::MatrixXd K, M;
    assemble_beam(n_el, L, s, some_rotation(), K, M);
    const int n = static_cast<int>(K.rows()) - 6;  // clamp node 1
    const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> eig(K.bottomRightCorner(n, n),
                                                                          M.bottomRightCorner(n, n));
    ASSERT_EQ(eig.info(), Eigen::Success);
    struct mode_t { double omega, beta; };
    std::vector<mode_t> expected;
    for (const double beta : {1.875104068711961, 4.694091132974175, 7.854757438237613})
        for (const double EI : {s.E * s.Ix, s.E * s.Iy})
            expected.push_back({beta * beta * std::sqrt(EI / (s.m * std::pow(L, 4))), beta});
    std::sort(expected.begin(), expected.end(), [](mode_t a, mode_t b) { return a.omega < b.omega; });
    for (int k = 0; k < 6; ++k) {
        const double error = std::sqrt(eig.eigenvalues()(k)) / expected[k].omega - 1.0;
        EXPECT_GT(error, -1e-7) << k;
        EXPECT_LT(error, std::pow(expected[k].beta / n_el, 4) / 1000) << k;
    }
}

// Simply supported thick beam in one bending plane (ux, thy): the Timoshenko
// frequencies with shear and rotary inertia are the lower roots of
//   (m rho_I / kGA) w^4 - (m + rho_I a^2 + m EI a^2 / kGA) w^2 + EI a^4 = 0,  a = n pi / L,
// rho_I = m ri_y^2. The element holds a constant shear strain, so its frequencies
// converge from above as h^2; extrapolating 20 and 40 elements (Richardson) leaves
// an O(h^4) error below 2e-5.
TEST(BeamAssembly, SimplySupportedThickBeamHasTimoshenkoFrequencies) {
    const element_section_type s = steel_section();
    const double L = 1.2;
    auto frequencies = [&](int n_el) {
        Eigen::MatrixXd K, M;
        assemble_beam(n_el, L, s, matrix3::Identity(), K, M);
        std::vector<int> keep;
        for (int node = 0; node <= n_el; ++node) {
            if (node != 0 && node != n_el) keep.push_back(6 * node);  // ux, pinned at both ends
            keep.push_back(6 * node + 4);                              // thy
        }
        const int n = static_cast<int>(keep.size());
        Eigen::MatrixXd Kr(n, n), Mr(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                Kr(i, j) = K(keep[i], keep[j]);
                Mr(i, j) = M(keep[i], keep[j]);
            }
        const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> eig(Kr, Mr);
        EXPECT_EQ(eig.info(), Eigen::Success);
        return Eigen::VectorXd(eig.eigenvalues().head(3).cwiseSqrt());
    };
    const Eigen::VectorXd coarse = frequencies(20), fine = frequencies(40);
    const double EI = s.E * s.Iy, kGA = s.kx * s.G * s.A, rhoI = s.m * s.ri_y * s.ri_y;
    for (int mode = 1; mode <= 3; ++mode) {
        const double a = mode * pi / L;
        const double c2 = s.m * rhoI / kGA, c1 = s.m + rhoI * a * a + s.m * EI * a * a / kGA, c0 = EI * a * a * a * a;
        const double exact = std::sqrt(2 * c0 / (c1 + std::sqrt(c1 * c1 - 4 * c2 * c0)));  // lower root
        EXPECT_LT(exact, 0.97 * std::sqrt(EI / s.m) * a * a);  // shear and rotary inertia matter here
        EXPECT_GT(fine(mode - 1), exact);
        EXPECT_GT(coarse(mode - 1), fine(mode - 1));
        const double extrapolated = (4 * fine(mode - 1) - coarse(mode - 1)) / 3;
        EXPECT_NEAR(extrapolated, exact, 2e-5 * exact) << mode;
    }
}

TEST(ProportionalDamping, PureStiffnessOrMassFactorsGiveScaledMatrices) {
    const element_section_type s = with_offsets(steel_section());
    matrix12 K, C;
    timoshenko_stiffness(s, 1.3, K);
    element_inertia_type in;
    element_inertia_integrals(straight_element(1.3), s, in);
    const matrix12 M = in.displacement_products[0] + in.displacement_products[4] + in.displacement_products[8];
    proportional_damping({0, 2e-3, 0, 2e-3, 0, 2e-3}, M, K, C);
    EXPECT_LT(relative_difference(C, 2e-3 * K), matrix_tol);
    proportional_damping({0.3, 0, 0.3, 0, 0.3, 0}, M, K, C);
    EXPECT_LT(relative_difference(C, 0.3 * M), matrix_tol);

    // An entry that couples two groups takes the factors of its smaller DOF's group:
    // (1, 6) of group 2 (ux), (6, 7) of group 3 (thz).
    const std::array<double, 6> c{1, 2, 3, 4, 5, 6};
    proportional_damping(c, M, K, C);
    EXPECT_DOUBLE_EQ(C(0, 5), 3 * M(0, 5) + 4 * K(0, 5));
    EXPECT_DOUBLE_EQ(C(5, 6), 5 * M(5, 6) + 6 * K(5, 6));
    // Every entry, both triangles: a packed position mixed up would put one
    // entry's value at another's place. Groups by DOF: 1 y bending (uy, thx),
    // 2 x bending (ux, thy), 3 axial and torsion (uz, thz).
    const int group[12] = {2, 1, 3, 1, 2, 3, 2, 1, 3, 1, 2, 3};
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            const int g = group[std::min(i, j)];
            EXPECT_DOUBLE_EQ(C(i, j), c[2 * g - 2] * M(i, j) + c[2 * g - 1] * K(i, j)) << i + 1 << ", " << j + 1;
        }
    }
}

TEST(PosdefDamping, LimitsAndDefiniteness) {
    const element_section_type s = with_offsets(steel_section());
    const double L = 0.6;
    matrix12 K, C;
    timoshenko_stiffness(s, L, K);
    element_inertia_type in;
    element_inertia_integrals(straight_element(L), s, in);
    const matrix12 M = in.displacement_products[0] + in.displacement_products[4] + in.displacement_products[8];

    // Equal stiffness factors: beta K, shear parts included.
    posdef_damping(M, K, {0, 4e-3, 0, 4e-3, 0, 4e-3}, C, s, L);
    EXPECT_LT(relative_difference(C, 4e-3 * K), matrix_tol);

    // Mass factors only: diagonal f sqrt(|M_ii K_ii|), f by DOF class.
    posdef_damping(M, K, {0.1, 0, 0.2, 0, 0.3, 0}, C, s, L);
    const double f[12] = {0.2, 0.1, 0.15, 0.1, 0.2, 0.3, 0.2, 0.1, 0.15, 0.1, 0.2, 0.3};
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            EXPECT_NEAR(C(i, j), i == j ? f[i] * std::sqrt(std::abs(M(i, i) * K(i, i))) : 0.0, 1e-12 * C.maxCoeff());

    // Different bending and shear factors keep C positive semi-definite.
    posdef_damping(M, K, {0.01, 3e-3, 0.02, 1e-3, 0.01, 2e-3}, C, s, L);
    const Eigen::SelfAdjointEigenSolver<matrix12> eig(C);
    EXPECT_GT(eig.eigenvalues()(0), -1e-12 * eig.eigenvalues()(11));

    // Without mass factors the damping comes from deformation rates only, so
    // it gives no force for a rigid-body motion of the element. Bending and
    // shear factors differ in both planes, offsets on.
    posdef_damping(M, K, {0, 3e-3, 0, 1e-3, 0, 2e-3}, C, s, L);
    const double scale = C.cwiseAbs().maxCoeff();
    const vector3 x1(0, 0, 0), x2(0, 0, L);
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT((C * rigid_motion(vector3::Unit(k), vector3::Zero(), x1, x2)).norm(), 1e-12 * scale) << k;
        EXPECT_LT((C * rigid_motion(vector3::Zero(), vector3::Unit(k), x1, x2)).norm(), 1e-12 * scale) << k;
    }
}

}  // namespace
