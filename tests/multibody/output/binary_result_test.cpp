/*
 * Sends scans of channel values through output sets of the "velk_binary" format and reads back the
 * two files each set produces. Opening a set fixes the number of scans per record, the values are
 * then held in memory, and closing turns each channel into 16-bit integers. The integers go to the
 * ".dat" channel after channel, and the scale factors that undo the division go to the end of the
 * ".sel" text. This order is needed because a factor depends on the largest magnitude of the whole
 * channel. The remaining tests cover early stops, values outside the planned window, and files
 * that cannot be opened or written.
 */
#include "multibody/output/binary_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "output_run.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::output_block_type;

const std::string binary_result_rule(120, '_');

// A final newline adds no empty element, so back() is the last printed line, which in a finished
// ".sel" is the scale factor of the last channel.
std::vector<std::string> binary_result_lines_of(const std::filesystem::path& path) {
    std::istringstream in(k2test::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The integers of channel k of a ".dat" whose records hold `scans` values.
std::vector<int> record(const std::string& bytes, int k, int scans) {
    std::vector<int> values;
    for (int i = 0; i < scans; ++i) {
        // k counts from 1 and each integer takes two bytes: channel 2 of a file with 3 scans
        // starts at byte 2 * (1 * 3 + 0) = 6. The scan count must be the planned one, not the
        // number of scans that were recorded.
        values.push_back(k2test::le16(bytes, static_cast<std::size_t>(2 * ((k - 1) * scans + i))));
    }
    return values;
}

// The order of the members matters. The directory must exist before the guard moves into it, and
// destruction runs backwards: the run goes first, and sets still open in it can write under their
// relative names while the scratch directory is current.
struct binary_fixture : ::testing::Test {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    k2test::output_run run;
};

TEST_F(binary_fixture, SelByteForByteWithChannelListAndScaleFactors) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 2, "velk_binary", "bin/run", 1, 3);
    k2test::send_scans(set, run.context, {{0.5, -64.0}, {0.25, 32.0}, {-0.125, 0.0}});
    // The time column is the number of scans times the step of the run: 3 scans at 0.02 s give
    // 0.060.
    const std::string expected =
        binary_result_rule + "\n" + "  Version ID : korvalin2 test 1.0\n" + std::string(60, ' ') + "Time : 09:05:03\n" +
        std::string(60, ' ') + "Date : 17:12.2026\n" + binary_result_rule + "\n" + "  Result file : bin/run.dat\n" + binary_result_rule + "\n" +
        "   Scans    Channels    Time [sec]      Format\n" + "          3      2          0.060       BINARY\n\n" +
        "  Channel   Variable Description               \n\n" + "     1      ch1" + std::string(27, ' ') + " m" +
        std::string(9, ' ') + " channel 1\n" + "     2      ch2" + std::string(27, ' ') + " m" +
        std::string(9, ' ') + " channel 2\n" + binary_result_rule + "\n" + "Scale factors:\n" + "  1.56250E-05\n" +
        "  2.00000E-03\n";
    EXPECT_EQ(k2test::read_file(dir.path() / "bin/run.sel"), expected);
    // 0.5 / 32000 = 1.5625e-5; channel 2 between -64 and 32: a = 64, scale 0.002.
    const std::string bytes = k2test::read_bytes((dir.path() / "bin/run.dat").string());
    // Two channels of three scans at two bytes each.
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(record(bytes, 1, 3), (std::vector<int>{32000, 16000, -8000}));
    EXPECT_EQ(record(bytes, 2, 3), (std::vector<int>{-32000, 16000, 0}));
}

