#pragma once
// Numerical tools beside the constraint evaluation: the forward-difference
// Jacobian of one constraint, and a bounded nonlinear least-squares solver of
// equality constraints (dnconf) on MINPACK's Levenberg-Marquardt method.
#include <functional>

#include "multibody/constraint/constraint_evaluation.hpp"

namespace multibody {

struct newmark_type;

// Forward-difference Jacobian blocks (step 1e-8) of the constraint into
// `jac_fd`: every coordinate of every body, then every state of every
// external system, is perturbed in turn; the Newmark corrector makes
// velocities and accelerations follow, the body matrices are set up again
// (external systems: their matrices at time t) and the constraint is evaluated
// at t, simulation_time. The bodies and systems are left as found: coordinates,
// velocities, accelerations, Euler parameters, matrices and loads; `g` holds
// the last perturbed evaluation.
//
// deltat or beta <= 0 logs "*** ERROR *** Time step must be positive: deltat = <d>"
// (or "*** ERROR *** Newmark beta must be positive: beta = <b>") and throws
// numerics::model_error.
void finite_difference_constraint_jacobian(constraint_type& constraint, double t, double simulation_time,
                                           const newmark_type& newmark, const constraint_dll_access& dll = {});

// The evaluation routine of dnconf: at x (n values) the objective f and the
// m constraint values g; `active` holds m flags, all true (-1).
using dnconf_callback =
    std::function<void(int m, int me, int n, const double* x, const int* active, double& f, double* g)>;

// Minimises sum g_i^2 + f^2 over lower <= x <= upper from x_start: the me
// equality constraints with the objective as one more residual. MINPACK's
// lmder runs on the residuals (padded with zeros to n rows when it needs
// more rows than that); the bounds are kept by evaluating at the point
// projected onto the box, and the result is projected as well. Jacobians are
// forward differences of step 1e-8; tolerances 1e-5; at most max_iterations
// Jacobians. x receives the solution, f the objective of the last residual
// evaluation. bound_kind, scale and print_level are accepted and not used.
//
// Failures go to the log and the numerics status word, and return at once:
// m != me "Sorry, DNCONF can presently only solve with equality constraints"
// (code 1, x and f untouched); input the solver refuses "Error in DTNLSPBC_INIT"
// (code 2); a non-finite residual or Jacobian "Error in DTNLSPBC_SOLVE"
// (code 3). Success leaves the status word as it was.
void dnconf(const dnconf_callback& callback, int m, int me, int n, const double* x_start, int bound_kind,
            const double* lower, const double* upper, const double* scale, int print_level, int max_iterations,
            double* x, double& f);

}  // namespace multibody
