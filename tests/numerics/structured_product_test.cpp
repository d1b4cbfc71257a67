#include "numerics/structured_product.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <utility>
#include <random>

namespace {

using Eigen::MatrixXd;

// A matrix of random blocks on a zero background: `blocks` rectangles of
// random place and size, some of them touching the edges or overlapping.
MatrixXd block_sparse(std::mt19937& rng, Eigen::Index rows, Eigen::Index cols, int blocks) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    MatrixXd m = MatrixXd::Zero(rows, cols);
    for (int b = 0; b < blocks; ++b) {
        const Eigen::Index r0 = std::uniform_int_distribution<Eigen::Index>(0, rows - 1)(rng);
        const Eigen::Index c0 = std::uniform_int_distribution<Eigen::Index>(0, cols - 1)(rng);
        const Eigen::Index h = std::uniform_int_distribution<Eigen::Index>(1, rows - r0)(rng);
        const Eigen::Index w = std::uniform_int_distribution<Eigen::Index>(1, std::min<Eigen::Index>(cols - c0, 30))(rng);
        for (Eigen::Index j = c0; j < c0 + w; ++j)
            for (Eigen::Index i = r0; i < r0 + h; ++i) m(i, j) = u(rng);
    }
    return m;
}

// Against the dense product, for block-sparse, dense, zero and empty
// factors, inner extents below, at and across the chunk width, and blocks of
// the factors (outer strides).
TEST(structured_product_test, equals_the_dense_product) {
    std::mt19937 rng(31337);
    struct shape {
        Eigen::Index m, k, n;
        int blocks_a, blocks_b;
    };
    for (const shape& s : {shape{40, 7, 30, 3, 3}, shape{60, 24, 50, 4, 4}, shape{90, 100, 70, 12, 9},
                           shape{33, 49, 1, 5, 1}, shape{50, 60, 40, 0, 5}, shape{20, 30, 25, 400, 400}}) {
        SCOPED_TRACE(::testing::Message() << s.m << " x " << s.k << " x " << s.n);
        const MatrixXd a = block_sparse(rng, s.m, s.k, s.blocks_a), b = block_sparse(rng, s.k, s.n, s.blocks_b);
        const MatrixXd dense = a * b;
        MatrixXd c = MatrixXd::Constant(s.m, s.n, 7.0);
        numerics::structured_product(a, b, c);
        EXPECT_LE((c - dense).cwiseAbs().maxCoeff(), 1e-14 * (1.0 + dense.cwiseAbs().maxCoeff()));
        // Exact zeros of the dense product where no term reaches.
        for (Eigen::Index j = 0; j < s.n; ++j)
            for (Eigen::Index i = 0; i < s.m; ++i)
                if ((a.row(i).transpose().array() * b.col(j).array() != 0.0).count() == 0) { EXPECT_EQ(c(i, j), 0.0); }
        MatrixXd d = MatrixXd::Ones(s.m, s.n);
        numerics::subtract_structured_product(a, b, d);
        EXPECT_LE((d - (MatrixXd::Ones(s.m, s.n) - dense)).cwiseAbs().maxCoeff(),
                  1e-14 * (1.0 + dense.cwiseAbs().maxCoeff()));
    }
    // Blocks of larger matrices, written into a block.
    const MatrixXd a = block_sparse(rng, 80, 90, 10), b = block_sparse(rng, 90, 70, 10);
    MatrixXd c = MatrixXd::Zero(100, 100);
    numerics::structured_product(a.block(5, 10, 60, 50), b.block(10, 3, 50, 40), c.block(20, 30, 60, 40));
    const MatrixXd dense = a.block(5, 10, 60, 50) * b.block(10, 3, 50, 40);
    EXPECT_LE((c.block(20, 30, 60, 40) - dense).cwiseAbs().maxCoeff(), 1e-14 * (1.0 + dense.cwiseAbs().maxCoeff()));
    EXPECT_EQ(c.leftCols(30).norm() + c.rightCols(30).norm() + c.topRows(20).norm() + c.bottomRows(20).norm(), 0.0);
    // Empty inner extent: zeros.
    MatrixXd e = MatrixXd::Ones(3, 4);
    numerics::structured_product(MatrixXd(3, 0), MatrixXd(0, 4), e);
    EXPECT_TRUE(e.isZero(0.0));
}

// A non-finite entry is never taken for a zero: a NaN or an infinity in
// either factor reaches every element whose term has a nonzero partner, as
// in the dense product (its rows and columns are not skipped).
TEST(structured_product_test, non_finite_entries_reach_the_product) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        MatrixXd a = MatrixXd::Zero(30, 40), b = MatrixXd::Zero(40, 20);
        a(7, 33) = bad;   // the only entry of row 7
        b(33, 4) = 2.0;
        b(5, 11) = bad;   // the only entry of column 11
        a(12, 5) = -1.5;
        MatrixXd c(30, 20);
        numerics::structured_product(a, b, c);
        const MatrixXd dense = a * b;
        for (const auto& [i, j] : {std::pair{7, 4}, std::pair{12, 11}}) {
            EXPECT_FALSE(std::isfinite(c(i, j))) << i << ", " << j;
            if (!std::isnan(dense(i, j))) { EXPECT_EQ(c(i, j), dense(i, j)); }
        }
        EXPECT_EQ(c(3, 4), 0.0);  // no nonzero term: skipped
    }
}

// Against the dense product, written over stale values of a block of a larger
// matrix: a point's 3 rows coupled to runs of 1 to 5 columns (the spans of
// neighbouring points touch), zero columns among them, a column whose span
// reaches past its neighbour's, one whose nonzeros are far apart, random
// block-sparse and empty right factors.
TEST(column_span_product_test, equals_the_dense_product) {
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const MatrixXd a = MatrixXd::NullaryExpr(45, 36, [&] { return u(rng); });
    MatrixXd points = MatrixXd::Zero(36, 40);
    Eigen::Index col = 0;
    for (Eigen::Index p = 0; p < 12 && col < 40; ++p) {
        const Eigen::Index width = 1 + p % 5;
        for (Eigen::Index j = col; j < std::min<Eigen::Index>(col + width, 40); ++j) {
            if (p % 4 == 2 && j == col) continue;  // a zero column inside the run
            for (Eigen::Index i = 3 * p; i < 3 * p + 3; ++i) points(i, j) = u(rng);
        }
        col += width;
    }
    points(20, 1) = 0.5;  // reaches past its run's span
    points(0, 39) = 0.25;
    points(35, 39) = -0.75;  // far apart
    for (const MatrixXd& b : {points, block_sparse(rng, 36, 40, 7), MatrixXd(MatrixXd::Zero(36, 40)), MatrixXd(36, 0)}) {
        MatrixXd big = MatrixXd::Constant(50, b.cols() + 3, 7.0);
        auto c = big.block(2, 1, 45, b.cols());
        numerics::column_span_product(a, b, c);
        const MatrixXd dense = a * b;
        for (Eigen::Index j = 0; j < b.cols(); ++j) {
            if (b.col(j).isZero(0.0)) {
                EXPECT_TRUE(c.col(j).isZero(0.0)) << j;
            }
        }
        if (b.cols() > 0) {
            EXPECT_LT((c - dense).cwiseAbs().maxCoeff(), 1e-13 * (1.0 + dense.cwiseAbs().maxCoeff()));
        }
        EXPECT_TRUE((big.leftCols(1).array() == 7.0).all() && (big.topRows(2).array() == 7.0).all());
    }
}

}  // namespace
