#include "computation/structural/model_structural_matrices.hpp"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <utility>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/QR>

#include "computation/model/kinematic_derivatives.hpp"
#include "multibody/body/timoshenko_element.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/constants.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/gauss_rules.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/log.hpp"
#include "support/random_matrix.hpp"

namespace computation {
namespace {

struct section_case {
    const char* name;
    double L, E, G, A, Ix, Iy, K, kx, ky, x_sh, y_sh;
};

// A slender steel tube, a stubby section (shear parameters of order 1) and a
// blade-like anisotropic one.
const std::vector<section_case> k_sections = {
    {"slender", 4.0, 2.1e11, 8.1e10, 0.012, 2.0e-4, 2.0e-4, 4.0e-4, 0.5, 0.5, 0.0, 0.0},
    {"stubby", 0.3, 2.1e11, 8.1e10, 0.05, 4.0e-4, 1.5e-4, 3.0e-4, 0.6, 0.8, 0.0, 0.0},
    {"anisotropic", 1.7, 1.6e10, 4.0e9, 0.2, 1.1e-2, 3.0e-3, 2.0e-3, 0.7, 0.4, 0.0, 0.0},
};

beam_shape_parameters shape_of(const section_case& c) {
    return make_beam_shape_parameters(c.L, c.x_sh, c.y_sh, c.E, c.G, c.Ix, c.Iy, c.kx, c.ky, c.A);
}
section_stiffness_values stiffness_of(const section_case& c) {
    return make_section_stiffness(c.E, c.G, c.A, c.Ix, c.Iy, c.K, c.kx, c.ky);
}

// Sum over the three-point Gauss rule of the assembly of w k_el, w = w_g L / 2.
matrix6 integrated_end_block(const section_case& c, const vector9* q0 = nullptr, vector6* force = nullptr) {
    std::array<double, 3> x{}, w{};
    numerics::gauss_quadrature_rule(3, 1, 0.0, 0.0, 0, {}, x, w);
    const beam_shape_parameters p = shape_of(c);
    matrix6 t_sb;
    tsb_fcn(p, t_sb);
    matrix6 total = matrix6::Zero();
    if (force) force->setZero();
    for (int g = 0; g < 3; ++g) {
        matrix6 k_el;
        vector6 f;
        potential_point_terms(p, stiffness_of(c), t_sb, 0.5 * (x[g] + 1.0), q0, k_el, force ? &f : nullptr);
        total += w[g] * c.L / 2.0 * k_el;
        if (force) *force += w[g] * c.L / 2.0 * f;
    }
    return total;
}

TEST(model_structural_matrices_test, end_node_block_is_the_timoshenko_cantilever_stiffness) {
    for (const section_case& c : k_sections) {
        const beam_shape_parameters p = shape_of(c);
        const double L = c.L, fx = p.phi_x, fy = p.phi_y;
        matrix6 expected = matrix6::Zero();
        expected(0, 0) = 12 * c.E * c.Iy / (L * L * L * (1 + fy));
        expected(4, 4) = (4 + fy) * c.E * c.Iy / (L * (1 + fy));
        expected(0, 4) = expected(4, 0) = -6 * c.E * c.Iy / (L * L * (1 + fy));
        expected(1, 1) = 12 * c.E * c.Ix / (L * L * L * (1 + fx));
        expected(3, 3) = (4 + fx) * c.E * c.Ix / (L * (1 + fx));
        expected(1, 3) = expected(3, 1) = 6 * c.E * c.Ix / (L * L * (1 + fx));
        expected(2, 2) = c.E * c.A / L;
        expected(5, 5) = c.G * c.K / L;
        const matrix6 k = integrated_end_block(c);
        // The integrand is a polynomial of degree 4: the rule is exact up to
        // rounding of sums of terms of the size of the largest entry.
        const double scale = 1e-12 * expected.cwiseAbs().maxCoeff();
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b) EXPECT_NEAR(k(a, b), expected(a, b), scale) << c.name << " " << a << b;
    }
}

TEST(model_structural_matrices_test, with_offsets_the_block_is_the_clamped_multibody_element) {
    for (section_case c : k_sections) {
        c.x_sh = 0.04 * c.L;
        c.y_sh = -0.025 * c.L;
        const matrix6 k = integrated_end_block(c);
        multibody::element_section_type s;
        s.E = c.E;
        s.G = c.G;
        s.A = c.A;
        s.Ix = c.Ix;
        s.Iy = c.Iy;
        s.K = c.K;
        s.kx = c.kx;
        s.ky = c.ky;
        s.x_sh = c.x_sh;
        s.y_sh = c.y_sh;
        multibody::matrix12 full;
        multibody::timoshenko_stiffness(s, c.L, full);
        const matrix6 node2 = full.block<6, 6>(6, 6);
        const double scale = 1e-11 * node2.cwiseAbs().maxCoeff();
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b) EXPECT_NEAR(k(a, b), node2(a, b), scale) << c.name << " " << a << b;
    }
}

TEST(model_structural_matrices_test, internal_force_of_an_end_node_deflection_is_the_stiffness_times_it) {
    for (const section_case& c : k_sections) {
        vector9 q0;
        q0 << 0, 0, 0, 0.01, -0.02, 0.001, 0.003, -0.004, 0.02;
        vector6 f;
        const matrix6 k = integrated_end_block(c, &q0, &f);
        const vector6 expected = k * q0.tail<6>();
        EXPECT_LT((f - expected).cwiseAbs().maxCoeff(), 1e-11 * expected.cwiseAbs().maxCoeff()) << c.name;
    }
}

