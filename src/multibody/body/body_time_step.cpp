/*
 * Carries one body through an implicit Newmark step and solves its linear system. A predictor is
 * formed from the old displacements, velocities and accelerations; the corrector then reads it for
 * each set of trial coordinates and evaluates the residual. The linear solves use the blocks and
 * the elastic factor that assemble_body_matrices left in the body, so an assembly has to come
 * first; the condensed factor and the work columns also live in the body and are shared between
 * calls. The two difference routines perturb the body itself and put the saved coordinates back at
 * the end.
 */
#include "multibody/body/body_time_step.hpp"

#include <algorithm>
#include <vector>

#include "multibody/body/body_matrices.hpp"
#include "multibody/body/newmark.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

[[noreturn]] void singular_effective_matrix() {
    numerics::stop_program_logged("Singular effective matrix in structure time step");
}

// y = effective_ee^-1 b with the assembly's factor.
void solve_elastic(const structure_body_type& body, const double* b, double* y, const newmark_type& newmark) {
    const int e = body.n_elastic_dofs;
    if (newmark.symmetry == 1) {
        numerics::band_cholesky_solve(e, body.band_factor_ee.data(), body.band_width, body.band_width - 1, b, y);
    } else {
        numerics::lu_solve(e, body.work_ee.data(), e, body.pivots_ee.data(), b, 1, y);
    }
}

// Forms the condensed reference matrix S = K_rr - K_re K_ee^-1 K_er and its
// factor (a rigid body: K_rr alone), once per assembly.
void condense_reference_block(structure_body_type& body, int m, const newmark_type& newmark) {
    const int r = body.n_reference_dofs;
    const int e = body.n_elastic_dofs;
    body.condensed_ready = -1;
    if (m > body.n_coupling_columns) {
        body.n_coupling_columns = m;
        body.coupling_rc = Eigen::MatrixXd::Zero(r, m);
        body.coupling_ec = Eigen::MatrixXd::Zero(e, m);
    }
    const bool symmetric = newmark.symmetry == 1;
    if (body.rigid != 0) {
        // With no elastic part to eliminate, S is K_rr itself and the elastic factor is not
        // consulted.
        body.coupling_rr = body.effective_rr;
    } else {
        if (body.effective_factor_status != 0) singular_effective_matrix();
        body.coupling_er.resize(e, r);
        for (int j = 0; j < r; ++j) solve_elastic(body, body.effective_er.col(j).data(), body.coupling_er.col(j).data(), newmark);
        // The symmetric case takes K_re as the transpose of K_er, so effective_re is read only for
        // an unsymmetric system.
        if (symmetric) {
            body.coupling_rr.noalias() = -body.effective_er.transpose() * body.coupling_er;
        } else {
            body.coupling_rr.noalias() = -body.effective_re * body.coupling_er;
        }
        body.coupling_rr += body.effective_rr;
    }
    // The factor overwrites S in coupling_rr; from here on that matrix serves solve_reference only
    // and no longer holds S.
    body.pivots_rr.assign(r, 0);
    if (symmetric) {
        numerics::symmetric_indefinite_factor(r, body.coupling_rr.data(), r, body.coupling_rr.data(), r,
                                              body.pivots_rr.data());
    } else {
        numerics::lu_factor(r, body.coupling_rr.data(), r, body.coupling_rr.data(), r, body.pivots_rr.data());
    }
    if (numerics::get_numerics_error() != 0) {
        // Back to 0, so that a later call condenses again instead of solving with a failed factor.
        body.condensed_ready = 0;
        singular_effective_matrix();
    }
}

void solve_reference(const structure_body_type& body, const double* b, double* x, const newmark_type& newmark) {
    const int r = body.n_reference_dofs;
    if (newmark.symmetry == 1) {
        numerics::symmetric_indefinite_solve(r, body.coupling_rr.data(), r, body.pivots_rr.data(), b, x);
    } else {
        numerics::lu_solve(r, body.coupling_rr.data(), r, body.pivots_rr.data(), b, 1, x);
    }
}

}  // namespace

void require_positive_time_step(const newmark_type& newmark) {
    // The negated comparison also refuses a NaN, which a plain deltat <= 0 would let through.
    if (!(newmark.deltat > 0.0)) {
        numerics::stop_program_after_line("time step must be positive",
                                          "*** ERROR *** Time step must be positive: deltat = ", newmark.deltat);
    }
    if (!(newmark.beta > 0.0)) {
        numerics::stop_program_after_line("Newmark beta must be positive",
                                          "*** ERROR *** Newmark beta must be positive: beta = ", newmark.beta);
    }
}

