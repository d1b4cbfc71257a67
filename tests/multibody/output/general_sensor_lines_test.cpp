// The "general" rows of the sensor-line table.
#include <gtest/gtest.h>

#include "multibody/output/sensor_lines.hpp"
#include "output_fixture.hpp"

namespace {

// The numbers of a line become param(1), param(2) and so on. Beside them the record holds state
// that changes during the run, which the reader must set to its start value: random_state from the
// seed and, for stairs, param(10).
TEST(GeneralSensorLines, ParametersAndRunTimeStateOfAcceptedLines) {
    const auto run = k2test::read_sensor_lines(
        multibody::read_general_sensor,
        {"general step2 1 2 3 4", "general random -1 1 -7.9", "general stairs 0 0 1 1 3", "general time",
         "general random 0 1 1e12"});
    EXPECT_TRUE(run.log.empty());
    ASSERT_EQ(run.set.nsensors(), 5);
    const auto& step2 = run.set.sensor(1);
    EXPECT_EQ(step2.word(1), "general");
    EXPECT_EQ(step2.word(2), "step2");
    EXPECT_EQ((std::vector<double>{step2.param(1), step2.param(2), step2.param(3), step2.param(4)}),
              (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(run.set.sensor(2).random_state, -7);  // truncated toward zero
    // The line gives five numbers only; param(10) lies beyond them and must start at 0.
    EXPECT_EQ(run.set.sensor(3).param(10), 0.0);
    EXPECT_EQ(run.set.sensor(4).word(2), "time");
    EXPECT_EQ(run.set.sensor(5).random_state, 2147483647);  // clamped to int32
}

// The first line has two of the numbers step needs, the third an unknown word, and the fourth a
// word where a number belongs. That last one has the right count, so its messages start with the
// reading error and not with the count.
TEST(GeneralSensorLines, RejectedLinesLeaveNoRecordAndReadingGoesOn) {
    const auto run = k2test::read_sensor_lines(
        multibody::read_general_sensor, {"general step 1 2", "general time", "general wobble 1", "general constant x"});
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           " *** ERROR *** Not correct number of parameters in command line",
                           " *** ERROR *** Error reading parameters in command line: general step",
                           " *** ERROR *** Error in command line 7 Masterfile name: m.kmf",
                           " Output sensor neglected",
                           " *** ERROR *** Error in command line 7 Masterfile name: m.kmf - unknown sensor: wobble",
                           " Output sensor neglected",
                           " *** ERROR *** Error reading parameters in command line: general constant",
                           " *** ERROR *** Error in command line 7 Masterfile name: m.kmf",
                           " Output sensor neglected",
                       }));
    ASSERT_EQ(run.set.nsensors(), 1);
    // The accepted second line is sensor 1, since the rejected line before it left no gap.
    EXPECT_EQ(run.set.sensor(1).word(2), "time");
}

// Unlike a "dll" line, a general line does not keep the text after the #, and the words "only 1"
// inside that text switch nothing off.
TEST(GeneralSensorLines, NoDescriptionAndNoOnlyOption) {
    const auto run = k2test::read_sensor_lines(multibody::read_general_sensor, {"general constant 3 # my text only 1"});
    ASSERT_EQ(run.set.nsensors(), 1);
    EXPECT_TRUE(run.set.sensor(1).description.empty());
    EXPECT_EQ(run.set.sensor(1).switched_off, 0);
}

}  // namespace
