/*
 * Tests dense, band, symmetric and complex solvers, inverses, the pivoted QR factorisation and
 * sorts on problems small enough to have known answers. The solver tests build b from a chosen
 * solution, run the solver, read the outcome through status() and compare x with the choice.
 * Outcomes travel through one shared error value: 0 for success, a positive pivot or minor index
 * for a numerical failure, minus an argument number for a bad call. A later call overwrites that
 * value, so it has to be read first. Spare rows and prefilled outputs expose access outside the
 * matrix.
 */
#include "numerics/linear_solvers.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include "numerics/numerics_error.hpp"

namespace {

using cd = std::complex<double>;
using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double linear_solvers_nan_value = std::numeric_limits<double>::quiet_NaN();
// Direct solves of the small, well-conditioned (cond < 10) test systems are
// accurate to a few tens of machine epsilons of the solution's size.
constexpr double solve_tol = 1e-13;
// The same in single precision (epsilon 1.2e-7).
constexpr double single_tol = 2e-6;

// Returns the outcome of the most recent numerics call. Successful calls store 0 too, so an old
// failure does not linger, and the value must be read before another solver runs.
int status() { return numerics::get_numerics_error(); }

// A column-major n x n matrix stored with leading dimension ld; rows below n
// are NaN, so that reading them would show in every result.
std::vector<double> padded_columns(const MatrixXd& a, int ld) {
    // Entry (i, j) lands at j * ld + i: with ld = 6 and four columns the array has 24 places,
    // entry (2, 1) is at 8, and places 4 and 5 of the first column stay NaN.
    std::vector<double> p(std::size_t(ld) * a.cols(), linear_solvers_nan_value);
    for (int j = 0; j < a.cols(); ++j)
        for (int i = 0; i < a.rows(); ++i) p[std::size_t(j) * ld + i] = a(i, j);
    return p;
}

// The matrix is not symmetric, so solving the plain system where the transposed one was asked for,
// or the reverse, gives a clearly different x.
MatrixXd general_matrix() {
    MatrixXd a(4, 4);
    a << 4, -2, 1, 0,
         3, 6, -1, 2,
         0, 1, 5, -2,
         1, 0, 2, 7;
    return a;
}
const VectorXd x_true = (VectorXd(4) << 1, -2, 3, 0.5).finished();

// x = solver(a with leading dimension 6, b, ipath).
using general_solver = std::function<void(const double* a, int lda, const double* b, int ipath, double* x)>;

// Path 2 means the transposed system wherever it is tested, but path 3 depends on the routine:
// lu_solve and solve_linear_system treat it as the plain system, dlsarg as the transposed one.
// Swapping one routine for another therefore needs a look at the path argument too.
TEST(GeneralSolvers, SolveThePlainOrTransposedSystemByTheirPathRule) {
    // The factor gets leading dimension 5 while A has 6, so mixing up the two would go wrong. A
    // failed ASSERT leaves just this lambda; x then keeps the caller's 99 and the comparison there
    // fails as well.
    const general_solver lu_pair = [](const double* a, int lda, const double* b, int ipath, double* x) {
        std::vector<double> fac(5 * 4, -1.0);
        std::vector<int> ipvt(4);
        numerics::lu_factor(4, a, lda, fac.data(), 5, ipvt.data());
        ASSERT_EQ(status(), 0);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(fac[std::size_t(j) * 5 + 4], -1.0);  // padding row untouched
        numerics::lu_solve(4, fac.data(), 5, ipvt.data(), b, ipath, x);
    };
    const general_solver single = [](const double* a, int lda, const double* b, int ipath, double* x) {
        std::vector<float> af(std::size_t(lda) * 4), bf(b, b + 4), xf(4);
        for (std::size_t i = 0; i < af.size(); ++i) af[i] = float(a[i]);
        numerics::solve_linear_system_single(4, af.data(), lda, bf.data(), ipath, xf.data());
        for (int i = 0; i < 4; ++i) x[i] = xf[i];
    };
    const general_solver lu_once = [](const double* a, int lda, const double* b, int, double* x) {
        numerics::solve_linear_system_lu(4, a, lda, b, x);
    };
    const general_solver system = [](const double* a, int lda, const double* b, int ipath, double* x) {
        numerics::solve_linear_system(4, a, lda, b, ipath, x);
    };
    const general_solver refined = [](const double* a, int lda, const double* b, int ipath, double* x) {
        numerics::dlsarg(4, a, lda, b, ipath, x);
    };
    struct row {
        const char* name;
        general_solver solve;
        int ipath;
        bool transposed;
        double tol;
    };
    const row rows[] = {
        {"lu_factor/lu_solve", lu_pair, 1, false, solve_tol},
        {"lu_factor/lu_solve", lu_pair, 2, true, solve_tol},
        {"lu_factor/lu_solve", lu_pair, 3, false, solve_tol},
        {"solve_linear_system", system, 1, false, solve_tol},
        {"solve_linear_system", system, 2, true, solve_tol},
        {"solve_linear_system", system, 3, false, solve_tol},
        {"solve_linear_system_single", single, 1, false, single_tol},
        {"solve_linear_system_single", single, 2, true, single_tol},
        {"solve_linear_system_lu", lu_once, 1, false, solve_tol},
        {"dlsarg", refined, 1, false, solve_tol},
        {"dlsarg", refined, 2, true, solve_tol},
        {"dlsarg", refined, 3, true, solve_tol},
    };
    const MatrixXd a = general_matrix();
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " ipath " + std::to_string(r.ipath));
        const std::vector<double> a_pad = padded_columns(a, 6);
        // b comes from the system the row is expected to solve, so x_true is the answer just when
        // the path rule holds.
        const VectorXd b = r.transposed ? VectorXd(a.transpose() * x_true) : VectorXd(a * x_true);
        const VectorXd b_before = b;
        VectorXd x = VectorXd::Constant(4, 99.0);
        // Neither -77 nor the 99 in x is a possible right answer, so a solver that reports nothing
        // or writes nothing is caught.
        numerics::set_numerics_error(-77);
        r.solve(a_pad.data(), 6, b.data(), r.ipath, x.data());
        EXPECT_EQ(status(), 0);
        const std::vector<double> a_after = padded_columns(a, 6);  // NaN padding: compare bits
        EXPECT_EQ(std::memcmp(a_after.data(), a_pad.data(), a_pad.size() * sizeof(double)), 0);
        EXPECT_LT((x - x_true).cwiseAbs().maxCoeff(), r.tol * x_true.cwiseAbs().maxCoeff());
        EXPECT_EQ(b, b_before);
    }
}

