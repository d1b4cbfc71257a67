/*
 * Differentiates constraints numerically and solves bounded equality problems by least squares.
 * The Jacobian routine stores the state of bodies and external systems, shifts one coordinate at a
 * time, lets the Newmark corrector and the matrices follow, evaluates the constraint again and
 * finally puts the state back. dnconf works independently of it: it wraps the caller's routine in
 * a problem record, which MINPACK's lmder passes to the residual callback, and turns the outcome
 * into x and f or a logged status code.
 */
#include "multibody/constraint/constraint_solver.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <cminpack-1/cminpack.h>

#include "multibody/body/body_matrices.hpp"
#include "multibody/body/body_time_step.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/body/structure_body.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/external/esys_linear_matrices.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace multibody {

namespace {

// What the difference Jacobian changes in a body and puts back.
struct body_snapshot {
    Eigen::VectorXd q, v, a, loads;
    Eigen::Vector4d e, e_rate, e_acceleration;
    std::vector<vector12> element_loads;

    explicit body_snapshot(const structure_body_type& body)
        : q(body.displacements), v(body.velocities), a(body.accelerations), loads(body.load_vector),
          e(body.euler_parameters), e_rate(body.euler_parameter_rates),
          e_acceleration(body.euler_parameter_accelerations) {
        for (const beam_element_type& element : body.elements) element_loads.push_back(element.element_gravity_loads);
    }

    // State back, matrices rebuilt at that state (the frame from the restored
    // Euler parameters), then the loads the rebuild added to replaced.
    void restore(structure_body_type& body, const newmark_type& newmark) const {
        body.displacements = q;
        body.velocities = v;
        body.accelerations = a;
        body.euler_parameters = e;
        body.euler_parameter_rates = e_rate;
        body.euler_parameter_accelerations = e_acceleration;
        assemble_body_matrices(body, false, true, newmark);
        body.load_vector = loads;
        for (std::size_t k = 0; k < body.elements.size(); ++k) body.elements[k].element_gravity_loads = element_loads[k];
    }
};

// Newmark corrector: the acceleration follows from the distance to the predicted displacement and
// the velocity from that acceleration, so the order matters. With beta = 0.25, gamma = 0.5 and a
// step of 0.01 s, a shift of 1e-8 changes the acceleration by 4e-4 and the velocity by 2e-6.
void correct_body(structure_body_type& body, const newmark_type& newmark) {
    body.accelerations = newmark.inv_beta_dt2 * (body.displacements - body.predicted_displacements);
    body.velocities = body.predicted_velocities + newmark.gamma_dt * body.accelerations;
    setup_body_step_matrices(body, newmark);
}

void correct_esys(esys_type& esys, double t, const newmark_type& newmark) {
    esys.qddot = newmark.inv_beta_dt2 * (esys.q - esys.q_pred);
    esys.qdot = esys.qdot_pred + newmark.gamma_dt * esys.qddot;
    esys_linear_matrices(esys, t, newmark);
}

// State of one dnconf call, reached from the MINPACK callback.
struct dnconf_problem {
    const dnconf_callback* callback = nullptr;
    int m = 0, me = 0, n = 0;
    const double* lower = nullptr;
    const double* upper = nullptr;
    int max_iterations = 0;
    int jacobians = 0;
    bool failed = false;       // a non-finite value: the solving step fails
    double last_f = 0.0;       // objective of the last residual evaluation
    std::vector<int> active;
    std::vector<double> g, g0, point, shifted;

