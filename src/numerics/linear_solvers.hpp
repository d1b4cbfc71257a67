#pragma once
// Linear-system solvers and sorting of the numerics layer: thin wrappers over
// LAPACK factorisations, solves, refinement and inverses.
//
// Conventions:
// - Matrices are column-major with an explicit leading dimension of at least
//   the number of rows; only the data rows are read or written. Pivot indices
//   are LAPACK's, 1-based. Input arrays are not modified, except that a factor
//   routine given the same array as A and FAC factors it in place.
// - A factor (FAC, IPVT) is produced by one factor routine and consumed
//   unchanged by its solve partner: lu_factor/lu_solve, cholesky_factor/
//   cholesky_solve, band_cholesky_factor/band_cholesky_solve,
//   symmetric_indefinite_factor/symmetric_indefinite_solve, dlftcg/dlficg.
// - Solves copy the right-hand side b into x and solve in x; b is unchanged.
// - Path selectors: lu_solve, solve_linear_system and
//   solve_linear_system_single solve the transposed system A^T x = b when
//   ipath is 2 and A x = b otherwise; dlsarg and dlficg solve A x = b when
//   ipath is 1 and A^T x = b otherwise.
// - Every routine stores its status in the numerics status word: 0 success,
//   -i an illegal i-th argument of the LAPACK routine, a positive LAPACK code
//   otherwise (LU/indefinite: first exactly zero pivot, the factor is complete;
//   Cholesky: order of the first leading minor that is not positive definite).
//   No routine writes a message.
// - Band storage: the upper band of a symmetric matrix with ncoda codiagonals;
//   column j holds A(i, j), max(1, j - ncoda) <= i <= j, in row ncoda + 1 + i - j.
#include <complex>

namespace numerics {

// Runs BLAS and LAPACK on the calling thread from now on (process-wide). The
// linear model's dense problems are small: a blade's hundred-odd DOFs up to a
// few hundred states. BLAS threads gain nothing there and wait for each other
// by spinning, which on a busy machine makes such a factorisation many times
// slower (the steady deflection's LU of one blade became seconds).
void use_calling_thread_for_blas();

// FAC = A, LU factorisation with partial pivoting in FAC (DGETRF).
void lu_factor(int n, const double* a, int lda, double* fac, int ldfac, int* ipvt);
// Solve with an LU factor of lu_factor (DGETRS); ipath 2: transposed system.
void lu_solve(int n, const double* fac, int ldfac, const int* ipvt, const double* b, int ipath,
              double* x);

// Factor-and-solve in single precision (SGETRF, SGETRS) on a private factor;
// ipath 2: transposed system. x = b when the factorisation fails.
void solve_linear_system_single(int n, const float* a, int lda, const float* b, int ipath,
                                float* x);
// As solve_linear_system_single in double precision (DGETRF, DGETRS).
void solve_linear_system(int n, const double* a, int lda, const double* b, int ipath, double* x);
// Factor-and-solve of A x = b (DGETRF, DGETRS); x is written only on success.
void solve_linear_system_lu(int n, const double* a, int lda, const double* b, double* x);

// Band Cholesky factor (upper, DPBTRF) of a band-stored SPD matrix.
void band_cholesky_factor(int n, const double* a, int lda, int ncoda, double* fac, int ldfac);
void band_cholesky_solve(int n, const double* fac, int ldfac, int ncoda, const double* b,
                         double* x);

// Cholesky factor A = U^T U (DPOTRF, upper triangle of A used).
void cholesky_factor(int n, const double* a, int lda, double* fac, int ldfac);
void cholesky_solve(int n, const double* fac, int ldfac, const double* b, double* x);

// Symmetric indefinite factor A = U D U^T (DSYTRF, upper triangle used).
void symmetric_indefinite_factor(int n, const double* a, int lda, double* fac, int ldfac,
                                 int* ipvt);
void symmetric_indefinite_solve(int n, const double* fac, int ldfac, const int* ipvt,
                                const double* b, double* x);
// Factor-and-solve of a symmetric indefinite system; x written only on success.
void solve_symmetric_indefinite_system(int n, const double* a, int lda, const double* b,
                                       double* x);

// Inverse of an SPD matrix (DPOTRF, DPOTRI). Only the upper triangle of AINV
// holds the inverse; the strict lower triangle keeps the copy of A.
void invert_spd_matrix(int n, const double* a, int lda, double* ainv, int ldainv);
// Inverse of a general matrix (DGETRF, DGETRI). A singular matrix leaves the LU
// factors in AINV. AINV may be the array A itself (with ldainv = lda).
void dlinrg(int n, const double* a, int lda, double* ainv, int ldainv);
// Matrix product C = op(A) op(B) by BLAS DGEMM (alpha 1, beta 0): op(A) is
// m x k, op(B) k x n, C m x n; trans_a / trans_b 'N' or 'T'. Empty extents
// give an empty (or zero) C without a BLAS call. C must not overlap A or B.
void matrix_product(char trans_a, char trans_b, int m, int n, int k, const double* a, int lda, const double* b,
                    int ldb, double* c, int ldc);
// Solve of a general system by LU on a private factor with one step of
// iterative refinement (DGETRF, DGETRS, DGERFS); ipath 1: A x = b, else A^T.
void dlsarg(int n, const double* a, int lda, const double* b, int ipath, double* x);

// Complex LU factor (ZGETRF).
void dlftcg(int n, const std::complex<double>* a, int lda, std::complex<double>* fac, int ldfac,
            int* ipvt);
// Complex solve with the factor of dlftcg, one refinement step (ZGETRS,
// ZGERFS) and the residual res = op(A) x - b of the system solved (ipath 1:
// A x = b, else A^T x = b). res is not written when the solve fails.
void dlficg(int n, const std::complex<double>* a, int lda, const std::complex<double>* fac,
            int ldfac, const int* ipvt, const std::complex<double>* b, int ipath,
            std::complex<double>* x, std::complex<double>* res);

// QR factorisation with column pivoting (DGEQP3) of the m x n matrix A into QR
// and TAU: R in the upper triangle, Q as Householder vectors below it and TAU.
// jpvt(j) nonzero on entry moves column j to the front; on return jpvt(j) is
// the original index of the column now in position j. pivot is not used.
void qr_factor_pivoted(int m, int n, const double* a, int lda, int pivot, int* jpvt, double* qr,
                       int ldqr, double* tau);

// s = v sorted increasingly and perm(i) = the 1-based index in v of s(i).
// s may be the array v itself.
void sort_with_permutation(int n, const double* v, double* s, int* perm);
// s = v sorted increasingly (DLASRT); s may be the array v itself.
void sort_values(int n, const double* v, double* s);

}  // namespace numerics
