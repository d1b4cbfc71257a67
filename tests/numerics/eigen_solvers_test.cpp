#include "numerics/eigen_solvers.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace {

using cd = std::complex<double>;
using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXcd;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
// Backward-stable eigensolvers on O(1) matrices whose eigenvectors are well
// conditioned (cond(S) ~ 10) reproduce eigenvalues and residuals to a few
// hundred machine epsilons.
constexpr double eig_tol = 1e-12;

// A column-major array with leading dimension ld > rows; the rows below the
// data block hold a sentinel so that tests can see that they are neither read
// into the result nor written.
template <class T>
struct padded {
    int rows, cols, ld;
    std::vector<T> data;
    padded(int r, int c, int l, T fill) : rows(r), cols(c), ld(l), data(std::size_t(l) * c, fill) {}
    T& operator()(int i, int j) { return data[std::size_t(j) * ld + i]; }
    template <class M>
    static padded from(const M& m, int ld, T fill) {
        padded p(int(m.rows()), int(m.cols()), ld, fill);
        for (int j = 0; j < p.cols; ++j)
            for (int i = 0; i < p.rows; ++i) p(i, j) = m(i, j);
        return p;
    }
};

bool same_bits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// A well-conditioned similarity transform S block S^-1 with a known spectrum.
MatrixXd similar_to(const MatrixXd& block) {
    const int n = int(block.rows());
    MatrixXd s = MatrixXd::Identity(n, n);
    for (int i = 0; i + 1 < n; ++i) s(i, i + 1) = 0.5;
    for (int i = 0; i + 2 < n; ++i) s(i + 2, i) = -0.25;
    return s * block * s.inverse();
}

std::vector<double> moduli(const VectorXcd& w) {
    std::vector<double> m;
    for (int i = 0; i < w.size(); ++i) m.push_back(std::abs(w(i)));
    return m;
}

// Checks A v_j = w_j v_j, |v_j| = 1 and that the largest component is real.
void expect_right_eigenpairs(const MatrixXd& a, const VectorXcd& w, const MatrixXcd& v) {
    for (int j = 0; j < w.size(); ++j) {
        const VectorXcd vj = v.col(j);
        EXPECT_NEAR(vj.norm(), 1.0, eig_tol) << "column " << j;
        EXPECT_LT((a.cast<cd>() * vj - w(j) * vj).norm(), eig_tol * a.norm()) << "column " << j;
        int big = 0;
        vj.cwiseAbs().maxCoeff(&big);
        EXPECT_EQ(vj(big).imag(), 0.0) << "column " << j;
    }
}

// Balancing undoes a diagonal similarity by powers of two: a matrix scaled
// as D B D^-1 with D = diag(2^(10 j)) goes back to within a small factor of
// the norm of B (balancing equalises row and column norms, it does not
// minimise the norm), never under its spectral radius, while its own norm is
// some 2^60 larger.
// A matrix already balanced keeps its norm, and a is not changed.
TEST(BalancedOneNorm, UndoesAScalingSimilarityAndKeepsTheSpectralRadiusBelow) {
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const int n = 7;
    MatrixXd b(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) b(i, j) = uni(rng);
    Eigen::VectorXd d(n);
    for (int j = 0; j < n; ++j) d(j) = std::ldexp(1.0, 10 * j);
    const MatrixXd a = d.asDiagonal() * b * d.cwiseInverse().asDiagonal();
    const MatrixXd copy = a;
    const double norm_b = b.cwiseAbs().colwise().sum().maxCoeff();
    const double radius = b.eigenvalues().cwiseAbs().maxCoeff();
    const double balanced = numerics::balanced_one_norm(n, a.data(), n);
    EXPECT_TRUE((a.array() == copy.array()).all());
    EXPECT_LE(balanced, 2.0 * norm_b);
    EXPECT_GE(balanced, radius * (1.0 - 1e-12));
    EXPECT_GT(a.cwiseAbs().colwise().sum().maxCoeff(), 1e15 * balanced);
    EXPECT_EQ(numerics::balanced_one_norm(0, a.data(), 1), 0.0);
    // A leading dimension larger than the order reads only the order's rows.
    MatrixXd padded = MatrixXd::Constant(n + 2, n, 1e30);
    padded.topRows(n) = b;
    EXPECT_DOUBLE_EQ(numerics::balanced_one_norm(n, padded.data(), n + 2), numerics::balanced_one_norm(n, b.data(), n));
}

