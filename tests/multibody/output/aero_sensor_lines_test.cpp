/*
 * Checks how the reader of the single-rotor aero family turns command lines into sensor records.
 * The name decides how many numbers a line needs, and for the grid sensors the numbers also decide
 * how many records it takes. The first record of a line holds the words and numbers, and the
 * others stay blank to reserve channels. A rejected line only adds messages, so the tests compare
 * both the record set and the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multibody/output/sensor_lines.hpp"
#include "output_fixture.hpp"

namespace {

const std::string aero_sensor_lines_rejected = " *** ERROR *** Error in command line 7 Masterfile name: m.kmf";
const std::string aero_sensor_lines_neglected = " Output sensor neglected";

k2test::sensor_run aero_sensor_lines_read_lines(const std::vector<std::string>& lines) {
    return k2test::read_sensor_lines(multibody::read_aero_sensor, lines);
}

TEST(AeroSensorLines, RecordsPerLine) {
    struct count_case {
        std::string line;
        int records;  // 0: rejected
    };
    // With three components the point count is cut to a whole number before it is multiplied: 4.9
    // points of kind 1.7 give 3 x 4 = 12 records, not trunc(14.7) = 14. With two components the
    // product is cut instead, so 2.5 points give 5. These counts must agree with the channels the
    // evaluator writes, or later sensors would land on the wrong records.
    const std::vector<count_case> cases = {
        {"aero time", 1},
        {"aero vrel 1 30.0 extra words", 1},
        {"aero windspeed_boom 1 30 2 3", 3},
        {"aero spinner_lidar 1 2 100 15 1 1 0.5 10 1.5e-6", 3},
        {"aero grid_all_wsp 4 1", 12},     // three global components per point
        {"aero grid_all_wsp 4 2", 8},      // two polar components per point
        {"aero grid_all_wsp 2.5 2", 5},    // trunc(2 p1), not 2 trunc(p1)
        {"aero grid_all_wsp 4.9 1.7", 12},
        {"aero grid_radius_nd 2.7", 2},
        {"aero grid_all_ct 10", 10},
        {"aero grid_all_induc_u 1", 1},
        // refused: a grid kind the evaluator would write more channels for
        // than the line has records, and counts below 1 or beyond any sane grid
        {"aero grid_all_wsp 4 3", 0},
        {"aero grid_all_wsp 4 0.5", 0},
        {"aero grid_all_wsp 0 1", 0},
        {"aero grid_all_wsp 0.4 2", 0},
        {"aero grid_radius_nd 0", 0},
        {"aero grid_all_ct -5", 0},
        {"aero grid_all_induc_u 1e12", 0},
        {"aero grid_all_wsp 1e300 1", 0},
    };
    for (const auto& c : cases) {
        const auto run = aero_sensor_lines_read_lines({c.line});
        EXPECT_EQ(run.set.nsensors(), c.records) << c.line;
        if (c.records == 0) {
            // A refused count gives the general rejection without a count or reading message,
            // since the line has the right number of readable words.
            EXPECT_EQ(run.log, (std::vector<std::string>{aero_sensor_lines_rejected, aero_sensor_lines_neglected})) << c.line;
        } else {
            EXPECT_TRUE(run.log.empty()) << c.line;
        }
    }
}

TEST(AeroSensorLines, FirstRecordCarriesTheSensorAndTheOthersAreDefault) {
    // The first line takes records 1 to 3, so vawt_induc_x is found at record 4.
    const auto run = aero_sensor_lines_read_lines({"aero windspeed_boom 2 30.5 3 -4", "aero vawt_induc_x 2.6 7.4"});
    ASSERT_EQ(run.set.nsensors(), 4);
    const auto& boom = run.set.sensor(1);
    EXPECT_EQ(boom.word(1), "aero");
    EXPECT_EQ(boom.word(2), "windspeed_boom");
    EXPECT_TRUE(boom.word(3).empty());
    EXPECT_EQ(boom.param(1), 2.0);
    EXPECT_EQ(boom.param(2), 30.5);
    EXPECT_EQ(boom.param(3), 3.0);
    EXPECT_EQ(boom.param(4), -4.0);
    EXPECT_EQ(boom.param(5), 0.0);
    for (int i = 2; i <= 3; ++i) {
        EXPECT_TRUE(run.set.sensor(i).word(1).empty());
        EXPECT_TRUE(run.set.sensor(i).word(2).empty());
        EXPECT_EQ(run.set.sensor(i).param(1), 0.0);
    }
    // numbers are stored as read; rounding is the evaluator's
    EXPECT_EQ(run.set.sensor(4).param(1), 2.6);
    EXPECT_EQ(run.set.sensor(4).param(2), 7.4);
}

TEST(AeroSensorLines, ParametersStartAtWordThreeWithTheTableCount) {
    // Numbers beyond what the sensor takes are dropped without a message. The 99 after the four
    // numbers of int_force leaves parameter 5 at 0, and the tenth number of spinner_lidar is lost
    // in the same way.
    const auto run = aero_sensor_lines_read_lines({"aero int_force 3 1 2 45.0 99", "aero spinner_lidar 1 2 3 4 5 6 7 8 9 10"});
    ASSERT_EQ(run.set.nsensors(), 4);
    const double force[] = {3, 1, 2, 45.0, 0};
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(run.set.sensor(1).param(p), force[p - 1]) << p;
    for (int p = 1; p <= 9; ++p) EXPECT_EQ(run.set.sensor(2).param(p), p);
    EXPECT_EQ(run.set.sensor(2).param(10), 0.0);
}

TEST(AeroSensorLines, RejectionMessagesAndRecovery) {
    const std::string count = " *** ERROR *** Not correct number of parameters in command line";
    // Only the first and last lines are good. The last one shows that five rejections in a row do
    // not stop the reading.
    const auto run = aero_sensor_lines_read_lines({
        "aero omega",
        "aero vrel 1",                                 // one number missing
        "aero lifts 1 30",                             // not a sensor name
        "aero spinner_lidar 1 2 100 15 1 1 0.5 10",    // eight numbers of nine
        "aero alfa 1 thirty",
        "aero only 1",                                 // the family has no "only"
        "aero time",
    });
    // The messages come in the order of the lines. A missing number gives four of them, beginning
    // with the count; "thirty" gives three, as the number of words is right; an unknown name gives
    // two.
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           count,
                           " *** ERROR *** Error reading parameters in command line: aero vrel",
                           aero_sensor_lines_rejected,
                           aero_sensor_lines_neglected,
                           aero_sensor_lines_rejected + " - unknown sensor: lifts",
                           aero_sensor_lines_neglected,
                           count,
                           " *** ERROR *** Error reading parameters in command line: aero spinner_lidar",
                           aero_sensor_lines_rejected,
                           aero_sensor_lines_neglected,
                           " *** ERROR *** Error reading parameters in command line: aero alfa",
                           aero_sensor_lines_rejected,
                           aero_sensor_lines_neglected,
                           aero_sensor_lines_rejected + " - unknown sensor: only",
                           aero_sensor_lines_neglected,
                       }));
    ASSERT_EQ(run.set.nsensors(), 2);
    EXPECT_EQ(run.set.sensor(1).word(2), "omega");
    EXPECT_EQ(run.set.sensor(2).word(2), "time");
}

TEST(AeroSensorLines, EveryNameOfTheTableIsAccepted) {
    // Each name with nine numbers: more than any sensor takes, so every line
    // reads; the table's count decides how many are kept.
    int names = 0;
    // A new row of the table has to accept nine ones as its numbers, and the total below must be
    // raised with it.
    for (const auto& row : multibody::aero_sensor_lines()) {
        const auto run = aero_sensor_lines_read_lines({"aero " + std::string(row.name) + " 1 1 1 1 1 1 1 1 1"});
        EXPECT_GE(run.set.nsensors(), 1) << row.name;
        EXPECT_TRUE(run.log.empty()) << row.name;
        ++names;
    }
    EXPECT_EQ(names, 49);
}

}  // namespace
