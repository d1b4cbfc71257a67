// Counts read from data files: range, the characters a file needs for them,
// and what is left of a stream.
#include "numerics/file_counts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using numerics::checked_count;

struct real_case {
    const char* what;
    double count;
    std::int64_t values;
    std::uintmax_t left;
    std::optional<std::int32_t> expected;
};

TEST(CheckedCount, RefusesWhatNoFileOfThatSizeHolds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<real_case> cases{
        {"zero", 0.0, 19, 0, 0},
        {"negative", -1.0, 1, 1000, std::nullopt},
        {"small negative part", -0.5, 1, 1000, std::nullopt},
        {"NaN", nan, 1, 1000, std::nullopt},
        {"infinity", inf, 1, 1000, std::nullopt},
        {"1e308", 1e308, 1, std::numeric_limits<std::uintmax_t>::max(), std::nullopt},
        {"int32 maximum in a huge file", 2147483647.0, 1, std::numeric_limits<std::uintmax_t>::max(), 2147483647},
        {"one beyond int32", 2147483648.0, 1, std::numeric_limits<std::uintmax_t>::max(), std::nullopt},
        {"int32 maximum in a small file", 2147483647.0, 4, 4000, std::nullopt},
        {"fraction truncated", 4.9, 19, 4 * 38 - 1, 4},
        // Four rows of 19 values: "1 1 ... 1" lines of 37 characters and
        // three line ends between them, no final line end.
        {"four rows, exact", 4.0, 19, 4 * 37 + 3, 4},
        {"four rows, one character short", 4.0, 19, 4 * 37 + 2, std::nullopt},
        {"items without values", 1000.0, 0, 0, 1000},
    };
    for (const real_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checked_count(c.count, c.values, c.left), c.expected);
    }
}

TEST(CheckedCount, IntegerCountsFollowTheSameRules) {
    EXPECT_EQ(checked_count(-1LL, 1, 100), std::nullopt);
    EXPECT_EQ(checked_count(2147483648LL, 1, std::numeric_limits<std::uintmax_t>::max()), std::nullopt);
    EXPECT_EQ(checked_count(3, 4, 3 * 7 + 2), 3);  // "1 2 3 4" three times, two line ends
    EXPECT_EQ(checked_count(3, 4, 3 * 7 + 1), std::nullopt);
    // A huge number of values per item cannot overflow the product.
    EXPECT_EQ(checked_count(2147483647, std::numeric_limits<std::int64_t>::max(),
                            std::numeric_limits<std::uintmax_t>::max()),
              std::nullopt);
}

TEST(CharactersLeft, CountsFromTheReadPositionAndKeepsIt) {
    std::istringstream in("12\nabc\nde");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(numerics::characters_left(in), 6u);
    std::getline(in, line);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(numerics::characters_left(in), 2u);
    std::getline(in, line);  // the last line has no line end: the stream meets its end
    EXPECT_EQ(numerics::characters_left(in), 0u);
    EXPECT_FALSE(in.fail());

    k2test::scratch_dir dir;
    dir.write("f.txt", "3\n1 2\n3 4\n5 6\n");
    std::ifstream file(dir.path() / "f.txt");
    int count = 0;
    file >> count;
    EXPECT_EQ(numerics::characters_left(file), 13u);
    int first = 0;
    file >> first;
    EXPECT_EQ(first, 1);
}

// The phrase of a count as the file writes it: a whole number of at least
// the field's least count that an int32 holds passes; an integer READ takes
// no real form, a real READ takes "4.0". A repeated count is named with its
// repeat count; a null value by its item and the count it leaves, as every
// reader names a null value.
TEST(CountFault, NamesTheCountAsWrittenAndWhatIsWrongWithIt) {
    using written = numerics::value_as_written;
    const numerics::count_rule integer{1, true};
    const numerics::count_rule real{1, false};
    const struct {
        written::kind_t kind;
        const char* text;
        numerics::count_rule rule;
        const char* fault;  // nullptr: a count
        std::size_t count_length = 0;
    } cases[] = {
        {written::number, "4", integer, nullptr},
        {written::number, "+4", integer, nullptr},
        {written::number, "2147483647", integer, nullptr},
        {written::number, "4.0", real, nullptr},
        {written::number, "0.4e1", real, nullptr},
        {written::number, "4.0", integer, "row count 4.0 is not written as a whole number"},
        {written::number, "4.5", real, "row count 4.5 is not a whole number"},
        {written::number, "-0.5", real, "row count -0.5 is not a whole number"},
        {written::not_a_number, "four", real, "row count four is not a whole number"},
        {written::not_a_number, "nan", integer, "row count nan is not a whole number"},
        {written::number, "0", integer, "row count 0 is below 1"},
        {written::number, "-0.0", real, "row count -0.0 is below 1"},
        {written::number, "2147483648", integer, "row count 2147483648 is above 2147483647"},
        {written::number, "99999999999999999999", integer, "row count 99999999999999999999 is above 2147483647"},
        {written::beyond_range, "1e400", real, "row count 1e400 is above 2147483647"},
        {written::beyond_range, "-1e400", real, "row count -1e400 is below 1"},
        {written::number, "0", {0, true}, nullptr},
        {written::number, "-1", {0, true}, "row count -1 is below 0"},
        {written::number, "2*3", integer, nullptr, 2},
        {written::number, "2*1.5", real, "row count 2*1.5 is not a whole number", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        written value;
        value.kind = c.kind;
        value.text = c.text;
        value.count_length = c.count_length;
        const std::optional<std::string> expected =
            c.fault == nullptr ? std::nullopt : std::optional<std::string>(c.fault);
        EXPECT_EQ(numerics::count_fault("row count", value, c.rule), expected);
    }
    // A null value leaves the count the target had.
    written null;
    null.kind = written::null;
    EXPECT_EQ(numerics::count_fault("row count", null, integer, 0), "row count (a null value, read as 0) is below 1");
    EXPECT_EQ(numerics::count_fault("row count", null, integer, 3), std::nullopt);
    null.text = "2*";
    EXPECT_EQ(numerics::count_fault("row count", null, integer, 0), "row count 2* (a null value, read as 0) is below 1");
}

TEST(CountRefusal, LogLineNamesTheFileAndTheCountAsRead) {
    numerics::log_capture capture;
    numerics::log_count_does_not_fit("blade.ae", 2147483647LL);
    numerics::log_count_does_not_fit("st.dat", 1e308);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " *** ERROR *** blade.ae: count 2147483647 does not fit the file");
    EXPECT_EQ(lines[1], " *** ERROR *** st.dat: count 1e+308 does not fit the file");
}

}  // namespace