TEST(model_structural_matrices_test, potential_part_writes_the_instances_with_their_weights) {
    const section_case& c = k_sections[2];
    const beam_shape_parameters p = shape_of(c);
    matrix6 t_sb;
    tsb_fcn(p, t_sb);
    const std::array<int, 6> dof = {3, 4, 5, 6, 7, 8};
    vector9 q0;
    q0 << 0.001, 0.002, 0.0, 0.01, -0.02, 0.001, 0.003, -0.004, 0.02;
    matrix6 k_el;
    vector6 f;
    potential_point_terms(p, stiffness_of(c), t_sb, 0.3, &q0, k_el, &f);
    const double w = 0.25;
    for (const int isubs : {1, 2, 3}) {
        const int stride = 10;
        Eigen::MatrixXd tk = Eigen::MatrixXd::Zero(30, 30);
        Eigen::VectorXd force = Eigen::VectorXd::Constant(30, 1.0);
        setup_potential_part(w, t_sb, isubs, make_instance_layout(isubs, stride, 3.0), p, stiffness_of(c), dof, 0.3,
                             q0, tk, force);
        const std::array<double, 3> weight = isubs == 3 ? std::array<double, 3>{3.0, 1.5, 1.5}
                                                        : std::array<double, 3>{1.0, 0.0, 0.0};
        Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(30, 30);
        for (int m = 0; m < 3; ++m) expected.block<6, 6>(2 + m * stride, 2 + m * stride) = weight[m] * w * k_el;
        EXPECT_LT((tk - expected).cwiseAbs().maxCoeff(), 1e-9 * k_el.cwiseAbs().maxCoeff()) << isubs;
        Eigen::VectorXd expected_force = Eigen::VectorXd::Constant(30, 1.0);
        if (isubs == 3) expected_force.segment<6>(2) -= w * f;
        EXPECT_EQ(force, expected_force) << isubs;
    }
    // The undeflected reference leaves the steady force alone.
    Eigen::MatrixXd tk = Eigen::MatrixXd::Zero(30, 30);
    Eigen::VectorXd force = Eigen::VectorXd::Zero(30);
    setup_potential_part(w, t_sb, 3, make_instance_layout(3, 10, 3.0), p, stiffness_of(c), dof, 0.3,
                         vector9::Zero(), tk, force);
    EXPECT_TRUE(force.isZero(0.0));
}

TEST(model_structural_matrices_test, element_damping_blocks_by_code) {
    // A 6x6 end-node block with distinct entries in a 20-DOF system.
    Eigen::MatrixXd tm = Eigen::MatrixXd::Zero(20, 20), tk = Eigen::MatrixXd::Zero(20, 20);
    const std::array<int, 6> dof = {2, 3, 4, 5, 6, 7};
    for (int m = 0; m < 2; ++m) {
        for (int a = 0; a < 6; ++a) {
            for (int b = 0; b < 6; ++b) {
                tm(dof[a] - 1 + 10 * m, dof[b] - 1 + 10 * m) = (a == b ? 10.0 : 0.5) * (1 + m);
                tk(dof[a] - 1 + 10 * m, dof[b] - 1 + 10 * m) = (a == b ? 1000.0 : 20.0) + a + b + m;
            }
        }
    }
    const std::array<double, 6> c = {0.01, 0.002, 0.03, 0.004, 0.05, 0.006};
    instance_layout two;
    two.count = 2;
    two.stride = 10;
    Eigen::MatrixXd damping = Eigen::MatrixXd::Constant(20, 20, -1.0);
    setup_damping_block(two, dof, c, "jtp", tm, tk, damping);
    // jtp: a = (c3, c1, c5, c1, c3, c5), b = (c4, c2, c6, c2, c4, c6).
    const std::array<double, 6> a_jtp = {c[2], c[0], c[4], c[0], c[2], c[4]};
    const std::array<double, 6> b_jtp = {c[3], c[1], c[5], c[1], c[3], c[5]};
    const std::array<double, 6> a_pos = {c[2], c[0], 0.5 * (c[0] + c[2]), c[0], c[2], c[4]};
    const std::array<double, 6> b_pos = {c[1], c[3], c[5], c[3], c[1], c[5]};
    for (int m = 0; m < 2; ++m) {
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                const int r = dof[i] - 1 + 10 * m, s = dof[j] - 1 + 10 * m;
                EXPECT_NEAR(damping(r, s),
                            std::sqrt(a_jtp[i] * a_jtp[j]) * tm(r, s) + std::sqrt(b_jtp[i] * b_jtp[j]) * tk(r, s),
                            1e-14);
            }
        }
    }
    EXPECT_EQ(damping(0, 0), -1.0);  // outside the block: untouched
    setup_damping_block(two, dof, c, "pos", tm, tk, damping);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            const int r = dof[i] - 1 + 10, s = dof[j] - 1 + 10;
            const double diagonal = i == j ? std::sqrt(tm(r, s) * tk(r, s) * a_pos[i] * a_pos[j]) : 0.0;
            EXPECT_NEAR(damping(r, s), diagonal + std::sqrt(b_pos[i] * b_pos[j]) * tk(r, s), 1e-14);
        }
    }
    const Eigen::MatrixXd before = damping;
    setup_damping_block(two, dof, c, "abc", tm, tk, damping);
    EXPECT_EQ(damping, before);
    setup_damping_block(two, dof, {0, 0, 0, 0, 0, 0}, "jtp", tm, tk, damping);
    EXPECT_TRUE((damping.block<6, 6>(1, 1).isZero(0.0)));
}

// A clamped Euler-Bernoulli cantilever of 20 elements (deflection and slope
// per node): consistent mass and stiffness, 40 DOFs.
void cantilever(int elements, Eigen::MatrixXd& m, Eigen::MatrixXd& k) {
    const double L = 2.0, EI = 3.0e6, mu = 40.0;
    const int n = 2 * elements;
    m = Eigen::MatrixXd::Zero(n, n);
    k = Eigen::MatrixXd::Zero(n, n);
    Eigen::Matrix4d ke, me;
    ke << 12, 6 * L, -12, 6 * L, 6 * L, 4 * L * L, -6 * L, 2 * L * L, -12, -6 * L, 12, -6 * L, 6 * L, 2 * L * L,
        -6 * L, 4 * L * L;
    me << 156, 22 * L, 54, -13 * L, 22 * L, 4 * L * L, 13 * L, -3 * L * L, 54, 13 * L, 156, -22 * L, -13 * L,
        -3 * L * L, -22 * L, 4 * L * L;
    ke *= EI / (L * L * L);
    me *= mu * L / 420.0;
    for (int e = 0; e < elements; ++e) {
        for (int a = 0; a < 4; ++a) {
            for (int b = 0; b < 4; ++b) {
                const int r = 2 * e - 2 + a, s = 2 * e - 2 + b;
                if (r < 0 || s < 0) continue;
                m(r, s) += me(a, b);
                k(r, s) += ke(a, b);
            }
        }
    }
}

