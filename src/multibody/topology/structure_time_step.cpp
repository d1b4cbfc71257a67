/*
 * Advances the coupled equations of bodies, external systems and constraint multipliers by one
 * linearised step, and finds consistent accelerations and multipliers for the start. Data passes
 * through work vectors stored in the bodies and systems: compute_structure_residual leaves the
 * total residuals r_t there, solve_constrained_step turns them into increments, and
 * apply_structure_increment adds those, scaled, to the state. The constraint equations are kept
 * apart from the bodies, so the only matrix spanning several bodies has the size of the multiplier
 * vector. Several functions borrow the same work vectors as scratch space, so the order of calls
 * matters. Singular matrices and non-finite increments stop the program.
 */
#include "multibody/topology/structure_time_step.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "multibody/body/body_matrices.hpp"
#include "multibody/body/body_time_step.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/constraint/constraint_solver.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/external/esys_time_integration.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/numerics_error.hpp"

namespace multibody {

namespace {

// Completes a message from the name of the matrix: "mass matrix" gives "Singular mass matrix in
// structure time step". Callers rely on it not returning and use their solution vector straight
// after the check.
[[noreturn]] void stop_singular(const std::string& what) {
    numerics::stop_program_logged("Singular " + what + " in structure time step");
}

// The external systems of the structure, in list order (none without a list).
std::deque<esys_type>* systems_of(structure_type& structure) {
    // Points at the structure's own list, so changes made through it are permanent. Callers have
    // to test for null before looping.
    return structure.external_systems != nullptr ? &structure.external_systems->systems : nullptr;
}

// A constraint's item k (0-based): its bodies first, then its external
// systems. Returns the item's work vector y.
Eigen::VectorXd& item_work(constraint_type& c, int k) {
    // With two bodies and one system, k = 0 and 1 give the bodies and k = 2 gives esys[0]. The
    // vector belongs to the item, not to the constraint, so constraints sharing a body accumulate
    // into the same storage. k must stay below item_count.
    return k < c.nbodies ? c.body[k]->system_step_work_vector : c.esys[k - c.nbodies]->solution;
}

int item_count(const constraint_type& c) { return c.nbodies + c.nesys; }

// Items of two constraints are the same when they are the same body or the
// same system (an unset reference matches nothing).
bool same_item(const constraint_type& a, int ka, const constraint_type& b, int kb) {
    const bool body_a = ka < a.nbodies, body_b = kb < b.nbodies;
    // A body and a system are different kinds of item, so their addresses are not compared at all.
    if (body_a != body_b) return false;
    const void* pa = body_a ? static_cast<const void*>(a.body[ka]) : a.esys[ka - a.nbodies];
    const void* pb = body_b ? static_cast<const void*>(b.body[kb]) : b.esys[kb - b.nbodies];
    return pa != nullptr && pa == pb;
}

// Every attached system must exist: a constraint naming an unknown system
// cannot take part in the step.
void require_attached_systems(const structure_type& structure) {
    // Runs ahead of the loops over constraint items, which dereference c.esys[j] without a test of
    // their own.
    for (const constraint_type& c : structure.constraints)
        for (int j = 0; j < c.nesys; ++j)
            if (c.esys[j] == nullptr) {
                numerics::stop_program_logged("External system of a constraint not found in structure time step");
            }
}

// X = E^-1 B with a system's iteration matrix E (leading dimensions NDOF).
// A singular factor shows in the status of its factorisation or, when a
// later solve has reset that status, in a solution that is not finite.
void solve_system(esys_type& system, int nrhs, const double* B, double* X) {
    // Clears a status left by an earlier solve, which the check below would otherwise take for a
    // failure of this system.
    numerics::set_numerics_error(0);
    esys_solve(system, nrhs, B, system.NDOF, X, system.NDOF);
    // A view of X, not a copy, so the finiteness test reads exactly what the solver wrote.
    const Eigen::Map<const Eigen::MatrixXd> solution(X, system.NDOF, std::max(nrhs, 0));
    if (numerics::get_numerics_error() != 0 || !solution.allFinite()) stop_singular("external-system matrix");
}

// S_k^-1 B for item k of a constraint: the body's effective matrix or the
// system's iteration matrix.
void solve_item(constraint_type& c, int k, int nrhs, const double* B, double* X, const newmark_type& newmark) {
    // B and X are passed with the item's full number of degrees of freedom as leading dimension. A
    // Jacobian block handed in here must therefore have exactly n_dofs rows for a body or NDOF
    // rows for a system, otherwise its columns would be read shifted.
    if (k < c.nbodies) {
        structure_body_type& body = *c.body[k];
        add_body_to_system(body, nrhs, B, body.n_dofs, X, body.n_dofs, newmark);
    } else {
        solve_system(*c.esys[k - c.nbodies], nrhs, B, X);
    }
}

// Catches NaN and infinity before an increment can reach the state, also where the solver reported
// no error.
void require_finite(const Eigen::VectorXd& v) {
    if (!v.allFinite()) {
        numerics::stop_program_logged("Non-finite increment in structure time step");
    }
}

// Rows of a body that take part: all, or the reference ones of a rigid body.
int active_rows(const structure_body_type& body) {
    // The reference degrees of freedom come first in a body's vectors, so the count can be used
    // directly as head(m) or topRows(m).
    return body.rigid != 0 ? body.n_reference_dofs : body.n_dofs;
}

// A view of the constraint's stored multipliers, one per equation. It copies nothing and must not
// outlive the constraint or a resize of lambda.
Eigen::Map<const Eigen::VectorXd> multipliers_of(const constraint_type& c) {
    return {c.lambda.data(), static_cast<Eigen::Index>(c.neq)};
}

// o_c, the first entry (0-based) of each constraint in the multiplier vector.
std::vector<int> constraint_offsets(const structure_type& structure) {
    // Running sum of the equation counts in list order: counts 6, 0, 3 give offsets 0, 6, 6. A
    // constraint without equations shares its offset with the next one and owns no entries.
    std::vector<int> offsets;
    int o = 0;
    for (const constraint_type& c : structure.constraints) {
        offsets.push_back(o);
        o += c.neq;
    }
    return offsets;
}

// Euclidean norm over the r_t of the bodies taken as one long vector. The external systems do not
// enter it, and compute_structure_residual must have run for the present state.
double total_residual_norm(const structure_type& structure) {
    double sum = 0.0;
    for (const structure_body_type& body : structure.bodies) sum += body.system_step_vector_2.squaredNorm();
    return std::sqrt(sum);
}

}  // namespace

// Computes r_t = residual + G lambda for each body and system. The constraint forces G lambda are
// summed over the constraints first, because one body may be held by several of them. A body
// residual of 5 with a constraint force of -5 gives r_t = 0, which is equilibrium.
void compute_structure_residual(structure_type& structure) {
    require_attached_systems(structure);
    std::deque<esys_type>* systems = systems_of(structure);
    // The forces are accumulated with += below, so whatever the previous evaluation left has to go
    // first.
    for (structure_body_type& body : structure.bodies) body.system_step_vector_1.setZero();
    if (systems != nullptr)
        for (esys_type& system : *systems) system.constraint_force.setZero();
    for (constraint_type& c : structure.constraints) {
        const auto lambda = multipliers_of(c);
        for (int k = 0; k < c.nbodies; ++k) {
            structure_body_type& body = *c.body[k];
            const int m = active_rows(body);
            body.system_step_vector_1.head(m).noalias() += c.jac[k].topRows(m) * lambda;
        }
        for (int j = 0; j < c.nesys; ++j) c.esys[j]->constraint_force.noalias() += c.jac[c.nbodies + j] * lambda;
    }
    for (structure_body_type& body : structure.bodies) compute_body_residual(body);
    if (systems != nullptr)
        for (esys_type& system : *systems) esys_residual(system);
    // For a rigid body just the reference rows are written; its other rows of system_step_vector_2
    // keep their earlier contents.
    for (structure_body_type& body : structure.bodies) {
        const int m = active_rows(body);
        body.system_step_vector_2.head(m) = body.residual.head(m) + body.system_step_vector_1.head(m);
    }
    if (systems != nullptr)
        for (esys_type& system : *systems) system.rhs = system.residual_vector + system.constraint_force;
}

// Needs the increments of a preceding solve_constrained_step. They are multiplied by h here: an
// increment of 2 with h = 0.01 moves a displacement by 0.02.
void apply_structure_increment(structure_type& structure, double h) {
    for (structure_body_type& body : structure.bodies) body.displacements += h * body.system_step_vector_3;
    // Without constraint equations the solve does not set multiplier_increments, so they must not
    // be read.
    if (structure.n_constraint_equations > 0) structure.constraint_multipliers += h * structure.multiplier_increments;
    if (std::deque<esys_type>* systems = systems_of(structure))
        for (esys_type& system : *systems) esys_advance_states(system, h);
}

// The time step is checked before the first body is touched, so a bad value cannot leave some
// bodies updated and others not.
void predict_structure_state(structure_type& structure, const newmark_type& newmark) {
    require_positive_time_step(newmark);
    for (structure_body_type& body : structure.bodies) update_body_state(body, newmark);
}

// Sums 0.5 v^T M v with M taken block by block; the coupling block mass_er is stored once and used
// a second time transposed. With mass_rr = 2, mass_er = 1, mass_ee = 3 and v = (1, 2), y = (4, 7)
// and T = 0.5 (4 + 14) = 9. Overwrites system_step_work_vector, so it must not be called while
// that vector holds a result still needed.
double structure_kinetic_energy(structure_type& structure) {
    double T = 0.0;
    for (structure_body_type& body : structure.bodies) {
        const int r = body.n_reference_dofs;
        const int e = body.n_elastic_dofs;
        const auto v_r = body.velocities.head(r);
        const auto v_e = body.velocities.tail(e);
        Eigen::VectorXd& y = body.system_step_work_vector;
        y.setZero();
        // Reads the upper triangle of mass_rr alone; entries below the diagonal have no effect.
        y.head(r).noalias() += body.mass_rr.selfadjointView<Eigen::Upper>() * v_r;
        y.head(r).noalias() += body.mass_er.transpose() * v_e;
        y.tail(e).noalias() += body.mass_er * v_r;
        y.tail(e).noalias() += body.mass_ee * v_e;
        T += 0.5 * body.velocities.dot(y);
    }
    return T;
}

// Sums 0.5 u^T K u over the elastic displacements; the reference ones contribute nothing. With K =
// 4 and u = 0.5, y = 2 and V = 0.5. It reads only the upper triangle of stiffness_ee and
// overwrites the head of system_step_work_vector.
double structure_strain_energy(structure_type& structure) {
    double V = 0.0;
    for (structure_body_type& body : structure.bodies) {
        const int e = body.n_elastic_dofs;
        const auto u = body.displacements.tail(e);
        auto y = body.system_step_work_vector.head(e);
        y.noalias() = body.stiffness_ee.selfadjointView<Eigen::Upper>() * u;
        V += 0.5 * u.dot(y);
    }
    return V;
}

// Finds the multipliers of the first constraint that best balance the residual of its first body,
// in the least-squares sense: G^T G x = -G^T r. For G = (1, 2) and r = (3, 1) this is 5x = -5, so
// x = -1, and the remainder (2, -1) is orthogonal to G. The columns of G must be independent, or
// the product is singular and the program stops.
void estimate_initial_multipliers(structure_type& structure, const newmark_type& newmark,
                                  const constraint_dll_access& dll) {
    if (structure.bodies.empty() || structure.constraints.empty()) return;
    constraint_type& c = structure.constraints.front();
    // The first constraint's own first body: its Jacobian block has that
    // body's rows, whatever body heads the list.
    if (c.nbodies < 1 || c.body.empty() || c.body.front() == nullptr || c.jac.empty()) return;
    structure_body_type& body = *c.body.front();
    setup_body_step_matrices(body, newmark);
    compute_body_residual(body);
    update_constraint_at_start(c, dll);
    // Bound after the constraint update, so that the product uses the Jacobian of the present
    // state.
    const Eigen::MatrixXd& G = c.jac.front();
    const Eigen::MatrixXd A = G.transpose() * G;
    const Eigen::VectorXd b = -G.transpose() * body.residual;
    Eigen::VectorXd x(c.neq);
    numerics::solve_linear_system_lu(c.neq, A.data(), c.neq, b.data(), x.data());
    if (numerics::get_numerics_error() != 0 || !x.allFinite()) stop_singular("constraint Jacobian product");
    // The first constraint has offset 0, so its values fill the first neq entries; the multipliers
    // of later constraints stay as they were.
    for (int i = 0; i < c.neq; ++i) structure.constraint_multipliers(i) = x(i);
    // Brings the stored residuals in line with the new multipliers.
    compute_structure_residual(structure);
}

// Solves M a = -r for each body in turn, where r is the total residual at zero acceleration and
// the multipliers are held fixed. With a mass of 2 and r = 10, x = 5 and the acceleration is -5.
void solve_body_accelerations(structure_type& structure, const newmark_type& newmark) {
    predict_structure_state(structure, newmark);
    for (structure_body_type& body : structure.bodies) {
        const int r = body.n_reference_dofs;
        const int e = body.n_elastic_dofs;
        const int n = body.n_dofs;
        // Must come before the residual is evaluated; otherwise r would already contain inertia
        // forces of the old acceleration.
        body.accelerations.setZero();
        setup_body_step_matrices(body, newmark);
        compute_structure_residual(structure);
        Eigen::MatrixXd& M = body.system_step_matrix;
        M.resize(n, n);
        // The dense solver reads the full matrix, so the upper triangle is expanded to both sides
        // here.
        M.topLeftCorner(r, r) = body.mass_rr.selfadjointView<Eigen::Upper>();
        M.bottomLeftCorner(e, r) = body.mass_er;
        M.topRightCorner(r, e) = body.mass_er.transpose();
        M.bottomRightCorner(e, e) = body.mass_ee;
        Eigen::VectorXd x(n);
        numerics::solve_linear_system(n, M.data(), n, body.system_step_vector_2.data(), 1, x.data());
        if (numerics::get_numerics_error() != 0 || !x.allFinite()) stop_singular("mass matrix");
        body.accelerations = -x;
        // Refreshes the residuals with the acceleration just found, so the function ends with
        // residuals that match the state.
        compute_structure_residual(structure);
    }
}

// Callback for the optimiser: x holds the accelerations of the bodies in list order, then the
// multipliers. With 6 degrees of freedom and n = 8, x[6] and x[7] are multipliers. The objective f
// is the sum of squared multipliers and g receives the body residuals. Each call overwrites the
// accelerations and multipliers of the structure, so afterwards it holds the last point tried.
void satisfy_constraints_residual(structure_type& structure, int /*m*/, int /*me*/, int n, const double* x,
                                  const int* /*active*/, double& f, double* g) {
    int p = 0;
    for (structure_body_type& body : structure.bodies) {
        body.accelerations = Eigen::Map<const Eigen::VectorXd>(x + p, body.n_dofs);
        p += body.n_dofs;
    }
    f = 0.0;
    for (int i = 0; p + i < n; ++i) {
        structure.constraint_multipliers(i) = x[p + i];
        f += x[p + i] * x[p + i];
    }
    compute_structure_residual(structure);
    p = 0;
    for (const structure_body_type& body : structure.bodies) {
        std::copy(body.system_step_vector_2.data(), body.system_step_vector_2.data() + body.n_dofs, g + p);
        p += body.n_dofs;
    }
}

// Looks for accelerations and multipliers that make the body residuals vanish, preferring the
// smallest multipliers when several sets would do. Displacements are not corrected: violated
// constraints are only reported. The result is left in the structure itself.
void satisfy_constraints(structure_type& structure, const newmark_type& newmark, const constraint_dll_access& dll) {
    require_positive_time_step(newmark);
    structure_type& current_structure = structure;
    int nq = 0;
    for (structure_body_type& body : current_structure.bodies) {
        nq += body.n_dofs;
        assemble_body_matrices(body, false, true, newmark);
    }
    int nl = 0;
    for (constraint_type& c : current_structure.constraints) {
        nl += c.neq;
        update_constraint_at_start(c, dll);
    }
    double squares = 0.0, absolute = 0.0;
    for (constraint_type& c : current_structure.constraints) {
        update_constraint_at_start(c, dll);
        for (int e = 0; e < c.neq; ++e) {
            squares += c.g[e] * c.g[e];
            absolute += std::abs(c.g[e]);
        }
    }
    // The test uses the root of the squares, the message the sum of absolute values: g = (3e-8,
    // 4e-8) has norm 5e-8, exceeds the limit and logs 7e-8. The calculation then continues.
    if (std::sqrt(squares) > 1.0e-8)
        numerics::log("*** ERROR *** Not all constraints are satisfied: SUM(ABS(g(i))) = ", absolute);

    const int n = nq + nl;
    if (n == 0) return;
    // Start from the present accelerations and multipliers.
    std::vector<double> start(n), lower(n, -1000000.0), upper(n, 1000000.0), scale(n, 1.0), solution(n, 0.0);
    int p = 0;
    for (const structure_body_type& body : current_structure.bodies) {
        std::copy(body.accelerations.data(), body.accelerations.data() + body.n_dofs, start.begin() + p);
        p += body.n_dofs;
    }
    for (int i = 0; i < nl; ++i) start[p + i] = current_structure.constraint_multipliers(i);

    // Holds the structure by reference, so evaluations inside the optimiser act on the real model
    // and not on a copy.
    const dnconf_callback callback = [&current_structure](int m, int me, int nx, const double* x, const int* active,
                                                           double& f, double* g) {
        satisfy_constraints_residual(current_structure, m, me, nx, x, active, f, g);
    };
    // At least one element, so that the optimiser gets a valid array even when there are no
    // degrees of freedom.
    std::vector<double> g(std::max(nq, 1));
    std::vector<int> active(std::max(nq, 1), -1);
    double objective = 0.0;
    // Evaluates the starting point to obtain the reference for the convergence test at the end.
    callback(nq, nq, n, start.data(), active.data(), objective, g.data());
    const double start_residual = total_residual_norm(current_structure);

    // Reset so that the code read after the call can only come from the optimiser.
    numerics::set_numerics_error(0);
    dnconf(callback, nq, nq, n, start.data(), 0, lower.data(), upper.data(), scale.data(), 3, 100, solution.data(),
           objective);
    const int code = numerics::get_numerics_error();
    if (code != 0) numerics::stop_program("constraint solver failed, code " + std::to_string(code));

    // The optimiser's last trial need not be its solution. This call writes the solution into the
    // structure and renews the residuals.
    callback(nq, nq, n, solution.data(), active.data(), objective, g.data());
    const double residual = total_residual_norm(current_structure);
    // Relative to the start, but never stricter than 1e-5: a starting norm of 200 allows 2e-3, one
    // of 0.1 allows 1e-5. Written as a negated <= so that a NaN residual also counts as failure.
    if (!(residual <= 1.0e-5 * std::max(1.0, start_residual))) {
        numerics::stop_program_after_line("constraint solver did not converge",
                                          "*** ERROR *** Constraint solver did not converge: residual = ", residual);
    }
}

// Solves S dq + G dlambda = -r_t together with G^T dq = -g by eliminating dq. With S = 2, G = 1,
// r_t = 4 and g = 1: the multiplier matrix is 0.5, y = 2, the right-hand side 1 - 2 = -1 and
// dlambda = -2, so dq = (2 - 4) / 2 = -1, which meets both equations. The residuals, g and the
// Jacobians must be current before the call.
void solve_constrained_step(structure_type& structure, const newmark_type& newmark) {
    require_attached_systems(structure);
    std::deque<esys_type>* systems = systems_of(structure);
    // Must equal the sum of neq over the constraints, since the blocks are placed by offsets built
    // from that sum.
    const int nl = structure.n_constraint_equations;
    Eigen::MatrixXd& A = structure.multiplier_matrix;
    Eigen::VectorXd& rhs = structure.multiplier_rhs;
    A = Eigen::MatrixXd::Zero(nl, nl);
    rhs = Eigen::VectorXd::Zero(nl);
    // Without constraints the whole block below is skipped and these zeros are the y of the last
    // stage, which then reduces to dq = -S^-1 r_t.
    for (structure_body_type& body : structure.bodies) body.system_step_work_vector.setZero();
    if (systems != nullptr)
        for (esys_type& system : *systems) system.solution.setZero();

    if (!structure.constraints.empty()) {
        const std::vector<int> offsets = constraint_offsets(structure);
        // W = S^-1 G for every block: bodies, then external systems.
        for (constraint_type& c : structure.constraints) {
            c.jac_solved.resize(c.jac.size());
            for (int k = 0; k < item_count(c); ++k) {
                c.jac_solved[k].resize(c.jac[k].rows(), c.neq);
                if (c.neq > 0) solve_item(c, k, c.neq, c.jac[k].data(), c.jac_solved[k].data(), newmark);
            }
        }
        // Multiplier matrix G^T S^-1 G, block row by block row.
        const int nc = static_cast<int>(structure.constraints.size());
        // The upper blocks are computed for c2 > c1 and mirrored below the diagonal.
        for (int c1 = 0; c1 < nc; ++c1) {
            const constraint_type& a = structure.constraints[c1];
            const int o1 = offsets[c1];
            for (int k = 0; k < item_count(a); ++k)
                A.block(o1, o1, a.neq, a.neq).noalias() += a.jac[k].transpose() * a.jac_solved[k];
            for (int c2 = c1 + 1; c2 < nc; ++c2) {
                const constraint_type& b = structure.constraints[c2];
                const int o2 = offsets[c2];
                // Two constraints are coupled only through an item they share. Without one, both
                // off-diagonal blocks keep their initial zeros.
                bool matched = false;
                for (int k1 = 0; k1 < item_count(a); ++k1)
                    for (int k2 = 0; k2 < item_count(b); ++k2) {
                        if (!same_item(a, k1, b, k2)) continue;
                        A.block(o1, o2, a.neq, b.neq).noalias() += a.jac[k1].transpose() * b.jac_solved[k2];
                        matched = true;
                    }
                if (matched) A.block(o2, o1, b.neq, a.neq) = A.block(o1, o2, a.neq, b.neq).transpose();
            }
        }
        // y = S^-1 r_t.
        for (structure_body_type& body : structure.bodies)
            add_body_to_system(body, 1, body.system_step_vector_2.data(), body.n_dofs,
                               body.system_step_work_vector.data(), body.n_dofs, newmark);
        if (systems != nullptr)
            for (esys_type& system : *systems) solve_system(system, 1, system.rhs.data(), system.solution.data());
        // Right-hand side g - G^T y; a switched-off constraint asks for -lambda alone.
        for (int ci = 0; ci < nc; ++ci) {
            constraint_type& c = structure.constraints[ci];
            const int o = offsets[ci];
            if (c.active != 0) {
                for (int e = 0; e < c.neq; ++e) rhs(o + e) = c.g[e];
                for (int k = 0; k < item_count(c); ++k)
                    rhs.segment(o, c.neq).noalias() -= c.jac[k].transpose() * item_work(c, k);
            } else {
                // The row becomes 1 * dlambda = -lambda, so a stored multiplier of 3 gets the
                // increment -3. Clearing the columns as well keeps this increment out of the
                // equations of the other constraints.
                for (int e = 0; e < c.neq; ++e) rhs(o + e) = -c.lambda[e];
                A.middleRows(o, c.neq).setZero();
                A.middleCols(o, c.neq).setZero();
                for (int e = 0; e < c.neq; ++e) A(o + e, o + e) = 1.0;
            }
        }
        if (nl > 0) {
            Eigen::VectorXd x(nl);
            numerics::solve_linear_system_lu(nl, A.data(), nl, rhs.data(), x.data());
            if (numerics::get_numerics_error() != 0) stop_singular("multiplier matrix");
            require_finite(x);
            // Stored only after both checks, so no unusable solution reaches the structure.
            structure.multiplier_increments = x;
        }
        // y = -G dlambda.
        for (structure_body_type& body : structure.bodies) body.system_step_work_vector.setZero();
        if (systems != nullptr)
            for (esys_type& system : *systems) system.solution.setZero();
        for (int ci = 0; ci < nc; ++ci) {
            constraint_type& c = structure.constraints[ci];
            // A switched-off constraint exerts no force on its items, although its multiplier does
            // receive an increment.
            if (c.active == 0) continue;
            const auto dl = structure.multiplier_increments.segment(offsets[ci], c.neq);
            for (int k = 0; k < item_count(c); ++k) item_work(c, k).noalias() -= c.jac[k] * dl;
        }
    }
    // dq = S^-1 (y - r_t).
    for (structure_body_type& body : structure.bodies) {
        body.system_step_work_vector -= body.system_step_vector_2;
        add_body_to_system(body, 1, body.system_step_work_vector.data(), body.n_dofs, body.system_step_vector_3.data(),
                           body.n_dofs, newmark);
        require_finite(body.system_step_vector_3);
    }
    if (systems != nullptr)
        for (esys_type& system : *systems) {
            // The work vector becomes the right-hand side and dq the result, so input and output
            // of the solve stay separate arrays.
            system.solution -= system.rhs;
            solve_system(system, 1, system.solution.data(), system.dq.data());
            require_finite(system.dq);
        }
}

// Multiplies the assembled matrices by the increments of the last solve: each body's
// system_step_work_vector receives S dq + G dlambda, the left side of its equation. Rebuilds
// structure_jacobian, body_dof_offsets and system_step_matrix on the way. External systems have no
// rows here.
void multiply_system_matrix(structure_type& structure, const newmark_type& newmark) {
    auto& offsets = structure.body_dof_offsets;
    offsets.assign(structure.bodies.size(), 0);
    int nq = 0;
    for (std::size_t b = 0; b < structure.bodies.size(); ++b) {
        // Bodies with 6, 12 and 6 degrees of freedom start at rows 0, 6 and 18.
        offsets[b] = nq;
        nq += structure.bodies[b].n_dofs;
    }
    int nl = 0;
    for (const constraint_type& c : structure.constraints) nl += c.neq;
    Eigen::MatrixXd& J = structure.structure_jacobian;
    J = Eigen::MatrixXd::Zero(nq, nl);
    int column = 0;
    for (const constraint_type& c : structure.constraints) {
        for (int k = 0; k < c.nbodies; ++k) {
            // The pointer difference is the body's index in the list, so the constraint must refer
            // to elements of structure.bodies itself and not to copies.
            const auto position = c.body[k] - structure.bodies.data();
            J.block(offsets[position], column, c.body[k]->n_dofs, c.neq) = c.jac[k];
        }
        column += c.neq;
    }
    // An empty vector when there are no equations, so multiplier_increments is not accessed in
    // that case.
    const Eigen::VectorXd increments =
        nl > 0 ? Eigen::VectorXd(structure.multiplier_increments.head(nl)) : Eigen::VectorXd::Zero(0);
    for (std::size_t b = 0; b < structure.bodies.size(); ++b) {
        structure_body_type& body = structure.bodies[b];
        const int r = body.n_reference_dofs;
        const int e = body.n_elastic_dofs;
        const int n = body.n_dofs;
        Eigen::MatrixXd& S = body.system_step_matrix;
        S.resize(n, n);
        S.topLeftCorner(r, r) = body.effective_rr;
        S.bottomLeftCorner(e, r) = body.effective_er;
        // In the symmetric case the upper coupling block is derived from effective_er and
        // effective_re is not read; otherwise the two blocks are independent.
        if (newmark.symmetry == 1) {
            S.topRightCorner(r, e) = body.effective_er.transpose();
        } else {
            S.topRightCorner(r, e) = body.effective_re;
        }
        S.bottomRightCorner(e, e) = body.effective_ee;
        body.system_step_work_vector.noalias() = S * body.system_step_vector_3;
        if (nl > 0) body.system_step_work_vector.noalias() += J.middleRows(offsets[b], n) * increments;
    }
}

}  // namespace multibody
