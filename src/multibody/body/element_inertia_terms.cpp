// Element inertia terms of a body in a moving frame: couplings of the frame
// translation, the frame rotation and the elastic DOFs, and the centrifugal and
// Coriolis forces, from the fixed integrals and the current q, q'.
//
// With r = x + u and the frame acceleration term a = w~^2 r + 2 w~ u':
//   Q_R = A int rho a dV,  Q_theta = int rho r x a dV,  Q_f = int rho (du/dq)^T a dV.
#include "multibody/body/beam_element.hpp"

#include <array>

namespace multibody {

namespace {
matrix3 skew(const vector3& a) {
    matrix3 S;
    S << 0.0, -a.z(), a.y(), a.z(), 0.0, -a.x(), -a.y(), a.x(), 0.0;
    return S;
}
}  // namespace

void body_rotation_terms(const vector3& omega, const matrix3& rotation, body_frame_terms& frame) {
    frame.omega = omega;
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) frame.omega_outer(i, j) = frame.omega_outer(j, i) = omega(i) * omega(j);
    frame.omega_skew = skew(omega);
    frame.omega_skew2 = frame.omega_outer - omega.squaredNorm() * matrix3::Identity();
    frame.rotation = rotation;
}

void element_inertia_terms(beam_element_type& e, const vector12& q, const vector12& qdot,
                           const body_frame_terms& frame) {
    const element_inertia_type& in = e.inertia;
    const matrix3& A = frame.rotation;

    if (e.constants_pending != 0) {
        e.constants_pending = 0;
        e.m_RR = in.mass * matrix3::Identity();
        e.M_ff = in.displacement_products[fg_index(1, 1)] + in.displacement_products[fg_index(2, 2)] +
                 in.displacement_products[fg_index(3, 3)];
    }

    // First moment of the deformed element.
    const vector3 Sq = in.first_moment + in.mean_displacement * q;
    e.m_Rtheta.noalias() = -A * skew(Sq);
    e.m_Rf.noalias() = A * in.mean_displacement;

    // S_FG q for the nine pairs, shared by the second moment, D and Q_f
    // (S_FG^T = S_GF, so S_FG^T q is the entry of the swapped pair).
    std::array<vector12, 9> Sfg_q;
    for (int k = 0; k < 9; ++k) Sfg_q[k].noalias() = in.displacement_products[k] * q;

    // Second moment of the deformed element and the inertia tensor about the origin.
    matrix3 I;
    for (int i = 1; i <= 3; ++i) {
        for (int j = i; j <= 3; ++j) {
            const double v = in.second_moment(i - 1, j - 1) +
                             (in.position_displacement.row(fg_index(i, j)) +
                              in.position_displacement.row(fg_index(j, i))).dot(q.transpose()) +
                             q.dot(Sfg_q[fg_index(i, j)]);
            I(i - 1, j - 1) = v;
            I(j - 1, i - 1) = v;
        }
    }
    e.I_theta = I.trace() * matrix3::Identity() - I;

    for (int k = 0; k < 3; ++k)
        e.m_thetaf.row(k) = in.skew_position.row(k) + (in.skew_products[k].transpose() * q).transpose();

    const vector3 mean_velocity = in.mean_displacement * qdot;
    e.Q_R.noalias() = A * (frame.omega_skew2 * Sq + 2.0 * frame.omega_skew * mean_velocity);

    // D(i, j) = int rho r_i u'_j dV.
    matrix3 D;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            D(i - 1, j - 1) = (in.position_displacement.row(fg_index(i, j)).transpose() + Sfg_q[fg_index(j, i)]).dot(qdot);
    const vector3& w = frame.omega;
    e.Q_theta.noalias() = 2.0 * (D.trace() * matrix3::Identity() - D.transpose()) * w;
    e.Q_theta.noalias() += frame.omega_skew * (e.I_theta * w);

    e.Q_f.setZero();
    for (int G = 1; G <= 3; ++G)
        for (int F = 1; F <= 3; ++F) {
            const double f = frame.omega_skew2(F - 1, G - 1);
            if (f == 0.0) continue;
            const int k = fg_index(F, G);
            e.Q_f.noalias() += f * (in.position_displacement.row(k).transpose() + Sfg_q[k]);
        }
    for (int k = 0; k < 3; ++k)
        if (w(k) != 0.0) e.Q_f.noalias() -= 2.0 * w(k) * (in.skew_products[k] * qdot);
}

}  // namespace multibody