TEST(model_structural_matrices_test, modal_tuning_gives_each_mode_its_damping_ratio) {
    Eigen::MatrixXd m, k;
    cantilever(20, m, k);
    const int n = 40;
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> modes(k, m);
    ASSERT_EQ(modes.info(), Eigen::Success);
    const double to_ratio = 0.5 / numerics::pi_single / 100.0;
    // Two targets; a second target whose 1.1 rule reaches the 0.7 cap; more
    // targets than modes (only the first 40 are used).
    struct row { std::vector<double> delta; };
    const std::vector<row> rows = {row{{3, 5}}, row{{3, 60}}, row{std::vector<double>(45, 4.0)}};
    for (const row& r : rows) {
        Eigen::MatrixXd cm(n, n);
        spectral_damp(n, m.data(), k.data(), static_cast<int>(r.delta.size()), r.delta.data(), cm.data());
        const int n_dec = static_cast<int>(r.delta.size());
        for (int i = 0; i < n; ++i) {
            const Eigen::VectorXd z = modes.eigenvectors().col(i);
            const double omega = std::sqrt(modes.eigenvalues()(i));
            const double zeta = z.dot(cm * z) / (2.0 * omega * z.dot(m * z));
            const double target = i < n_dec ? r.delta[i] * to_ratio
                                            : std::min(std::pow(1.1, i + 1 - n_dec) * r.delta[n_dec - 1] * to_ratio, 0.7);
            // The eigenvectors of two solvers agree to about 1e-9 for the
            // stiff upper modes of a 40-DOF beam; 1e-6 leaves room.
            EXPECT_NEAR(zeta, target, 1e-6 * target) << "mode " << i + 1;
            if (i + 1 < n) {
                const Eigen::VectorXd y = modes.eigenvectors().col(i + 1);
                EXPECT_NEAR(y.dot(cm * z), 0.0, 1e-6 * std::sqrt(std::abs(y.dot(cm * y) * z.dot(cm * z))));
            }
        }
        EXPECT_LT((cm - cm.transpose()).cwiseAbs().maxCoeff(), 1e-9 * cm.cwiseAbs().maxCoeff());
    }
}

// An axisymmetric body has pairs of modes of one frequency, whose basis the
// eigen solver picks at random. The same body in rotated coordinates must get
// the same damping (rotated), so the pair shares one ratio: here the mean of
// the 1.1 rule's two ratios.
TEST(model_structural_matrices_test, modal_tuning_of_a_mode_pair_is_independent_of_its_basis) {
    const Eigen::Matrix4d m = Eigen::Vector4d(2.0, 1.0, 1.0, 3.0).asDiagonal();
    const Eigen::Matrix4d k = Eigen::Vector4d(2.0, 4.0, 4.0, 27.0).asDiagonal();  // omega 1, 2, 2, 3
    const double delta[1] = {3.0};
    Eigen::Matrix4d c;
    spectral_damp(4, m.data(), k.data(), 1, delta, c.data());
    const double zeta1 = 3.0 * 0.5 / numerics::pi_single / 100.0;
    const double pair = 0.5 * (1.1 + 1.21) * zeta1;
    // The pair's damping is 2 zeta omega M on its plane, whatever the basis.
    EXPECT_NEAR(c(1, 1), 2.0 * pair * 2.0, 1e-14);
    EXPECT_NEAR(c(2, 2), 2.0 * pair * 2.0, 1e-14);
    EXPECT_NEAR(c(1, 2), 0.0, 1e-14);
    EXPECT_NEAR(c(0, 0), 2.0 * zeta1 * 1.0 * 2.0, 1e-14);

    std::mt19937 rng(2718);
    for (int trial = 0; trial < 5; ++trial) {
        const Eigen::Matrix4d q = Eigen::HouseholderQR<Eigen::Matrix4d>(k2test::random_matrix(rng, 4, 4)).householderQ();
        const Eigen::Matrix4d mq = q.transpose() * m * q, kq = q.transpose() * k * q;
        Eigen::Matrix4d cq;
        spectral_damp(4, mq.data(), kq.data(), 1, delta, cq.data());
        EXPECT_LT((cq - q.transpose() * c * q).cwiseAbs().maxCoeff(), 1e-13) << "trial " << trial;
    }
}

TEST(model_structural_matrices_test, failed_tuning_logs_its_line_and_keeps_the_matrix) {
    const Eigen::Matrix2d identity = Eigen::Matrix2d::Identity();
    const Eigen::Matrix2d indefinite = (Eigen::Matrix2d() << 1, 0, 0, -1).finished();
    const double delta[2] = {3, 5};
    {
        numerics::log_capture capture;
        Eigen::Matrix2d cm = Eigen::Matrix2d::Constant(4.0);
        spectral_damp(2, identity.data(), indefinite.data(), 2, delta, cm.data());
        ASSERT_EQ(capture.lines().size(), 1u);
        // The leading minor of order 2 of the stiffness fails: info = n + 2.
        EXPECT_EQ(capture.lines()[0], " Damping matrix not set up. Error with LAPACK routine dsygv, info = 4");
        EXPECT_EQ(cm, Eigen::Matrix2d::Constant(4.0));
    }
    {
        numerics::log_capture capture;
        Eigen::Matrix2d cm = Eigen::Matrix2d::Constant(4.0);
        spectral_damp(2, indefinite.data(), identity.data(), 2, delta, cm.data());
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0], " Damping matrix not set up. Elastic stiffness matrix not positive definite.");
        EXPECT_EQ(cm, Eigen::Matrix2d::Constant(4.0));
    }
}

}  // namespace
}  // namespace computation

