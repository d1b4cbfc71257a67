/*
 * Sorts keyed real arrays and multiplies a real matrix by complex ones with real arithmetic. The
 * sort works on a list of source positions and then gathers values and keys through it, so the two
 * stay paired. The product scales C first, splits op(B) into packed real and imaginary parts, runs
 * one real dgemm on each, and recombines them under alpha. Both keep their scratch in local
 * vectors, share no state and leave the numerics status word alone.
 */
#include "numerics/lapack_extensions.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <vector>

#include "numerics/lapack_fortran.hpp"

namespace numerics {

namespace {
// Strict weak order on doubles with NaN above every number, so that a NaN key
// (from a failed computation upstream) cannot break the sort.
bool ascending(double x, double y) {
    // Testing x first makes two NaNs compare equivalent. With a plain x < y, a NaN would be
    // equivalent to every number, which is not transitive, as std::stable_sort requires.
    if (std::isnan(x)) return false;
    if (std::isnan(y)) return true;
    return x < y;
}
}  // namespace

int sort_with_key(char id, int n, double* d, int* key) {
    const bool increasing = id == 'I' || id == 'i';
    const bool decreasing = id == 'D' || id == 'd';
    if (!increasing && !decreasing) return -1;
    if (n < 0) return -2;
    if (n <= 1) return 0;

    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (increasing) {
        std::stable_sort(order.begin(), order.end(),
                         [d](int i, int j) { return ascending(d[i], d[j]); });
    } else {
        // Swapping the arguments, rather than reversing an increasing result, keeps ties in their
        // original order and puts NaN first: d = {2, NaN, 2} with key = {1, 2, 3} gives key = {2,
        // 1, 3}.
        std::stable_sort(order.begin(), order.end(),
                         [d](int i, int j) { return ascending(d[j], d[i]); });
    }
    // The gather below reads positions it may already have overwritten, so it needs copies. For d
    // = {3, 1, 2} increasing, order is {1, 2, 0}, and key = {1, 2, 3} becomes {2, 3, 1}.
    const std::vector<double> old_d(d, d + n);
    const std::vector<int> old_key(key, key + n);
    for (int k = 0; k < n; ++k) {
        d[k] = old_d[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
        key[k] = old_key[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    }
    return 0;
}

// C must not overlap A or B, because it is scaled before either is read.
void real_complex_matrix_product(char transa, char transb, int m, int n, int k,
                                 std::complex<double> alpha, const double* a, int lda,
                                 const std::complex<double>* b, int ldb,
                                 std::complex<double> beta, std::complex<double>* c, int ldc) {
    using detail::fortran_int;
    assert(m >= 0 && n >= 0 && k >= 0 && ldc >= std::max(1, m));
    if (m == 0 || n == 0) return;
    const auto c_at = [&](int i, int j) -> std::complex<double>& {
        return c[static_cast<std::ptrdiff_t>(j) * ldc + i];
    };
    // C := beta C first (beta = 0 overwrites, as in BLAS, so C may be unset).
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            c_at(i, j) = beta == 0.0 ? std::complex<double>(0.0) : beta * c_at(i, j);
    if (k == 0 || alpha == 0.0) return;

    // Split op(B) into its real and imaginary k x n parts.
    const bool tb = transb == 'T' || transb == 't' || transb == 'C' || transb == 'c';
    const double conj_sign = (transb == 'C' || transb == 'c') ? -1.0 : 1.0;
    std::vector<double> b_re(static_cast<std::size_t>(k) * n), b_im(b_re.size());
    for (int j = 0; j < n; ++j) {
        for (int l = 0; l < k; ++l) {
            const std::complex<double> v =
                tb ? b[static_cast<std::ptrdiff_t>(l) * ldb + j]
                   : b[static_cast<std::ptrdiff_t>(j) * ldb + l];
            b_re[static_cast<std::size_t>(j) * k + l] = v.real();
            b_im[static_cast<std::size_t>(j) * k + l] = conj_sign * v.imag();
        }
    }
    const char ta = (transa == 'N' || transa == 'n') ? 'N' : 'T';
    const char tn = 'N';
    std::vector<double> p(static_cast<std::size_t>(m) * n), q(p.size());
    const double one = 1.0, zero = 0.0;
    const fortran_int fm = m, fn = n, fk = k, fldb = k, fldc = m;
    dgemm_(&ta, &tn, &fm, &fn, &fk, &one, a, &lda, b_re.data(), &fldb, &zero, p.data(), &fldc,
           1, 1);
    dgemm_(&ta, &tn, &fm, &fn, &fk, &one, a, &lda, b_im.data(), &fldb, &zero, q.data(), &fldc,
           1, 1);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            // p + i q is one entry of op(A) op(B). With alpha = i, p = 2 and q = 3, the entry of C
            // gains -3 + 2i.
            const std::size_t idx = static_cast<std::size_t>(j) * m + i;
            c_at(i, j) += alpha * std::complex<double>(p[idx], q[idx]);
        }
}

}  // namespace numerics
