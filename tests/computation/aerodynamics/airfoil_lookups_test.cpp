#include "computation/aerodynamics/airfoil_lookups.hpp"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computation/aerodynamics/section_fixture.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace computation {
namespace {

using testing::deg;
using testing::pi;

// The values and slopes follow the analytic polar between the grid points
// (Akima's spline on a 1 degree grid, where the stall blend bends sharply:
// 3e-4 on values of order 1, 3e-2 on slopes), at the second point of a
// two-point blade.
TEST(airfoil_lookups, values_and_slopes_follow_the_tabulated_polars) {
    const testing::polars p = testing::thin_aerofoil();
    const body_aero_type blade = testing::blade_of({testing::cylinder(), p});
    numerics::log_capture capture;
    const double h = 1e-6;
    for (double a : {-150.3 * deg, -31.7 * deg, -5.25 * deg, 12.6 * deg, 27.4 * deg, 96.1 * deg}) {
        double at = a;
        EXPECT_NEAR(lookup_cl(blade, 2, at), p.cl(a), 3e-4) << a;
        EXPECT_NEAR(lookup_cd(blade, 2, at), p.cd(a), 3e-4) << a;
        EXPECT_NEAR(lookup_cm(blade, 2, at), p.cm(a), 3e-4) << a;
        EXPECT_NEAR(lookup_clp(blade, 2, at), (p.cl(a + h) - p.cl(a - h)) / (2 * h), 3e-2) << a;
        EXPECT_NEAR(lookup_cdp(blade, 2, at), (p.cd(a + h) - p.cd(a - h)) / (2 * h), 3e-2) << a;
        EXPECT_NEAR(lookup_cmp(blade, 2, at), (p.cm(a + h) - p.cm(a - h)) / (2 * h), 3e-2) << a;
        EXPECT_EQ(at, a);
    }
    // The attached range of the thin aerofoil is reproduced exactly.
    double a = 0.2;
    EXPECT_NEAR(lookup_cl(blade, 2, a), 2 * pi * 0.2, 1e-12);
    EXPECT_NEAR(lookup_clp(blade, 2, a), 2 * pi, 1e-9);
    EXPECT_TRUE(capture.lines().empty());
}

// Angles beyond a half turn move by pi towards zero and are written back; one
// still beyond pi is logged with the routine's word and still evaluated.
TEST(airfoil_lookups, angles_beyond_a_half_turn_move_by_pi_towards_zero) {
    const testing::polars p = testing::thin_aerofoil();
    const body_aero_type blade = testing::blade_of({p, p, p, p, p, p, p, p, p, p, p, p});
    struct shift_case {
        double in, out;
    };
    for (const shift_case c : {shift_case{3.5, 3.5 - pi}, {-4.0, -4.0 + pi}, {3.0, 3.0}, {-pi, -pi}}) {
        numerics::log_capture capture;
        double a = c.in;
        const double value = lookup_cl(blade, 1, a);
        EXPECT_DOUBLE_EQ(a, c.out) << c.in;
        double unshifted = c.out;
        EXPECT_EQ(value, lookup_cl(blade, 1, unshifted));
        EXPECT_TRUE(capture.lines().empty()) << c.in;
    }

    using lookup = double (*)(const body_aero_type&, int, double&);
    struct word_case {
        lookup f;
        const char* word;
    };
    for (const word_case c : {word_case{lookup_cl, "cl"}, {lookup_cd, "cd"}, {lookup_cm, "cm"}, {lookup_clp, "clp"},
                              {lookup_cdp, "cdp"}, {lookup_cmp, "cmp"}}) {
        numerics::log_capture capture;
        double a = 7.0;
        const double value = c.f(blade, 12, a);
        EXPECT_DOUBLE_EQ(a, 7.0 - pi);
        EXPECT_TRUE(std::isfinite(value));
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0],
                  std::string("AOA =  3.858 is out of range in ") + c.word + " at aerodynamic point no.  12");
    }
    // The end cubic extrapolates: beyond the last grid point the lift goes on
    // smoothly from its value there.
    numerics::log_capture capture;
    double last = blade.section[0].alpha.back();
    double beyond = last + 1e-7;
    EXPECT_NEAR(lookup_cl(blade, 1, beyond), lookup_cl(blade, 1, last), 1e-5);
}

// The three coefficients at once are the three lookups in turn, to the bit:
// values, the moved angle and the log lines, in range, beyond a half turn
// and beyond the table.
TEST(airfoil_lookups, cl_cd_cm_together_are_the_three_lookups_in_turn) {
    const testing::polars p = testing::thin_aerofoil();
    const body_aero_type blade = testing::blade_of({testing::cylinder(), p});
    for (double a : {-150.3 * deg, -5.25 * deg, 0.2, 27.4 * deg, 3.5, -4.0, 7.0, -7.0}) {
        std::vector<std::string> lines;
        double one = a;
        std::array<double, 3> expected{};
        {
            numerics::log_capture capture;
            expected = {lookup_cl(blade, 2, one), lookup_cd(blade, 2, one), lookup_cm(blade, 2, one)};
            lines = capture.lines();
        }
        numerics::log_capture capture;
        double together = a;
        EXPECT_EQ(lookup_cl_cd_cm(blade, 2, together), expected) << a;
        EXPECT_EQ(together, one) << a;
        EXPECT_EQ(capture.lines(), lines) << a;
        EXPECT_EQ(numerics::get_numerics_error(), 0);
    }
}

TEST(airfoil_lookups, second_lift_derivative_is_not_available) {
    const body_aero_type blade = testing::blade_of({testing::thin_aerofoil()});
    numerics::log_capture capture;
    for (double a : {-1.0, 0.1, 2.0}) {
        EXPECT_EQ(lookup_clpp(blade, 1, a), 0.0);
        EXPECT_EQ(numerics::get_numerics_error(), 1);
    }
    ASSERT_FALSE(capture.console_lines().empty());
    EXPECT_EQ(capture.console_lines()[0], " error in dcsder, only first order derivative implemented yet");
}

}  // namespace
}  // namespace computation
