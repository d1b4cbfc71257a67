/*
 * Runs the readers of the substructure, operational data, controller tuning, controller and
 * vantrel_lin_input sub-blocks on short texts and checks stored values, messages, flag and
 * stopping point. One helper for each reader goes through the shared fixture; the tests where the
 * model is refused by an exception hold the text and the log themselves or use a support function.
 * Values land partly in korvalin2_input and partly in analysis_settings, so several tests pass
 * both. Faults differ in what they do: some are only logged, some clear the flag so that the "end"
 * line reports again, some end the reader early, and some throw.
 */
#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <string>
#include <vector>

#include "korvalin2_fixture.hpp"
#include "multibody/command/korvalin2.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using lines = std::vector<std::string>;
using k2test::flagged_run;
using k2test::line_error;
using multibody::analysis_settings;
using multibody::korvalin2_input;
using multibody::substructure_input_type;

using std::numbers::pi;

// The four bodies are the ones the reader accepts in "main_body" lines; any other name counts as
// unknown. The substructure name given here appears in the damping messages.
flagged_run read_substructure(const std::string& text, substructure_input_type& sub, std::int32_t flag = -1) {
    const std::vector<std::string> bodies{"tower", "nacelle", "shaft", "blade1"};
    return k2test::run_flagged(text, flag, [&](multibody::command_file_type*& current, std::int32_t& all_needed) {
        return multibody::read_substructure_block(current, all_needed, sub, "rotating_threebladed_substructure",
                                                  bodies);
    });
}

// The reader fills two objects: the torque limit goes to the input, the other values tested here
// to the settings. The flag starts at -1.
flagged_run read_operational(const std::string& text, korvalin2_input& input, analysis_settings& settings) {
    return k2test::run_flagged(text, -1, [&](multibody::command_file_type*& current, std::int32_t& all_needed) {
        return multibody::read_operational_data_block(current, all_needed, input, settings);
    });
}

// Here too the results are split: the region bounds go to the input, the poles and switches to the
// settings.
flagged_run read_tuning(const std::string& text, korvalin2_input& input, analysis_settings& settings) {
    return k2test::run_flagged(text, -1, [&](multibody::command_file_type*& current, std::int32_t& all_needed) {
        return multibody::read_controller_tuning_block(current, all_needed, input, settings);
    });
}

// The flag can be set because one test needs the controller's "end" line to report a flag that was
// cleared earlier.
flagged_run read_controller(const std::string& text, korvalin2_input& input, std::int32_t flag = -1) {
    return k2test::run_flagged(text, flag, [&](multibody::command_file_type*& current, std::int32_t& all_needed) {
        return multibody::read_controller_block(current, all_needed, input);
    });
}

flagged_run read_vantrel(const std::string& text, korvalin2_input& input) {
    return k2test::run_flagged(text, -1, [&](multibody::command_file_type*& current, std::int32_t& all_needed) {
        return multibody::read_vantrel_lin_input_block(current, all_needed, input);
    });
}

// ---- substructures ---------------------------------------------------------------------------------------

TEST(SubstructureBlock, StoresBodiesDecrementsAndActuator) {
    substructure_input_type sub;
    // Set beforehand because the actuator line below names a body and a frequency but no damping.
    sub.actuator_damping = 0.3;
    // The exponent letter d is read like e, so 2d-2 is 0.02. The second "log_decrements" line has
    // two numbers after a line of three, which shows whether a leftover third value survives.
    const auto r = read_substructure(
        "main_body tower ;\n"
        "main_body nacelle ;\n"
        "log_decrements 0.03 0.04 0.05 ;\n"
        "log_decrements 0.01 2d-2 ;\n"  // replaces the first array whole
        "second_order_actuator 'Shaft' 1.5 ;\n"
        "end ;\n",
        sub);
    EXPECT_TRUE(r.run.log.empty());
    EXPECT_EQ(r.all_needed, -1);
    ASSERT_EQ(sub.main_body_count, 2);
    EXPECT_EQ(sub.main_body_names[0], "tower");
    EXPECT_EQ(sub.main_body_names[1], "nacelle");
    EXPECT_EQ(sub.log_decrement_count, 2);
    EXPECT_EQ(sub.log_decrements, (std::vector<double>{0.01, 0.02}));
    // The quotes are dropped and the capital letter is kept.
    EXPECT_EQ(sub.actuator_body_name, "Shaft");
    EXPECT_EQ(sub.actuator_frequency, 1.5);
    EXPECT_EQ(sub.actuator_damping, 0.3);  // absent word: keeps its value

    // A "log_decrements" line without numbers is allowed and leaves an empty array with a count of
    // 0.
    substructure_input_type empty;
    read_substructure("log_decrements ;\nend ;\n", empty);
    EXPECT_EQ(empty.log_decrement_count, 0);
    EXPECT_TRUE(empty.log_decrements.empty());
}

