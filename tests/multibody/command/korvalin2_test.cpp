/*
 * Feeds short command texts to read_korvalin2_block and checks three results: the log lines, the
 * word left for the caller, and the values in korvalin2_input and analysis_settings. Each test
 * builds its own two records, sometimes seeds them to show what a read keeps or replaces, and runs
 * the text through read_block. Both records are filled in place, so a second read on the same pair
 * starts from what the first one left. The later tests cover input that is reported and skipped,
 * input that ends the reader early, and text that runs out.
 */
#include "multibody/command/korvalin2.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvalin2_fixture.hpp"

namespace {

using lines = std::vector<std::string>;
using k2test::line_error;
using multibody::analysis_settings;
using multibody::korvalin2_input;

// Compared character for character with the log, so the leading space and the spelling are part of
// the expectation.
const std::string success = " Korvalin2 commands read with succes";
const std::string not_all_needed = " *** ERROR *** Not all needed Korvalin2 commands present - error";

// The reader gets the current command as a reference to a pointer, so it can move the position on;
// run.next_word then shows where it stopped. Input and settings are the caller's own objects,
// which lets a test seed them before the call and inspect them after it. Without main_bodies the
// reader sees an empty list of body names.
k2test::korvalin2_run read_block(const std::string& text, korvalin2_input& input, analysis_settings& settings,
                                 const std::vector<std::string>& main_bodies = {}) {
    return k2test::run_reader(text, [&](multibody::command_file_type*& current) {
        multibody::read_korvalin2_block(current, input, settings, main_bodies);
    });
}

// Separates what a block resets from what it leaves alone. An otherwise empty block still clears
// the sub-system list, both the count and the name in slot 0, while the switch, the gain and the
// eigenvalue distance seeded here survive.
TEST(Korvalin2Block, EndOnlyKeepsEverythingAndEmptiesTheSubsystemList) {
    korvalin2_input input;
    input.verbose = -1;
    input.controller_gains.pitch_kp = 0.3;
    input.controller_subsystem_count = 3;
    input.controller_subsystems[0].subsystem_name = "old";
    analysis_settings settings;
    settings.factor_eigenvalue_distance = 3.0;

    const auto run = read_block("end korvalin2 ;\nnext ;\n", input, settings);
    EXPECT_EQ(run.log, lines{success});
    // The word after the block's end is still unread, so the caller can carry on from it.
    EXPECT_EQ(run.next_word, "next");
    EXPECT_EQ(input.controller_subsystem_count, 0);
    EXPECT_TRUE(input.controller_subsystems[0].subsystem_name.empty());
    EXPECT_EQ(input.verbose, -1);
    EXPECT_EQ(input.controller_gains.pitch_kp, 0.3);
    EXPECT_EQ(settings.factor_eigenvalue_distance, 3.0);
}

// Covers tolerant reading: a line with only a terminator is no unknown command, the "x" after
// compute_stability_analysis raises no error, and the second value of factor_eigenvalue_distance
// is ignored.
TEST(Korvalin2Block, OptionsAndAcceptedCommandsWriteNoLines) {
    korvalin2_input input;
    analysis_settings settings;
    const auto run = read_block(
        "operational_data_filename first.opt ;\n"
        "  ;  a line holding only its terminator\n"
        "operational_data_filename 'Data/Second.OPT' ;\n"
        "verbose ;\n"
        "print_full_precision ;\n"
        "degrees_of_freedom tower 1 2 3 ;\n"
        "compute_stability_analysis 1 2 x ;\n"
        "save_eigenvalues ;\n"
        "steady_state_convergence_limits 1e-5 200 0.1 2e-4 40 0.5 12 6 1d-8 ;\n"
        "factor_eigenvalue_distance 4.5 7 ;\n"
        "end ;\n",
        input, settings);
    EXPECT_EQ(run.log, lines{success});
    // A repeated command overwrites the earlier one, and the quoted name keeps its upper and lower
    // case.
    EXPECT_EQ(input.operational_data_file_name, "Data/Second.OPT");
    // Switches are stored as -1 for on and 0 for off, so comparing one with 1 or true would fail.
    EXPECT_EQ(input.operational_data_file_given, -1);
    EXPECT_EQ(input.verbose, -1);
    EXPECT_EQ(input.print_full_precision, -1);
    const auto& l = input.steady_state_limits;
    EXPECT_EQ(l.bem_tolerance, 1e-5);
    EXPECT_EQ(l.bem_max_iterations, 200);
    EXPECT_EQ(l.bem_relaxation, 0.1);
    EXPECT_EQ(l.force_tolerance, 2e-4);
    EXPECT_EQ(l.max_iterations, 40);
    EXPECT_EQ(l.increment_relaxation, 0.5);
    EXPECT_EQ(l.search_width_pass1, 12.0);
    EXPECT_EQ(l.search_width_pass2, 6.0);
    // The text says 1d-8: an exponent written with "d" reads the same as one written with "e".
    EXPECT_EQ(l.search_tolerance, 1e-8);
    EXPECT_EQ(settings.factor_eigenvalue_distance, 4.5);
}

// A switch or an iteration count is a whole number however it is written.
TEST(Korvalin2Block, WholeNumbersWrittenAsRealsAreRead) {
    korvalin2_input input;
    analysis_settings settings;
    const auto run = read_block(
        "basic_tsy_controller 1.1 1.2 1.3 1.4 1.5 6.0 300.0 0.4 0.7 0.5 1.0 ;\n"
        "steady_state_convergence_limits 1e-5 2.0e2 0.1 2e-4 40.0 0.5 12 6 1d-8 ;\n"
        "end ;\n",
        input, settings);
    EXPECT_EQ(run.log, lines{success});
    // The switch is the eleventh value after the command, written 1.0 here. The two counts below
    // come from 2.0e2 and 40.0 in the same way.
    EXPECT_EQ(input.controller_gains.constant_power_switch, 1);
    EXPECT_EQ(input.steady_state_limits.bem_max_iterations, 200);
    EXPECT_EQ(input.steady_state_limits.max_iterations, 40);
}

// The basic controller contributes the first four sub-systems and the damper command appends the
// fifth, so slot order follows command order. Nearly all the values differ, so a word stored in
// the wrong field shows up.
TEST(Korvalin2Block, BasicControllerWithDrivetrainDamperListsFiveWiredSubsystems) {
    korvalin2_input input;
    analysis_settings settings;
    // Seeded with off, so the -1 expected below can only come from the three extra values at the
    // end of the controller line.
    settings.rotor_speed_gain_scheduling = 0;
    const auto run = read_block(
        "basic_tsy_controller 1.1 1.2 1.3 1.4 1.5 6.0 300.0 0.4 0.7 0.5 1 2.0 3.0 4.0 ;\n"
        "drivetrain_damper 0.02 1.8 0.05 ;\n"
        "end ;\n",
        input, settings);
    EXPECT_EQ(run.log, lines{success});
    const auto& g = input.controller_gains;
    EXPECT_EQ(input.controller_defined, -1);
    EXPECT_EQ(input.cyclic_controller_defined, 0);
    EXPECT_EQ(g.torque_kp, 1.1);
    EXPECT_EQ(g.torque_ki, 1.2);
    EXPECT_EQ(g.optimal_mode_gain, 1.3);
    EXPECT_EQ(g.pitch_kp, 1.4);
    EXPECT_EQ(g.pitch_ki, 1.5);
    EXPECT_EQ(g.pitch_gs_k1, 6.0);
    EXPECT_EQ(g.pitch_gs_k2, 300.0);
    EXPECT_EQ(g.constant_power_switch, 1);
    EXPECT_EQ(g.rotorspeed_gs_gain, 2.0);
    EXPECT_EQ(g.rotorspeed_gs_k1, 3.0);
    EXPECT_EQ(g.rotorspeed_gs_k2, 4.0);
    EXPECT_EQ(settings.rotor_speed_gain_scheduling, -1);

    // An assertion rather than an expectation: the slot checks below mean little if the list has
    // another length.
    ASSERT_EQ(input.controller_subsystem_count, 5);
    const auto& s = input.controller_subsystems;
    const char* names[] = {"pi_pitch_col", "gen_speed_filt_int", "gen_speed_filt_lp2", "gen_speed_band_filt",
                           "drivetrain_damper"};
    const char* kinds[] = {"pi_pitch_col", "integrator", "lowpass_filter2", "bandstop_filter", "bandpass_filter"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].subsystem_name, names[i]);
        EXPECT_EQ(s[i].subsystem_kind, kinds[i]);
    }
    // Frequencies stay in Hz; the defaults of the filters come from the reader.
    EXPECT_EQ(s[2].parameters, (std::array<double, 4>{-1.0, 0.4, 0.7, 0.0}));
    // Only 0.5, the tenth value of the command, comes from the text; 0.1 and 0.001 are filled in
    // by the reader.
    EXPECT_EQ(s[3].parameters, (std::array<double, 4>{-1.0, 0.5, 0.1, 0.001}));
    // The damper's three words go in unchanged and in order, and the unused fourth parameter stays
    // 0.
    EXPECT_EQ(s[4].parameters, (std::array<double, 4>{0.02, 1.8, 0.05, 0.0}));

    // The wiring is stored per region, with r counting from 0. An empty input_name means that the
    // signal number refers to a measured signal, while a filled one names the sub-system whose
    // output is taken.
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        // pi_pitch_col: filtered speed and its integral, then measured signals 2 and 1; drives outputs 1 and 2.
        EXPECT_EQ(s[0].input_name[r][0], "gen_speed_filt_lp2");
        EXPECT_EQ(s[0].input_name[r][1], "gen_speed_filt_int");
        EXPECT_EQ(s[0].input_signal[r][0], 1);
        EXPECT_EQ(s[0].input_signal[r][1], 1);
        EXPECT_TRUE(s[0].input_name[r][2].empty());
        EXPECT_EQ(s[0].input_signal[r][2], 2);
        EXPECT_EQ(s[0].input_signal[r][3], 1);
        EXPECT_EQ(s[0].output_target[r][0], 1);
        EXPECT_EQ(s[0].output_target[r][1], 2);
        EXPECT_EQ(s[1].input_name[r][0], "gen_speed_filt_lp2");
        // Target 0 means the integrator drives no controller output itself; its result reaches
        // pi_pitch_col by name.
        EXPECT_EQ(s[1].output_target[r][0], 0);
        // The low-pass takes the band-stopped speed in region 3 only.
        EXPECT_EQ(s[2].input_name[r][0], r == 3 ? "gen_speed_band_filt" : "");
        // The signal number is 1 in all four regions; only the name changes. For r = 0 to 2 the
        // low-pass therefore reads measured signal 1, and for r = 3 it reads the output of
        // gen_speed_band_filt.
        EXPECT_EQ(s[2].input_signal[r][0], 1);
        EXPECT_TRUE(s[3].input_name[r][0].empty());
        EXPECT_EQ(s[3].input_signal[r][0], 1);
        EXPECT_TRUE(s[4].input_name[r][0].empty());
        EXPECT_EQ(s[4].input_signal[r][0], 1);
        // This is the same output that pi_pitch_col drives first, so two sub-systems target output
        // 1.
        EXPECT_EQ(s[4].output_target[r][0], 1);
    }
}

