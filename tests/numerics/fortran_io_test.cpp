#include "numerics/fortran_io.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using numerics::format_item;
using numerics::format_text;

struct format_case {
    const char* format;
    std::vector<format_item> items;
    const char* expected;  // records joined by '\n'
};

std::string run(const format_case& c) {
    const auto records = numerics::format_records(c.format, c.items);
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) text += (i ? "\n" : "") + records[i];
    return text;
}

void check_table(const std::vector<format_case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << "format " << c.format;
}

// Expected fields are worked out by hand from the Fortran editing rules.
TEST(FortranFormat, ExponentForms) {
    check_table({
        {"(E12.5)", {12.5}, " 0.12500E+02"},
        {"(1PE12.5)", {12.5}, " 1.25000E+01"},
        {"(E12.5)", {-12.5}, "-0.12500E+02"},
        {"(E11.5)", {-12.5}, "-.12500E+02"},  // the optional zero goes when the field is full
        {"(E10.5)", {-12.5}, "**********"},
        {"(E12.5)", {0.0}, " 0.00000E+00"},
        {"(1PE12.5)", {0.0}, " 0.00000E+00"},
        {"(E14.6)", {1e-120}, "  0.100000-119"},  // three-digit exponent replaces the E
        {"(E14.6)", {-2.5e150}, " -0.250000+151"},
        {"(E12.5)", {1e99}, " 0.10000+100"},
        {"(E12.5)", {9.99999e98}, " 0.10000+100"},  // rounding carries past 99
        {"(E12.5)", {9.9999e98}, " 0.99999E+99"},
        {"(-1PE12.5)", {12.5}, " 0.01250E+03"},  // k <= 0: |k| zeros, d + k digits
        {"(2PE12.5)", {12.5}, " 12.5000E+00"},   // k > 0: k digits before the point, d - k + 1 after
        {"(7PE12.5)", {12.5}, "************"},   // k >= d + 2 cannot be written
        {"(ES12.4)", {12345.678}, "  1.2346E+04"},
        {"(ES12.4)", {-0.00012345}, " -1.2345E-04"},
        {"(ES12.4)", {1.5e200}, "  1.5000+200"},
        {"(ES12.4)", {0.0}, "  0.0000E+00"},
        {"(2PES12.4)", {12345.678}, "  1.2346E+04"},  // ES ignores the scale factor
    });
}

TEST(FortranFormat, FixedAndIntegerForms) {
    check_table({
        {"(F8.3)", {3.14159}, "   3.142"},
        {"(F6.2)", {123.456}, "123.46"},
        {"(F6.2)", {1234.5}, "******"},
        {"(F6.2)", {-123.45}, "******"},
        {"(F6.2)", {0.5}, "  0.50"},
        {"(F3.2)", {0.5}, ".50"},     // no room for the leading zero
        {"(F6.2)", {-0.001}, " -0.00"},  // the sign of a negative value is kept
        {"(E12.5)", {-0.0}, "-0.00000E+00"},  // also of negative zero
        {"(F4.0)", {0.0}, "  0."},
        {"(F0.3)", {-2.0}, "-2.000"},
        {"(F0.2)", {0.25}, "0.25"},
        {"(F5.1)", {3LL}, "  3.0"},      // an integer item is written as a real
        {"(F12.2)", {1e300}, "************"},
        {"(1PF8.3)", {1.5}, "  15.000"},  // F multiplies by 10^k
        {"(-2PF8.3)", {1234.5}, "  12.345"},
        {"(-3PF8.1)", {12345.0}, "    12.3"},  // rounding position above the units
        {"(-3PF8.1)", {12350.0}, "    12.4"},
        {"(I5)", {-42LL}, "  -42"},
        {"(I3)", {1000LL}, "***"},
        {"(I3)", {-99LL}, "-99"},
        {"(I5.3)", {7LL}, "  007"},
        {"(I3.0)", {0LL}, "   "},
        {"(I0)", {123LL}, "123"},
        {"(I21)", {std::numeric_limits<long long>::min()}, " -9223372036854775808"},
        {"(I5)", {2.5}, "*****"},  // a real cannot be written with I
    });
}

