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
using Eigen::MatrixXd;
using cd = std::complex<double>;

// The complex modulus LAPACK uses for pivots and error bounds: |Re| + |Im|.
double cabs1(cd z) { return std::abs(z.real()) + std::abs(z.imag()); }

// Entries below the first subdiagonal set to zero.
void clear_below_subdiagonal(MatrixXd& h) {
    for (Index j = 0; j + 2 < h.cols(); ++j) h.col(j).tail(h.rows() - j - 2).setZero();
}

// The kernels below are compiled twice, for the processor the build targets
// and for processors with AVX2 and FMA, and chosen at run time.
bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2;
}

// Products of one n x n matrix with a few columns, y = A x and at the same
// time w = |A| v, in one pass over A. A general matrix product first copies A
// into blocks, which for a handful of columns costs as much as the product
// itself; here A is kept by strips of eight rows, each strip's columns side by
// side in memory (strip_matrix), so that a strip streams from memory once and
// then serves every column group from the cache. A state matrix is mostly
// exact zeros (a body's states couple only to its neighbours'), so a strip
// keeps only the columns that hold a nonzero in it: a skipped term is an exact
// zero times a finite x, and every sum runs over j in order with one
// accumulator per entry, so the result is that of the dense product.
using vector4 = double __attribute__((vector_size(32)));
constexpr Index strip_rows = 8;

// Rows [0, 8) of one strip: y(:, c) = op(A) x(:, c) for the KB columns of one
// group, op(A) = A or |A|; only the first `rows` rows are written.
template <int KB, bool moduli>
[[gnu::always_inline]] inline void strip_group(const double* values, const int* columns, Index count,
                                               const double* x, Index ldx, double* y, Index ldy, Index rows) {
    vector4 sum[KB][2];
    for (int c = 0; c < KB; ++c) sum[c][0] = sum[c][1] = vector4{0.0, 0.0, 0.0, 0.0};
    for (Index t = 0; t < count; ++t) {
        vector4 low, high;
        __builtin_memcpy(&low, values + strip_rows * t, sizeof low);
        __builtin_memcpy(&high, values + strip_rows * t + 4, sizeof high);
        if constexpr (moduli) {
            const vector4 zero{0.0, 0.0, 0.0, 0.0};
            low = low < zero ? -low : low;
            high = high < zero ? -high : high;
        }
        const Index j = columns[t];
        for (int c = 0; c < KB; ++c) {
            const double v = x[j + c * ldx];
            const vector4 broadcast{v, v, v, v};
            sum[c][0] += low * broadcast;
            sum[c][1] += high * broadcast;
        }
    }
    if (rows == strip_rows) {
        for (int c = 0; c < KB; ++c) {
            __builtin_memcpy(y + c * ldy, &sum[c][0], sizeof sum[c][0]);
            __builtin_memcpy(y + c * ldy + 4, &sum[c][1], sizeof sum[c][1]);
        }
    } else {
        for (int c = 0; c < KB; ++c) {
            for (Index i = 0; i < rows; ++i) y[c * ldy + i] = i < 4 ? sum[c][0][i] : sum[c][1][i - 4];
        }
    }
}

