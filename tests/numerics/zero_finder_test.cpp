#include "numerics/zero_finder.hpp"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "numerics/numerics_error.hpp"

namespace {

struct zero_case {
    std::string name;
    std::function<double(double)> f;
    double a, b;
    int maxfn;
    int status;
    double zero;       // expected position of b
    double tolerance;  // on b
};

class ZeroFinder : public ::testing::TestWithParam<zero_case> {};

TEST_P(ZeroFinder, StatusAndEstimate) {
    const zero_case& c = GetParam();
    double a = c.a, b = c.b;
    int evaluations = 0;
    numerics::set_numerics_error(-99);
    numerics::find_zero(
        [&](double x) {
            ++evaluations;
            return c.f(x);
        },
        0.0, 1e-10, a, b, c.maxfn);
    EXPECT_EQ(numerics::get_numerics_error(), c.status);
    EXPECT_NEAR(b, c.zero, c.tolerance);
    // At most max(maxfn, 3) evaluations.
    EXPECT_LE(evaluations, std::max(c.maxfn, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroFinder,
    ::testing::Values(
        // Converged: the bracket is within 2 tol = 2e-10 |b| of the zero.
        zero_case{"linear", [](double x) { return x - 0.3; }, 0.0, 1.0, 20, 0, 0.3, 2e-10 * 0.3},
        zero_case{"cubic", [](double x) { return x * x * x - 2.0; }, 0.0, 2.0, 100, 0, std::cbrt(2.0), 3e-10},
        zero_case{"reversed bracket", [](double x) { return std::cos(x); }, 3.0, 0.0, 100, 0, M_PI / 2, 4e-10},
        // No sign change: b near the minimum of |f|.
        zero_case{"no sign change", [](double x) { return x * x + 1.0; }, -1.0, 1.0, 500, 4, 0.0, 1e-6},
        // A pole: |f| grows while the bracket closes on it.
        zero_case{"pole", [](double x) { return 1.0 / (x - 0.5); }, 0.0, 0.8, 500, 3, 0.5, 1e-9},
        // The evaluation limit.
        zero_case{"limit", [](double x) { return std::exp(x) - 2.0; }, -3.0, 4.0, 2, 5, 0.5, 0.0}),
    [](const ::testing::TestParamInfo<zero_case>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(ZeroFinderExact, ZeroAtTheMidpointEndsAtOnce) {
    // f(a) < 0: two evaluations. f(a) > 0 and f(b) < 0: three.
    for (const double sign : {1.0, -1.0}) {
        double a = 0.0, b = 2.0;
        int evaluations = 0;
        numerics::find_zero(
            [&](double x) {
                ++evaluations;
                return sign * (x - 1.0);
            },
            0.0, 1e-10, a, b, 20);
        EXPECT_EQ(numerics::get_numerics_error(), 0);
        EXPECT_EQ(b, 1.0);
        EXPECT_EQ(evaluations, sign > 0 ? 2 : 3);
    }
}

TEST(ZeroFinderExact, BracketEndsAreReturnedInAAndB) {
    double a = 0.0, b = 1.0;
    numerics::find_zero([](double x) { return std::sin(3.0 * x) - 0.5; }, 1e-12, 0.0, a, b, 50);
    ASSERT_EQ(numerics::get_numerics_error(), 0);
    const double zero = std::asin(0.5) / 3.0;
    EXPECT_NEAR(b, zero, 2e-12);
    // a is the other end of the final bracket: the sign changes between them.
    EXPECT_LE((std::sin(3.0 * a) - 0.5) * (std::sin(3.0 * b) - 0.5), 0.0);
    EXPECT_NEAR(a, zero, 1e-11);
}

}  // namespace