TEST(FortranFormat, RoundsExactHalvesAwayFromZero) {
    check_table({
        {"(F3.0)", {2.5}, " 3."},
        {"(F3.0)", {-2.5}, "-3."},
        {"(F5.2)", {0.125}, " 0.13"},
        {"(F5.2)", {-0.125}, "-0.13"},
        {"(F4.1)", {0.25}, " 0.3"},
        {"(F5.1)", {99.95}, "100.0"},    // 99.95 is below the half in binary...
        {"(F5.2)", {2.675}, " 2.67"},    // ...as is 2.675 (2.67499999...)
        {"(F5.2)", {0.115}, " 0.12"},    // 0.115000000000000004996
        {"(F4.0)", {0.5}, "  1."},
        {"(E10.2)", {0.125}, "  0.13E+00"},
        {"(ES8.0)", {2.5}, "  3.E+00"},
        {"(ES8.0)", {9.5}, "  1.E+01"},
        {"(E10.1)", {0.96}, "   0.1E+01"},  // rounding carries into the exponent
        {"(E10.1)", {0.95}, "   0.9E+00"},  // 0.94999999999999995559 in binary
        {"(I4)", {25LL}, "  25"},
        {"(-1PF6.0)", {25.0}, "    3."},  // a half at the tens
    });
}

TEST(FortranFormat, GeneralSwitchesBetweenFixedAndExponent) {
    check_table({
        {"(G12.5)", {12.5}, "  12.500    "},
        {"(G12.5)", {0.0}, "  0.0000    "},
        {"(G12.5)", {0.5}, " 0.50000    "},
        {"(G12.5)", {-0.5}, "-0.50000    "},
        {"(G12.5)", {12345.4}, "  12345.    "},
        {"(G12.5)", {99999.5}, " 0.10000E+06"},  // rounds to 10^5: out of F range
        {"(G12.5)", {1.0e6}, " 0.10000E+07"},
        {"(G12.5)", {0.01}, " 0.10000E-01"},
        {"(G12.5)", {0.099999}, " 0.99999E-01"},
        {"(G12.5)", {0.0999996}, " 0.10000    "},  // rounds up into F range
        {"(1PG12.5)", {12.5}, "  12.500    "},      // the scale factor only acts on the E form
        {"(1PG12.5)", {1.0e6}, " 1.00000E+06"},
        {"(G6.1)", {42LL}, "    42"},              // an integer is written as Iw
        {"(G5.1)", {std::string("ab")}, "   ab"},  // text as Aw
    });
}

TEST(FortranFormat, TextBlanksLiteralsAndSpecialValues) {
    check_table({
        {"(A)", {std::string("abc")}, "abc"},
        {"(A5)", {std::string("abc")}, "  abc"},
        {"(A2)", {std::string("abc")}, "ab"},
        {"(A,2X,'=',I3)", {std::string("a"), 5LL}, "a  =  5"},
        {"(I2,3X)", {5LL}, " 5"},  // positions skipped at the end of a record are not written
        {"('It''s',1X,\"say \"\"hi\"\"\")", {}, "It's say \"hi\""},
        {"(A3)", {1.0}, "***"},
        {"(F10.3)", {std::numeric_limits<double>::infinity()}, "  Infinity"},
        {"(F4.1)", {-std::numeric_limits<double>::infinity()}, "-Inf"},
        {"(E12.4)", {std::nan("")}, "         NaN"},
        {"(i3,f5.1,a)", {7LL, 2.0, std::string("x")}, "  7  2.0x"},  // descriptors in lower case
    });
}

