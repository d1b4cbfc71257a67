/*
 * Checks the files of the tarv_int format byte by byte: the .int file with its header and scaled
 * 16-bit integers, and the sensor text file beside it. Most tests send scans through the usual
 * open, newstep and close calls and read the files afterwards, since the scale of a channel
 * depends on its largest value over the whole run. int_header builds the expected header
 * separately from the writer. The last two tests cover files that cannot be opened and a word the
 * .int writer refuses.
 */
#include "multibody/output/tarv_result.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "output_run.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::output_block_type;

struct tarv_fixture : ::testing::Test {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd{dir.path()};
    k2test::output_run run;
};

// The header of n channels, written out by hand from the layout table.
std::string int_header(int n, float start, float dt, const std::vector<float>& scales) {
    std::string h;
    // Shifts give the low byte first whatever the byte order of the machine running the test.
    auto i32 = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) h.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
    };
    auto f32 = [&](float f) {
        // Copies the bits of the float; converting it to an integer would write its rounded value
        // instead.
        std::uint32_t u = 0;
        std::memcpy(&u, &f, 4);
        i32(u);
    };
    // The fixed parts take 96 bytes, and each channel adds 4 for its number and 4 for its scale:
    // 120 bytes for three channels. The caller must pass n scales for this to hold.
    i32(0);
    for (int i = 0; i < 6; ++i) i32(1);
    h += "1234567890123456789012345678901234567890";
    i32(0);
    i32(0);
    i32(static_cast<std::uint32_t>(n));
    for (int k = 1; k <= n; ++k) i32(static_cast<std::uint32_t>(k));
    i32(0);
    i32(0);
    f32(start);
    f32(dt);
    for (const float s : scales) f32(s);
    return h;
}

TEST_F(tarv_fixture, ThreeChannelsOfThousandScans) {
    std::vector<std::vector<double>> scans;
    // Channel 2 climbs from -64 to 31.904, so its largest magnitude is that of a negative value,
    // in the first scan. Channel 3 stays at zero.
    for (int i = 0; i < 1000; ++i) scans.push_back({0.5, -64.0 + 0.096 * i, 0.0});
    output_block_type& set = k2test::add_set(run.lists.output_sets, 3, "tarv_int", "out/res", 1, 1000);
    k2test::send_scans(set, run.context, scans);
    const std::string bytes = k2test::read_bytes("out/res.int");
    // The header of 120 bytes, then 1000 scans of three 2-byte integers.
    ASSERT_EQ(bytes.size(), 6120u);
    // The largest magnitude of a channel maps to 32000. A channel of zeros gets scale 1, as 0 /
    // 32000 could not be divided by.
    const std::vector<float> scales{0.5f / 32000.0f, 64.0f / 32000.0f, 1.0f};
    // The start time of a window from step 1 is dt, not 0.
    EXPECT_EQ(bytes.substr(0, 120), int_header(3, 0.02f, 0.02f, scales));
    // Scan by scan: scan 1 channels 1..3 at 120, scan 2 at 126, ...
    EXPECT_EQ(k2test::le16(bytes, 120), 32000);
    EXPECT_EQ(k2test::le16(bytes, 122), -32000);
    EXPECT_EQ(k2test::le16(bytes, 124), 0);
    // Scan 501 starts at 120 + 6 * 500, and channel 2 lies 2 bytes further on. Its value is -16,
    // stored as -16 / 0.002 = -8000.
    EXPECT_EQ(k2test::le16(bytes, 120 + 6 * 500 + 2), static_cast<std::int16_t>(std::round((-64.0 + 48.0) / 0.002)));
    EXPECT_EQ(k2test::read_file(dir.path() / "out/sensor"),
              "  Version ID : korvalin2 test 1.0\n"
              " No   forst  offset  korr. c  Volt    Unit   Navn    Beskrivelse---------------\n"
              "  1    1.0    0.0    0.00      1.0    m      ch1     channel 1\n"
              "  2    1.0    0.0    0.00      1.0    m      ch2     channel 2\n"
              "  3    1.0    0.0    0.00      1.0    m      ch3     channel 3\n");
}

