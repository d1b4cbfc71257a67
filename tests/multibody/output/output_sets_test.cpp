/*
 * Checks the containers behind the output blocks: a list of sets, the sensor records in each set,
 * and the channel numbers given to the active records. Records are addressed from 1, and growing
 * or shrinking works at the end of the list, so earlier records keep their index and contents.
 * Channels are assigned in a separate pass after the records and their switched_off marks are in
 * place.
 */
#include "multibody/output/output_sets.hpp"

#include <gtest/gtest.h>

namespace {

using multibody::output_block_type;

TEST(OutputSets, AppendedSetsStartFromTheDefaultsAndEarlierSetsStayInPlace) {
    multibody::output_set_list list;
    output_block_type& first = multibody::append_output_set(list);
    first.filename = "tower";
    multibody::grow_sensor_list(first, 2);
    // Enough appends to make a contiguous container move its elements, which would leave the
    // reference "first" dangling.
    for (int i = 0; i < 50; ++i) multibody::append_output_set(list);
    EXPECT_EQ(list.size(), 51u);
    EXPECT_EQ(&list.front(), &first);  // a reader may still hold the set it was handed
    EXPECT_EQ(first.filename, "tower");
    EXPECT_EQ(first.nsensors(), 2);

    const output_block_type& fresh = list.back();
    EXPECT_EQ(fresh.filename, "default");
    EXPECT_EQ(fresh.data_format, "velk_ascii");
    EXPECT_EQ(fresh.first_step, 1);
    // A last step of 0 stands for no last step, so a new set has no end to its window.
    EXPECT_EQ(fresh.last_step, 0);
    EXPECT_EQ(fresh.nsensors(), 0);
    EXPECT_FALSE(fresh.ascii_state);
    EXPECT_TRUE(fresh.at_kind.empty());
    EXPECT_EQ(fresh.at_time, 0.0);
}

TEST(OutputSets, GrowKeepsRecordsAndRunTimeStateAndReturnsTheFirstNewIndex) {
    output_block_type set;
    EXPECT_EQ(multibody::grow_sensor_list(set, 1), 1);
    set.sensor(1).word(1) = "general";
    set.sensor(1).param(10) = 4.0;  // run-time state in a slot the line leaves free
    set.sensor(1).random_state = 12345;
    set.sensor(1).switched_off = -1;
    // The count is the number of records to add, not the new size: 1 + 3 = 4, and the first new
    // index is 2.
    EXPECT_EQ(multibody::grow_sensor_list(set, 3), 2);
    ASSERT_EQ(set.nsensors(), 4);
    EXPECT_EQ(set.sensor(1).word(1), "general");
    EXPECT_EQ(set.sensor(1).param(10), 4.0);
    EXPECT_EQ(set.sensor(1).random_state, 12345);
    EXPECT_EQ(set.sensor(1).switched_off, -1);
    for (int i = 2; i <= 4; ++i) {
        EXPECT_TRUE(set.sensor(i).word(1).empty());
        EXPECT_EQ(set.sensor(i).channel, 0);
        EXPECT_EQ(set.sensor(i).switched_off, 0);
    }
}

TEST(OutputSets, ShrinkRemovesTheLastRecords) {
    struct shrink_case {
        int records;
        int n;
        int left;
    };
    // Removing more records than exist empties the list: 3 records less 7 leaves 0, not a negative
    // size.
    for (const auto& c : {shrink_case{0, 1, 0}, shrink_case{1, 1, 0}, shrink_case{1, 3, 0}, shrink_case{2, 1, 1},
                          shrink_case{5, 3, 2}, shrink_case{3, 7, 0}}) {
        output_block_type set;
        multibody::grow_sensor_list(set, c.records);
        // Each record carries its own index, so the loop below can tell that the front records
        // survived and not the back ones.
        for (int i = 1; i <= c.records; ++i) set.sensor(i).param(1) = i;
        multibody::shrink_sensor_list(set, c.n);
        ASSERT_EQ(set.nsensors(), c.left) << c.records << " records less " << c.n;
        for (int i = 1; i <= c.left; ++i) EXPECT_EQ(set.sensor(i).param(1), i);
    }
}

TEST(OutputSets, ChannelsSkipSwitchedOffRecords) {
    // A three-component line with "only 2", then a one-component line.
    output_block_type set;
    multibody::grow_sensor_list(set, 4);
    set.sensor(1).switched_off = -1;
    set.sensor(3).switched_off = -1;
    multibody::number_active_sensors(set);
    // Records 1 and 3 are off, so records 2 and 4 get channels 1 and 2 without a gap.
    EXPECT_EQ(set.nchannels, 2);
    EXPECT_EQ(set.sensor(1).channel, 0);
    EXPECT_EQ(set.sensor(2).channel, 1);
    EXPECT_EQ(set.sensor(3).channel, 0);
    EXPECT_EQ(set.sensor(4).channel, 2);

    output_block_type all_off;
    multibody::grow_sensor_list(all_off, 3);
    for (auto& record : all_off.sensors) record.switched_off = -1;
    multibody::number_active_sensors(all_off);
    // With no active record the count must be 0, and channel 0 marks a record that has no channel.
    EXPECT_EQ(all_off.nchannels, 0);
    for (const auto& record : all_off.sensors) EXPECT_EQ(record.channel, 0);
}

}  // namespace