TEST(FortranFormat, RecordsRepeatsReversionAndTermination) {
    check_table({
        // Format reversion: each pass over the group starts a new record.
        {"(3(1X,1PE12.5))",
         {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0},
         "  1.00000E+00  2.00000E+00  3.00000E+00\n"
         "  4.00000E+00  5.00000E+00  6.00000E+00\n"
         "  7.00000E+00  8.00000E+00  9.00000E+00"},
        {"(3(1X,1PE12.5))", {1.0, 2.0, 3.0, 4.0}, "  1.00000E+00  2.00000E+00  3.00000E+00\n  4.00000E+00"},
        // Reversion restarts at the last top-level group, with its repeat count.
        {"('head',I2,2(I3))", {1LL, 2LL, 3LL, 4LL, 5LL, 6LL}, "head 1  2  3\n  4  5\n  6"},
        {"(I3,I3)", {1LL, 2LL, 3LL}, "  1  2\n  3"},
        // The scale factor survives reversion (F values stay multiplied by 100).
        {"(2PE10.2,(F6.1))", {1.5, 2.0, 3.0}, "  15.0E-01 200.0\n 300.0"},
        {"(1PE12.5,F8.3)", {12.5, 1.5}, " 1.25000E+01  15.000"},
        {"(1PE12.5,0PF8.3)", {12.5, 1.5}, " 1.25000E+01   1.500"},
        {"(2(I1,2A1))", {1LL, std::string("a"), std::string("b"), 2LL, std::string("c"), std::string("d")},
         "1ab2cd"},
        {"(3I2)", {1LL, 2LL, 3LL, 4LL}, " 1 2 3\n 4"},
        {"(I2/I2)", {1LL, 2LL}, " 1\n 2"},
        {"(I2,2/I2)", {1LL, 2LL}, " 1\n\n 2"},
        // Output stops at the first data descriptor without an item.
        {"('a=',I2,' b=',I2)", {1LL}, "a= 1 b="},
        {"(A)", {}, ""},
        {"('hello')", {}, "hello"},
        {"(/)", {}, "\n"},
    });
    EXPECT_EQ(format_text("(2I3)", {1LL, 2LL, 3LL}), "  1  2\n  3");
}

TEST(FortranFormat, MalformedFormatsAreRejected) {
    const std::vector<format_item> one{1LL};
    for (const char* bad : {"I5", "(Q5)", "(F5)", "(E12)", "(I5", "(3(I2)", "('abc)", "(E0.3)", "(0I2)",
                            "(A5.2)", "(I5))", "(P)", "(-2I3)"})
        EXPECT_THROW(numerics::format_records(bad, one), std::invalid_argument) << bad;
    // Items but nothing to write them with: Fortran stops with an error as well.
    EXPECT_THROW(numerics::format_records("('x')", one), std::invalid_argument);
    const std::vector<format_item> three{1LL, 2LL, 3LL};
    EXPECT_THROW(numerics::format_records("(I2,2('x'))", three), std::invalid_argument);
}

// A table writer builds its format from its column count: 30 columns a mode of
// 211 modes is a repeat count of 6330, far above any field width. Counts are
// bounded by the int range only; a width still sizes one field and stays at
// 1000 at most.
TEST(FortranFormat, RepeatCountsOfLargeTablesAreAccepted) {
    for (const int count : {999, 1000, 1001, 1020, 6330, 100000}) {
        SCOPED_TRACE(count);
        std::vector<format_item> items{std::string("# Mode number:")};
        for (int i = 1; i <= count; ++i) items.emplace_back(static_cast<long long>(i));
        const auto records = numerics::format_records("(A14," + std::to_string(count) + "I14)", items);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].size(), 14u * static_cast<std::size_t>(count + 1));
        EXPECT_EQ(records[0].substr(0, 28), "# Mode number:             1");
        EXPECT_EQ(records[0].substr(records[0].size() - 14), numerics::format_text("(I14)", {count + 0LL}));
        // The same count on a group and on blanks.
        const auto grouped = numerics::format_records("(A14," + std::to_string(count) + "(I14))", items);
        EXPECT_EQ(grouped, records);
    }
    EXPECT_EQ(format_text("(2000X,I1)", {7LL}), std::string(2000, ' ') + "7");
    EXPECT_EQ(format_text("(2147483647I2)", {1LL, 2LL}), " 1 2");
    for (const char* bad : {"(2147483648I2)", "(I1001)", "(F1001.2)", "(E20.1001)", "(I5.1001)"})
        EXPECT_THROW(numerics::format_records(bad, std::vector<format_item>{1LL}), std::invalid_argument) << bad;
    EXPECT_EQ(format_text("(I1000)", {5LL}), std::string(999, ' ') + "5");
}