TEST_F(tarv_fixture, SetWithoutChannelsGivesTheEmptyHeader) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "tarv_int", "empty", 3, 12);
    // Switching off the only record leaves no channels, so the file ends after the 96 fixed bytes.
    // The start time is step 3 times 0.25 s, or 0.75.
    set.sensor(1).switched_off = -1;
    run.clock.time_step = 0.25;
    k2test::send_scans(set, run.context, {{}, {}});
    const std::string bytes = k2test::read_bytes("empty.int");
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(bytes, int_header(0, 0.75f, 0.25f, {}));
    EXPECT_EQ(k2test::read_file(dir.path() / "sensor"),
              "  Version ID : korvalin2 test 1.0\n"
              " No   forst  offset  korr. c  Volt    Unit   Navn    Beskrivelse---------------\n");
}

// 2001 integers: one full chunk and a last write of one value; the file is
// the plain sequence whatever the chunking. Long units and names are cut, an
// unlabelled channel keeps its number and the constant columns.
TEST_F(tarv_fixture, ChunkBoundaryCutLabelsAndUnlabelledChannels) {
    output_block_type& set = k2test::add_set(run.lists.output_sets, 3, "tarv_int", "chunk", 1, 667);
    // The calls are made by hand here, so the records have to be numbered first.
    multibody::number_active_sensors(set);
    const multibody::output_value_type blank{};
    multibody::write_sensor_output(1, blank, "open", set, run.context);
    for (int s = 1; s <= 667; ++s) {
        multibody::write_sensor_output(1, blank, "newstep", set, run.context);
        for (int k = 1; k <= 3; ++k) {
            multibody::output_value_type v{"a rather long description", "generator_speed", "rad/s_long", 1.0 * s};
            // Skipping the one call with the word "1" leaves channel 3 without labels, and its
            // first sample stays 0.
            if (k == 3 && s == 1) continue;  // channel 3 is never labelled
            multibody::write_sensor_output(k, v, s == 1 ? "1" : "", set, run.context);
        }
    }
    multibody::write_sensor_output(1, blank, "close", set, run.context);
    const std::string bytes = k2test::read_bytes("chunk.int");
    ASSERT_EQ(bytes.size(), 96u + 24u + 2u * 2001u);
    const std::size_t data = 96 + 24;
    for (int i = 0; i < 2001; ++i) {
        // The integers run scan by scan: i = 5 is channel 3 of scan 2.
        const int scan = i / 3 + 1;
        const int k = i % 3;
        // All three channels peak at 667, so they share one scale: scan 1 gives 48 and scan 667
        // gives 32000.
        const int expected = (k == 2 && scan == 1) ? 0 : static_cast<int>(std::round(scan / (667.0f / 32000.0f)));
        ASSERT_EQ(k2test::le16(bytes, data + 2 * static_cast<std::size_t>(i)), expected) << i;
    }
    const std::string sensor = k2test::read_file(dir.path() / "sensor");
    // The unit is cut to 6 characters and the name to 7, while the description is kept whole.
    EXPECT_NE(sensor.find("\n  1    1.0    0.0    0.00      1.0    rad/s_ generat a rather long description\n"),
              std::string::npos);
    EXPECT_NE(sensor.find("\n  3    1.0    0.0    0.00      1.0\n"), std::string::npos);
}

TEST_F(tarv_fixture, UnwritableFolderLogsBothFilesAndTheRunGoesOn) {
    // A plain file in place of the folder makes both files fail. Each failure is logged once, the
    // sensor file first, and no exception leaves send_scans.
    dir.write("blocked", "x");
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "tarv_int", "blocked/run", 1, 2);
    numerics::log_capture capture;
    k2test::send_scans(set, run.context, {{1.0}, {2.0}});
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Error opening out tarvint sensor file",
                                                         " *** ERROR *** Error opening out .int file blocked/run.int"}));
}

TEST_F(tarv_fixture, IntWordOtherThanOpenOrCloseStopsTheRun) {
    multibody::result_series_type state;
    output_block_type set;
    numerics::log_capture capture;
    // Calls the .int writer without the dispatch. "open" is accepted without a message, so the
    // single log line below belongs to the empty word, which also throws.
    EXPECT_NO_THROW(multibody::write_tarv_int_file(state, "open", set, run.context));
    EXPECT_THROW(multibody::write_tarv_int_file(state, "", set, run.context), numerics::model_error);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  " *** ERROR *** Binary Tarv format output attempted before simulation is complete"}));
}

}  // namespace
