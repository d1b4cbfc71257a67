/*
 * Pins the number conversions, binary reads and text trimming at their limits. Truncation yields
 * no value for input outside int, whereas saturation always yields an index.
 */
#include "multibody/wind/turbulence_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

TEST(TurbulenceSupport, TruncationTowardZeroRefusesWhatHasNoIntegerValue) {
    EXPECT_EQ(multibody::truncate_to_int(2.9), 2);
    EXPECT_EQ(multibody::truncate_to_int(-2.9), -2);
    // The largest int is still accepted, and one more, 2147483648, has no value.
    EXPECT_EQ(multibody::truncate_to_int(2147483647.0), 2147483647);
    EXPECT_FALSE(multibody::truncate_to_int(2147483648.0));
    EXPECT_FALSE(multibody::truncate_to_int(std::nan("")));
    EXPECT_FALSE(multibody::truncate_to_int(std::numeric_limits<double>::infinity()));
}

TEST(TurbulenceSupport, SaturationKeepsIndicesInRange) {
    EXPECT_EQ(multibody::saturate_to_int(-0.5), 0);
    EXPECT_EQ(multibody::saturate_to_int(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(multibody::saturate_to_int(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(multibody::saturate_to_int(std::nan("")), std::numeric_limits<int>::min());
}

TEST(TurbulenceSupport, LittleEndianReadsAndTheirEnd) {
    // 1.0f is 0x3f800000; -2 as 16 bits is 0xfffe.
    const std::string bytes("\x00\x00\x80\x3f\xfe\xff\x01", 7);
    // Seven bytes serve four for the float, two for the integer and one that is too short for
    // another read.
    std::istringstream in(bytes);
    float f = 0.0f;
    std::int16_t i = 0;
    ASSERT_TRUE(multibody::read_le_float(in, f));
    ASSERT_TRUE(multibody::read_le_int16(in, i));
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(i, -2);
    EXPECT_FALSE(multibody::read_le_int16(in, i));  // one byte left
}

TEST(TurbulenceSupport, TrimRightDropsBlanksAndNuls) {
    // The explicit length of 10 keeps the embedded NUL; trimming has to pass a blank, the NUL and
    // another blank.
    EXPECT_EQ(multibody::trim_right(std::string("box.bin \0 ", 10)), "box.bin");
    EXPECT_EQ(multibody::trim_right("   "), "");
}

}  // namespace