// The compiled group writes exactly what the interpreted format writes, for a
// row of single-precision values of every magnitude (three-digit exponents,
// zero, negative zero, halves) and for the other real descriptors.
TEST(RealFieldFormat, RowsMatchTheRepeatedFormat) {
    const numerics::real_field_format field("(1X,1PE12.5)");
    EXPECT_EQ(field.field_length(), 13);
    const std::vector<float> row{123.457f, -0.00123457f, 0.0f, -0.0f, 1.0e-30f, -3.0e38f, 2.5f, 1.0e-40f,
                                 std::numeric_limits<float>::infinity()};
    std::vector<format_item> items;
    for (const float v : row) items.emplace_back(static_cast<double>(v));
    std::string compiled;
    field.append_row(compiled, row);
    EXPECT_EQ(compiled, numerics::format_records("(9(1X,1PE12.5))", items).front());
    EXPECT_EQ(compiled.substr(0, 26), "  1.23457E+02 -1.23457E-03");

    std::mt19937 random(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-120, 120);
    for (const char* format : {"(1X,1PE12.5)", "(2X,F10.3)", "(E14.6)", "(ES11.3)", "(1X,G12.4)", "(3X,-1PE12.4)"}) {
        const numerics::real_field_format compiled_format(format);
        for (int i = 0; i < 200; ++i) {
            const double v = mantissa(random) * std::pow(10.0, exponent(random));
            std::string out;
            compiled_format.append(out, v);
            EXPECT_EQ(out, format_text(format, {v})) << format << " " << v;
        }
    }
}

// Digits of 1PE12.5 for random doubles and singles of every magnitude against
// std::to_chars, which rounds the exact binary value correctly (it differs
// only at exact halves, which random values do not hit); the exact halves
// themselves go away from zero.
TEST(RealFieldFormat, SixSignificantDigitsAgreeWithCorrectRounding) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-60, 60);
    const numerics::real_field_format field("(1X,1PE12.5)");
    for (int i = 0; i < 200000; ++i) {
        double v = mantissa(random) * std::pow(10.0, exponent(random));
        if (i % 2 == 1 && v > 1e-37 && v < 1e38) v = static_cast<double>(static_cast<float>(v));
        if (i % 3 == 0) v = -v;
        char buffer[128];
        // An exact half at the sixth digit (singles hit them) goes away from
        // zero: seen in the long expansion as 5 followed by zeros only.
        const auto long_end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v),
                                            std::chars_format::scientific, 60).ptr;
        const std::string expansion(buffer, long_end);
        const bool half = expansion[7] == '5' && expansion.find_first_not_of('0', 8) == expansion.find('e');
        const double away = half ? v + std::copysign(std::pow(10.0, std::stoi(expansion.substr(63)) - 6), v) : v;
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, away, std::chars_format::scientific, 5).ptr;
        std::string expected(buffer, end);  // d.ddddde+xx
        const auto e = expected.find('e');
        const int power = std::stoi(expected.substr(e + 1));
        std::string written;
        field.append(written, v);
        ASSERT_EQ(written.substr(0, written.find('E')), std::string(v < 0 ? " " : "  ") + expected.substr(0, e)) << v;
        ASSERT_EQ(std::stoi(written.substr(written.find('E') + 1)), power) << v;
    }
    for (const auto& [v, text] : {std::pair{2.5, "  2.50000E+00"}, std::pair{0.0000152587890625, "  1.52588E-05"},
                                  std::pair{999999.5, "  1.00000E+06"}, std::pair{1234565.0, "  1.23457E+06"},
                                  std::pair{-1234565.0, " -1.23457E+06"}, std::pair{1234575.0, "  1.23458E+06"}}) {
        std::string written;
        field.append(written, v);
        EXPECT_EQ(written, text) << v;
    }
}

TEST(RealFieldFormat, OnlyOneRealFieldGroupsAreAccepted) {
    for (const char* bad : {"(I5)", "(A)", "(2E12.5)", "(1X,E12.5,1X)", "(E12.5,F5.1)", "('x',F5.1)", "(1X)", "(F5"}) {
        EXPECT_THROW(numerics::real_field_format{bad}, std::invalid_argument) << bad;
    }
}

TEST(ListDirectedOutput, OneConventionMatchingTheLog) {
    EXPECT_EQ(numerics::list_directed_record({std::string("Eigenvalue"), 3LL, 1.5, -2.0e-5}),
              " Eigenvalue 3 1.5 -2e-05");
    EXPECT_EQ(numerics::list_directed_record({1LL, 2LL, std::string(" x"), std::string("y")}), " 1 2 xy");
    EXPECT_EQ(numerics::list_directed_record({}), " ");
}

TEST(ListDirectedOutput, RealsReadBackBitForBit) {
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-300, 300);
    std::vector<double> values(200);
    for (auto& v : values) v = std::ldexp(mantissa(random), exponent(random));
    values[0] = 0.1;
    values[1] = std::numeric_limits<double>::denorm_min();
    values[2] = std::numeric_limits<double>::max();
    std::string text;
    for (double v : values) text += numerics::list_directed_record({v}) + "\n";
    std::istringstream in(text);
    numerics::list_reader reader(in);
    std::vector<double> back(values.size());
    ASSERT_TRUE(reader.read_values(back));
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(back[i], values[i]) << i;
}