TEST(SubstructureBlock, UnknownBodyIsReportedOnlyAtTheEndLine) {
    substructure_input_type sub;
    const auto r = read_substructure("main_body hub ;\nmain_body tower ;\nend ;\nnext ;\n", sub);
    EXPECT_EQ(r.run.log, lines{line_error(3)});
    EXPECT_EQ(r.all_needed, 0);
    EXPECT_EQ(sub.main_body_count, 1);
    EXPECT_EQ(r.run.next_word, "next");

    // A flag cleared before the sub-block: its own valid lines still end with the error line.
    substructure_input_type other;
    const auto later = read_substructure("main_body blade1 ;\nend ;\n", other, 0);
    EXPECT_EQ(later.run.log, lines{line_error(2)});
}

// Here the error is logged at the faulty line and the reader returns at once. The "end" line is
// left to the caller, so the cleared flag is not reported a second time.
TEST(SubstructureBlock, UnreadableNumberClearsTheFlagAndReturns) {
    substructure_input_type sub;
    const auto r = read_substructure("log_decrements 0.1 x 0.3 ;\nend ;\n", sub);
    EXPECT_EQ(r.run.log, lines{line_error(1)});
    EXPECT_EQ(r.all_needed, 0);
    EXPECT_EQ(r.run.next_word, "end");
    // The count is that of the numbers on the line, 3, although the second could not be read; the
    // value before it is kept.
    EXPECT_EQ(sub.log_decrement_count, 3);
    EXPECT_EQ(sub.log_decrements[0], 0.1);

    substructure_input_type actuator;
    // The frequency is stored before the damping word fails, so a failed line can leave the object
    // partly changed.
    const auto a = read_substructure("second_order_actuator shaft 2 slow ;\nend ;\n", actuator);
    EXPECT_EQ(a.run.log, lines{line_error(1)});
    EXPECT_EQ(a.all_needed, 0);
    EXPECT_EQ(actuator.actuator_frequency, 2.0);
}

// A log decrement or an actuator damping ratio below 0 would make the
// substructure's modes grow: refused with the sub-block, the value and its
// line. 0 (no damping) is taken.
TEST(SubstructureBlock, DampingBelowZeroRefusesTheModel) {
    const std::string tail = ". Command line 2 Masterfile name: k.kmf";
    const std::string head = " *** ERROR *** Substructure rotating_threebladed_substructure, ";
    // The decrement in the message counts from 1, and reading stops at the first bad one: three
    // values of -3.0 give one message, for number 1, while 3.0 followed by a negative value names
    // number 2. The last two cases show that 0 is accepted in both commands.
    const struct {
        const char* line2;
        std::string line;  // empty: read
    } cases[] = {
        {"log_decrements -3.0 -3.0 -3.0 ;",
         head + "log decrement 1: -3 - a finite log decrement of 0 or more is expected" + tail},
        {"log_decrements 3.0 -2147483649 ;",
         head + "log decrement 2: -2147483649 - a finite log decrement of 0 or more is expected" + tail},
        {"second_order_actuator shaft 2 -0.1 ;",
         head + "second_order_actuator damping ratio: -0.1 - a finite damping ratio of 0 or more is expected" + tail},
        {"log_decrements 0 0.0 1e3 ;", ""},
        {"second_order_actuator shaft 2 0 ;", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line2);
        substructure_input_type sub;
        const std::string text = std::string("main_body blade1 ;\n") + c.line2 + "\nend ;\n";
        // An empty expected message marks a case that must be read without any log line.
        if (c.line.empty()) {
            EXPECT_TRUE(read_substructure(text, sub).run.log.empty());
            continue;
        }
        // The refusal leaves the reader as an exception, so there is no returned run to inspect.
        // Text and log are held here instead, and the log can still be read after the throw.
        k2test::command_text file(text, "k.kmf");
        numerics::log_capture log;
        std::int32_t flag = -1;
        EXPECT_THROW(multibody::read_substructure_block(file.current, flag, sub, "rotating_threebladed_substructure",
                                                        std::vector<std::string>{"blade1"}),
                     numerics::model_error);
        // The message is logged before the exception leaves, and it is the only one.
        EXPECT_EQ(log.lines(), lines{c.line});
    }
}

