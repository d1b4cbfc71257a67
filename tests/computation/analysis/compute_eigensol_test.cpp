#include "computation/analysis/compute_eigensol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>
#include <numbers>

#include <Eigen/Eigenvalues>

#include "numerics/log.hpp"

namespace computation {
namespace {

using cplx = std::complex<double>;
using std::numbers::pi;

// First-order state matrix [[0, I], [-M^-1 K, -M^-1 C]] of M q'' + C q' + K q = 0.
Eigen::MatrixXd state_matrix(const Eigen::MatrixXd& m, const Eigen::MatrixXd& c, const Eigen::MatrixXd& k) {
    const Eigen::Index n = m.rows();
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2 * n, 2 * n);
    a.topRightCorner(n, n).setIdentity();
    const auto lu = m.partialPivLu();
    a.bottomLeftCorner(n, n) = -lu.solve(k);
    a.bottomRightCorner(n, n) = -lu.solve(c);
    return a;
}

// One structural record with its matrices held by the test.
struct record_matrices {
    Eigen::MatrixXd mass, stiffness, basis;
    structural_record view() const { return {&mass, &stiffness, &basis}; }
};

mode_context structural_context(int point, const std::vector<record_matrices>& records, bool versus_wind) {
    mode_context context;
    context.analysis_type = "STRUCTURAL";
    context.point = point;
    context.versus_wind = versus_wind;
    context.mode_count = 10;
    context.ndofs = static_cast<int>(records.front().mass.rows());
    context.blade_last_dof = context.ndofs;
    context.record = [&records](int s) { return records.at(static_cast<std::size_t>(s)).view(); };
    return context;
}

// ---------------------------------------------------------------------------
// eigensol
// ---------------------------------------------------------------------------

TEST(eigensol_test, reconstructs_the_eigenvalues_of_a_similarity_transform) {
    // Lambda: conjugate pairs (as 2x2 real blocks), real eigenvalues and a zero one.
    const std::vector<std::pair<double, double>> pairs = {{-0.3, 2.0}, {-0.05, 11.0}, {0.2, 0.7}};
    const std::vector<double> reals = {-4.0, 0.0, 1.5};
    const int n = static_cast<int>(2 * pairs.size() + reals.size());
    Eigen::MatrixXd lambda = Eigen::MatrixXd::Zero(n, n);
    std::vector<cplx> expected;
    int at = 0;
    for (const auto& [sigma, omega] : pairs) {
        lambda.block(at, at, 2, 2) << sigma, omega, -omega, sigma;
        expected.emplace_back(sigma, omega);
        expected.emplace_back(sigma, -omega);
        at += 2;
    }
    for (const double r : reals) {
        lambda(at, at) = r;
        expected.emplace_back(r, 0.0);
        ++at;
    }
    std::mt19937 generator(20261217);
    std::uniform_real_distribution<double> uniform(-0.4, 0.4);
    Eigen::MatrixXd s = Eigen::MatrixXd::Identity(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) s(i, j) += uniform(generator);
    const Eigen::MatrixXd a = s * lambda * s.inverse();
    const Eigen::MatrixXd original = a;

    eigensolution_store store;
    allocate_eigensolution_store(store, n, 2);
    ASSERT_EQ(eigensol(store, 2, n, a.data(), 0), 0);

    EXPECT_TRUE((a.array() == original.array()).all()) << "A must not change";
    EXPECT_TRUE(store.eigenvalues.col(0).isZero(0.0)) << "only point 2 is written";
    const double scale = 11.0;  // largest eigenvalue modulus: the relative tolerance's reference
    const double norm_a = a.cwiseAbs().rowwise().sum().maxCoeff();
    std::vector<bool> matched(expected.size(), false);
    for (int k = 0; k < n; ++k) {
        const cplx value = store.eigenvalues(k, 1);
        if (k > 0) {
            EXPECT_LE(store.eigenvalues(k - 1, 1).imag(), value.imag());
        }
        // Each stored eigenvalue matches one expected value to 1e-10 relative.
        bool found = false;
        for (std::size_t e = 0; e < expected.size() && !found; ++e) {
            if (!matched[e] && std::abs(expected[e] - value) <= 1e-10 * scale) {
                matched[e] = found = true;
            }
        }
        EXPECT_TRUE(found) << "eigenvalue " << value;
        // The stored vector belongs to the stored value: unit length (as the
        // driver delivers it) and a residual below 1e-10 ||A||, also recomputed here.
        const Eigen::VectorXcd v = store.eigenvectors[1].col(k);
        EXPECT_NEAR(v.norm(), 1.0, 1e-12);
        const double residual = (a.cast<cplx>() * v - value * v).cwiseAbs().maxCoeff();
        EXPECT_LT(residual, 1e-10 * norm_a);
        EXPECT_NEAR(store.residual_norms(k, 1), residual, 1e-13 * norm_a);
        EXPECT_LT(store.residual_norms(k, 1), 1e-10 * norm_a);
    }
    EXPECT_EQ(store.point_ordered[1], 0) << "ordering flag belongs to mode selection";
}

TEST(eigensol_test, damped_oscillator_is_stored_negative_frequency_first_with_the_verbose_lines) {
    const double omega = 2.0 * pi * 1.5;
    const double zeta = 0.05;
    Eigen::MatrixXd a(2, 2);
    a << 0.0, 1.0, -omega * omega, -2.0 * zeta * omega;
    const double damped = omega * std::sqrt(1.0 - zeta * zeta);

    eigensolution_store store;
    allocate_eigensolution_store(store, 2, 1);
    numerics::log_capture quiet;
    ASSERT_EQ(eigensol(store, 1, 2, a.data(), 0), 0);
    EXPECT_TRUE(quiet.lines().empty()) << "nothing is logged without verbose";
    EXPECT_NEAR(store.eigenvalues(0, 0).imag(), -damped, 1e-12 * omega);
    EXPECT_NEAR(store.eigenvalues(1, 0).imag(), damped, 1e-12 * omega);
    EXPECT_NEAR(store.eigenvalues(1, 0).real(), -zeta * omega, 1e-12 * omega);
    quiet.clear();

    ASSERT_EQ(eigensol(store, 1, 2, a.data(), 1), 0);
    const auto lines = quiet.lines();
    ASSERT_EQ(lines.size(), 5u);  // n + 3
    EXPECT_EQ(lines[0].rfind("Time used in routine eigensol:", 0), 0u);
    EXPECT_EQ(lines[0].size(), 30u + 12u + 3u);
    EXPECT_EQ(lines[0].substr(42), " ms");
    EXPECT_EQ(lines[1],
              "== The infinity norm of the residuals of all eigenvalue solutions for computation no.   1 ==");
    // damped / (2 pi) = 1.498124 Hz in F14.3, after the residual in E14.6.
    EXPECT_EQ(lines[2].substr(14), " for eigenvalue with frequency =         -1.498 Hz");
    EXPECT_EQ(lines[3].substr(14), " for eigenvalue with frequency =          1.498 Hz");
    EXPECT_EQ(lines[2].substr(0, 4), "  0.");
    EXPECT_EQ(lines[4], std::string(95, '='));
}

TEST(eigensol_test, a_failed_solve_is_reported_and_leaves_the_store_alone) {
    Eigen::MatrixXd a = Eigen::MatrixXd::Identity(3, 3);
    a(1, 2) = std::numeric_limits<double>::quiet_NaN();
    eigensolution_store store;
    allocate_eigensolution_store(store, 3, 1);
    store.eigenvalues(0, 0) = {1.0, 2.0};
    store.residual_norms(2, 0) = 3.0;
    store.eigenvectors[0](1, 1) = {4.0, 5.0};
    const eigensolution_store before = store;

    numerics::log_capture capture;
    const int info = eigensol(store, 1, 3, a.data(), 1);
    EXPECT_NE(info, 0);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind(" error with LAPack-routine dgeevx, info = ", 0), 0u);
    EXPECT_EQ(capture.lines()[0].size(), 42u + 3u);
    EXPECT_TRUE((store.eigenvalues.array() == before.eigenvalues.array()).all());
    EXPECT_TRUE((store.residual_norms.array() == before.residual_norms.array()).all());
    EXPECT_TRUE((store.eigenvectors[0].array() == before.eigenvectors[0].array()).all());
}

