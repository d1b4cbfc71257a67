#include "numerics/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Blanks only are cut: a tab, a NUL or a line end stays, and so do the blanks
// inside the text; the trailing cut views the text it was given.
TEST(TextBlanks, TrailingAndBothEnds) {
    struct row {
        std::string_view text;
        std::string_view trailing;
        std::string_view both;
    };
    using namespace std::string_view_literals;
    const row rows[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"ab", "ab", "ab"},
        {"ab  ", "ab", "ab"},
        {"  ab  ", "  ab", "ab"},
        {"a b  ", "a b", "a b"},
        {"ab\t ", "ab\t", "ab\t"},
        {"ab \0 "sv, "ab \0"sv, "ab \0"sv},
        {" \r\n", " \r\n", "\r\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text));
        const std::string_view trailing = numerics::trim_trailing_blanks(r.text);
        EXPECT_EQ(trailing, r.trailing);
        EXPECT_EQ(trailing.data(), r.text.data()) << "a view of the text's own characters";
        EXPECT_EQ(numerics::trim_blanks(r.text), r.both);
    }
    static_assert(numerics::trim_trailing_blanks("x  ") == "x");
}

// The characters to cut can be named: blanks and tabs of typed lines, blanks
// and NULs of C strings in fixed fields; others stay.
TEST(TextBlanks, NamedBlankCharacters) {
    using namespace std::string_view_literals;
    EXPECT_EQ(numerics::trim_trailing_blanks("ab \t \t", " \t"), "ab");
    EXPECT_EQ(numerics::trim_trailing_blanks("ab\r \t", " \t"), "ab\r");
    EXPECT_EQ(numerics::trim_trailing_blanks("box.bin \0 "sv, " \0"sv), "box.bin");
    EXPECT_EQ(numerics::trim_trailing_blanks("\t\t", " \t"), "");
    EXPECT_EQ(numerics::trim_blanks("\t a b \t", " \t"), "a b");
    EXPECT_EQ(numerics::trim_blanks(" \t ", " \t"), "");
}

}  // namespace
