/*
 * Pins the numerical constants to exact values and checks that d1mach throws and logs one console
 * line for an index outside 1 to 5. Most comparisons are bitwise strict, since the
 * single-precision constants must carry their float rounding into double.
 */
#include "numerics/constants.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

TEST(Constants, TwoValuesOfPiAndSinglePrecisionTolerances) {
    EXPECT_EQ(numerics::get_pi(), M_PI);
    // Rounding through float shifts the value by about 8.7e-8, so the two values of pi are not
    // interchangeable.
    EXPECT_EQ(numerics::pi_single, static_cast<double>(static_cast<float>(M_PI)));
    EXPECT_EQ(numerics::tiny_single_1e_7, static_cast<double>(1e-7f));
    EXPECT_EQ(numerics::tiny_single_1e_20, static_cast<double>(1e-20f));
}

TEST(Constants, MachineConstants) {
    EXPECT_EQ(numerics::d1mach(1), std::ldexp(1.0, -1022));
    EXPECT_EQ(numerics::d1mach(2), 1.7976931348623157e308);
    EXPECT_EQ(numerics::d1mach(3), std::ldexp(1.0, -53));
    EXPECT_EQ(numerics::d1mach(4), std::ldexp(1.0, -52));
    EXPECT_DOUBLE_EQ(numerics::d1mach(5), std::log10(2.0));
}

TEST(Constants, MachineConstantOutOfRangeStops) {
    for (int i : {0, 6, -12}) {
        // A fresh capture for each index keeps the expected line count at one.
        numerics::log_capture capture;
        EXPECT_THROW(numerics::d1mach(i), numerics::model_error);
        ASSERT_EQ(capture.console_lines().size(), 1u);
        char expected[64];
        std::snprintf(expected, sizeof expected, " D1MACH - I OUT OF BOUNDS%10d", i);
        EXPECT_EQ(capture.console_lines()[0], expected);
    }
}

}  // namespace