// ---------------------------------------------------------------------------
// Pairing by MAC
// ---------------------------------------------------------------------------

Eigen::MatrixXcd random_vectors(int m, int n, std::mt19937& generator) {
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd v(m, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) v(i, j) = {normal(generator), normal(generator)};
    return v;
}

TEST(sort_evecs_after_mac_test, weighted_mac_is_one_zero_and_the_exact_penalty) {
    Eigen::MatrixXcd v = Eigen::MatrixXcd::Zero(3, 2);
    v(0, 0) = {1.0, 2.0};
    v(1, 0) = {-0.5, 0.0};
    v(2, 1) = {0.0, 3.0};  // orthogonal to column 0
    Eigen::VectorXcd lambda(2);
    lambda << cplx(-0.1, 2.0), cplx(-0.4, 5.0);

    const Eigen::MatrixXd w0 = weighted_mac_matrix(lambda, v, lambda, v, 2, 0.0);
    EXPECT_NEAR(w0(0, 0), 1.0, 4e-16);
    EXPECT_NEAR(w0(1, 1), 1.0, 4e-16);
    EXPECT_EQ(w0(0, 1), 0.0);
    EXPECT_EQ(w0(1, 0), 0.0);

    // The penalty is exp(-f d): the complex distance from point 2 on, only the
    // frequencies at point 1; a complex factor on a vector changes nothing.
    const double f = 6.0;
    Eigen::VectorXcd shifted(2);
    shifted << cplx(-0.3, 2.1), cplx(-0.4, 5.0);
    Eigen::MatrixXcd scaled = v;
    scaled.col(0) *= cplx(-3.0, 7.0);
    const Eigen::MatrixXd w2 = weighted_mac_matrix(lambda, v, shifted, scaled, 2, f);
    EXPECT_NEAR(w2(0, 0), std::exp(-f * std::abs(cplx(0.2, 0.1))), 4e-16);
    EXPECT_NEAR(w2(1, 1), 1.0, 4e-16);
    const Eigen::MatrixXd w1 = weighted_mac_matrix(lambda, v, shifted, scaled, 1, f);
    EXPECT_NEAR(w1(0, 0), std::exp(-f * 0.1), 4e-16);
}

// Far apart roots: the penalty reaches the subnormal numbers and then 0. On
// both sides of where the pairing stops evaluating it, the score is the
// formula's, at point 1 (frequency distance) and after: a subnormal score
// stays, and one whose penalty rounds to 0 is exactly 0.
TEST(sort_evecs_after_mac_test, far_apart_roots_score_the_exact_underflowing_penalty) {
    const double f = 6.0;
    Eigen::MatrixXcd v = Eigen::MatrixXcd::Zero(2, 1);
    v(0, 0) = {1.0, 0.5};
    v(1, 0) = {-0.25, 2.0};
    Eigen::MatrixXcd u = v;
    u(1, 0) = {0.75, 2.0};  // not parallel: the MAC lies below 1
    const Eigen::VectorXcd lambda = Eigen::VectorXcd::Constant(1, cplx(-0.5, 1.0));
    const double mac = std::norm(v.col(0).dot(u.col(0))) / (v.col(0).squaredNorm() * u.col(0).squaredNorm());
    for (const double exponent : {-700.0, -744.0, -745.5, -749.9, -750.1, -760.0, -2000.0}) {
        const double distance = -exponent / f;
        for (const int point : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "exponent " << exponent << ", point " << point);
            // The distance in the frequency at point 1, split over both parts after.
            const cplx other = point == 1 ? lambda(0) + cplx(5.0, distance)
                                          : lambda(0) + std::polar(distance, 0.6);
            const double d = point == 1 ? std::abs(other.imag() - lambda(0).imag()) : std::abs(other - lambda(0));
            const double expected = mac * std::exp(-f * d);
            const Eigen::MatrixXd w =
                weighted_mac_matrix(lambda, v, Eigen::VectorXcd::Constant(1, other), u, point, f);
            EXPECT_NEAR(w(0, 0), expected, 1e-15 * expected);
            if (exponent < -745.2) { EXPECT_EQ(w(0, 0), 0.0); }
            if (exponent > -744.5) { EXPECT_GT(w(0, 0), 0.0); }
        }
    }
}

TEST(sort_evecs_after_mac_test, zero_vectors_score_zero_and_no_nan_enters) {
    Eigen::MatrixXcd v1 = Eigen::MatrixXcd::Zero(2, 2);
    v1(0, 0) = 1.0;  // column 1 is a zero vector of the first set
    Eigen::MatrixXcd v2 = Eigen::MatrixXcd::Zero(2, 3);
    v2(0, 1) = 1.0;
    v2(1, 2) = 1e-6;  // squared norm 1e-12: counts as zero
    const Eigen::VectorXcd l1 = Eigen::VectorXcd::Constant(2, cplx(0.0, 1.0));
    const Eigen::VectorXcd l2 = Eigen::VectorXcd::Constant(3, cplx(0.0, 1.0));
    const Eigen::MatrixXd w = weighted_mac_matrix(l1, v1, l2, v2, 3, 6.0);
    EXPECT_TRUE(w.allFinite());
    EXPECT_EQ(w(0, 1), 1.0);
    EXPECT_EQ(w.row(1).cwiseAbs().sum(), 0.0);
    EXPECT_EQ(w(0, 0), 0.0);
    EXPECT_EQ(w(0, 2), 0.0);

    // The zero first-set vector scores 0 everywhere and takes the first
    // candidate left; the walk still pairs both.
    std::vector<int> p(2, 0);
    sort_evecs_after_mac(l1, v1, l2, v2, "maxall", 2, p, 3, 6.0);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 1);
}

TEST(sort_evecs_after_mac_test, of_equal_scores_the_first_free_candidate_is_taken) {
    // Two equal first-set modes and two equal candidates before a third one
    // orthogonal to them: every tie goes to the lower candidate, whatever the
    // walk order.
    Eigen::MatrixXcd v1 = Eigen::MatrixXcd::Zero(3, 2), v2 = Eigen::MatrixXcd::Zero(3, 3);
    v1.row(0).setConstant(cplx(0.0, 1.0));
    v2(2, 0) = 1.0;
    v2(0, 1) = 1.0;
    v2(0, 2) = cplx(0.0, -1.0);
    const Eigen::VectorXcd l1 = Eigen::VectorXcd::Constant(2, cplx(-0.1, 1.0));
    const Eigen::VectorXcd l2 = Eigen::VectorXcd::Constant(3, cplx(-0.1, 1.0));
    for (const int c : {0, 1, 2}) {
        std::vector<int> p(2, 0);
        sort_evecs_after_mac(l1, v1, l2, v2, "maxall", c, p, 2, 6.0);
        EXPECT_EQ(p, (std::vector<int>{2, 3})) << "sorting count " << c;
    }
}