// The columns of x (k x m) in groups of up to six (twelve accumulators and
// the strip's two vectors fit the sixteen vector registers), for strip s.
template <bool moduli>
[[gnu::always_inline]] inline void strip_columns(const strip_matrix& a, Index s, const MatrixXd& x, MatrixXd& y) {
    const Index n = a.rows, k = x.rows(), m = x.cols();
    const Index first = a.starts[static_cast<std::size_t>(s)];
    const Index count = a.starts[static_cast<std::size_t>(s) + 1] - first;
    const double* values = a.values.data() + strip_rows * first;
    const int* columns = a.columns.data() + first;
    const Index i = s * strip_rows, rows = std::min(strip_rows, n - i);
    Index c = 0;
    for (; c + 6 <= m; c += 6) strip_group<6, moduli>(values, columns, count, &x(0, c), k, &y(i, c), n, rows);
    switch (m - c) {
        case 5: strip_group<5, moduli>(values, columns, count, &x(0, c), k, &y(i, c), n, rows); break;
        case 4: strip_group<4, moduli>(values, columns, count, &x(0, c), k, &y(i, c), n, rows); break;
        case 3: strip_group<3, moduli>(values, columns, count, &x(0, c), k, &y(i, c), n, rows); break;
        case 2: strip_group<2, moduli>(values, columns, count, &x(0, c), k, &y(i, c), n, rows); break;
        case 1: strip_group<1, moduli>(values, columns, count, &x(0, c), k, &y(i, c), n, rows); break;
        default: break;
    }
}

[[gnu::always_inline]] inline void strip_products(const strip_matrix& a, const MatrixXd& x, MatrixXd& y,
                                                  const MatrixXd* v, MatrixXd* w) {
    const Index strips = static_cast<Index>(a.starts.size()) - 1;
    for (Index s = 0; s < strips; ++s) {
        strip_columns<false>(a, s, x, y);
        if (v != nullptr) strip_columns<true>(a, s, *v, *w);
    }
}

[[gnu::target("avx2,fma")]] void strip_products_avx2(const strip_matrix& a, const MatrixXd& x, MatrixXd& y,
                                                     const MatrixXd* v, MatrixXd* w) {
    strip_products(a, x, y, v, w);
}

void strip_products_generic(const strip_matrix& a, const MatrixXd& x, MatrixXd& y, const MatrixXd* v,
                            MatrixXd* w) {
    strip_products(a, x, y, v, w);
}

// y = a x (y resized), and w = |a| v when v is given.
void product(const strip_matrix& a, const MatrixXd& x, MatrixXd& y, const MatrixXd* v = nullptr,
             MatrixXd* w = nullptr) {
    assert(a.cols == x.rows() && (v == nullptr || (w != nullptr && v->rows() == x.rows())));
    y.resize(a.rows, x.cols());
    if (v != nullptr) w->resize(a.rows, v->cols());
    if (a.rows == 0) return;
    if (has_avx2()) {
        strip_products_avx2(a, x, y, v, w);
    } else {
        strip_products_generic(a, x, y, v, w);
    }
}

// The back substitution with U (by rows, real and imaginary parts) on the
// parts [Re X | Im X] (n x 2m): each row of U meets every column while it is
// in the cache, two columns at a time so that each load of U serves both and
// eight independent sums hide the latency of the additions; each column's
// sum runs in four interleaved partial sums.
struct row_sums {
    vector4 rr{0.0, 0.0, 0.0, 0.0}, ii = rr, ri = rr, ir = rr;
};

// x_i of one column from its four partial sums and the tail of the row.
[[gnu::always_inline]] inline void finish_row(const row_sums& p, const double* row_re, const double* row_im,
                                              Index j, Index len, cd pivot, double* x_re, double* x_im, Index i) {
    const double* xr = x_re + i + 1;
    const double* xi = x_im + i + 1;
    double sum_rr = (p.rr[0] + p.rr[1]) + (p.rr[2] + p.rr[3]);
    double sum_ii = (p.ii[0] + p.ii[1]) + (p.ii[2] + p.ii[3]);
    double sum_ri = (p.ri[0] + p.ri[1]) + (p.ri[2] + p.ri[3]);
    double sum_ir = (p.ir[0] + p.ir[1]) + (p.ir[2] + p.ir[3]);
    for (; j < len; ++j) {
        sum_rr += row_re[j] * xr[j];
        sum_ii += row_im[j] * xi[j];
        sum_ri += row_re[j] * xi[j];
        sum_ir += row_im[j] * xr[j];
    }
    const cd z = cd(x_re[i] - (sum_rr - sum_ii), x_im[i] - (sum_ri + sum_ir)) / pivot;
    x_re[i] = z.real();
    x_im[i] = z.imag();
}

