#include "multibody/wind/wind_ramps.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using multibody::wind_ramp_type;

wind_ramp_type ramp(const char* kind, double t0, double t1, double f0, double f1) { return {kind, t0, t1, f0, f1}; }

TEST(WindRamps, FactorAndAbsoluteValuesOverTime) {
    struct ramp_case {
        wind_ramp_type ramp;
        double t;
        double factor;    // compute_ramp_factor
        double absolute;  // compute_ramp_absolute
    };
    const wind_ramp_type rising = ramp("factor", 10, 20, 1, 2);
    const wind_ramp_type half = ramp("factor", 10, 20, 0.5, 1);
    const wind_ramp_type added = ramp("absolute", 0, 10, 0, 3);
    const wind_ramp_type step = ramp("factor", 5, 5, 0.25, 4);
    const ramp_case cases[] = {
        {rising, 9.99, 1.0, 0.0}, {rising, 10, 1.0, 1.0}, {rising, 15, 1.5, 1.5}, {rising, 20, 2.0, 2.0},
        {rising, 100, 2.0, 2.0},
        // The value jumps to f0 at t0.
        {half, 9.999, 1.0, 0.0}, {half, 10, 0.5, 0.5},
        {added, -1, 1.0, 0.0}, {added, 5, 1.5, 1.5}, {added, 10, 3.0, 3.0}, {added, 50, 3.0, 3.0},
        // t0 = t1: no linear part, f1 from t0 on.
        {step, 4.9, 1.0, 0.0}, {step, 5, 4.0, 4.0},
        // A time that is not a number gives f1.
        {rising, std::numeric_limits<double>::quiet_NaN(), 2.0, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(multibody::compute_ramp_factor(c.ramp, c.t), c.factor) << c.t;
        EXPECT_DOUBLE_EQ(multibody::compute_ramp_absolute(c.ramp, c.t), c.absolute) << c.t;
    }
}

TEST(WindRamps, AppendKeepsEarlierRamps) {
    std::vector<wind_ramp_type> ramps{ramp("factor", 1, 2, 3, 4), ramp("absolute", 5, 6, 7, 8)};
    multibody::append_wind_ramp(ramps);
    ASSERT_EQ(ramps.size(), 3u);
    EXPECT_EQ(ramps[0].kind, "factor");
    EXPECT_EQ(ramps[0].f1, 4.0);
    EXPECT_EQ(ramps[1].kind, "absolute");
    EXPECT_EQ(ramps[1].t0, 5.0);
    EXPECT_TRUE(ramps[2].kind.empty());
}

TEST(WindRamps, AppliedInListOrder) {
    // At t = 100 every ramp has reached f1.
    const auto twice = ramp("factor", 0, 1, 2, 2);
    const auto thrice = ramp("factor", 0, 1, 3, 3);
    const auto plus_one = ramp("absolute", 0, 1, 1, 1);
    struct order_case {
        std::vector<wind_ramp_type> ramps;
        multibody::wind_vector expected;
    };
    const order_case cases[] = {
        {{twice, thrice}, {60, 6, -12}},
        // The absolute ramp adds to the first component only; a factor ramp
        // after it scales the added speed, one before it does not.
        {{twice, plus_one, thrice}, {63, 6, -12}},
        {{plus_one, twice}, {22, 2, -4}},
        {{twice, plus_one}, {21, 2, -4}},
        // Unknown kinds are skipped; the kind is compared without trailing blanks.
        {{ramp("scale", 0, 1, 9, 9), ramp("factor   ", 0, 1, 2, 2)}, {20, 2, -4}},
    };
    for (const auto& c : cases) {
        multibody::wind_vector u{10, 1, -2};
        multibody::apply_wind_ramps(c.ramps, 100.0, u);
        EXPECT_EQ(u, c.expected);
    }
}

}  // namespace
