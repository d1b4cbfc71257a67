/*
 * Calls write_sensor_output directly and checks what it lets through to a writer. The first test
 * covers record numbers and format words that must be refused with a log message, leaving no
 * writer state and no file. The others use the DLL formats, whose values land in an array of the
 * set and can be read back at once. In each test the active records are numbered before the first
 * call, because the channel number decides where a value goes.
 */
#include "multibody/output/sensor_output.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "output_run.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::output_block_type;
using multibody::output_value_type;

// The format word is padded with blanks to 256 characters, so "velk_ascii" is followed by 246. A
// word longer than 256 would make the unsigned subtraction wrap around.
const std::string too_many(const std::string& format) {
    return " More sensors in output than defined for output format: " + format +
           std::string(256 - format.size(), ' ');
}

TEST(SensorOutput, IndexOutsideTheRecordsAndUnknownFormatsReachNoWriter) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    k2test::output_run run;
    struct format_case {
        std::string format;
        int index;
        std::vector<std::string> log;
    };
    for (const auto& c :
         {format_case{"velk_ascii", 3, {too_many("velk_ascii")}}, format_case{"velk_ascii", 0, {too_many("velk_ascii")}},
          format_case{"tarv_int", -1, {too_many("tarv_int")}},
          // A quoted word keeps its case: not a format word.
          format_case{"VELK_ASCII", 1, {" *** ERROR *** Unknown data format for output - ignoring"}},
          format_case{"velk_ascii2", 1, {" *** ERROR *** Unknown data format for output - ignoring"}}}) {
        output_block_type& set = k2test::add_set(run.lists.output_sets, 2, c.format, "r", 1, 3);
        multibody::number_active_sensors(set);
        numerics::log_capture capture;
        // The word "open" would make a writer start its files, so the empty states and the empty
        // folder below show that the call was turned away first.
        multibody::write_sensor_output(c.index, output_value_type{}, "open", set, run.context);
        EXPECT_EQ(capture.lines(), c.log) << c.format << " " << c.index;
        EXPECT_FALSE(set.ascii_state || set.binary_state || set.tarv_state);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SensorOutput, TrailingBlanksOfFormatAndWordAreIgnored) {
    k2test::output_run run;
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "type2_dll   ", "r", 1, 3);
    // The capacity and the array are separate, and both must have room for a value to be stored.
    set.dll_capacity = 1;
    set.dll_values.resize(1);
    multibody::number_active_sensors(set);
    multibody::write_sensor_output(1, k2test::channel_value(1, 4.0), "1         ", set, run.context);
    EXPECT_EQ(set.dll_values[0].value, 4.0);
}

// The exchange array of a DLL output list, for both DLL formats (one body).
TEST(SensorOutput, DllExchangeArrayKeepsTheValueBlockByChannel) {
    for (const std::string format : {"velk_dll", "type2_dll"}) {
        k2test::output_run run;
        output_block_type& set = k2test::add_set(run.lists.output_sets, 4, format, "r", 1, 0);
        // Must be set before the numbering: record 2 then gets no channel, and records 3 and 4
        // become channels 2 and 3.
        set.sensor(2).switched_off = -1;  // channels 1, -, 2, 3
        set.dll_capacity = 2;
        // Old contents that differ from what is sent, so an entry left alone can be told from one
        // overwritten.
        set.dll_values.assign(2, output_value_type{"old", "old", "x", 9.0});
        multibody::number_active_sensors(set);
        numerics::log_capture capture;
        for (const char* word : {"open", "newstep", "close"}) {
            multibody::write_sensor_output(1, output_value_type{}, word, set, run.context);
        }
        EXPECT_EQ(set.dll_values[0].value, 9.0) << format;  // protocol words change nothing
        multibody::write_sensor_output(1, k2test::channel_value(1, 1.5), "1", set, run.context);
        // The first argument is the record, not the channel: record 3 is channel 2 and goes to
        // dll_values[1].
        multibody::write_sensor_output(3, k2test::channel_value(2, 2.5), "", set, run.context);
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_EQ(set.dll_values[0].value, 1.5);
        EXPECT_EQ(set.dll_values[0].name, "ch1");
        EXPECT_EQ(set.dll_values[0].unit, "m");
        EXPECT_EQ(set.dll_values[0].description, "channel 1");
        EXPECT_EQ(set.dll_values[1].value, 2.5);
        // A switched-off record (channel 0) is stored nowhere, without a message.
        multibody::write_sensor_output(2, k2test::channel_value(0, 7.0), "", set, run.context);
        EXPECT_TRUE(capture.lines().empty());
        // Channel 3 lies beyond the capacity: the message, nothing stored.
        multibody::write_sensor_output(4, k2test::channel_value(3, 8.0), "", set, run.context);
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{too_many(format)}));
        EXPECT_EQ(set.dll_values.size(), 2u);
        EXPECT_EQ(set.dll_values[1].value, 2.5);
    }
}

TEST(SensorOutput, DllProtocolCallsLogTheCapacityOfTheFirstRecord) {
    k2test::output_run run;
    output_block_type& set = k2test::add_set(run.lists.output_sets, 1, "velk_dll", "r", 1, 0);
    multibody::number_active_sensors(set);  // channel 1, capacity 0
    numerics::log_capture capture;
    // Even a word that carries no value is checked against the capacity: channel 1 is above 0, so
    // the message appears.
    multibody::write_sensor_output(1, output_value_type{}, "newstep", set, run.context);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{too_many("velk_dll")}));
    // A capacity with no array behind it stores nowhere.
    set.dll_capacity = 1;
    // The capacity now admits channel 1, but the array is still empty. The call must neither write
    // past its end nor make it grow.
    multibody::write_sensor_output(1, k2test::channel_value(1, 1.0), "", set, run.context);
    EXPECT_TRUE(set.dll_values.empty());
}

}  // namespace