[[gnu::always_inline]] inline void accumulate(row_sums& p, vector4 ur, vector4 ui, const double* xr,
                                              const double* xi) {
    vector4 vr, vi;
    __builtin_memcpy(&vr, xr, sizeof vr);
    __builtin_memcpy(&vi, xi, sizeof vi);
    p.rr += ur * vr;
    p.ii += ui * vi;
    p.ri += ur * vi;
    p.ir += ui * vr;
}

[[gnu::always_inline]] inline void back_substitution(const double* u_re, const double* u_im, Index n, double* parts,
                                                     Index m) {
    for (Index i = n - 1; i >= 0; --i) {
        const Index len = n - 1 - i, vector_end = len - len % 4;
        const double* row_re = u_re + i * n + i + 1;
        const double* row_im = u_im + i * n + i + 1;
        const cd pivot(u_re[i * n + i], u_im[i * n + i]);
        Index c = 0;
        for (; c + 2 <= m; c += 2) {
            double* x_re0 = parts + c * n;
            double* x_im0 = parts + (m + c) * n;
            double* x_re1 = x_re0 + n;
            double* x_im1 = x_im0 + n;
            row_sums first, second;
            for (Index j = 0; j < vector_end; j += 4) {
                vector4 ur, ui;
                __builtin_memcpy(&ur, row_re + j, sizeof ur);
                __builtin_memcpy(&ui, row_im + j, sizeof ui);
                accumulate(first, ur, ui, x_re0 + i + 1 + j, x_im0 + i + 1 + j);
                accumulate(second, ur, ui, x_re1 + i + 1 + j, x_im1 + i + 1 + j);
            }
            finish_row(first, row_re, row_im, vector_end, len, pivot, x_re0, x_im0, i);
            finish_row(second, row_re, row_im, vector_end, len, pivot, x_re1, x_im1, i);
        }
        if (c < m) {
            double* x_re = parts + c * n;
            double* x_im = parts + (m + c) * n;
            row_sums sums;
            for (Index j = 0; j < vector_end; j += 4) {
                vector4 ur, ui;
                __builtin_memcpy(&ur, row_re + j, sizeof ur);
                __builtin_memcpy(&ui, row_im + j, sizeof ui);
                accumulate(sums, ur, ui, x_re + i + 1 + j, x_im + i + 1 + j);
            }
            finish_row(sums, row_re, row_im, vector_end, len, pivot, x_re, x_im, i);
        }
    }
}

[[gnu::target("avx2,fma")]] void back_substitution_avx2(const double* u_re, const double* u_im, Index n,
                                                        double* parts, Index m) {
    back_substitution(u_re, u_im, n, parts, m);
}

void back_substitution_generic(const double* u_re, const double* u_im, Index n, double* parts, Index m) {
    back_substitution(u_re, u_im, n, parts, m);
}

}  // namespace

strip_matrix::strip_matrix(const MatrixXd& a) : rows(a.rows()), cols(a.cols()) {
    const Index strips = (rows + strip_rows - 1) / strip_rows;
    starts.reserve(static_cast<std::size_t>(strips) + 1);
    starts.push_back(0);
    for (Index s = 0; s < strips; ++s) {
        const Index i = s * strip_rows, height = std::min(strip_rows, rows - i);
        for (Index j = 0; j < cols; ++j) {
            // A NaN is not an exact zero and keeps its column.
            if ((a.col(j).segment(i, height).array() == 0.0).all()) continue;
            columns.push_back(static_cast<int>(j));
            for (Index r = 0; r < strip_rows; ++r) values.push_back(r < height ? a(i + r, j) : 0.0);
        }
        starts.push_back(static_cast<Index>(columns.size()));
    }
}

