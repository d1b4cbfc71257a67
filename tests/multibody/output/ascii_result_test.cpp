#include "multibody/output/ascii_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "multibody/output/output_step.hpp"
#include "numerics/log.hpp"
#include "output_run.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::output_block_type;

const std::string rule(120, '_');

// The ".sel" header lines 1 to 12, written out by hand from the layout, with
// the test clock (09:05:03 on 17 December 2026).
std::string sel_header(const std::string& result, const std::string& line9) {
    return rule + "\n" + "  Version ID : korvalin2 test 1.0\n" + std::string(60, ' ') + "Time : 09:05:03\n" +
           std::string(60, ' ') + "Date : 17:12.2026\n" + rule + "\n" + "  Result file : " + result + "\n" + rule +
           "\n" + "   Scans    Channels    Time [sec]      Format\n" + line9 + "\n\n" +
           "  Channel   Variable Description               \n\n";
}

// Channel line k with name "ch<k>", unit "m", description "channel <k>":
// number in columns 3-6, name from 13, unit from 44, description from 55.
std::string channel_line(int k) {
    return "     " + std::to_string(k) + "      ch" + std::to_string(k) + std::string(27, ' ') + " m" +
           std::string(9, ' ') + " channel " + std::to_string(k);
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::istringstream in(k2test::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ascii_fixture : ::testing::Test {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    k2test::output_run run;
};

TEST_F(ascii_fixture, HeaderChannelListAndRowsByteForByte) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 2, "velk_ascii", "res/run", 1, 3);
    k2test::send_scans(set, run.context, {{123.457, -0.00123457}, {0.0, 1.0e5}, {-2.5, 7.0}});
    EXPECT_EQ(k2test::read_file(dir.path() / "res/run.sel"),
              sel_header("res/run.dat", "          3      2          0.060       ASCII") + channel_line(1) + "\n" +
                  channel_line(2) + "\n" + rule + "\n");
    EXPECT_EQ(k2test::read_file(dir.path() / "res/run.dat"),
              "  1.23457E+02 -1.23457E-03\n"
              "  0.00000E+00  1.00000E+05\n"
              " -2.50000E+00  7.00000E+00\n");
}

// 7000 scans with the default buffer of 3000: the rows go out when the first
// value of scans 3001 and 6001 arrives, and the last 1000 at "close".
TEST_F(ascii_fixture, SevenThousandScansAreWrittenAs3000And3000And1000) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "velk_ascii", "long", 1, 7000);
    multibody::number_active_sensors(set);
    const multibody::output_value_type blank{};
    multibody::write_sensor_output(1, blank, "open", set, run.context);
    std::vector<std::size_t> lines_before_value;
    for (int s = 1; s <= 7000; ++s) {
        multibody::write_sensor_output(1, blank, "newstep", set, run.context);
        if (s == 3001 || s == 6001) lines_before_value.push_back(lines_of(dir.path() / "long.dat").size());
        multibody::write_sensor_output(1, k2test::channel_value(1, s), s == 1 ? "1" : "", set, run.context);
        if (s == 3001 || s == 6001) lines_before_value.push_back(lines_of(dir.path() / "long.dat").size());
    }
    EXPECT_EQ(lines_before_value, (std::vector<std::size_t>{0, 3000, 3000, 6000}));
    multibody::write_sensor_output(1, blank, "close", set, run.context);
    const auto lines = lines_of(dir.path() / "long.dat");
    ASSERT_EQ(lines.size(), 7000u);
    for (int s : {1, 3000, 3001, 6000, 6001, 7000}) {
        EXPECT_EQ(std::strtod(lines[static_cast<std::size_t>(s - 1)].c_str(), nullptr), s) << s;
    }
}

