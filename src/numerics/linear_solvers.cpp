/*
 * Wraps LAPACK and BLAS for dense and band systems, inverses, pivoted QR, sorting and matrix
 * products. LAPACK works in place, so a matrix is first copied to the output or to scratch, and b
 * to x, before the call; the resulting INFO goes to the shared numerics status word, which the
 * next wrapper that sets it overwrites. A separate solve needs the factors, leading dimension and
 * any pivots exactly as its matching factor routine left them, after a status of 0. The one-call
 * solvers do both steps on a scratch factor. Neither matrix_product nor
 * use_calling_thread_for_blas sets the status.
 */
#include "numerics/linear_solvers.hpp"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <vector>

#include "numerics/lapack_extensions.hpp"
#include "numerics/lapack_fortran.hpp"
#include "numerics/numerics_error.hpp"

// Declared by hand, since no OpenBLAS header is included; the symbol ties the link to OpenBLAS
// rather than to any LAPACK.
extern "C" void openblas_set_num_threads(int threads);

namespace numerics {

namespace {

using detail::array_size;
using detail::copy_block;
using detail::getrs_argument_info;
using detail::fortran_int;
using detail::store_lapack_status;
using detail::valid_order;
using detail::workspace_length;
using cd = std::complex<double>;

// A named object, because Fortran takes the number of right-hand sides by address.
constexpr fortran_int one_rhs = 1;

// A negative order becomes length 0 instead of a huge unsigned size, so the call can still reach
// LAPACK and have the order reported.
std::size_t count(fortran_int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// Leading dimension of a right-hand side or solution vector of n elements.
fortran_int vector_ld(fortran_int n) { return std::max(1, n); }

// x(1:n) = b(1:n); the two may be the same array.
template <class T>
void copy_vector(fortran_int n, const T* b, T* x) {
    // Equal leading dimensions let copy_block recognise b == x and return at once, which is what
    // permits solving in place.
    copy_block(n, 1, b, vector_ld(n), x, vector_ld(n));
}

// An order of 0 needs no LAPACK call: nothing is copied and the status is 0.
bool empty_system(fortran_int n) {
    // A negative order is not empty: it goes on to LAPACK, whose negative INFO becomes the status.
    if (n != 0) return false;
    set_numerics_error(0);
    return true;
}

// 'T' for path 2, 'N' otherwise.
char trans_path_two(fortran_int ipath) { return ipath == 2 ? 'T' : 'N'; }
// 'N' for path 1, 'T' otherwise.
char trans_unless_path_one(fortran_int ipath) { return ipath == 1 ? 'N' : 'T'; }

bool valid_band(fortran_int n, fortran_int ncoda, fortran_int ld) {
    // Upper band storage takes one row per superdiagonal plus one for the diagonal: ncoda = 2
    // needs ld >= 3.
    return n >= 0 && ncoda >= 0 && ld >= ncoda + 1;
}

// Workspace length from a LWORK = -1 query; the query's status is not looked at.
template <class Query>
fortran_int query_workspace(Query&& query) {
    // If the query is rejected before it writes a length, 0 remains; the callers raise it to 1,
    // and the real call then reports the bad argument.
    double optimum = 0.0;
    query(&optimum);
    return workspace_length(optimum);
}

// The LU factorisation and solve of LAPACK in the precisions used here, under one name for the templates
// below.
void getrf(fortran_int n, float* a, fortran_int lda, fortran_int* ipvt, fortran_int& info) {
    sgetrf_(&n, &n, a, &lda, ipvt, &info);
}
void getrf(fortran_int n, double* a, fortran_int lda, fortran_int* ipvt, fortran_int& info) {
    dgetrf_(&n, &n, a, &lda, ipvt, &info);
}
void getrf(fortran_int n, cd* a, fortran_int lda, fortran_int* ipvt, fortran_int& info) {
    zgetrf_(&n, &n, a, &lda, ipvt, &info);
}
void getrs(char trans, fortran_int n, const float* a, fortran_int lda, const fortran_int* ipvt, float* x,
           fortran_int ldb, fortran_int& info) {
    sgetrs_(&trans, &n, &one_rhs, a, &lda, ipvt, x, &ldb, &info, 1);
}
void getrs(char trans, fortran_int n, const double* a, fortran_int lda, const fortran_int* ipvt, double* x,
           fortran_int ldb, fortran_int& info) {
    dgetrs_(&trans, &n, &one_rhs, a, &lda, ipvt, x, &ldb, &info, 1);
}

// The LU factors of a general A in `fac` (A copied there first).
template <class Scalar>
void factor_general(fortran_int n, const Scalar* a, fortran_int lda, Scalar* fac, fortran_int ldfac,
                    fortran_int* ipvt) {
    if (empty_system(n)) return;
    copy_block(n, n, a, lda, fac, ldfac);
    fortran_int info = 0;
    // A positive INFO k means that U(k,k) is exactly zero. The factors are complete, but a solve
    // with them would divide by zero.
    getrf(n, fac, ldfac, ipvt, info);
    store_lapack_status(info, valid_order(n, lda) && valid_order(n, ldfac));
}

// Solves a general system through an LU factorisation in a scratch copy of A (transposed for path 2); the
// status is that of the factorisation when it fails, else that of the solve.
template <class Real>
void solve_general_system(fortran_int n, const Real* a, fortran_int lda, const Real* b, fortran_int ipath, Real* x) {
    if (empty_system(n)) return;
    const bool valid = valid_order(n, lda);
    // Copied before the factorisation, so x holds b, not a solution, when the matrix turns out
    // singular.
    copy_vector(n, b, x);
    // The scratch copy keeps the caller's leading dimension: lda = 5 and n = 3 take 15 elements, 9
    // of them filled from A.
    std::vector<Real> fac(array_size(lda, n));
    std::vector<fortran_int> ipvt(count(n));
    copy_block(n, n, a, lda, fac.data(), lda);
    fortran_int info = 0;
    getrf(n, fac.data(), lda, ipvt.data(), info);
    if (info != 0) return store_lapack_status(info, valid);
    const fortran_int ldb = vector_ld(n);
    info = getrs_argument_info(n, lda, ldb);
    // Any path but 2 solves with A itself, so ipath = 3 means 'N' here but 'T' in dlsarg.
    if (info == 0) getrs(trans_path_two(ipath), n, fac.data(), lda, ipvt.data(), x, ldb, info);
    store_lapack_status(info, valid);
}

}  // namespace

void lu_factor(int n, const double* a, int lda, double* fac, int ldfac, int* ipvt) {
    factor_general(n, a, lda, fac, ldfac, ipvt);
}

void lu_solve(int n, const double* fac, int ldfac, const int* ipvt, const double* b, int ipath,
              double* x) {
    if (empty_system(n)) return;
    // The solve overwrites its right-hand side, so x starts as b; fac is only read and can serve
    // further right-hand sides.
    copy_vector(n, b, x);
    const char trans = trans_path_two(ipath);
    const fortran_int ldb = vector_ld(n);
    fortran_int info = getrs_argument_info(n, ldfac, ldb);
    if (info == 0) dgetrs_(&trans, &n, &one_rhs, fac, &ldfac, ipvt, x, &ldb, &info, 1);
    store_lapack_status(info, valid_order(n, ldfac));
}

void solve_linear_system_single(int n, const float* a, int lda, const float* b, int ipath,
                                float* x) {
    solve_general_system(n, a, lda, b, ipath, x);
}

void solve_linear_system(int n, const double* a, int lda, const double* b, int ipath, double* x) {
    solve_general_system(n, a, lda, b, ipath, x);
}

void solve_linear_system_lu(int n, const double* a, int lda, const double* b, double* x) {
    if (empty_system(n)) return;
    const bool valid = valid_order(n, lda);
    // The scratch is packed to n rows whatever lda is, and the same ldfac serves the factorisation
    // and the solve.
    const fortran_int ldfac = vector_ld(n);
    std::vector<double> fac(array_size(ldfac, n));
    std::vector<fortran_int> ipvt(count(n));
    copy_block(n, n, a, lda, fac.data(), ldfac);
    fortran_int info = 0;
    dgetrf_(&n, &n, fac.data(), &ldfac, ipvt.data(), &info);
    // Unlike solve_linear_system, x is written only after a successful factorisation and is
    // otherwise left as it was.
    if (info == 0) {
        copy_vector(n, b, x);
        fortran_int solve_info = 0;
        dgetrs_("N", &n, &one_rhs, fac.data(), &ldfac, ipvt.data(), x, &ldfac, &solve_info, 1);
        // The solve reports nothing but illegal arguments, and the factorisation has just accepted
        // the same n and ldfac, so its INFO alone decides the status.
        assert(solve_info == 0);
    }
    store_lapack_status(info, valid);
}

void band_cholesky_factor(int n, const double* a, int lda, int ncoda, double* fac, int ldfac) {
    if (empty_system(n)) return;
    // Only the ncoda + 1 band rows are copied. For ncoda = 1 the diagonal lies in row 2 and the
    // superdiagonal in row 1, whose first element is not used.
    copy_block(ncoda + 1, n, a, lda, fac, ldfac);
    fortran_int info = 0;
    dpbtrf_("U", &n, &ncoda, fac, &ldfac, &info, 1);
    store_lapack_status(info, valid_band(n, ncoda, lda) && valid_band(n, ncoda, ldfac));
}

void band_cholesky_solve(int n, const double* fac, int ldfac, int ncoda, const double* b,
                         double* x) {
    if (empty_system(n)) return;
    copy_vector(n, b, x);
    const fortran_int ldb = vector_ld(n);
    fortran_int info = 0;
    // "U" and ncoda must match the factorisation, since they define where each element of the
    // factor lies.
    dpbtrs_("U", &n, &ncoda, &one_rhs, fac, &ldfac, x, &ldb, &info, 1);
    store_lapack_status(info, valid_band(n, ncoda, ldfac));
}

void cholesky_factor(int n, const double* a, int lda, double* fac, int ldfac) {
    if (empty_system(n)) return;
    copy_block(n, n, a, lda, fac, ldfac);
    fortran_int info = 0;
    // A = U^T U is formed from the upper triangle alone, and the strict lower part of fac keeps
    // the values copied from A. For A = [4 2; 2 5], U = [2 1; 0 2]. A positive INFO k means that
    // the leading minor of order k is not positive definite.
    dpotrf_("U", &n, fac, &ldfac, &info, 1);
    store_lapack_status(info, valid_order(n, lda) && valid_order(n, ldfac));
}

void cholesky_solve(int n, const double* fac, int ldfac, const double* b, double* x) {
    if (empty_system(n)) return;
    copy_vector(n, b, x);
    const fortran_int ldb = vector_ld(n);
    fortran_int info = 0;
    // Solves U^T y = b, then U x = y, both inside x; the lower triangle of fac is not read.
    dpotrs_("U", &n, &one_rhs, fac, &ldfac, x, &ldb, &info, 1);
    store_lapack_status(info, valid_order(n, ldfac));
}

void symmetric_indefinite_factor(int n, const double* a, int lda, double* fac, int ldfac,
                                 int* ipvt) {
    if (empty_system(n)) return;
    copy_block(n, n, a, lda, fac, ldfac);
    fortran_int info = 0;
    // With a length of -1, dsytrf only writes the best size to optimum; fac and ipvt stay
    // unchanged for the real call.
    fortran_int lwork = query_workspace([&](double* optimum) {
        const fortran_int query = -1;
        dsytrf_("U", &n, fac, &ldfac, ipvt, optimum, &query, &info, 1);
    });
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    // Negative entries of ipvt mark 2 x 2 diagonal blocks, so symmetric_indefinite_solve needs the
    // array as it stands, not as a plain list of row exchanges.
    dsytrf_("U", &n, fac, &ldfac, ipvt, work.data(), &lwork, &info, 1);
    store_lapack_status(info, valid_order(n, lda) && valid_order(n, ldfac));
}

void symmetric_indefinite_solve(int n, const double* fac, int ldfac, const int* ipvt,
                                const double* b, double* x) {
    if (empty_system(n)) return;
    copy_vector(n, b, x);
    const fortran_int ldb = vector_ld(n);
    fortran_int info = 0;
    dsytrs_("U", &n, &one_rhs, fac, &ldfac, ipvt, x, &ldb, &info, 1);
    store_lapack_status(info, valid_order(n, ldfac));
}

void solve_symmetric_indefinite_system(int n, const double* a, int lda, const double* b,
                                       double* x) {
    if (empty_system(n)) return;
    const fortran_int ldfac = vector_ld(n);
    std::vector<double> fac(array_size(ldfac, n));
    std::vector<fortran_int> ipvt(count(n));
    copy_block(n, n, a, lda, fac.data(), ldfac);
    fortran_int info = 0;
    fortran_int lwork = query_workspace([&](double* optimum) {
        const fortran_int query = -1;
        dsytrf_("U", &n, fac.data(), &ldfac, ipvt.data(), optimum, &query, &info, 1);
    });
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    dsytrf_("U", &n, fac.data(), &ldfac, ipvt.data(), work.data(), &lwork, &info, 1);
    // As in solve_linear_system_lu, x stays untouched if the factorisation fails, here on an
    // exactly zero diagonal block.
    if (info == 0) {
        copy_vector(n, b, x);
        fortran_int solve_info = 0;
        dsytrs_("U", &n, &one_rhs, fac.data(), &ldfac, ipvt.data(), x, &ldfac, &solve_info, 1);
        assert(solve_info == 0);
    }
    store_lapack_status(info, valid_order(n, lda));
}

void invert_spd_matrix(int n, const double* a, int lda, double* ainv, int ldainv) {
    if (empty_system(n)) return;
    const bool valid = valid_order(n, lda) && valid_order(n, ldainv);
    copy_block(n, n, a, lda, ainv, ldainv);
    fortran_int info = 0;
    dpotrf_("U", &n, ainv, &ldainv, &info, 1);
    // Turns the Cholesky factor into the inverse in place. Only the upper triangle receives it;
    // the strict lower part still holds the values of A. If the factorisation failed, this step is
    // skipped and ainv holds no inverse.
    if (info == 0) dpotri_("U", &n, ainv, &ldainv, &info, 1);
    store_lapack_status(info, valid);
}

void dlinrg(int n, const double* a, int lda, double* ainv, int ldainv) {
    if (empty_system(n)) return;
    const bool valid = valid_order(n, lda) && valid_order(n, ldainv);
    // Invalid leading dimensions skip the shortcut, so that LAPACK gets to report them.
    if (n == 1 && valid) {
        // The reciprocal, as the factorisation and the inverse give it (a
        // zero pivot is left in place with status 1); without the library's
        // set-up, which costs more than the division for the many one-state
        // blocks of a block-diagonal inverse.
        const double d = *a;
        *ainv = d == 0.0 ? d : 1.0 / d;
        return store_lapack_status(d == 0.0 ? 1 : 0, valid);
    }
    // From here on a is not read again, so ainv may be the same array with the same leading
    // dimension.
    copy_block(n, n, a, lda, ainv, ldainv);
    std::vector<fortran_int> ipvt(count(n));
    fortran_int info = 0;
    dgetrf_(&n, &n, ainv, &ldainv, ipvt.data(), &info);
    // On a zero pivot ainv is left holding the LU factors, not an inverse.
    if (info != 0) return store_lapack_status(info, valid);
    fortran_int lwork = query_workspace([&](double* optimum) {
        const fortran_int query = -1;
        dgetri_(&n, ainv, &ldainv, ipvt.data(), optimum, &query, &info);
    });
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    dgetri_(&n, ainv, &ldainv, ipvt.data(), work.data(), &lwork, &info);
    store_lapack_status(info, valid);
}

// The thread count is a setting of the whole library, so this affects every later BLAS and LAPACK
// call in the process, not just the wrappers here.
void use_calling_thread_for_blas() { openblas_set_num_threads(1); }

void dlsarg(int n, const double* a, int lda, const double* b, int ipath, double* x) {
    if (empty_system(n)) return;
    const bool valid = valid_order(n, lda);
    // Every path except 1 solves the transposed system.
    const char trans = trans_unless_path_one(ipath);
    const fortran_int ldfac = vector_ld(n);
    std::vector<double> fac(array_size(ldfac, n));
    std::vector<fortran_int> ipvt(count(n));
    copy_block(n, n, a, lda, fac.data(), ldfac);
    fortran_int info = 0;
    dgetrf_(&n, &n, fac.data(), &ldfac, ipvt.data(), &info);
    if (info != 0) return store_lapack_status(info, valid);
    // x must not share storage with b here: the refinement below reads b again after the solve has
    // overwritten x.
    copy_vector(n, b, x);
    info = getrs_argument_info(n, ldfac, ldfac);
    if (info == 0) dgetrs_(&trans, &n, &one_rhs, fac.data(), &ldfac, ipvt.data(), x, &ldfac, &info, 1);
    if (info != 0) return store_lapack_status(info, valid);
    // One step of iterative refinement against the caller's A and b; the error
    // bounds are not used.
    double ferr = 0.0, berr = 0.0;
    // dgerfs requires 3n doubles and n integers: 12 and 4 for n = 4.
    std::vector<double> work(3 * count(n));
    std::vector<fortran_int> iwork(count(n));
    // Needs both the unfactored a, to form the residual, and its factors, to solve for the
    // correction, which is added to x in place.
    dgerfs_(&trans, &n, &one_rhs, a, &lda, fac.data(), &ldfac, ipvt.data(), b, &ldfac, x, &ldfac,
            &ferr, &berr, work.data(), iwork.data(), &info, 1);
    store_lapack_status(info, valid);
}

void dlftcg(int n, const cd* a, int lda, cd* fac, int ldfac, int* ipvt) {
    factor_general(n, a, lda, fac, ldfac, ipvt);
}

void dlficg(int n, const cd* a, int lda, const cd* fac, int ldfac, const int* ipvt, const cd* b,
            int ipath, cd* x, cd* res) {
    if (empty_system(n)) return;
    const bool valid = valid_order(n, lda) && valid_order(n, ldfac);
    // 'T' is the plain transpose: paths other than 1 do not conjugate the complex matrix.
    const char trans = trans_unless_path_one(ipath);
    // fac and ipvt must come from dlftcg on this same a. b must be separate from x, as it is read
    // again for the refinement and the residual.
    copy_vector(n, b, x);
    fortran_int info = getrs_argument_info(n, ldfac, ldfac);
    if (info == 0) zgetrs_(&trans, &n, &one_rhs, fac, &ldfac, ipvt, x, &ldfac, &info, 1);
    if (info != 0) return store_lapack_status(info, valid);
    double ferr = 0.0, berr = 0.0;
    std::vector<cd> work(2 * count(n));
    std::vector<double> rwork(count(n));
    const fortran_int ldb = vector_ld(n);
    zgerfs_(&trans, &n, &one_rhs, a, &lda, fac, &ldfac, ipvt, b, &ldb, x, &ldb, &ferr, &berr,
            work.data(), rwork.data(), &info, 1);
    // Residual of the system that was solved: res = op(A) x - b.
    copy_vector(n, b, res);
    // With res preloaded with b, beta = -1 yields op(A) x - b in one call: for A = 2, x = 3 and b
    // = 5, res = 1. The sign is opposite to the usual b - A x.
    const cd alpha(1.0, 0.0), beta(-1.0, 0.0);
    const fortran_int inc = 1;
    zgemv_(&trans, &n, &n, &alpha, a, &lda, x, &inc, &beta, res, &inc, 1);
    store_lapack_status(info, valid);
}

void qr_factor_pivoted(int m, int n, const double* a, int lda, int /*pivot*/, int* jpvt,
                       double* qr, int ldqr, double* tau) {
    const bool valid = m >= 0 && n >= 0 && lda >= std::max(1, m) && ldqr >= std::max(1, m);
    // There is no shortcut for empty sizes: copy_block then copies nothing, and dgeqp3 itself
    // settles the status.
    copy_block(m, n, a, lda, qr, ldqr);
    fortran_int info = 0;
    fortran_int lwork = query_workspace([&](double* optimum) {
        const fortran_int query = -1;
        dgeqp3_(&m, &n, qr, &ldqr, jpvt, tau, optimum, &query, &info);
    });
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    // jpvt is read as well as written: a nonzero entry on input moves that column to the front,
    // ahead of the free ones, and zero leaves it free to be pivoted. On return jpvt(j) is the
    // 1-based original index of column j.
    dgeqp3_(&m, &n, qr, &ldqr, jpvt, tau, work.data(), &lwork, &info);
    store_lapack_status(info, valid);
}

void sort_with_permutation(int n, const double* v, double* s, int* perm) {
    copy_vector(n, v, s);
    // Seeding with 1..n makes the sorted keys the original 1-based positions: v = {3, 1, 2} gives
    // s = {1, 2, 3} and perm = {2, 3, 1}.
    if (n > 0) std::iota(perm, perm + n, 1);
    store_lapack_status(sort_with_key('I', n, s, perm), n >= 0);
}

void sort_values(int n, const double* v, double* s) {
    copy_vector(n, v, s);
    fortran_int info = 0;
    // Sorts s in place without tracking positions; sort_with_permutation is the one to use when
    // they are needed.
    dlasrt_("I", &n, s, &info, 1);
    store_lapack_status(info, n >= 0);
}

}  // namespace numerics

namespace numerics {

void matrix_product(char trans_a, char trans_b, int m, int n, int k, const double* a, int lda, const double* b,
                    int ldb, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    // An empty inner dimension makes the product a sum of no terms, hence zero. Only m elements
    // per column are cleared, so with m = 2 and ldc = 4 the last two rows keep their values.
    if (k <= 0) {
        for (int j = 0; j < n; ++j) std::fill(c + static_cast<std::ptrdiff_t>(j) * ldc, c + static_cast<std::ptrdiff_t>(j) * ldc + m, 0.0);
        return;
    }
    const fortran_int fm = m, fn = n, fk = k, flda = lda, fldb = ldb, fldc = ldc;
    const double one = 1.0, zero = 0.0;
    // A zero beta means that c need not be set beforehand; it must not overlap a or b, which are
    // read while it is written.
    dgemm_(&trans_a, &trans_b, &fm, &fn, &fk, &one, a, &flda, b, &fldb, &zero, c, &fldc, 1, 1);
}

}  // namespace numerics