// Scale factors and integers of single channels: zero, halves of a step
// (2^-10 scale, exact), a negative extreme, a NaN value, an overflow.
TEST_F(binary_fixture, ScalingCases) {
    const double inf_value = 1.0e39;  // beyond the single range: stored as infinity
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct scale_case {
        std::vector<double> values;
        double scale;
        std::vector<int> integers;
    };
    // A power of two, so that multiples such as 2.5 steps are exact in binary and the rounding of
    // true halves can be tested.
    const double s = 1.0 / 1024.0;
    // A channel whose values are all tiny gets the factor 1 instead of being blown up to full
    // range. Halves round away from zero, so 2.5 steps become 3 and -0.5 becomes -1. A NaN is left
    // out of the search for the largest magnitude and stored as 0. One value beyond single
    // precision spoils its whole channel: every integer becomes 1 and the factor 9.9e37, including
    // the scans that were finite.
    const std::vector<scale_case> cases{
        {{0.0, 5e-8, -9e-8}, 1.0, {0, 0, 0}},
        {{32000 * s, 2.5 * s, -2.5 * s, 1.5 * s, -0.5 * s}, s, {32000, 3, -3, 2, -1}},
        {{1.0, -64.0, 32.0}, static_cast<double>(64.0f / 32000.0f), {500, -32000, 16000}},
        {{nan, 32.0, -16.0}, static_cast<double>(32.0f / 32000.0f), {0, 32000, -16000}},
        {{1.0, inf_value, 2.0}, static_cast<double>(9.9e37f), {1, 1, 1}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case needs its own result name, because the sets pile up in the same run and would
        // otherwise write to the same files.
        const std::string name = "scale" + std::to_string(++n);
        output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "velk_binary", name, 1,
                                                 static_cast<int>(c.values.size()));
        std::vector<std::vector<double>> scans;
        for (const double v : c.values) scans.push_back({v});
        numerics::log_capture capture;
        k2test::send_scans(set, run.context, scans);
        // Compared exactly: the factor is formed in single precision and then widened, so the
        // expected values in the table are built by the same float division.
        EXPECT_EQ(set.binary_state->scales, std::vector<double>{c.scale}) << name;
        const std::string bytes = k2test::read_bytes(name + ".dat");
        EXPECT_EQ(record(bytes, 1, static_cast<int>(c.values.size())), c.integers) << name;
        // The factor itself marks the overflow case, the one case that may log; the others must
        // stay silent.
        if (c.scale == static_cast<double>(9.9e37f)) {
            EXPECT_EQ(capture.lines(),
                      (std::vector<std::string>{
                          " *** ERROR *** Overflow for single precision of output value in writing of",
                          " binary result file in sensor 1 at time step number 1",
                          " Outputs for this sensor is set to 9.9e37!"}));
            EXPECT_EQ(binary_result_lines_of(name + ".sel").back(), "  9.90000E+37");
        } else {
            EXPECT_TRUE(capture.lines().empty()) << name;
        }
    }
}

TEST_F(binary_fixture, ThreeChannelsOfThousandScansAndAnEarlyStop) {
    std::vector<std::vector<double>> scans;
    for (int i = 0; i < 1000; ++i) scans.push_back({1.0, 2.0 + i, -3.0});
    output_block_type& full = k2test::add_set(run.lists.output_sets, 3, "velk_binary", "full", 1, 1000);
    k2test::send_scans(full, run.context, scans);
    const std::string bytes = k2test::read_bytes("full.dat");
    // Three channels times 1000 scans times two bytes.
    ASSERT_EQ(bytes.size(), 6000u);
    // Channel 2 occupies bytes 2000..3999; its largest value 1001 maps to 32000.
    EXPECT_EQ(k2test::le16(bytes, 2000), static_cast<std::int16_t>(std::round(2.0 / (1001.0f / 32000.0f))));
    EXPECT_EQ(k2test::le16(bytes, 3998), 32000);
    // Byte 4000 is where channel 3 begins. Its constant -3 is its own largest magnitude, so each
    // scan maps to -32000.
    EXPECT_EQ(k2test::le16(bytes, 4000), -32000);

    // Stopped at scan 600 after "open" planned 1000: the records keep their
    // length 2000, the 600 integers recorded, then zeros.
    output_block_type& stopped = k2test::add_set(run.lists.output_sets, 3, "velk_binary", "stopped", 1, 1000);
    // The final false leaves the set open, so that its last step can be changed before "close" is
    // sent by hand.
    k2test::send_scans(stopped, run.context, std::vector<std::vector<double>>(scans.begin(), scans.begin() + 600),
                       false);
    stopped.last_step = 600;
    multibody::write_sensor_output(1, multibody::output_value_type{}, "close", stopped, run.context);
    const std::string cut = k2test::read_bytes("stopped.dat");
    ASSERT_EQ(cut.size(), 6000u);
    for (int k = 1; k <= 3; ++k) {
        const auto values = record(cut, k, 1000);
        // Index 599 holds scan 600, the last one recorded; the 1000 - 600 = 400 entries after it
        // are padding. Readers can then find channel k from the planned length alone.
        EXPECT_NE(values[599], 0) << k;
        EXPECT_EQ(std::count(values.begin() + 600, values.end(), 0), 400) << k;
    }
    EXPECT_EQ(binary_result_lines_of("stopped.sel")[8], "       1000      3         20.000       BINARY");
}

