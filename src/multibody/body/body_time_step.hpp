#pragma once
// One body through an implicit Newmark time step: the predictor of its state,
// the corrector that turns trial coordinates into accelerations and
// velocities, the residual of its equations of motion, the solution of its
// effective system by condensation of the elastic coordinates, a difference
// Jacobian of the residual, and a difference stiffness of its loads.
//
// The Newmark constants are those of the model's newmark_type; the effective
// matrix K + inv_beta_dt2 M + gamma_over_beta_dt C is the one the body matrix
// assembly formed and factored (effective_rr, effective_er, effective_re and
// the factor of effective_ee). A rigid body takes part with its reference
// coordinates only.
#include <cstdint>

#include <Eigen/Core>

#include "multibody/body/structure_body.hpp"

namespace multibody {

struct newmark_type;

// A time step needs deltat > 0 and beta > 0 (the reader accepts any value):
// otherwise logs "*** ERROR *** Time step must be positive: deltat = <d>" or
// "*** ERROR *** Newmark beta must be positive: beta = <b>" and throws
// numerics::model_error.
void require_positive_time_step(const newmark_type& newmark);

// Predicted coordinates q + dt v + dt^2 (1/2 - beta) a and velocities
// v + (1 - gamma) dt a, and the same for the Euler parameters; the state is
// not changed.
void update_body_state(structure_body_type& body, const newmark_type& newmark);

// Corrector at trial coordinates x (n entries): displacements = x,
// a = (x - q_p) / (beta dt^2), v = v_p + gamma dt a; then the residual.
void body_step_residual(structure_body_type& body, const Eigen::Ref<const Eigen::VectorXd>& x,
                        const newmark_type& newmark);

// residual = M a + C v + K u + (velocity-dependent inertia forces) - loads,
// with the body's own mass (plus its added mass), damping and stiffness; the
// external coupling matrices do not enter. A rigid body gets its reference
// rows only, the elastic rows 0.
void compute_body_residual(structure_body_type& body);

// Q(:, c) = K^-1 P(:, c) for c = 1..m (column-major, leading dimensions lp and
// lq >= n), K the effective matrix; the reference block is condensed once per
// assembly. A rigid body solves its reference block only and gets zero
// elastic rows. A failed factorisation (of the assembly's elastic block or of
// the condensed reference block) logs "*** ERROR *** Singular effective matrix
// in structure time step" and throws numerics::model_error.
void add_body_to_system(structure_body_type& body, int m, const double* P, int lp, double* Q, int lq,
                        const newmark_type& newmark);

// Forward-difference Jacobian (step 1e-4) of the residual with respect to the
// coordinates, through the corrector; the body's coordinates, velocities,
// accelerations and residual are restored afterwards.
Eigen::MatrixXd body_residual_jacobian(structure_body_type& body, const newmark_type& newmark);

// assemble_body_matrices with the frame step (Euler parameter corrector) and
// the element updates. Adds gravity to the load vector again: the caller
// clears the loads before a round of assemblies.
void setup_body_step_matrices(structure_body_type& body, const newmark_type& newmark);

// Forward-difference stiffness (step 1e-6) of the body's loads with respect
// to its coordinates, -(dL/dq), into `stiffness` (n x n). Rotation
// coordinates are perturbed by turning the frame about the body axis. The
// coordinates, Euler parameters and load vector are restored.
void body_load_stiffness(structure_body_type& body, Eigen::MatrixXd& stiffness, const newmark_type& newmark);

}  // namespace multibody