// Has to run before the corrector, which overwrites the old state read here. With u = 1, v = 2, a
// = 4, dt = 0.1, beta = 0.25 and gamma = 0.5 the predictor is u = 1 + 0.2 + 0.01 = 1.21 and v = 2
// + 0.2 = 2.2.
void update_body_state(structure_body_type& body, const newmark_type& newmark) {
    body.predicted_displacements =
        body.displacements + newmark.deltat * body.velocities + newmark.dt2_half_minus_beta * body.accelerations;
    body.predicted_velocities = body.velocities + newmark.one_minus_gamma_dt * body.accelerations;
    body.predicted_euler_parameters = body.euler_parameters + newmark.deltat * body.euler_parameter_rates +
                                      newmark.dt2_half_minus_beta * body.euler_parameter_accelerations;
    body.predicted_euler_parameter_rates =
        body.euler_parameter_rates + newmark.one_minus_gamma_dt * body.euler_parameter_accelerations;
}

void body_step_residual(structure_body_type& body, const Eigen::Ref<const Eigen::VectorXd>& x,
                        const newmark_type& newmark) {
    body.displacements = x;
    // The order matters: accelerations come from the new displacements, velocities from the new
    // accelerations, and the residual reads all three. Continuing the predictor's example, x =
    // 1.22 gives a = 0.01 / 0.0025 = 4 and v = 2.2 + 0.05 * 4 = 2.4.
    body.accelerations = newmark.inv_beta_dt2 * (body.displacements - body.predicted_displacements);
    body.velocities = body.predicted_velocities + newmark.gamma_dt * body.accelerations;
    compute_body_residual(body);
}

void compute_body_residual(structure_body_type& body) {
    const int r = body.n_reference_dofs;
    const int e = body.n_elastic_dofs;
    const auto a_r = body.accelerations.head(r);
    const auto a_e = body.accelerations.tail(e);
    body.residual = body.step_work_vector - body.load_vector;
    auto res_r = body.residual.head(r);
    // Only the upper triangle of mass_rr is read; entries below the diagonal have no effect here.
    res_r.noalias() += body.mass_rr.selfadjointView<Eigen::Upper>() * a_r;
    res_r.noalias() += body.mass_er.transpose() * a_e;
    if (body.rigid != 0) {
        if (body.added_mass) res_r.noalias() += body.added_mass->topRows(r) * body.accelerations;
        body.residual.tail(e).setZero();
        return;
    }
    auto res_e = body.residual.tail(e);
    // Stiffness and damping act on the elastic coordinates alone, so the reference rows above
    // carry only inertia terms and loads.
    res_e.noalias() += body.stiffness_ee * body.displacements.tail(e);
    res_e.noalias() += body.damping_ee * body.velocities.tail(e);
    res_e.noalias() += body.mass_er * a_r;
    res_e.noalias() += body.mass_ee * a_e;
    if (body.added_mass) body.residual.noalias() += *body.added_mass * body.accelerations;
}

void add_body_to_system(structure_body_type& body, int m, const double* P, int lp, double* Q, int lq,
                        const newmark_type& newmark) {
    const int r = body.n_reference_dofs;
    const int e = body.n_elastic_dofs;
    // A flag of 0 asks for a condensation; once it is done the flag is -1 and further calls reuse
    // the factor, whatever their m.
    if (body.condensed_ready == 0) condense_reference_block(body, m, newmark);
    // Covers a reused factor with more columns than before, say 1 and then 6. The work columns
    // only grow, and their old contents are not needed.
    if (m > body.n_coupling_columns) {
        body.n_coupling_columns = m;
        body.coupling_rc = Eigen::MatrixXd::Zero(r, m);
        body.coupling_ec = Eigen::MatrixXd::Zero(e, m);
    }
    const bool symmetric = newmark.symmetry == 1;
    for (int c = 0; c < m; ++c) {
        const double* p = P + static_cast<std::ptrdiff_t>(c) * lp;
        double* q = Q + static_cast<std::ptrdiff_t>(c) * lq;
        Eigen::Map<Eigen::VectorXd> q_r(q, r), q_e(q + r, e);
        if (body.rigid != 0) {
            solve_reference(body, p, q, newmark);
            q_e.setZero();
            continue;
        }
        Eigen::Map<const Eigen::VectorXd> p_r(p, r), p_e(p + r, e);
        // rc and ec are views, so the assignments below write into the body's work columns.
        auto rc = body.coupling_rc.col(c);
        auto ec = body.coupling_ec.col(c);
        // Block elimination: q_r = S^-1 (p_r - K_re K_ee^-1 p_e), then q_e = K_ee^-1 (p_e - K_er
        // q_r). With scalars K_rr = 3, K_re = K_er = 2, K_ee = 2, p_r = 5 and p_e = 4, S = 1, rc =
        // 5 - 2 * 2 = 1, q_r = 1, ec = 4 - 2 = 2 and q_e = 1.
        rc = p_r;
        solve_elastic(body, p_e.data(), ec.data(), newmark);
        if (symmetric) {
            rc.noalias() -= body.effective_er.transpose() * ec;
        } else {
            rc.noalias() -= body.effective_re * ec;
        }
        solve_reference(body, rc.data(), q, newmark);
        ec = p_e;
        ec.noalias() -= body.effective_er * q_r;
        const Eigen::VectorXd rhs = ec;
        solve_elastic(body, rhs.data(), q + r, newmark);
    }
}