// The norm the eigen solution hands back is the very one balanced_one_norm
// computes, to the last bit: on the scaled matrix above, on a state matrix
// with a zero column (balancing permutes its root off) and with a leading
// dimension larger than the order. It is 0 for the empty problem and NaN
// when the driver refuses the matrix.
TEST(SolveRealEigenproblem, ReturnsTheBalancedOneNormOfItsMatrix) {
    std::mt19937 rng(20261220);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const int n = 9;
    MatrixXd scaled(n, n), state = MatrixXd::Zero(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) scaled(i, j) = std::ldexp(uni(rng), 9 * (i - j));
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < n; ++i) state(i, j) = 1e4 * uni(rng);
    MatrixXd wide = MatrixXd::Constant(n + 3, n, 7.0);
    wide.topRows(n) = scaled.transpose();
    std::vector<cd> w(n), v(n * n);
    for (const auto& [a, lda] : {std::pair<const MatrixXd*, int>{&scaled, n}, {&state, n}, {&wide, n + 3}}) {
        double norm = -1.0;
        numerics::solve_real_eigenproblem(n, a->data(), lda, w.data(), v.data(), n, &norm);
        ASSERT_EQ(numerics::get_numerics_error(), 0);
        EXPECT_EQ(norm, numerics::balanced_one_norm(n, a->data(), lda)) << "leading dimension " << lda;
        EXPECT_GT(norm, 0.0);
    }
    double norm = -1.0;
    numerics::solve_real_eigenproblem(0, scaled.data(), 1, w.data(), v.data(), 1, &norm);
    EXPECT_EQ(norm, 0.0);
    MatrixXd refused = scaled;
    refused(2, 3) = nan_value;
    numerics::log_capture quiet;
    numerics::solve_real_eigenproblem(n, refused.data(), n, w.data(), v.data(), n, &norm);
    EXPECT_NE(numerics::get_numerics_error(), 0);
    EXPECT_TRUE(std::isnan(norm));
}

TEST(SolveRealEigenproblem, SmallMatricesWithKnownSpectra) {
    struct row {
        const char* name;
        MatrixXd a;
        std::vector<double> moduli;  // expected, decreasing
    };
    MatrixXd rotation(2, 2);
    rotation << 0, -1, 1, 0;
    const std::vector<row> rows = {
        {"diag(1, 3, 2)", Eigen::Vector3d(1, 3, 2).asDiagonal(), {3, 2, 1}},
        {"rotation", rotation, {1, 1}},
        {"diag(2, -2, 1)", Eigen::Vector3d(2, -2, 1).asDiagonal(), {2, 2, 1}},
        {"1 x 1", MatrixXd::Constant(1, 1, -7.5), {7.5}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int n = int(r.a.rows());
        VectorXcd w(n);
        MatrixXcd v(n, n);
        numerics::solve_real_eigenproblem(n, r.a.data(), n, w.data(), v.data(), n);
        ASSERT_EQ(numerics::get_numerics_error(), 0);
        const std::vector<double> m = moduli(w);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(m[j], r.moduli[j], eig_tol);
        expect_right_eigenpairs(r.a, w, v);
    }
}

TEST(SolveRealEigenproblem, DiagonalGivesSignedUnitVectorsInModulusOrder) {
    const MatrixXd a = Eigen::Vector3d(1, 3, 2).asDiagonal();
    VectorXcd w(3);
    MatrixXcd v(3, 3);
    numerics::solve_real_eigenproblem(3, a.data(), 3, w.data(), v.data(), 3);
    EXPECT_EQ(w, VectorXcd(Eigen::Vector3cd(3, 2, 1)));
    const int axis[] = {1, 2, 0};  // e2, e3, e1
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(std::abs(v(axis[j], j).real()), 1.0);
        EXPECT_EQ(v.col(j).imag().norm(), 0.0);
    }
}

TEST(SolveRealEigenproblem, ConjugatePairsGetConjugateVectors) {
    MatrixXd rotation(2, 2);
    rotation << 0, -1, 1, 0;
    VectorXcd w(2);
    MatrixXcd v(2, 2);
    numerics::solve_real_eigenproblem(2, rotation.data(), 2, w.data(), v.data(), 2);
    EXPECT_NEAR(std::abs(w(0).imag()), 1.0, eig_tol);
    EXPECT_EQ(w(1), std::conj(w(0)));
    EXPECT_EQ(v.col(1), v.col(0).conjugate());
}