// ---------------------------------------------------------------------------
// A straight blade of n equal elements along the z axis of the rotor frame,
// clamped at the rotor centre (hub radius 0, rigid hub: rotor DOFs only),
// undeflected. The derivative tables are those of the linear model's
// kinematics for this geometry: all triads are the identity, a translation
// DOF moves the points outboard along its axis, a rotation DOF turns them
// about its node, p_m = (0, 0, m h), with generator S_c (S_c v = e_c x v).
// ---------------------------------------------------------------------------

namespace computation {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

const Matrix3d& skew_axis(int c) {
    static const std::array<Matrix3d, 3> table = [] {
        std::array<Matrix3d, 3> t;
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) t[a].col(k) = Vector3d::Unit(a).cross(Vector3d::Unit(k));
        return t;
    }();
    return table[c];
}

struct straight_blade_source : point_derivative_source {
    double h = 0.0;
    Vector3d x = Vector3d::Zero();  // first node of the current element
    static int node(int k) { return (k - 1) / 6 + 1; }
    static int comp(int k) { return (k - 1) % 6; }
    Vector3d pivot(int k) const { return Vector3d(0, 0, node(k) * h); }
    void carrier(int, double*) const override { ADD_FAILURE() << "no carrier DOFs on a rigid hub"; }
    void element_first(int k, double* out) const override {
        Eigen::Map<Matrix3d> de(out);
        Eigen::Map<Vector3d> dx(out + 9);
        const int c = comp(k);
        if (c < 3) {
            de.setZero();
            dx = Vector3d::Unit(c);
        } else {
            de = skew_axis(c - 3);
            dx = skew_axis(c - 3) * (x - pivot(k));
        }
    }
    void element_second(int j, int k, double* out) const override {
        Eigen::Map<Matrix3d> de(out);
        Eigen::Map<Vector3d> dx(out + 9);
        de.setZero();
        dx.setZero();
        const bool k_rot = comp(k) >= 3, j_rot = comp(j) >= 3;
        if (!k_rot) {
            if (j_rot) dx = skew_axis(comp(j) - 3) * Vector3d::Unit(comp(k));
            return;
        }
        const Matrix3d wk = skew_axis(comp(k) - 3);
        if (!j_rot) {
            if (node(j) == node(k)) dx = wk * Vector3d::Unit(comp(j));
            return;
        }
        const Matrix3d wj = skew_axis(comp(j) - 3);
        de = wj * wk;
        dx = wj * wk * (x - pivot(k));
    }
};

struct blade_section {
    double length = 1.0, m = 1.0, ei = 1.0, ri = 0.002, ea_factor = 1e5, ga_factor = 1e5;
    std::array<double, 6> damping{};  // jtp coefficients
};

struct rotor_matrices {
    Eigen::MatrixXd tm, g, c, tk, tk_elas;
    Eigen::VectorXd force;
    int n_instance = 0;
};

// The rotor's matrices at rotor speed omega, integrated like the assembly
// does: three Gauss points per element, the element damping block right after
// them, G += C, then the rotating damping.
rotor_matrices assemble_blade(int elements, const blade_section& s, double omega) {
    const double h = s.length / elements;
    const int n = 6 * elements;
    rotor_matrices r;
    r.n_instance = n;
    for (Eigen::MatrixXd* a : {&r.tm, &r.g, &r.c, &r.tk, &r.tk_elas}) a->setZero(3 * n, 3 * n);
    r.force.setZero(3 * n);
    const double area = 1.0, e_mod = s.ea_factor * s.ei, i_xy = 1.0 / s.ea_factor;
    const double g_mod = s.ga_factor * s.ei / 0.5;
    straight_blade_source source;
    source.h = h;
    element_context ec;
    ec.isubs = 3;
    ec.rotor_speed = omega;
    ec.n_blades = 3.0;
    ec.layout = make_instance_layout(3, n, 3.0);
    ec.shape = make_beam_shape_parameters(h, 0, 0, e_mod, g_mod, i_xy, i_xy, 0.5, 0.5, area);
    ec.stiffness = make_section_stiffness(e_mod, g_mod, area, i_xy, i_xy, 2 * i_xy, 0.5, 0.5);
    ec.inertia = make_section_inertia(s.m, 0, 0, s.ri, s.ri, 0);
    tsb_fcn(ec.shape, ec.t_sb);
    std::array<double, 3> x{}, w{};
    numerics::gauss_quadrature_rule(3, 1, 0.0, 0.0, 0, {}, x, w);
    point_kinematics pk;
    pk.substructure_triad().setIdentity();
    integration_scratch scratch;
    structural_targets out{&r.tm, &r.g, &r.tk, &r.tk_elas, &r.force};
    for (int e = 1; e <= elements; ++e) {
        for (int k = 0; k < 6; ++k) ec.dof[k] = 6 * (e - 1) + 1 + k;
        ec.position = Vector3d(0, 0, (e - 1) * h);
        source.x = ec.position;
        for (int q = 0; q < 3; ++q) {
            integration_point ip;
            ip.weight = w[q] * h / 2.0;
            ip.xi = 0.5 * (x[q] + 1.0);
            setup_structural_matrix(ip, ec, source, pk, scratch, out);
        }
        setup_damping_block(ec.layout, ec.dof, s.damping, "jtp", r.tm, r.tk_elas, r.c);
    }
    r.g += r.c;
    add_rotating_damping(r.tk, r.c, 1, n, omega);
    return r;
}

