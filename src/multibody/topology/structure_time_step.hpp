#pragma once
// The structure-level operations of an implicit Newmark time step of the
// multibody structure: the total residual of every body with the constraint
// forces of the present multipliers, the prediction of all bodies, the
// application of a Newton increment, kinetic and strain energy, start values
// of multipliers and accelerations, the constrained Newton correction through
// the multiplier system, and the check product of that system.
//
// Per body the time step keeps (structure_body_type): system_step_vector_1
// the constraint force G lambda, system_step_vector_2 the total residual r_t =
// r + G lambda, system_step_vector_3 the increment dq, system_step_work_vector
// a work vector and system_step_matrix a work matrix. Per constraint the
// solved blocks W = S^-1 G sit beside its Jacobian blocks (jac_solved).
//
// A driver sequences them; per step, for instance: predict_structure_state,
// then from q = q_p Newton iterations of {clear the loads, set up every body
// (setup_body_step_matrices adds gravity), add further loads, evaluate the
// constraints, compute_structure_residual, solve_constrained_step,
// apply_structure_increment(1), Newmark corrector}.
//
// Numerical failures are not carried on: a singular multiplier matrix, G^T G,
// mass matrix or effective matrix logs "*** ERROR *** Singular <what> in
// structure time step" and throws numerics::model_error; so does a non-finite
// increment ("*** ERROR *** Non-finite increment in structure time step").
//
// External systems (the structure's `external_systems`) take part like
// bodies: per system constraint_force, rhs (its total residual), dq (its
// increment) and solution (its work vector); its effective matrix is the one
// esys_linear_matrices formed, solved by esys_solve. A constraint's blocks
// are its bodies' first, then its systems'. A system singular in a solve
// stops like a body ("*** ERROR *** Singular external-system matrix in
// structure time step"); a constraint whose named system does not exist
// logs "*** ERROR *** External system of a constraint not found in structure
// time step" and throws. The prediction of the systems' states is the
// driver's (esys_predict_states), like their Newmark corrector.
#include <cstdint>

#include "multibody/constraint/constraint_evaluation.hpp"
#include "multibody/constraint/structure.hpp"

namespace multibody {

struct newmark_type;

// Constraint forces, own residuals (compute_body_residual, esys_residual)
// and total residuals of all bodies and external systems. A rigid body gets
// forces and totals in its reference rows only.
void compute_structure_residual(structure_type& structure);

// q += h dq for every body (all coordinates) and external system,
// multipliers += h increments.
void apply_structure_increment(structure_type& structure, double h);

// Newmark prediction of every body (update_body_state); needs deltat > 0 and
// beta > 0 (require_positive_time_step).
void predict_structure_state(structure_type& structure, const newmark_type& newmark);

// Sum over the bodies of 1/2 v^T M v, M from the mass blocks of the last
// assembly.
double structure_kinetic_energy(structure_type& structure);
// Sum over the bodies of 1/2 u_e^T K_ee u_e of the elastic coordinates.
double structure_strain_energy(structure_type& structure);

// Least-squares multipliers of the first constraint from its first body (the
// ones that minimise |r + G lambda|, G the constraint's block of that body,
// which is the body list's first in a model built in the usual order), then
// the structure residual. Nothing without a body or a constraint, or when
// the first constraint holds no body.
void estimate_initial_multipliers(structure_type& structure, const newmark_type& newmark,
                                  const constraint_dll_access& dll = {});

// Accelerations of every body from its own mass matrix and total residual at
// the present coordinates, velocities and multipliers (after a prediction).
void solve_body_accelerations(structure_type& structure, const newmark_type& newmark);

// Start values of a run: checks the constraints at the present positions
// ("*** ERROR *** Not all constraints are satisfied: SUM(ABS(g(i))) = <sum>"
// when the root sum of squares exceeds 1e-8; the run goes on), then solves
// for accelerations and multipliers that make every total residual vanish,
// with the sum of squares of the multipliers as objective (dnconf), from the
// present accelerations and multipliers. The solution is written back and
// evaluated. A solver failure throws numerics::model_error after the
// solver's line; a final total residual above 1e-5 max(1, start residual)
// logs "*** ERROR *** Constraint solver did not converge: residual = <r>"
// and throws. Positions and velocities are not changed.
void satisfy_constraints(structure_type& structure, const newmark_type& newmark,
                         const constraint_dll_access& dll = {});

// The evaluation routine of satisfy_constraints in dnconf's form: loads x
// (accelerations body after body, then the multipliers) into `structure`,
// f = sum of squares of the multipliers, g = the total residuals.
void satisfy_constraints_residual(structure_type& structure, int m, int me, int n, const double* x,
                                  const int* active, double& f, double* g);

// One constrained Newton correction: solves S dq + G dlambda = -r_t,
// G^T dq = -g (a switched-off constraint: dlambda = -lambda) through the
// multiplier system (G^T S^-1 G) dlambda = g - G^T S^-1 r_t. Needs the total
// residuals, the constraints' residuals and blocks, and the bodies' effective
// matrices of this iteration. Writes the multiplier system, the increments
// and the solved blocks.
void solve_constrained_step(structure_type& structure, const newmark_type& newmark);

// y = S dq + G dlambda for every body into its work vector (S built in its
// work matrix), with the global Jacobian in structure_jacobian; bodies are
// numbered by their position in the list. After solve_constrained_step
// y = -r_t.
void multiply_system_matrix(structure_type& structure, const newmark_type& newmark);

}  // namespace multibody