TEST(SubstructureBlock, TenBodiesAtMostAndUnknownCommands) {
    std::string text;
    std::vector<std::string> bodies;
    // All eleven names are put on the list of known bodies, so the eleventh can fail for no other
    // reason than the limit.
    for (int i = 1; i <= 11; ++i) {
        bodies.push_back(k2test::joined({"b", std::to_string(i)}));
        text += "main_body b" + std::to_string(i) + " ;\n";
    }
    text += "mass 3 ;\nend ;\n";
    substructure_input_type sub;
    // Calls the fixture directly because read_substructure has its own fixed body list.
    const auto r = k2test::run_flagged(text, -1, [&](multibody::command_file_type*& current, std::int32_t& flag) {
        return multibody::read_substructure_block(current, flag, sub, "ground_fixed_substructure", bodies);
    });
    EXPECT_EQ(r.run.log, (lines{" *** ERROR *** More than 10 main bodies in a substructure. Command line 11 "
                                "Masterfile name: k.kmf",
                                line_error(12) + " - unknown command: mass", line_error(13)}));
    EXPECT_EQ(sub.main_body_count, 10);
    EXPECT_EQ(r.all_needed, 0);
}

// A main body named twice would be built into the linear model twice: the
// second naming refuses the model, within one substructure as across them.
TEST(SubstructureBlock, MainBodyNamedTwiceRefusesTheModel) {
    const std::vector<std::string> bodies{"tower", "towertop", "shaft", "blade1"};
    struct twice_case {
        const char* name;
        std::string text;   // the sub-block read into substructure 3
        int line;           // the line of the second naming
        const char* body;
    };
    const std::vector<twice_case> cases = {
        {"same sub-block", "main_body blade1 ;\nlog_decrements 3 ;\nmain_body blade1 ;\nend ;\n", 3, "blade1"},
        {"another sub-block", "main_body blade1 ;\nmain_body towertop ;\nend ;\n", 2, "towertop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first substructure is filled by hand as if its sub-block had been read, names and
        // count together. The sub-block under test goes into the third, and the whole array is
        // passed as the last argument so that the reader can compare names across substructures.
        std::array<substructure_input_type, 3> subs{};
        subs[0].main_body_count = 2;
        subs[0].main_body_names[0] = "tower";
        subs[0].main_body_names[1] = "towertop";
        k2test::command_text file(c.text, "k.kmf");
        numerics::log_capture log;
        std::int32_t flag = -1;
        EXPECT_THROW(multibody::read_substructure_block(file.current, flag, subs[2],
                                                       "rotating_threebladed_substructure", bodies, subs),
                     numerics::model_error);
        EXPECT_EQ(log.lines(), lines{" *** ERROR *** Main body " + std::string(c.body) +
                                     " is named twice in the substructures (each main body belongs to one "
                                     "substructure, named once). Command line " +
                                     std::to_string(c.line) + " Masterfile name: k.kmf"});
    }
}

// With an empty body list the name is treated like any unknown one: it is not stored and the flag
// goes to 0. The flag is held in the test, as run_reader does not return it.
TEST(SubstructureBlock, WithoutAStructureEveryNameIsUnknown) {
    substructure_input_type sub;
    std::int32_t flag = -1;
    k2test::run_reader("main_body tower ;\nend ;\n", [&](multibody::command_file_type*& current) {
        return multibody::read_substructure_block(current, flag, sub, "ground_fixed_substructure", {});
    });
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(sub.main_body_count, 0);
}

// ---- operational data ------------------------------------------------------------------------------------

TEST(OperationalDataBlock, StoresValuesInTheirUnits) {
    korvalin2_input input;
    analysis_settings settings;
    // Starts as off, so that the -1 expected below must come from the "include_torsiondeform"
    // line.
    settings.elastic_blade_deformation = 0;
    const auto r = read_operational(
        "autogenerate ;\n"
        "windspeed 4 24 30 27 ;\n"
        "genspeed 300 1200 ;\n"
        "gearratio 97 ;\n"
        "minpitch -2.5 ;\n"
        "opt_lambda 7.8 ;\n"
        "maxpow 5300 ;\n"
        "prvs_turbine 1.5 ;\n"
        "include_torsiondeform 0.6 ;\n"
        "operational_data_file_wind 0.6 ;\n"
        "set_torque_limit 1 ;\n"
        "end ;\n",
        input, settings);
    EXPECT_TRUE(r.run.log.empty());
    EXPECT_EQ(settings.first_wind_speed, 4.0);
    EXPECT_EQ(settings.last_wind_speed, 24.0);
    EXPECT_EQ(settings.storm_wind_speed, 30.0);
    // With four numbers the order is first, last and storm wind speed, then the count.
    EXPECT_EQ(settings.wind_speed_count, 27);
    // rpm to rad/s by pi/30: 300 rpm = 10 pi rad/s, 1200 rpm = 40 pi rad/s (a few rounding errors).
    EXPECT_NEAR(settings.min_generator_speed, 10.0 * pi, 1e-13);
    EXPECT_NEAR(settings.max_generator_speed, 40.0 * pi, 1e-13);
    EXPECT_EQ(settings.gear_ratio, 97.0);
    EXPECT_EQ(settings.min_pitch_angle, -2.5);
    EXPECT_EQ(settings.tip_speed_ratio, 7.8);
    EXPECT_EQ(settings.rated_power, 5300.0);
    // The value is rounded: 1.5 gives type 2.
    EXPECT_EQ(settings.regulation_type, 2);
    // A switch that is on is stored as -1, not as 1; the 0.6 on the line rounds to 1 and so turns
    // it on.
    EXPECT_EQ(settings.elastic_blade_deformation, -1);
    EXPECT_EQ(settings.wind_speeds_from_file, -1);
    EXPECT_EQ(input.torque_limit, -1);
}

// Rounding comes before the test for zero. So 0.4 counts as 0, while -0.5 rounds away from zero to
// -1 and switches the torque limit on. The cases starting at -1 with the value 0 show that two of
// the commands cannot switch off.
TEST(OperationalDataBlock, SwitchesByRoundedValue) {
    struct switch_case {
        const char* line;
        std::int32_t before;
        std::int32_t after;
    };
    // "operational_data_file_wind" and "set_torque_limit" only switch on; a value rounding to 0 changes nothing.
    // "include_torsiondeform" follows its rounded value both ways.
    const switch_case cases[] = {
        {"operational_data_file_wind 0 ;", -1, -1}, {"operational_data_file_wind 0.4 ;", 0, 0},
        {"operational_data_file_wind 0.6 ;", 0, -1}, {"set_torque_limit 0 ;", -1, -1},
        {"set_torque_limit 0.4 ;", 0, 0},           {"set_torque_limit -0.5 ;", 0, -1},
        {"include_torsiondeform 0.4 ;", -1, 0},      {"include_torsiondeform 1 ;", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        korvalin2_input input;
        analysis_settings settings;
        const std::string line = c.line;
        // Picks the field that the case's command writes, by the first letters of the line; a line
        // with any other start falls to the torsion switch. The reference allows one preset and
        // one check to serve fields from two different objects.
        std::int32_t& target = line.starts_with("operational") ? settings.wind_speeds_from_file
                               : line.starts_with("set_torque")  ? input.torque_limit
                                                                 : settings.elastic_blade_deformation;
        target = c.before;
        read_operational(line + "\nend ;\n", input, settings);
        EXPECT_EQ(target, c.after);
    }
}

// With three numbers the last is the count and not a storm speed: 15 becomes the number of wind
// speeds and the storm speed takes the maximum, 20.
TEST(OperationalDataBlock, WindSpeedWithThreeNumbersSetsStormToMaximum) {
    korvalin2_input input;
    analysis_settings settings;
    read_operational("windspeed 3 20 15 ;\nend ;\n", input, settings);
    EXPECT_EQ(settings.first_wind_speed, 3.0);
    EXPECT_EQ(settings.last_wind_speed, 20.0);
    EXPECT_EQ(settings.storm_wind_speed, 20.0);
    EXPECT_EQ(settings.wind_speed_count, 15);
}

// Three ways to fail within one sub-block: a bad speed clears the flag, a bad count refuses the
// model, and a short parameter list logs its own lines and leaves the flag alone.
TEST(OperationalDataBlock, FailedReads) {
    // "windspeed": a speed that is no number: error line, flag cleared, values read before stay.
    {
        korvalin2_input input;
        analysis_settings settings;
        const auto r = read_operational("windspeed 3 fast 25 21 ;\nend ;\n", input, settings);
        EXPECT_EQ(r.run.log, lines{line_error(1)});
        EXPECT_EQ(r.all_needed, 0);
        EXPECT_EQ(r.run.next_word, "end");
        EXPECT_EQ(settings.first_wind_speed, 3.0);
        // The count on the same line is still stored although the second speed failed.
        EXPECT_EQ(settings.wind_speed_count, 21);
    }
    // The count must be a whole number: any other word refuses the model at its line.
    const struct {
        const char* line;
        const char* words;
    } counts[] = {
        {"windspeed 3 20 15.5 ;", "windspeed 3 20 - the wind speed count 15.5 is not a whole number"},
        {"windspeed 3 20 25 many ;", "windspeed 3 20 25 - the wind speed count many is not a whole number"},
        {"windspeed 3 20 nan ;", "windspeed 3 20 - the wind speed count nan is not a whole number"},
        {"windspeed 3 20 25 2147483648 ;", "windspeed 3 20 25 - the wind speed count 2147483648 is above "
                                           "2147483647"},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.line);
        korvalin2_input input;
        analysis_settings settings;
        const auto log = k2test::refusal_lines(std::string(c.line) + "\nend ;\n", "k.kmf",
                                               [&](multibody::command_file_type*& current) {
                                                   std::int32_t all_needed = -1;
                                                   multibody::read_operational_data_block(current, all_needed, input,
                                                                                          settings);
                                               });
        EXPECT_EQ(log, lines{" *** ERROR *** Error reading parameters in command line: " + std::string(c.words) +
                             ". Line number: 1 Masterfile name: k.kmf"});
    }
    // Commands read with the parameter reader: its own lines, flag untouched, the reader returns.
    korvalin2_input input;
    analysis_settings settings;
    const auto r = read_operational("genspeed 300 ;\nend ;\n", input, settings);
    EXPECT_EQ(r.run.log, (lines{" *** ERROR *** Not correct number of parameters in command line",
                                " *** ERROR *** Error reading parameters in command line: genspeed 300"}));
    EXPECT_EQ(r.all_needed, -1);
    EXPECT_EQ(r.run.next_word, "end");
    // Compared with a freshly made object: the 300 that was given must not be stored when the
    // second speed is missing.
    EXPECT_EQ(settings.min_generator_speed, analysis_settings{}.min_generator_speed);

    // An unknown command is logged and passed over. It does not clear the flag, so the "end" line
    // adds no second message.
    const auto unknown = read_operational("tsr 8 ;\nend ;\n", input, settings);
    EXPECT_EQ(unknown.run.log, lines{line_error(1) + " - unknown command: tsr"});
    EXPECT_EQ(unknown.all_needed, -1);
}

// ---- controller tuning -----------------------------------------------------------------------------------

TEST(ControllerTuningBlock, StoresPolesInRadiansPerSecondAndChoices) {
    // The pole frequencies are multiplied by 2 pi: 0.05 gives 0.1 pi and 0.2 gives 0.4 pi. The
    // damping ratios are stored as written.
    korvalin2_input input;
    analysis_settings settings;
    const auto r = read_tuning(
        "autogenerate ;\n"
        "partial_load 0.05 0.7 ;\n"
        "full_load 0.2 0.6 ;\n"
        "gain_scheduling 2.4 ;\n"
        "constant_power 2 ;\n"
        "rotorspeed_gs 0 ;\n"
        "regions 0 5 12 0 ;\n"
        "end ;\n",
        input, settings);
    EXPECT_TRUE(r.run.log.empty());
    EXPECT_NEAR(settings.partial_load_pole_frequency, 0.1 * pi, 1e-15);
    EXPECT_EQ(settings.partial_load_pole_damping, 0.7);
    EXPECT_NEAR(settings.full_load_pole_frequency, 0.4 * pi, 1e-15);
    EXPECT_EQ(settings.full_load_pole_damping, 0.6);
    EXPECT_EQ(settings.gain_scheduling_function, 2);
    // The value 2 leaves constant power off without a message, whereas "rotorspeed_gs 2" in the
    // next test is reported.
    EXPECT_EQ(settings.constant_power, 0);
    EXPECT_EQ(settings.rotor_speed_gain_scheduling, 0);
    // Four whole numbers kept in line order, zeros included, in the input object and not in the
    // settings.
    EXPECT_EQ(input.region_bounds, (std::array<std::int32_t, 4>{0, 5, 12, 0}));
}

TEST(ControllerTuningBlock, InvalidChoicesAreReported) {
    korvalin2_input input;
    analysis_settings settings;
    // Set to 2 so that the fallback to 1 can be seen.
    settings.gain_scheduling_function = 2;
    const auto r = read_tuning(
        "gain_scheduling 3 ;\n"
        "rotorspeed_gs 0.5 ;\n"  // rounds to 1
        "rotorspeed_gs 2 ;\n"    // reported, switch unchanged
        "constant_power 0.5 ;\n"
        "end ;\n",
        input, settings);
    // Both messages come without a line number, and neither fault clears the flag or stops the
    // reader: the last line is still read.
    EXPECT_EQ(r.run.log, (lines{" Invalid gain_scheduling argument, changed to 1 (linear)",
                                " *** ERROR *** wrong value for \"rotorspeed_gs\" in controller enviroment. Enter 0 "
                                "[traditional method] or 1 [additional GS term]."}));
    EXPECT_EQ(r.all_needed, -1);
    EXPECT_EQ(settings.gain_scheduling_function, 1);
    // Still the value from the line with 0.5, which rounds to 1 and switches it on; the refused 2
    // did not alter it.
    EXPECT_EQ(settings.rotor_speed_gain_scheduling, -1);
    EXPECT_EQ(settings.constant_power, -1);
}

// A pole needs both frequency and damping. With one number the reader logs two lines and returns,
// leaving the "full_load" line unread and the default frequency in place, so the 0.05 is not half
// stored.
TEST(ControllerTuningBlock, OneNumberShortEndsTheReader) {
    korvalin2_input input;
    analysis_settings settings;
    const auto r = read_tuning("partial_load 0.05 ;\nfull_load 1 1 ;\nend ;\n", input, settings);
    EXPECT_EQ(r.run.log.size(), 2u);
    EXPECT_EQ(r.run.next_word, "full_load");
    EXPECT_EQ(settings.partial_load_pole_frequency, analysis_settings{}.partial_load_pole_frequency);
}

// ---- controller and vantrel_lin_input --------------------------------------------------------------------

TEST(ControllerBlock, FileNameAndNestedSubBlocksInLineOrder) {
    // The nested output and input sub-blocks are read by the controller reader itself, which then
    // carries on with its own lines. The file name is given before and after them to show that the
    // later one wins.
    korvalin2_input input;
    const auto r = read_controller(
        "operational_data_filename first.opt ;\n"
        "begin output ;\n"
        "  constraint bearing1 shaft_rot 2 ;\n"
        "end output ;\n"
        "begin input ;\n"
        "  constraint bearing2 pitch1 ;\n"
        "end input ;\n"
        "operational_data_filename 'Ctrl.OPT' ;\n"
        "end ;\n",
        input);
    EXPECT_TRUE(r.run.log.empty());
    EXPECT_EQ(input.controller_data_file_given, -1);
    EXPECT_EQ(input.controller_data_file_name, "Ctrl.OPT");
    // One output line on a bearing gives two sensors, one input line gives one channel.
    EXPECT_EQ(input.output_sensors.bearing_output_count, 2);
    EXPECT_EQ(input.input_channels.bearing_input_count, 1);
}

TEST(ControllerBlock, UnknownNestedSubBlockLinesBelongToTheController) {
    korvalin2_input input;
    const auto r = read_controller(
        "begin sensors ;\n"
        "  mbdy state pos tower 1 1 global ;\n"
        "end sensors ;\n"
        "next ;\n",
        input, 0);
    // The nested "end" ends the controller sub-block, which reports the cleared flag.
    EXPECT_EQ(r.run.log, (lines{" Error in command line 1 Masterfile name: k.kmf - unknown block: sensors",
                                line_error(2) + " - unknown command: mbdy", line_error(3)}));
    EXPECT_EQ(r.run.next_word, "next");
}

TEST(VantrelLinInputBlock, RangeAndFileSwitch) {
    struct range_case {
        const char* line;
        std::array<double, 2> stored;
        bool reported;
    };
    // The second number must be greater than the first; equal numbers are reported just like a
    // descending pair.
    const range_case cases[] = {
        {"beta_lin_range -5 5 ;", {-5, 5}, false},
        {"beta_lin_range 5 5 ;", {5, 5}, true},
        {"beta_lin_range 5 -5 ;", {5, -5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        korvalin2_input input;
        const auto r = read_vantrel(std::string(c.line) + "\nend ;\n", input);
        // The pair is stored even when it is reported, so the cleared flag, not the stored range,
        // tells that it was wrong.
        EXPECT_EQ(input.beta_lin_range, c.stored);
        if (c.reported) {
            EXPECT_EQ(r.run.log, (lines{" *** ERROR *** Error. The beta linearization range should be given in "
                                        "ascending order and differ from zero. In command line 1 Masterfile name: "
                                        "k.kmf",
                                        line_error(2)}));
            EXPECT_EQ(r.all_needed, 0);
        } else {
            EXPECT_TRUE(r.run.log.empty());
            EXPECT_EQ(r.all_needed, -1);
        }
    }

    // This value is cut towards zero, not rounded as the switches elsewhere are: 1.9 gives 1 and
    // -0.5 gives 0. A number too large for the field, such as 1e30, gives the largest 32-bit
    // value.
    for (const auto& [line, stored] : std::vector<std::pair<std::string, int>>{
             {"save_gradflaps 1.9 ;", 1}, {"save_gradflaps -0.5 ;", 0}, {"save_gradflaps 2 ;", 2},
             {"save_gradflaps 1e30 ;", 2147483647}}) {
        SCOPED_TRACE(line);
        korvalin2_input input;
        read_vantrel(line + "\nend ;\n", input);
        EXPECT_EQ(input.save_gradflaps, stored);
    }

    // With one number missing the reader returns before the "end" line. The default range of -10
    // to 10 stays whole and the flag stays at -1, unlike the case of a range in the wrong order.
    korvalin2_input input;
    const auto failed = read_vantrel("beta_lin_range 1 ;\nend ;\n", input);
    EXPECT_EQ(failed.run.next_word, "end");
    EXPECT_EQ(input.beta_lin_range, (std::array<double, 2>{-10.0, 10.0}));
    EXPECT_EQ(failed.all_needed, -1);
}

}  // namespace
