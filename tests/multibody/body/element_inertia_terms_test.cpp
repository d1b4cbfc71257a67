// Element inertia terms in a moving frame, checked against a direct sum over the
// material points of the element (Gauss points along it, a discrete section with
// the same mass, centre of gravity and radii of gyration), and in closed form for
// an element spinning about its own axis and across it.
#include <gtest/gtest.h>

#include "beam_test_support.hpp"
#include "multibody/body/beam_shape.hpp"

using namespace multibody;
using namespace beamtest;

namespace {

matrix3 skew(const vector3& a) {
    matrix3 S;
    S << 0, -a.z(), a.y(), a.z(), 0, -a.x(), -a.y(), a.x(), 0;
    return S;
}

beam_element_type make_element(const element_section_type& s, const element_geometry_type& g) {
    beam_element_type e;
    e.geometry = g;
    e.section = s;
    element_inertia_integrals(g, s, e.inertia);
    return e;
}

// Expected terms summed over material points.
struct direct_terms {
    matrix3 m_Rtheta = matrix3::Zero(), I_theta = matrix3::Zero();
    matrix3x12 m_Rf = matrix3x12::Zero(), m_thetaf = matrix3x12::Zero();
    matrix12 M_ff = matrix12::Zero();
    vector3 Q_R = vector3::Zero(), Q_theta = vector3::Zero();
    vector12 Q_f = vector12::Zero();
};

direct_terms sum_over_material(const beam_element_type& e, const vector12& q, const vector12& qdot,
                               const vector3& w, const matrix3& A) {
    const element_section_type& s = e.section;
    const element_geometry_type& g = e.geometry;
    // Four section points of mass m/4 per length: (x_cg +- a, 0), (x_cg, +-b) give
    // int x dm = m x_cg, int x^2 dm = m ri_y^2, int y^2 dm = m ri_x^2, int xy dm = 0
    // (the section has y_cg = 0).
    const double a = std::sqrt(2 * (s.ri_y * s.ri_y - s.x_cg * s.x_cg)), b = std::sqrt(2 * s.ri_x * s.ri_x);
    const vector3 section_points[4] = {{s.x_cg + a, 0, 0}, {s.x_cg - a, 0, 0}, {s.x_cg, b, 0}, {s.x_cg, -b, 0}};
    // 5-point Gauss-Legendre: exact for the integrands of degree 6 along the element.
    const double gx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831, 0.9061798459386640};
    const double gw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                          0.2369268850561891};
    const matrix3 W = skew(w);
    direct_terms d;
    for (int k = 0; k < 5; ++k) {
        const double sp = 0.5 * g.length * (gx[k] + 1), weight = 0.5 * g.length * gw[k];
        for (const vector3& sec : section_points) {
            const double dm = weight * s.m / 4;
            const vector3 local(sec.x(), sec.y(), sp);
            matrix3x12 P;
            element_point_interpolation(g, s, local, P);
            const vector3 x = g.r1 + g.element_frame * local;
            const vector3 r = x + P * q, udot = P * qdot;
            const vector3 acc = W * W * r + 2 * W * udot;
            d.m_Rtheta -= dm * A * skew(r);
            d.m_Rf += dm * A * P;
            d.M_ff += dm * P.transpose() * P;
            d.I_theta += dm * (r.dot(r) * matrix3::Identity() - r * r.transpose());
            d.m_thetaf += dm * skew(r) * P;
            d.Q_R += dm * A * acc;
            d.Q_theta += dm * r.cross(acc);
            d.Q_f += dm * P.transpose() * acc;
        }
    }
    return d;
}

template <class M>
double rel(const M& a, const M& b) {
    return (a - b).cwiseAbs().maxCoeff() / std::max(b.cwiseAbs().maxCoeff(), 1e-300);
}

