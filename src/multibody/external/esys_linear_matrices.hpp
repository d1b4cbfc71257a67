#pragma once
// The external systems' part of the linear model: the mass, damping and
// stiffness matrices their plug-ins return, and the blocks of the Newmark
// effective matrix E = c_m M + c_c C + K (c_m = 1/(beta dt^2),
// c_c = gamma/(beta dt)) that the time-stepping solve uses.
#include <cstdint>

#include <Eigen/Core>

#include "multibody/external/esys_block.hpp"

namespace multibody {

struct newmark_type;

// Calls the plug-in's update (when bound) with the system's initial states at
// `time`, then forms A_rr (NR > 0), A_rq and A_qr (NR > 0 and NQ > 0) anew;
// A_qq and its LU factors only on the first call with NQ > 0
// (factor_pending). A singular A_qq leaves its LAPACK code in the numerics
// status word and is not reported.
void esys_linear_matrices(esys_type& esys, double time, const newmark_type& newmark);

// The total matrices of one operational point (order ndofs_n + the NDOF of
// all systems): mass TM, gyroscopic G, stiffness TK and elastic stiffness
// TK_ELAS.
struct esys_total_matrices {
    Eigen::MatrixXd& TM;
    Eigen::MatrixXd& G;
    Eigen::MatrixXd& TK;
    Eigen::MatrixXd& TK_ELAS;
};

// The external systems' blocks of the total matrices, as the structural set-up
// of an operational point places them. Nothing for an isolated blade or a
// model without systems; otherwise all four matrices are zeroed, then for each
// system in list order, at offset o = ndofs_n + the NDOF of the systems before
// it, esys_linear_matrices(system, 0.0) and M into TM, C into G and K into
// TK_ELAS (rows and columns o+1 .. o+NDOF, unchanged). TK keeps zeros there:
// nothing couples the systems with each other or with the structure in this
// step. The matrices must be square of order ndofs_n + sum of NDOF at least.
void place_esys_matrices(esys_list& list, const newmark_type& newmark, std::int32_t ndofs_n, bool isolated_blade,
                         const esys_total_matrices& total);

}  // namespace multibody