TEST(SolveRealEigenproblem, GeneralMatrixKeepsPairingThroughTheSort) {
    // Spectrum {-4, 1 +- 3i (|.| = 3.16), 2.5, 0.5, -0.1} hidden by a similarity.
    MatrixXd block = MatrixXd::Zero(6, 6);
    block(0, 0) = 2.5;
    block(1, 1) = 1, block(1, 2) = -3, block(2, 1) = 3, block(2, 2) = 1;
    block(3, 3) = -0.1;
    block(4, 4) = -4;
    block(5, 5) = 0.5;
    const MatrixXd a = similar_to(block);
    const double expected[] = {4, std::sqrt(10.0), std::sqrt(10.0), 2.5, 0.5, 0.1};

    // Leading dimensions larger than the order: padding rows are not read and
    // the result's padding rows keep their contents.
    auto a_pad = padded<double>::from(a, 8, nan_value);
    const auto a_before = a_pad.data;
    const cd sentinel(-123.0, 456.0);
    padded<cd> v_pad(6, 6, 9, sentinel);
    VectorXcd w(6);
    numerics::solve_real_eigenproblem(6, a_pad.data.data(), 8, w.data(), v_pad.data.data(), 9);
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_TRUE(same_bits(a_before.data(), a_pad.data.data(), a_before.size() * sizeof(double)));

    MatrixXcd v(6, 6);
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 6; ++i) v(i, j) = v_pad(i, j);
        for (int i = 6; i < 9; ++i) EXPECT_EQ(v_pad(i, j), sentinel);
    }
    const std::vector<double> m = moduli(w);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(m[j], expected[j], eig_tol * 10);
    EXPECT_NEAR(w(0).real(), -4.0, eig_tol * 10);
    EXPECT_EQ(w(2), std::conj(w(1)));
    expect_right_eigenpairs(a, w, v);
}

TEST(SolveRealEigenproblemLeftRight, LeftVectorsSatisfyTheTransposedProblem) {
    MatrixXd block = MatrixXd::Zero(4, 4);
    block(0, 0) = 0.2, block(0, 1) = -2, block(1, 0) = 2, block(1, 1) = 0.2;
    block(2, 2) = 3;
    block(3, 3) = -1;
    const MatrixXd a = similar_to(block);
    const MatrixXd a_copy = a;
    VectorXcd w(4);
    MatrixXcd vr(4, 4), vl(4, 4);
    numerics::solve_real_eigenproblem_left_right(4, a.data(), 4, w.data(), vr.data(), vl.data(), 4);
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_EQ(a, a_copy);
    EXPECT_NEAR(w(0).real(), 3.0, eig_tol * 10);
    expect_right_eigenpairs(a, w, vr);
    for (int j = 0; j < 4; ++j) {
        // u^H A = w u^H for the left eigenvector u of w.
        const VectorXcd u = vl.col(j);
        EXPECT_NEAR(u.norm(), 1.0, eig_tol);
        EXPECT_LT((u.adjoint() * a.cast<cd>() - w(j) * u.adjoint()).norm(), eig_tol * a.norm() * 10);
    }
}

TEST(RealEigenvaluesSorted, SameSpectrumWithoutVectors) {
    MatrixXd block = MatrixXd::Zero(5, 5);
    block(0, 0) = -0.5;
    block(1, 1) = 2, block(1, 2) = -1, block(2, 1) = 1, block(2, 2) = 2;  // |2 +- i| = 2.236
    block(3, 3) = 3;
    block(4, 4) = 1;
    const MatrixXd a = similar_to(block);
    VectorXcd w(5);
    numerics::real_eigenvalues_sorted(5, a.data(), 5, w.data());
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    const double expected[] = {3, std::sqrt(5.0), std::sqrt(5.0), 1, 0.5};
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(std::abs(w(j)), expected[j], eig_tol * 10);
    EXPECT_NEAR(std::abs(w(1).imag()), 1.0, eig_tol * 10);
}

