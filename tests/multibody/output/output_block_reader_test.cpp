/*
 * Feeds short command texts to the output block reader and to the output_at_time reader, then
 * checks what each leaves behind: the filled output set, the log lines and the word at which the
 * caller goes on. read_output_block supplies a simulation length and a time step, since the
 * recording window is given in seconds and kept in steps. The texts start after the begin line,
 * and some carry a line behind "end" to show where the reading stopped.
 */
#include "multibody/output/output_block_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output_fixture.hpp"

namespace {

using k2test::block_run;
using k2test::line_error;
using k2test::run_block;
using multibody::output_block_type;

// Log lines are compared as whole strings, so the leading blank and the spelling must match the
// reader's text exactly.
const std::string success_1 = " output commands read with succes";
const std::string success_2 = " Output commands read";
const std::string stop_equals_start =
    " In output, time stop equals time start - time stop set to simulation length!";

// T = 10 s and dt = 0.02 s: 500 output steps.
block_run read_output_block(const std::string& text, output_block_type& set, double T = 10.0, double dt = 0.02) {
    // The set is captured by reference: the caller inspects it after the run, and can pass the
    // same set again to see what a second reading replaces.
    return run_block(text, [&](multibody::command_file_type*& current) {
        multibody::read_output_block(current, set, T, dt);
    });
}

TEST(OutputBlockReader, RecordingWindowInSteps) {
    struct window_case {
        std::string time_line;
        int first;
        int last;
        std::vector<std::string> log;
    };
    // The first step is start / dt + 1 and the last is stop / dt: 2 / 0.02 = 100 gives 101, and 4
    // / 0.02 gives 200. For "2 2.02" both come to 101, and that equality is what logs the message
    // and moves the last step to 500. "2 2" gives 101 and 100, an empty window that is kept
    // without a message.
    const std::vector<window_case> cases = {
        {"", 1, 500, {success_1, success_2}},
        {"time 2 4 ;\n", 101, 200, {success_1, success_2}},
        {"time 2 20 ;\n", 101, 500, {success_1, success_2}},  // cut to the simulation without a message
        {"time 2 2.02 ;\n", 101, 500, {stop_equals_start, success_1, success_2}},
        {"time 2 2 ;\n", 101, 100, {success_1, success_2}},   // records nothing
        {"time 3 2 ;\n", 151, 100, {success_1, success_2}},
        {"time 0 0 ;\n", 1, 0, {success_1, success_2}},       // no last step
        {"time 2 4 ;\ntime 1 3 ;\n", 51, 150, {success_1, success_2}},  // the last line wins
    };
    for (const auto& c : cases) {
        output_block_type set;
        const auto run = read_output_block(c.time_line + "end ;\nnext ;\n", set);
        EXPECT_EQ(set.first_step, c.first) << c.time_line;
        EXPECT_EQ(set.last_step, c.last) << c.time_line;
        EXPECT_EQ(run.log, c.log) << c.time_line;
        // The reader consumes the "end" line itself and stops there, so the caller resumes at the
        // line behind it.
        EXPECT_EQ(run.next_word, "next");
    }
}

TEST(OutputBlockReader, WindowWithoutSimulationLengthOrTimeStep) {
    // No simulation length yet: no last step, and a time line cannot give one.
    output_block_type set;
    read_output_block("time 2 4 ;\nend ;\n", set, 0.0, 0.02);
    // The start needs the time step alone, so 2 / 0.02 + 1 still gives 101 although the simulation
    // length is 0.
    EXPECT_EQ(set.first_step, 101);
    EXPECT_EQ(set.last_step, 0);

    // No time step read yet (no newmark settings): no time maps onto a step,
    // and huge times do not overflow the step numbers.
    output_block_type no_dt;
    const auto run = read_output_block("time 2 4 ;\nend ;\n", no_dt, 10.0, 0.0);
    // With dt = 0 the time line changes nothing: 1 and 0 are the values a new set starts with.
    EXPECT_EQ(no_dt.first_step, 1);
    EXPECT_EQ(no_dt.last_step, 0);
    output_block_type far;
    // 1e300 / 1e-300 is beyond the range of a double, and the start lies after the stop. The check
    // asks just for a window that does not run forward, which a wrapped step number could break.
    read_output_block("time 1e300 -1e300 ;\nend ;\n", far, 1e300, 1e-300);
    EXPECT_LE(far.last_step, far.first_step);
}

TEST(OutputBlockReader, UnreadableTimeOrBufferEndsTheReadingAndLeavesTheRestToTheCaller) {
    struct bad_case {
        std::string line;
        std::string message;  // the parameter reader's last line
    };
    // The message echoes the first two words of the line: "time 2 x" appears as "time 2", and a
    // lone "buffer" leaves a trailing blank where its second word would be.
    const bad_case cases[] = {
        {"time 2 ;\n", " *** ERROR *** Error reading parameters in command line: time 2"},
        {"time 2 x ;\n", " *** ERROR *** Error reading parameters in command line: time 2"},
        {"buffer ;\n", " *** ERROR *** Error reading parameters in command line: buffer "},
    };
    for (const auto& c : cases) {
        output_block_type set;
        // The bad line stands between two filename lines. Had the reading gone on, the name would
        // be res/b; since it stops, "filename" is the next word the caller sees.
        const auto run = read_output_block("filename res/a ;\nmbdy forcevec tower 1 1 global ;\n" + c.line +
                                  "filename res/b ;\nend ;\n",
                              set);
        EXPECT_EQ(set.filename, "res/a") << c.line;  // values read before stay
        // One forcevec line makes three records, one per component.
        EXPECT_EQ(set.nsensors(), 3) << c.line;
        EXPECT_EQ(set.nchannels, 3) << c.line;       // and are numbered
        EXPECT_EQ(run.next_word, "filename") << c.line;
        // Must be an ASSERT, because back() on an empty log is undefined.
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back(), c.message);
    }
}

