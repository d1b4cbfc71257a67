#include "numerics/number_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Texts a list-directed read refuses, and the kind of each: the readers say
// "- <what is expected>" of a number too large for its target and "is not a
// number" of the rest.
TEST(number_text, numbers_beyond_their_target_are_told_from_texts_that_are_no_number) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1e400", true},     {"-1E+40", true},  {"2147483648", true}, {"1.5", true},     {"5.", true},
        {".5", true},        {"+1.0d-50", true}, {"7D400", true},     {"inf", true},     {"-Infinity", true},
        {"INF", true},       {"nan", false},     {"NaN", false},      {"'1.5'", false},  {"\"1.5\"", false},
        {"low", false},      {"", false},        {"-", false},        {".", false},      {"1e", false},
        {"1e+", false},      {"e5", false},      {"1.5x", false},     {"1,5", false},    {"infinite", false},
        {"1 5", false},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(numerics::written_as_number(text), number) << text;
}

}  // namespace
