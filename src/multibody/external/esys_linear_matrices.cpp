/*
 * Fetches M, C and K of the external systems from their plug-ins and turns them into what the time
 * step and the linear model need. One function refreshes a single record and forms its effective
 * blocks; the other runs it over the list and copies M, C and K onto the diagonal of the total
 * matrices. The blocks and the factors of A_qq stay in the record for esys_solve.
 */
#include "multibody/external/esys_linear_matrices.hpp"

#include <cassert>

#include "multibody/body/newmark.hpp"
#include "numerics/linear_solvers.hpp"

namespace multibody {

void esys_linear_matrices(esys_type& esys, double time, const newmark_type& newmark) {
    if (esys.update_proc) {
        esys.update_proc(&esys.instance, &time, esys.q.data(), esys.qdot.data(), esys.qddot.data(), esys.M.data(),
                         esys.C.data(), esys.K.data());
    }
    const Eigen::Index nr = esys.NR;
    const Eigen::Index nq = esys.NQ;
    // Counts a plug-in reported below zero describe no block.
    if (nr < 0 || nq < 0 || esys.M.rows() != nr + nq) return;
    // With beta 0.25, gamma 0.5 and dt 0.1, c_m is 1 / (0.25 * 0.01) = 400 and c_c is 0.5 / (0.25
    // * 0.1) = 20.
    const double c_m = newmark.inv_beta_dt2;
    const double c_c = newmark.gamma_over_beta_dt;
    const auto effective = [&](Eigen::Index row, Eigen::Index col, Eigen::Index rows, Eigen::Index cols) {
        return c_m * esys.M.block(row, col, rows, cols) + c_c * esys.C.block(row, col, rows, cols) +
               esys.K.block(row, col, rows, cols);
    };
    if (nr > 0) {
        esys.A_rr.topLeftCorner(nr, nr) = effective(0, 0, nr, nr);
        if (nq > 0) {
            esys.A_rq.topLeftCorner(nr, nq) = effective(0, nr, nr, nq);
            esys.A_qr.topLeftCorner(nq, nr) = effective(nr, 0, nq, nr);
        }
    }
    if (esys.factor_pending != 0 && nq > 0) {
        // esys_solve refuses to run while this is nonzero, so it is the signal that LU_qq and
        // pivot_q are filled.
        esys.factor_pending = 0;
        esys.A_qq.topLeftCorner(nq, nq) = effective(nr, nr, nq, nq);
        const int n = static_cast<int>(nq);
        numerics::lu_factor(n, esys.A_qq.data(), static_cast<int>(esys.A_qq.rows()), esys.LU_qq.data(),
                            static_cast<int>(esys.LU_qq.rows()), esys.pivot_q.data());
    }
}

void place_esys_matrices(esys_list& list, const newmark_type& newmark, std::int32_t ndofs_n, bool isolated_blade,
                         const esys_total_matrices& total) {
    if (isolated_blade || list.nesys <= 0) return;
    total.TM.setZero();
    total.G.setZero();
    total.TK.setZero();
    total.TK_ELAS.setZero();
    // With ndofs_n 10 and two systems of 6 and 8 states, the blocks start at 0-based rows 10 and
    // 16.
    Eigen::Index offset = ndofs_n;
    for (esys_type& esys : list.systems) {
        esys_linear_matrices(esys, 0.0, newmark);
        const Eigen::Index n = esys.M.rows();
        assert(offset + n <= total.TM.rows() && offset + n <= total.TM.cols());
        total.TM.block(offset, offset, n, n) = esys.M;
        total.G.block(offset, offset, n, n) = esys.C;
        total.TK_ELAS.block(offset, offset, n, n) = esys.K;
        offset += n;
    }
}

}  // namespace multibody
