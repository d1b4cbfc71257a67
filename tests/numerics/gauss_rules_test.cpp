#include "numerics/gauss_rules.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <numbers>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/numerics_error.hpp"

namespace {

using std::numbers::pi;
// Marks array entries that a rule must not write.
constexpr double untouched = -12345.0;

struct rule {
    std::vector<double> x, w;
};

// Calls gauss_quadrature_rule with two spare entries beyond n.
rule get_rule(int n, int kind, double alpha = 0.0, double beta = 0.0) {
    rule r{std::vector<double>(n + 2, untouched), std::vector<double>(n + 2, untouched)};
    numerics::gauss_quadrature_rule(n, kind, alpha, beta, 0, {}, r.x, r.w);
    return r;
}

// ---------------------------------------------------------------------------
// Exactness: an N-point Gauss rule integrates every polynomial of degree up to
// 2N - 1 exactly (2N - 3 for the Lobatto rule of kind 2, which fixes both
// ends). The moments are closed forms; the check is relative to the integral
// of |f| because odd moments vanish. Nodes and weights carry errors of a few
// ulps that the degree (up to 127) amplifies: 1e-12.
// ---------------------------------------------------------------------------

struct exactness_case {
    int kind;
    int n;
    double alpha, beta;
};

std::string case_name(const ::testing::TestParamInfo<exactness_case>& info) {
    const auto& c = info.param;
    auto code = [](double v) {
        std::string s = std::to_string(static_cast<int>(std::lround(v * 10)));
        for (char& ch : s)
            if (ch == '-') ch = 'm';
        return s;
    };
    return "kind" + std::to_string(c.kind) + "_n" + std::to_string(c.n) + "_a" + code(c.alpha) + "_b" + code(c.beta);
}

class GaussRuleExactness : public ::testing::TestWithParam<exactness_case> {};

TEST_P(GaussRuleExactness, IntegratesPolynomialsOfTheRuleDegree) {
    const auto [kind, n, alpha, beta] = GetParam();
    numerics::set_numerics_error(-1);
    const rule r = get_rule(n, kind, alpha, beta);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
    // Exactly n values written.
    EXPECT_EQ(r.x[n], untouched);
    EXPECT_EQ(r.w[n + 1], untouched);

    // Node order and positive weights.
    const bool descending = kind == 2 || kind == 3;
    for (int i = 0; i + 1 < n; ++i) {
        if (descending) EXPECT_GT(r.x[i], r.x[i + 1]) << i;
        else EXPECT_LT(r.x[i], r.x[i + 1]) << i;
    }
    for (int i = 0; i < n; ++i) EXPECT_GT(r.w[i], 0.0) << i;

    // Test polynomial of degree j and its weighted integral.
    std::function<double(double, int)> f;
    std::function<double(int)> moment;
    switch (kind) {
        case 4:  // exp(-x^2): x^j, Gamma((j + 1)/2) for even j
            f = [](double x, int j) { return std::pow(x, j); };
            moment = [](int j) { return j % 2 == 1 ? 0.0 : std::tgamma(0.5 * (j + 1)); };
            break;
        case 6:  // x^alpha exp(-x): x^j, Gamma(alpha + j + 1)
            f = [](double x, int j) { return std::pow(x, j); };
            moment = [alpha = alpha](int j) { return std::tgamma(alpha + j + 1.0); };
            break;
        default: {
            // (1 - x)^a (1 + x)^b on [-1, 1]: (1 + x)^j,
            // 2^(a + b + j + 1) B(a + 1, b + j + 1).
            double a = 0.0, b = 0.0;
            if (kind == 2) a = b = -0.5;
            if (kind == 3) a = b = 0.5;
            if (kind == 5) {
                a = beta;
                b = alpha;
            }
            f = [](double x, int j) { return std::pow(1.0 + x, j); };
            moment = [a, b](int j) {
                return std::exp((a + b + j + 1) * std::log(2.0) + std::lgamma(a + 1) + std::lgamma(b + j + 1) -
                                std::lgamma(a + b + j + 2));
            };
        }
    }
    const int degree = kind == 2 ? 2 * n - 3 : 2 * n - 1;
    for (int j = 0; j <= degree; ++j) {
        double sum = 0.0, scale = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += r.w[i] * f(r.x[i], j);
            scale += r.w[i] * std::abs(f(r.x[i], j));
        }
        EXPECT_LE(std::abs(sum - moment(j)), 1e-12 * scale) << "degree " << j;
    }
}

