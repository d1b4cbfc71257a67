#include "numerics/akima_spline.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace {

// A spline set up from a table, with the arrays the callers keep.
struct spline {
    std::vector<double> breaks, coef;
    int n;
    spline(const std::vector<double>& x, const std::vector<double>& y)
        : breaks(x.size()), coef(4 * x.size()), n(static_cast<int>(x.size())) {
        numerics::setup_spline(n, x, y, breaks, coef);
    }
    double value(double x) const { return numerics::evaluate_spline(x, n - 1, breaks, coef); }
    double slope(double x) const { return numerics::dcsder(1, x, n - 1, breaks, coef); }
    double c(int row, int column) const { return coef[4 * (column - 1) + row - 1]; }
};

// Rounding of a cubic evaluated at values of order 10.
constexpr double tight = 1e-12;

TEST(AkimaSpline, StraightLineIsReproducedEverywhere) {
    const std::vector<double> x = {-1.0, 0.5, 2.0, 2.5, 4.0, 7.0};
    std::vector<double> y;
    for (double v : x) y.push_back(3.0 - 0.5 * v);
    numerics::set_numerics_error(7);
    const spline s(x, y);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_EQ(s.breaks, x);
    for (int i = 1; i < s.n; ++i) {
        EXPECT_NEAR(s.c(2, i), -0.5, tight);
        EXPECT_NEAR(s.c(3, i), 0.0, tight);
        EXPECT_NEAR(s.c(4, i), 0.0, tight);
    }
    for (double v : {-5.0, -1.0, 0.0, 0.5, 1.7, 2.5, 6.9, 7.0, 12.0}) {
        EXPECT_NEAR(s.value(v), 3.0 - 0.5 * v, tight) << v;
        EXPECT_NEAR(s.slope(v), -0.5, tight) << v;
    }
}

TEST(AkimaSpline, ParabolaOnEquidistantPointsIsExact) {
    // Slopes 1, 3, 5, 7 extend linearly, so every point slope is 2x and the
    // interpolant is the parabola itself.
    const std::vector<double> x = {0, 1, 2, 3, 4};
    const std::vector<double> y = {0, 1, 4, 9, 16};
    const spline s(x, y);
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(s.c(2, i), 2.0 * x[i - 1], tight);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(s.c(4, i), 0.0, tight);
    for (double v = 0.0; v <= 4.0; v += 0.125) {
        EXPECT_NEAR(s.value(v), v * v, tight) << v;
        EXPECT_NEAR(s.slope(v), 2.0 * v, tight) << v;
    }
    // Column n is the straight continuation (y_n, slope_n, 0, 0).
    EXPECT_EQ(s.c(1, 5), 16.0);
    EXPECT_NEAR(s.c(2, 5), 8.0, tight);
    EXPECT_EQ(s.c(3, 5), 0.0);
    EXPECT_EQ(s.c(4, 5), 0.0);
}

TEST(AkimaSpline, StepDataDoesNotOvershoot) {
    const std::vector<double> x = {1, 2, 3, 4, 5, 6};
    const std::vector<double> y = {0, 0, 0, 1, 1, 1};
    const spline s(x, y);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(s.c(2, i), 0.0) << i;
    double previous = 0.0;
    for (double v = 1.0; v <= 6.0; v += 0.05) {
        const double value = s.value(v);
        if (v <= 3.0) {
            EXPECT_NEAR(value, 0.0, tight) << v;
        }
        if (v >= 4.0) {
            EXPECT_NEAR(value, 1.0, tight) << v;
        }
        EXPECT_GE(value, previous - tight) << v;  // monotone
        EXPECT_LE(value, 1.0 + tight) << v;
        previous = value;
    }
}

TEST(AkimaSpline, EqualNeighbourSlopesGiveTheMeanSlope) {
    // Around point 3 the slopes are 1, 1 | 3, 3: both weights vanish.
    const std::vector<double> x = {0, 1, 2, 3, 4};
    const std::vector<double> y = {0, 1, 2, 5, 8};
    const spline s(x, y);
    EXPECT_DOUBLE_EQ(s.c(2, 3), 2.0);
}

TEST(AkimaSpline, IntervalSearchAndExtrapolation) {
    const std::vector<double> x = {0.0, 1.0, 3.0, 4.0, 6.0};
    const std::vector<double> y = {1.0, 2.0, 0.0, -1.0, 3.0};
    const spline s(x, y);
    // Passes through every point; on interior breaks the interval that starts
    // there is used (its c1 is y exactly).
    for (int i = 0; i < s.n; ++i) EXPECT_NEAR(s.value(x[i]), y[i], tight) << i;
    EXPECT_EQ(s.value(1.0), 2.0);
    EXPECT_EQ(s.value(3.0), 0.0);

    auto cubic = [&](int k, double v) {
        const double d = v - x[k - 1];
        return s.c(1, k) + s.c(2, k) * d + s.c(3, k) * d * d + s.c(4, k) * d * d * d;
    };
    // Outside the table the end cubics are extrapolated as they are.
    EXPECT_NEAR(s.value(-2.0), cubic(1, -2.0), tight);
    EXPECT_NEAR(s.value(9.0), cubic(4, 9.0), tight);
    // NaN takes the first interval (and gives NaN).
    EXPECT_TRUE(std::isnan(s.value(std::numeric_limits<double>::quiet_NaN())));

    // nintv = n with n break points: at and beyond the last point the straight
    // continuation of column n, inside the table the usual cubics.
    EXPECT_NEAR(numerics::evaluate_spline(8.0, s.n, s.breaks, s.coef), 3.0 + s.c(2, 5) * 2.0, tight);
    EXPECT_NEAR(numerics::evaluate_spline(5.0, s.n, s.breaks, s.coef), cubic(4, 5.0), tight);
}

TEST(AkimaSpline, FewerThanThreePoints) {
    const spline two({1.0, 3.0}, {2.0, 6.0});
    EXPECT_DOUBLE_EQ(two.value(2.0), 4.0);
    EXPECT_DOUBLE_EQ(two.value(5.0), 10.0);
    const spline one({1.0}, {2.5});
    EXPECT_EQ(one.value(0.0), 2.5);
    EXPECT_EQ(one.value(4.0), 2.5);
}

TEST(AkimaSpline, OnlyTheFirstDerivativeIsOffered) {
    const spline s({0, 1, 2, 3}, {0, 1, 8, 27});
    numerics::log_capture capture;
    EXPECT_EQ(numerics::dcsder(2, 1.5, s.n - 1, s.breaks, s.coef), 0.0);
    EXPECT_EQ(numerics::get_numerics_error(), 1);
    ASSERT_EQ(capture.console_lines().size(), 1u);
    EXPECT_EQ(capture.console_lines()[0], " error in dcsder, only first order derivative implemented yet");
    EXPECT_TRUE(capture.lines().empty());
    numerics::dcsder(1, 1.5, s.n - 1, s.breaks, s.coef);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
}

}  // namespace