TEST_F(ascii_fixture, BufferOfOneScanWritesEachScanWhenTheNextBegins) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "velk_ascii", "one", 1, 3);
    set.ascii_state = std::make_unique<multibody::result_buffer_type>();
    set.ascii_state->buffer_scans = 1;
    multibody::number_active_sensors(set);
    const multibody::output_value_type blank{};
    multibody::write_sensor_output(1, blank, "open", set, run.context);
    std::vector<std::size_t> lines;
    for (int s = 1; s <= 3; ++s) {
        multibody::write_sensor_output(1, blank, "newstep", set, run.context);
        multibody::write_sensor_output(1, k2test::channel_value(1, s), s == 1 ? "1" : "", set, run.context);
        lines.push_back(lines_of(dir.path() / "one.dat").size());
    }
    multibody::write_sensor_output(1, blank, "close", set, run.context);
    lines.push_back(lines_of(dir.path() / "one.dat").size());
    EXPECT_EQ(lines, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// A window of one step never sees a value of a second step: "close"
// completes the ".sel" file, which would otherwise keep its header only.
TEST_F(ascii_fixture, OneStepWindowWritesOneRowAndCompletesTheSel) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 2, "velk_ascii", "single", 1, 1);
    k2test::send_scans(set, run.context, {{1.0, 2.0}});
    EXPECT_EQ(lines_of(dir.path() / "single.dat"), (std::vector<std::string>{"  1.00000E+00  2.00000E+00"}));
    const auto sel = lines_of(dir.path() / "single.sel");
    ASSERT_EQ(sel.size(), 15u);
    EXPECT_EQ(sel[8], "          1      2          0.020       ASCII");
    EXPECT_EQ(sel[12], channel_line(1));
    EXPECT_EQ(sel[13], channel_line(2));
    EXPECT_EQ(sel[14], rule);
}

// Through the output step: general "time" and "constant" sensors, window
// from step 5; steps 1 to 4 only count scans, the file starts at step 5.
TEST_F(ascii_fixture, FirstOutputStepFiveStartsTheFileThere) {
    output_block_type& set = multibody::append_output_set(run.lists.output_sets);
    multibody::grow_sensor_list(set, 2);
    set.sensor(1).word(1) = "general";
    set.sensor(1).word(2) = "time";
    set.sensor(2).word(1) = "general";
    set.sensor(2).word(2) = "constant";
    set.sensor(2).param(1) = -1.0;
    set.filename = "late";
    set.first_step = 5;
    set.last_step = 7;
    for (int k = 1; k <= 8; ++k) {
        run.at_step(k);
        multibody::output_step(set, false, run.context);
    }
    EXPECT_EQ(lines_of(dir.path() / "late.dat"),
              (std::vector<std::string>{"  1.00000E-01 -1.00000E+00", "  1.20000E-01 -1.00000E+00",
                                        "  1.40000E-01 -1.00000E+00"}));
    const auto sel = lines_of(dir.path() / "late.sel");
    ASSERT_EQ(sel.size(), 15u);
    EXPECT_EQ(sel[8], "          3      2          0.060       ASCII");
    EXPECT_EQ(sel[12], "     1      Time" + std::string(26, ' ') + " s" + std::string(9, ' ') + " Time");
}

// Values are kept in single precision and written with six digits: a value
// read back by a plain reader lies within 5.1e-6 of it, relative (5e-6 of
// the printed mantissa plus 6e-8 of the single rounding).
TEST_F(ascii_fixture, TextRoundTripWithinSixDigits) {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> mantissa(-9.99, 9.99);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<std::vector<double>> scans(50, std::vector<double>(4));
    for (auto& scan : scans) {
        for (double& v : scan) v = mantissa(random) * std::pow(10.0, exponent(random));
    }
    output_block_type& set = k2test::add_set(run.lists.output_sets, 4, "velk_ascii", "trip", 1, 50);
    k2test::send_scans(set, run.context, scans);
    const auto lines = lines_of(dir.path() / "trip.dat");
    ASSERT_EQ(lines.size(), scans.size());
    for (std::size_t s = 0; s < scans.size(); ++s) {
        ASSERT_EQ(lines[s].size(), 4u * 13u);
        std::istringstream in(lines[s]);
        for (const double v : scans[s]) {
            double read = 0.0;
            in >> read;
            EXPECT_LE(std::fabs(read - v), 5.1e-6 * std::fabs(v)) << v;
        }
    }
}

