/*
 * Feeds text lines of the multi-rotor sensor family to its reader and checks the records and log
 * messages that come out. The reader appends one or more records per accepted line, storing the
 * words first and then the numbers that follow the rotor name. A rejected line leaves messages but
 * no record, and reading goes on with the next line. Each call of read_lines starts from a new
 * run, so cases do not affect one another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multibody/output/sensor_lines.hpp"
#include "output_fixture.hpp"

namespace {

const std::string rejected = " *** ERROR *** Error in command line 7 Masterfile name: m.kmf";
const std::string neglected = " Output sensor neglected";
const std::string count = " *** ERROR *** Not correct number of parameters in command line";

k2test::sensor_run read_lines(const std::vector<std::string>& lines) {
    return k2test::read_sensor_lines(multibody::read_aero_mr_sensor, lines);
}

TEST(AeroMrSensorLines, TheRotorNameIsWordThreeAndParametersStartAtWordFour) {
    const auto run = read_lines({"aero_mr time rotor2", "aero_mr azimuth rotor1 2 7",
                                 "aero_mr int_moment rotor_x 1 2 3 40.5"});
    EXPECT_TRUE(run.log.empty());
    ASSERT_EQ(run.set.nsensors(), 3);
    const auto& time = run.set.sensor(1);
    EXPECT_EQ(time.word(1), "aero_mr");
    EXPECT_EQ(time.word(2), "time");
    EXPECT_EQ(time.word(3), "rotor2");  // not looked up while reading
    // A sensor that takes no numbers leaves its whole parameter array at zero.
    for (double p : time.params) EXPECT_EQ(p, 0.0);
    EXPECT_EQ(run.set.sensor(2).param(1), 2.0);
    EXPECT_EQ(run.set.sensor(2).param(2), 0.0);  // the 7 is ignored
    const double moment[] = {1, 2, 3, 40.5};
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(run.set.sensor(3).param(p), moment[p - 1]);
}

TEST(AeroMrSensorLines, BoomWindSpeedTakesThreeRecords) {
    const auto run = read_lines({"aero_mr windspeed_boom rotor1 1 30 2 3", "aero_mr omega rotor1"});
    ASSERT_EQ(run.set.nsensors(), 4);
    EXPECT_EQ(run.set.sensor(1).word(2), "windspeed_boom");
    EXPECT_EQ(run.set.sensor(1).param(4), 3.0);
    // Records 2 and 3 only reserve places for the further wind components. Omega therefore lands
    // in record 4, not 2.
    for (int i = 2; i <= 3; ++i) {
        EXPECT_TRUE(run.set.sensor(i).word(1).empty());
        EXPECT_TRUE(run.set.sensor(i).word(3).empty());
    }
    EXPECT_EQ(run.set.sensor(4).word(2), "omega");
}

TEST(AeroMrSensorLines, RejectedLines) {
    struct reject_case {
        std::string line;
        std::vector<std::string> log;
    };
    // Too few words give the count message first. A word that is no number, such as "first", goes
    // straight to the reading error. An unknown name gets one line with the name appended, even
    // when the rest of the line is missing too, as with induc_sector.
    const std::vector<reject_case> cases = {
        // without the rotor name even a sensor without numbers has too few words
        {"aero_mr time",
         {count, " *** ERROR *** Error reading parameters in command line: aero_mr time", rejected, neglected}},
        {"aero_mr azimuth rotor1",
         {count, " *** ERROR *** Error reading parameters in command line: aero_mr azimuth", rejected, neglected}},
        {"aero_mr azimuth rotor1 first",
         {" *** ERROR *** Error reading parameters in command line: aero_mr azimuth", rejected, neglected}},
        {"aero_mr windspeed_boom rotor1 1 30 2",
         {count, " *** ERROR *** Error reading parameters in command line: aero_mr windspeed_boom", rejected,
          neglected}},
        // names of the single-rotor family only
        {"aero_mr vrel_3d rotor1 1 30", {rejected + " - unknown sensor: vrel_3d", neglected}},
        {"aero_mr spinner_lidar rotor1 1 2 3 4 5 6 7 8 9", {rejected + " - unknown sensor: spinner_lidar", neglected}},
        {"aero_mr grid_all_ct rotor1 4", {rejected + " - unknown sensor: grid_all_ct", neglected}},
        {"aero_mr induc_sector", {rejected + " - unknown sensor: induc_sector", neglected}},
    };
    for (const auto& c : cases) {
        // Good lines on both sides show that the rejected one takes no record: torque stays 1 and
        // omega becomes 2.
        const auto run = read_lines({"aero_mr torque rotor1", c.line, "aero_mr omega rotor1"});
        EXPECT_EQ(run.log, c.log) << c.line;
        ASSERT_EQ(run.set.nsensors(), 2) << c.line;
        EXPECT_EQ(run.set.sensor(1).word(2), "torque");
        EXPECT_EQ(run.set.sensor(2).word(2), "omega");
    }
    // With nothing accepted before it, a rejected line leaves the set empty.
    const auto first = read_lines({"aero_mr lambda"});
    EXPECT_EQ(first.set.nsensors(), 0);
}

}  // namespace
