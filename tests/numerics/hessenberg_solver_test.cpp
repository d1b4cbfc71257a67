#include "numerics/hessenberg_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

// (s I - A) X = B through the reduction and the Hessenberg factorisation
// alone, against an independent dense LU of the complex matrix, for shifts
// that do and do not make the elimination exchange rows, and one at 1e-9 of
// an eigenvalue (condition of order 1e9). Tolerances: a backward-stable
// solve of a well-conditioned order-30 system is exact to about a thousand
// epsilons.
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
        MatrixXd parts = MatrixXd::Zero(n, 6);
        parts.leftCols(3) = q.transpose() * b;
        solver.solve(parts);
        MatrixXcd result(n, 3);
        result.real() = q * parts.leftCols(3);
        result.imag() = q * parts.rightCols(3);
        EXPECT_LT((result - expected).norm(), c.tolerance * expected.norm());
        EXPECT_LT((m * result - b.cast<cd>()).norm(), 1e-12 * m.norm() * result.norm());
    }
}

// A matrix whose entries span 32 orders (a similarity by a diagonal of
// powers of ten from 1e-8 to 1e8, which no scaling by powers of two undoes
// exactly): the solution's components span 16 orders, and each of them is
// exact to 1e-10 of itself, which a solve exact only to rounding of |A|
// cannot give. Reference: (s I - D A0 D^-1)^-1 b = D (s I - A0)^-1 D^-1 b
// with the well-scaled A0; rounding D A0 D^-1 entry by entry perturbs the
// solution by the componentwise condition of s I - A0 (of order 100) times
// epsilon.
TEST(shifted_system_solver, refined_solution_is_exact_in_every_component_of_a_badly_scaled_system) {
    const Eigen::Index n = 24;
    const MatrixXd a0 = random_matrix(n, n, 21) - 2.0 * MatrixXd::Identity(n, n);
    const MatrixXd b0 = random_matrix(n, 2, 22);
    Eigen::VectorXd d(n);
    for (Eigen::Index i = 0; i < n; ++i) d(i) = std::pow(10.0, -8.0 + 16.0 * static_cast<double>(i % 7) / 6.0);
    const MatrixXd a = d.asDiagonal() * a0 * d.cwiseInverse().asDiagonal();
    const MatrixXd b = d.asDiagonal() * b0;

    numerics::shifted_system_solver solver(a);
    ASSERT_EQ(solver.status(), 0);
    solver.set_inputs(b);
    MatrixXcd x;
    for (const cd s : {cd(0.0, 0.3), cd(0.0, 3.0), cd(-0.5, 1.0)}) {
        SCOPED_TRACE(::testing::Message() << "s = " << s);
        MatrixXcd m0 = (-a0).cast<cd>();
        m0.diagonal().array() += s;
        const MatrixXcd expected = d.cast<cd>().asDiagonal() * m0.partialPivLu().solve(b0.cast<cd>());
        ASSERT_EQ(solver.factor(s), 0);
        solver.solve(x);
        ASSERT_EQ(x.rows(), n);
        ASSERT_EQ(x.cols(), 2);
        for (Eigen::Index j = 0; j < 2; ++j)
            for (Eigen::Index i = 0; i < n; ++i)
                EXPECT_LT(std::abs(x(i, j) - expected(i, j)), 1e-10 * std::abs(expected(i, j))) << i << " " << j;
    }
}

// A state matrix of a chain of 13 masses joined by springs and dampers,
// [0 I; -K -C] (unit masses), is mostly exact zeros in blocks, and its order
// 26 leaves a last strip of two rows; seven inputs are taken in groups of six
// and one. The refined solution against an independent dense LU of the
// complex matrix, near and away from the chain's resonances. Tolerance: the
// lightly damped chain's condition is at most about 1e3 on these shifts.
TEST(shifted_system_solver, block_sparse_state_matrix_with_partial_strip_and_many_inputs) {
    const Eigen::Index dofs = 13, n = 2 * dofs, inputs = 7;
    MatrixXd k = MatrixXd::Zero(dofs, dofs);
    for (Eigen::Index i = 0; i < dofs; ++i) {
        k(i, i) = 2.0;
        if (i + 1 < dofs) k(i, i + 1) = k(i + 1, i) = -1.0;
    }
    k(dofs - 1, dofs - 1) = 1.0;  // free end
    const MatrixXd c = 0.02 * k;
    MatrixXd a = MatrixXd::Zero(n, n);
    a.topRightCorner(dofs, dofs).setIdentity();
    a.bottomLeftCorner(dofs, dofs) = -k;
    a.bottomRightCorner(dofs, dofs) = -c;
    MatrixXd b = MatrixXd::Zero(n, inputs);
    b.bottomRows(dofs) = random_matrix(dofs, inputs, 31);

    numerics::shifted_system_solver solver(a);
    ASSERT_EQ(solver.status(), 0);
    solver.set_inputs(b);
    const double first_resonance = std::sqrt(Eigen::SelfAdjointEigenSolver<MatrixXd>(k).eigenvalues()(0));
    MatrixXcd x;
    for (const cd s : {cd(0.0, 0.01), cd(0.0, first_resonance * 1.01), cd(0.0, 1.3), cd(0.0, 5.0)}) {
        SCOPED_TRACE(::testing::Message() << "s = " << s);
        MatrixXcd m = (-a).cast<cd>();
        m.diagonal().array() += s;
        const MatrixXcd expected = m.partialPivLu().solve(b.cast<cd>());
        ASSERT_EQ(solver.factor(s), 0);
        solver.solve(x);
        ASSERT_EQ(x.rows(), n);
        ASSERT_EQ(x.cols(), inputs);
        for (Eigen::Index j = 0; j < inputs; ++j)
            EXPECT_LT((x.col(j) - expected.col(j)).norm(), 1e-12 * expected.col(j).norm()) << j;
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
