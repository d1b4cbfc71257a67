// The "constraint" family of output sensors: reading the bearing lines and
// reporting the angle and angle speed of the bearing sensors.
#include "multibody/output/bearing_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/constraint/bearing_sensors.hpp"
#include "multibody/output/output_step.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "output_fixture.hpp"
#include "output_run.hpp"

namespace {

using multibody::output_block_type;

const std::string bearing_output_rejected = " *** ERROR ***  in command line 7 Masterfile name: m.kmf";
const std::string bearing_output_neglected = " Output sensor neglected";

k2test::sensor_run read_line(const std::string& text) {
    return k2test::read_sensor_lines(multibody::read_bearing_output, {text});
}

TEST(BearingOutput, LineBecomesAngleAndSpeedRecords) {
    // The trailing "only 2" does not drop a record: both channels of the line stay in the set, and
    // the one not chosen is marked as switched off. Channel numbers of later lines therefore do
    // not shift.
    const auto run = read_line("constraint bearing1 shaft_rot 2 only 2");
    EXPECT_TRUE(run.log.empty());
    ASSERT_EQ(run.set.nsensors(), 2);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(run.set.sensor(i).word(1), "constraint");
        EXPECT_EQ(run.set.sensor(i).word(2), "bearing1");
        EXPECT_EQ(run.set.sensor(i).word(3), "shaft_rot");
    }
    // The number typed on the line is held in the first record alone, while the words are repeated
    // in both.
    EXPECT_EQ(run.set.sensor(1).param(1), 2.0);
    EXPECT_EQ(run.set.sensor(2).param(1), 0.0);
    EXPECT_EQ(run.set.sensor(1).switched_off, -1);
    EXPECT_EQ(run.set.sensor(2).switched_off, 0);

    // A gimbal line takes one number more than the other kinds: the output vector number, 1 or 2,
    // comes first and the unit option second, so the 3 here lands in param(2).
    const auto gimbal = read_line("constraint bearing4 gimbal 2 3");
    ASSERT_EQ(gimbal.set.nsensors(), 2);
    EXPECT_EQ(gimbal.set.sensor(1).param(2), 3.0);
}

TEST(BearingOutput, RejectedLines) {
    struct rejection {
        const char* line;
        std::vector<std::string> log;
    };
    // An unknown second word gives a single line. The other rejections name their cause where
    // there is one and then close with the rejected and neglected lines. A short gimbal line
    // collects both complaints, because the check of the vector number still runs after the
    // parameters failed to read, even though a valid 1 was typed. An option is rejected without a
    // cause line: 6 lies above the range, and 0.4 rounds to 0, below it.
    const std::vector<rejection> cases = {
        {"constraint bearing6 x 1", {bearing_output_rejected + " - unknown sensor: bearing6"}},
        {"constraint bearing1 shaft_rot",
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: constraint bearing1", bearing_output_rejected, bearing_output_neglected}},
        {"constraint bearing1 shaft_rot 1 only 3",
         {" *** ERROR *** Error reading \"only\" parameter in command line: constraint bearing1", bearing_output_rejected, bearing_output_neglected}},
        {"constraint bearing4 gimbal 3 1", {" *** ERROR *** In bea4 output. Output vector number must be 1 or 2", bearing_output_rejected, bearing_output_neglected}},
        {"constraint bearing4 gimbal 1",
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: constraint bearing4",
          " *** ERROR *** In bea4 output. Output vector number must be 1 or 2", bearing_output_rejected, bearing_output_neglected}},
        {"constraint bearing1 shaft_rot 6", {bearing_output_rejected, bearing_output_neglected}},
        {"constraint bearing2 pitch1 0.4", {bearing_output_rejected, bearing_output_neglected}},
    };
    for (const rejection& c : cases) {
        const auto run = read_line(c.line);
        // A rejected line must leave no half-built record behind, since later steps would number
        // and evaluate it.
        EXPECT_EQ(run.set.nsensors(), 0) << c.line;
        EXPECT_EQ(run.log, c.log) << c.line;
    }
}