// Eigenvalues of M q'' + D q' + K q = 0 over the DOFs [first, first + count).
// One BLAS thread: on a shared machine the library's worker threads spend
// their time yielding to each other in solves of this size.
std::vector<std::complex<double>> block_poles(const rotor_matrices& r, int first, int count) {
    numerics::use_calling_thread_for_blas();
    const Eigen::MatrixXd m = r.tm.block(first, first, count, count);
    const Eigen::MatrixXd d = r.g.block(first, first, count, count);
    const Eigen::MatrixXd k = (r.tk + r.tk_elas).block(first, first, count, count);
    const Eigen::MatrixXd minv = m.inverse();
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2 * count, 2 * count);
    a.topRightCorner(count, count).setIdentity();
    a.bottomLeftCorner(count, count) = -minv * k;
    a.bottomRightCorner(count, count) = -minv * d;
    std::vector<std::complex<double>> w(2 * count);
    numerics::real_eigenvalues_sorted(2 * count, a.data(), 2 * count, w.data());
    return w;
}

// The two lowest natural frequencies of the collective instance.
std::array<double, 2> lowest_frequencies(const rotor_matrices& r) {
    std::vector<double> f;
    for (const auto& p : block_poles(r, 0, r.n_instance))
        if (p.imag() > 0.0) f.push_back(std::abs(p));
    std::sort(f.begin(), f.end());
    return {f[0], f[1]};
}

TEST(model_structural_matrices_test, rotating_blade_matrices_have_their_symmetries) {
    blade_section s;
    s.damping = {0.0, 0.002, 0.0, 0.003, 0.0, 0.001};
    const rotor_matrices r = assemble_blade(6, s, 1.3);
    const auto asym = [](const Eigen::MatrixXd& a) { return (a - a.transpose()).cwiseAbs().maxCoeff(); };
    const double scale = 1e-12 * r.tk_elas.cwiseAbs().maxCoeff();
    EXPECT_LT(asym(r.tm), 1e-12 * r.tm.cwiseAbs().maxCoeff());
    EXPECT_LT(asym(r.c), scale);
    EXPECT_LT(asym(r.tk_elas), scale);
    const Eigen::MatrixXd gyro = r.g - r.c;
    EXPECT_LT((gyro + gyro.transpose()).cwiseAbs().maxCoeff(), 1e-12 * gyro.cwiseAbs().maxCoeff());
    // TK without the rotating damping is symmetric.
    Eigen::MatrixXd tk = r.tk;
    add_rotating_damping(tk, r.c, 1, r.n_instance, -1.3);
    EXPECT_LT(asym(tk), 1e-12 * tk.cwiseAbs().maxCoeff());
    EXPECT_GT(tk.cwiseAbs().maxCoeff(), 0.0);
    Eigen::LLT<Eigen::MatrixXd> llt(r.tm);
    EXPECT_EQ(llt.info(), Eigen::Success);
    // No rotation: no gyroscopic or centrifugal terms, no steady force.
    const rotor_matrices still = assemble_blade(6, s, 0.0);
    EXPECT_TRUE(still.tk.isZero(0.0));
    EXPECT_EQ(still.g, still.c);
    EXPECT_TRUE(still.force.isZero(0.0));
    EXPECT_EQ(still.tm, r.tm);
}

TEST(model_structural_matrices_test, cyclic_poles_are_the_collective_ones_shifted_by_the_rotor_speed) {
    blade_section s;
    s.ri = 0.05;  // Coriolis and rotary inertia terms of a visible size
    s.damping = {0.001, 0.004, 0.002, 0.003, 0.0, 0.002};
    for (const double omega : {0.5, 1.0, 2.0}) {
        const rotor_matrices r = assemble_blade(6, s, omega);
        const int n = r.n_instance;
        const auto collective = block_poles(r, 0, n);
        const auto cyclic = block_poles(r, n, 2 * n);
        for (const auto& p : cyclic) {
            double best = 1e300;
            for (const auto& q : collective)
                for (const double sign : {1.0, -1.0})
                    best = std::min(best, std::abs(p - (q + std::complex<double>(0, sign * omega))));
            EXPECT_LT(best, 1e-8 * std::abs(p)) << "omega " << omega << " pole " << p;
        }
        // The collective poles are damped.
        for (const auto& q : collective) EXPECT_LT(q.real(), 0.0);
    }
}

TEST(model_structural_matrices_test, centrifugal_stiffening_of_a_uniform_cantilever) {
    // m = EI = L = 1, so lambda = Omega and the frequency is omega sqrt(mL^4/EI).
    blade_section s;
    const std::array<double, 3> speed = {1.0, 2.0, 5.0};
    const std::array<double, 3> flap = {3.6816, 4.1373, 6.4495};
    // Element frames carry the foreshortening: convergence is of first order
    // in the element length, so extrapolate 2 f(80) - f(40).
    // TM does not depend on the speed, G grows with it and TK with its
    // square (no damping here): assemble once at unit speed and scale.
    const rotor_matrices unit40 = assemble_blade(40, s, 1.0);
    const rotor_matrices unit80 = assemble_blade(80, s, 1.0);
    const auto at_speed = [](const rotor_matrices& unit, double omega) {
        rotor_matrices r = unit;
        r.g *= omega;
        r.tk *= omega * omega;
        return r;
    };
    for (int k = 0; k < 3; ++k) {
        const std::array<double, 2> f40 = lowest_frequencies(at_speed(unit40, speed[k]));
        const std::array<double, 2> f80 = lowest_frequencies(at_speed(unit80, speed[k]));
        const double flap_r = 2 * f80[1] - f40[1];
        EXPECT_NEAR(flap_r, flap[k], 0.01 * flap[k]) << "lambda " << speed[k];
        // In the plane of rotation the centrifugal field softens by Omega^2.
        const double diff = f80[1] * f80[1] - f80[0] * f80[0];
        EXPECT_NEAR(diff, speed[k] * speed[k], 0.005 * speed[k] * speed[k]) << "lambda " << speed[k];
    }
    // Southwell coefficient at small speed: (omega^2 - omega0^2) / Omega^2.
    // lambda = 0.5: the secant is still within 0.1 % of the slope at 0, and
    // the change of omega^2 (2 %) stands well above the eigen solver's
    // accuracy for the low modes of this stiff first-order system.
    const double small = 0.5;
    const double w0_40 = lowest_frequencies(at_speed(unit40, 0.0))[1];
    const double w0_80 = lowest_frequencies(at_speed(unit80, 0.0))[1];
    const double w_40 = lowest_frequencies(at_speed(unit40, small))[1];
    const double w_80 = lowest_frequencies(at_speed(unit80, small))[1];
    const double slope = 2 * (w_80 * w_80 - w0_80 * w0_80) / (small * small) -
                         (w_40 * w_40 - w0_40 * w0_40) / (small * small);
    EXPECT_NEAR(slope, 1.193, 0.01 * 1.193);
}

}  // namespace
}  // namespace computation