// Needs the predictor of the current step. The matrices, step_work_vector and load_vector stay
// fixed during the differencing, so the residual is linear in x up to a constant and the columns
// are exact apart from rounding; changes of those forces with the coordinates do not appear in the
// result.
Eigen::MatrixXd body_residual_jacobian(structure_body_type& body, const newmark_type& newmark) {
    constexpr double h = 0.0001;
    const int n = body.n_dofs;
    const Eigen::VectorXd q0 = body.displacements;
    const Eigen::VectorXd v0 = body.velocities;
    const Eigen::VectorXd a0 = body.accelerations;
    const Eigen::VectorXd res0 = body.residual;

    Eigen::MatrixXd jacobian(n, n);
    // The base goes through the corrector as well, because the stored accelerations and residual
    // need not match the predictor at q0.
    body_step_residual(body, q0, newmark);
    const Eigen::VectorXd base = body.residual;
    Eigen::VectorXd x = q0;
    for (int i = 0; i < n; ++i) {
        x(i) = q0(i) + h;
        body_step_residual(body, x, newmark);
        jacobian.col(i) = (body.residual - base) / h;
        x(i) = q0(i);
    }
    body.displacements = q0;
    body.velocities = v0;
    body.accelerations = a0;
    body.residual = res0;
    return jacobian;
}

void setup_body_step_matrices(structure_body_type& body, const newmark_type& newmark) {
    assemble_body_matrices(body, true, true, newmark);
}

void body_load_stiffness(structure_body_type& body, Eigen::MatrixXd& stiffness, const newmark_type& newmark) {
    constexpr double h = 1e-6;
    const int n = body.n_dofs;
    // Each assembly adds gravity to the load vector, so it must restart from L0 for every column;
    // otherwise the gravity of earlier passes would pile up in the differences.
    const Eigen::VectorXd L0 = body.load_vector;
    const Eigen::Vector4d e0 = body.euler_parameters;
    std::vector<vector12> element_loads;
    for (const beam_element_type& element : body.elements) element_loads.push_back(element.element_gravity_loads);
    auto restore_element_loads = [&] {
        for (std::size_t k = 0; k < body.elements.size(); ++k) body.elements[k].element_gravity_loads = element_loads[k];
    };
    body.saved_displacements = body.displacements;

    // No frame step here or in the loop: the Euler parameters are set directly, not by the
    // corrector.
    assemble_body_matrices(body, false, true, newmark);
    // The base loads contain L0 just as each perturbed vector does, so L0 cancels and only the
    // change of the added loads remains.
    const Eigen::VectorXd Lb = body.load_vector;
    stiffness = Eigen::MatrixXd::Zero(n, n);
    for (int j = 1; j <= n; ++j) {
        body.load_vector = L0;
        restore_element_loads();
        body.displacements = body.saved_displacements;
        if (j >= 4 && j <= 6) {
            // A rotation of h about body axis j - 3.
            Eigen::Vector4d d(0.999999999999875, 0.0, 0.0, 0.0);
            // The Euler parameters of a rotation h are cos(h/2) and sin(h/2) along the axis, here
            // with h/2 = 5e-7. For j = 5 the sine goes into d(2), the second body axis.
            d(j - 3) = 4.999999999999791e-07;
            body.euler_parameters = numerics::euler_parameter_product_transformed(e0, d);
            update_body_frame(body);
        } else {
            body.displacements(j - 1) += h;
        }
        assemble_body_matrices(body, false, true, newmark);
        stiffness.col(j - 1) = -(body.load_vector - Lb) / h;
        // Undoes the turn before the next column, which would otherwise be differenced about a
        // rotated frame.
        body.euler_parameters = e0;
        update_body_frame(body);
    }
    body.displacements = body.saved_displacements;
    body.euler_parameters = e0;
    update_body_frame(body);
    body.load_vector = L0;
    restore_element_loads();
}

}  // namespace multibody
