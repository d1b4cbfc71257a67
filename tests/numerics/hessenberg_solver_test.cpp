#include "numerics/hessenberg_solver.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <random>

#include <Eigen/Dense>

namespace {

using cd = std::complex<double>;
using Eigen::MatrixXcd;
using Eigen::MatrixXd;

MatrixXd random_matrix(Eigen::Index rows, Eigen::Index cols, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    MatrixXd m(rows, cols);
    for (Eigen::Index j = 0; j < cols; ++j)
        for (Eigen::Index i = 0; i < rows; ++i) m(i, j) = u(rng);
    return m;
}

// The reduction is an orthogonal similarity onto an upper Hessenberg matrix.
// Tolerances: a backward-stable reduction of an order-40 matrix of unit
// entries is exact to a few hundred machine epsilons of its norm.
TEST(hessenberg_reduction, orthogonal_similarity_onto_upper_hessenberg_form) {
    const MatrixXd a = random_matrix(40, 40, 7);
    MatrixXd h, q;
    ASSERT_EQ(numerics::hessenberg_reduction(a, h, q), 0);
    for (Eigen::Index j = 0; j < 40; ++j)
        for (Eigen::Index i = j + 2; i < 40; ++i) EXPECT_EQ(h(i, j), 0.0) << i << " " << j;
    EXPECT_LT((q.transpose() * q - MatrixXd::Identity(40, 40)).norm(), 1e-13);
    EXPECT_LT((q * h * q.transpose() - a).norm(), 1e-13 * a.norm());

    MatrixXd h0, q0;
    EXPECT_EQ(numerics::hessenberg_reduction(MatrixXd(0, 0), h0, q0), 0);
    EXPECT_EQ(h0.size(), 0);
    EXPECT_EQ(q0.size(), 0);
}

// (s I - A) X = B through the reduction against an independent dense LU of
// the complex matrix, for shifts that do and do not make the elimination
// exchange rows; a shift at a distance 1e-9 of an eigenvalue (condition of
// order 1e9) still matches to the accuracy the refinement allows.
TEST(shifted_hessenberg_solver, solves_shifted_systems_like_a_dense_factorisation) {
    const Eigen::Index n = 30;
    const MatrixXd a = random_matrix(n, n, 11);
    const MatrixXd b = random_matrix(n, 3, 12);
    MatrixXd h, q;
    ASSERT_EQ(numerics::hessenberg_reduction(a, h, q), 0);
    numerics::shifted_hessenberg_solver solver(h);
    const cd eigenvalue = a.eigenvalues()(0);
    struct shift_case {
        cd s;
        double tolerance;
    };
    for (const shift_case c : {shift_case{{0.0, 0.5}, 1e-12}, shift_case{{0.0, 40.0}, 1e-12},
                               shift_case{{2.0, -0.1}, 1e-12}, shift_case{eigenvalue + cd(1e-9, 0.0), 1e-5}}) {
        SCOPED_TRACE(::testing::Message() << "s = " << c.s);
        MatrixXcd m = (-a).cast<cd>();
        m.diagonal().array() += c.s;
        const MatrixXcd expected = m.partialPivLu().solve(b.cast<cd>());
        ASSERT_EQ(solver.factor(c.s), 0);
        MatrixXcd x;
        solver.solve((q.transpose() * b).cast<cd>(), x);
        const MatrixXcd result = q.cast<cd>() * x;
        EXPECT_LT((result - expected).norm(), c.tolerance * expected.norm());
        // The refined residual is at rounding level.
        EXPECT_LT((m * result - b.cast<cd>()).norm(), 1e-12 * m.norm() * result.norm());
    }
}

// An exactly singular shifted matrix reports the first zero pivot as LAPACK's
// LU does: a zero column at step 1, a zero last pivot at step n.
TEST(shifted_hessenberg_solver, zero_pivot_is_reported_by_its_step) {
    numerics::shifted_hessenberg_solver first((MatrixXd(2, 2) << 0.0, 1.0, 0.0, 0.0).finished());
    EXPECT_EQ(first.factor(0.0), 1);
    EXPECT_EQ(first.factor(cd(0.0, 1.0)), 0);
    numerics::shifted_hessenberg_solver last((MatrixXd(2, 2) << 1.0, 1.0, 1.0, 1.0).finished());
    EXPECT_EQ(last.factor(0.0), 2);
}

}  // namespace