TEST(ListDirectedInput, ParseRealAndInteger) {
    struct real_case {
        const char* word;
        std::optional<double> value;
    };
    const real_case reals[] = {
        {"1d3", 1000.0}, {"1.5,2", 1.5}, {".5", 0.5}, {"5.", 5.0}, {"-1.25E-2", -0.0125}, {"+2D+1", 20.0},
        {"  7", 7.0},    {"3/", 3.0},    {"0.1", 0.1}, {"1e-400", 0.0}, {"-0", 0.0},
        {"1e400", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"1e", std::nullopt},
        {".", std::nullopt}, {"1.5x", std::nullopt}, {"--1", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1.0+3", std::nullopt}, {"0x10", std::nullopt}, {"3*2", std::nullopt},
    };
    for (const auto& c : reals) EXPECT_EQ(numerics::parse_real(c.word), c.value) << c.word;

    struct integer_case {
        const char* word;
        std::optional<long long> value;
    };
    const integer_case integers[] = {
        {"42", 42},           {"-7", -7},           {"+3", 3},      {"12,3", 12},
        {"2.5", std::nullopt}, {"1e3", std::nullopt}, {"5.", std::nullopt}, {"", std::nullopt},
        {"9223372036854775807", std::numeric_limits<long long>::max()},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : integers) EXPECT_EQ(numerics::parse_integer(c.word), c.value) << c.word;

    // Float targets are rounded once from the text: through double this decimal
    // would land on the half between two floats and round to the even one.
    EXPECT_EQ(numerics::parse_real_float("1.000000178813934326171874"), 1.00000011920928955078125f);
    EXPECT_EQ(numerics::parse_real_float("1e-50"), 0.0f);
    EXPECT_EQ(numerics::parse_real_float("1e50"), std::nullopt);
}

TEST(ListReader, ReadContinuesOverRecordsAndSkipsTheRestOfItsLast) {
    std::istringstream in("1 2\n3 4 5\n6\r\n\n7,\t8 , 9\n");
    numerics::list_reader reader(in);
    double a = 0, b = 0, c = 0;
    int d = 0;
    ASSERT_TRUE(reader.read({&a, &b, &c}));
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 2.0);
    EXPECT_EQ(c, 3.0);
    EXPECT_EQ(reader.records_read(), 2);
    ASSERT_TRUE(reader.read({&d}));  // "4 5" were skipped
    EXPECT_EQ(d, 6);
    long long e = 0, f = 0, g = 0;
    ASSERT_TRUE(reader.read({&e, &f, &g}));  // over an empty record, commas and TABs
    EXPECT_EQ(e, 7);
    EXPECT_EQ(f, 8);
    EXPECT_EQ(g, 9);
    EXPECT_EQ(reader.records_read(), 5);
    EXPECT_TRUE(reader.eof());
    EXPECT_FALSE(reader.read({&a}));
}

TEST(ListReader, NullsRepeatsAndSlash) {
    std::istringstream in("1,,3\n,5\n3*2.5 1\n2* 7\n1 2 / 3\n4\n");
    numerics::list_reader reader(in);
    double v[4] = {9, 9, 9, 9};
    ASSERT_TRUE(reader.read({&v[0], &v[1], &v[2]}));
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 9.0);  // null value: unchanged
    EXPECT_EQ(v[2], 3.0);
    ASSERT_TRUE(reader.read({&v[0], &v[1]}));  // a leading comma is a null too
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 5.0);
    ASSERT_TRUE(reader.read_values(v));
    EXPECT_EQ(v[0], 2.5);
    EXPECT_EQ(v[1], 2.5);
    EXPECT_EQ(v[2], 2.5);
    EXPECT_EQ(v[3], 1.0);
    ASSERT_TRUE(reader.read({&v[0], &v[1], &v[2]}));  // two nulls then 7
    EXPECT_EQ(v[0], 2.5);
    EXPECT_EQ(v[1], 2.5);
    EXPECT_EQ(v[2], 7.0);
    ASSERT_TRUE(reader.read_values(v));  // the slash ends the READ
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 7.0);
    EXPECT_EQ(v[3], 1.0);
    ASSERT_TRUE(reader.read({&v[0]}));
    EXPECT_EQ(v[0], 4.0);
}