// Round trip of seeded channels: integer x scale factor, with the factor read
// from the ".sel" text, lies within a/64000 of the value (half a step) plus
// the print error of the factor (5e-6 a, six digits), a the channel's largest
// magnitude. Every channel holds values exactly half a step off the grid.
TEST_F(binary_fixture, RoundTripWithinHalfAStep) {
    // A fixed seed makes each run of the test see the same values.
    std::mt19937 random(2024);
    const int channels = 5;
    const int n = 400;
    std::vector<double> magnitude{1e-3, 1.0, 77.7, 4.0e4, 2.5e9};
    std::vector<std::vector<double>> scans(n, std::vector<double>(channels));
    for (int k = 0; k < channels; ++k) {
        std::uniform_real_distribution<double> u(-magnitude[k], magnitude[k]);
        const double step = static_cast<double>(static_cast<float>(magnitude[k]) / 32000.0f);
        for (int i = 0; i < n; ++i) {
            scans[i][k] = u(random);
            // Moves every seventh value to the midpoint between two storable ones, where rounding
            // loses the most.
            if (i % 7 == 0) scans[i][k] = (std::floor(scans[i][k] / step) + 0.5) * step;  // half-step worst case
        }
        // Sets the largest magnitude of the channel to exactly the one assumed for the step and
        // the error bound. It has to follow the inner loop, which would otherwise overwrite it
        // with a random value.
        scans[n / 2][k] = -magnitude[k];
    }
    output_block_type& set = k2test::add_set(run.lists.output_sets, channels, "velk_binary", "trip", 1, n);
    k2test::send_scans(set, run.context, scans);
    const auto sel = binary_result_lines_of("trip.sel");
    const std::string bytes = k2test::read_bytes("trip.dat");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(2 * n * channels));
    for (int k = 1; k <= channels; ++k) {
        // The last lines of the ".sel" are the factors in channel order: with 5 channels, k = 1
        // reads the fifth line from the end and k = 5 the last.
        const double scale = std::strtod(sel[sel.size() - channels + k - 1].c_str(), nullptr);
        const auto integers = record(bytes, k, n);
        const double a = magnitude[k - 1];
        for (int i = 0; i < n; ++i) {
            // For a = 1 the bound is 1.5625e-5 + 5e-6 + 1e-7 = 2.07e-5. The last term leaves room
            // for single precision rounding.
            EXPECT_LE(std::fabs(integers[i] * scale - scans[i][k - 1]), a / 64000.0 + 5e-6 * a + 1e-7 * a)
                << k << " " << i;
        }
    }
}

