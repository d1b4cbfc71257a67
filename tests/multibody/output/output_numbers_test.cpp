/*
 * Pins down how doubles become 32-bit whole numbers, output steps and single-precision values at
 * the edges: halves, overflow, infinities and NaN.
 */
#include "multibody/output/output_numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(OutputNumbers, WholeNumbersAreClampedToInt32AndNaNIsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    struct whole_case {
        double x;
        std::int32_t truncated;
        std::int32_t rounded;
    };
    // -0.7 separates the two conversions: truncation gives 0, rounding gives -1. The smallest
    // int32 is written as a difference because 2147483648 does not fit in a 32-bit int.
    for (const auto& c : {whole_case{2.5, 2, 3}, whole_case{-2.5, -2, -3}, whole_case{-0.7, 0, -1},
                          whole_case{3e9, 2147483647, 2147483647}, whole_case{-3e9, -2147483647 - 1, -2147483647 - 1},
                          whole_case{inf, 2147483647, 2147483647}, whole_case{std::nan(""), 0, 0}}) {
        EXPECT_EQ(multibody::truncate_to_int32(c.x), c.truncated) << c.x;
        EXPECT_EQ(multibody::round_to_int32(c.x), c.rounded) << c.x;
    }
}

TEST(OutputNumbers, OutputStepOfATime) {
    // Starts at a value no case expects, so a call that fails to store its result shows up.
    std::int32_t step = -5;
    EXPECT_TRUE(multibody::output_step_of(0.03, 0.02, step));  // 1.5 steps: halves away from zero
    EXPECT_EQ(step, 2);
    // 0.0099 / 0.02 = 0.495, just under the half that would round to step 1.
    EXPECT_TRUE(multibody::output_step_of(0.0099, 0.02, step));
    EXPECT_EQ(step, 0);
    EXPECT_TRUE(multibody::output_step_of(1e12, 1e-3, step));  // beyond int32: clamped
    EXPECT_EQ(step, 2147483647);
    step = 7;
    // A refused time must leave the step untouched, hence the 7. The last pair divides to infinity
    // and is refused, whereas the finite 1e15 steps above are clamped.
    for (const auto& [t, dt] : {std::pair{1.0, 0.0}, std::pair{1.0, -1.0}, std::pair{std::nan(""), 0.1},
                                std::pair{1.0, std::nan("")}, std::pair{1e300, 1e-300}}) {
        EXPECT_FALSE(multibody::output_step_of(t, dt, step)) << t << " " << dt;
        EXPECT_EQ(step, 7);
    }
}

TEST(OutputNumbers, SinglePrecisionRoundsAndOverflowsToInfinity) {
    EXPECT_EQ(multibody::to_single(0.1), 0.1f);
    const double largest = std::numeric_limits<float>::max();
    EXPECT_EQ(multibody::to_single(largest), std::numeric_limits<float>::max());
    // Below half an ulp beyond the largest single it still rounds to it.
    EXPECT_EQ(multibody::to_single(-(largest + 0x1p102)), -std::numeric_limits<float>::max());
    // Singles near the top are 2^104 apart, so this is exactly the halfway point, and the tie goes
    // up to infinity.
    EXPECT_EQ(multibody::to_single(largest + 0x1p103), std::numeric_limits<float>::infinity());
    EXPECT_EQ(multibody::to_single(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(multibody::to_single(std::nan(""))));
}

}  // namespace