TEST(ListReader, BadValuesStringsAndEndOfFile) {
    std::istringstream in("2.5 3\n4\n'It''s here' word \"dq\" 1.000000178813934326171874\nheader\n1 2\n");
    numerics::list_reader reader(in);
    int n = -1;
    EXPECT_FALSE(reader.read({&n}));  // "2.5" is no integer
    EXPECT_EQ(n, -1);
    ASSERT_TRUE(reader.read({&n}));  // the bad record was left
    EXPECT_EQ(n, 4);
    std::string s1, s2, s3;
    float f = 0;
    ASSERT_TRUE(reader.read({&s1, &s2, &s3, &f}));
    EXPECT_EQ(s1, "It's here");
    EXPECT_EQ(s2, "word");
    EXPECT_EQ(s3, "dq");
    EXPECT_EQ(f, 1.00000011920928955078125f);
    ASSERT_TRUE(reader.skip_record());
    EXPECT_TRUE(reader.read({}));  // an empty READ skips one record as well
    EXPECT_TRUE(reader.eof());
    EXPECT_FALSE(reader.skip_record());

    std::istringstream short_input("1 2\n");
    numerics::list_reader partial(short_input);
    double a = 0, b = 0, c = -1;
    EXPECT_FALSE(partial.read({&a, &b, &c}));
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 2.0);
    EXPECT_EQ(c, -1.0);

    std::istringstream quoted_number("'1.5'\n99999999999\n");
    numerics::list_reader strict(quoted_number);
    EXPECT_FALSE(strict.read({&a}));  // a quoted string is no number
    EXPECT_FALSE(strict.read({&n}));  // out of the range of int
}

// A single-precision value keeps its text, for messages that name it as the
// file wrote it (1e-300 reads as 0 in single precision), repeat count
// included; a null value keeps its value and says it is one, with its item.
TEST(ListReader, SinglePrecisionValuesKeepTheirText) {
    using written = numerics::value_as_written;
    std::istringstream rows("1e-300 0.1,, 2*2.5 2* 7 /\n'2'\n");
    numerics::list_reader texts(rows);
    numerics::float_and_text tiny, tenth, null{5.0f, {}}, twice[2], nulls[2]{{3.0f, {}}, {4.0f, {}}}, slashed{6.0f, {}};
    float seven = 0.0f;
    ASSERT_TRUE(texts.read({&tiny, &tenth, &null, &twice[0], &twice[1], &nulls[0], &nulls[1], &seven, &slashed}));
    EXPECT_EQ(tiny.value, 0.0f);
    EXPECT_EQ(tiny.text, "1e-300");
    EXPECT_EQ(tiny.kind, written::number);
    EXPECT_EQ(tenth.value, 0.1f);
    EXPECT_EQ(tenth.text, "0.1");
    EXPECT_EQ(null.value, 5.0f);
    EXPECT_TRUE(null.text.empty());
    EXPECT_EQ(null.kind, written::null);
    for (const auto& t : twice) {
        EXPECT_EQ(t.value, 2.5f);
        EXPECT_EQ(t.text, "2*2.5");
    }
    EXPECT_EQ(nulls[0].value, 3.0f);
    EXPECT_EQ(nulls[1].value, 4.0f);
    for (const auto& t : nulls) {
        EXPECT_EQ(t.text, "2*");
        EXPECT_EQ(t.kind, written::null);
    }
    EXPECT_EQ(seven, 7.0f);
    EXPECT_EQ(slashed.value, 6.0f);  // after the slash: not reached
    EXPECT_TRUE(slashed.text.empty());
    EXPECT_EQ(slashed.kind, written::not_reached);
    EXPECT_FALSE(texts.read({&tiny}));  // a quoted string is no number
}