// "open" fixes S: a set without last step has none, so every value is
// dropped, with one line for the set; channels beyond the set are stored
// nowhere.
TEST_F(binary_fixture, ValuesBeyondTheWindowAreDroppedWithOneLine) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "velk_binary", "nolast", 1, 0);
    numerics::log_capture capture;
    // Three values fall outside the empty window, yet the log must show one line, as a long run
    // would otherwise flood it.
    k2test::send_scans(set, run.context, {{1.0}, {2.0}, {3.0}}, false);
    // Calls the writer directly with channel 7 of a one-channel set. It must neither grow the
    // series nor add a second message.
    multibody::result_sensor_type stray;
    stray.channel = 7;
    multibody::write_binary_result(stray, k2test::channel_value(7, 1.0), "", set, run.context);
    multibody::write_sensor_output(1, multibody::output_value_type{}, "close", set, run.context);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** Output beyond the recording window of nolast.dat - values dropped"}));
    EXPECT_TRUE(set.binary_state->series.empty());
    EXPECT_EQ(k2test::read_bytes("nolast.dat").size(), 0u);
}

TEST_F(binary_fixture, SelThatCannotBeOpenedStopsTheRun) {
    // A plain file named "blocked" stands where the result name needs a directory, so neither of
    // the two files can be opened.
    dir.write("blocked", "x");
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "velk_binary", "blocked/run", 1, 2);
    numerics::log_capture capture;
    // Called here because this test sends "open" itself and does not go through send_scans.
    multibody::number_active_sensors(set);
    EXPECT_THROW(multibody::write_sensor_output(1, multibody::output_value_type{}, "open", set, run.context),
                 numerics::model_error);
    // Both messages appear before the exception ends the run: the failed ".dat" is reported first
    // and the ".sel" is still tried.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Error opening out .dat file",
                                                         " *** ERROR *** Error opening out .sel file"}));
}

TEST_F(binary_fixture, DestroyedOpenStateWritesTheScansItHolds) {
    {
        // The inner scope ends with the set still open. Destroying the run is what triggers the
        // writing, so the files may be read only after the brace.
        k2test::output_run aborted;
        output_block_type& set = k2test::add_set(aborted.lists.output_sets, 2, "velk_binary", "aborted", 1, 10);
        k2test::send_scans(set, aborted.context, {{1.0, 2.0}, {3.0, 4.0}}, false);
    }
    const std::string bytes = k2test::read_bytes("aborted.dat");
    // The records keep the planned 10 scans: 2 channels * 10 * 2 bytes. The largest value of
    // channel 2 is the 4.0 of its second scan, hence 32000 there and the factor 4 / 32000 =
    // 1.25e-4.
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(record(bytes, 2, 10)[1], 32000);
    EXPECT_EQ(binary_result_lines_of("aborted.sel").back(), "  1.25000E-04");
}

// The ".dat" stream turned into a full device after "open": the failed
// write or close is one line naming the file, and the ".sel" is still
// completed.
TEST_F(binary_fixture, FailedRecordWriteIsOneLineNamingTheFile) {
    // On Linux this device accepts being opened but fails writes for lack of space; other
    // platforms do not have it, so the test is skipped there.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    output_block_type& set = k2test::add_set(run.lists.output_sets, 2, "velk_binary", "full", 1, 2);
    k2test::send_scans(set, run.context, {{1.0, 2.0}, {3.0, 4.0}}, false);
    set.binary_state->dat_file.close();
    // The stream is swapped between "open" and "close", so opening succeeds and the failure can
    // arise only when the records are written out.
    set.binary_state->dat_file.open("/dev/full", std::ios::out | std::ios::binary);
    numerics::log_capture capture;
    multibody::write_sensor_output(1, multibody::output_value_type{}, "close", set, run.context);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Error writing file: full.dat"}));
    EXPECT_EQ(binary_result_lines_of("full.sel").back(), "  1.25000E-04");
}

TEST_F(binary_fixture, DatWordOtherThanOpenOrCloseStopsTheRun) {
    // The state has not been opened and the set is empty; an unknown word must end in the
    // exception even so.
    multibody::result_series_type state;
    output_block_type set;
    numerics::log_capture capture;
    EXPECT_THROW(multibody::write_binary_dat(state, "newstep", set), numerics::model_error);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   " *** ERROR *** Binary Velk output attempted before simulation is complete"}));
}

}  // namespace
