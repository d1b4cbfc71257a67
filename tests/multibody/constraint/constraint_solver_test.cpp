// dnconf: bounded least squares of equality constraints with the objective as
// one more residual.
#include "multibody/constraint/constraint_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace {

// The result of one solve. The calls count shows whether the solver ever evaluated the problem.
struct run {
    std::vector<double> x;
    double f = -1.0;
    int calls = 0;
    int code = 0;
    std::vector<std::string> log;
};

// dnconf on n variables from x0 with bounds +-bound (upper `upper` when given).
run solve(int m, int me, int n, const std::vector<double>& x0, const multibody::dnconf_callback& callback,
          double upper = 1.0e6) {
    run r;
    std::vector<double> lower(n, -1.0e6), up(n, upper), scale(n, 1.0);
    // Together with f = -1, the 42 marks the outputs as untouched until the solver writes them.
    r.x.assign(n, 42.0);
    int calls = 0;
    // Wraps the test's callback to count evaluations and to check that each of the constraints is
    // marked active with -1 on every call.
    const multibody::dnconf_callback counted = [&](int mm, int mme, int nn, const double* x, const int* active,
                                                   double& f, double* g) {
        ++calls;
        for (int i = 0; i < mm; ++i) EXPECT_EQ(active[i], -1);
        callback(mm, mme, nn, x, active, f, g);
    };
    // The error code is global, so it is cleared first; otherwise a code left by an earlier solve
    // would be read as this one's.
    numerics::set_numerics_error(0);
    numerics::log_capture capture;
    multibody::dnconf(counted, m, me, n, x0.data(), 0, lower.data(), up.data(), scale.data(), 3, 100, r.x.data(), r.f);
    r.log = capture.lines();
    r.calls = calls;
    r.code = numerics::get_numerics_error();
    return r;
}

// Five constraints with only four equalities leave one inequality. The solver must refuse before
// calling the callback and leave x and f alone.
TEST(Dnconf, OnlyEqualityConstraints) {
    const run r = solve(5, 4, 2, {0.0, 0.0}, [](int, int, int, const double*, const int*, double& f, double*) {
        f = 0.0;
    });
    EXPECT_EQ(r.log, std::vector<std::string>{" Sorry, DNCONF can presently only solve with equality constraints"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(r.x, (std::vector<double>{42.0, 42.0}));
    EXPECT_EQ(r.f, -1.0);
}

TEST(Dnconf, SolvesConstraintsAndKeepsItsBounds) {
    const auto shifted = [](int, int, int, const double* x, const int*, double& f, double* g) {
        g[0] = x[0] - 1.0;
        g[1] = 2.0 * (x[1] - 1.0);
        f = 0.0;
    };
    const run free = solve(2, 2, 2, {0.0, 0.0}, shifted);
    EXPECT_NEAR(free.x[0], 1.0, 1e-5);
    EXPECT_NEAR(free.x[1], 1.0, 1e-5);
    EXPECT_EQ(free.f, 0.0);
    EXPECT_EQ(free.code, 0);
    EXPECT_TRUE(free.log.empty());

    const run bounded = solve(2, 2, 2, {0.0, 0.0}, shifted, 0.5);
    // The solution (1, 1) lies outside the upper bound of 0.5. Both residuals shrink as x grows
    // towards 1, so the best allowed point is exactly on the bound, and the match is exact.
    EXPECT_EQ(bounded.x[0], 0.5);
    EXPECT_EQ(bounded.x[1], 0.5);
}

TEST(Dnconf, ObjectiveIsOneMoreResidual) {
    // One equation x1 + x2 = 2 in two variables: the objective f = x1 - x2
    // picks the point of the line where it vanishes.
    const run r = solve(1, 1, 2, {0.0, 0.0}, [](int, int, int, const double* x, const int*, double& f, double* g) {
        g[0] = x[0] + x[1] - 2.0;
        f = x[0] - x[1];
    });
    // Adding the two residuals gives 2 x1 = 2, so both variables are 1; the equation alone would
    // accept any point on its line.
    EXPECT_NEAR(r.x[0], 1.0, 1e-5);
    EXPECT_NEAR(r.x[1], 1.0, 1e-5);
    EXPECT_NEAR(r.f, 0.0, 1e-5);
}

TEST(Dnconf, NonFiniteValuesStopTheSolve) {
    const run r = solve(1, 1, 1, {0.0}, [](int, int, int, const double*, const int*, double& f, double* g) {
        // Only the constraint value is not a number; the objective stays finite, so the failure
        // comes from the constraint.
        g[0] = std::numeric_limits<double>::quiet_NaN();
        f = 0.0;
    });
    EXPECT_EQ(r.log, std::vector<std::string>{" Error in DTNLSPBC_SOLVE"});
    EXPECT_EQ(r.code, 3);
}

}  // namespace
