/*
 * Runs the wake_pos sensors through both of their stages: command lines are read into an output
 * block, then the block is evaluated against a wake set while an observer collects the channels
 * sent. The first stage is judged by its log and its switch flags, the second by index, value and
 * labels. Evaluations of one block are not independent, since a unit written by one can still show
 * in the next, so the order of the calls matters.
 */
#include "multibody/output/wake_sensors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multibody/output/sensor_lines.hpp"
#include "multibody/wind/wake_model.hpp"
#include "numerics/log.hpp"
#include "output_fixture.hpp"
#include "output_run.hpp"

namespace {

using multibody::output_value_type;

// One channel as the observer saw it, copied because the run that sent it ends with evaluate_wake.
struct wake_sensors_written {
    int index;
    output_value_type value;
};

// Two sources whose paths stand still at (0, 5, -7) and (0, 8, 9); source 2
// downstream.
multibody::wake_type two_sources() {
    multibody::wake_type wake;
    wake.nsource = 2;
    wake.sources.resize(2);
    wake.meander_time_step = 1.0;
    wake.time_stop = 10.0;
    wake.sources[0].travel_time = 30.0;
    // Twelve equal points, 11 steps of 1.0, reach past time_stop, so the centre is the same
    // whichever point is picked. The x of 3.0 differs from the 0.0 expected for pos_x, which shows
    // that the channel does not pass it on.
    wake.sources[0].meander_path.assign(12, {3.0f, 5.0f, -7.0f});
    wake.sources[1].travel_time = -5.0;
    wake.sources[1].meander_path.assign(12, {0.0f, 8.0f, 9.0f});
    return wake;
}

// Each call makes a new run and observer, but the block and the wake set belong to the caller, so
// whatever the writer leaves in them is there at the next call.
std::vector<wake_sensors_written> evaluate_wake(multibody::wake_type* wake, multibody::output_block_type& set) {
    k2test::output_run run;
    std::vector<wake_sensors_written> calls;
    run.context.observer = [&](int index, const output_value_type& v, std::string_view, const auto&) {
        calls.push_back({index, v});
    };
    numerics::log_capture quiet;  // the writer's own lines
    multibody::compute_wind_wake_sensor(wake, 2.0, "1", set, run.context);
    return calls;
}

TEST(WakeSensorLines, ReadingAndRefusals) {
    const std::string error = " *** ERROR ***  in command line 7 Masterfile name: m.kmf";
    const std::string neglected = " Output sensor neglected";
    auto run = k2test::read_sensor_lines(multibody::read_wake_pos_output,
                                         {"wind_wake wake_pos 2 only 3 # upstream A", "wind_wake wake_pos",
                                          "wind_wake wake_size 1", "wind_wake wake_pos 1 only 4"});
    // Grouped by refused line: the missing source number gives four entries, the unknown word
    // wake_size two, and "only 4", beyond the three channels, three.
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           " *** ERROR *** Not correct number of parameters in command line",
                           " *** ERROR *** Error reading parameters in command line: wind_wake wake_pos", error,
                           neglected, error, neglected,
                           " *** ERROR *** Error reading \"only\" parameter in command line: wind_wake wake_pos",
                           error, neglected}));
    ASSERT_EQ(run.set.nsensors(), 3);
    EXPECT_EQ(run.set.sensor(1).word(1), "wind_wake");
    EXPECT_EQ(run.set.sensor(1).word(2), "wake_pos");
    EXPECT_EQ(run.set.sensor(1).param(1), 2.0);
    EXPECT_EQ(run.set.sensor(1).description, " upstream A");
    EXPECT_EQ(run.set.sensor(3).description, "");
    // "only 3" keeps all three records and flags the other two, so the numbering of later sensors
    // does not shift.
    EXPECT_NE(run.set.sensor(1).switched_off, 0);
    EXPECT_NE(run.set.sensor(2).switched_off, 0);
    EXPECT_EQ(run.set.sensor(3).switched_off, 0);
    // The family table hands wind_wake lines to this reader.
    const auto* family = multibody::find_sensor_family("wind_wake");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->line_reader, &multibody::read_wake_pos_output);
}

TEST(WakeSensorLines, ChannelsOfValidAndEmptySources) {
    auto run = k2test::read_sensor_lines(multibody::read_wake_pos_output,
                                         {"wind_wake wake_pos 1 # first", "wind_wake wake_pos 2.7",
                                          "wind_wake wake_pos 1 only 3"});
    auto& set = run.set;
    // Without a wake set every channel is empty, with a blank unit.
    auto calls = evaluate_wake(nullptr, set);
    // Three lines make nine records; "only 3" switches two off, which leaves 7.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].value.description, " Empty");
    EXPECT_EQ(calls[0].value.name, " Empty");
    EXPECT_EQ(calls[0].value.unit, "");

    auto wake = two_sources();
    // Source 2 (2.7 truncated) is downstream: empty, still with a blank unit
    // before the first valid source was written.
    run.set.sensors.erase(run.set.sensors.begin(), run.set.sensors.begin() + 3);
    calls = evaluate_wake(&wake, set);
    // Six records remain, two of them switched off. Those still count in the index, so the fourth
    // call carries index 6.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].value.unit, "");
    EXPECT_EQ(calls[0].value.value, 0.0);
    // The pos_z record of the "only 3" line: source 1.
    EXPECT_EQ(calls[3].index, 6);
    EXPECT_EQ(calls[3].value.value, -7.0);
    EXPECT_EQ(calls[3].value.name, "wake  1 gl. pos pos_z");
    EXPECT_EQ(calls[3].value.description, "Wake pos_z of source  1, Met. coo. ");
    EXPECT_EQ(calls[3].value.unit, "m");
    // After a valid source the empty channels keep the unit "m".
    calls = evaluate_wake(&wake, set);
    // The valid record is last in the block, so its unit can reach the first channel only in a
    // following evaluation.
    EXPECT_EQ(calls[0].value.unit, "m");
}

TEST(WakeSensorLines, ValidSourceGivesItsCentreWithXZero) {
    auto run = k2test::read_sensor_lines(multibody::read_wake_pos_output, {"wind_wake wake_pos 1 # first"});
    auto wake = two_sources();
    const auto calls = evaluate_wake(&wake, run.set);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].value.value, 0.0);  // pos_x
    EXPECT_EQ(calls[1].value.value, 5.0);
    EXPECT_EQ(calls[2].value.value, -7.0);
    EXPECT_EQ(calls[0].value.description, "Wake pos_x of source  1, Met. coo.  first");
    // The text after # belongs to the line's first record alone.
    EXPECT_EQ(calls[1].value.description, "Wake pos_y of source  1, Met. coo. ");
    EXPECT_EQ(calls[1].index, 2);
}

}  // namespace