TEST(sort_evecs_after_mac_test, recovers_a_permutation_with_phases) {
    std::mt19937 generator(7);
    const int m = 12;
    const int n = 6;
    const Eigen::MatrixXcd v1 = random_vectors(m, n, generator);
    Eigen::VectorXcd l1(n);
    for (int i = 0; i < n; ++i) l1(i) = {-0.01 * i, 1.0 + 0.5 * i};
    const std::vector<int> permutation = {4, 1, 6, 2, 5, 3};  // first-set mode i is candidate permutation[i]
    Eigen::MatrixXcd v2(m, n + 2);
    Eigen::VectorXcd l2(n + 2);
    std::uniform_real_distribution<double> phase(-pi, pi);
    for (int i = 0; i < n; ++i) {
        const int j = permutation[static_cast<std::size_t>(i)] - 1;
        v2.col(j) = v1.col(i) * std::polar(0.3 + i, phase(generator)) + 0.05 * random_vectors(m, 1, generator);
        l2(j) = l1(i) + cplx(0.001, -0.002);
    }
    v2.rightCols(2) = random_vectors(m, 2, generator);  // two extra candidates nobody takes
    l2(n) = {0.0, 1.2};
    l2(n + 1) = {0.0, 2.1};
    for (const int c : {0, 2, n}) {
        std::vector<int> p(static_cast<std::size_t>(n), 0);
        sort_evecs_after_mac(l1, v1, l2, v2, "maxall", c, p, 2, 6.0);
        EXPECT_EQ(p, permutation) << "sorting count " << c;
    }
}

TEST(sort_evecs_after_mac_test, a_mode_whose_best_candidate_is_taken_gets_its_second_best) {
    // Both first-set modes like candidate 1 best; mode 2 likes it more
    // (W = 1 against 0.8) and, when the walk is ranked, takes it.
    Eigen::MatrixXcd v1(2, 2), v2(2, 2);
    v1 << 1.0, 1.0, 0.5, 0.0;
    v2 << 1.0, 0.0, 0.0, 1.0;
    const Eigen::VectorXcd l = Eigen::VectorXcd::Constant(2, cplx(0.0, 1.0));
    std::vector<int> p(2, 0);
    sort_evecs_after_mac(l, v1, l, v2, "maxall", 1, p, 2, 6.0);
    EXPECT_EQ(p, (std::vector<int>{2, 1}));
    // With sorting count 0 the walk goes in natural order: mode 1 comes first.
    sort_evecs_after_mac(l, v1, l, v2, "maxall", 0, p, 2, 6.0);
    EXPECT_EQ(p, (std::vector<int>{1, 2}));
}

TEST(sort_evecs_after_mac_test, an_empty_first_set_pairs_nothing) {
    std::vector<int> p = {-7};
    const Eigen::VectorXcd none(0);
    const Eigen::MatrixXcd no_vectors(3, 0);
    const Eigen::VectorXcd l2 = Eigen::VectorXcd::Constant(2, cplx(0.0, 1.0));
    const Eigen::MatrixXcd v2 = Eigen::MatrixXcd::Identity(3, 2);
    sort_evecs_after_mac(none, no_vectors, l2, v2, "maxall", 1, std::span<int>(p.data(), 0), 2, 6.0);
    EXPECT_EQ(p[0], -7);
}

// ---------------------------------------------------------------------------
// Mode selection and tracking
// ---------------------------------------------------------------------------

// Two uncoupled oscillators (unit masses) with stiffnesses k1, k2, plus an
// optional free bearing (zero stiffness, unit mass) as the first coordinate.
record_matrices oscillators(double k1, double k2, bool free_bearing) {
    const int n = free_bearing ? 3 : 2;
    record_matrices r;
    r.mass = Eigen::MatrixXd::Identity(n, n);
    r.stiffness = Eigen::MatrixXd::Zero(n, n);
    r.stiffness(n - 2, n - 2) = k1;
    r.stiffness(n - 1, n - 1) = k2;
    r.basis = Eigen::MatrixXd::Identity(n, n);
    return r;
}

void solve_point(eigensolution_store& store, const record_matrices& r, int point, double damping) {
    const Eigen::MatrixXd c = damping * r.stiffness;
    const Eigen::MatrixXd a = state_matrix(r.mass, c, r.stiffness);
    ASSERT_EQ(eigensol(store, point, static_cast<int>(a.rows()), a.data(), 0), 0);
}

TEST(sortmodes_test, structural_modes_keep_their_columns_through_a_frequency_crossing) {
    // Oscillator 1 stiffens with the parameter, oscillator 2 stays: their
    // frequencies cross between points 3 and 4. Ordering by frequency alone
    // would swap them there; tracking by shape keeps each in its column.
    std::vector<record_matrices> records;
    const int points = 6;
    records.push_back(oscillators(1.0, 2.25, false));  // record 0, unused versus wind speed
    for (int k = 1; k <= points; ++k) records.push_back(oscillators(1.0 + 0.5 * (k - 1), 2.25, false));

    eigensolution_store store;
    store.run_nphis = 2;
    store.run_ndofs = 2;
    allocate_eigensolution_store(store, 4, points);
    for (int k = 1; k <= points; ++k) {
        solve_point(store, records[static_cast<std::size_t>(k)], k, 0.01);
        sortmodes(store, structural_context(k, records, true));
        EXPECT_EQ(store.point_ordered[static_cast<std::size_t>(k - 1)], 1);
        const Eigen::MatrixXcd& v = store.eigenvectors[static_cast<std::size_t>(k - 1)];
        EXPECT_GT(std::abs(v(0, 0)), 0.0) << "column 1 is oscillator 1 at point " << k;
        // Uncoupled oscillators: the other one's component is round-off at most.
        EXPECT_LT(std::abs(v(1, 0)), 1e-12 * std::abs(v(0, 0)));
        EXPECT_LT(std::abs(v(0, 1)), 1e-12 * std::abs(v(1, 1))) << "column 2 is oscillator 2 at point " << k;
        // Frequencies follow the oscillators, not the order of size.
        const double k1 = 1.0 + 0.5 * (k - 1);
        EXPECT_NEAR(std::abs(store.eigenvalues(0, k - 1)), std::sqrt(k1), 1e-12);
        EXPECT_NEAR(std::abs(store.eigenvalues(1, k - 1)), 1.5, 1e-12);
        EXPECT_GT(store.eigenvalues(0, k - 1).imag(), 0.0);
    }
    // At point 1 the accepted modes are in increasing frequency, rejected ones after.
    EXPECT_LT(store.eigenvalues(0, 0).imag(), store.eigenvalues(1, 0).imag());
    EXPECT_LT(store.eigenvalues(2, 0).imag(), 0.0);
    // After the crossing column 1 is the higher frequency.
    EXPECT_GT(store.eigenvalues(0, points - 1).imag(), store.eigenvalues(1, points - 1).imag());

    // A second call for an ordered point changes nothing.
    const Eigen::MatrixXcd before = store.eigenvectors[2];
    store.point_ordered[2] = 1;
    auto context = structural_context(3, records, true);
    context.mode_count = 1;
    sortmodes(store, context);
    EXPECT_TRUE((store.eigenvectors[2].array() == before.array()).all());
}