TEST(ElementInertiaTerms, EqualTheDirectSumOverTheMaterialPoints) {
    element_section_type s = steel_section();
    s.x_cg = 0.04;
    const matrix3 R = some_rotation();
    beam_element_type e = make_element(s, straight_element(1.1, R, vector3(0.5, 0.2, 3.0)));
    vector12 q, qdot;
    q << 0.01, -0.02, 0.005, 0.003, -0.004, 0.01, 0.02, 0.015, -0.01, -0.006, 0.002, 0.02;
    qdot << 0.3, 0.1, -0.2, 0.05, 0.02, -0.04, -0.1, 0.25, 0.15, 0.01, -0.03, 0.06;
    const vector3 w(0.7, -1.3, 2.1);
    const matrix3 A = (Eigen::AngleAxisd(0.3, vector3(0.2, 1, -0.5).normalized())).toRotationMatrix();

    body_frame_terms frame;
    body_rotation_terms(w, A, frame);
    EXPECT_LT(rel(frame.omega_skew2, matrix3(skew(w) * skew(w))), 1e-15);
    element_inertia_terms(e, q, qdot, frame);
    const direct_terms d = sum_over_material(e, q, qdot, w, A);

    // Both sides are exact integrals of polynomials: only round-off separates them.
    const double tol = 1e-12;
    EXPECT_LT(rel(e.m_RR, matrix3(e.inertia.mass * matrix3::Identity())), tol);
    EXPECT_LT(rel(e.M_ff, d.M_ff), tol);
    EXPECT_LT(rel(e.m_Rf, d.m_Rf), tol);
    EXPECT_LT(rel(e.m_Rtheta, d.m_Rtheta), tol);
    EXPECT_LT(rel(e.I_theta, d.I_theta), tol);
    EXPECT_LT(rel(e.m_thetaf, d.m_thetaf), tol);
    EXPECT_LT(rel(e.Q_R, d.Q_R), tol);
    EXPECT_LT(rel(e.Q_theta, d.Q_theta), tol);
    EXPECT_LT(rel(e.Q_f, d.Q_f), tol);
}

TEST(ElementInertiaTerms, WithoutRotationAndVelocityThereAreNoInertiaForces) {
    beam_element_type e = make_element(with_offsets(steel_section()), straight_element(0.9, some_rotation()));
    vector12 q = vector12::Constant(0.01);
    body_frame_terms frame;
    body_rotation_terms(vector3::Zero(), matrix3::Identity(), frame);
    element_inertia_terms(e, q, vector12::Zero(), frame);
    EXPECT_EQ(e.Q_R, vector3::Zero());
    EXPECT_EQ(e.Q_theta, vector3::Zero());
    EXPECT_EQ(e.Q_f, vector12::Zero());

    // Undeformed: the first and second moments are the fixed integrals.
    element_inertia_terms(e, vector12::Zero(), vector12::Zero(), frame);
    const matrix3& J = e.inertia.second_moment;
    EXPECT_LT(rel(e.I_theta, matrix3(J.trace() * matrix3::Identity() - J)), 1e-15);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.m_thetaf.row(k), e.inertia.skew_position.row(k));
}

// Element along the body z axis from the origin, uniform, no offsets, q = q' = 0.
TEST(ElementInertiaTerms, SpinningUndeformedElement) {
    const double L = 2.0, Omega = 3.0;
    const element_section_type s = steel_section();
    beam_element_type e = make_element(s, straight_element(L));
    const double me = s.m * L;
    body_frame_terms frame;

    // About its own axis: the first moment lies on the axis and z is a principal axis.
    body_rotation_terms(vector3(0, 0, Omega), matrix3::Identity(), frame);
    element_inertia_terms(e, vector12::Zero(), vector12::Zero(), frame);
    EXPECT_LT(e.Q_R.norm(), 1e-12 * me * L * Omega * Omega);
    EXPECT_LT(e.Q_theta.norm(), 1e-12 * me * L * L * Omega * Omega);

    // Across it, turned by A: the centrifugal force A (0, 0, -Omega^2 m L^2 / 2).
    const matrix3 A = some_rotation();
    body_rotation_terms(vector3(Omega, 0, 0), A, frame);
    element_inertia_terms(e, vector12::Zero(), vector12::Zero(), frame);
    const vector3 expected = A * vector3(0, 0, -Omega * Omega * s.m * L * L / 2);
    EXPECT_LT((e.Q_R - expected).norm(), 1e-12 * expected.norm());
    EXPECT_LT(e.Q_theta.norm(), 1e-12 * me * L * L * Omega * Omega);
}

TEST(ElementInertiaTerms, ConstantBlocksAreFormedOnce) {
    beam_element_type e = make_element(steel_section(), straight_element(1.0));
    body_frame_terms frame;
    body_rotation_terms(vector3::Zero(), matrix3::Identity(), frame);
    element_inertia_terms(e, vector12::Zero(), vector12::Zero(), frame);
    EXPECT_EQ(e.constants_pending, 0);
    const matrix3 m_RR = e.m_RR;
    const matrix12 M_ff = e.M_ff;
    e.inertia.mass *= 2;
    e.inertia.displacement_products[0] *= 2;
    element_inertia_terms(e, vector12::Zero(), vector12::Zero(), frame);
    EXPECT_EQ(e.m_RR, m_RR);
    EXPECT_EQ(e.M_ff, M_ff);
}

}  // namespace