TEST(ComplexEigenSolvers, KnownComplexSpectra) {
    // S diag(d) S^-1 with a complex S; the expected eigenvalues are d.
    const VectorXcd d = (Eigen::Vector4cd() << cd(0.5, 2), cd(-3, 0), cd(1, -1), cd(0, 0.25)).finished();
    MatrixXcd s = MatrixXcd::Identity(4, 4);
    s(0, 1) = cd(0.3, 0.2), s(1, 3) = cd(-0.4, 0.1), s(2, 0) = cd(0.1, -0.5);
    const MatrixXcd a = s * d.asDiagonal() * s.inverse();
    const MatrixXcd a_copy = a;

    VectorXcd w(4);
    numerics::complex_eigenvalues_sorted(4, a.data(), 4, w.data());
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    const cd sorted[] = {cd(-3, 0), cd(0.5, 2), cd(1, -1), cd(0, 0.25)};
    for (int j = 0; j < 4; ++j) EXPECT_LT(std::abs(w(j) - sorted[j]), eig_tol * 10) << j;

    MatrixXcd v(4, 4);
    numerics::solve_complex_eigenproblem(4, a.data(), 4, w.data(), v.data());
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_EQ(a, a_copy);
    for (int k = 0; k < 4; ++k) {  // every expected eigenvalue is found, in any order
        double nearest = 1e300;
        for (int j = 0; j < 4; ++j) nearest = std::min(nearest, std::abs(w(j) - d(k)));
        EXPECT_LT(nearest, eig_tol * 10) << k;
    }
    for (int j = 0; j < 4; ++j) {
        const VectorXcd vj = v.col(j);
        EXPECT_NEAR(vj.norm(), 1.0, eig_tol);
        EXPECT_LT((a * vj - w(j) * vj).norm(), eig_tol * 10);
        int big = 0;
        vj.cwiseAbs().maxCoeff(&big);
        EXPECT_EQ(vj(big).imag(), 0.0);
    }
}

TEST(EigenSolverFailures, NanMatrixReportsAndLeavesNoStaleResults) {
    // The balancing step rejects a matrix that holds NaN; the solvers must
    // report it, leave A alone, and replace the results by NaN so that a
    // caller that skips the status cannot read stale or unwritten values.
    MatrixXd a(2, 2);
    a << 1, 2, 3, nan_value;
    const MatrixXd a_before = a;
    VectorXcd w = VectorXcd::Constant(2, cd(5, 5));
    MatrixXcd v = MatrixXcd::Constant(2, 2, cd(5, 5));
    {
        numerics::log_capture capture;
        numerics::solve_real_eigenproblem(2, a.data(), 2, w.data(), v.data(), 2);
        EXPECT_NE(numerics::get_numerics_error(), 0);
        const auto lines = capture.console_lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), " *** ERROR in solving eigenvalue problem"), 1);
    }
    EXPECT_TRUE(same_bits(a.data(), a_before.data(), sizeof(double) * 4));
    EXPECT_TRUE(std::isnan(w(0).real()) && std::isnan(w(1).real()));
    EXPECT_TRUE(std::isnan(v(1, 1).real()));

    MatrixXcd ca = a.cast<cd>();
    numerics::solve_complex_eigenproblem(2, ca.data(), 2, w.data(), v.data());
    EXPECT_NE(numerics::get_numerics_error(), 0);
    EXPECT_TRUE(std::isnan(w(0).real()) && std::isnan(v(0, 0).real()));

    // A NaN off the diagonal, where the driver's QR iteration converges and
    // its INFO stays 0, is refused all the same.
    MatrixXd off = MatrixXd::Identity(3, 3);
    off(1, 2) = nan_value;
    {
        VectorXcd w3(3);
        MatrixXcd v3(3, 3);
        numerics::log_capture capture;
        numerics::solve_real_eigenproblem(3, off.data(), 3, w3.data(), v3.data(), 3);
        EXPECT_EQ(numerics::get_numerics_error(), -6);
        EXPECT_TRUE(std::isnan(w3(2).real()) && std::isnan(v3(2, 0).imag()));
        EXPECT_EQ(capture.console_lines(), std::vector<std::string>{" *** ERROR in solving eigenvalue problem"});
    }

    // The next call starts clean.
    const MatrixXd good = Eigen::Vector2d(1, 4).asDiagonal();
    numerics::solve_real_eigenproblem(2, good.data(), 2, w.data(), v.data(), 2);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_EQ(w(0), cd(4, 0));
}