TEST(GeneralSolvers, ExactlySingularMatrixReportsThePivotAndDoesNotSolve) {
    MatrixXd a(3, 3);  // third row = first + second: U(3, 3) is exactly 0
    a << 1, 2, 0,
         0, 1, 1,
         1, 3, 1;
    const VectorXd b = VectorXd::Ones(3);
    const VectorXd untouched = VectorXd::Constant(3, 55.0);

    std::vector<double> fac(9);
    std::vector<int> ipvt(3);
    numerics::lu_factor(3, a.data(), 3, fac.data(), 3, ipvt.data());
    // The status is the 1-based position of the zero pivot. Subtracting row 1 and then row 2 from
    // row 3 leaves 0 0 0, so k is 3 and the entry checked is fac[2 * 3 + 2] = fac[8].
    const int k = status();
    ASSERT_GT(k, 0);
    EXPECT_EQ(fac[std::size_t(k - 1) * 3 + (k - 1)], 0.0);
    // The factor is complete: P A = L U.
    const Eigen::Map<MatrixXd> lu(fac.data(), 3, 3);
    // L and U share one array; the unit diagonal of L is implied, which is why UnitLower is
    // needed.
    MatrixXd l = lu.triangularView<Eigen::UnitLower>(), u = lu.triangularView<Eigen::Upper>();
    MatrixXd pa = a;
    // ipvt is a list of 1-based row exchanges, not a finished permutation, so the swaps have to be
    // applied in increasing i.
    for (int i = 0; i < 3; ++i) pa.row(i).swap(pa.row(ipvt[i] - 1));
    EXPECT_LT((l * u - pa).norm(), solve_tol);

    struct row {
        const char* name;
        std::function<void(double*)> solve;
        bool x_is_b;  // X = B copied before the factorisation, else X untouched
    };
    // On a singular matrix the first two routines leave b in x and the other two leave x alone, so
    // a caller must look at the status before using x.
    const row rows[] = {
        {"solve_linear_system", [&](double* x) { numerics::solve_linear_system(3, a.data(), 3, b.data(), 1, x); }, true},
        {"solve_linear_system_single", [&](double* x) {
             const Eigen::Matrix3f af = a.cast<float>();
             const Eigen::Vector3f bf = b.cast<float>();
             Eigen::Vector3f xf = untouched.cast<float>();
             numerics::solve_linear_system_single(3, af.data(), 3, bf.data(), 1, xf.data());
             for (int i = 0; i < 3; ++i) x[i] = xf[i];
         }, true},
        {"solve_linear_system_lu", [&](double* x) { numerics::solve_linear_system_lu(3, a.data(), 3, b.data(), x); }, false},
        {"dlsarg", [&](double* x) { numerics::dlsarg(3, a.data(), 3, b.data(), 1, x); }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        VectorXd x = untouched;
        r.solve(x.data());
        EXPECT_EQ(status(), k);
        EXPECT_EQ(x, r.x_is_b ? b : untouched);
    }

    // dlinrg leaves the LU factors, not an inverse.
    std::vector<double> ainv(9);
    numerics::dlinrg(3, a.data(), 3, ainv.data(), 3);
    EXPECT_EQ(status(), k);
    EXPECT_EQ(ainv, fac);
}

TEST(Inverses, GeneralAndSpdAgainstClosedForms) {
    MatrixXd a(2, 2);
    a << 4, 7, 2, 6;  // inverse (1/10) [6 -7; -2 4]
    MatrixXd expected(2, 2);
    expected << 0.6, -0.7, -0.2, 0.4;
    MatrixXd ainv(2, 2);
    numerics::dlinrg(2, a.data(), 2, ainv.data(), 2);
    EXPECT_EQ(status(), 0);
    EXPECT_LT((ainv - expected).norm(), solve_tol);
    numerics::dlinrg(2, a.data(), 2, a.data(), 2);  // in place, as the callers may do
    EXPECT_EQ(status(), 0);
    EXPECT_LT((a - expected).norm(), solve_tol);
    // Order 1: the reciprocal; a zero pivot stays with status 1, as in the
    // factorisation of a larger singular matrix.
    for (const auto& [value, inverse, code] : {std::tuple{4.0, 0.25, 0}, std::tuple{-0.5, -2.0, 0}, std::tuple{0.0, 0.0, 1}}) {
        // The start value 7 shows that the zero case really stores 0 in x. The other reciprocals,
        // 0.25 and -2, are exact in binary, so no tolerance is needed.
        double x = 7.0;
        numerics::dlinrg(1, &value, 1, &x, 1);
        EXPECT_EQ(status(), code) << value;
        EXPECT_EQ(x, inverse) << value;
    }

    MatrixXd spd(2, 2);
    spd << 2, 1, 1, 2;  // inverse (1/3) [2 -1; -1 2]
    MatrixXd sinv(2, 2);
    // The inverse fills only the upper triangle, so a caller needing the full matrix must mirror
    // it: sinv(1, 0) stays 1 where the inverse has -1/3.
    numerics::invert_spd_matrix(2, spd.data(), 2, sinv.data(), 2);
    EXPECT_EQ(status(), 0);
    EXPECT_NEAR(sinv(0, 0), 2.0 / 3, solve_tol);
    EXPECT_NEAR(sinv(0, 1), -1.0 / 3, solve_tol);
    EXPECT_NEAR(sinv(1, 1), 2.0 / 3, solve_tol);
    EXPECT_EQ(sinv(1, 0), 1.0);  // strict lower triangle keeps the copy of A
    MatrixXd indefinite(2, 2);
    indefinite << 1, 2, 2, 1;
    // The leading minors are 1 and 1 - 4 = -3, so the failure comes at order 2.
    numerics::invert_spd_matrix(2, indefinite.data(), 2, sinv.data(), 2);
    EXPECT_EQ(status(), 2);
}

// 4 2 0 0 / 2 5 2 0 / 0 2 5 2 / 0 0 2 5 = U^T U with U = 2 on the diagonal and
// 1 above it, so the Cholesky factor is known exactly.
MatrixXd spd_tridiagonal() {
    MatrixXd a = MatrixXd::Zero(4, 4);
    // The first diagonal entry is 2 * 2 = 4; the later ones gain the square of the 1 above the
    // diagonal, 1 + 4 = 5. The neighbours are 2 * 1 = 2.
    for (int i = 0; i < 4; ++i) a(i, i) = i == 0 ? 4 : 5;
    for (int i = 0; i < 3; ++i) a(i, i + 1) = a(i + 1, i) = 2;
    return a;
}

TEST(Cholesky, DenseAndBandFactorsAreTheKnownUpperFactor) {
    const MatrixXd a = spd_tridiagonal();
    const VectorXd b = a * x_true, b_before = b;

    std::vector<double> a_pad = padded_columns(a, 5);
    for (int j = 0; j < 4; ++j)
        for (int i = j + 1; i < 4; ++i) a_pad[std::size_t(j) * 5 + i] = linear_solvers_nan_value;  // lower triangle not used
    MatrixXd fac = MatrixXd::Zero(4, 4);
    numerics::cholesky_factor(4, a_pad.data(), 5, fac.data(), 4);
    ASSERT_EQ(status(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(fac(i, i), 2.0, solve_tol);
        if (i < 3) {
            EXPECT_NEAR(fac(i, i + 1), 1.0, solve_tol);
        }
    }
    VectorXd x(4);
    numerics::cholesky_solve(4, fac.data(), 4, b.data(), x.data());
    EXPECT_EQ(status(), 0);
    EXPECT_LT((x - x_true).cwiseAbs().maxCoeff(), solve_tol * 3);
    EXPECT_EQ(b, b_before);

    // Upper band storage with one codiagonal: row 1 the codiagonal, row 2 the
    // diagonal; the array has a spare third row.
    const int ncoda = 1, ld = 3;
    std::vector<double> band(ld * 4, -5.0);
    // Entry (i, j) goes to band row ncoda + i - j of column j: a(2, 2) to 2 * 3 + 1 = 7 and a(1,
    // 2) to 6. Column 0 has no codiagonal, so band[0] keeps -5, as does the spare row.
    for (int j = 0; j < 4; ++j)
        for (int i = std::max(0, j - ncoda); i <= j; ++i) band[std::size_t(j) * ld + ncoda + i - j] = a(i, j);
    std::vector<double> band_fac(ld * 4, -5.0);
    numerics::band_cholesky_factor(4, band.data(), ld, ncoda, band_fac.data(), ld);
    ASSERT_EQ(status(), 0);
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(band_fac[std::size_t(j) * ld + 1], 2.0, solve_tol);
        if (j > 0) {
            EXPECT_NEAR(band_fac[std::size_t(j) * ld], 1.0, solve_tol);
        }
        EXPECT_EQ(band_fac[std::size_t(j) * ld + 2], -5.0);
    }
    numerics::band_cholesky_solve(4, band_fac.data(), ld, ncoda, b.data(), x.data());
    EXPECT_EQ(status(), 0);
    EXPECT_LT((x - x_true).cwiseAbs().maxCoeff(), solve_tol * 3);
}

TEST(Cholesky, IndefiniteMatrixReportsTheFailingMinor) {
    MatrixXd a = spd_tridiagonal();
    a(2, 2) = -1;  // the leading minor of order 3 is no longer positive
    MatrixXd fac(4, 4);
    numerics::cholesky_factor(4, a.data(), 4, fac.data(), 4);
    // The first two pivots are 4, and the third would be -1 - 1 * 1 = -2, which has no real root,
    // so the failure comes at order 3.
    EXPECT_EQ(status(), 3);
    std::vector<double> band(8), band_fac(8);
    for (int j = 0; j < 4; ++j) {
        band[std::size_t(j) * 2 + 1] = a(j, j);
        if (j > 0) band[std::size_t(j) * 2] = a(j - 1, j);
    }
    numerics::band_cholesky_factor(4, band.data(), 2, 1, band_fac.data(), 2);
    EXPECT_EQ(status(), 3);
}

TEST(SymmetricIndefinite, FactorSolveAndCombinedSolve) {
    MatrixXd a(3, 3);
    a << 0, 1, 2,
         1, 0, 3,
         2, 3, 0;  // zero diagonal: needs the 2 x 2 pivots; det = 12
    const VectorXd xt = x_true.head(3);
    const VectorXd b = a * xt;
    MatrixXd fac(3, 3);
    std::vector<int> ipvt(3);
    numerics::symmetric_indefinite_factor(3, a.data(), 3, fac.data(), 3, ipvt.data());
    ASSERT_EQ(status(), 0);
    VectorXd x(3);
    numerics::symmetric_indefinite_solve(3, fac.data(), 3, ipvt.data(), b.data(), x.data());
    EXPECT_EQ(status(), 0);
    EXPECT_LT((x - xt).cwiseAbs().maxCoeff(), solve_tol * 3);
    x.setZero();
    numerics::solve_symmetric_indefinite_system(3, a.data(), 3, b.data(), x.data());
    EXPECT_EQ(status(), 0);
    EXPECT_LT((x - xt).cwiseAbs().maxCoeff(), solve_tol * 3);

    const MatrixXd zero = MatrixXd::Zero(2, 2);
    const VectorXd b2 = VectorXd::Ones(2);
    VectorXd x2 = VectorXd::Constant(2, 8.0);
    // With no nonzero pivot to be found the solve is not attempted and x2 keeps its 8, unlike
    // solve_linear_system, which leaves b there.
    numerics::solve_symmetric_indefinite_system(2, zero.data(), 2, b2.data(), x2.data());
    EXPECT_GT(status(), 0);
    EXPECT_EQ(x2, VectorXd::Constant(2, 8.0));
}

TEST(ComplexSolve, RefinedSolutionAndResidualOnBothPaths) {
    Eigen::Matrix3cd a;
    a << cd(4, 1), cd(1, -1), cd(0, 2),
         cd(-1, 0), cd(5, -2), cd(1, 1),
         cd(2, 0), cd(0, 1), cd(6, 0);
    const Eigen::Vector3cd xt(cd(1, -1), cd(0.5, 2), cd(-3, 0));
    Eigen::Matrix3cd fac;
    int ipvt[3];
    numerics::dlftcg(3, a.data(), 3, fac.data(), 3, ipvt);
    ASSERT_EQ(status(), 0);
    for (int ipath : {1, 2, 3}) {
        SCOPED_TRACE(ipath);
        // Paths 2 and 3 both mean the plain transpose; path 3 does not conjugate, which matters
        // for a complex matrix.
        const Eigen::Matrix3cd op = ipath == 1 ? Eigen::Matrix3cd(a) : Eigen::Matrix3cd(a.transpose());
        const Eigen::Vector3cd b = op * xt;
        Eigen::Vector3cd x, res = Eigen::Vector3cd::Constant(cd(9, 9));
        // The one factor from dlftcg serves the three paths. A itself is passed as well, since the
        // residual is that of the original system; the 9 + 9i fill shows that res is written.
        numerics::dlficg(3, a.data(), 3, fac.data(), 3, ipvt, b.data(), ipath, x.data(), res.data());
        EXPECT_EQ(status(), 0);
        EXPECT_LT((x - xt).norm(), solve_tol * 10);
        EXPECT_LT(res.norm(), solve_tol * 10);  // residual of the system solved
    }
    // A failed solve (illegal order, factor leading dimension below the
    // order) is reported and leaves the residual as it was.
    const Eigen::Vector3cd b = Eigen::Vector3cd::Ones();
    for (auto [n, ldfac, code] : {std::tuple{-1, 3, -2}, std::tuple{3, 2, -5}}) {
        Eigen::Vector3cd x, res = Eigen::Vector3cd::Constant(cd(9, 9));
        numerics::dlficg(n, a.data(), 3, fac.data(), ldfac, ipvt, b.data(), 1, x.data(), res.data());
        EXPECT_EQ(status(), code);  // ZGETRS's argument numbers: N 2nd, LDA 5th
        EXPECT_EQ(res, Eigen::Vector3cd::Constant(cd(9, 9)));
    }
}

TEST(QrFactorPivoted, LargestColumnFirstAndRtRMatchesPermutedGram) {
    MatrixXd a(4, 3);
    a << 1, 10, 0,
         2, 0, 1,
         0, 5, 1,
         1, 1, 3;  // column norms 2.45, 11.2, 3.3
    const MatrixXd a_before = a;
    for (int forced : {0, 3}) {
        SCOPED_TRACE(forced);
        int jpvt[3] = {0, 0, 0};
        // On input jpvt holds flags, not column numbers: {0, 0, 1} brings column 3 to the front.
        // On output it holds 1-based original columns, so jpvt[0] is 3; with no flags it is 2, the
        // column of norm 11.2.
        if (forced) jpvt[forced - 1] = 1;  // a nonzero entry moves that column to the front
        MatrixXd qr = MatrixXd::Constant(5, 3, -1.0);
        double tau[3];
        numerics::qr_factor_pivoted(4, 3, a.data(), 4, 0, jpvt, qr.data(), 5, tau);
        ASSERT_EQ(status(), 0);
        EXPECT_EQ(a, a_before);
        EXPECT_EQ(qr.row(4), Eigen::RowVector3d::Constant(-1.0));
        EXPECT_EQ(jpvt[0], forced ? forced : 2);
        MatrixXd ap(4, 3);
        for (int j = 0; j < 3; ++j) ap.col(j) = a.col(jpvt[j] - 1);
        const MatrixXd r = qr.topRows(3).triangularView<Eigen::Upper>();
        // Q is orthogonal, so R^T R = (A P)^T (A P).
        EXPECT_LT((r.transpose() * r - ap.transpose() * ap).norm(), solve_tol * 1e3);
        // The first reflection maps the leading column onto a multiple of the first axis, so its
        // length survives in r(0, 0) but the sign is open.
        EXPECT_NEAR(std::abs(r(0, 0)), ap.col(0).norm(), solve_tol * 100);
    }
}

TEST(Sorting, IncreasingValuesWithOriginalPositions) {
    const double v[] = {3.0, 1.0, 2.0};
    double s[3];
    int perm[3];
    numerics::sort_with_permutation(3, v, s, perm);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(std::vector<double>(s, s + 3), (std::vector<double>{1, 2, 3}));
    // perm[i] is the 1-based place in the input of the value now at i: 1, 2 and 3 were at places
    // 2, 3 and 1.
    EXPECT_EQ(std::vector<int>(perm, perm + 3), (std::vector<int>{2, 3, 1}));

    std::vector<double> w = {0.5, -4.0, 7.0, -4.5, 0.0};
    const std::vector<double> original = w;
    std::vector<int> p(5);
    numerics::sort_with_permutation(5, w.data(), w.data(), p.data());  // in place
    EXPECT_EQ(w, (std::vector<double>{-4.5, -4.0, 0.0, 0.5, 7.0}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(original[p[i] - 1], w[i]);

    std::vector<double> sorted(5);
    numerics::sort_values(5, original.data(), sorted.data());
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(sorted, w);
}

TEST(Degenerate, OrderZeroSucceedsAndNegativeOrderIsAnArgumentError) {
    double d = 0;
    int i = 0;
    cd c = 0;
    const std::vector<std::function<void()>> zero_calls = {
        [&] { numerics::lu_factor(0, &d, 0, &d, 0, &i); },
        [&] { numerics::lu_solve(0, &d, 0, &i, &d, 1, &d); },
        [&] { numerics::solve_linear_system(0, &d, 0, &d, 1, &d); },
        [&] { numerics::solve_linear_system_lu(0, &d, 0, &d, &d); },
        [&] { numerics::cholesky_factor(0, &d, 0, &d, 0); },
        [&] { numerics::band_cholesky_factor(0, &d, 1, 0, &d, 1); },
        [&] { numerics::symmetric_indefinite_factor(0, &d, 0, &d, 0, &i); },
        [&] { numerics::dlinrg(0, &d, 0, &d, 0); },
        [&] { numerics::dlsarg(0, &d, 0, &d, 1, &d); },
        [&] { numerics::dlftcg(0, &c, 0, &c, 0, &i); },
        [&] { numerics::sort_with_permutation(0, &d, &d, &i); },
    };
    for (std::size_t k = 0; k < zero_calls.size(); ++k) {
        // The 7 shows that an empty problem still stores 0 instead of returning early with the old
        // status.
        numerics::set_numerics_error(7);
        zero_calls[k]();
        EXPECT_EQ(status(), 0) << "call " << k;
    }
    numerics::lu_factor(-1, &d, 1, &d, 1, &i);
    EXPECT_EQ(status(), -1);  // N is DGETRF's 1st argument (M)
    numerics::lu_solve(-1, &d, 1, &i, &d, 1, &d);
    EXPECT_EQ(status(), -2);  // and DGETRS's 2nd
    double fac2[4] = {1, 0, 0, 1}, b2[2] = {1, 1}, x2[2] = {5, 5};
    int ipvt2[2] = {1, 2};
    // The factor is the identity with trivial pivots, so the leading dimension of 1 is the sole
    // fault.
    numerics::lu_solve(2, fac2, 1, ipvt2, b2, 1, x2);
    EXPECT_EQ(status(), -5);  // LDA, DGETRS's 5th, below the order
    // The count is the 1st argument here, yet the code is -2, the same as sort_with_key gives for
    // a negative count.
    numerics::sort_with_permutation(-1, &d, &d, &i);
    EXPECT_EQ(status(), -2);
}

}  // namespace
