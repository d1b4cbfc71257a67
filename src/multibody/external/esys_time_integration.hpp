#pragma once
// The external systems' share of the structure's implicit Newmark time step:
// the predictor of the states, the residual of the system's equations through
// its plug-in, the solve with the system's effective matrix (the blocks that
// esys_linear_matrices forms) and the update of the states by an increment.
//
// A step of a driver, for instance: esys_predict_states; q = q_pred,
// qdot = qdot_pred, qddot = 0; Newton iterations of {constraint_force = the
// constraints' reactions, esys_residual, rhs = constraint_force +
// residual_vector, esys_solve(rhs) into solution, dq = -solution,
// esys_advance_states(1), qddot = (q - q_pred) / (beta dt^2),
// qdot = qdot_pred + gamma dt qddot}.
#include <cstdint>

#include "multibody/external/esys_block.hpp"

namespace multibody {

struct newmark_type;

// q_pred = q + dt qdot + dt^2 (0.5 - beta) qddot and
// qdot_pred = qdot + (1 - gamma) dt qddot.
void esys_predict_states(esys_type& esys, const newmark_type& newmark);

// residual_vector = constraint_force, then the plug-in's residual procedure
// (when bound) with q, qdot, qddot and residual_vector.
void esys_residual(esys_type& esys);

// Solves E X = B column by column, E the effective matrix in r/q blocks:
// with both kinds of states by block elimination with the Schur complement
// S_rr = A_rr - A_rq A_qq^-1 A_qr, formed and factored on the first solve and
// kept from then on; with r-states only A_rr is factored on every solve; with
// q-states only through the factors of A_qq. B is ldb x nrhs, X ldx x nrhs,
// both column-major. esys_linear_matrices must have run before the first
// solve: a system with q-states whose A_qq is not yet factored logs
// "*** ERROR *** External system <name> solved before its matrices were set
// up" and throws numerics::model_error. A singular block leaves its LAPACK code in the numerics status word.
void esys_solve(esys_type& esys, std::int32_t nrhs, const double* B, std::int32_t ldb, double* X, std::int32_t ldx);

// q += h dq.
void esys_advance_states(esys_type& esys, double h);

}  // namespace multibody
