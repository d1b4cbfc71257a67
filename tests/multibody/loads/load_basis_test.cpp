/*
 * Checks a load basis, a polynomial in the position s for each load component, from allocation
 * through fitting to evaluation. Allocation sizes the arrays, the sample positions are then filled
 * in, and a fit turns one column of loads per sample into coefficients. Evaluation takes two steps
 * that share basis_values: the powers of s, then their combination with the coefficients.
 */
#include "multibody/loads/load_basis.hpp"

#include <gtest/gtest.h>

namespace {

using namespace multibody;

// Needs a fitted basis, and leaves the powers of s in basis_values, hence the non-const reference.
Eigen::VectorXd load_at(load_basis_type& basis, double s) {
    evaluate_load_basis(basis, s);
    Eigen::VectorXd y(basis.m);
    evaluate_load_polynomial(basis, basis.basis_values, y);
    return y;
}

TEST(LoadBasis, DefaultsAllocateALinearSixComponentBasis) {
    load_basis_type basis;
    allocate_load_basis(basis);
    EXPECT_EQ(basis.kind, 1);
    EXPECT_EQ(basis.degree, 1);
    EXPECT_EQ(basis.basis_values, Eigen::VectorXd::Ones(2));
    EXPECT_EQ(basis.coefficients, Eigen::MatrixXd::Zero(6, 2));
    EXPECT_EQ(basis.factored, 0);

    // Only n is raised, yet four powers come out: their number follows n, with degree not set
    // here.
    basis.n = 4;
    allocate_load_basis(basis);
    evaluate_load_basis(basis, 3.0);
    EXPECT_EQ(basis.basis_values, Eigen::Vector4d(1.0, 3.0, 9.0, 27.0));
    basis.kind = 2;  // no behaviour: the values stay
    evaluate_load_basis(basis, 5.0);
    EXPECT_EQ(basis.basis_values, Eigen::Vector4d(1.0, 3.0, 9.0, 27.0));
}

TEST(LoadBasis, FitPassesThroughTheSamplesAndExtendsTheLine) {
    load_basis_type basis;
    allocate_load_basis(basis);
    basis.sample_positions << 2.0, 4.0;
    Eigen::MatrixXd Q(6, 2);
    // Filled row by row: the first component goes from 1 at s = 2 to 3 at s = 4.
    Q << 1, 3, -2, 6, 0, 0, 10, 20, 0.5, -0.5, 7, 7;
    fit_load_basis(basis, Q);
    EXPECT_EQ(basis.factored, -1);
    // Exact at the samples up to the rounding of a 2x2 inverse.
    EXPECT_TRUE(load_at(basis, 2.0).isApprox(Q.col(0), 1e-14));
    EXPECT_TRUE(load_at(basis, 4.0).isApprox(Q.col(1), 1e-14));
    EXPECT_TRUE(load_at(basis, 3.0).isApprox(0.5 * (Q.col(0) + Q.col(1)), 1e-14));
    // Half a sample spacing past the end: the first component is 3 + 0.5 * 2 = 4.
    EXPECT_TRUE(load_at(basis, 5.0).isApprox(Q.col(1) + 0.5 * (Q.col(1) - Q.col(0)), 1e-14));

    // A second fit reuses the inverse and gives the new line.
    const Eigen::MatrixXd inverse = basis.inverse_sample_matrix;
    fit_load_basis(basis, 2.0 * Q);
    EXPECT_EQ(basis.inverse_sample_matrix, inverse);
    EXPECT_TRUE(load_at(basis, 3.0).isApprox(Q.col(0) + Q.col(1), 1e-14));
}

TEST(LoadBasis, CubicThroughFourSamples) {
    load_basis_type basis;
    basis.m = 1;
    basis.n = 4;
    basis.degree = 3;
    allocate_load_basis(basis);
    basis.sample_positions << -1.0, 0.5, 2.0, 3.0;
    const auto cubic = [](double s) { return 2.0 - s + 0.5 * s * s * s; };
    Eigen::MatrixXd Q(1, 4);
    for (int k = 0; k < 4; ++k) Q(0, k) = cubic(basis.sample_positions(k));
    fit_load_basis(basis, Q);
    // A cubic is reproduced everywhere (Vandermonde of order 4: rounding only).
    for (double s : {-2.0, 0.0, 1.0, 4.0}) EXPECT_NEAR(load_at(basis, s)(0), cubic(s), 1e-12) << s;
}

}  // namespace