TEST(sortmodes_test, a_rotor_speed_sweep_reads_only_the_reference_record) {
    std::vector<record_matrices> records = {oscillators(1.0, 4.0, false)};
    std::vector<int> asked;
    eigensolution_store store;
    store.run_nphis = 2;
    store.run_ndofs = 2;
    allocate_eigensolution_store(store, 4, 2);
    for (int k = 1; k <= 2; ++k) {
        solve_point(store, records[0], k, 0.0);
        auto context = structural_context(k, records, false);
        context.record = [&](int s) {
            asked.push_back(s);
            return records.at(static_cast<std::size_t>(s)).view();
        };
        sortmodes(store, context);
    }
    EXPECT_FALSE(asked.empty());
    EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](int s) { return s == 0; }));
}

TEST(sortmodes_test, a_free_bearing_puts_the_rigid_mode_first_with_zero_frequency_and_damping) {
    std::vector<record_matrices> records = {oscillators(4.0, 1.0, true), oscillators(4.2, 1.0, true)};
    eigensolution_store store;
    store.run_nphis = 3;
    store.run_ndofs = 3;
    allocate_eigensolution_store(store, 6, 2);
    modal_results modal;
    init_compute_modal(modal, 3, 2, 3);
    for (int k = 1; k <= 2; ++k) {
        solve_point(store, records[static_cast<std::size_t>(k - 1)], k, 0.02);
        auto context = structural_context(k, records, true);
        context.record = [&](int s) { return records.at(static_cast<std::size_t>(s - 1)).view(); };
        context.nfree_bearings = 1;
        context.free_bearing_coordinates = {0};
        sortmodes(store, context);
        savemodes(store, context, modal);

        const Eigen::MatrixXcd& v = store.eigenvectors[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(store.eigenvalues(0, k - 1), cplx(0.0, 0.0)) << "rigid mode in column 1";
        EXPECT_GT(std::abs(v(0, 0)), 0.99);
        EXPECT_NEAR(store.eigenvalues(1, k - 1).imag(), std::sqrt(1.0 - 0.0001), 1e-12);
        EXPECT_EQ(modal.modal_frequencies(0, k - 1), 0.0);
        EXPECT_EQ(modal.modal_damping(0, k - 1), 0.0);
        EXPECT_NEAR(modal.modal_damping(1, k - 1), 100.0 * 0.01, 1e-12);
    }
    EXPECT_TRUE(modal.modal_frequencies.allFinite());
    EXPECT_TRUE(modal.modal_damping.allFinite());
    EXPECT_TRUE(modal.modal_norms.allFinite());
    EXPECT_TRUE(modal.modal_shapes_re[1].allFinite() && modal.modal_shapes_im[1].allFinite());
    EXPECT_TRUE(store.eigenvalues.allFinite());

    // Without a free bearing the zero eigenvalue is rejected (Im lambda = 0).
    eigensolution_store locked;
    locked.run_nphis = 3;
    locked.run_ndofs = 3;
    allocate_eigensolution_store(locked, 6, 1);
    solve_point(locked, records[0], 1, 0.02);
    auto context = structural_context(1, records, true);
    context.record = [&](int s) { return records.at(static_cast<std::size_t>(s - 1)).view(); };
    sortmodes(locked, context);
    EXPECT_GT(locked.eigenvalues(0, 0).imag(), 0.9);
    EXPECT_GT(locked.eigenvalues(1, 0).imag(), 1.9);
}

TEST(sortmodes_test, structural_rejection_rules) {
    // Hand-set eigenpairs over one reduced coordinate with stiffness 4 and
    // mass 1: the mode with positive frequency passes; zero frequency, a
    // real part at -100 and a vanishing modal mass are rejected.
    std::vector<record_matrices> records(2);
    records[1].mass = Eigen::MatrixXd::Identity(1, 1);
    records[1].stiffness = Eigen::MatrixXd::Constant(1, 1, 4.0);
    records[1].basis = Eigen::MatrixXd::Identity(1, 1);
    records[0] = records[1];
    eigensolution_store store;
    store.run_nphis = 1;
    store.run_ndofs = 1;
    allocate_eigensolution_store(store, 4, 1);
    const std::vector<cplx> values = {{-100.0, 5.0}, {0.0, 0.0}, {-0.1, 2.0}, {-1.0, 3.0}};
    const std::vector<cplx> reduced = {1.0, 1.0, 1.0, 1e-4};  // last: modal mass 1e-8
    for (int i = 0; i < 4; ++i) {
        store.eigenvalues(i, 0) = values[static_cast<std::size_t>(i)];
        store.eigenvectors[0](0, i) = reduced[static_cast<std::size_t>(i)];
    }
    auto context = structural_context(1, records, true);
    sortmodes(store, context);
    EXPECT_EQ(store.eigenvalues(0, 0), cplx(-0.1, 2.0));
}

TEST(sortmodes_test, aeroelastic_drops_negative_frequencies_and_tracks_the_reference_by_shape) {
    // Two reduced coordinates behind one aerodynamic state; the reference
    // modes are the two structural modes. The candidates arrive by Im lambda:
    // two conjugates, a real eigenvalue, then the two oscillating modes in the
    // order opposite to the reference.
    std::vector<record_matrices> records(2);
    records[1].basis = Eigen::MatrixXd::Identity(2, 2);
    eigensolution_store store;
    store.run_nphis = 2;
    store.run_ndofs = 2;
    store.run_naerostates = 1;
    store.turbine_reference_eigenvalues.resize(2);
    store.turbine_reference_eigenvalues << cplx(0.0, 1.0), cplx(0.0, 2.0);
    store.turbine_reference_eigenvectors = Eigen::MatrixXcd::Identity(2, 2);
    store.turbine_reference_valid = true;
    const int n = 6;
    allocate_eigensolution_store(store, n, 1);
    const std::vector<cplx> values = {{-0.3, -2.1}, {-0.2, -1.0}, {-5.0, 0.0}, {-0.2, 1.0}, {-0.3, 2.1}, {0.0, 7.0}};
    for (int i = 0; i < n; ++i) store.eigenvalues(i, 0) = values[static_cast<std::size_t>(i)];
    Eigen::MatrixXcd& v = store.eigenvectors[0];
    v.col(0) << 0.5, 0.0, 1.0, 0.0, 0.0, 0.0;
    v.col(1) << 0.5, 1.0, 0.0, 0.0, 0.0, 0.0;
    v.col(2) << 1.0, 0.05, 0.1, 0.0, 0.0, 0.0;
    v.col(3) << 0.5, 0.0, cplx(0.0, 1.0), 0.0, 0.0, 0.0;  // shape of reference mode 2
    v.col(4) << 0.5, cplx(0.0, 1.0), 0.0, 0.0, 0.0, 0.0;  // shape of reference mode 1
    v.col(5) << 0.0, 0.7, 0.7, 0.0, 0.0, 0.0;
    for (int i = 0; i < n; ++i) store.residual_norms(i, 0) = i;

    mode_context context;
    context.analysis_type = "AEROELASTIC     ";
    context.point = 1;
    context.verbose = 1;
    context.ndofs = 2;
    context.blade_last_dof = 2;
    context.record = [&](int s) { return records.at(static_cast<std::size_t>(s)).view(); };
    numerics::log_capture capture;
    sortmodes(store, context);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "    2 eigensolutions with negative frequency are removed.");
    EXPECT_EQ(lines[2], "    4 eigensolutions left .");
    // The frequency of mode 2 differs by 0.1 from its reference while its
    // shape is the same: the shape wins. The real parts do not count at point 1.
    EXPECT_EQ(store.eigenvalues(0, 0), cplx(-0.3, 2.1));
    EXPECT_EQ(store.eigenvalues(1, 0), cplx(-0.2, 1.0));
    EXPECT_EQ(store.residual_norms(0, 0), 4.0);
    EXPECT_EQ(store.residual_norms(1, 0), 3.0);
    EXPECT_EQ(store.eigenvectors[0](1, 0), cplx(0.0, 1.0));
    EXPECT_EQ(store.point_ordered[0], 1);
}

