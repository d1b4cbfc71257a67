#include "computation/structural/model_bearing_moment.hpp"
#include "support/random_matrix.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include <Eigen/Eigenvalues>

namespace computation {
namespace {

struct system_matrices {
    Eigen::MatrixXd tm, g, c, tk, tk_elas, r1, r2, r3, tk_sf;
    explicit system_matrices(int n, int n_ds, unsigned seed) {
        std::mt19937 rng(seed);
        const auto random = [&](int rows, int cols) { return k2test::random_matrix(rng, rows, cols); };
        const Eigen::MatrixXd a = random(n, n);
        tm = a * a.transpose() + n * Eigen::MatrixXd::Identity(n, n);
        const Eigen::MatrixXd b = random(n, n);
        tk_elas = 50.0 * (b * b.transpose() + n * Eigen::MatrixXd::Identity(n, n));
        tk = 0.1 * random(n, n);
        c = 0.2 * tm;
        g = c + 0.3 * (random(n, n) - random(n, n).transpose());
        r1 = random(n, n);
        r2 = random(n, n);
        r3 = random(n, n_ds);
        tk_sf = random(n, n);
    }
    actuator_targets targets() { return {&tm, &g, &c, &tk, &tk_elas, &r1, &r2, &r3, &tk_sf}; }
    // Eigenvalues of the first-order system of M q'' + D q' + K q = 0 with
    // D = G + R2 and K = TK + TK_ELAS + TK_SF + R1 (the aerodynamic rows
    // count as the rest of the model; R3 couples no state here).
    std::vector<std::complex<double>> poles() const {
        const int n = static_cast<int>(tm.rows());
        const Eigen::MatrixXd minv = tm.inverse();
        Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2 * n, 2 * n);
        a.topRightCorner(n, n).setIdentity();
        a.bottomLeftCorner(n, n) = -minv * (tk + tk_elas + tk_sf + r1);
        a.bottomRightCorner(n, n) = -minv * (g + r2);
        Eigen::EigenSolver<Eigen::MatrixXd> solver(a);
        const auto ev = solver.eigenvalues();
        return {ev.data(), ev.data() + ev.size()};
    }
};

bool has_pole(const std::vector<std::complex<double>>& poles, std::complex<double> p) {
    for (const auto& q : poles)
        // The poles of a 2n-state system of this size come out to about
        // 1e-12 relative; 1e-8 is the tolerance the check is asked to meet.
        if (std::abs(q - p) <= 1e-8 * std::abs(p)) return true;
    return false;
}

TEST(model_bearing_moment_test, tower_actuator_row_has_the_poles_of_the_actuator) {
    system_matrices s(6, 2, 1);
    const double omega = 12.0, zeta = 0.3;
    const Eigen::MatrixXd column = s.tm.col(2);
    auto t = s.targets();
    second_order_tower_actuator(t, 3, omega, zeta);
    const double m = column(2);
    EXPECT_EQ(s.tm(2, 2), m);
    EXPECT_EQ(s.g(2, 2), 2 * m * zeta * omega);
    EXPECT_EQ(s.tk(2, 2), omega * omega * m);
    EXPECT_EQ(s.c(2, 2), 0.0);
    for (const Eigen::MatrixXd* a : {&s.tk_elas, &s.r1, &s.r2, &s.tk_sf, &s.r3}) EXPECT_TRUE(a->row(2).isZero(0.0));
    // Columns keep their entries: the structure still feels the actuator.
    for (int i = 0; i < 6; ++i)
        if (i != 2) { EXPECT_EQ(s.tm(i, 2), column(i)); }
    const std::complex<double> p(-zeta * omega, omega * std::sqrt(1 - zeta * zeta));
    const auto poles = s.poles();
    EXPECT_TRUE(has_pole(poles, p));
    EXPECT_TRUE(has_pole(poles, std::conj(p)));
}

TEST(model_bearing_moment_test, blade_actuator_has_its_poles_and_the_cyclic_ones_shifted_by_the_rotor_speed) {
    // Rotor instances of 4 DOFs each behind 2 carrier DOFs: the actuator DOF
    // of the first instance is 4, of the cosine 8 and the sine 12.
    for (const double rotor_speed : {0.0, 0.8, 20.0}) {
        system_matrices s(14, 3, 2);
        const double omega = 9.0, zeta = 0.25;
        const double m = s.tm(3, 3);
        auto t = s.targets();
        second_order_blade_actuator(t, 4, 4, omega, zeta, rotor_speed);
        for (const int q : {4, 8, 12}) EXPECT_EQ(s.tm(q - 1, q - 1), m) << q;
        if (rotor_speed > omega) { EXPECT_LT(s.tk(7, 7), 0.0); }
        const std::complex<double> p(-zeta * omega, omega * std::sqrt(1 - zeta * zeta));
        const std::complex<double> shift(0.0, rotor_speed);
        const auto poles = s.poles();
        EXPECT_TRUE(has_pole(poles, p)) << rotor_speed;
        EXPECT_TRUE(has_pole(poles, std::conj(p))) << rotor_speed;
        for (const auto& q : {p + shift, p - shift, std::conj(p) + shift, std::conj(p) - shift})
            EXPECT_TRUE(has_pole(poles, q)) << rotor_speed << " " << q;
        // Calling it again on the rewritten rows changes nothing.
        const Eigen::MatrixXd g = s.g, tk = s.tk, tm = s.tm;
        second_order_blade_actuator(t, 4, 4, omega, zeta, rotor_speed);
        EXPECT_EQ(s.g, g);
        EXPECT_EQ(s.tk, tk);
        EXPECT_EQ(s.tm, tm);
    }
}

TEST(model_bearing_moment_test, empty_dynamic_stall_columns_are_skipped) {
    system_matrices s(5, 0, 3);
    auto t = s.targets();
    second_order_tower_actuator(t, 1, 5.0, 0.1);
    EXPECT_EQ(s.r3.cols(), 0);
    EXPECT_TRUE(s.r1.row(0).isZero(0.0));
}

}  // namespace
}  // namespace computation
