#include "numerics/eigen_solvers.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "numerics/lapack_extensions.hpp"
#include "numerics/lapack_fortran.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace numerics {

namespace {

using detail::array_size;
using detail::copy_block;
using detail::fortran_int;
using detail::fortran_logical;
using detail::store_lapack_status;
using detail::valid_order;
using detail::workspace_length;
using cd = std::complex<double>;

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();
constexpr const char* solve_failed_message = "*** ERROR in solving eigenvalue problem";
constexpr const char* sort_failed_message = "*** ERROR in sorting eigenvalues";

std::size_t count(fortran_int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// An order of 0 needs no LAPACK call: nothing is written and the status is 0.
bool empty_problem(fortran_int n) {
    if (n != 0) return false;
    set_numerics_error(0);
    return true;
}

cd* column(cd* v, fortran_int ld, fortran_int j) { return v + static_cast<std::ptrdiff_t>(j) * ld; }

void fill_nan(fortran_int rows, fortran_int cols, cd* v, fortran_int ld) {
    for (fortran_int j = 0; j < cols; ++j)
        for (fortran_int k = 0; k < rows; ++k) column(v, ld, j)[k] = cd(quiet_nan, quiet_nan);
}

// The drivers give the vectors of a complex-conjugate pair j, j+1 (positive
// imaginary part first) as the two real columns Re v and Im v; the pair's
// eigenvectors are Re v + i Im v and Re v - i Im v. Real eigenvalues have real
// vectors. vpriv has leading dimension n.
void assemble_vectors(fortran_int n, const double* wi, const double* vpriv, cd* v,
                      fortran_int ldv) {
    const auto priv = [&](fortran_int k, fortran_int j) {
        return vpriv[static_cast<std::ptrdiff_t>(j) * n + k];
    };
    for (fortran_int j = 0; j < n;) {
        if (wi[j] != 0.0 && j + 1 < n) {
            for (fortran_int k = 0; k < n; ++k) {
                column(v, ldv, j)[k] = cd(priv(k, j), priv(k, j + 1));
                column(v, ldv, j + 1)[k] = cd(priv(k, j), -priv(k, j + 1));
            }
            j += 2;
        } else {
            for (fortran_int k = 0; k < n; ++k) column(v, ldv, j)[k] = cd(priv(k, j), 0.0);
            j += 1;
        }
    }
}

// Orders w(1:n) by decreasing modulus and permutes the columns of each vector
// matrix the same way, through temporary copies. Returns the INFO of the sort;
// when it is not 0 nothing has been moved.
struct vector_matrix {
    cd* data;
    fortran_int ld;
};
int sort_by_decreasing_modulus(fortran_int n, cd* w, std::initializer_list<vector_matrix> vectors) {
    std::vector<double> modulus(count(n));
    std::vector<int> perm(count(n));
    for (fortran_int j = 0; j < n; ++j) {
        modulus[j] = std::sqrt(w[j].real() * w[j].real() + w[j].imag() * w[j].imag());
        perm[j] = j + 1;
    }
    const int info = sort_with_key('D', n, modulus.data(), perm.data());
    if (info != 0) return info;

    const std::vector<cd> old_w(w, w + count(n));
    for (fortran_int k = 0; k < n; ++k) w[k] = old_w[perm[k] - 1];
    // The copy of a vector matrix is kept by the thread: the solvers are
    // called again and again with matrices of one order.
    thread_local std::vector<cd> old;
    if (vectors.size() > 0) old.resize(count(n) * count(n));
    for (const vector_matrix& v : vectors) {
        copy_block(n, n, v.data, v.ld, old.data(), n);
        for (fortran_int k = 0; k < n; ++k)
            std::copy_n(old.data() + static_cast<std::ptrdiff_t>(perm[k] - 1) * n, n,
                        column(v.data, v.ld, k));
    }
    return 0;
}

// The balancing step of the general drivers rejects a matrix holding NaN as an
// illegal argument, so a negative INFO with valid orders and leading
// dimensions is a data failure as long as the matrix is not finite.
template <class T>
bool finite_block(fortran_int n, const T* a, fortran_int lda) {
    for (fortran_int j = 0; j < n; ++j)
        for (fortran_int k = 0; k < n; ++k)
            if (!std::isfinite(std::abs(a[static_cast<std::ptrdiff_t>(j) * lda + k]))) return false;
    return true;
}

fortran_logical select_all_callback(const double* re, const double* im) {
    return select_all_eigenvalues(*re, *im) ? 1 : 0;
}

// The real general driver with right vectors and optionally left vectors.
void real_general_eigen(fortran_int n, const double* a, fortran_int lda, cd* w, cd* vr,
                        fortran_int ldvr, cd* vl, fortran_int ldvl, double* balanced_norm) {
    const bool left = vl != nullptr;
    const bool arguments_valid = valid_order(n, lda);
    if (balanced_norm != nullptr) *balanced_norm = n == 0 ? 0.0 : quiet_nan;
    if (empty_problem(n)) return;
    // The driver ignores the complaint of its balancing step about a matrix
    // that is not finite and may return INFO 0 with NaN results (a NaN off the
    // diagonal of a matrix whose QR iteration still converges): refuse such a
    // matrix here as an illegal A (the sixth argument of the driver).
    if (arguments_valid && !finite_block(n, a, lda)) {
        console(solve_failed_message);
        for (fortran_int j = 0; j < n; ++j) w[j] = cd(quiet_nan, quiet_nan);
        fill_nan(n, n, vr, ldvr);
        if (left) fill_nan(n, n, vl, ldvl);
        store_lapack_status(-6, false);
        return;
    }
    // The private copies and the workspace are kept by the thread: callers
    // solve one order again and again (a point per call), and fresh arrays
    // of this size cost their page faults on every call.
    struct general_work {
        std::vector<double> a_priv, wr, wi, vl_priv, vr_priv, scale, rconde, rcondv, work;
        std::vector<fortran_int> iwork;
    };
    thread_local general_work ws;
    ws.a_priv.resize(array_size(lda, n));
    copy_block(n, n, a, lda, ws.a_priv.data(), lda);

    const fortran_int ldv = std::max(1, n);
    ws.wr.resize(count(n));
    ws.wi.resize(count(n));
    ws.vl_priv.resize(left ? array_size(ldv, n) : 1);
    ws.vr_priv.resize(array_size(ldv, n));
    ws.scale.resize(count(n));
    ws.rconde.resize(count(n));
    ws.rcondv.resize(count(n));
    ws.iwork.resize(2 * count(n) + 1);
    const fortran_int ldvl_priv = left ? ldv : 1;
    fortran_int ilo = 0, ihi = 0, info = 0;
    double abnrm = 0.0;
    const char jobvl = left ? 'V' : 'N';

    double query = 0.0;
    fortran_int lwork = -1;
    dgeevx_("B", &jobvl, "V", "N", &n, ws.a_priv.data(), &lda, ws.wr.data(), ws.wi.data(), ws.vl_priv.data(),
            &ldvl_priv, ws.vr_priv.data(), &ldv, &ilo, &ihi, ws.scale.data(), &abnrm, ws.rconde.data(),
            ws.rcondv.data(), &query, &lwork, ws.iwork.data(), &info, 1, 1, 1, 1);
    lwork = workspace_length(query);
    ws.work.resize(static_cast<std::size_t>(std::max(lwork, 1)));
    dgeevx_("B", &jobvl, "V", "N", &n, ws.a_priv.data(), &lda, ws.wr.data(), ws.wi.data(), ws.vl_priv.data(),
            &ldvl_priv, ws.vr_priv.data(), &ldv, &ilo, &ihi, ws.scale.data(), &abnrm, ws.rconde.data(),
            ws.rcondv.data(), ws.work.data(), &lwork, ws.iwork.data(), &info, 1, 1, 1, 1);
    if (info != 0) {
        console(solve_failed_message);
        for (fortran_int j = 0; j < n; ++j) w[j] = cd(quiet_nan, quiet_nan);
        fill_nan(n, n, vr, ldvr);
        if (left) fill_nan(n, n, vl, ldvl);
        store_lapack_status(info, arguments_valid && finite_block(n, a, lda));
        return;
    }

    // The driver's ABNRM: the one-norm of the balanced matrix.
    if (balanced_norm != nullptr) *balanced_norm = abnrm;
    for (fortran_int j = 0; j < n; ++j) w[j] = cd(ws.wr[j], ws.wi[j]);
    assemble_vectors(n, ws.wi.data(), ws.vr_priv.data(), vr, ldvr);
    if (left) assemble_vectors(n, ws.wi.data(), ws.vl_priv.data(), vl, ldvl);

    const int sort_info = left ? sort_by_decreasing_modulus(n, w, {{vr, ldvr}, {vl, ldvl}})
                               : sort_by_decreasing_modulus(n, w, {{vr, ldvr}});
    if (sort_info != 0) console(sort_failed_message);
    set_numerics_error(sort_info);
}

// Eigenvalues, and the right eigenvectors when `vr` is given, of the private copy `a_priv` (overwritten) by the
// balancing complex driver, its workspace sized by a query first; the driver's status. Left vectors are never
// requested, so the driver never references VL (nor VR when no vectors are asked for).
fortran_int balanced_complex_eigen(fortran_int n, cd* a_priv, fortran_int lda, cd* w, cd* vr, fortran_int ldvr) {
    const char* jobvr = vr != nullptr ? "V" : "N";
    cd vl = 0.0, unused_vr = 0.0;
    if (vr == nullptr) vr = &unused_vr;
    const fortran_int ldvl = 1;
    std::vector<double> scale(count(n)), rconde(count(n)), rcondv(count(n));
    std::vector<double> rwork(2 * count(n) + 1);
    fortran_int ilo = 0, ihi = 0, info = 0;
    double abnrm = 0.0;

    cd query = 0.0;
    fortran_int lwork = -1;
    zgeevx_("B", "N", jobvr, "N", &n, a_priv, &lda, w, &vl, &ldvl, vr, &ldvr, &ilo, &ihi, scale.data(), &abnrm,
            rconde.data(), rcondv.data(), &query, &lwork, rwork.data(), &info, 1, 1, 1, 1);
    lwork = workspace_length(query.real());
    std::vector<cd> work(static_cast<std::size_t>(std::max(lwork, 1)));
    zgeevx_("B", "N", jobvr, "N", &n, a_priv, &lda, w, &vl, &ldvl, vr, &ldvr, &ilo, &ihi, scale.data(), &abnrm,
            rconde.data(), rcondv.data(), work.data(), &lwork, rwork.data(), &info, 1, 1, 1, 1);
    return info;
}

}  // namespace

bool select_all_eigenvalues(double, double) { return true; }

void solve_real_eigenproblem(int n, const double* a, int lda, cd* w, cd* vr, int ldvr, double* balanced_norm) {
    real_general_eigen(n, a, lda, w, vr, ldvr, nullptr, 1, balanced_norm);
}

double balanced_one_norm(int n, const double* a, int lda) {
    if (n < 1) return 0.0;
    std::vector<double> balanced(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) std::copy_n(a + static_cast<std::size_t>(j) * lda, n, balanced.data() + static_cast<std::size_t>(j) * n);
    std::vector<double> scale(static_cast<std::size_t>(n));
    fortran_int ilo = 0, ihi = 0, info = 0;
    const fortran_int order = n;
    dgebal_("B", &order, balanced.data(), &order, &ilo, &ihi, scale.data(), &info, 1);
    double norm = 0.0;
    for (int j = 0; j < n; ++j) {
        double column = 0.0;
        for (int i = 0; i < n; ++i) column += std::abs(balanced[static_cast<std::size_t>(j) * n + i]);
        norm = std::max(norm, column);
    }
    return norm;
}

void solve_real_eigenproblem_left_right(int n, const double* a, int lda, cd* w, cd* vr, cd* vl,
                                        int ldv) {
    real_general_eigen(n, a, lda, w, vr, ldv, vl, ldv, nullptr);
}

void real_eigenvalues_sorted(int n, const double* a, int lda, cd* w) {
    const bool arguments_valid = valid_order(n, lda);
    if (empty_problem(n)) return;
    // The real Schur form stays in the private copy and is discarded.
    std::vector<double> a_priv(array_size(lda, n));
    copy_block(n, n, a, lda, a_priv.data(), lda);
    std::vector<double> wr(count(n)), wi(count(n));
    double vs = 0.0;
    const fortran_int ldvs = 1;
    std::vector<fortran_logical> bwork(count(n) + 1);
    fortran_int sdim = 0, info = 0;

    double query = 0.0;
    fortran_int lwork = -1;
    dgees_("N", "N", select_all_callback, &n, a_priv.data(), &lda, &sdim, wr.data(), wi.data(),
           &vs, &ldvs, &query, &lwork, bwork.data(), &info, 1, 1);
    lwork = workspace_length(query);
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    dgees_("N", "N", select_all_callback, &n, a_priv.data(), &lda, &sdim, wr.data(), wi.data(),
           &vs, &ldvs, work.data(), &lwork, bwork.data(), &info, 1, 1);
    if (info != 0) {
        console(solve_failed_message);
        for (fortran_int j = 0; j < n; ++j) w[j] = cd(quiet_nan, quiet_nan);
        store_lapack_status(info, arguments_valid && finite_block(n, a, lda));
        return;
    }
    for (fortran_int j = 0; j < n; ++j) w[j] = cd(wr[j], wi[j]);
    const int sort_info = sort_by_decreasing_modulus(n, w, {});
    if (sort_info != 0) console(sort_failed_message);
    set_numerics_error(sort_info);
}

void complex_eigenvalues_sorted(int n, const cd* a, int lda, cd* w) {
    const bool arguments_valid = valid_order(n, lda);
    if (empty_problem(n)) return;
    std::vector<cd> a_priv(array_size(lda, n));
    copy_block(n, n, a, lda, a_priv.data(), lda);
    const fortran_int info = balanced_complex_eigen(n, a_priv.data(), lda, w, nullptr, 1);
    if (info != 0) {
        for (fortran_int j = 0; j < n; ++j) w[j] = cd(quiet_nan, quiet_nan);
        store_lapack_status(info, arguments_valid && finite_block(n, a, lda));
        return;
    }
    set_numerics_error(sort_by_decreasing_modulus(n, w, {}));
}

void solve_complex_eigenproblem(int n, const cd* a, int lda, cd* w, cd* vr) {
    const bool arguments_valid = valid_order(n, lda);
    if (empty_problem(n)) return;
    std::vector<cd> a_priv(array_size(lda, n));
    copy_block(n, n, a, lda, a_priv.data(), lda);
    const fortran_int ldvr = std::max(1, n);
    const fortran_int info = balanced_complex_eigen(n, a_priv.data(), lda, w, vr, ldvr);
    if (info != 0) {
        // The driver leaves unconverged eigenvalues and all vectors unwritten.
        for (fortran_int j = 0; j < n; ++j) w[j] = cd(quiet_nan, quiet_nan);
        fill_nan(n, n, vr, ldvr);
    }
    store_lapack_status(info, arguments_valid && (info >= 0 || finite_block(n, a, lda)));
}

void solve_generalized_symmetric_eigenproblem(int n, const double* a, int lda, const double* b,
                                              int ldb, double* w, double* z, int ldz) {
    const bool arguments_valid = valid_order(n, lda) && valid_order(n, ldb);
    if (empty_problem(n)) return;
    const auto fail = [&](fortran_int info) {
        for (fortran_int j = 0; j < n; ++j) w[j] = quiet_nan;
        store_lapack_status(info, arguments_valid && finite_block(n, a, lda) &&
                                      finite_block(n, b, ldb));
    };
    std::vector<double> a_priv(array_size(lda, n)), b_priv(array_size(ldb, n));
    copy_block(lda, n, a, lda, a_priv.data(), lda);
    copy_block(ldb, n, b, ldb, b_priv.data(), ldb);
    const fortran_int itype = 1;
    fortran_int info = 0;

    double query = 0.0;
    fortran_int lwork = -1;
    dsygv_(&itype, "V", "U", &n, a_priv.data(), &lda, b_priv.data(), &ldb, w, &query, &lwork,
           &info, 1, 1);
    if (info != 0) return fail(info);
    lwork = workspace_length(query);
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    dsygv_(&itype, "V", "U", &n, a_priv.data(), &lda, b_priv.data(), &ldb, w, work.data(),
           &lwork, &info, 1, 1);
    if (info != 0) return fail(info);

    // The driver gives ascending eigenvalues with B-normalised vectors in the
    // copy of A; the layer returns them largest first, each of unit length.
    std::reverse(w, w + n);
    for (fortran_int i = 0; i < n; ++i) {
        const double* src = a_priv.data() + static_cast<std::ptrdiff_t>(n - 1 - i) * lda;
        double* dst = z + static_cast<std::ptrdiff_t>(i) * ldz;
        double sum = 0.0;
        for (fortran_int k = 0; k < n; ++k) sum += src[k] * src[k];
        const double norm = std::sqrt(sum);
        for (fortran_int k = 0; k < n; ++k) dst[k] = src[k] / norm;
    }
    set_numerics_error(0);
}

}  // namespace numerics