TEST(sortmodes_test, aeroelastic_sorting_lines_count_the_dropped_conjugates) {
    // 120 states of which 38 have negative frequency; the pairing itself is
    // not looked at here.
    std::vector<record_matrices> records(3);
    for (auto& r : records) r.basis = Eigen::MatrixXd::Identity(2, 2);
    eigensolution_store store;
    store.run_nphis = 2;
    store.run_ndofs = 2;
    const int n = 120;
    allocate_eigensolution_store(store, n, 2);
    std::mt19937 generator(3);
    store.eigenvectors[1] = random_vectors(n, n, generator);
    store.eigenvectors[0] = random_vectors(n, n, generator);
    for (int i = 0; i < n; ++i) store.eigenvalues(i, 1) = {-0.1, i < 38 ? -40.0 + i : (i < 50 ? 0.0 : i - 49.0)};
    store.point_ordered[0] = 1;
    mode_context context;
    context.analysis_type = "AEROELASTIC";
    context.point = 2;
    context.verbose = 1;
    context.record = [&](int s) { return records.at(static_cast<std::size_t>(s)).view(); };
    numerics::log_capture capture;
    sortmodes(store, context);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " ========= Sorting aeroelastic modes ===============================================");
    EXPECT_EQ(lines[1], "   38 eigensolutions with negative frequency are removed.");
    EXPECT_EQ(lines[2], "   82 eigensolutions left .");
    // Columns 1 and 2 now hold candidates, never a dropped conjugate.
    EXPECT_GE(store.eigenvalues(0, 1).imag(), 0.0);
    EXPECT_GE(store.eigenvalues(1, 1).imag(), 0.0);
}

TEST(sortmodes_test, another_analysis_type_only_marks_the_point) {
    std::vector<record_matrices> records = {oscillators(1.0, 4.0, false)};
    eigensolution_store store;
    store.run_nphis = 2;
    store.run_ndofs = 2;
    allocate_eigensolution_store(store, 4, 1);
    solve_point(store, records[0], 1, 0.0);
    const Eigen::MatrixXcd before = store.eigenvalues;
    auto context = structural_context(1, records, false);
    context.analysis_type = "TRANSFER";
    sortmodes(store, context);
    EXPECT_EQ(store.point_ordered[0], 1);
    EXPECT_TRUE((store.eigenvalues.array() == before.array()).all());
}

// ---------------------------------------------------------------------------
// Storing modes
// ---------------------------------------------------------------------------

