#include "numerics/structured_product.hpp"

#include <algorithm>
#include <cmath>
#include <cassert>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "numerics/lapack_fortran.hpp"

namespace numerics {

namespace {

using Eigen::Index;
using detail::fortran_int;

// Inner extent of one chunk, and the widest run of zeros that a run of
// nonzero rows or columns bridges (a short gap costs less than one more
// product).
constexpr Index chunk_width = 24;
constexpr Index bridged_gap = 8;

struct run {
    Index start = 0, length = 0;
};

void runs_of(const std::vector<char>& used, std::vector<run>& out) {
    out.clear();
    const Index n = static_cast<Index>(used.size());
    for (Index i = 0; i < n; ++i) {
        if (!used[static_cast<std::size_t>(i)]) continue;
        if (!out.empty() && i - (out.back().start + out.back().length) <= bridged_gap) {
            out.back().length = i - out.back().start + 1;
        } else {
            out.push_back({i, 1});
        }
    }
}

void accumulate(const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::Ref<const Eigen::MatrixXd>& b,
                Eigen::Ref<Eigen::MatrixXd> c, double sign) {
    assert(a.cols() == b.rows() && c.rows() == a.rows() && c.cols() == b.cols());
    const Index k = a.cols();
    std::vector<char> rows(static_cast<std::size_t>(a.rows())), cols(static_cast<std::size_t>(b.cols()));
    std::vector<run> row_runs, col_runs;
    std::vector<double> row_sum(static_cast<std::size_t>(a.rows()));
    for (Index j0 = 0; j0 < k; j0 += chunk_width) {
        const Index w = std::min(chunk_width, k - j0);
        // The rows of the chunk of a and the columns of the chunk of b that
        // hold a nonzero: a sum of magnitudes is zero only for exact zeros
        // (a NaN keeps its row or column), and it vectorises.
        std::fill(row_sum.begin(), row_sum.end(), 0.0);
        for (Index j = j0; j < j0 + w; ++j) {
            const double* column = a.data() + j * a.outerStride();
            double* sum = row_sum.data();
            for (Index i = 0; i < a.rows(); ++i) sum[i] += std::abs(column[i]);
        }
        for (Index i = 0; i < a.rows(); ++i) rows[static_cast<std::size_t>(i)] = row_sum[static_cast<std::size_t>(i)] != 0.0;
        const Eigen::RowVectorXd col_sum = b.middleRows(j0, w).cwiseAbs().colwise().sum();
        for (Index col = 0; col < b.cols(); ++col) cols[static_cast<std::size_t>(col)] = col_sum(col) != 0.0;
        runs_of(rows, row_runs);
        runs_of(cols, col_runs);
        for (const run& r : row_runs)
            for (const run& q : col_runs) {
                // c(r, q) += sign a(r, chunk) b(chunk, q) by DGEMM.
                const fortran_int m = static_cast<fortran_int>(r.length), n = static_cast<fortran_int>(q.length),
                                  kk = static_cast<fortran_int>(w);
                const fortran_int lda = static_cast<fortran_int>(a.outerStride()),
                                  ldb = static_cast<fortran_int>(b.outerStride()),
                                  ldc = static_cast<fortran_int>(c.outerStride());
                const double one = 1.0;
                dgemm_("N", "N", &m, &n, &kk, &sign, a.data() + r.start + j0 * a.outerStride(), &lda,
                       b.data() + j0 + q.start * b.outerStride(), &ldb, &one,
                       c.data() + r.start + q.start * c.outerStride(), &ldc, 1, 1);
            }
    }
}

}  // namespace

void structured_product(const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::Ref<const Eigen::MatrixXd>& b,
                        Eigen::Ref<Eigen::MatrixXd> c) {
    c.setZero();
    accumulate(a, b, c, 1.0);
}

void subtract_structured_product(const Eigen::Ref<const Eigen::MatrixXd>& a,
                                 const Eigen::Ref<const Eigen::MatrixXd>& b, Eigen::Ref<Eigen::MatrixXd> c) {
    accumulate(a, b, c, -1.0);
}

void column_span_product(const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::Ref<const Eigen::MatrixXd>& b,
                         Eigen::Ref<Eigen::MatrixXd> c) {
    assert(a.cols() == b.rows() && c.rows() == a.rows() && c.cols() == b.cols());
    const Index k = b.rows();
    // The first and last nonzero row of column j (first == k: none).
    const auto span = [&](Index j) {
        Index first = 0;
        while (first < k && b(first, j) == 0.0) ++first;
        Index last = k - 1;
        while (last > first && b(last, j) == 0.0) --last;
        return std::pair{first, last};
    };
    Index j = 0;
    std::pair<Index, Index> next = b.cols() > 0 ? span(0) : std::pair<Index, Index>{k, 0};
    while (j < b.cols()) {
        const auto [first, last] = next;
        Index end = j + 1;
        while (end < b.cols()) {
            next = span(end);
            if (first == k || next.first == k || next.first < first || next.second > last) break;
            ++end;
        }
        if (first == k) {
            c.col(j).setZero();
        } else {
            const Index rows = last - first + 1;
            c.middleCols(j, end - j).noalias() = a.middleCols(first, rows) * b.block(first, j, rows, end - j);
        }
        j = end;
    }
}

}  // namespace numerics