TEST(BearingOutput, FamilyTableHandsConstraintLinesToTheBearingReader) {
    const multibody::sensor_family_row* family = multibody::find_sensor_family("constraint");
    ASSERT_NE(family, nullptr);
    output_block_type set;
    // The capture starts before the first line is read, so the single message expected at the end
    // also shows that the good bearing3 line logged nothing.
    numerics::log_capture capture;
    multibody::read_sensor_line(*family, k2test::sensor_line("constraint bearing3 drive 1"), k2test::line_seven(), set);
    EXPECT_EQ(set.nsensors(), 2);
    multibody::read_sensor_line(*family, k2test::sensor_line("constraint bearing9 drive 1"), k2test::line_seven(), set);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{bearing_output_rejected + " - unknown sensor: bearing9"});
}

// One observer call, kept for later comparison. The word is copied into a std::string because the
// observer receives just a view, which need not outlive the call.
struct bearing_output_written {
    int index;
    multibody::output_value_type value;
    std::string word;
};

// Evaluates `lines` against one bearing sensor "shaft_rot" (and gimbal_r1,
// gimbal_r2) at the given angle and speed; returns what reached the writer.
std::vector<bearing_output_written> evaluate_bearing_output(const std::vector<std::string>& lines, double angle, double speed,
                              std::vector<std::string>* log = nullptr) {
    // Declared before the run, whose context keeps a pointer to it, so that it is destroyed after
    // the run.
    multibody::bearing_sensor_registry registry;
    for (const char* name : {"shaft_rot", "gimbal_r1", "gimbal_r2"}) {
        multibody::bearing_sensor_type& s = multibody::add_bearing_sensor(registry);
        s.name = name;
        // The second gimbal vector is turned 1 rad further, which lets a test tell from the value
        // which of the two sensors was picked.
        s.angle = std::string(name) == "gimbal_r2" ? angle + 1.0 : angle;
        s.angle_speed = speed;
    }
    k2test::output_run run;
    run.context.bearing_sensors = &registry;
    run.context.pi = std::numbers::pi;
    std::vector<bearing_output_written> out;
    run.context.observer = [&](int index, const multibody::output_value_type& value, std::string_view word,
                               const output_block_type&) { out.push_back({index, value, std::string(word)}); };
    output_block_type set = k2test::read_sensor_lines(multibody::read_bearing_output, lines).set;
    // This format takes its values into memory. The capacity and the size of dll_values must
    // agree, and 20 is ample for the four records that the longest case here reads.
    set.data_format = "velk_dll";
    set.dll_capacity = 20;
    set.dll_values.resize(20);
    multibody::number_active_sensors(set);
    // Started after the lines were read, so the returned log holds messages from the evaluation
    // and none from the reader.
    numerics::log_capture capture;
    multibody::evaluate_bearing_output(run.context, "1", set, false);
    if (log != nullptr) *log = capture.lines();
    return out;
}

TEST(BearingOutput, UnitOptions) {
    struct unit_case {
        double option;
        double angle_value;
        const char* angle_unit;
        double speed_value;
        const char* speed_unit;
    };
    const double pi = std::numbers::pi;
    // All cases use -90 degrees and 1 rad/s. Options 2 and 3 wrap the angle into 0 to 360, giving
    // 270, while 4 and 5 keep the sign. The speed is rpm for 2 (30/pi = 9.549) and deg/s for 5
    // (57.296). Fractional options are rounded: 2.5 behaves as 3, seen from rad/s instead of rpm,
    // and 1.4 as 1.
    const std::vector<unit_case> cases = {
        {1, -pi / 2, "rad", 1.0, "rad/s"},  {2, 270.0, "deg", 30.0 / pi, "rpm"}, {3, 270.0, "deg", 1.0, "rad/s"},
        {4, -90.0, "deg", 1.0, "rad/s"},    {5, -90.0, "deg", 180.0 / pi, "deg/s"}, {2.5, 270.0, "deg", 1.0, "rad/s"},
        {1.4, -pi / 2, "rad", 1.0, "rad/s"}};
    for (const unit_case& c : cases) {
        const auto out = evaluate_bearing_output({"constraint bearing1 shaft_rot " + std::to_string(c.option)}, -pi / 2, 1.0);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].index, 1);
        EXPECT_NEAR(out[0].value.value, c.angle_value, 1e-12) << c.option;
        EXPECT_EQ(out[0].value.unit, c.angle_unit);
        EXPECT_EQ(out[0].value.name, "bea1 angle");
        EXPECT_EQ(out[0].value.description, "shaft_rot angle");
        EXPECT_EQ(out[0].word, "1");
        EXPECT_EQ(out[1].index, 2);
        EXPECT_NEAR(out[1].value.value, c.speed_value, 1e-12) << c.option;
        EXPECT_EQ(out[1].value.unit, c.speed_unit);
        EXPECT_EQ(out[1].value.name, "bea1 angle_speed");
        EXPECT_EQ(out[1].value.description, "shaft_rot angle speed");
    }
}