// ---------------------------------------------------------------------------
// The integration point's pair terms against the section routines taken pair
// by pair. The terms are bilinear in the derivative tables, so fixed arbitrary
// tables exercise every block: carrier pairs, carrier-own pairs in each
// instance, inboard and end-node own pairs and their second derivatives.
// ---------------------------------------------------------------------------

namespace computation {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

// Entries derived from the DOF numbers with a fixed generator, so that the
// same pair always reads the same values and second derivatives are symmetric.
double table_value(int a, int b, int slot) {
    const double x = std::sin(12.9898 * a + 78.233 * b + 37.719 * slot) * 43758.5453;
    return 2.0 * (x - std::floor(x)) - 1.0;
}

struct table_source : point_derivative_source {
    void carrier(int k, double* out) const override {
        for (int v = 0; v < 12; ++v) out[v] = table_value(k, 0, v);
    }
    void element_first(int k, double* out) const override {
        for (int v = 0; v < 12; ++v) out[v] = table_value(k, 100, v);
    }
    void element_second(int j, int k, double* out) const override {
        if (j > k) std::swap(j, k);
        for (int v = 0; v < 12; ++v) out[v] = table_value(j, 200 + k, v);
    }
};

// The contributions of one point evaluated pair by pair with
// setup_structural_matrix_sub, the derivatives formed as the point forms them.
void reference_point(const integration_point& ip, const element_context& ec, const point_derivative_source& source,
                     point_kinematics& pk, structural_targets& out) {
    shape_matrix n;
    nsb_shape_fcn(ec.shape, ip.xi, n);
    vector6 u = n * ec.q0;
    // The axial coordinate on the stretched element holds the elongation's
    // share of the axial row.
    u(2) += (ec.shape.length + ec.elongation) * ip.xi - n(2, 5) * ec.q0(5);
    const Vector3d u_t = u.head<3>(), theta = u.tail<3>();
    const Matrix3d t = numerics::t_matrix(theta);
    const Matrix3d& e = ec.triad;
    pk.position() = ec.position + e * u_t;
    pk.section_triad() = e * t;
    const int first = ec.first_visited_dof, last = ec.dof[5];
    std::vector<Vector3d> a, d, n_t, n_r;
    std::vector<Matrix3d> b, dd, de;
    double entry[12];
    for (int k = first; k <= last; ++k) {
        Vector3d ak = Vector3d::Zero(), dk = Vector3d::Zero(), ntk = Vector3d::Zero(), nrk = Vector3d::Zero();
        Matrix3d bk = Matrix3d::Zero(), ddk = Matrix3d::Zero(), dek = Matrix3d::Zero();
        if (k < ec.first_own_dof) {
            source.carrier(k, entry);
            bk = Eigen::Map<const Matrix3d>(entry);
            ak = Eigen::Map<const Vector3d>(entry + 9);
        } else if (k < ec.dof[0]) {
            source.element_first(k, entry);
            dek = Eigen::Map<const Matrix3d>(entry);
            dk = dek * u_t + Eigen::Map<const Vector3d>(entry + 9);
            ddk = dek * t;
        } else {
            ntk = n.block<3, 1>(0, 3 + k - ec.dof[0]);
            nrk = n.block<3, 1>(3, 3 + k - ec.dof[0]);
            dk = e * ntk;
            ddk = e * numerics::dt_dx_matrix(theta, nrk);
        }
        a.push_back(ak), d.push_back(dk), n_t.push_back(ntk), n_r.push_back(nrk);
        b.push_back(bk), dd.push_back(ddk), de.push_back(dek);
    }
    const auto kind = [&](int k) { return k < ec.first_own_dof ? 1 : 2; };
    for (int i = first; i <= last; ++i) {
        const std::size_t x = static_cast<std::size_t>(i - first);
        pk.carrier_translation_i() = a[x];
        pk.carrier_orientation_i() = b[x];
        pk.position_derivative_i() = d[x];
        pk.triad_derivative_i() = dd[x];
        for (int j = first; j <= i; ++j) {
            const std::size_t y = static_cast<std::size_t>(j - first);
            pk.carrier_translation_j() = a[y];
            pk.carrier_orientation_j() = b[y];
            pk.position_derivative_j() = d[y];
            pk.triad_derivative_j() = dd[y];
            pk.position_second_derivative().setZero();
            pk.triad_second_derivative().setZero();
            if (ec.isubs == 3 && kind(i) == 2 && kind(j) == 2) {
                if (i < ec.dof[0]) {
                    source.element_second(j, i, entry);
                    const Eigen::Map<const Matrix3d> d2(entry);
                    pk.position_second_derivative() = d2 * u_t + Eigen::Map<const Vector3d>(entry + 9);
                    pk.triad_second_derivative() = d2 * t;
                } else if (j < ec.dof[0]) {
                    pk.position_second_derivative() = de[y] * n_t[x];
                    pk.triad_second_derivative() = de[y] * numerics::dt_dx_matrix(theta, n_r[x]);
                } else {
                    pk.triad_second_derivative() = e * numerics::ddt_dxidxj_matrix(theta, n_r[y], n_r[x]);
                }
            }
            setup_structural_matrix_sub(ip, ec, pk, j, i, kind(j), kind(i), out);
        }
        if (ec.isubs == 3 && kind(i) == 2 && ip.selector == 1) {
            (*out.steady_force)(i - 1) += sect_inertia_force_rotating_3bladed_body(pk, ec.inertia) * ip.weight *
                                          ec.rotor_speed * ec.rotor_speed;
        }
    }
    if (ip.selector == 1) {
        setup_potential_part(ip.weight, ec.t_sb, ec.isubs, ec.layout, ec.shape, ec.stiffness, ec.dof, ip.xi, ec.q0,
                             *out.tk_elas, *out.steady_force);
    }
}

struct point_matrices {
    Eigen::MatrixXd tm, g, tk, tk_elas;
    Eigen::VectorXd force;
    explicit point_matrices(int n) {
        for (Eigen::MatrixXd* m : {&tm, &g, &tk, &tk_elas}) m->setZero(n, n);
        force.setZero(n);
    }
    structural_targets targets() { return {&tm, &g, &tk, &tk_elas, &force}; }
};

// Every matrix and the force of `got` equal those of `want` to 1e-12 of their
// largest entry (at least 1).
void expect_same_matrices(const point_matrices& got, const point_matrices& want) {
    const std::array<std::pair<const char*, std::pair<const Eigen::MatrixXd*, const Eigen::MatrixXd*>>, 4> mats = {{
        {"tm", {&got.tm, &want.tm}},
        {"g", {&got.g, &want.g}},
        {"tk", {&got.tk, &want.tk}},
        {"tk_elas", {&got.tk_elas, &want.tk_elas}},
    }};
    for (const auto& [name, m] : mats) {
        const double scale = std::max(1.0, m.second->cwiseAbs().maxCoeff());
        EXPECT_LT((*m.first - *m.second).cwiseAbs().maxCoeff(), 1e-12 * scale) << name;
    }
    const double fscale = std::max(1.0, want.force.cwiseAbs().maxCoeff());
    EXPECT_LT((got.force - want.force).cwiseAbs().maxCoeff(), 1e-12 * fscale);
}

TEST(model_structural_matrices_test, point_terms_equal_the_section_routines_pair_by_pair) {
    struct point_case {
        const char* name;
        int isubs, first_visited, first_own, selector;
    };
    // Element end node at DOFs 13..18; on the rotor these are repeated in the
    // cosine and sine instances at a stride of 18.
    const std::vector<point_case> cases = {
        {"tower section", 1, 1, 1, 1},       {"tower mass", 1, 1, 1, 2},
        {"shaft section", 2, 1, 5, 1},       {"shaft mass", 2, 1, 5, 2},
        {"rotor section", 3, 1, 5, 1},       {"isolated blade section", 3, 5, 5, 1},
        {"rotor section, no inboard DOFs", 3, 1, 13, 1},
    };
    const int n = 3 * 18 + 1;
    const table_source source;
    point_mass_values mass;
    mass.offset = Vector3d(0.3, -0.2, 0.5);
    mass.mass = 40.0;
    mass.inertia = {7.0, 5.0, 3.0, 0.4, -0.3, 0.2};
    for (const point_case& pc : cases) {
        SCOPED_TRACE(pc.name);
        element_context ec;
        ec.isubs = pc.isubs;
        ec.rotor_speed = 1.3;
        ec.n_blades = 3.0;
        ec.layout = make_instance_layout(pc.isubs, 18, 3.0);
        ec.first_own_dof = pc.first_own;
        ec.first_visited_dof = pc.first_visited;
        for (int k = 0; k < 6; ++k) ec.dof[static_cast<std::size_t>(k)] = 13 + k;
        ec.shape = make_beam_shape_parameters(2.0, 0.05, -0.03, 2e10, 8e9, 0.02, 0.01, 0.8, 0.6, 0.4);
        ec.stiffness = make_section_stiffness(2e10, 8e9, 0.4, 0.02, 0.01, 0.015, 0.6, 0.4);
        ec.inertia = make_section_inertia(350.0, 0.12, -0.07, 0.4, 0.9, 0.3);
        tsb_fcn(ec.shape, ec.t_sb);
        ec.triad = numerics::t_matrix(Vector3d(0.2, -0.4, 0.7));
        ec.position = Vector3d(0.5, -1.0, 7.0);
        ec.elongation = 0.01;
        for (int k = 0; k < 9; ++k) ec.q0(k) = 0.05 * table_value(k, 300, 0);
        integration_point ip;
        ip.selector = pc.selector;
        ip.weight = 0.7;
        ip.xi = 0.35;
        ip.mass = &mass;
        point_kinematics pk;
        pk.substructure_triad() = numerics::t_matrix(Vector3d(-0.3, 0.1, 0.25));
        point_kinematics pk_ref = pk;
        point_matrices fast(n), ref(n);
        integration_scratch scratch;
        structural_targets out = fast.targets(), out_ref = ref.targets();
        setup_structural_matrix(ip, ec, source, pk, scratch, out);
        reference_point(ip, ec, source, pk_ref, out_ref);
        expect_same_matrices(fast, ref);
        EXPECT_GT(ref.tm.cwiseAbs().maxCoeff(), 0.0);
        if (pc.isubs != 1) { EXPECT_GT(ref.g.cwiseAbs().maxCoeff(), 0.0); }
        if (pc.isubs == 3) { EXPECT_GT(ref.tk.cwiseAbs().maxCoeff(), 0.0); }
    }
}


// ---------------------------------------------------------------------------
// The rotor's summed form against every point forming all its pairs. A bent
// chain on a pitch bearing (own DOF 5, then three elements with end nodes
// 6..11, 12..17, 18..23) below four carrier DOFs; the element tables are
// formed from the chain's generators at each element's frame and first node,
// as the linear model's kinematics forms them, so that the pair records are
// affine in the element's frame as the sums assume.
// ---------------------------------------------------------------------------

struct chain_source : point_derivative_source {
    substructure_generators gens;
    Matrix3d triad = Matrix3d::Identity();
    Vector3d position = Vector3d::Zero();
    void carrier(int k, double* out) const override {
        for (int v = 0; v < 12; ++v) out[v] = table_value(k, 0, v);
    }
    void element_first(int k, double* out) const override {
        const derivative_record d = first_derivative(gens[k], triad, position);
        std::copy(d.begin(), d.end(), out);
    }
    void element_second(int j, int k, double* out) const override {
        if (j > k) std::swap(j, k);
        const derivative_record d = second_derivative(gens[j], gens[k], triad, position);
        std::copy(d.begin(), d.end(), out);
    }
};

TEST(model_structural_matrices_test, rotor_chain_sums_equal_the_points_own_pairs) {
    constexpr int elements = 3, own0 = 5, last = own0 + 6 * elements, stride = last - own0 + 1;
    chain_source source;
    source.gens.first_dof = own0;
    std::vector<Matrix3d> triads;
    std::vector<Vector3d> positions;
    const double length = 2.0, elongation = 0.01;
    Matrix3d frame = numerics::t_matrix(Vector3d(0.1, 0.6, -0.2));
    Vector3d point(0.3, 0.2, 1.5);
    source.gens.dofs.push_back(bearing_generator(1, 3, frame, point));
    for (int e = 1; e <= elements; ++e) {
        frame = frame * numerics::t_matrix(Vector3d(0.05 * e, -0.08, 0.12));
        triads.push_back(frame);
        positions.push_back(point);
        for (int c = 1; c <= 3; ++c) source.gens.dofs.push_back(translation_generator(1, e, c, frame));
        for (int c = 1; c <= 3; ++c) {
            source.gens.dofs.push_back(rotation_generator(1, e, c, frame, point, length + elongation));
        }
        point += (length + elongation) * frame.col(2);
    }
    struct chain_case {
        const char* name;
        int first_visited;
        bool static_stiffness;
    };
    for (const chain_case& cc : {chain_case{"turbine", 1, false}, chain_case{"isolated blade", own0, false},
                                 chain_case{"static step of the blade", own0, true}}) {
        SCOPED_TRACE(cc.name);
        element_context ec;
        ec.isubs = 3;
        ec.rotor_speed = 1.3;
        ec.n_blades = 3.0;
        ec.layout = make_instance_layout(3, stride, 3.0);
        ec.first_own_dof = own0;
        ec.first_visited_dof = cc.first_visited;
        ec.static_stiffness = cc.static_stiffness;
        ec.shape = make_beam_shape_parameters(length, 0.05, -0.03, 2e10, 8e9, 0.02, 0.01, 0.8, 0.6, 0.4);
        ec.stiffness = make_section_stiffness(2e10, 8e9, 0.4, 0.02, 0.01, 0.015, 0.6, 0.4);
        ec.inertia = make_section_inertia(350.0, 0.12, -0.07, 0.4, 0.9, 0.3);
        tsb_fcn(ec.shape, ec.t_sb);
        ec.elongation = elongation;
        std::array<double, 3> x{}, w{};
        numerics::gauss_quadrature_rule(3, 1, 0.0, 0.0, 0, {}, x, w);
        point_kinematics pk;
        pk.substructure_triad() = numerics::t_matrix(Vector3d(-0.3, 0.1, 0.25));
        const int n = own0 - 1 + 3 * stride;
        point_matrices direct(n), summed(n);
        integration_scratch sc_direct, sc_summed;
        sc_summed.sum_inboard_pairs = true;
        begin_rotor_chain(sc_summed);
        structural_targets out_direct = direct.targets(), out_summed = summed.targets();
        for (int e = 0; e < elements; ++e) {
            for (int k = 0; k < 6; ++k) ec.dof[static_cast<std::size_t>(k)] = own0 + 1 + 6 * e + k;
            ec.triad = source.triad = triads[static_cast<std::size_t>(e)];
            ec.position = source.position = positions[static_cast<std::size_t>(e)];
            for (int k = 0; k < 9; ++k) ec.q0(k) = 0.05 * table_value(k, 300 + e, 0);
            for (int q = 0; q < 3; ++q) {
                integration_point ip;
                ip.weight = w[static_cast<std::size_t>(q)] * length / 2.0;
                ip.xi = 0.5 * (x[static_cast<std::size_t>(q)] + 1.0);
                setup_structural_matrix(ip, ec, source, pk, sc_direct, out_direct);
                setup_structural_matrix(ip, ec, source, pk, sc_summed, out_summed);
            }
            close_rotor_element(sc_summed, ec.dof[0] - 1, ec.triad, ec.position);
        }
        add_rotor_chain_pairs(ec, source.gens, source, pk, sc_summed, out_summed);
        expect_same_matrices(summed, direct);
        // The inboard pairs (bearing and first end node against the last
        // element's end node), their cyclic coupling and, on the turbine, the
        // carrier and carrier-own pairs are all present.
        const int r = own0 - 1, c = 6 + stride, sn = 6 + 2 * stride;
        EXPECT_GT(std::abs(direct.tk(r, r)), 0.0);
        EXPECT_GT(std::abs(direct.tk(r + 1, r + 2)), 0.0);
        if (!cc.static_stiffness) {
            EXPECT_GT(std::abs(direct.g(c, sn)), 0.0);
            EXPECT_GT(std::abs(direct.tm(r + 1, r + 7)), 0.0);
        }
        if (cc.first_visited == 1) {
            EXPECT_GT(std::abs(direct.tm(0, 1)), 0.0);
            EXPECT_GT(std::abs(direct.g(1, r + stride)), 0.0);
            EXPECT_GT(std::abs(direct.tm(2, r + 2 * stride + 1)), 0.0);
        }
    }
}

}  // namespace
}  // namespace computation
