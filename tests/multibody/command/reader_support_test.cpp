#include "multibody/command/reader_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

using multibody::command_file_type;
using multibody::command_line_type;

// What a rule gave for a word: the number (`expected`), or else the fault
// `expected_fault` with the target left as it was.
constexpr std::int32_t untouched = 77;
void expect_outcome(const std::optional<std::string>& fault, std::int32_t value, std::optional<std::int32_t> expected,
                    const char* expected_fault) {
    if (expected) {
        EXPECT_EQ(fault, std::nullopt);
        EXPECT_EQ(value, *expected);
    } else {
        EXPECT_EQ(fault, std::optional<std::string>(expected_fault));
        EXPECT_EQ(value, untouched);
    }
}

// One rule for every whole number of the model file: the number, however it
// is written, must be whole and of the int32 range.
TEST(ReaderSupport, WholeNumberRule) {
    const struct {
        const char* word;
        std::optional<std::int32_t> value;  // nullopt: refused with `fault`
        const char* fault;
    } cases[] = {
        {"2", 2, nullptr},
        {"2.0", 2, nullptr},
        {"2e0", 2, nullptr},
        {"-3", -3, nullptr},
        {"2147483647", 2147483647, nullptr},
        {"-2147483648", -2147483647 - 1, nullptr},
        {"1.2", std::nullopt, "node 1.2 is not a whole number"},
        {"1.5", std::nullopt, "node 1.5 is not a whole number"},
        {"two", std::nullopt, "node two is not a whole number"},
        {"nan", std::nullopt, "node nan is not a whole number"},
        {"2147483648", std::nullopt, "node 2147483648 is above 2147483647"},
        {"-2147483649", std::nullopt, "node -2147483649 is below -2147483648"},
        {"1e308", std::nullopt, "node 1e308 is above 2147483647"},
        {"inf", std::nullopt, "node inf is above 2147483647"},
        {"-1e400", std::nullopt, "node -1e400 is below -2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::int32_t value = untouched;
        const std::optional<std::string> fault = multibody::whole_number_fault("node", c.word, value);
        expect_outcome(fault, value, c.value, c.fault);
    }
}

// Words that a reader rounds or truncates on purpose keep their fraction's
// rounding; only a word, nan or a whole number beyond int32 after it is
// refused.
TEST(ReaderSupport, RoundedNumberRule) {
    using multibody::whole_number;
    const struct {
        const char* word;
        whole_number mode;
        std::optional<std::int32_t> value;  // nullopt: refused with `fault`
        const char* fault;
    } cases[] = {
        {"49.4", whole_number::round, 49, nullptr},
        {"2.5", whole_number::round, 3, nullptr},
        {"-2.5", whole_number::round, -3, nullptr},
        {"1.9", whole_number::truncate, 1, nullptr},
        {"-1.9", whole_number::truncate, -1, nullptr},
        {"3e0", whole_number::round, 3, nullptr},
        {"2147483647.4", whole_number::round, 2147483647, nullptr},
        {"2147483647.9", whole_number::truncate, 2147483647, nullptr},
        {"-2147483648.4", whole_number::round, -2147483647 - 1, nullptr},
        {"2147483647.5", whole_number::round, std::nullopt, "count 2147483647.5 is above 2147483647"},
        {"2147483648", whole_number::truncate, std::nullopt, "count 2147483648 is above 2147483647"},
        {"-2147483648.5", whole_number::round, std::nullopt, "count -2147483648.5 is below -2147483648"},
        {"1e308", whole_number::round, std::nullopt, "count 1e308 is above 2147483647"},
        {"-1e400", whole_number::round, std::nullopt, "count -1e400 is below -2147483648"},
        {"inf", whole_number::truncate, std::nullopt, "count inf is above 2147483647"},
        {"two", whole_number::round, std::nullopt, "count two is not a whole number"},
        {"nan", whole_number::truncate, std::nullopt, "count nan is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::int32_t value = untouched;
        const std::optional<std::string> fault = multibody::rounded_number_fault("count", c.word, c.mode, value);
        expect_outcome(fault, value, c.value, c.fault);
    }
}

command_line_type command_of(const std::string& text) {
    command_line_type command;
    multibody::split_into_words(text, command);
    return command;
}

// A word that is no whole number refuses the model at its line with the one
// line that names the command and the word as written; a missing word is the
// caller's to handle.
TEST(ReaderSupport, ReadWholeCountRefusesAtItsLine) {
    command_file_type file;
    file.name = "m.kmf";
    file.line_number = 12;
    const struct {
        const char* text;
        int word;
        const char* line;  // nullptr: read as 3
    } cases[] = {
        {"set 1 3", 3, nullptr},
        {"set 1 3.0", 3, nullptr},
        {"set 1 0.4", 3, " *** ERROR *** Error reading parameters in command line: set 1 - the subset 0.4 is not a "
                         "whole number. Line number: 12 Masterfile name: m.kmf"},
        {"set 1 2147483648", 3, " *** ERROR *** Error reading parameters in command line: set 1 - the subset "
                                "2147483648 is above 2147483647. Line number: 12 Masterfile name: m.kmf"},
        {"set 1 two", 3, " *** ERROR *** Error reading parameters in command line: set 1 - the subset two is not a "
                         "whole number. Line number: 12 Masterfile name: m.kmf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        numerics::log_capture log;
        std::int32_t value = 0;
        if (c.line == nullptr) {
            EXPECT_TRUE(multibody::read_whole_count(&file, command_of(c.text), c.word, "subset", value));
            EXPECT_EQ(value, 3);
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        try {
            multibody::read_whole_count(&file, command_of(c.text), c.word, "subset", value);
            ADD_FAILURE() << "not refused";
        } catch (const numerics::model_error& error) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
            EXPECT_EQ(error.logged_error_lines(), 1);
        }
    }
    numerics::log_capture log;
    std::int32_t value = 5;
    EXPECT_FALSE(multibody::read_whole_count(&file, command_of("set 1"), 3, "subset", value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{" *** ERROR *** Not correct number of parameters in command line",
                                                     " *** ERROR *** Error reading parameters in command line: set 1"}));
}

// A word that is no number refuses the model where its reader only limits
// the value; any number is left to that reader, however large.
TEST(ReaderSupport, RefuseUnlessNumber) {
    command_file_type file;
    file.name = "m.kmf";
    file.line_number = 4;
    numerics::log_capture log;
    for (const char* text : {"switch 1e308", "switch -0.4", "switch"}) {
        multibody::refuse_unless_number(&file, command_of(text), 2, "switch");
    }
    EXPECT_TRUE(log.lines().empty());
    for (const char* word : {"on", "nan", "1e400"}) {
        SCOPED_TRACE(word);
        numerics::log_capture refused;
        EXPECT_THROW(multibody::refuse_unless_number(&file, command_of(std::string("switch ") + word), 2, "switch"),
                     numerics::model_error);
        ASSERT_EQ(refused.lines().size(), 1u);
        EXPECT_TRUE(refused.lines()[0].starts_with(" *** ERROR *** Error reading parameters in command line: switch - "
                                                   "the switch " + std::string(word)));
    }
}

}  // namespace
