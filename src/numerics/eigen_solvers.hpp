#pragma once
// Eigenvalue solvers of the numerics layer (LAPACK drivers on private copies).
//
// Matrices are column-major with an explicit leading dimension that may exceed
// the order n; only rows 1..n of each column are read or written. The caller's
// input matrices are never modified. Every solver stores its status in the
// numerics status word (numerics/numerics_error.hpp): 0 success, -i an illegal
// i-th argument of the LAPACK driver, otherwise the driver's positive INFO.
// Read it with get_numerics_error() right after the call.
#include <complex>

namespace numerics {

// Eigenvalues w(1:n) and right eigenvectors vr (column j belongs to w(j)) of a
// real general matrix, ordered by decreasing modulus |w|, largest first; the
// order among equal moduli (the members of a conjugate pair) is free. A complex
// pair gets the vector and its conjugate. Vectors keep the driver's scaling:
// Euclidean norm 1 with the largest component real. Requires ldvr >= n.
// On a driver failure writes "*** ERROR in solving eigenvalue problem" to
// standard output and sets w(1:n) and rows 1..n of vr to NaN, so that a reader
// that does not look at the status cannot take them for a result.
// Where balanced_norm is given it receives the one-norm of a after the
// driver's balancing, the value balanced_one_norm computes, which the driver
// forms on its way at no cost (0 for n = 0, NaN on a failure). Only a matrix
// whose largest entry lies outside about 1e-138 to 1e138, which the driver
// scales before its balancing, may give a norm that differs in the last bits.
void solve_real_eigenproblem(int n, const double* a, int lda, std::complex<double>* w,
                             std::complex<double>* vr, int ldvr, double* balanced_norm = nullptr);

// As solve_real_eigenproblem, with the left eigenvectors in vl besides the
// right ones in vr; both share the leading dimension ldv and the ordering.
void solve_real_eigenproblem_left_right(int n, const double* a, int lda,
                                        std::complex<double>* w, std::complex<double>* vr,
                                        std::complex<double>* vl, int ldv);

// The one-norm of the real general matrix a (n x n, leading dimension lda;
// not changed) after the balancing the drivers above apply before their QR
// iteration (permutations and scalings by powers of the radix): the size of
// the rounding in the eigenvalues they return is eps times this norm. It
// balances a copy of a; solve_real_eigenproblem returns the same norm of
// the matrix it solves without balancing it twice.
double balanced_one_norm(int n, const double* a, int lda);

// Eigenvalues only of a real general matrix (real Schur form), by decreasing
// modulus; messages and failure handling as solve_real_eigenproblem.
void real_eigenvalues_sorted(int n, const double* a, int lda, std::complex<double>* w);

// Eigenvalues only of a complex general matrix, by decreasing modulus. No
// messages; on a driver failure w(1:n) is set to NaN.
void complex_eigenvalues_sorted(int n, const std::complex<double>* a, int lda,
                                std::complex<double>* w);

// Eigenvalues w and right eigenvectors vr (leading dimension n) of a complex
// general matrix in the driver's order, unsorted; each column of Euclidean
// norm 1 with its largest component real. No messages; on a driver failure
// w and vr are set to NaN.
void solve_complex_eigenproblem(int n, const std::complex<double>* a, int lda,
                                std::complex<double>* w, std::complex<double>* vr);

// Symmetric-definite problem A x = lambda B x (upper triangles of A and B
// read). On success w holds the eigenvalues in decreasing order, largest first,
// and column i of z (leading dimension ldz >= n) the eigenvector of w(i),
// scaled to Euclidean length 1: mutually B-orthogonal, but not B-normalised.
// On failure (status 1..n: no convergence; n + i: the leading minor of order i
// of B is not positive definite) z is not written and w is set to NaN.
void solve_generalized_symmetric_eigenproblem(int n, const double* a, int lda, const double* b,
                                              int ldb, double* w, double* z, int ldz);

// Selection function of the Schur drivers: selects every eigenvalue.
bool select_all_eigenvalues(double re, double im);

}  // namespace numerics
