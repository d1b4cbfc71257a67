/*
 * Checks how an "output_at_time aero" block fills an output set: kind and time come from the begin
 * line, file name and quantity records from the lines below it. The tests go through the local
 * read helper, which runs the block reader on a text and returns the log and the next unread word.
 * Together they show which faults are logged and passed over, which one stops the reading, and
 * what the set holds afterwards.
 */
#include "multibody/output/output_at_aero.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_fixture.hpp"

namespace {

using k2test::line_error;
using multibody::output_block_type;

const std::string success = " output_at read with succes";

// The results arrive in two places: records, time and file name in the caller's set, messages and
// the stopping point in the returned run. Reading does not clear the set for the caller here, so
// each test case starts with a new one.
k2test::block_run read(const std::string& begin, const std::string& text, output_block_type& set) {
    const auto begin_line = k2test::sensor_line(begin);
    return k2test::run_block(text, [&](multibody::command_file_type*& current) {
        multibody::read_output_at_aero(begin_line, current, set);
    });
}

TEST(OutputAtAero, QuantityLinesBecomeRecordsInLineOrder) {
    output_block_type set;
    const auto run = read("begin output_at_time aero 12.5",
                          "filename res/radial ;\n"
                          "secforce 2 1 3 ;\n"
                          "inipos 2 3 ;\n"
                          ";\n"                      // a line without words
                          "vawt_qn 5 ;\n"
                          "filename res/radial2 ;\n"  // the second name wins, records stay
                          "cl 1 99 ;\n"              // numbers beyond the count are ignored
                          "end ;\n"
                          "next ;\n",
                          set);
    // The line without words is the fourth of the block. It is logged but does not stop the
    // reading, so the success message still follows.
    EXPECT_EQ(run.log, (std::vector<std::string>{line_error(4), success}));
    // The end line is consumed, and the caller goes on with the command after it.
    EXPECT_EQ(run.next_word, "next");
    EXPECT_EQ(set.at_kind, "aero");
    EXPECT_EQ(set.at_time, 12.5);
    EXPECT_EQ(set.filename, "res/radial2");
    struct expected_record {
        std::string name;
        std::vector<double> params;  // params 1..3
    };
    // Parameters a quantity does not read stay 0: inipos takes two numbers and leaves the third,
    // and cl takes one, so its 99 is dropped.
    const std::vector<expected_record> records = {
        {"secforce", {2, 1, 3}},
        {"inipos", {2, 3, 0}},
        {"vawt_qn", {1.0, 5.0, 0}},  // blade 1, grid azimuth position 5
        {"cl", {1, 0, 0}},
    };
    ASSERT_EQ(set.nsensors(), 4);
    for (int i = 1; i <= 4; ++i) {
        const auto& record = set.sensor(i);
        EXPECT_EQ(record.word(1), records[i - 1].name);
        EXPECT_TRUE(record.word(2).empty());
        for (int p = 1; p <= 3; ++p) EXPECT_EQ(record.param(p), records[i - 1].params[p - 1]) << i << " " << p;
        EXPECT_EQ(record.channel, 0);
        EXPECT_EQ(record.switched_off, 0);
    }
}

TEST(OutputAtAero, AnUnreadableQuantityLineEndsTheReading) {
    struct bad_case {
        std::string line;
        std::vector<std::string> messages;
    };
    const std::string count = " *** ERROR *** Not correct number of parameters in command line";
    // secforce needs three numbers and inipos two, so both are one short and log the count message
    // first. "one" is present but not a number, which gives only the parameter message. The
    // message repeats the first two words of the line.
    const std::vector<bad_case> cases = {
        {"secforce 2 1 ;", {count, " *** ERROR *** Error reading parameters in command line: secforce 2"}},
        {"inipos 2 ;", {count, " *** ERROR *** Error reading parameters in command line: inipos 2"}},
        {"alfa one ;", {" *** ERROR *** Error reading parameters in command line: alfa one"}},
    };
    for (const auto& c : cases) {
        output_block_type set;
        // The bad line is always the third of the block, after a file name and one good quantity,
        // hence line_error(3) and the one surviving vrel record below.
        const auto run = read("begin output_at_time aero 3", "filename r ;\nvrel 1 ;\n" + c.line + "\ncd 1 ;\nend ;\n", set);
        auto expected = c.messages;
        expected.push_back(line_error(3));
        EXPECT_EQ(run.log, expected) << c.line;
        EXPECT_EQ(run.next_word, "cd") << c.line;  // the rest of the block is left to the caller
        ASSERT_EQ(set.nsensors(), 1) << c.line;
        EXPECT_EQ(set.sensor(1).word(1), "vrel");
    }
}

TEST(OutputAtAero, MissingFileNameUnknownWordsAndEndOfFile) {
    output_block_type set;
    // An unknown word is logged and skipped, unlike an unreadable quantity line, so the reading
    // still reaches the end line. There the absent file name is reported in place of the success
    // message, and the name is "default".
    auto run = read("begin output_at_time aero 3", "vrel 1 ;\npower ;\nend ;\n", set);
    EXPECT_EQ(run.log, (std::vector<std::string>{line_error(2) + " - unknown command: power",
                                                 " *** ERROR *** Not all needed output_at commands present - error"}));
    EXPECT_EQ(set.filename, "default");
    EXPECT_EQ(set.nsensors(), 1);

    output_block_type cut;
    run = read("begin output_at_time aero 3", "filename r ;\nvrel 1 ;\n", cut);
    // Guards the back() call below, which is undefined on an empty vector.
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), " *** ERROR *** End of file reached inside a block. Line number 2 Masterfile name: o.kmf");
    EXPECT_EQ(run.log.size(), 2u);  // the reader's end-of-file note, then the block's error line, once
    // The record read before the text ran out is kept.
    EXPECT_EQ(cut.nsensors(), 1);
}

TEST(OutputAtAero, ABeginLineWithoutATimeDoesNotTakeTheTimeOfAnEarlierBlock) {
    output_block_type earlier;
    // Must run before the loop: a time carried over between calls would then show up as 7.5
    // instead of 0.0.
    read("begin output_at_time aero 7.5", "filename a ;\nend ;\n", earlier);
    EXPECT_EQ(earlier.at_time, 7.5);

    // One begin line lacks the time and the other has a word that is no number. Both log a
    // parameter message, leave the time at 0.0 and still set the kind, and the block is then read
    // through to its success message.
    for (const std::string begin : {"begin output_at_time aero", "begin output_at_time aero soon"}) {
        output_block_type set;
        const auto run = read(begin, "filename b ;\nend ;\n", set);
        EXPECT_EQ(set.at_time, 0.0) << begin;
        EXPECT_EQ(set.at_kind, "aero");
        ASSERT_FALSE(run.log.empty());
        EXPECT_TRUE(run.log.front().starts_with(" *** ERROR *** ")) << begin;  // the parameter message
        EXPECT_EQ(run.log.back(), success) << begin;
    }
}

}  // namespace
