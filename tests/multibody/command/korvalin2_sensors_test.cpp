/*
 * Feeds short command texts to the reader of the controller's output sensors and to the reader of
 * its input channels, then checks the stored entries, the logged lines, the all-needed flag and
 * the word at which reading stopped. Two small helpers bind each reader to the shared fixture,
 * which hands back log and flag together while the filled object stays with the test. The texts
 * start after the "begin" line, so a line's place in the text is the number expected in its
 * message. They carry their own "end ;" line, where a flag that has been cleared is reported once
 * more.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvalin2_fixture.hpp"
#include "multibody/command/korvalin2.hpp"

namespace {

using lines = std::vector<std::string>;
using k2test::flagged_run;
using k2test::line_error;
using multibody::controller_input_channels;
using multibody::controller_output_sensors;

// The flag starts at -1, the state in which nothing has failed; a test passes 0 to act as if an
// earlier part of the block had cleared it. The sensors object belongs to the caller, so two calls
// on the same object show what a second block does with the entries of the first.
flagged_run read_outputs(const std::string& text, controller_output_sensors& sensors, std::int32_t flag = -1) {
    return k2test::run_flagged(text, flag, [&](multibody::command_file_type*& current, std::int32_t& all_needed) {
        return multibody::read_controller_output_block(current, all_needed, sensors);
    });
}

// The same arrangement for the input channels: -1 unless the test asks for a cleared flag, and an
// object that outlives the call so that it can be read into again.
flagged_run read_inputs(const std::string& text, controller_input_channels& channels, std::int32_t flag = -1) {
    return k2test::run_flagged(text, flag, [&](multibody::command_file_type*& current, std::int32_t& all_needed) {
        return multibody::read_controller_input_block(current, all_needed, channels);
    });
}

std::string repeat(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line + "\n";
    return text;
}

// ---- output sensors --------------------------------------------------------------------------------------

struct expected_sensor {
    // Components count from 1, as on the command line after "only".
    std::int32_t component;
    // The form as stored, which is "no" when the line names none and may be shorter than the word
    // on the line.
    const char* form;
};

// What follows the units number decides the sensors. Without "only" a bearing line gives two, for
// components 1 and 2; "only 2" gives the one named. A form word may come last, but with a further
// word behind it, as in "sine x", the form is stored as "no" and nothing is logged.
TEST(ControllerOutputBlock, BearingLinesByTheirTail) {
    struct bearing_case {
        const char* line;
        // The expected code after rounding: 4.5 on the line gives 5.
        std::int32_t units;
        std::vector<expected_sensor> sensors;
    };
    const bearing_case cases[] = {
        {"constraint bearing1 shaft_rot 2 ;", 2, {{1, "no"}, {2, "no"}}},
        {"constraint bearing2 pitch1 1 cosine ;", 1, {{1, "cosine"}, {2, "cosine"}}},
        {"constraint bearing1 shaft_rot 2 only 2 ;", 2, {{2, "no"}}},
        {"constraint bearing1 shaft_rot 2 only 2 sine ;", 2, {{2, "sine"}}},
        {"constraint bearing1 shaft_rot 2 only 2 sine x ;", 2, {{2, "no"}}},
        {"constraint bearing1 shaft_rot 4.5 only 1.4 ;", 5, {{1, "no"}}},  // halves away from zero
        {"constraint bearing1 shaft_rot 2 collectiveandmuchlongerthan16 ;", 2,
         {{1, "collectiveandmuc"}, {2, "collectiveandmuc"}}},  // cut to its field's width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        controller_output_sensors sensors;
        const auto r = read_outputs(std::string(c.line) + "\nend ;\n", sensors);
        EXPECT_TRUE(r.run.log.empty());
        // A fatal check, because the loop below indexes the sensor list by the expected size.
        ASSERT_EQ(sensors.bearing_output_count, static_cast<int>(c.sensors.size()));
        EXPECT_EQ(sensors.output_sensor_total, sensors.bearing_output_count);
        for (std::size_t i = 0; i < c.sensors.size(); ++i) {
            const auto& s = sensors.bearing_outputs[i];
            // Index 18 is the digit of the bearing kind: "constraint" and its space take 0 to 10,
            // "bearing" takes 11 to 17. A new case must therefore start with exactly these words
            // and single spaces.
            EXPECT_EQ(s.bearing_kind, c.line[18] == '1' ? "bearing1" : "bearing2");
            EXPECT_EQ(s.units_code, c.units);
            EXPECT_EQ(s.component, c.sensors[i].component);
            EXPECT_EQ(s.multiblade_form, c.sensors[i].form);
            EXPECT_EQ(s.sensor_number, static_cast<int>(i) + 1);
        }
    }
}

// A vector or state line without "only" gives three sensors, one for each component. The first
// four lines thus give 12 and the last, with "only 3", gives one more: 13 in all, spread over the
// force, moment and state lists.
TEST(ControllerOutputBlock, VectorAndStateSensors) {
    controller_output_sensors sensors;
    const auto r = read_outputs(
        "mbdy forcevec blade1 3 2 local ;\n"
        "mbdy momentvec tower 1 5 tower ;\n"
        "mbdy state pos blade1 10 0.5 global ;\n"
        "mbdy state vel blade1 10 0.4 global collective ;\n"
        "mbdy state_rot eulerang_xyz hub1 1 1.0 hub1 only 3 cosine ;\n"
        "end ;\n",
        sensors);
    // Node 5 draws a warning and not a refusal: the moment line still adds its three sensors and
    // the flag is not at stake.
    EXPECT_EQ(r.run.log, lines{" *** WARNING *** Nodes for momentvec should be 1 or 2. Command line 2 Masterfile "
                               "name: k.kmf"});
    ASSERT_EQ(sensors.force_output_count, 3);
    ASSERT_EQ(sensors.moment_output_count, 3);
    ASSERT_EQ(sensors.state_output_count, 7);
    EXPECT_EQ(sensors.output_sensor_total, 13);
    for (int i = 0; i < 3; ++i) {
        const auto& f = sensors.force_outputs[i];
        EXPECT_EQ(f.main_body_name, "blade1");
        EXPECT_EQ(f.element_number, 3);
        EXPECT_EQ(f.element_node, 2);
        EXPECT_EQ(f.coordinate_system, "local");
        EXPECT_EQ(f.component, i + 1);
        EXPECT_EQ(f.multiblade_form, "no");
        EXPECT_EQ(f.sensor_number, i + 1);
        const auto& m = sensors.moment_outputs[i];
        EXPECT_EQ(m.element_node, 1);  // taken as 1 after the warning
        EXPECT_EQ(m.coordinate_system, "tower");
        // The three force sensors took 1 to 3, so the moment sensors run from 4 to 6 although
        // their own list starts at index 0.
        EXPECT_EQ(m.sensor_number, i + 4);
    }
    // Indices 0 to 2 come from the "pos" line, 3 to 5 from the "vel" line and 6 from the
    // "state_rot" line. One field, state_quantity, tells them apart: 1, 2 and 4 for the words used
    // here.
    const auto& st = sensors.state_outputs;
    EXPECT_EQ(st[0].state_quantity, 1);
    EXPECT_EQ(st[0].relative_position, 1.0);  // 0.5 rounds away from zero
    EXPECT_EQ(st[0].element_number, 10);
    EXPECT_EQ(st[2].component, 3);
    EXPECT_EQ(st[3].state_quantity, 2);
    // The relative position is rounded to a whole number: 0.4 gives 0, where 0.5 above gave 1.
    EXPECT_EQ(st[3].relative_position, 0.0);
    EXPECT_EQ(st[3].multiblade_form, "collective");
    EXPECT_EQ(st[5].multiblade_form, "collective");
    EXPECT_EQ(st[6].state_quantity, 4);
    EXPECT_EQ(st[6].component, 3);
    EXPECT_EQ(st[6].multiblade_form, "cosine");
    EXPECT_EQ(st[6].coordinate_system, "hub1");
    EXPECT_EQ(st[6].sensor_number, 13);
}

// A sensor's number is its place among all sensors of the block, not in its own list. Two bearing
// sensors take 1 and 2, the force vector 3 to 5, and the single acceleration sensor 6, which is
// also the total.
TEST(ControllerOutputBlock, SensorNumbersRunOverAllListsInLineOrder) {
    controller_output_sensors sensors;
    read_outputs(
        "constraint bearing1 shaft_rot 2 ;\n"
        "mbdy forcevec tower 1 2 local ;\n"
        "mbdy state acc tower 1 0 global only 1 ;\n"
        "end ;\n",
        sensors);
    EXPECT_EQ(sensors.bearing_outputs[0].sensor_number, 1);
    EXPECT_EQ(sensors.bearing_outputs[1].sensor_number, 2);
    EXPECT_EQ(sensors.force_outputs[0].sensor_number, 3);
    EXPECT_EQ(sensors.force_outputs[2].sensor_number, 5);
    EXPECT_EQ(sensors.state_outputs[0].sensor_number, 6);
    EXPECT_EQ(sensors.output_sensor_total, 6);
}

// A refused line leaves the flag at -1, so the "end" line has nothing to add and the log holds
// exactly one message. That tells these faults from a full list, which clears the flag and stops
// the reader.
TEST(ControllerOutputBlock, RefusedLinesAreReportedAndAddNothing) {
    struct refused_case {
        const char* line;
        std::string message;
    };
    const refused_case cases[] = {
        {"constraint fix1 base_fix 1 ;", " *** Error *** in command line 1 Only bearing1 and bearing2 can be used as "
                                         "output in Korvalin2"},
        {"mbdy force blade1 1 1 local ;", line_error(1) + " - unknown command: force"},
        {"sensor x ;", line_error(1) + " - unknown command: sensor"},
        {"mbdy state acg blade1 10 1.0 global ;", " *** ERROR *** Error in command line 1 The option 'acg' cannot "
                                                  "be used in Korvalin2"},
        {"mbdy state_rot omegadot hub1 1 1.0 global ;", " *** ERROR *** Error in command line 1 The option "
                                                        "'omegadot' cannot be used in Korvalin2"},
        {"mbdy state eulerang_xyz hub1 1 1.0 global ;", line_error(1) + " - unknown command: eulerang_xyz"},
        {"constraint bearing1 shaft_rot 2 first 2 ;", line_error(1)},       // "only" missing
        {"mbdy forcevec blade1 3 2 local only 4 ;", line_error(1)},         // component out of range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        controller_output_sensors sensors;
        const auto r = read_outputs(std::string(c.line) + "\nend ;\n", sensors);
        EXPECT_EQ(r.run.log, lines{c.message});
        EXPECT_EQ(r.all_needed, -1);
        EXPECT_EQ(sensors.output_sensor_total, 0);
        EXPECT_EQ(sensors.bearing_output_count + sensors.force_output_count + sensors.state_output_count, 0);
    }

    // An unreadable number: the parameter reader's lines; the line gives no sensor and numbering goes on.
    controller_output_sensors sensors;
    // The message repeats the words read before the bad one and carries no line number. The failed
    // line takes up no sensor number, so the valid line after it starts at 1.
    const auto r = read_outputs("mbdy forcevec blade1 x 2 local ;\nmbdy forcevec blade1 3 2 local ;\nend ;\n",
                                sensors);
    EXPECT_EQ(r.run.log, lines{" *** ERROR *** Error reading parameters in command line: mbdy forcevec"});
    EXPECT_EQ(sensors.force_output_count, 3);
    EXPECT_EQ(sensors.force_outputs[0].sensor_number, 1);
    EXPECT_EQ(sensors.force_outputs[0].element_number, 3);
}

TEST(ControllerOutputBlock, FullListsOverflowAndReturn) {
    // 19 bearing sensors (single components), then a two-sensor line: the 20th is added, the 21st overflows.
    controller_output_sensors sensors;
    const auto r = read_outputs(repeat("constraint bearing1 b 1 only 1 ;", 19) +
                                    "constraint bearing1 shaft_rot 1 ;\n"
                                    "mbdy forcevec tower 1 2 local ;\n"
                                    "end ;\n",
                                sensors);
    EXPECT_EQ(r.run.log, lines{" *** ERROR *** More than 20 bearing outputs. Command line 20 Masterfile name: k.kmf"});
    EXPECT_EQ(r.all_needed, 0);
    EXPECT_EQ(sensors.bearing_output_count, 20);
    EXPECT_EQ(sensors.bearing_outputs[19].bearing_name, "shaft_rot");
    EXPECT_EQ(sensors.bearing_outputs[19].component, 1);
    // The sensor that found no room is not counted in the total either.
    EXPECT_EQ(sensors.output_sensor_total, 20);
    EXPECT_EQ(r.run.next_word, "mbdy");  // the rest of the sub-block goes to the caller

    // "state" and "state_rot" share one list of 200.
    controller_output_sensors states;
    const auto s = read_outputs(repeat("mbdy state pos tower 1 0 global ;", 66) +
                                    "mbdy state_rot eulerang_xyz tower 1 0 global only 1 ;\n"
                                    "mbdy state_rot eulerang_xyz tower 1 0 global only 2 ;\n"
                                    "mbdy state_rot eulerang_xyz tower 1 0 global only 3 ;\n"
                                    "end ;\n",
                                states);
    EXPECT_EQ(s.run.log, lines{" *** ERROR *** More than 200 state outputs. Command line 69 Masterfile name: k.kmf"});
    EXPECT_EQ(states.state_output_count, 200);
    EXPECT_EQ(states.state_outputs.size(), 200u);
    // The overflowing line itself has been consumed, so the caller goes on at the line after it,
    // here the "end" line.
    EXPECT_EQ(s.run.next_word, "end");
}

// Reading a block starts by emptying the object: the first block's two bearing and three force
// sensors must be gone after the second, and numbering must begin at 1 again.
TEST(ControllerOutputBlock, EndReportsAClearedFlagAndASecondBlockStartsAfresh) {
    controller_output_sensors sensors;
    read_outputs("constraint bearing1 a 1 ;\nmbdy forcevec t 1 2 local ;\nend ;\n", sensors);
    ASSERT_EQ(sensors.output_sensor_total, 5);
    const auto r = read_outputs("mbdy momentvec t 1 2 local only 1 ;\nend ;\n", sensors, 0);
    EXPECT_EQ(r.run.log, lines{line_error(2)});
    EXPECT_EQ(sensors.bearing_output_count, 0);
    EXPECT_EQ(sensors.force_output_count, 0);
    EXPECT_EQ(sensors.moment_output_count, 1);
    EXPECT_EQ(sensors.moment_outputs[0].sensor_number, 1);
    // The old entry itself is blank again, not merely hidden behind a count of 0.
    EXPECT_TRUE(sensors.bearing_outputs[0].bearing_name.empty());
}

// ---- input channels --------------------------------------------------------------------------------------

TEST(ControllerInputBlock, ChannelsOfEveryKind) {
    // Unlike an output line, an input line gives a single channel. Seven lines of all five kinds
    // therefore take the numbers 1 to 7 in line order, whichever list they go to.
    controller_input_channels channels;
    const auto r = read_inputs(
        "constraint bearing1 shaft_rot ;\n"
        "constraint bearing2 pitch1 cosine ;\n"
        "constraint bearing2 pitch1 cosine 1 ;\n"
        "esys force_input damper1 2 ;\n"
        "mbdy force_ext tower 10 1 local ;\n"
        "mbdy moment_ext blade1 3 2 blade1 sine ;\n"
        "aero beta cosine 1 ;\n"
        "end ;\n",
        channels);
    EXPECT_TRUE(r.run.log.empty());
    ASSERT_EQ(channels.bearing_input_count, 3);
    EXPECT_EQ(channels.bearing_inputs[0].multiblade_form, "no");
    EXPECT_EQ(channels.bearing_inputs[0].bearing_kind, "bearing1");
    EXPECT_EQ(channels.bearing_inputs[1].multiblade_form, "cosine");
    EXPECT_EQ(channels.bearing_inputs[1].bearing_name, "pitch1");
    // A word after the form makes the form "no", as with "sine x" on an output line.
    EXPECT_EQ(channels.bearing_inputs[2].multiblade_form, "no");
    ASSERT_EQ(channels.esys_force_input_count, 1);
    EXPECT_EQ(channels.esys_force_inputs[0].esys_name, "damper1");
    EXPECT_EQ(channels.esys_force_inputs[0].esys_dof, 2);
    // The three bearing channels before it took 1 to 3, so the first entry of this list has number
    // 4.
    EXPECT_EQ(channels.esys_force_inputs[0].input_number, 4);
    ASSERT_EQ(channels.force_input_count, 1);
    const auto& f = channels.force_inputs[0];
    EXPECT_EQ(f.main_body_name, "tower");
    EXPECT_EQ(f.element_number, 10);
    EXPECT_EQ(f.direction, 1);
    EXPECT_EQ(f.coordinate_system, "local");
    EXPECT_EQ(f.multiblade_form, "no");
    ASSERT_EQ(channels.moment_input_count, 1);
    EXPECT_EQ(channels.moment_inputs[0].coordinate_system, "blade1");
    EXPECT_EQ(channels.moment_inputs[0].multiblade_form, "sine");
    ASSERT_EQ(channels.flap_input_count, 1);
    EXPECT_EQ(channels.flap_inputs[0].multiblade_form, "cosine");
    EXPECT_EQ(channels.flap_inputs[0].flap_number, 1);
    // The flap number is the 1 written on the line; the input number is the channel's place in the
    // block.
    EXPECT_EQ(channels.flap_inputs[0].input_number, 7);
    EXPECT_EQ(channels.input_channel_total, 7);
}

// Two degrees of failure. A wrong definition is logged and skipped, and the lines after it are
// still read; a number that is not a whole number refuses the model.
TEST(ControllerInputBlock, WrongDefinitionsAndNumbers) {
    controller_input_channels channels;
    const auto r = read_inputs(
        "aero theta cosine 1 ;\n"
        "constraint fix1 base_fix ;\n"
        "esys force_output d 1 ;\n"
        "pitch 1 ;\n"
        "aero beta cosine ;\n"  // flap number missing: refused, reading goes on
        "constraint bearing1 a ;\n"
        "end ;\n",
        channels);
    const std::string incorrect = " Incorrect input definition in Korvalin2";
    EXPECT_EQ(r.run.log, (lines{" *** Error *** in command line 1" + incorrect, " *** Error *** in command line 2" + incorrect,
                                " *** Error *** in command line 3" + incorrect,
                                line_error(4) + " - unknown command: pitch", line_error(5)}));
    EXPECT_EQ(r.all_needed, -1);
    EXPECT_EQ(channels.flap_input_count, 0);
    EXPECT_EQ(channels.bearing_input_count, 1);
    // The five refused lines used up no numbers.
    EXPECT_EQ(channels.bearing_inputs[0].input_number, 1);

    // An element, direction, degree of freedom or flap number that is no whole number refuses the model at its
    // line; "2.0" reads as 2.
    const std::string refused = " *** ERROR *** Error reading parameters in command line: ";
    // The limit is the largest 32-bit signed value, 2147483647, so 2147483648 is the smallest
    // whole number refused as too large. Note that "nan" is reported as not whole, while 1e308 is
    // reported as too large.
    const struct {
        const char* line;
        const char* words;  // the words before the refused one and its fault
    } faults[] = {
        {"mbdy force_ext tower ten 1 local ;", "mbdy force_ext tower - the element ten is not a whole number"},
        {"mbdy force_ext tower 10 1.5 local ;", "mbdy force_ext tower 10 - the direction 1.5 is not a whole number"},
        {"mbdy moment_ext tower nan 1 local ;", "mbdy moment_ext tower - the element nan is not a whole number"},
        {"esys force_input d 2147483648 ;", "esys force_input d - the degree of freedom 2147483648 is above "
                                            "2147483647"},
        {"aero beta sine 1e308 ;", "aero beta sine - the flap number 1e308 is above 2147483647"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.line);
        controller_input_channels bad;
        const auto log = k2test::refusal_lines(std::string(f.line) + "\naero beta sine 2 ;\nend ;\n", "k.kmf",
                                               [&](multibody::command_file_type*& current) {
                                                   std::int32_t all_needed = -1;
                                                   multibody::read_controller_input_block(current, all_needed, bad);
                                               });
        EXPECT_EQ(log, lines{refused + f.words + ". Line number: 1 Masterfile name: k.kmf"});
    }
    controller_input_channels whole;
    // It is the value that must be whole, not its spelling: 10.0 gives 10 and 2e0 gives 2.
    const auto w = read_inputs("mbdy force_ext tower 10.0 2e0 local ;\nend ;\n", whole);
    EXPECT_EQ(w.run.log, lines{});
    EXPECT_EQ(whole.force_inputs[0].element_number, 10);
    EXPECT_EQ(whole.force_inputs[0].direction, 2);
}

TEST(ControllerInputBlock, EveryListHoldsTwenty) {
    struct overflow_case {
        std::string line;
        std::string message;
    };
    const overflow_case cases[] = {
        {"constraint bearing1 shaft_rot ;", "More than 20 bearing inputs."},
        {"aero beta cosine 1 ;", "More than 20 flap inputs."},
        {"esys force_input d 1 ;", "More than 20 external system force inputs."},
        {"mbdy force_ext t 1 1 local ;", "More than 20 force inputs."},
        {"mbdy moment_ext t 1 1 local ;", "More than 20 moment inputs."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        controller_input_channels channels;
        const auto r = read_inputs(repeat(c.line, 21) + "end ;\n", channels);
        EXPECT_EQ(r.run.log, lines{" *** ERROR *** " + c.message + " Command line 21 Masterfile name: k.kmf"});
        EXPECT_EQ(r.all_needed, 0);
        EXPECT_EQ(channels.input_channel_total, 20);
        EXPECT_EQ(r.run.next_word, "end");
    }
}

// The input side of the same rule: the second block drops the two old channels, counts from 1
// again, and reports the flag it was handed as 0 at its "end" line.
TEST(ControllerInputBlock, EndReportsAClearedFlagAndASecondBlockStartsAfresh) {
    controller_input_channels channels;
    read_inputs("constraint bearing1 a ;\nesys force_input d 1 ;\nend ;\n", channels);
    ASSERT_EQ(channels.input_channel_total, 2);
    const auto r = read_inputs("aero beta no 3 ;\nend ;\n", channels, 0);
    EXPECT_EQ(r.run.log, lines{line_error(2)});
    EXPECT_EQ(channels.bearing_input_count, 0);
    EXPECT_EQ(channels.esys_force_input_count, 0);
    EXPECT_EQ(channels.flap_inputs[0].input_number, 1);
    EXPECT_EQ(channels.input_channel_total, 1);
}

}  // namespace