// Two reads share one pair of records, because the second one has to show which coefficients are
// carried over from the first.
TEST(Korvalin2Block, RotorSpeedTermFollowsItsWords) {
    korvalin2_input input;
    analysis_settings settings;
    // Words 2..12 only: the term is off with the neutral values. Then word 13 alone: on, the coefficients keep
    // the neutral values written before.
    read_block("basic_tsy_controller 1 1 1 1 1 1 1 1 1 1 0 ;\nend ;\n", input, settings);
    EXPECT_EQ(settings.rotor_speed_gain_scheduling, 0);
    EXPECT_EQ(input.controller_gains.rotorspeed_gs_gain, 0.0);
    EXPECT_EQ(input.controller_gains.rotorspeed_gs_k1, 1.0);
    EXPECT_EQ(input.controller_gains.rotorspeed_gs_k2, 0.0);
    EXPECT_EQ(input.controller_gains.constant_power_switch, 0);

    // Differs from the neutral 0.0, so finding 7.0 after the second read proves that an omitted
    // coefficient is not written again once the term is on.
    input.controller_gains.rotorspeed_gs_k2 = 7.0;
    input.block_read = false;  // a model holds one block: the record is taken up again for a second one
    read_block("basic_tsy_controller 1 1 1 1 1 1 1 1 1 1 0 0.25 ;\nend ;\n", input, settings);
    EXPECT_EQ(settings.rotor_speed_gain_scheduling, -1);
    EXPECT_EQ(input.controller_gains.rotorspeed_gs_gain, 0.25);
    EXPECT_EQ(input.controller_gains.rotorspeed_gs_k1, 1.0);
    EXPECT_EQ(input.controller_gains.rotorspeed_gs_k2, 7.0);
    // Four and not eight: the sub-systems of the first read are dropped, although the gains
    // persist.
    EXPECT_EQ(input.controller_subsystem_count, 4);  // a fresh list at each block
}

