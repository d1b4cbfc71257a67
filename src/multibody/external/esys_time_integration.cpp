/*
 * Carries an external system through an implicit time step, working on the vectors and matrix
 * blocks kept in its record. The predictor has to run while q, qdot and qddot still hold the
 * previous step; residual, solve and state update then repeat in the Newton iterations. The solve
 * relies on the blocks and factors that esys_linear_matrices left behind and keeps its own Schur
 * factors in the same record.
 */
#include "multibody/external/esys_time_integration.hpp"

#include <cstddef>
#include <string>

#include "multibody/body/newmark.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

void esys_predict_states(esys_type& esys, const newmark_type& newmark) {
    const double dt = newmark.deltat;
    // For beta 0.25, gamma 0.5 and dt 0.1, dt2 is 0.01 * 0.25 = 0.0025 and dt1 is 0.5 * 0.1 =
    // 0.05.
    const double dt2 = dt * dt * (0.5 - newmark.beta);
    const double dt1 = (1.0 - newmark.gamma) * dt;
    for (Eigen::Index i = 0; i < esys.NDOF; ++i) {
        esys.q_pred(i) = esys.q(i) + dt * esys.qdot(i) + dt2 * esys.qddot(i);
        esys.qdot_pred(i) = esys.qdot(i) + dt1 * esys.qddot(i);
    }
}

void esys_residual(esys_type& esys) {
    // Copied anew on each call, because the plug-in overwrites the vector in place;
    // constraint_force itself stays intact for the driver's right-hand side.
    esys.residual_vector = esys.constraint_force;
    if (esys.residual_proc == nullptr) return;
    esys.residual_proc(&esys.instance, esys.q.data(), esys.qdot.data(), esys.qddot.data(),
                       esys.residual_vector.data());
}

void esys_solve(esys_type& esys, std::int32_t nrhs, const double* B, std::int32_t ldb, double* X, std::int32_t ldx) {
    const int nr = esys.NR;
    const int nq = esys.NQ;
    // The factors of A_qq come from the first esys_linear_matrices; without
    // them a solve would read factors that were never formed.
    if (nq > 0 && esys.factor_pending != 0) {
        numerics::stop_program_logged("External system " + esys.name + " solved before its matrices were set up");
    }
    if (nrhs <= 0) return;
    const auto column = [](auto* base, std::int32_t ld, int i) { return base + static_cast<std::ptrdiff_t>(ld) * i; };

    if (nr > 0 && nq > 0) {
        if (esys.schur_ready == 0) {
            esys.schur_ready = -1;
            // Builds Z_qr = A_qq^-1 A_qr column by column, so that no inverse is formed; S_rr is
            // then overwritten by its own factors.
            for (int b = 0; b < nr; ++b)
                numerics::lu_solve(nq, esys.LU_qq.data(), nq, esys.pivot_q.data(), esys.A_qr.col(b).data(), 1,
                                   esys.Z_qr.col(b).data());
            esys.S_rr.noalias() = -esys.A_rq * esys.Z_qr;
            esys.S_rr += esys.A_rr;
            numerics::lu_factor(nr, esys.S_rr.data(), nr, esys.S_rr.data(), nr, esys.pivot_r.data());
        }
        // The work matrices grow to the largest nrhs seen and are not shrunk; old contents need no
        // copy, since each column is filled before it is read.
        if (nrhs > esys.nrhs_capacity) {
            esys.work_r = Eigen::MatrixXd::Zero(nr, nrhs);
            esys.work_q = Eigen::MatrixXd::Zero(nq, nrhs);
            esys.nrhs_capacity = nrhs;
        }
        // Scalar example: A_rr 4, A_rq 2, A_qr 2, A_qq 2 give Z_qr 1 and S_rr 4 - 2 = 2. For b =
        // (6, 4), w_q = 2, w_r = 6 - 4 = 2 and x_r = 1; then w_q = 4 - 2 = 2 and x_q = 1.
        for (int i = 0; i < nrhs; ++i) {
            const double* b = column(B, ldb, i);
            double* x = column(X, ldx, i);
            auto w_r = esys.work_r.col(i);
            auto w_q = esys.work_q.col(i);
            const Eigen::Map<const Eigen::VectorXd> b_r(b, nr), b_q(b + nr, nq);
            Eigen::Map<Eigen::VectorXd> x_r(x, nr);
            w_r = b_r;
            numerics::lu_solve(nq, esys.LU_qq.data(), nq, esys.pivot_q.data(), b + nr, 1, w_q.data());
            w_r.noalias() -= esys.A_rq * w_q;
            numerics::lu_solve(nr, esys.S_rr.data(), nr, esys.pivot_r.data(), w_r.data(), 1, x);
            // w_q held A_qq^-1 b_q for the reduction above, so b_q is loaded again before the
            // q-states are recovered from x_r.
            w_q = b_q;
            w_q.noalias() -= esys.A_qr * x_r;
            numerics::lu_solve(nq, esys.LU_qq.data(), nq, esys.pivot_q.data(), w_q.data(), 1, x + nr);
        }
        return;
    }
    if (nr > 0) {
        // The factors go to LU_rr, so A_rr keeps its values and can be factored again on the next
        // call.
        numerics::lu_factor(nr, esys.A_rr.data(), nr, esys.LU_rr.data(), nr, esys.pivot_r.data());
        for (int i = 0; i < nrhs; ++i)
            numerics::lu_solve(nr, esys.LU_rr.data(), nr, esys.pivot_r.data(), column(B, ldb, i), 1,
                               column(X, ldx, i));
        return;
    }
    if (nq > 0) {
        for (int i = 0; i < nrhs; ++i)
            numerics::lu_solve(nq, esys.LU_qq.data(), nq, esys.pivot_q.data(), column(B, ldb, i), 1,
                               column(X, ldx, i));
    }
}

void esys_advance_states(esys_type& esys, double h) {
    for (Eigen::Index i = 0; i < esys.NDOF; ++i) esys.q(i) += h * esys.dq(i);
}

}  // namespace multibody
