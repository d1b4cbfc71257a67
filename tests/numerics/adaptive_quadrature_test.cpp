/*
 * Checks the adaptive integrator, the Gauss-Kronrod driver that works in caller-supplied arrays,
 * and the six fixed rules beneath such drivers. Integrands are lambdas, and several count their
 * own calls, so the tests pin the cost of an integration as well as its value. integrate_adaptive
 * leaves its status in the numerics error, which has to be read before another call replaces it,
 * while gauss_kronrod_integrate hands its status back through ier. The parameterised suite at the
 * end runs one body over the six rules, with the Gauss order of each setting the degrees tried.
 */
#include "numerics/adaptive_quadrature.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/numerics_error.hpp"

namespace {

TEST(AdaptiveQuadrature, PolynomialNeedsOneRuleApplication) {
    int evaluations = 0;
    double result = 0.0, error = -1.0;
    // A non-zero status is planted first, so the 0 expected below must have been written by the
    // integration itself. The starting error of -1 serves the same end for the check that error is
    // not negative.
    numerics::set_numerics_error(-1);
    numerics::integrate_adaptive(
        [&](double x) {
            ++evaluations;
            return x * x;
        },
        0.0, 1.0, 1e-4, 1e-4, result, error);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_NEAR(result, 1.0 / 3.0, 4e-16);
    // One pass of the 21-point rule is exact for x squared. A single bisection would add two more
    // passes and give 63.
    EXPECT_EQ(evaluations, 21);
    EXPECT_GE(error, 0.0);
    EXPECT_LE(error, 1e-4);
}

TEST(AdaptiveQuadrature, InvalidTolerancesGiveStatusSix) {
    // Both outputs start at 5 so that the zeros expected below show that they were overwritten.
    double result = 5.0, error = 5.0;
    int evaluations = 0;
    numerics::integrate_adaptive(
        [&](double x) {
            ++evaluations;
            return x;
        },
        0.0, 1.0, 0.0, 1e-30, result, error);
    EXPECT_EQ(numerics::get_numerics_error(), 6);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(error, 0.0);
    // The tolerances are refused before the integrand is called at all.
    EXPECT_EQ(evaluations, 0);
}

TEST(AdaptiveQuadrature, IntegrableEndSingularityConverges) {
    double result = 0.0, error = 0.0;
    numerics::integrate_adaptive([](double x) { return 1.0 / std::sqrt(x); }, 0.0, 1.0, 1e-10, 1e-10, result, error);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
    EXPECT_NEAR(result, 2.0, 1e-9);
    // The bound is the accuracy asked for: the relative tolerance 1e-10 times the integral 2 gives
    // 2e-10, which is looser than the absolute 1e-10.
    EXPECT_LE(error, 2e-10);
}

TEST(AdaptiveQuadrature, NonIntegrableSingularityIsReported) {
    double result = 0.0, error = 0.0;
    numerics::integrate_adaptive([](double x) { return 1.0 / x; }, 0.0, 1.0, 1e-6, 1e-6, result, error);
    const int status = numerics::get_numerics_error();
    // The integral diverges, and which of the three stopping conditions trips first is left open;
    // only a status of 0 or one outside 1 to 3 fails.
    EXPECT_TRUE(status == 1 || status == 2 || status == 3) << status;
}

TEST(AdaptiveQuadrature, OscillatoryIntegrandWithReversedLimits) {
    double result = 0.0, error = 0.0;
    numerics::integrate_adaptive([](double x) { return std::cos(20.0 * x) * std::exp(x); }, 2.0, 0.0, 0.0, 1e-12,
                                 result, error);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
    // Closed form of the integral of e^x cos(20x), with the sign of b < a.
    auto primitive = [](double x) { return std::exp(x) * (std::cos(20 * x) + 20 * std::sin(20 * x)) / 401.0; };
    // With a = 2 and b = 0 the value is F(b) - F(a). The divisor 401 in F is 1 + 20 squared, which
    // comes from integrating by parts twice.
    EXPECT_NEAR(result, primitive(0.0) - primitive(2.0), 1e-12);
}

TEST(GaussKronrodIntegrate, EveryRuleAndTheWorkspaceChecks) {
    const int limit = 50;
    // The driver needs four doubles and one int for each permitted subinterval, here 200 and 50.
    std::vector<double> work(4 * limit);
    std::vector<int> iwork(limit);
    double result = 0.0, abserr = 0.0;
    int neval = 0, ier = 0, last = 0;
    // The key is clamped to 1..6; the evaluation count follows the rule.
    const int points[] = {15, 15, 21, 31, 41, 51, 61, 61};
    // Keys 0 and 7 lie just outside the range and exercise the clamp at both ends, hence the
    // repeated 15 and 61 in points.
    for (int key = 0; key <= 7; ++key) {
        numerics::gauss_kronrod_integrate([](double x) { return std::exp(-x * x); }, -1.0, 2.0, 1e-13, 0.0, key,
                                          result, abserr, neval, ier, limit, 4 * limit, last, iwork, work);
        EXPECT_EQ(ier, 0) << key;
        EXPECT_NEAR(result, 0.5 * std::sqrt(M_PI) * (std::erf(2.0) + std::erf(1.0)), 1e-13) << key;
        const int k = last - 1;  // bisections
        // Each bisection replaces one interval by two and applies the rule to both halves. For key
        // 2 with last = 3 there are k = 2 bisections and 21 * 5 = 105 evaluations.
        EXPECT_EQ(neval, points[key] * (2 * k + 1)) << key;
    }
    // limit = 1 stops after the first estimate unless it is good enough.
    numerics::gauss_kronrod_integrate([](double x) { return std::sqrt(x); }, 0.0, 1.0, 1e-14, 0.0, 2, result, abserr,
                                      neval, ier, 1, 4, last, iwork, work);
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(last, 1);
    // The estimate is still delivered when the limit stops the work, so ier = 1 does not mean that
    // result is unset.
    EXPECT_NEAR(result, 2.0 / 3.0, 1e-3);
    // Work arrays smaller than stated, or lenw < 4 limit: status 6, nothing done.
    numerics::gauss_kronrod_integrate([](double x) { return x; }, 0.0, 1.0, 1e-6, 0.0, 2, result, abserr, neval, ier,
                                      limit, 4 * limit - 1, last, iwork, work);
    EXPECT_EQ(ier, 6);
    numerics::gauss_kronrod_integrate([](double x) { return x; }, 0.0, 1.0, 1e-6, 0.0, 2, result, abserr, neval, ier,
                                      2 * limit, 8 * limit, last, iwork, work);
    // Here lenw is consistent with the limit, 400 for 100, so the refusal has to come from the
    // real array sizes of 200 and 50.
    EXPECT_EQ(ier, 6);
    EXPECT_EQ(result, 0.0);
}

TEST(GaussKronrodIntegrate, SubdivisionLimitIsReported) {
    const int limit = 5;
    std::vector<double> work(4 * limit);
    std::vector<int> iwork(limit);
    double result = 0.0, abserr = 0.0;
    int neval = 0, ier = 0, last = 0;
    // Between 1e-3 and 1 the argument 1/x runs through about 159 periods of the sine, far more
    // than five intervals of 15 points can resolve.
    numerics::gauss_kronrod_integrate([](double x) { return std::sin(1.0 / x); }, 1e-3, 1.0, 1e-14, 0.0, 1, result,
                                      abserr, neval, ier, limit, 4 * limit, last, iwork, work);
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(last, limit);
    // The first estimate costs 15 evaluations and each of the four bisections 30, which makes 135.
    EXPECT_EQ(neval, 30 * (limit - 1) + 15);
    // The ordered list holds the subintervals by decreasing error.
    for (int i = 1; i < limit / 2 + 1; ++i) EXPECT_GE(work[3 * limit + iwork[i - 1] - 1], work[3 * limit + iwork[i] - 1]);
}

// Each pair is exact for polynomials up to degree 3 ng + 1 (Kronrod) and its
// embedded Gauss rule up to 2 ng - 1, so the error estimate of such a
// polynomial is at rounding level.
struct rule_case {
    // Number of Gauss nodes; the Kronrod extension has 2 ng + 1 nodes, so 7 belongs to the
    // 15-point rule.
    int ng;
    void (*rule)(const numerics::integrand&, double, double, double&, double&, double&, double&);
};

class KronrodRule : public ::testing::TestWithParam<rule_case> {};

TEST_P(KronrodRule, ExactForItsDegree) {
    const auto [ng, rule] = GetParam();
    for (int degree = 0; degree <= 3 * ng + 1; ++degree) {
        // x^d on [0, 2] is positive: a relative check.
        double result = 0.0, abserr = 0.0, resabs = 0.0, resasc = 0.0;
        // Declared inside the loop so that the count starts afresh for each degree.
        int evaluations = 0;
        rule(
            [&](double x) {
                ++evaluations;
                return std::pow(x, degree);
            },
            0.0, 2.0, result, abserr, resabs, resasc);
        const double exact = std::pow(2.0, degree + 1) / (degree + 1);
        EXPECT_NEAR(result / exact, 1.0, 1e-13) << "degree " << degree;
        // resabs approximates the integral of |f|, which equals the integral of f because the
        // integrand is not negative on [0, 2].
        EXPECT_NEAR(resabs / exact, 1.0, 1e-13) << "degree " << degree;
        EXPECT_EQ(evaluations, 2 * ng + 1);
        // Above this degree the Gauss sum is no longer exact, so its difference from the Kronrod
        // sum is no longer mere rounding. For ng = 7 the last degree checked is 13, while the
        // value is checked up to 22.
        if (degree <= 2 * ng - 1) {
            EXPECT_LE(abserr, 1e-11 * exact) << "degree " << degree;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, KronrodRule,
                         ::testing::Values(rule_case{7, numerics::gauss_kronrod_15},
                                           rule_case{10, numerics::gauss_kronrod_21},
                                           rule_case{15, numerics::gauss_kronrod_31},
                                           rule_case{20, numerics::gauss_kronrod_41},
                                           rule_case{25, numerics::gauss_kronrod_51},
                                           rule_case{30, numerics::gauss_kronrod_61}));

}  // namespace