TEST(savemodes_test, structural_modes_go_to_the_blade_rows_and_restore_with_fewer_modes) {
    // A two-coordinate blade whose basis maps onto DOFs 3..5 of a 6-DOF turbine.
    record_matrices blade;
    blade.mass = Eigen::MatrixXd::Identity(6, 6);
    blade.stiffness = Eigen::MatrixXd::Identity(6, 6);
    blade.basis.resize(3, 2);
    blade.basis << 1.0, 0.0, 0.5, 1.0, 0.0, -2.0;
    std::vector<record_matrices> records = {blade};

    eigensolution_store store;
    store.run_nphis = 2;
    store.run_ndofs = 3;
    allocate_eigensolution_store(store, 4, 1);
    store.eigenvalues(0, 0) = {-0.2, 3.0};
    store.eigenvalues(1, 0) = {-0.5, 6.0};
    store.eigenvectors[0].col(0) << cplx(0.6, 0.0), cplx(0.0, 0.8), 0.0, 0.0;
    store.eigenvectors[0].col(1) << cplx(0.3, -0.4), cplx(1.0, 0.0), 9.0, 9.0;
    store.point_ordered[0] = 1;

    mode_context context = structural_context(1, records, false);
    context.blade_only = true;
    context.blade_first_dof = 3;
    context.blade_last_dof = 5;
    modal_results modal;
    init_compute_modal(modal, 2, 1, 6);
    savemodes(store, context, modal);

    EXPECT_DOUBLE_EQ(modal.modal_frequencies(0, 0), 3.0 * 0.5 / pi);
    EXPECT_DOUBLE_EQ(modal.modal_damping(1, 0), -100.0 * -0.5 / std::abs(cplx(-0.5, 6.0)));
    EXPECT_DOUBLE_EQ(modal.modal_norms(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(modal.modal_norms(1, 0), 1.25);
    // Shape Phi v in rows 3..5; the other rows keep their zeros.
    const Eigen::MatrixXd& re = modal.modal_shapes_re[0];
    const Eigen::MatrixXd& im = modal.modal_shapes_im[0];
    EXPECT_EQ(re.topRows(2).cwiseAbs().sum() + re.bottomRows(1).cwiseAbs().sum(), 0.0);
    EXPECT_DOUBLE_EQ(re(2, 0), 0.6);
    EXPECT_DOUBLE_EQ(re(3, 0), 0.3);
    EXPECT_DOUBLE_EQ(im(3, 0), 0.8);
    EXPECT_DOUBLE_EQ(im(4, 0), -1.6);
    EXPECT_DOUBLE_EQ(re(4, 1), -2.0);

    // The norms add up on a second call; re-storing after a re-allocation
    // with fewer modes gives the first ones unchanged.
    const Eigen::MatrixXd first_shape = re.col(0);
    savemodes(store, context, modal);
    EXPECT_DOUBLE_EQ(modal.modal_norms(1, 0), 2.5);
    init_compute_modal(modal, 1, 1, 6);
    sortmodes(store, context);
    savemodes(store, context, modal);
    EXPECT_EQ(modal.modal_frequencies.rows(), 1);
    EXPECT_DOUBLE_EQ(modal.modal_norms(0, 0), 1.0);
    EXPECT_TRUE((modal.modal_shapes_re[0].col(0).array() == first_shape.array()).all());
}

TEST(savemodes_test, the_timing_line_is_written_for_every_word_and_nothing_else_is_stored) {
    std::vector<record_matrices> records = {oscillators(1.0, 4.0, false)};
    eigensolution_store store;
    store.run_nphis = 2;
    store.run_ndofs = 2;
    allocate_eigensolution_store(store, 4, 1);
    modal_results modal;
    init_compute_modal(modal, 2, 1, 2);
    auto context = structural_context(1, records, false);
    context.analysis_type = "OTHER";
    context.verbose = 1;
    store.eigenvalues(0, 0) = {0.0, 1.0};
    numerics::log_capture capture;
    savemodes(store, context, modal);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind(" Time used in routine sortmodes: ", 0), 0u);
    EXPECT_EQ(capture.lines()[0].substr(capture.lines()[0].size() - 3), " ms");
    EXPECT_TRUE(modal.modal_frequencies.isZero(0.0));
}


// ---------------------------------------------------------------------------
// savemodes, aeroelastic
// ---------------------------------------------------------------------------

// A hand-made aeroelastic point: 2 reduced coordinates on a 3-DOF basis, 4
// dynamic-stall and 2 inflow states, 6 point forces; the turbine has 6 DOFs,
// the configuration's DOFs are 1..3 (or the blade's 3..5). The eigenvectors
// carry garbage in their velocity part and one controller state: storing
// must read neither.
struct aeroelastic_point {
    static constexpr int nq = 2, nd = 3, ndofs = 6, n_ds = 4, n_infl = 2, n_f = 6, modes = 3;
    int inflow_model = 0;
    bool quasi_steady_airfoil = false;
    bool blade_only = false;
    int na = 0;
    std::vector<record_matrices> records;
    Eigen::MatrixXd f1, f2, f3, f4;
    quasi_steady_states qs;
    eigensolution_store store;

    aeroelastic_point(int model, bool qs_airfoil, bool blade, unsigned seed)
        : inflow_model(model), quasi_steady_airfoil(qs_airfoil), blade_only(blade) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        const auto random = [&](Eigen::Index r, Eigen::Index c) {
            return Eigen::MatrixXd(Eigen::MatrixXd::NullaryExpr(r, c, [&] { return uni(rng); }));
        };
        record_matrices r;
        r.mass = Eigen::MatrixXd::Identity(ndofs, ndofs);
        r.stiffness = r.mass;
        r.basis = random(nd, nq);
        records = {r, r};
        f1 = random(n_f, ndofs);
        f2 = random(n_f, ndofs);
        f3 = random(n_f, 12);  // the rotor's columns; a blade uses its first n_ds
        f4 = random(n_f, 6);

        // Unreduced state vector: inflow states (with an inflow model), dynamic
        // stall, displacements, velocities; eliminated positions by option.
        const int e = inflow_model != 0 ? n_infl : 0;
        const int u = e + n_ds + 2 * nq;
        std::vector<bool> eliminated(static_cast<std::size_t>(u), false);
        for (int i = 0; i < e; ++i) eliminated[static_cast<std::size_t>(i)] = inflow_model == 1;
        for (int i = e; i < e + n_ds; ++i) eliminated[static_cast<std::size_t>(i)] = quasi_steady_airfoil;
        for (int i = 1; i <= u; ++i) {
            (eliminated[static_cast<std::size_t>(i - 1)] ? qs.qs_state_index : qs.kept_state_index).push_back(i);
        }
        qs.naerostates_qs = static_cast<int>(qs.qs_state_index.size());
        qs.nstates_kept = static_cast<int>(qs.kept_state_index.size());
        qs.qs_state_recovery = random(qs.naerostates_qs, qs.nstates_kept);

        na = (quasi_steady_airfoil ? 0 : n_ds) + (inflow_model == 2 ? n_infl : 0);
        store.run_nphis = nq;
        store.run_ndofs = nd;
        store.run_naerostates = na;
        const int rows = na + 2 * nq + 1;
        allocate_eigensolution_store(store, rows, 1);
        store.eigenvectors[0] = random(rows, rows) + cplx(0.0, 1.0) * random(rows, rows);
        store.eigenvalues(0, 0) = {-0.3, 2.0};
        store.eigenvalues(1, 0) = {-1.5, 0.0};
        store.eigenvalues(2, 0) = {0.4, 5.0};
        store.point_ordered[0] = 1;
    }

    mode_context context() const {
        mode_context c = structural_context(1, records, true);
        c.analysis_type = "AEROELASTIC";
        c.ndofs = ndofs;
        c.blade_only = blade_only;
        c.blade_first_dof = blade_only ? 3 : 1;
        c.blade_last_dof = c.blade_first_dof + nd - 1;
        c.n_ds = n_ds;
        c.n_infl = n_infl;
        c.inflow_model = inflow_model;
        c.quasi_steady_airfoil = quasi_steady_airfoil;
        c.aero = {&f1, &f2, &f3, &f4, &qs};
        return c;
    }

    stability_results results() const {
        stability_results out;
        operational_point_table table;
        table.count = 1;
        init_compute_stability(out, table, modes, {ndofs, 12, 6, n_f});
        return out;
    }

    // The unreduced state of mode m, formed directly: the eigenvector's
    // aerodynamic and displacement parts, velocities i omega v, and the
    // eliminated states from the retained ones.
    Eigen::VectorXcd full_state(int m) const {
        const Eigen::VectorXcd& vec = store.eigenvectors[0].col(m);
        const double omega = store.eigenvalues(m, 0).imag();
        Eigen::VectorXcd retained(na + 2 * nq);
        retained.head(na + nq) = vec.head(na + nq);
        retained.tail(nq) = cplx(0.0, omega) * vec.segment(na, nq);
        Eigen::VectorXcd x(qs.naerostates_qs + qs.nstates_kept);
        const Eigen::VectorXcd eliminated = -(qs.qs_state_recovery.cast<cplx>() * retained);
        for (std::size_t i = 0; i < qs.kept_state_index.size(); ++i) x(qs.kept_state_index[i] - 1) = retained(static_cast<Eigen::Index>(i));
        for (std::size_t i = 0; i < qs.qs_state_index.size(); ++i) x(qs.qs_state_index[i] - 1) = eliminated(static_cast<Eigen::Index>(i));
        return x;
    }
};

class savemodes_aeroelastic_test : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(savemodes_aeroelastic_test, groups_are_the_maps_of_the_full_state_vector) {
    const auto [model, qs_airfoil] = GetParam();
    aeroelastic_point pt(model, qs_airfoil, false, 7u + static_cast<unsigned>(3 * model + qs_airfoil));
    stability_results out = pt.results();
    savemodes(pt.store, pt.context(), out);