// The read that keeps every value's text, for lines that name a value as the
// file writes it: quotes, repeat counts, exponent letters and digits as in
// the record; each value with its kind, its record and whether it starts
// that record. Values that are no number and bad repeat counts go on, a bad
// count as one value in its own place; only the end of the file fails the
// READ.
TEST(ListReader, ValuesKeepTheirTextKindAndRecord) {
    using written = numerics::value_as_written;
    std::istringstream in("-7.09731492e+02 '8.08442746e+02' nan 1e400 -Inf\n"
                          "  #2 other, 2*1.5D0 ,, 0*3 1.0e-50\n"
                          "5 / 6\n"
                          "7\n");
    numerics::list_reader reader(in);
    std::vector<written> texts{{written::number, "stale", 9, true}};
    std::array<double, 14> v{};
    v[13] = -1.0;
    ASSERT_TRUE(reader.read_values(std::span<double>(v), texts));
    const struct {
        written::kind_t kind;
        const char* text;
        int record;
        bool starts_record;
    } expected[] = {
        {written::number, "-7.09731492e+02", 1, true},
        {written::not_a_number, "'8.08442746e+02'", 1, false},
        {written::not_a_number, "nan", 1, false},
        {written::beyond_range, "1e400", 1, false},
        {written::beyond_range, "-Inf", 1, false},
        {written::not_a_number, "#2", 2, true},
        {written::not_a_number, "other", 2, false},
        {written::number, "2*1.5D0", 2, false},
        {written::number, "2*1.5D0", 2, false},
        {written::null, "", 2, false},
        {written::not_a_number, "0*3", 2, false},  // a bad repeat count with its value: one item
        {written::number, "1.0e-50", 2, false},
        {written::number, "5", 3, true},
        {written::not_reached, "", 0, false},  // after the slash
    };
    ASSERT_EQ(texts.size(), 14u);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(texts[k].kind, expected[k].kind);
        EXPECT_EQ(texts[k].text, expected[k].text);
        EXPECT_EQ(texts[k].record, expected[k].record);
        EXPECT_EQ(texts[k].starts_record, expected[k].starts_record);
        // The second value of "2*1.5D0" is the same item again.
        EXPECT_EQ(texts[k].repeated, k == 8);
    }
    // The value as written once: without its repeat count, with its quotes.
    EXPECT_EQ(texts[7].value_text(), "1.5D0");
    EXPECT_EQ(texts[1].value_text(), "'8.08442746e+02'");
    EXPECT_EQ(texts[10].value_text(), "0*3");  // no count: the whole item
    EXPECT_EQ(v[0], -709.731492);
    EXPECT_EQ(v[7], 1.5);
    EXPECT_EQ(v[11], 1e-50);
    EXPECT_EQ(v[12], 5.0);
    EXPECT_EQ(v[13], -1.0);  // not reached: the target keeps its value
    for (const std::size_t k : {1u, 2u, 3u, 4u, 5u, 6u, 10u}) EXPECT_TRUE(std::isnan(v[k])) << k;
    EXPECT_EQ(v[9], 0.0);  // the null value keeps its target

    // After a slash the targets keep their values and their texts are not reached;
    // the end of the file fails the READ with the values reached kept.
    std::istringstream slash("1 /\n2\n");
    numerics::list_reader slashed(slash);
    std::array<double, 3> three{0.0, 8.0, 9.0};
    ASSERT_TRUE(slashed.read_values(std::span<double>(three), texts));
    EXPECT_EQ(three, (std::array<double, 3>{1.0, 8.0, 9.0}));
    EXPECT_EQ(texts[1].kind, written::not_reached);
    EXPECT_EQ(texts[1].record, 0);
    EXPECT_FALSE(slashed.read_values(std::span<double>(three), texts));
    EXPECT_EQ(texts[0].text, "2");
    EXPECT_EQ(texts[0].record, 2);
    EXPECT_EQ(texts[1].kind, written::not_reached);
}