TEST(EigenSolverFailures, NegativeOrderIsTheDriversArgumentError) {
    numerics::log_capture capture;
    double a = 1;
    cd w, v;
    numerics::solve_real_eigenproblem(-1, &a, 1, &w, &v, 1);
    EXPECT_EQ(numerics::get_numerics_error(), -5);  // N is DGEEVX's 5th argument
    numerics::real_eigenvalues_sorted(-1, &a, 1, &w);
    EXPECT_EQ(numerics::get_numerics_error(), -4);  // N is DGEES's 4th argument
    double b = 1, z = 3;
    numerics::solve_generalized_symmetric_eigenproblem(-1, &a, 1, &b, 1, &a, &z, 1);
    EXPECT_EQ(numerics::get_numerics_error(), -4);  // N is DSYGV's 4th argument
    EXPECT_EQ(z, 3.0);
}

TEST(GeneralizedSymmetricEigenproblem, DiagonalPairLargestFirstWithUnitVectors) {
    const MatrixXd a = Eigen::Vector3d(4, 8, 12).asDiagonal();
    const MatrixXd b = 4.0 * MatrixXd::Identity(3, 3);
    Eigen::Vector3d w;
    MatrixXd z(3, 3);
    numerics::solve_generalized_symmetric_eigenproblem(3, a.data(), 3, b.data(), 3, w.data(), z.data(), 3);
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_NEAR(w(0), 3.0, eig_tol);
    EXPECT_NEAR(w(1), 2.0, eig_tol);
    EXPECT_NEAR(w(2), 1.0, eig_tol);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(z(2 - i, i)), 1.0, eig_tol);  // e3, e2, e1, length 1 not 1/2
}

TEST(GeneralizedSymmetricEigenproblem, UpperTrianglesOnlyAndBOrthogonalVectors) {
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 6;
    MatrixXd r(n, n), s(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) r(i, j) = u(rng), s(i, j) = u(rng);
    const MatrixXd a = r + r.transpose();
    const MatrixXd b = s * s.transpose() + n * MatrixXd::Identity(n, n);

    // Strict lower triangles and padding rows poisoned: only the upper
    // triangles may be read.
    auto a_pad = padded<double>::from(a, n + 1, nan_value);
    auto b_pad = padded<double>::from(b, n + 2, nan_value);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) a_pad(i, j) = nan_value, b_pad(i, j) = nan_value;
    const auto a_before = a_pad.data, b_before = b_pad.data;
    std::vector<double> w(n);
    padded<double> z(n, n, n + 1, 7.0);
    numerics::solve_generalized_symmetric_eigenproblem(n, a_pad.data.data(), n + 1, b_pad.data.data(), n + 2,
                                                       w.data(), z.data.data(), n + 1);
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_TRUE(same_bits(a_before.data(), a_pad.data.data(), a_before.size() * sizeof(double)));
    EXPECT_TRUE(same_bits(b_before.data(), b_pad.data.data(), b_before.size() * sizeof(double)));

    MatrixXd zm(n, n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) zm(i, j) = z(i, j);
        EXPECT_EQ(z(n, j), 7.0);
    }
    for (int i = 0; i + 1 < n; ++i) EXPECT_GE(w[i], w[i + 1]);
    const MatrixXd bzz = zm.transpose() * b * zm;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(zm.col(i).norm(), 1.0, eig_tol);
        EXPECT_LT((a * zm.col(i) - w[i] * b * zm.col(i)).norm(), eig_tol * 10 * a.norm());
        for (int j = 0; j < n; ++j) {
            if (j != i) {
                EXPECT_NEAR(bzz(i, j), 0.0, eig_tol * 10 * b.norm());
            }
        }
    }
}

TEST(GeneralizedSymmetricEigenproblem, IndefiniteBReportsNPlusMinorAndLeavesZ) {
    const MatrixXd a = MatrixXd::Identity(3, 3);
    MatrixXd b = MatrixXd::Identity(3, 3);
    b(1, 1) = -1;  // leading minor of order 2 is negative
    Eigen::Vector3d w;
    MatrixXd z = MatrixXd::Constant(3, 3, 42.0);
    numerics::log_capture capture;
    numerics::solve_generalized_symmetric_eigenproblem(3, a.data(), 3, b.data(), 3, w.data(), z.data(), 3);
    EXPECT_EQ(numerics::get_numerics_error(), 3 + 2);
    EXPECT_EQ(z, MatrixXd::Constant(3, 3, 42.0));
    EXPECT_TRUE(w.array().isNaN().all());
    EXPECT_TRUE(capture.console_lines().empty());

    numerics::solve_generalized_symmetric_eigenproblem(3, a.data(), 3, a.data(), 3, w.data(), z.data(), 3);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_NEAR(w(0), 1.0, eig_tol);
}

}  // namespace