    using P = aeroelastic_point;
    const int e = model != 0 ? P::n_infl : 0;
    const Eigen::MatrixXd& phi = pt.records[1].basis;
    for (int m = 0; m < P::modes; ++m) {
        SCOPED_TRACE(m);
        const cplx lambda = pt.store.eigenvalues(m, 0);
        EXPECT_DOUBLE_EQ(out.stability_real_parts(m, 0), lambda.real());
        EXPECT_DOUBLE_EQ(out.stability_frequencies(m, 0), lambda.imag() / (2.0 * pi));
        EXPECT_DOUBLE_EQ(out.stability_norms(m, 0), pt.store.eigenvectors[0].col(m).segment(pt.na, P::nq).squaredNorm());

        const Eigen::VectorXcd x = pt.full_state(m);
        const Eigen::VectorXcd v = x.segment(e + P::n_ds, P::nq);
        const Eigen::VectorXcd ds = x.segment(e, P::n_ds);
        const Eigen::VectorXcd shape = phi.cast<cplx>() * v;
        Eigen::VectorXcd forces = pt.f1.leftCols(P::nd).cast<cplx>() * shape +
                                  pt.f2.leftCols(P::nd).cast<cplx>() * (cplx(0.0, lambda.imag()) * shape) +
                                  pt.f3.leftCols(P::n_ds).cast<cplx>() * ds;
        Eigen::VectorXcd inflow = Eigen::VectorXcd::Zero(P::n_infl);
        if (model != 0) {
            inflow = x.head(P::n_infl);
            forces += pt.f4.leftCols(P::n_infl).cast<cplx>() * inflow;
        }
        const auto near = [](const Eigen::VectorXd& got, const Eigen::VectorXd& want) {
            return (got - want).cwiseAbs().maxCoeff() <= 1e-12 * std::max(1.0, want.cwiseAbs().maxCoeff());
        };
        EXPECT_TRUE(near(out.stability_shapes_re[0].col(m).head(P::nd), shape.real()));
        EXPECT_TRUE(near(out.stability_shapes_im[0].col(m).head(P::nd), shape.imag()));
        EXPECT_TRUE(out.stability_shapes_re[0].col(m).tail(P::ndofs - P::nd).isZero(0.0));
        EXPECT_TRUE(near(out.stability_ds_re[0].col(m).head(P::n_ds), ds.real()));
        EXPECT_TRUE(near(out.stability_ds_im[0].col(m).head(P::n_ds), ds.imag()));
        EXPECT_TRUE(out.stability_ds_re[0].col(m).tail(12 - P::n_ds).isZero(0.0));
        EXPECT_TRUE(near(out.stability_inflow_re[0].col(m).head(P::n_infl), inflow.real()));
        EXPECT_TRUE(near(out.stability_inflow_im[0].col(m).head(P::n_infl), inflow.imag()));
        EXPECT_TRUE(near(out.stability_forces_re[0].col(m), forces.real()));
        EXPECT_TRUE(near(out.stability_forces_im[0].col(m), forces.imag()));
        // An eliminated group is not zero: it is the condensation's answer.
        if (qs_airfoil) {
            EXPECT_GT(ds.norm(), 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(inflow_model_and_airfoil_option, savemodes_aeroelastic_test,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()));

// A rotor on a free bearing (coordinate 0, inertia 1) coupled by its mass to
// a tower mode of 2 rad/s and a stiff link, all with the stiffness-
// proportional damping beta K that gives the tower 1 % (beta = 2 zeta /
// omega = 0.01 s): the link's overdamped pair is -c/m = -2.5e7 1/s and
// -1/beta = -100 1/s, so that the point's largest root is 1.25e7 times the
// tower's. `rotor_damping` is a torque on the rotor's speed (the
// aerodynamic damping of the drive train): without it the azimuth and the
// speed are a double zero root.
struct free_rotor_system {
    record_matrices record;
    Eigen::MatrixXd a;

    explicit free_rotor_system(double rotor_damping) {
        const double beta = 0.01;
        record.mass = Eigen::MatrixXd::Identity(3, 3);
        record.mass(0, 1) = record.mass(1, 0) = 0.2;
        record.mass(0, 2) = record.mass(2, 0) = 0.1;
        record.stiffness = Eigen::MatrixXd::Zero(3, 3);
        record.stiffness(1, 1) = 4.0;
        record.stiffness(2, 2) = 2.5e9;
        record.basis = Eigen::MatrixXd::Identity(3, 3);
        Eigen::MatrixXd c = beta * record.stiffness;
        c(0, 0) = rotor_damping;
        // A gyroscopic coupling of the rotor's speed with the tower.
        c(0, 1) = 0.05;
        c(1, 0) = -0.05;
        a = state_matrix(record.mass, c, record.stiffness);
    }
};

// Every root of the free rotor keeps its frequency and damping but the
// rigid-body motions: the azimuth and, without a torque on the rotor's speed,
// the speed. The roots are checked against those of the same system solved
// apart (Eigen's own solver), in both conventions of the stores.
TEST(savemodes_test, only_the_free_rotor_roots_are_rigid_whatever_the_largest_root) {
    for (const double rotor_damping : {0.0, 0.012}) {
        SCOPED_TRACE(::testing::Message() << "rotor damping " << rotor_damping);
        const free_rotor_system system(rotor_damping);
        const Eigen::VectorXcd exact = Eigen::EigenSolver<Eigen::MatrixXd>(system.a).eigenvalues();
        eigensolution_store store;
        store.run_nphis = 3;
        store.run_ndofs = 3;
        allocate_eigensolution_store(store, 6, 1);
        ASSERT_EQ(eigensol(store, 1, 6, system.a.data(), 0), 0);
        // The balanced norm lies between the spectral radius and the norm of
        // the matrix as assembled.
        const double largest = store.eigenvalues.col(0).cwiseAbs().maxCoeff();
        ASSERT_GT(largest, 1e7);
        EXPECT_GE(store.state_matrix_norms(0), largest * (1.0 - 1e-12));
        EXPECT_LE(store.state_matrix_norms(0), system.a.cwiseAbs().colwise().sum().maxCoeff());
        const double bound = zero_root_bound(store.state_matrix_norms(0));
        const std::array<int, 1> free_bearing = {0};
        int rigid = 0;
        for (int i = 0; i < 6; ++i) {
            const cplx lambda = store.eigenvalues(i, 0);
            const bool is_rigid =
                is_rigid_body_root(lambda, store.eigenvectors[0].col(i), 0, 3, free_bearing, bound);
            // The same root without a free bearing is never rigid.
            EXPECT_FALSE(is_rigid_body_root(lambda, store.eigenvectors[0].col(i), 0, 3, {}, bound));
            const double nearest = (exact.array() - lambda).abs().minCoeff();
            EXPECT_LT(nearest, 1e-9 * std::max(1.0, std::abs(lambda)) + std::sqrt(bound)) << lambda;
            for (const bool structural : {true, false}) {
                const root_frequency_damping fd = frequency_and_damping(lambda, is_rigid, structural);
                if (is_rigid) {
                    EXPECT_EQ(fd.frequency, 0.0);
                    EXPECT_EQ(fd.damping, 0.0);
                    continue;
                }
                EXPECT_EQ(fd.frequency, lambda.imag() * 0.5 / pi);
                const double expected = structural && lambda.imag() <= 0.0 ? 100.0 : -100.0 * lambda.real() / std::abs(lambda);
                EXPECT_EQ(fd.damping, expected);
            }
            if (is_rigid) {
                ++rigid;
                EXPECT_LE(std::abs(lambda), bound);
            } else if (std::abs(lambda.imag()) > 1.0) {
                // The tower: 2 rad/s with the rotor's share of its mass, about 1 %.
                const double zeta = -lambda.real() / std::abs(lambda);
                EXPECT_GT(std::abs(lambda), 1.9);
                EXPECT_LT(std::abs(lambda), 2.2);
                EXPECT_NEAR(zeta, 0.01, 0.002);
            } else {
                // Real roots: the link's pair and, with the torque, the
                // rotor's speed near -0.012 / (its share of the inertia).
                EXPECT_EQ(lambda.imag(), 0.0);
                EXPECT_LT(lambda.real(), -0.01);
            }
        }
        EXPECT_EQ(rigid, rotor_damping == 0.0 ? 2 : 1);
    }
}

// A root of round-off size is rigid only with its eigenvector in the free
// bearings' angles and rates (the rest of it below 0.1 % of its squared
// length); a root above the bound never is.
TEST(savemodes_test, a_rigid_body_root_lies_in_the_free_bearing_and_below_the_zero_root_bound) {
    const int na = 1, nq = 3;
    const std::array<int, 1> free_bearing = {1};
    const auto vector = [&](double angle, double rate, double other) {
        Eigen::VectorXcd v = Eigen::VectorXcd::Zero(na + 2 * nq + 1);
        v(na + 1) = angle;
        v(na + nq + 1) = rate;
        v(na + nq + 2) = cplx(0.0, other);
        v(0) = other;  // an aerodynamic state
        return v;
    };
    const double bound = zero_root_bound(1e8);
    EXPECT_DOUBLE_EQ(bound, zero_root_margin * std::numeric_limits<double>::epsilon() * 1e8);
    const double small = 0.5 * bound;
    struct row {
        cplx lambda;
        Eigen::VectorXcd v;
        bool rigid;
    };
    const std::vector<row> rows = {
        {{0.0, 0.0}, vector(1.0, 0.0, 0.0), true},
        {{-small, 0.0}, vector(1.0, -small, 0.0), true},
        {{0.6 * small, 0.8 * small}, vector(0.7, 0.7, 0.01), true},
        {{0.0, 0.0}, vector(1.0, 0.0, 0.1), false},  // 2 % of it elsewhere
        {{-3.0 * bound, 0.0}, vector(1.0, -3.0 * bound, 0.0), false},  // the rotor's speed under a torque
        {{0.0, 0.0}, vector(0.0, 0.0, 1.0), false},
        {{0.0, 0.0}, Eigen::VectorXcd::Zero(na + 2 * nq), false},
        {{std::numeric_limits<double>::quiet_NaN(), 0.0}, vector(1.0, 0.0, 0.0), false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(is_rigid_body_root(r.lambda, r.v, na, nq, free_bearing, bound), r.rigid) << r.lambda;
    }
    // A coordinate outside the run is no free bearing of it.
    const std::array<int, 1> outside = {nq};
    EXPECT_FALSE(is_rigid_body_root(0.0, vector(1.0, 0.0, 0.0), na, nq, outside, bound));
    // The aeroelastic damping of a root of modulus 0 that is no rigid-body root.
    EXPECT_EQ(frequency_and_damping(0.0, false, false).damping, 0.0);
    EXPECT_EQ(frequency_and_damping(0.0, false, true).damping, 100.0);
}

TEST(savemodes_test, aeroelastic_damping_of_real_and_zero_eigenvalues_and_doubled_norms) {
    aeroelastic_point pt(2, false, false, 3u);
    // The free azimuth, round-off of either sign of a matrix of norm 1e3,
    // with its eigenvector in the free bearing's angle (reduced coordinate 1).
    pt.store.eigenvalues(0, 0) = {4e-15, 1e-16};
    pt.store.state_matrix_norms(0) = 1e3;
    pt.store.eigenvectors[0].col(0).setZero();
    pt.store.eigenvectors[0](pt.na, 0) = 1.0;
    pt.store.eigenvalues(1, 0) = {-1.5, 0.0};  // decaying aerodynamic state
    pt.store.eigenvalues(2, 0) = {0.4, 0.0};   // diverging
    mode_context context = pt.context();
    context.free_bearing_coordinates = {0};
    stability_results out = pt.results();
    savemodes(pt.store, context, out);
    EXPECT_EQ(out.stability_damping(0, 0), 0.0);
    EXPECT_EQ(out.stability_frequencies(0, 0), 0.0);
    EXPECT_EQ(out.stability_damping(1, 0), 100.0);
    EXPECT_EQ(out.stability_damping(2, 0), -100.0);
    // Without a free bearing the same root is no rigid-body motion: it keeps
    // its frequency and the damping of its sign.
    stability_results fixed = pt.results();
    savemodes(pt.store, pt.context(), fixed);
    EXPECT_EQ(fixed.stability_frequencies(0, 0), 1e-16 * 0.5 / pi);
    EXPECT_DOUBLE_EQ(fixed.stability_damping(0, 0), -100.0 * 4e-15 / std::abs(cplx(4e-15, 1e-16)));

    // A second call without re-allocation doubles the norms, nothing else.
    const stability_results once = out;
    savemodes(pt.store, context, out);
    EXPECT_TRUE(out.stability_norms.isApprox(2.0 * once.stability_norms, 1e-15));
    EXPECT_EQ(out.stability_frequencies, once.stability_frequencies);
    EXPECT_EQ(out.stability_damping, once.stability_damping);
    EXPECT_EQ(out.stability_real_parts, once.stability_real_parts);
    EXPECT_EQ(out.stability_shapes_re[0], once.stability_shapes_re[0]);
    EXPECT_EQ(out.stability_shapes_im[0], once.stability_shapes_im[0]);
    EXPECT_EQ(out.stability_ds_re[0], once.stability_ds_re[0]);
    EXPECT_EQ(out.stability_inflow_im[0], once.stability_inflow_im[0]);
    EXPECT_EQ(out.stability_forces_re[0], once.stability_forces_re[0]);
    EXPECT_EQ(out.stability_forces_im[0], once.stability_forces_im[0]);

    // The structural word stores nothing into the stability results.
    stability_results untouched = pt.results();
    mode_context structural = pt.context();
    structural.analysis_type = "STRUCTURAL";
    savemodes(pt.store, structural, untouched);
    EXPECT_TRUE(untouched.stability_frequencies.isZero(0.0));
    EXPECT_TRUE(untouched.stability_forces_re[0].isZero(0.0));
}

TEST(savemodes_test, aeroelastic_blade_takes_the_blade_columns_of_the_force_matrices_and_changes_only_its_rows) {
    // The blade's DOFs are 3..5 of the turbine: F1 and F2 face its basis with
    // those columns. Columns outside the range are made huge, so reading them
    // would show.
    aeroelastic_point pt(0, true, true, 11u);
    for (Eigen::MatrixXd* f : {&pt.f1, &pt.f2}) {
        f->leftCols(2).setConstant(1e6);
        f->rightCols(1).setConstant(1e6);
    }
    stability_results out = pt.results();
    savemodes(pt.store, pt.context(), out);

    const Eigen::MatrixXd& phi = pt.records[1].basis;
    for (int m = 0; m < aeroelastic_point::modes; ++m) {
        const Eigen::VectorXcd x = pt.full_state(m);
        const Eigen::VectorXcd shape = phi.cast<cplx>() * x.segment(aeroelastic_point::n_ds, 2);
        const double omega = pt.store.eigenvalues(m, 0).imag();
        const Eigen::VectorXcd forces = pt.f1.middleCols(2, 3).cast<cplx>() * shape +
                                        pt.f2.middleCols(2, 3).cast<cplx>() * (cplx(0.0, omega) * shape) +
                                        pt.f3.leftCols(4).cast<cplx>() * x.head(4);
        EXPECT_TRUE(out.stability_shapes_re[0].col(m).segment(2, 3).isApprox(shape.real(), 1e-12));
        EXPECT_TRUE(out.stability_shapes_im[0].col(m).segment(2, 3).isApprox(shape.imag(), 1e-12));
        EXPECT_TRUE(out.stability_shapes_re[0].col(m).head(2).isZero(0.0));
        EXPECT_TRUE(out.stability_shapes_im[0].col(m).tail(1).isZero(0.0));
        EXPECT_LT((out.stability_forces_re[0].col(m) - forces.real()).cwiseAbs().maxCoeff(), 1e-10);
        EXPECT_LT((out.stability_forces_im[0].col(m) - forces.imag()).cwiseAbs().maxCoeff(), 1e-10);
        EXPECT_TRUE(out.stability_inflow_re[0].col(m).isZero(0.0));
    }
}

}  // namespace
}  // namespace computation