TEST(BearingOutput, SmallAnglesAreZeroAndWrappingStaysBelow360) {
    // Wrapping -5e-8 rad directly would give about 359.999997 degrees, a jump of a full turn
    // caused by noise. The wrapped option therefore yields exactly 0, while the radian option
    // passes the tiny value through. A full turn of 2 pi must also come out as 0 and not 360.
    EXPECT_EQ(evaluate_bearing_output({"constraint bearing1 shaft_rot 2"}, -5.0e-8, 0.0)[0].value.value, 0.0);
    EXPECT_EQ(evaluate_bearing_output({"constraint bearing1 shaft_rot 1"}, -5.0e-8, 0.0)[0].value.value, -5.0e-8);
    EXPECT_EQ(evaluate_bearing_output({"constraint bearing1 shaft_rot 3"}, 2.0 * std::numbers::pi, 0.0)[0].value.value, 0.0);
}

TEST(BearingOutput, KindsSwitchedOffChannelsAndMissingBearings) {
    const auto gimbal = evaluate_bearing_output({"constraint bearing4 gimbal 2 3"}, 0.5, 2.0);
    ASSERT_EQ(gimbal.size(), 2u);
    EXPECT_NEAR(gimbal[0].value.value, 1.5 * 180.0 / std::numbers::pi, 1e-12);  // gimbal_r2
    EXPECT_EQ(gimbal[0].value.name, "bea4 angle");
    EXPECT_EQ(gimbal[0].value.description, "gimbal angle");
    EXPECT_EQ(gimbal[1].value.name, "bea4 angle_speed");

    // A bearing2 line is labelled "bea1", the same as bearing1, whereas bearing5 has its own
    // label.
    const auto names = evaluate_bearing_output({"constraint bearing2 shaft_rot 1", "constraint bearing5 shaft_rot 1"}, 0.5, 2.0);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].value.name, "bea1 angle");
    EXPECT_EQ(names[2].value.name, "bea5 angle");
    EXPECT_EQ(names[3].index, 4);

    // Observer indices count records, switched off or not: the first line sends just its speed, as
    // channel 2, and the next line begins at 3.
    const auto only = evaluate_bearing_output({"constraint bearing1 shaft_rot 1 only 2", "constraint bearing3 shaft_rot 1"}, 0.5, 2.0);
    ASSERT_EQ(only.size(), 3u);
    EXPECT_EQ(only[0].index, 2);
    EXPECT_EQ(only[0].value.value, 2.0);
    EXPECT_EQ(only[1].index, 3);

    std::vector<std::string> log;
    // The name is looked up during evaluation, so the line reads without complaint. Both channels
    // are still sent, as zeros, to keep the channel count, and the log gets one line for the pair.
    const auto missing = evaluate_bearing_output({"constraint bearing1 nothing 1"}, 0.5, 2.0, &log);
    ASSERT_EQ(missing.size(), 2u);
    for (const bearing_output_written& w : missing) {
        EXPECT_EQ(w.value.description, "Bearing not found");
        EXPECT_EQ(w.value.name, "empty");
        EXPECT_EQ(w.value.unit, "empty");
        EXPECT_EQ(w.value.value, 0.0);
    }
    EXPECT_EQ(log, std::vector<std::string>{" *** ERROR *** Bearing sensor nothing not found"});
}

}  // namespace