int hessenberg_reduction(const MatrixXd& a, MatrixXd& h, MatrixXd& q) {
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

shifted_hessenberg_solver::shifted_hessenberg_solver(const MatrixXd& h) : h_(h) {
    assert(h.rows() == h.cols());
    const Index n = h_.rows();
    for (Index i = 2; i < n; ++i) h_.row(i).head(i - 1).setZero();
    const std::size_t steps = static_cast<std::size_t>(std::max<Index>(n - 1, 0));
    multipliers_.assign(steps, cd{});
    swapped_.assign(steps, 0);
}

int shifted_hessenberg_solver::factor(cd s) {
    const Index n = order();
    if (u_re_.rows() != n) {
        u_re_.resize(n, n);
        u_im_.resize(n, n);
    }
    if (n == 0) return 0;
    // Row k of U holds the row carried from step k - 1 until step k fixes
    // it; row k + 1 of s I - H joins at step k untouched, since the earlier
    // steps worked on rows above it.
    for (Index j = 0; j < n; ++j) {
        u_re_(0, j) = -h_(0, j);
        u_im_(0, j) = 0.0;
    }
    u_re_(0, 0) += s.real();
    u_im_(0, 0) += s.imag();
    int info = 0;
    for (Index k = 0; k + 1 < n; ++k) {
        const std::size_t step = static_cast<std::size_t>(k);
        double* carried_re = &u_re_(k, k);
        double* carried_im = &u_im_(k, k);
        const double* h_next = &h_(k + 1, k);
        const Index width = n - k;
        // Row k + 1 of s I - H from column k on: -h, and s added at column
        // k + 1.
        const double next0 = -h_next[0];
        // Partial pivoting: the only candidates are the carried row and the
        // one below; ties keep the carried row.
        const bool swap = std::abs(next0) > cabs1({carried_re[0], carried_im[0]});
        swapped_[step] = swap ? 1 : 0;
        double* below_re = &u_re_(k + 1, k + 1);
        double* below_im = &u_im_(k + 1, k + 1);
        const cd pivot = swap ? cd(next0, 0.0) : cd(carried_re[0], carried_im[0]);
        if (pivot == cd{}) {
            // The whole column is zero: nothing to eliminate, and no row
            // exchanged (the rows tie).
            multipliers_[step] = cd{};
            if (info == 0) info = static_cast<int>(k + 1);
            for (Index j = 1; j < width; ++j) {
                below_re[j - 1] = -h_next[j];
                below_im[j - 1] = 0.0;
            }
            below_re[0] += s.real();
            below_im[0] += s.imag();
            continue;
        }
        const cd l = (swap ? cd(carried_re[0], carried_im[0]) : cd(next0, 0.0)) / pivot;
        multipliers_[step] = l;
        const double lr = l.real(), li = l.imag();
        // One pass over the two rows: the pivot row stays in row k of U,
        // the updated other row goes to row k + 1.
        const auto exchange_and_eliminate = [&](Index j, double nr, double ni) {
            const double cr = carried_re[j], ci = carried_im[j];
            carried_re[j] = nr;
            carried_im[j] = ni;
            below_re[j - 1] = cr - (lr * nr - li * ni);
            below_im[j - 1] = ci - (lr * ni + li * nr);
        };
        const auto eliminate = [&](Index j, double nr, double ni) {
            below_re[j - 1] = nr - (lr * carried_re[j] - li * carried_im[j]);
            below_im[j - 1] = ni - (lr * carried_im[j] + li * carried_re[j]);
        };
        if (swap) {
            carried_re[0] = next0;
            carried_im[0] = 0.0;
            exchange_and_eliminate(1, -h_next[1] + s.real(), s.imag());
            for (Index j = 2; j < width; ++j) exchange_and_eliminate(j, -h_next[j], 0.0);
        } else {
            eliminate(1, -h_next[1] + s.real(), s.imag());
            for (Index j = 2; j < width; ++j) eliminate(j, -h_next[j], 0.0);
        }
    }
    if (info == 0 && u_re_(n - 1, n - 1) == 0.0 && u_im_(n - 1, n - 1) == 0.0) info = static_cast<int>(n);
    return info;
}

void shifted_hessenberg_solver::solve(MatrixXd& parts) const {
    const Index n = order(), m = parts.cols() / 2;
    assert(parts.rows() == n && parts.cols() == 2 * m);
    for (Index k = 0; k + 1 < n; ++k) {
        const std::size_t step = static_cast<std::size_t>(k);
        if (swapped_[step] != 0) parts.row(k).swap(parts.row(k + 1));
        const double lr = multipliers_[step].real(), li = multipliers_[step].imag();
        for (Index c = 0; c < m; ++c) {
            const double xr = parts(k, c), xi = parts(k, m + c);
            parts(k + 1, c) -= lr * xr - li * xi;
            parts(k + 1, m + c) -= lr * xi + li * xr;
        }
    }
    if (n == 0) return;
    if (has_avx2()) {
        back_substitution_avx2(u_re_.data(), u_im_.data(), n, parts.data(), m);
    } else {
        back_substitution_generic(u_re_.data(), u_im_.data(), n, parts.data(), m);
    }
}

shifted_system_solver::shifted_system_solver(const MatrixXd& a) : a_(a), a_diagonal_(a.diagonal()) {
    assert(a.rows() == a.cols());
    const fortran_int n = static_cast<fortran_int>(a.rows());
    // Balancing scales rows and columns by powers of two, exactly, so that
    // the reduction's rounding, relative to the balanced norm, stays small
    // for the small entries too; the refinement converges in fewer steps.
    MatrixXd balanced = a;
    std::vector<double> scale(static_cast<std::size_t>(std::max(n, 1)), 1.0);
    if (n > 0) {
        fortran_int ilo = 0, ihi = 0, info = 0;
        dgebal_("S", &n, balanced.data(), &n, &ilo, &ihi, scale.data(), &info, 1);
        if (info != 0) {
            status_ = info;
            return;
        }
    }
    MatrixXd h, q;
    status_ = hessenberg_reduction(balanced, h, q);
    if (status_ != 0) return;
    MatrixXd p(n, n), p_inverse(n, n);
    for (Index j = 0; j < n; ++j) {
        for (Index i = 0; i < n; ++i) {
            p(i, j) = scale[static_cast<std::size_t>(i)] * q(i, j);
            p_inverse(j, i) = q(i, j) / scale[static_cast<std::size_t>(i)];
        }
    }
    // The transformations keep some of the state matrix's zero blocks.
    p_ = strip_matrix(p);
    p_inverse_ = strip_matrix(p_inverse);
    hessenberg_.emplace(h);
}

void shifted_system_solver::set_inputs(const MatrixXd& b) {
    assert(status_ == 0 && b.rows() == order());
    b_ = b;
    abs_b_ = b.cwiseAbs();
    product(p_inverse_, b_, reduced_b_);
}

int shifted_system_solver::factor(cd s) {
    assert(status_ == 0 && hessenberg_.has_value());
    shift_ = s;
    return hessenberg_->factor(s);
}

void shifted_system_solver::reduced_solve(MatrixXd& parts) {
    product(p_inverse_, parts, product_);
    hessenberg_->solve(product_);
    product(p_, product_, parts);
}

void shifted_system_solver::residual_and_bound() {
    const Index n = order(), m = b_.cols(), k = static_cast<Index>(columns_.size());
    parts_.resize(n, 2 * k);
    for (Index t = 0; t < k; ++t) {
        parts_.col(t) = x_.col(columns_[static_cast<std::size_t>(t)]);
        parts_.col(k + t) = x_.col(m + columns_[static_cast<std::size_t>(t)]);
    }
    abs_x_ = parts_.leftCols(k).cwiseAbs() + parts_.rightCols(k).cwiseAbs();
    product(a_, parts_, product_, &abs_x_, &abs_product_);
    residual_.resize(n, 2 * k);
    bound_.resize(n, k);
    const double sr = shift_.real(), si = shift_.imag();
    for (Index t = 0; t < k; ++t) {
        const Index c = columns_[static_cast<std::size_t>(t)];
        for (Index i = 0; i < n; ++i) {
            const double xr = parts_(i, t), xi = parts_(i, k + t);
            // b - s x + A x; the diagonal of |s I - A| is |s - a_ii|, not
            // |s| + |a_ii| as in |A| |x|.
            residual_(i, t) = b_(i, c) - (sr * xr - si * xi) + product_(i, t);
            residual_(i, k + t) = -(sr * xi + si * xr) + product_(i, k + t);
            const double aii = a_diagonal_(i);
            bound_(i, t) = abs_product_(i, t) + (cabs1(shift_ - aii) - std::abs(aii)) * abs_x_(i, t) + abs_b_(i, c);
        }
    }
}

void shifted_system_solver::solve(Eigen::MatrixXcd& x) {
    assert(status_ == 0 && hessenberg_.has_value());
    const Index n = order(), m = b_.cols();
    x.resize(n, m);
    if (n == 0 || m == 0) return;
    x_.resize(n, 2 * m);
    x_.leftCols(m) = reduced_b_;
    x_.rightCols(m).setZero();
    hessenberg_->solve(x_);
    product(p_, x_, parts_);
    x_.swap(parts_);

    // The refinement of ZGERFS, column by column: the componentwise backward
    // error of x is max_i |r_i| / (|s I - A| |x| + |b|)_i, with LAPACK's
    // guard against tiny denominators.
    constexpr int max_corrections = 5;
    const double eps = 0.5 * std::numeric_limits<double>::epsilon();
    const double safe1 = static_cast<double>(n + 1) * std::numeric_limits<double>::min();
    const double safe2 = safe1 / eps;
    std::vector<double> last_error(static_cast<std::size_t>(m), 3.0);
    columns_.resize(static_cast<std::size_t>(m));
    for (Index c = 0; c < m; ++c) columns_[static_cast<std::size_t>(c)] = c;
    std::vector<Index> keep;
    std::vector<Index> rows_of_kept;
    for (int count = 1; !columns_.empty(); ++count) {
        residual_and_bound();
        keep.clear();
        rows_of_kept.clear();
        const Index k = static_cast<Index>(columns_.size());
        for (Index t = 0; t < k; ++t) {
            const Index c = columns_[static_cast<std::size_t>(t)];
            double error = 0.0;
            for (Index i = 0; i < n; ++i) {
                const double r = std::abs(residual_(i, t)) + std::abs(residual_(i, k + t)), w = bound_(i, t);
                error = std::max(error, w > safe2 ? r / w : (r + safe1) / (w + safe1));
            }
            double& last = last_error[static_cast<std::size_t>(c)];
            if (error > eps && 2.0 * error <= last && count <= max_corrections) {
                last = error;
                keep.push_back(c);
                rows_of_kept.push_back(t);
            }
        }
        if (keep.empty()) break;
        const Index kept = static_cast<Index>(keep.size());
        parts_.resize(n, 2 * kept);
        for (Index t = 0; t < kept; ++t) {
            const Index from = rows_of_kept[static_cast<std::size_t>(t)];
            parts_.col(t) = residual_.col(from);
            parts_.col(kept + t) = residual_.col(k + from);
        }
        reduced_solve(parts_);
        for (Index t = 0; t < kept; ++t) {
            const Index c = keep[static_cast<std::size_t>(t)];
            x_.col(c) += parts_.col(t);
            x_.col(m + c) += parts_.col(kept + t);
        }
        columns_ = keep;
    }
    x.real() = x_.leftCols(m);
    x.imag() = x_.rightCols(m);
}

}  // namespace numerics