    // Residuals at the projection of x onto the box: me values, f, zeros.
    void evaluate(const double* x, double& f, double* values) {
        // lmder knows no bounds and may propose points outside the box; the callback sees the
        // clamped point, while x itself stays as lmder set it.
        for (int j = 0; j < n; ++j) point[j] = std::clamp(x[j], lower[j], upper[j]);
        (*callback)(m, me, n, point.data(), active.data(), f, values);
    }
};

bool all_finite(const double* v, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// lmder asks for residuals with iflag 1 and for the Jacobian with iflag 2; a negative return makes
// it stop and hand that value back as its info.
int dnconf_residuals(void* p, int rows, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag) {
    auto& problem = *static_cast<dnconf_problem*>(p);
    const int me = problem.me;
    if (iflag == 1) {
        double f = 0.0;
        problem.evaluate(x, f, problem.g.data());
        // Set in this branch alone, so the shifted evaluations for the Jacobian do not reach the f
        // that dnconf returns.
        problem.last_f = f;
        for (int i = 0; i < me; ++i) fvec[i] = problem.g[i];
        fvec[me] = f;
        for (int i = me + 1; i < rows; ++i) fvec[i] = 0.0;
        if (!all_finite(fvec, rows)) {
            problem.failed = true;
            return -1;
        }
        return 0;
    }
    if (iflag == 2) {
        // Passing the limit stops the solver without setting failed, so dnconf accepts the present
        // x as its result. With max_iterations = 20 the 21st request ends the run.
        if (++problem.jacobians > problem.max_iterations) return -1;
        // Forward differences of step 1e-8, one variable at a time.
        constexpr double h = 1.0e-8;
        double f0 = 0.0;
        problem.evaluate(x, f0, problem.g0.data());
        std::copy(x, x + n, problem.shifted.begin());
        for (int j = 0; j < n; ++j) {
            problem.shifted[j] = x[j] + h;
            double f = 0.0;
            problem.evaluate(problem.shifted.data(), f, problem.g.data());
            problem.shifted[j] = x[j];
            // The Jacobian is stored by columns, ldfjac entries apart; the wider type keeps the
            // product from overflowing int.
            double* column = fjac + static_cast<std::ptrdiff_t>(j) * ldfjac;
            for (int i = 0; i < me; ++i) column[i] = (problem.g[i] - problem.g0[i]) / h;
            column[me] = (f - f0) / h;
            for (int i = me + 1; i < rows; ++i) column[i] = 0.0;
            if (!all_finite(column, rows)) {
                problem.failed = true;
                return -1;
            }
        }
        return 0;
    }
    return 0;
}

// Reports without throwing, so the caller has to return by itself afterwards.
void solver_failure(const char* text, int code) {
    numerics::log(text);
    numerics::set_numerics_error(code);
}

}  // namespace

void finite_difference_constraint_jacobian(constraint_type& c, double t, double simulation_time,
                                           const newmark_type& newmark, const constraint_dll_access& dll) {
    // This can throw, so it stands before the first change to a body.
    require_positive_time_step(newmark);
    constexpr double h = 1.0e-8;
    // The snapshots are all taken before the first correction, so a body listed twice gets its
    // original state back both times.
    std::vector<body_snapshot> bodies;
    for (int k = 0; k < c.nbodies; ++k) bodies.emplace_back(*c.body[k]);
    std::vector<Eigen::VectorXd> esys_states;
    // Three vectors per present system, in the order q, qdot, qddot; the restore loop skips the
    // same null entries and reads them back in step.
    for (int k = 0; k < c.nesys; ++k) {
        const esys_type* esys = c.esys[k];
        if (esys == nullptr) continue;
        esys_states.push_back(esys->q);
        esys_states.push_back(esys->qdot);
        esys_states.push_back(esys->qddot);
    }

    // The base point goes through the same corrector as the shifted points; otherwise g - g0 would
    // also contain the correction itself, divided by 1e-8.
    for (int k = 0; k < c.nbodies; ++k) correct_body(*c.body[k], newmark);
    for (int k = 0; k < c.nesys; ++k)
        if (c.esys[k] != nullptr) correct_esys(*c.esys[k], t, newmark);
    update_constraint(c, t, simulation_time, dll);
    // A copy, since the evaluations below overwrite c.g. For a switched-off constraint g equals
    // lambda throughout, so its differences are zero.
    const std::vector<double> g0 = c.g;

    // jac must hold one block per body followed by one per external system, as block nbodies + k
    // is written below.
    c.jac_fd.resize(c.jac.size());
    for (int k = 0; k < c.nbodies; ++k) {
        structure_body_type& body = *c.body[k];
        Eigen::MatrixXd& block = c.jac_fd[k];
        block = Eigen::MatrixXd::Zero(body.n_dofs, c.neq);
        body.saved_displacements = body.displacements;
        for (int j = 0; j < body.n_dofs; ++j) {
            // Restarting from the saved vector avoids the rounding left by adding and subtracting
            // h.
            body.displacements = body.saved_displacements;
            body.displacements(j) += h;
            correct_body(body, newmark);
            update_constraint(c, t, simulation_time, dll);
            for (int e = 0; e < c.neq; ++e) block(j, e) = (c.g[e] - g0[e]) / h;
        }
        body.displacements = body.saved_displacements;
        // Brought back before the next body is shifted, so that g0 remains the matching base
        // value.
        correct_body(body, newmark);
    }
    for (int k = 0; k < c.nesys; ++k) {
        esys_type* esys = c.esys[k];
        Eigen::MatrixXd& block = c.jac_fd[c.nbodies + k];
        if (esys == nullptr) continue;
        block = Eigen::MatrixXd::Zero(esys->NDOF, c.neq);
        const Eigen::VectorXd saved = esys->q;
        for (int j = 0; j < esys->NDOF; ++j) {
            esys->q = saved;
            esys->q(j) += h;
            correct_esys(*esys, t, newmark);
            update_constraint(c, t, simulation_time, dll);
            for (int e = 0; e < c.neq; ++e) block(j, e) = (c.g[e] - g0[e]) / h;
        }
        esys->q = saved;
    }

    for (int k = 0; k < c.nbodies; ++k) bodies[k].restore(*c.body[k], newmark);
    std::size_t s = 0;
    for (int k = 0; k < c.nesys; ++k) {
        esys_type* esys = c.esys[k];
        if (esys == nullptr) continue;
        esys->q = esys_states[s++];
        esys->qdot = esys_states[s++];
        esys->qddot = esys_states[s++];
        esys_linear_matrices(*esys, t, newmark);
    }
}

void dnconf(const dnconf_callback& callback, int m, int me, int n, const double* x_start, int /*bound_kind*/,
            const double* lower, const double* upper, const double* /*scale*/, int /*print_level*/,
            int max_iterations, double* x, double& f) {
    if (me != m) {
        solver_failure("Sorry, DNCONF can presently only solve with equality constraints", 1);
        return;
    }
    dnconf_problem problem;
    problem.callback = &callback;
    problem.m = m;
    problem.me = me;
    problem.n = n;
    problem.lower = lower;
    problem.upper = upper;
    problem.max_iterations = max_iterations;
    problem.active.assign(std::max(m, 1), -1);
    problem.g.assign(std::max(m, 1), 0.0);
    problem.g0.assign(std::max(m, 1), 0.0);
    problem.point.assign(std::max(n, 1), 0.0);
    problem.shifted.assign(std::max(n, 1), 0.0);
    // Copied before the remaining input checks, so x holds the unprojected start when they fail.
    std::copy(x_start, x_start + std::max(n, 0), x);

    // lmder needs at least as many residuals as variables.
    const int rows = std::max(me + 1, n);
    // With me = 1 and n = 4 there are 4 rows: the constraint, the objective and two zeros.
    constexpr double tolerance = 1.0e-5;
    constexpr double initial_step_bound = 100.0;
    if (n < 1 || max_iterations < 1) {
        solver_failure("Error in DTNLSPBC_INIT", 2);
        return;
    }
    std::vector<double> fvec(rows, 0.0), fjac(static_cast<std::size_t>(rows) * n, 0.0), diag(n, 1.0), qtf(n),
        wa1(n), wa2(n), wa3(n), wa4(rows);
    std::vector<int> ipvt(n);
    int nfev = 0, njev = 0;
    // Each iteration takes one Jacobian and a few residual evaluations.
    const int max_evaluations = 10 * (max_iterations + 1);
    // Mode 1 lets lmder scale the variables itself and overwrite diag; the 0 before nfev turns off
    // its progress calls.
    const int info = lmder(dnconf_residuals, &problem, rows, n, x, fvec.data(), fjac.data(), rows, tolerance,
                           tolerance, tolerance, max_evaluations, diag.data(), 1, initial_step_bound, 0, &nfev,
                           &njev, ipvt.data(), qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
    for (int j = 0; j < n; ++j) x[j] = std::clamp(x[j], lower[j], upper[j]);
    // Zero is lmder's code for improper input. A negative value comes from the callback, where
    // failed separates a non-finite value from the Jacobian limit; running out of evaluations or
    // Jacobians counts as a normal end.
    if (info == 0) {
        solver_failure("Error in DTNLSPBC_INIT", 2);
        return;
    }
    if (problem.failed) {
        solver_failure("Error in DTNLSPBC_SOLVE", 3);
        return;
    }
    f = problem.last_f;
}

}  // namespace multibody
