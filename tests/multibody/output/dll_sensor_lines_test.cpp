// The "dll" rows of the sensor-line table.
#include <gtest/gtest.h>

#include "multibody/output/sensor_lines.hpp"
#include "output_fixture.hpp"

namespace {

// A numbered line has two words and then the places of the DLL and of the element, so "dll outvec
// 1 5" gives param(1) = 1 and param(2) = 5. A named line has four words and one number, the
// element, which therefore becomes param(1).
TEST(DllSensorLines, NumberedAndNamedFormsWithTheirDescription) {
    const auto run = k2test::read_sensor_lines(
        multibody::read_dll_sensor,
        {"dll outvec 1 5 # pitch demand", "dll inpvec 2 3", "dll velk_dll ctrl inpvec 4 # gen torque",
         "dll type2_dll servo outvec 2"});
    EXPECT_TRUE(run.log.empty());
    ASSERT_EQ(run.set.nsensors(), 4);
    const auto& outvec = run.set.sensor(1);
    EXPECT_EQ(outvec.word(1), "dll");
    EXPECT_EQ(outvec.word(2), "outvec");
    EXPECT_EQ(outvec.param(1), 1.0);
    EXPECT_EQ(outvec.param(2), 5.0);
    // The text after the # is kept as written, with its leading blank.
    EXPECT_EQ(outvec.description, " pitch demand");
    EXPECT_TRUE(run.set.sensor(2).description.empty());
    const auto& named = run.set.sensor(3);
    EXPECT_EQ(named.word(2), "velk_dll");
    EXPECT_EQ(named.word(3), "ctrl");
    EXPECT_EQ(named.word(4), "inpvec");
    EXPECT_EQ(named.param(1), 4.0);
    EXPECT_EQ(named.description, " gen torque");
    EXPECT_EQ(run.set.sensor(4).word(3), "servo");
    EXPECT_EQ(run.set.sensor(4).word(4), "outvec");
    EXPECT_EQ(run.set.sensor(4).param(1), 2.0);
}

// A line that fails leaves messages but no record, and the lines after it are still read. The
// first line here lacks its second number, the second line its only one, and the third has an
// unknown word in second place.
TEST(DllSensorLines, UnknownFormsAndMissingNumbersAreNeglected) {
    const auto run = k2test::read_sensor_lines(
        multibody::read_dll_sensor, {"dll outvec 1", "dll velk_dll ctrl outvec", "dll other 1 2", "dll inpvec 1 2"});
    // Four messages for each line that is short of numbers, quoting just its first two words, and
    // two for the unknown word, which the message names itself.
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           " *** ERROR *** Not correct number of parameters in command line",
                           " *** ERROR *** Error reading parameters in command line: dll outvec",
                           " *** ERROR *** Error in command line 7 Masterfile name: m.kmf",
                           " Output sensor neglected",
                           " *** ERROR *** Not correct number of parameters in command line",
                           " *** ERROR *** Error reading parameters in command line: dll velk_dll",
                           " *** ERROR *** Error in command line 7 Masterfile name: m.kmf",
                           " Output sensor neglected",
                           " *** ERROR *** Error in command line 7 Masterfile name: m.kmf - unknown sensor: other",
                           " Output sensor neglected",
                       }));
    // The good line was read last but is sensor 1, as the rejected ones take no place.
    ASSERT_EQ(run.set.nsensors(), 1);
    EXPECT_EQ(run.set.sensor(1).word(2), "inpvec");
}

}  // namespace
