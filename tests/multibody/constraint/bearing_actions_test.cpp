// Controller actions on bearings: reading the "constraint" action lines and
// writing DLL values into the bearings' named variables.
#include "multibody/constraint/bearing_actions.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "numerics/log.hpp"

namespace {

using namespace multibody;

// Lead of the expected refusal lines. The 4 and m.kmf in it are the line number and file name that
// read() sets, so they must change together.
const std::string in_line = " *** ERROR ***  in command line 4 Masterfile name: m.kmf";

struct read_result {
    std::vector<std::string> log;
};

read_result read(action_list_type& list, const std::string& text) {
    command_line_type line;
    split_into_words(text, line);
    command_file_type file;
    file.name = "m.kmf";
    file.line_number = 4;
    numerics::log_capture capture;
    read_bearing_action(line, file, list);
    return {capture.lines()};
}

TEST(BearingActions, AcceptedAndRefusedLines) {
    action_list_type list;
    EXPECT_TRUE(read(list, "constraint bearing2 angle_deg pitch1").log.empty());
    EXPECT_EQ(read(list, "constraint bearing1 angle pitch1").log,
              std::vector<std::string>{in_line + " - unknown command: bearing1"});
    // A bearing3 is driven by speed, so angle is refused here although bearing2 takes it. The
    // fault gives two log lines, where an unknown bearing word gives one.
    EXPECT_EQ(read(list, "constraint bearing3 angle drive").log,
              (std::vector<std::string>{in_line + " - unknown command: angle", " Action sensor neglected"}));
    EXPECT_TRUE(read(list, "constraint bearing3 omegas drive").log.empty());
    // A missing target variable is no reading fault: the action still takes number 3 and its
    // fourth word reads back as empty.
    EXPECT_TRUE(read(list, "constraint bearing2 angle").log.empty());
    // Refused lines take no action number.
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.action(1).word(1), "constraint");
    EXPECT_EQ(list.action(1).word(2), "bearing2");
    EXPECT_EQ(list.action(1).word(3), "angle_deg");
    EXPECT_EQ(list.action(1).word(4), "pitch1");
    EXPECT_EQ(list.action(2).word(3), "omegas");
    EXPECT_TRUE(list.action(3).word(4).empty());
}

TEST(BearingActions, ValuesReachTheNamedVariables) {
    named_variable_registry registry;
    double pitch = 0.0, speed = 1.0, other = 0.0;
    register_named_variable(registry, pitch, "pitch1", "rad");
    register_named_variable(registry, speed, "drive", "rad/s");
    action_list_type list;
    read(list, "constraint bearing2 angle_deg pitch1");
    read(list, "constraint bearing2 angle pitch1");
    read(list, "constraint bearing3 omegas drive");
    read(list, "constraint bearing2 angle drive");    // a bearing3's speed by a bearing2 line
    read(list, "constraint bearing2 angle nothing");  // no such variable: nothing happens
    read(list, "constraint bearing2 angle");          // no target: nothing happens
    const double deg = std::numbers::pi / 180.0;

    // The factor deg is used for angle_deg alone: 90 * pi / 180 = 1.5707963267948966, while action
    // 2 (angle) stores the same 90 unscaled.
    apply_bearing_action(1, list, 90.0, registry, deg);
    EXPECT_EQ(pitch, 1.5707963267948966);
    apply_bearing_action(2, list, 90.0, registry, deg);
    EXPECT_EQ(pitch, 90.0);
    apply_bearing_action(3, list, 2.5, registry, deg);
    EXPECT_EQ(speed, 2.5);
    // The target is found by its name, without a check that it fits the bearing kind, so action 4
    // overwrites the 2.5 in drive.
    apply_bearing_action(4, list, 3.5, registry, deg);
    EXPECT_EQ(speed, 3.5);
    numerics::log_capture capture;
    apply_bearing_action(5, list, 7.0, registry, deg);
    apply_bearing_action(6, list, 7.0, registry, deg);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(pitch, 90.0);
    EXPECT_EQ(speed, 3.5);
    // other was never registered, so no action can reach it.
    EXPECT_EQ(other, 0.0);
}

}  // namespace
