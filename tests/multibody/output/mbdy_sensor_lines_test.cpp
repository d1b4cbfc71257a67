/*
 * Checks how a single "mbdy" command line becomes output sensor records; nothing is evaluated
 * here. The tests pass their lines through one helper, which reads into a set that already holds a
 * "general" record, and then compare the returned log and set. An accepted line leaves the log
 * empty and appends three or four records starting at index 2. A rejected line adds no record, and
 * its log ends with the two message texts shared below.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "multibody/output/sensor_lines.hpp"
#include "output_fixture.hpp"

namespace {

using multibody::output_block_type;

// Compared as a whole string, so the line number and file name must match what the fixture reports
// for its command line. An unknown sensor name is appended to this text by the rejection test.
const std::string mbdy_sensor_lines_rejected = " *** ERROR ***  in command line 7 Masterfile name: m.kmf";
const std::string mbdy_sensor_lines_neglected = " Output sensor neglected";

// Reads one line into a set that already holds one record, so that a
// rejected line must leave exactly that record behind.
k2test::sensor_run mbdy_sensor_lines_read_line(const std::string& text) {
    // The set is moved into the reader and comes back as run.set, so the tests inspect that one.
    // Record numbers count from 1: the existing record is 1 and the new ones start at 2.
    output_block_type set;
    multibody::grow_sensor_list(set, 1);
    set.sensor(1).word(1) = "general";
    return k2test::read_sensor_lines(multibody::read_mbdy_sensor, {text}, std::move(set));
}

TEST(MbdySensorLines, ForceVectorKeepsItsWordsInTheFirstOfThreeRecords) {
    const auto run = mbdy_sensor_lines_read_line("mbdy forcevec tower 1 1 global");
    EXPECT_TRUE(run.log.empty());
    // One record from the helper plus three vector components makes 4.
    ASSERT_EQ(run.set.nsensors(), 4);
    const auto& first = run.set.sensor(2);
    EXPECT_EQ(first.word(1), "mbdy");
    EXPECT_EQ(first.word(2), "forcevec");
    EXPECT_EQ(first.word(3), "tower");
    EXPECT_EQ(first.word(4), "global");
    EXPECT_TRUE(first.word(5).empty());
    EXPECT_EQ(first.param(1), 1.0);
    EXPECT_EQ(first.param(2), 1.0);
    // The words and numbers are not copied to the other components; their records stay blank, so
    // the sensor can be recognised only from its first record.
    for (int i = 3; i <= 4; ++i) {
        EXPECT_TRUE(run.set.sensor(i).word(1).empty());
        EXPECT_EQ(run.set.sensor(i).param(1), 0.0);
    }
}

TEST(MbdySensorLines, WordAndParameterLayoutOfEachSensor) {
    struct layout_case {
        std::string line;
        std::vector<std::string> words;  // words 1..5 of the first record
        std::vector<double> params;      // params 1..4
        int records;
    };
    // Words and numbers are stored apart, each in line order. In the state_at line, hub1 becomes
    // word 5 although numbers stand on both sides of it, and 4, 1.0, 0.1, -0.2 fill params 1 to 4.
    // Force and moment lines have no kind word, so their frame is word 4. The rotation kinds
    // eulerp and axisangle take four records, the other lines three.
    const std::vector<layout_case> cases = {
        {"mbdy momentvec blade1 3 -2 blade1", {"mbdy", "momentvec", "blade1", "blade1", ""}, {3, -2, 0, 0}, 3},
        {"mbdy forcevec tower 1 1", {"mbdy", "forcevec", "tower", "", ""}, {1, 1, 0, 0}, 3},  // no frame word
        {"mbdy state pos tower 2 0.5 global", {"mbdy", "state", "pos", "tower", "global"}, {2, 0.5, 0, 0}, 3},
        // a state kind the evaluator does not know is accepted here
        {"mbdy state jerk tower 2 0.5 global", {"mbdy", "state", "jerk", "tower", "global"}, {2, 0.5, 0, 0}, 3},
        {"mbdy state_at vel blade1 4 1.0 hub1 0.1 -0.2",
         {"mbdy", "state_at", "vel", "blade1", "hub1"}, {4, 1.0, 0.1, -0.2}, 3},
        {"mbdy state_at2 acc blade1 4 1.0 local 2 3", {"mbdy", "state_at2", "acc", "blade1", "local"}, {4, 1, 2, 3}, 3},
        {"mbdy state_rot eulerp shaft 1 0 global", {"mbdy", "state_rot", "eulerp", "shaft", "global"}, {1, 0, 0, 0}, 4},
        {"mbdy state_rot axisangle shaft 1 0 global", {"mbdy", "state_rot", "axisangle", "shaft", "global"}, {1, 0, 0, 0}, 4},
        {"mbdy state_rot omegadot shaft 1 0 global", {"mbdy", "state_rot", "omegadot", "shaft", "global"}, {1, 0, 0, 0}, 3},
        {"mbdy state_rot proj_ang shaft 1 0 global", {"mbdy", "state_rot", "proj_ang", "shaft", "global"}, {1, 0, 0, 0}, 3},
    };
    for (const auto& c : cases) {
        const auto run = mbdy_sensor_lines_read_line(c.line);
        EXPECT_TRUE(run.log.empty()) << c.line;
        // Fatal on a mismatch, because the loops below read record 2, which must exist.
        ASSERT_EQ(run.set.nsensors(), 1 + c.records) << c.line;
        for (int w = 1; w <= 5; ++w) EXPECT_EQ(run.set.sensor(2).word(w), c.words[w - 1]) << c.line << " word " << w;
        for (int p = 1; p <= 4; ++p) EXPECT_EQ(run.set.sensor(2).param(p), c.params[p - 1]) << c.line << " param " << p;
    }
}

TEST(MbdySensorLines, OnlyKeepsOneComponentAndTheDescriptionGoesToEveryRecord) {
    // eulerp has four components in records 2 to 5, so "only 4" leaves just record 5 on. The
    // description is the text after the # with its leading blank.
    const auto run = mbdy_sensor_lines_read_line("mbdy state_rot eulerp shaft 1 0 global only 4 # shaft attitude");
    EXPECT_TRUE(run.log.empty());
    ASSERT_EQ(run.set.nsensors(), 5);
    // -1 marks a component that is switched off, 0 one that is still sent.
    const int off[] = {-1, -1, -1, 0};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(run.set.sensor(2 + j).switched_off, off[j]) << j;
        EXPECT_EQ(run.set.sensor(2 + j).description, " shaft attitude") << j;
    }
    EXPECT_EQ(run.set.sensor(1).description, "");  // the record before the line is untouched
}

TEST(MbdySensorLines, RejectedLinesLeaveTheSetAsItWas) {
    struct reject_case {
        std::string line;
        std::vector<std::string> before;  // messages ahead of the two rejection lines
        // Empty when the error line carries no name, as for the bare "mbdy" line.
        std::string unknown = "";         // the sensor name the error line names
    };
    const std::string count = " *** ERROR *** Not correct number of parameters in command line";
    // Too few numbers give the count message and then the parameter message; a number that cannot
    // be read gives the parameter message alone. The upper limit of "only" is the sensor's own
    // component count: 5 is refused for the four of eulerp, 4 for the three of forcevec.
    const std::vector<reject_case> cases = {
        {"mbdy forcevecs tower 1 1 global", {}, "forcevecs"},
        {"mbdy", {}},
        {"mbdy forcevec tower 1", {count, " *** ERROR *** Error reading parameters in command line: mbdy forcevec"}},
        {"mbdy state_at pos tower 1 0.5 global 0.1",
         {count, " *** ERROR *** Error reading parameters in command line: mbdy state_at"}},
        // a later read that succeeds does not cover an earlier one that failed
        {"mbdy state_at pos tower 1 x global 0.1 0.2",
         {" *** ERROR *** Error reading parameters in command line: mbdy state_at"}},
        {"mbdy state_rot eulerang_zyx shaft 1 0 global",
         {" *** ERROR *** In mbdy output - state_rot state name not understood"}},
        {"mbdy state_rot eulerp shaft 1 0 global only 5",
         {" *** ERROR *** Error reading \"only\" parameter in command line: mbdy state_rot"}},
        {"mbdy forcevec tower 1 1 global only 4",
         {" *** ERROR *** Error reading \"only\" parameter in command line: mbdy forcevec"}},
        {"mbdy forcevec tower 1 1 global only two",
         {" *** ERROR *** Error reading \"only\" parameter in command line: mbdy forcevec"}},
    };
    for (const auto& c : cases) {
        const auto run = mbdy_sensor_lines_read_line(c.line);
        // The log must match in order too: the specific messages, then the error line, then the
        // neglected note.
        auto expected = c.before;
        expected.push_back(mbdy_sensor_lines_rejected + (c.unknown.empty() ? "" : " - unknown sensor: " + c.unknown));
        expected.push_back(mbdy_sensor_lines_neglected);
        EXPECT_EQ(run.log, expected) << c.line;
        ASSERT_EQ(run.set.nsensors(), 1) << c.line;
        EXPECT_EQ(run.set.sensor(1).word(1), "general") << c.line;
    }
}

}  // namespace