TEST(OutputBlockReader, FileNameFormatAndBuffer) {
    output_block_type set;
    const auto run = read_output_block(
        "filename res/first ;\n"
        "data_format velk_binary ;\n"
        "buffer 500 ;\n"
        "filename 'Res/Second' ;\n"
        "end ;\n",
        set);
    EXPECT_EQ(set.filename, "Res/Second");  // quoted text keeps its case; the second line wins
    EXPECT_EQ(set.data_format, "velk_binary");
    ASSERT_TRUE(set.ascii_state);           // created by "buffer" whatever the format
    EXPECT_EQ(set.ascii_state->buffer_scans, 500);
    EXPECT_EQ(run.log, (std::vector<std::string>{success_1, success_2}));

    // A buffer must hold at least one scan and stay allocatable.
    for (const std::string bad : {"0", "-3", "1e12"}) {
        output_block_type b;
        const auto r = read_output_block("buffer " + bad + " ;\nend ;\n", b);
        EXPECT_FALSE(b.ascii_state) << bad;
        EXPECT_EQ(r.log, (std::vector<std::string>{line_error(1), success_1, success_2})) << bad;
    }
    output_block_type rounded;
    read_output_block("buffer 2.5 ;\nend ;\n", rounded);
    EXPECT_EQ(rounded.ascii_state->buffer_scans, 3);  // halves away from zero
}

TEST(OutputBlockReader, UnknownCommandsAndEmptyLines) {
    output_block_type set;
    const auto run = read_output_block(
        ";\n"
        "filenam x ;\n"
        "   ; comment\n"
        "begin mbdy ;\n"
        "end ;\n",
        set);
    EXPECT_EQ(run.log, (std::vector<std::string>{line_error(2) + " - unknown command: filenam",
                                                 line_error(4) + " - unknown command: begin", success_1, success_2}));
}