// The two ignored words are not even numbers, so they are skipped without being parsed, and the
// seeded torque gains stay. The remaining words keep the positions they have in
// basic_tsy_controller up to the low-pass pair; there is no band-stop word, so the switch comes
// one place earlier.
TEST(Korvalin2Block, PitchControllerIgnoresWordsTwoAndThree) {
    korvalin2_input input;
    input.controller_gains.torque_kp = 5.0;
    input.controller_gains.torque_ki = 6.0;
    analysis_settings settings;
    const auto run = read_block("pi_pitch_controller any thing 0.8 0.2 7 400 0.3 0.6 1 0.5 2 3 ;\nend ;\n",
                                input, settings);
    EXPECT_EQ(run.log, lines{success});
    const auto& g = input.controller_gains;
    EXPECT_EQ(g.torque_kp, 5.0);
    EXPECT_EQ(g.torque_ki, 6.0);
    EXPECT_EQ(g.pitch_kp, 0.8);
    EXPECT_EQ(g.pitch_ki, 0.2);
    EXPECT_EQ(g.pitch_gs_k1, 7.0);
    EXPECT_EQ(g.pitch_gs_k2, 400.0);
    EXPECT_EQ(g.constant_power_switch, 1);
    EXPECT_EQ(g.rotorspeed_gs_gain, 0.5);
    EXPECT_EQ(g.rotorspeed_gs_k1, 2.0);
    EXPECT_EQ(g.rotorspeed_gs_k2, 3.0);
    // One fewer than for the basic controller, as no band-stop filter is listed. That is also why
    // the low-pass input name is empty for all four regions below.
    ASSERT_EQ(input.controller_subsystem_count, 3);
    const auto& s = input.controller_subsystems;
    EXPECT_EQ(s[2].parameters, (std::array<double, 4>{-1.0, 0.3, 0.6, 0.0}));
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(s[0].input_signal[r][2], 1);  // both measured inputs read signal 1
        EXPECT_EQ(s[0].input_signal[r][3], 1);
        EXPECT_TRUE(s[2].input_name[r][0].empty());
    }
}