// A channel that sends no value in a scan shows 0 there, not the value of
// the scan one buffer fill earlier; a channel never labelled gets its number
// and blank labels in the channel list.
TEST_F(ascii_fixture, NoStaleRowsAndUnlabelledChannels) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 2, "velk_ascii", "gaps", 1, 3);
    set.ascii_state = std::make_unique<multibody::result_buffer_type>();
    set.ascii_state->buffer_scans = 2;
    multibody::number_active_sensors(set);
    const multibody::output_value_type blank{};
    multibody::write_sensor_output(1, blank, "open", set, run.context);
    multibody::write_sensor_output(1, blank, "newstep", set, run.context);
    multibody::write_sensor_output(1, k2test::channel_value(1, 1.0), "1", set, run.context);  // channel 2 unlabelled
    for (int s = 2; s <= 3; ++s) {
        multibody::write_sensor_output(1, blank, "newstep", set, run.context);
        multibody::write_sensor_output(1, k2test::channel_value(1, s), "", set, run.context);
        if (s == 2) multibody::write_sensor_output(2, k2test::channel_value(2, 9.0), "", set, run.context);
    }
    multibody::write_sensor_output(1, blank, "close", set, run.context);
    EXPECT_EQ(lines_of(dir.path() / "gaps.dat"),
              (std::vector<std::string>{"  1.00000E+00  0.00000E+00", "  2.00000E+00  9.00000E+00",
                                        "  3.00000E+00  0.00000E+00"}));
    const auto sel = lines_of(dir.path() / "gaps.sel");
    ASSERT_EQ(sel.size(), 15u);
    EXPECT_EQ(sel[12], channel_line(1));
    EXPECT_EQ(sel[13], "     2");
}

// A folder that cannot be created: the two open messages, no crash, and the
// other set of the run is still written completely.
TEST_F(ascii_fixture, UnwritableFolderIsLoggedAndOtherSetsAreWritten) {
    dir.write("blocked", "a file where the folder should be");
    output_block_type& bad = k2test::add_set(run.lists.output_sets, 1, "velk_ascii", "blocked/run", 1, 2);
    output_block_type& good = k2test::add_set(run.lists.output_sets, 1, "velk_ascii", "fine", 1, 2);
    numerics::log_capture capture;
    k2test::send_scans(bad, run.context, {{1.0}, {2.0}});
    k2test::send_scans(good, run.context, {{1.0}, {2.0}});
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Error opening out .dat file",
                                                         " *** ERROR *** Error opening out .sel file"}));
    EXPECT_EQ(lines_of(dir.path() / "fine.dat").size(), 2u);
    EXPECT_EQ(lines_of(dir.path() / "fine.sel").size(), 14u);
}

// A full device: the failed write is one line naming the file; the run goes on.
TEST_F(ascii_fixture, FailedWriteIsOneLineNamingTheFile) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.dat");
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "velk_ascii", "full", 1, 2);
    numerics::log_capture capture;
    k2test::send_scans(set, run.context, {{1.0}, {2.0}});
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Error writing file: full.dat"}));
    EXPECT_EQ(lines_of(dir.path() / "full.sel").size(), 14u);
}

// A run ended by a model error destroys the writer state with its files
// open: the rows it holds are written and both files are completed.
TEST_F(ascii_fixture, DestroyedOpenStateWritesItsRows) {
    {
        k2test::output_run aborted;
        output_block_type& set = k2test::add_set(aborted.lists.output_sets, 1, "velk_ascii", "aborted", 1, 100);
        k2test::send_scans(set, aborted.context, {{1.0}, {2.0}, {3.0}}, false);
    }
    EXPECT_EQ(lines_of(dir.path() / "aborted.dat").size(), 3u);
    const auto sel = lines_of(dir.path() / "aborted.sel");
    ASSERT_EQ(sel.size(), 14u);
    EXPECT_EQ(sel[13], rule);
}

// finish_output closes a set without last step: its rows reach the file.
TEST_F(ascii_fixture, FinishWritesASetWithoutLastStep) {
    output_block_type& set = multibody::append_output_set(run.lists.output_sets);
    multibody::grow_sensor_list(set, 1);
    set.sensor(1).word(1) = "general";
    set.sensor(1).word(2) = "time";
    set.filename = "open_ended";
    for (int k = 1; k <= 4; ++k) {
        run.at_step(k);
        multibody::output_step(set, false, run.context);
    }
    run.at_step(5);
    multibody::finish_output(run.context);
    EXPECT_EQ(lines_of(dir.path() / "open_ended.dat").size(), 5u);
    EXPECT_EQ(lines_of(dir.path() / "open_ended.sel").back(), rule);
}

}  // namespace