std::vector<exactness_case> exactness_cases() {
    std::vector<exactness_case> cases;
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 32, 64}) cases.push_back({1, n, 0, 0});
    for (int n = 2; n <= 20; ++n) cases.push_back({2, n, 0, 0});
    cases.push_back({2, 40, 0, 0});
    for (int n = 1; n <= 20; ++n) cases.push_back({3, n, 0, 0});
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30, 32, 40, 50, 60, 64})
        cases.push_back({4, n, 0, 0});
    // (alpha, beta): exponents of (1 + x) and (1 - x); -0.5 + -0.5 = -1 is the
    // Chebyshev weight, where one recurrence coefficient is a limit.
    const double jacobi[][2] = {{0, 0}, {0.5, -0.5}, {-0.5, -0.5}, {1.5, 2.0}, {-0.7, 3.0}, {0, 1}};
    for (const auto& ab : jacobi)
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 20, 32}) cases.push_back({5, n, ab[0], ab[1]});
    for (double alpha : {0.0, 0.5, -0.5, 2.0})
        for (int n : {1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20}) cases.push_back({6, n, alpha, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, GaussRuleExactness, ::testing::ValuesIn(exactness_cases()), case_name);

// ---------------------------------------------------------------------------
// Known rules
// ---------------------------------------------------------------------------

TEST(GaussRules, ClosedFormRules) {
    const double tight = 1e-15;  // a few ulps of unit-size values
    rule r = get_rule(3, 1);
    const double s = std::sqrt(0.6);
    EXPECT_NEAR(r.x[0], -s, tight);
    EXPECT_EQ(r.x[1], 0.0);
    EXPECT_NEAR(r.x[2], s, tight);
    EXPECT_NEAR(r.w[0], 5.0 / 9.0, tight);
    EXPECT_NEAR(r.w[1], 8.0 / 9.0, tight);
    EXPECT_NEAR(r.w[2], 5.0 / 9.0, tight);

    r = get_rule(1, 1);
    EXPECT_EQ(r.x[0], 0.0);
    EXPECT_EQ(r.w[0], 2.0);

    r = get_rule(64, 1);
    EXPECT_NEAR(r.x[0], -0.99930504, 1e-8);
    EXPECT_NEAR(r.x[63], 0.99930504, 1e-8);
    EXPECT_EQ(r.x[0], -r.x[63]);
    double total = 0.0;
    for (int i = 0; i < 64; ++i) total += r.w[i];
    EXPECT_NEAR(total, 2.0, 1e-14);

    r = get_rule(3, 2);
    EXPECT_EQ(r.x[0], 1.0);
    EXPECT_NEAR(r.x[1], 0.0, tight);
    EXPECT_NEAR(r.x[2], -1.0, tight);
    EXPECT_NEAR(r.w[0], pi / 4, tight);
    EXPECT_NEAR(r.w[1], pi / 2, tight);
    EXPECT_NEAR(r.w[2], pi / 4, tight);

    r = get_rule(1, 3);
    EXPECT_NEAR(r.x[0], std::cos(pi / 2), tight);
    EXPECT_NEAR(r.w[0], pi / 2, tight);

    r = get_rule(2, 4);
    EXPECT_NEAR(r.x[0], -1.0 / std::sqrt(2.0), tight);
    EXPECT_NEAR(r.x[1], 1.0 / std::sqrt(2.0), tight);
    EXPECT_NEAR(r.w[0], std::sqrt(pi) / 2, tight);
    EXPECT_NEAR(r.w[1], std::sqrt(pi) / 2, tight);

    r = get_rule(2, 6, 0.0);
    EXPECT_NEAR(r.x[0], 2.0 - std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(r.x[1], 2.0 + std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(r.w[0], (2.0 + std::sqrt(2.0)) / 4, 1e-14);
    EXPECT_NEAR(r.w[1], (2.0 - std::sqrt(2.0)) / 4, 1e-14);
}

TEST(GaussRules, JacobiRuleKeepsWeightsWithTheirNodes) {
    // Zero exponents: the Gauss-Legendre rule.
    for (int n : {3, 7, 12}) {
        const rule jacobi = get_rule(n, 5, 0.0, 0.0);
        const rule legendre = get_rule(n, 1);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(jacobi.x[i], legendre.x[i], 1e-14) << n << " " << i;
            EXPECT_NEAR(jacobi.w[i], legendre.w[i], 1e-14) << n << " " << i;
        }
    }
    // Exponent 1 on (1 - x) (BETA = 1): the weight is largest on the left.
    const rule r = get_rule(5, 5, 0.0, 1.0);
    EXPECT_GT(r.w[0] + r.w[1], r.w[3] + r.w[4]);
    // Two points with weight 1 - x: the moments 2 and -2/3.
    const rule two = get_rule(2, 5, 0.0, 1.0);
    EXPECT_NEAR(two.w[0] + two.w[1], 2.0, 1e-14);
    EXPECT_NEAR(two.w[0] * two.x[0] + two.w[1] * two.x[1], -2.0 / 3.0, 1e-14);
}

TEST(GaussRules, KindsWithoutARule) {
    numerics::set_numerics_error(0);
    rule r = get_rule(4, 7);
    EXPECT_EQ(numerics::get_numerics_error(), 1);
    EXPECT_EQ(r.x[0], untouched);
    EXPECT_EQ(r.w[0], untouched);
    for (int kind : {0, 8, -3}) {
        numerics::set_numerics_error(42);
        r = get_rule(4, kind);
        EXPECT_EQ(numerics::get_numerics_error(), 42) << kind;
        EXPECT_EQ(r.x[0], untouched);
    }
    // Arrays shorter than the order are not written.
    std::vector<double> x(2, untouched), w(2, untouched);
    numerics::gauss_quadrature_rule(3, 1, 0, 0, 0, {}, x, w);
    EXPECT_EQ(numerics::get_numerics_error(), 1);
    EXPECT_EQ(x[0], untouched);
}

TEST(GaussRules, OrdersThatAreNotOfferedStopWithTheirMessage) {
    struct fatal_case {
        int kind, n;
        std::vector<std::string> lines;
        std::string reason;  // the error line the catcher logs: the console lines are not in the log
    };
    const fatal_case cases[] = {
        {1, 21,
         {" ", "LEGENDRE_SET - Fatal error!", "  Illegal value of NORDER =     21",
          "  Legal values are 1 to 20, 32 or 64."},
         "LEGENDRE_SET - Fatal error! Illegal value of NORDER = 21, legal values are 1 to 20, 32 or 64"},
        {1, 0,
         {" ", "LEGENDRE_SET - Fatal error!", "  Illegal value of NORDER =      0",
          "  Legal values are 1 to 20, 32 or 64."},
         "LEGENDRE_SET - Fatal error! Illegal value of NORDER = 0, legal values are 1 to 20, 32 or 64"},
        {4, 25,
         {" ", "HERMITE_SET - Fatal error!", "  Illegal value of NORDER =     25", "  Legal values are 1 to 20,",
          "  30, 32, 40, 50, 60 and 64."},
         "HERMITE_SET - Fatal error! Illegal value of NORDER = 25, legal values are 1 to 20, 30, 32, 40, 50, 60 and 64"},
        {2, 1,
         {" ", "CHEB_TC_SET - Fatal error!", "  NORDER must be at least 2.",
          "  The input value was NORDER =      1"},
         "CHEB_TC_SET - Fatal error! NORDER must be at least 2, the input value was NORDER = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines[1]);
        numerics::log_capture capture;
        numerics::set_numerics_error(9);
        try {
            get_rule(c.n, c.kind);
            ADD_FAILURE() << "no model_error";
        } catch (const numerics::model_error& e) {
            EXPECT_EQ(e.what(), c.reason);
            EXPECT_FALSE(e.line_logged());
        }
        EXPECT_EQ(capture.console_lines(), c.lines);
        EXPECT_TRUE(capture.lines().empty());
        // The status is stored after the rule returns, so it is not reached.
        EXPECT_EQ(numerics::get_numerics_error(), 9);
    }
}

TEST(GaussRules, StandAloneHelpers) {
    std::vector<double> v = {1, 2, 3, 4, 5};
    numerics::reverse_vector(v);
    EXPECT_EQ(v, (std::vector<double>{5, 4, 3, 2, 1}));
    double a = 1, b = 2;
    numerics::swap_values(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
}

}  // namespace