// The six values are kept in text order, negative ones included. The cyclic controller has its own
// flag and leaves controller_defined at 0.
TEST(Korvalin2Block, CyclicControllerStoresItsSixValues) {
    korvalin2_input input;
    analysis_settings settings;
    read_block("pi_cyclic_pitch_controller 30 0.1 0.02 -5 0.3 0.7 ;\nend ;\n", input, settings);
    EXPECT_EQ(input.cyclic_controller_defined, -1);
    EXPECT_EQ(input.controller_defined, 0);
    EXPECT_EQ(input.controller_gains.cyclic_parameters, (std::array<double, 6>{30, 0.1, 0.02, -5, 0.3, 0.7}));
}

TEST(Korvalin2Block, UnknownCommandsAndSubBlocksAreReportedAndSkipped) {
    korvalin2_input input;
    analysis_settings settings;
    const auto run = read_block(
        "frobnicate 1 ;\n"
        "begin mystery ;\n"
        "  verbose ;\n"
        "end mystery ;\n"
        "next ;\n",
        input, settings);
    // The unknown sub-block's lines are this block's lines; its "end" ends the block.
    EXPECT_EQ(run.log, (lines{line_error(1) + " - unknown command: frobnicate",
                              " Error in command line 2 Masterfile name: k.kmf - unknown block: mystery", success}));
    // Set by the line inside the unknown sub-block, which shows that the line was carried out and
    // not skipped.
    EXPECT_EQ(input.verbose, -1);
    EXPECT_EQ(run.next_word, "next");
}

