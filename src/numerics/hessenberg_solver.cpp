#include "numerics/hessenberg_solver.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "numerics/lapack_fortran.hpp"

namespace numerics {

namespace {

using detail::fortran_int;
using detail::workspace_length;
using Eigen::Index;
using cd = std::complex<double>;

// The complex modulus LAPACK uses for pivots and error bounds: |Re| + |Im|.
double cabs1(cd z) { return std::abs(z.real()) + std::abs(z.imag()); }

// a - l b, written out: the library's complex product also guards against
// infinities, which the elimination's finite numbers never meet.
cd minus_product(cd a, cd l, cd b) {
    return {a.real() - (l.real() * b.real() - l.imag() * b.imag()),
            a.imag() - (l.real() * b.imag() + l.imag() * b.real())};
}

// Entries below the first subdiagonal set to zero.
void clear_below_subdiagonal(Eigen::MatrixXd& h) {
    for (Index j = 0; j + 2 < h.cols(); ++j) h.col(j).tail(h.rows() - j - 2).setZero();
}

}  // namespace

int hessenberg_reduction(const Eigen::MatrixXd& a, Eigen::MatrixXd& h, Eigen::MatrixXd& q) {
    assert(a.rows() == a.cols());
    h = a;
    const fortran_int n = static_cast<fortran_int>(a.rows());
    if (n == 0) {
        q.resize(0, 0);
        return 0;
    }
    const fortran_int ilo = 1, ihi = n, query = -1;
    std::vector<double> tau(static_cast<std::size_t>(std::max(n - 1, 1)));
    fortran_int info = 0;
    double optimum = 0.0;
    dgehrd_(&n, &ilo, &ihi, h.data(), &n, tau.data(), &optimum, &query, &info);
    fortran_int lwork = std::max(workspace_length(optimum), std::max(n, 1));
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgehrd_(&n, &ilo, &ihi, h.data(), &n, tau.data(), work.data(), &lwork, &info);
    if (info != 0) return info;
    q = h;
    dorghr_(&n, &ilo, &ihi, q.data(), &n, tau.data(), &optimum, &query, &info);
    lwork = std::max(workspace_length(optimum), std::max(n, 1));
    work.assign(static_cast<std::size_t>(lwork), 0.0);
    dorghr_(&n, &ilo, &ihi, q.data(), &n, tau.data(), work.data(), &lwork, &info);
    // The reflectors were stored below the subdiagonal.
    clear_below_subdiagonal(h);
    return info;
}

shifted_hessenberg_solver::shifted_hessenberg_solver(const Eigen::MatrixXd& h) : h_(h) {
    assert(h.rows() == h.cols());
    const Index n = h_.rows();
    for (Index i = 2; i < n; ++i) h_.row(i).head(i - 1).setZero();
    const std::size_t steps = static_cast<std::size_t>(std::max<Index>(n - 1, 0));
    multipliers_.assign(steps, cd{});
    swapped_.assign(steps, 0);
    next_.assign(static_cast<std::size_t>(n), cd{});
}

int shifted_hessenberg_solver::factor(cd s) {
    shift_ = s;
    const Index n = order();
    if (u_.rows() != n) u_.resize(n, n);
    if (n == 0) return 0;
    // Row k of U holds the row carried from step k - 1 until step k fixes
    // it; row k + 1 of s I - H joins at step k untouched, since the earlier
    // steps worked on rows above it.
    for (Index j = 0; j < n; ++j) u_(0, j) = -h_(0, j);
    u_(0, 0) += s;
    int info = 0;
    for (Index k = 0; k + 1 < n; ++k) {
        const std::size_t step = static_cast<std::size_t>(k);
        cd* carried = &u_(k, k);
        cd* next = next_.data();
        const double* h_next = &h_(k + 1, k);
        const Index width = n - k;
        for (Index j = 0; j < width; ++j) next[j] = -h_next[j];
        next[1] += s;
        // Partial pivoting: the only candidates are the carried row and the
        // one below; ties keep the carried row.
        swapped_[step] = cabs1(next[0]) > cabs1(carried[0]) ? 1 : 0;
        if (swapped_[step] != 0) std::swap_ranges(carried, carried + width, next);
        cd* below = &u_(k + 1, k + 1);
        if (carried[0] == cd{}) {
            // The whole column is zero: nothing to eliminate.
            multipliers_[step] = cd{};
            if (info == 0) info = static_cast<int>(k + 1);
            std::copy(next + 1, next + width, below);
            continue;
        }
        const cd l = next[0] / carried[0];
        multipliers_[step] = l;
        for (Index j = 1; j < width; ++j) below[j - 1] = minus_product(next[j], l, carried[j]);
    }
    if (info == 0 && u_(n - 1, n - 1) == cd{}) info = static_cast<int>(n);
    return info;
}

void shifted_hessenberg_solver::apply_inverse(Eigen::MatrixXcd& x) const {
    const Index n = order();
    for (Index k = 0; k + 1 < n; ++k) {
        const std::size_t step = static_cast<std::size_t>(k);
        if (swapped_[step] != 0) x.row(k).swap(x.row(k + 1));
        const cd l = multipliers_[step];
        for (Index c = 0; c < x.cols(); ++c) x(k + 1, c) = minus_product(x(k + 1, c), l, x(k, c));
    }
    u_.triangularView<Eigen::Upper>().solveInPlace(x);
}

void shifted_hessenberg_solver::residual_and_bound(const Eigen::MatrixXcd& b, const Eigen::MatrixXcd& x) {
    const Index n = order(), m = x.cols();
    x_rows_ = x;
    abs_x_rows_ = x.real().cwiseAbs() + x.imag().cwiseAbs();
    residual_.resize(n, m);
    bound_.resize(n, m);
    std::vector<cd> r(static_cast<std::size_t>(m));
    std::vector<double> w(static_cast<std::size_t>(m));
    for (Index i = 0; i < n; ++i) {
        // (H x)_i and (|H| |x|)_i without the diagonal, over j >= i - 1.
        std::fill(r.begin(), r.end(), cd{});
        std::fill(w.begin(), w.end(), 0.0);
        const double* row = &h_(i, 0);
        for (Index j = std::max<Index>(i - 1, 0); j < n; ++j) {
            if (j == i) continue;
            const double hij = row[j], aij = std::abs(hij);
            const cd* xj = &x_rows_(j, 0);
            const double* axj = &abs_x_rows_(j, 0);
            for (Index c = 0; c < m; ++c) {
                r[static_cast<std::size_t>(c)] += hij * xj[c];
                w[static_cast<std::size_t>(c)] += aij * axj[c];
            }
        }
        const cd diagonal = shift_ - row[i];
        const double abs_diagonal = cabs1(diagonal);
        for (Index c = 0; c < m; ++c) {
            const std::size_t k = static_cast<std::size_t>(c);
            // b - (s - h_ii) x_i + sum_{j != i} h_ij x_j
            residual_(i, c) = b(i, c) - diagonal * x_rows_(i, c) + r[k];
            bound_(i, c) = abs_diagonal * abs_x_rows_(i, c) + w[k] + cabs1(b(i, c));
        }
    }
}

void shifted_hessenberg_solver::solve(const Eigen::MatrixXcd& b, Eigen::MatrixXcd& x) {
    const Index n = order(), m = b.cols();
    assert(b.rows() == n);
    x = b;
    if (n == 0 || m == 0) return;
    apply_inverse(x);

    // The refinement of ZGERFS, column by column: the componentwise backward
    // error of x is max_i |r_i| / (|s I - H| |x| + |b|)_i, with LAPACK's
    // guard against tiny denominators.
    constexpr int max_corrections = 5;
    const double eps = 0.5 * std::numeric_limits<double>::epsilon();
    const double safe1 = static_cast<double>(n + 1) * std::numeric_limits<double>::min();
    const double safe2 = safe1 / eps;
    std::vector<double> last_error(static_cast<std::size_t>(m), 3.0);
    std::vector<unsigned char> active(static_cast<std::size_t>(m), 1);
    std::vector<Index> correct;
    Eigen::MatrixXcd corrections;
    for (int count = 1;; ++count) {
        residual_and_bound(b, x);
        correct.clear();
        for (Index j = 0; j < m; ++j) {
            const std::size_t c = static_cast<std::size_t>(j);
            if (active[c] == 0) continue;
            double error = 0.0;
            for (Index i = 0; i < n; ++i) {
                const double r = cabs1(residual_(i, j)), w = bound_(i, j);
                error = std::max(error, w > safe2 ? r / w : (r + safe1) / (w + safe1));
            }
            if (error > eps && 2.0 * error <= last_error[c] && count <= max_corrections) {
                last_error[c] = error;
                correct.push_back(j);
            } else {
                active[c] = 0;
            }
        }
        if (correct.empty()) return;
        corrections.resize(n, static_cast<Index>(correct.size()));
        for (std::size_t k = 0; k < correct.size(); ++k) corrections.col(static_cast<Index>(k)) = residual_.col(correct[k]);
        apply_inverse(corrections);
        for (std::size_t k = 0; k < correct.size(); ++k) x.col(correct[k]) += corrections.col(static_cast<Index>(k));
    }
}

}  // namespace numerics