// A repeat count that is no count is one value that is no number, in its own
// place and named as the record writes it: the values after it keep their
// places, in the first, a middle and the last column alike. Words that only
// look like counts ("-1*2", "x*3") are no numbers as well. A plain READ fails
// at a bad count; the next READ starts with the next record either way.
TEST(ListReader, ARepeatCountThatIsNoCountStandsInItsOwnPlace) {
    using written = numerics::value_as_written;
    const struct {
        const char* record;
        std::size_t column;  // of the value that is no number
        const char* text;
    } cases[] = {
        {"0*1 20 30 40", 0, "0*1"},
        {"10 0*2 30 40", 1, "0*2"},
        {"10 20 30 0*4", 3, "0*4"},
        {"10 00*7.5 30 40", 1, "00*7.5"},
        {"10 20 0* 40", 2, "0*"},  // a bad count of null values
        {"10 20 0*'a b' 40", 2, "0*'a b'"},
        {"10 99999999999999999999*2 30 40", 1, "99999999999999999999*2"},
        {"10 -1*2 30 40", 1, "-1*2"},
        {"x*3 20 30 40", 0, "x*3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        std::istringstream in(std::string(c.record) + "\n50 60 70 80\n");
        numerics::list_reader reader(in);
        std::array<double, 4> v{};
        std::vector<written> texts;
        ASSERT_TRUE(reader.read_values(std::span<double>(v), texts));
        EXPECT_EQ(reader.records_read(), 1);
        for (std::size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            if (k == c.column) {
                EXPECT_EQ(texts[k].kind, written::not_a_number);
                EXPECT_EQ(texts[k].text, c.text);
                EXPECT_TRUE(std::isnan(v[k]));
            } else {
                EXPECT_EQ(texts[k].kind, written::number);
                EXPECT_EQ(v[k], 10.0 * static_cast<double>(k + 1));
            }
        }
        std::istringstream again(std::string(c.record) + "\n50 60 70 80\n");
        numerics::list_reader plain(again);
        std::array<double, 4> w{};
        EXPECT_FALSE(plain.read_values(std::span<double>(w)));
        ASSERT_TRUE(plain.read_values(std::span<double>(w)));
        EXPECT_EQ(w, (std::array<double, 4>{50.0, 60.0, 70.0, 80.0}));
    }
}

// Every reader names a value in one way: the item as written, repeat count
// included; a null value by its item and the value its target keeps; a
// target after a slash by the value it keeps.
TEST(ValueName, ItemsAsWrittenAndNullValuesWithTheValueTheyLeave) {
    using written = numerics::value_as_written;
    const struct {
        written::kind_t kind;
        const char* text;
        const char* name;
    } cases[] = {
        {written::number, "2*1.5", "2*1.5"},
        {written::beyond_range, "2*1e400", "2*1e400"},
        {written::not_a_number, "0*1", "0*1"},
        {written::not_a_number, "'2.5'", "'2.5'"},
        {written::null, "2*", "2* (a null value, read as 0)"},
        {written::null, "", "(a null value, read as 0)"},
        {written::not_reached, "", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(numerics::value_name(c.kind, c.text, "0"), c.name) << c.text;
    EXPECT_EQ(numerics::refused_value_text("chord", written::beyond_range, "2*1e400", "0",
                                           " - a positive finite chord is expected"),
              "chord 2*1e400 - a positive finite chord is expected");
    EXPECT_EQ(numerics::refused_value_text("chord", written::not_a_number, "0*1", "0", " - never"),
              "chord 0*1 is not a number");
    EXPECT_EQ(numerics::refused_value_text("chord", written::null, "2*", "0", " - a positive finite chord is expected"),
              "chord 2* (a null value, read as 0) - a positive finite chord is expected");
}

// The kind of a word read as a real: a number, a number beyond double
// precision or an infinity (a reader names what its target expects), or no
// number at all (a word, "nan", a quoted number).
TEST(ParseRealKind, NumbersBeyondRangeAreToldFromTextsThatAreNoNumber) {
    using written = numerics::value_as_written;
    const std::vector<std::pair<std::string, written::kind_t>> cases = {
        {"1.5", written::number},          {"5.", written::number},          {".5", written::number},
        {"-1E+40", written::number},       {"2147483648", written::number},  {"+1.0d-50", written::number},
        {"1e400", written::beyond_range},  {"7D400", written::beyond_range}, {"inf", written::beyond_range},
        {"-Infinity", written::beyond_range}, {"INF", written::beyond_range},
        {"nan", written::not_a_number},    {"NaN", written::not_a_number},   {"'1.5'", written::not_a_number},
        {"\"1.5\"", written::not_a_number}, {"low", written::not_a_number}, {"", written::not_a_number},
        {"-", written::not_a_number},      {".", written::not_a_number},     {"1e", written::not_a_number},
        {"1e+", written::not_a_number},    {"e5", written::not_a_number},    {"1.5x", written::not_a_number},
        {"infinite", written::not_a_number},
    };
    for (const auto& [text, kind] : cases) {
        double value = 0.0;
        EXPECT_EQ(numerics::parse_real_kind(text, value), kind) << text;
        EXPECT_EQ(std::isnan(value), kind != written::number) << text;
    }
    double value = 0.0;
    ASSERT_EQ(numerics::parse_real_kind("-1E+40", value), written::number);
    EXPECT_EQ(value, -1e40);
}

}  // namespace