// A number that cannot be read ends the reader at once; the rest of the block goes back to the caller.
TEST(Korvalin2Block, UnreadableNumberEndsTheReader) {
    // Pairs a failing line with the sub-system count expected afterwards; nothing already counted
    // is taken back when the reader stops.
    struct failure_case {
        const char* line;
        int subsystems;
    };
    // The counts show how far each command got. In the first line "x" is the ninth value, the
    // second one of the low-pass, so three sub-systems are counted and the band-stop is not
    // reached. In the second line "x" is the last word, after all three are in place. The damper
    // is counted before its words are read, and the last two commands add no sub-system.
    const failure_case cases[] = {
        {"basic_tsy_controller 1 1 1 1 1 1 1 1 x 1 1 ;", 3},  // the low-pass is counted, unnamed
        {"pi_pitch_controller 0 0 1 1 1 1 1 1 1 1 x ;", 3},
        {"drivetrain_damper 1 fast ;", 1},
        {"pi_cyclic_pitch_controller 1 2 q ;", 0},
        {"steady_state_convergence_limits 1e-6 10 x ;", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // New records for each case, so that no count or gain carries over from the line before.
        korvalin2_input input;
        analysis_settings settings;
        const auto run = read_block(std::string(c.line) + "\nverbose ;\nend ;\n", input, settings);
        EXPECT_EQ(run.log, lines{line_error(1)});
        // The failing line itself is consumed, so the caller resumes at the line after it. The log
        // holds one error and no success text.
        EXPECT_EQ(run.next_word, "verbose");
        EXPECT_EQ(input.controller_subsystem_count, c.subsystems);
        if (c.subsystems == 3 && std::string(c.line).starts_with("basic")) {
            // Fixes the order of filling: the first parameter is already written when the bad word
            // is met, while the kind is set only after the parameters have been read.
            EXPECT_EQ(input.controller_subsystems[2].parameters[0], -1.0);
            EXPECT_TRUE(input.controller_subsystems[2].subsystem_kind.empty());
        }
    }

    // A count or switch that is no whole number refuses the model at its line; "1.0" reads as 1.
    const struct {
        const char* line;
        const char* words;
    } wholes[] = {
        {"basic_tsy_controller 1 1 1 1 1 1 1 1 1 1 1.5 ;",
         "basic_tsy_controller 1 1 1 1 1 1 1 1 1 1 - the constant power switch 1.5 is not a whole number"},
        {"basic_tsy_controller 1 1 1 1 1 1 1 1 1 1 on ;",
         "basic_tsy_controller 1 1 1 1 1 1 1 1 1 1 - the constant power switch on is not a whole number"},
        {"pi_pitch_controller 0 0 1 1 1 1 1 1 nan ;",
         "pi_pitch_controller 0 0 1 1 1 1 1 1 - the constant power switch nan is not a whole number"},
        {"steady_state_convergence_limits 1e-6 10.5 ;",
         "steady_state_convergence_limits 1e-6 - the iteration count 10.5 is not a whole number"},
        {"steady_state_convergence_limits 1e-6 100 0.5 1e-3 2147483648 ;",
         "steady_state_convergence_limits 1e-6 100 0.5 1e-3 - the iteration count 2147483648 is above 2147483647"},
    };
    for (const auto& w : wholes) {
        SCOPED_TRACE(w.line);
        korvalin2_input input;
        analysis_settings settings;
        // These inputs refuse the model instead of just ending the reader, so the lines are
        // collected by refusal_lines and not by read_block.
        const auto log = k2test::refusal_lines(std::string(w.line) + "\nend ;\n", "k.kmf",
                                               [&](multibody::command_file_type*& current) {
                                                   multibody::read_korvalin2_block(current, input, settings, {});
                                               });
        EXPECT_EQ(log, lines{" *** ERROR *** Error reading parameters in command line: " + std::string(w.words) +
                             ". Line number: 1 Masterfile name: k.kmf"});
    }
    // The counterpart to the refusals: 1.0 and 2e1 are whole numbers and pass. The second command
    // stops after two values, which is accepted too.
    korvalin2_input whole;
    analysis_settings whole_settings;
    read_block("basic_tsy_controller 1 1 1 1 1 1 1 1 1 1 1.0 ;\nsteady_state_convergence_limits 1e-6 2e1 ;\nend ;\n",
               whole, whole_settings);
    EXPECT_EQ(whole.controller_gains.constant_power_switch, 1);
    EXPECT_EQ(whole.steady_state_limits.bem_max_iterations, 20);

    korvalin2_input input;
    analysis_settings settings;
    const auto run = read_block("factor_eigenvalue_distance ;\nend ;\n", input, settings);
    // A missing value gives two lines, and the trailing space after the echoed command belongs to
    // the expected text.
    EXPECT_EQ(run.log, (lines{" *** ERROR *** Not correct number of parameters in command line",
                              " *** ERROR *** Error reading parameters in command line: factor_eigenvalue_distance "}));
    EXPECT_EQ(settings.factor_eigenvalue_distance, 6.0);
    // The reader gave up before the block's own end, so "end" is what the caller finds next.
    EXPECT_EQ(run.next_word, "end");
}

// A controller line may stop early. Gains without a word keep what they held, yet the full set of
// four sub-systems is still listed.
TEST(Korvalin2Block, MissingControllerWordsKeepEarlierGains) {
    korvalin2_input input;
    input.controller_gains.pitch_gs_k2 = 55.0;
    analysis_settings settings;
    read_block("basic_tsy_controller 2 3 ;\nend ;\n", input, settings);
    EXPECT_EQ(input.controller_gains.torque_kp, 2.0);
    EXPECT_EQ(input.controller_gains.torque_ki, 3.0);
    EXPECT_EQ(input.controller_gains.pitch_gs_k2, 55.0);
    ASSERT_EQ(input.controller_subsystem_count, 4);
    // The low-pass values have no earlier content to keep in a fresh record, so they remain 0.0
    // beside the fixed -1.0.
    EXPECT_EQ(input.controller_subsystems[2].parameters, (std::array<double, 4>{-1.0, 0.0, 0.0, 0.0}));
}

TEST(Korvalin2Block, SubsystemListHoldsTwentyAndRefusesAWholeDefinitionBeyond) {
    std::string text;
    // Five commands of four sub-systems fill the list exactly to its limit of 20, which is still
    // accepted without a message.
    for (int i = 0; i < 5; ++i) text += "basic_tsy_controller 1 1 1 1 1 1 1 1 1 1 1 ;\n";  // 20 sub-systems
    text += "pi_pitch_controller 0 0 9 9 9 9 9 9 1 ;\n";                                  // line 6
    text += "drivetrain_damper 1 1 1 ;\n";                                                // line 7
    text += "end ;\n";
    korvalin2_input input;
    analysis_settings settings;
    const auto run = read_block(text, input, settings);
    const std::string overflow = " *** ERROR *** More than 20 controller sub-systems. Command line ";
    // The pitch controller would need 23 places and the damper 21, so both are refused. Neither
    // stops the reader: the block goes on to its end and reports success.
    EXPECT_EQ(run.log, (lines{overflow + "6 Masterfile name: k.kmf", overflow + "7 Masterfile name: k.kmf", success}));
    EXPECT_EQ(input.controller_subsystem_count, 20);
    EXPECT_EQ(input.controller_subsystems.size(), 20u);
    // The refused line carries 9 for this gain. Finding 1.0 shows that the room in the list is
    // checked before any gain is stored.
    EXPECT_EQ(input.controller_gains.pitch_kp, 1.0);  // the refused definition changed nothing
}

// One pass through seven kinds of sub-block, each leaving a value in its own field. The numbers in
// the expected log are the lines of the sub-block ends, so adding or removing a text line shifts
// them.
TEST(Korvalin2Block, SubBlocksAreHandedOnAndTheirFlagDecidesTheEndLine) {
    korvalin2_input input;
    analysis_settings settings;
    // The names that main_body lines are checked against; "hub" is left out on purpose to trigger
    // the failure.
    const std::vector<std::string> bodies{"tower", "shaft", "blade1"};
    const auto run = read_block(
        "begin ground_fixed_substructure ;\n"
        "  main_body tower ;\n"
        "end ground_fixed_substructure ;\n"
        "begin rotating_axissym_substructure ;\n"
        "  main_body hub ;\n"  // no such main body
        "end rotating_axissym_substructure ;\n"
        "begin rotating_threebladed_substructure ;\n"
        "  main_body blade1 ;\n"
        "end ;\n"
        "begin controller_tuning ;\n  regions 1 2 3 4 ;\nend ;\n"
        "begin operational_data ;\n  gearratio 97 ;\nend ;\n"
        "begin controller ;\n  operational_data_filename c.opt ;\nend ;\n"
        "begin vantrel_lin_input ;\n  save_gradflaps 2 ;\nend ;\n"
        "end ;\n",
        input, settings, bodies);
    // The second sub-block clears the flag: every later sub-block end reports it, and so does the block.
    EXPECT_EQ(run.log, (lines{line_error(6), line_error(9), line_error(12), line_error(15), line_error(18),
                              line_error(21), not_all_needed}));
    EXPECT_EQ(input.substructure_inputs[0].main_body_names[0], "tower");
    // The unknown body is not counted, while the third substructure still stores its own, so a
    // cleared flag does not stop later values from being read.
    EXPECT_EQ(input.substructure_inputs[1].main_body_count, 0);
    EXPECT_EQ(input.substructure_inputs[2].main_body_names[0], "blade1");
    EXPECT_EQ(input.region_bounds, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(settings.gear_ratio, 97.0);
    // Inside the controller sub-block, operational_data_filename fills this field and not
    // operational_data_file_name, which the command of the same name sets at block level.
    EXPECT_EQ(input.controller_data_file_name, "c.opt");
    EXPECT_EQ(input.save_gradflaps, 2);
}

// Neither text contains an end. The first stops in the block itself, the second with one sub-block
// opened inside another, so the end of the file is met at a deeper level and has to pass back
// through the outer readers.
TEST(Korvalin2Block, EndOfFileInsideTheBlockOrASubBlockEndsWithoutSuccessLine) {
    for (const std::string text : {"verbose ;\n", "begin controller ;\nbegin output ;\n"}) {
        korvalin2_input input;
        analysis_settings settings;
        const auto run = read_block(text, input, settings);
        EXPECT_FALSE(run.log.empty());
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), success), 0);
        // One end-of-file report, not one per nested reader.
        int reports = 0;
        // Adds 1 for each log line containing the phrase, so other lines may be present without
        // upsetting the count.
        for (const auto& l : run.log) reports += l.find("End of file reached inside a block") != std::string::npos;
        EXPECT_EQ(reports, 1);
    }
}

}  // namespace