TEST(OutputBlockReader, SensorLinesOfEveryFamilyBecomeChannelsInLineOrder) {
    output_block_type set;
    const auto run = read_output_block(
        "aero time ;\n"
        "mbdy forcevec tower 1 1 global only 2 # tower base ;\n"
        "aero_mr windspeed_boom rotor1 1 30 2 3 ;\n"
        "mbdy state pos ;\n"        // too few numbers: neglected
        "general time ;\n"
        "body forcevec tower 1 ;\n"
        "wind free_wind 1 0 0 -90 ;\n"
        "aero omega ;\n"
        "end ;\n",
        set);
    ASSERT_EQ(set.nsensors(), 12);
    // Records per accepted line are 1, 3, 3, 1, 3 and 1, which makes 12. "only 2" switches off the
    // first and third forcevec components, so records 2 and 4 have channel 0 and take no number;
    // the two neglected lines add no records and leave no gap.
    const int channels[] = {1, 0, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(set.sensor(i).channel, channels[i - 1]) << i;
    EXPECT_EQ(set.nchannels, 10);
    EXPECT_EQ(set.sensor(1).word(2), "time");
    EXPECT_EQ(set.sensor(2).word(2), "forcevec");
    EXPECT_EQ(set.sensor(5).word(3), "rotor1");
    EXPECT_EQ(set.sensor(8).word(2), "time");
    EXPECT_EQ(set.sensor(9).word(2), "free_wind");
    EXPECT_EQ(set.sensor(12).word(2), "omega");
    // The rejected lines are the fourth and sixth of the text. Their closing messages differ, one
    // with the error prefix and one without, so they cannot share a constant.
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           " *** ERROR *** Not correct number of parameters in command line",
                           " *** ERROR *** Error reading parameters in command line: mbdy state",
                           " *** ERROR ***  in command line 4 Masterfile name: o.kmf",
                           " Output sensor neglected",
                           " *** ERROR *** Not correct number of parameters in command line",
                           " *** ERROR *** Error reading parameters in command line: body forcevec",
                           " *** ERROR ***  in command line 6 Masterfile name: o.kmf",
                           " *** ERROR *** Output sensor neglected",
                           success_1,
                           success_2,
                       }));
}

TEST(OutputBlockReader, ASecondReadingKeepsOnlyItsOwnRecords) {
    output_block_type set;
    read_output_block("aero time ;\naero omega ;\nend ;\n", set);
    read_output_block("aero torque ;\nend ;\n", set);
    // The two records of the first reading are gone rather than extended, and channel numbers
    // start again at 1.
    ASSERT_EQ(set.nsensors(), 1);
    EXPECT_EQ(set.sensor(1).word(2), "torque");
    EXPECT_EQ(set.nchannels, 1);
}

TEST(OutputBlockReader, ABlockCutOffByTheEndOfTheFileEnds) {
    output_block_type set;
    // There is no "end" line. What was read before the cut is kept and numbered, but the success
    // message must not appear, and the caller is handed "exit" as its next word.
    const auto run = read_output_block("filename cut ;\naero time ;\n", set);
    EXPECT_EQ(set.filename, "cut");
    EXPECT_EQ(set.nchannels, 1);
    EXPECT_EQ(run.log.back(), " *** ERROR *** End of file reached inside a block. Line number 2 Masterfile name: o.kmf");
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), success_1), 0);
    EXPECT_EQ(run.next_word, "exit");
}

TEST(OutputAtTimeBlock, TheKindWordOfTheBeginLineDecides) {
    struct kind_case {
        std::string begin;
        std::vector<std::string> log;
        std::string next_word;  // first line left to the caller
        int records;
    };
    // The third word selects the reader. With "aero" the block is read through its "end" and "vrel
    // 1" becomes the one record. In the other cases the body stays unread, so the caller meets
    // "filename" first.
    const std::vector<kind_case> cases = {
        {"begin output_at_time aero 5.0", {" output_at read with succes"}, "next", 1},
        {"begin output_at_time", {}, "filename", 0},
        {"begin output_at_time end", {" Output_at commands read"}, "filename", 0},
        {"begin output_at_time hydro 5", {line_error(0) + " - unknown block: hydro"}, "filename", 0},
    };
    for (const auto& c : cases) {
        output_block_type set;
        const auto begin = k2test::sensor_line(c.begin);
        const auto run = run_block("filename radial ;\nvrel 1 ;\nend ;\nnext ;\n",
                                   [&](multibody::command_file_type*& current) {
                                       multibody::read_output_at_time_block(current, begin, set);
                                   });
        EXPECT_EQ(run.log, c.log) << c.begin;
        EXPECT_EQ(run.next_word, c.next_word) << c.begin;
        EXPECT_EQ(set.nsensors(), c.records) << c.begin;
    }
}

}  // namespace
