/*
 * Checks how log arguments are joined into one record, which sink a line reaches, which lines
 * count as errors, and that stopping the program throws. The sink tests install a capture or a log
 * file, write through the free functions and then inspect what arrived, so the sink has to be in
 * place before the writes.
 */
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Log, RecordsSeparateNumbersFromTextByOneBlank) {
    struct row {
        std::string got;
        std::string want;
    };
    // A record begins with a blank, and one blank separates a number from its neighbour unless the
    // text already brings it: "x", 0.5 gains a blank, while "More than ", 25 does not get a second
    // one. Two texts are joined as they are.
    const row rows[] = {
        {numerics::log_record("*** INFO *** End of file reached. Line number", 12, " Masterfile name: ", "m.kmf"),
         " *** INFO *** End of file reached. Line number 12 Masterfile name: m.kmf"},
        {numerics::log_record("*** ERROR *** More than ", 25, " words in line. Exceeding words ignored"),
         " *** ERROR *** More than 25 words in line. Exceeding words ignored"},
        {numerics::log_record("Processing computation no. ", 3, 5), " Processing computation no. 3 5"},
        {numerics::log_record("x", 0.5, "y"), " x 0.5 y"},
        {numerics::log_record("Using ", "banner 2"), " Using banner 2"},
        {numerics::log_record(-1, 2.5f), " -1 2.5"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(Log, CaptureKeepsLogAndConsoleApart) {
    numerics::log_capture capture;
    numerics::log("*** ERROR *** x ", 1);
    numerics::console("Error opening file: ", "a.kmf");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], " *** ERROR *** x 1");
    ASSERT_EQ(capture.console_lines().size(), 1u);
    EXPECT_EQ(capture.console_lines()[0], " Error opening file: a.kmf");
    EXPECT_TRUE(capture.contains("x 1"));
    // count gives lines, not occurrences: the one record holds *** twice and still counts as 1.
    EXPECT_EQ(capture.count("***"), 1);
}

// Only records that begin with the error prefix count, whether written as a
// record or as a formatted line, and the translation's formatted "Error: "
// lines; warnings, console lines, the prefix further into a line and an
// "Error: " after a blank do not.
TEST(Log, CountsTheErrorLines) {
    numerics::log_capture capture;
    // The counter is created before the writes it must count; the first four below qualify.
    const numerics::error_lines_since since;
    numerics::log("*** ERROR *** one");
    numerics::log_text("*** ERROR *** two, formatted");
    numerics::log_text("   *** ERROR ***");
    numerics::log_text("Error: There is no base node defined.");
    numerics::log("*** WARNING *** not an error");
    numerics::log("Line 3: *** ERROR *** not at the start");
    numerics::log("*** ERRO");
    numerics::log("Error: written as a record, after its blank");
    numerics::log_text("Error in initiating the strucutral daming model.");
    numerics::console("*** ERROR *** on the console");
    EXPECT_EQ(since.count(), 4);
}

TEST(Log, FileSinkWritesLinesAndRefusesUnopenablePath) {
    k2test::scratch_dir dir;
    // The parent directory does not exist, and attaching does not create it.
    EXPECT_FALSE(numerics::attach_log_file(dir.path() / "missing" / "a.log"));
    ASSERT_TRUE(numerics::attach_log_file(dir.path() / "a.log"));
    numerics::log("first");
    numerics::log("second ", 2);
    // Detach before reading, so that the written lines are in the file and later tests do not log
    // to it.
    numerics::detach_log_file();
    EXPECT_FALSE(numerics::log_file_attached());
    EXPECT_EQ(k2test::read_file(dir.path() / "a.log"), " first\n second 2\n");
}

TEST(Log, StopProgramThrowsModelError) {
    EXPECT_THROW(numerics::stop_program("main body not found"), numerics::model_error);
}

}  // namespace
