// Controller DLLs: the dll block and its sub-blocks, the initialisation at
// model open with the test plug-in, the scheduling and exchange of the
// per-step calls, and the closing.
#include "multibody/model/controller_dlls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controller_test_support.hpp"

namespace {

using namespace multibody;
using k2test::quoted_plugin;
using k2test::read_dll_text;

// Builds the common start of an error line. The number counts from 1 within the text handed to
// read_dll_text, so "x 1 ;" as the second line of a test text gives line_error(2). Callers append
// the reason, such as " - unknown command: x", or use the start alone where the log gives no
// reason.
std::string line_error(int line) {
    return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: m.kmf";
}

// Matches a part of a line, so a test can leave out what varies, such as a line number at the end.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(CentredModulo, RoundsTheQuotientHalvesAwayFromZero) {
    struct modulo_case {
        double a, b, expected;
    };
    // For 5 and 2 the quotient 2.5 goes to 3 and 5 - 6 gives -1; rounding halves to even would
    // take 2 and give +1. For -5 the quotient goes to -3, giving -5 + 6 = 1. With 6.2 the quotient
    // 3.1 goes to 3, which leaves 0.2.
    for (const modulo_case& c : std::vector<modulo_case>{{7, 2, -1}, {5, 2, -1}, {-5, 2, 1}, {6.2, 2, 0.2}, {1, 2, -1}}) {
        // The tolerance is there for 6.2: neither 6.2 nor 0.2 is exact in binary, so 6.2 - 6
        // differs from 0.2 in the last digits.
        EXPECT_NEAR(centred_modulo(c.a, c.b), c.expected, 1e-15) << c.a << " " << c.b;
    }
}

TEST(DllBlock, EntriesInFileOrderWithTheirEndLines) {
    multibody_model model;
    // The text starts after the "begin dll ;" line, which the caller of the reader has already
    // consumed, but it holds the matching "end dll ;". The trailing "next ;" shows that the reader
    // stops directly behind that end line and takes nothing that belongs to the following
    // commands.
    const auto read = read_dll_text(model,
                                    "begin velk_dll ;\nname one ;\nfilename a.dll ;\ndll_subroutine ctrl ;\n"
                                    "arraysizes 2.5 1 ;\ndeltat 0.05 ;\ninit_string 'Abc' ;\nend velk_dll ;\n"
                                    "begin velk_dll ;\nfilename b.dll ;\nend velk_dll ;\n"
                                    "begin type2_dll ;\nname three ;\nfilename c.dll ;\narraysizes_update 4 2 ;\n"
                                    "end type2_dll ;\nend dll ;\nnext ;\n");
    // Each sub-block logs its own line at its end, then the dll block logs one. The second
    // sub-block gives only a filename, which is not enough, yet it stays in the list as entry 2,
    // so the type2 block after it is still entry 3.
    EXPECT_EQ(read.log, (std::vector<std::string>{" Dll input commands read with succes",
                                                   " *** ERROR *** Not all needed DLL input commands present - error",
                                                   " Dll type2 input commands read with succes",
                                                   " DLL commands read with succes"}));
    EXPECT_EQ(read.next_word, "next");
    ASSERT_EQ(model.dlls.count(), 3);
    const dll_entry_type& one = model.dlls.entry(1);
    EXPECT_EQ(one.name, "one");
    EXPECT_EQ(one.kind, "velk_dll");
    ASSERT_TRUE(one.velk);
    EXPECT_EQ(one.velk->dll_file, "a.dll");
    EXPECT_EQ(one.velk->init_string, "Abc");
    EXPECT_EQ(one.velk->n_to, 3);  // 2.5 rounds away from zero
    EXPECT_EQ(one.velk->n_from, 1);
    // The capacity of the output list follows the rounded size: arraysizes 2.5 gives room for 3
    // channels.
    EXPECT_EQ(one.velk->output->dll_capacity, 3);
    EXPECT_EQ(one.velk->output->data_format, "velk_dll");
    EXPECT_EQ(one.velk->deltat, 0.05);
    EXPECT_EQ(model.dlls.entry(2).kind, "velk_dll");
    const dll_entry_type& three = model.dlls.entry(3);
    EXPECT_EQ(three.kind, "type2_dll");
    EXPECT_EQ(three.name, "three");
    // The block has an update command but none for init, so only the update part exists. Code that
    // uses the init part has to test for it first.
    ASSERT_TRUE(three.type2 && three.type2->update);
    EXPECT_FALSE(three.type2->init);
    // The block names no update procedure, so this is the default name.
    EXPECT_EQ(three.type2->update->procedure_name, "Update");
    EXPECT_EQ(three.type2->update->output->data_format, "type2_dll");
    // The first size of arraysizes_update is the number of values sent and bounds the output list;
    // the second is the number received.
    EXPECT_EQ(three.type2->update->output->dll_capacity, 4);
    EXPECT_EQ(three.type2->update->n_recv, 2);
}

TEST(DllBlock, BrokenBlocksGoOnOrEndCleanly) {
    struct broken_case {
        const char* text;
        std::vector<std::string> log;
        const char* next_word;  // "" when the reading does not go on
        bool stopped;
    };
    // In the first case "end other" closes the dll block, so "filename" is the next word for the
    // caller. In the second, deltat ends the sub-block, the filename line is then unknown to the
    // dll block, and "end velk_dll" closes it, which leaves "end dll" unread and makes "end" the
    // next word. In the last case two actions fit the 2 received values when the actions end, and
    // only the later size of 1 makes them too many.
    const std::vector<broken_case> cases = {
        // An unknown sub-block: its lines are lines of the dll block, and its
        // end line ends the dll block.
        {"begin other ;\nx 1 ;\nend other ;\nfilename z ;\n",
         {line_error(1) + " - unknown block: other", line_error(2) + " - unknown command: x",
          " DLL commands read with succes"},
         "filename", false},
        // An unreadable number ends the sub-block; its end line ends the dll block.
        {"begin velk_dll ;\ndeltat abc ;\nfilename a.dll ;\nend velk_dll ;\nend dll ;\n",
         {" *** ERROR *** Error reading parameters in command line: deltat abc",
          line_error(3) + " - unknown command: filename",
          " DLL commands read with succes"},
         "end", false},
        // Sizes that are negative or beyond a million are refused like an unreadable number.
        {"begin type2_dll ;\narraysizes_update -1 2 ;\nend type2_dll ;\nend dll ;\n",
         {" *** ERROR *** Error reading parameters in command line: arraysizes_update -1",
          " DLL commands read with succes"},
         "end", false},
        {"begin velk_dll ;\narraysizes 2 1000001 ;\nend velk_dll ;\nend dll ;\n",
         {" *** ERROR *** Error reading parameters in command line: arraysizes 2", " DLL commands read with succes"},
         "end", false},
        // More actions than values: after the actions sub-block ...
        {"begin velk_dll ;\narraysizes 1 1 ;\nbegin actions ;\ngeneral printvar ;\ngeneral printvar ;\n"
         "end actions ;\nend velk_dll ;\nend dll ;\n",
         {" Actions commands read",
          " *** ERROR *** More sensors in action list than possible due to array size of input vector"},
         "", true},
        // ... and again at the end, for sizes given after the actions.
        {"begin type2_dll ;\narraysizes_update 1 2 ;\nbegin actions ;\ngeneral printvar ;\ngeneral printvar ;\n"
         "end actions ;\narraysizes_update 1 1 ;\nend type2_dll ;\nend dll ;\n",
         {" Actions commands read",
          " *** ERROR *** More sensors in action list than possible due to array size of input vector"},
         "", true},
    };
    for (const broken_case& c : cases) {
        multibody_model model;
        // A new model for each case keeps entries and sizes of an earlier text out of the next
        // one.
        const auto read = read_dll_text(model, c.text);
        EXPECT_EQ(read.log, c.log) << c.text;
        EXPECT_EQ(read.stopped, c.stopped) << c.text;
        EXPECT_EQ(read.next_word, c.next_word) << c.text;
    }
    // The end of the file inside a sub-block ends the reading.
    multibody_model model;
    const auto read = read_dll_text(model, "begin velk_dll ;\nfilename a.dll ;\nbegin actions ;\n");
    // Running out of text is told apart from a stop on an error: the file does not go on, but the
    // reader has not stopped it. The entry exists from its begin line on, so it counts although
    // its end line never came.
    EXPECT_FALSE(read.file_goes_on);
    EXPECT_FALSE(read.stopped);
    EXPECT_EQ(model.dlls.count(), 1);
}

TEST(DllBlock, Type2InitConstantsGoOnlyIntoTheArrayArraysizesInitMade) {
    multibody_model model;
    const auto read = read_dll_text(model,
                                    "begin type2_dll ;\nfilename c.dll ;\narraysizes_update 1 1 ;\n"
                                    "begin init ;\nconstant 1 9.0 ;\nend init ;\n"     // before arraysizes_init
                                    "arraysizes_init 3 2 ;\n"
                                    "begin init ;\nconstant 2 0.5 ;\nconstant 4 1.0 ;\nconstant 0 1.0 ;\n"
                                    "value 1 2 ;\nend init ;\nend type2_dll ;\nend dll ;\n");
    EXPECT_EQ(read.log, (std::vector<std::string>{line_error(5), line_error(10), line_error(11),
                                                   line_error(12) + " - unknown command: value",
                                                   " Dll type2 input commands read with succes",
                                                   " DLL commands read with succes"}));
    const type2_init_type& init = *model.dlls.entry(1).type2->init;
    EXPECT_EQ(init.procedure_name, "Initialize");
    // Index 2 counts from 1 and fills the second element. Elements without a constant stay zero,
    // and the 9.0 refused earlier is not kept for the array made afterwards.
    EXPECT_EQ(init.inputs, (std::vector<double>{0.0, 0.5, 0.0}));
    EXPECT_EQ(init.outputs.size(), 2u);
}

// --- initialisation and the per-step calls with the test plug-in ------------

std::string velk_block(const std::string& commands) {
    return "begin velk_dll ;\nfilename " + quoted_plugin() + " ;\n" + commands + "end velk_dll ;\nend dll ;\n";
}

TEST(VelkDll, InitialisationLinesAndTheInitExport) {
    // Declared before the model, so it is destroyed after it and its call records can be read for
    // the whole test.
    k2test::controller_plugin plugin;
    multibody_model model;
    model.global_time_step = 0.02;
    // The reading has to succeed before the capture starts; the capture below then holds only
    // lines of the initialisation.
    ASSERT_EQ(read_dll_text(model, velk_block("dll_subroutine ctrl ;\narraysizes 1 1 ;\ninit_string abc ;\n")).log.back(),
              " DLL commands read with succes");
    numerics::log_capture capture;
    init_dlls(model);
    const std::string path = k2test::controller_plugin_path();
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" Initialization of external DLLs",
                                                          " External DLL " + path + " is attempted to open",
                                                          " Succes opening external DLL " + path,
                                                          " DLL subroutine init called"}));
    // The whole 256-character field, blank-padded, and one less than its trimmed length.
    ASSERT_EQ(plugin.calls->n_init, 1);
    EXPECT_EQ(std::string(plugin.calls->init_text, 256), "abc" + std::string(253, ' '));
    // "abc" has 3 characters once the blanks are trimmed, so the length passed is 2. A plug-in has
    // to add one to get the text length.
    EXPECT_EQ(plugin.calls->init_length, 2);
    // Initialisation calls only the init export; the control procedure waits for the first step.
    EXPECT_EQ(plugin.calls->n_ctrl, 0);
    // Initialised once, also when the start-up runs again.
    init_dlls(model);
    EXPECT_EQ(plugin.calls->n_init, 1);
    close_dlls(model.dlls);
    // Closing keeps the entry with its settings and clears the library handle and every procedure
    // pointer, so none of them points into a library that has been closed.
    const velk_dll_type& velk = *model.dlls.entry(1).velk;
    EXPECT_EQ(velk.handle, nullptr);
    EXPECT_EQ(velk.procedure, nullptr);
    EXPECT_EQ(velk.init_procedure, nullptr);
    EXPECT_EQ(velk.message_procedure, nullptr);
}

TEST(VelkDll, WithoutInitStringNoInitExportIsLookedUpAndAMissingMessageExportIsBypassed) {
    k2test::controller_plugin plugin;
    multibody_model model;
    // No init_string is given, and that alone decides that no init export is wanted. Had one been
    // given, a failed search would have logged a line with bare_init in it.
    read_dll_text(model, velk_block("dll_subroutine bare ;\narraysizes 0 0 ;\n"));
    numerics::log_capture capture;
    init_dlls(model);
    // A missing message export is reported as information, not as an error, because the control
    // procedure can run without it.
    EXPECT_EQ(capture.lines().back(), " *** INFO *** The DLL subroutine bare_message could not be loaded - bypassed!");
    EXPECT_FALSE(capture.contains("_init"));
    EXPECT_EQ(plugin.calls->n_init, 0);
}

TEST(VelkDll, MissingLibraryOrProcedureGivesTheLinesInOrderAndNothingIsCalled) {
    k2test::controller_plugin plugin;
    {
        multibody_model model;
        read_dll_text(model, "begin velk_dll ;\nfilename missing_ctrl.dll ;\ndll_subroutine ctrl ;\n"
                             "arraysizes 1 1 ;\ninit_string x ;\nbegin actions ;\nwind windspeed_u ;\n"
                             "end actions ;\nend velk_dll ;\nend dll ;\n");
        numerics::log_capture capture;
        init_dlls(model);
        // A library that does not load does not cut the sequence short: each of the three
        // procedures is still looked for and gets its own line. ctrl_init is among them because
        // the block has an init_string.
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{
                      " Initialization of external DLLs", " External DLL missing_ctrl.dll is attempted to open",
                      " *** ERROR *** DLL missing_ctrl.dll could not be loaded - error!",
                      " *** ERROR *** The DLL subroutinectrl could not be loaded - error!",
                      " *** ERROR *** The DLL subroutine ctrl_init could not be found - not used",
                      " *** INFO *** The DLL subroutine ctrl_message could not be loaded - bypassed!"}));
        // Stepping with no procedure has to be harmless. The wind speed action is bound, but
        // without a call there is no returned value for it, so the cell keeps 0.
        k2test::dll_run run(model);
        run.step(1);
        EXPECT_EQ(*model.wind_cells.speed, 0.0);
    }
    multibody_model model;
    // Here the library loads and only the procedure is missing, so the missing pointer itself, not
    // the missing library, has to hold back the step calls.
    read_dll_text(model, velk_block("dll_subroutine nosuch ;\narraysizes 1 1 ;\n"));
    numerics::log_capture capture;
    init_dlls(model);
    EXPECT_TRUE(capture.contains(" *** ERROR *** The DLL subroutinenosuch could not be loaded - error!"));
    model.global_time_step = 0.02;
    k2test::dll_run run(model);
    run.step(1);
    run.step(2);
    EXPECT_EQ(plugin.calls->n_ctrl, 0);
    EXPECT_EQ(plugin.calls->n_init, 0);
}

TEST(VelkDll, ExchangeThroughTheOutputListAndTheActions) {
    k2test::controller_plugin plugin;
    multibody_model model;
    model.global_time_step = 0.02;
    // The counts match on both sides: two output channels fill the 2 values sent, and three
    // actions take the 3 values returned, in the order they are written.
    read_dll_text(model, velk_block("dll_subroutine ctrl ;\narraysizes 2 3 ;\n"
                                    "begin output ;\ngeneral constant 1.1 ;\ngeneral constant -2.5 ;\nend output ;\n"
                                    "begin actions ;\nwind windspeed_u ;\nwind winddir ;\ngeneral printvar ;\n"
                                    "end actions ;\n"));
    plugin.setup->returns[0] = 3.5f;
    // The exchange is in single precision and 0.1 has no exact value there, so this entry shows
    // whether the widening to double is done without any further rounding.
    plugin.setup->returns[1] = 0.1f;
    plugin.setup->returns[2] = 7.0f;
    {
        numerics::log_capture quiet;
        init_dlls(model);
    }
    // The wind actions work through shared cells: the wind settings point at the cells owned by
    // the model, and the actions write into them. The addresses are compared because a copy of the
    // value would never see later changes.
    ASSERT_EQ(model.wind.settings.external_wind_speed, model.wind_cells.speed.get());
    ASSERT_EQ(model.wind.settings.external_wind_direction, model.wind_cells.direction.get());
    k2test::dll_run run(model);
    numerics::log_capture capture;
    run.step(1);
    ASSERT_EQ(plugin.calls->n_ctrl, 1);
    EXPECT_EQ(plugin.calls->n_to, 2);
    EXPECT_EQ(plugin.calls->n_from, 3);
    // The sensor values of this step, rounded to single precision.
    EXPECT_EQ(plugin.calls->sent[0], 1.1f);
    EXPECT_EQ(plugin.calls->sent[1], -2.5f);
    // Returned values widened to double go to the actions in order.
    EXPECT_EQ(*model.wind_cells.speed, 3.5);
    // Comparing with the double 0.1 would fail, since 0.1f widened is about 0.1000000015.
    EXPECT_EQ(*model.wind_cells.direction, static_cast<double>(0.1f));
    // The third action prints its value to the console, so it is looked for there and not among
    // the log lines.
    EXPECT_EQ(capture.console_lines(), std::vector<std::string>{" local_test_var = 7"});
    // The plug-in's changes to the counts are not taken over.
    EXPECT_EQ(model.dlls.entry(1).velk->n_to, 2);
    EXPECT_EQ(model.dlls.entry(1).velk->n_from, 3);
}

TEST(VelkDll, NoValuesSentGiveAnEmptyArray) {
    k2test::controller_plugin plugin;
    multibody_model model;
    model.global_time_step = 0.02;
    read_dll_text(model, velk_block("dll_subroutine ctrl ;\narraysizes 0 1 ;\n"));
    numerics::log_capture quiet;
    init_dlls(model);
    k2test::dll_run run(model);
    run.step(1);
    // With nothing to send the call is still made, with a count of 0. The block has no output list
    // and no actions either, so both may be absent at a step.
    ASSERT_EQ(plugin.calls->n_ctrl, 1);
    EXPECT_EQ(plugin.calls->n_to, 0);
    EXPECT_EQ(plugin.calls->n_from, 1);
}

TEST(VelkDll, MessageExportLineOnlyForTwoOrMoreCharacters) {
    struct message_case {
        std::string message;  // before the NULs that fill the buffer
        bool written;
    };
    for (const message_case& c : std::vector<message_case>{{"OK", true}, {"X", false}, {"", false}}) {
        // A new plug-in object for each case starts the call counts and the message buffer afresh,
        // which the expected count of one message call relies on.
        k2test::controller_plugin plugin;
        multibody_model model;
        model.global_time_step = 0.02;
        read_dll_text(model, velk_block("dll_subroutine ctrl ;\narraysizes 1 0 ;\nbegin output ;\n"
                                        "general constant 1 ;\nend output ;\n"));
        // Only the characters are copied, without an end mark; the NULs already in the buffer end
        // the text. The empty case copies nothing.
        std::memcpy(plugin.setup->message, c.message.data(), c.message.size());
        numerics::log_capture capture;
        init_dlls(model);
        // Remembers how many lines the initialisation wrote, so that only lines from the step are
        // compared below.
        const auto before = capture.lines().size();
        k2test::dll_run run(model);
        run.step(1);
        // The export is called in each case; the length of the text decides only whether a line is
        // written.
        EXPECT_EQ(plugin.calls->n_message, 1);
        const std::vector<std::string> lines = capture.lines();
        const std::vector<std::string> after(lines.begin() + static_cast<long>(before), lines.end());
        EXPECT_EQ(after, c.written ? std::vector<std::string>{" OK"} : std::vector<std::string>{}) << c.message;
    }
}

// Output steps (1-based) at which the DLL is called, over `steps` steps.
std::vector<int> call_steps(const std::string& kind, double deltat, double time_step, int steps) {
    k2test::controller_plugin plugin;
    // The plug-in has to be told the same counts as the block gives, here 0 and 0, so that it
    // touches no elements of the empty arrays.
    plugin.setup->n_send = 0;
    plugin.setup->n_recv = 0;
    multibody_model model;
    model.global_time_step = time_step;
    const std::string text =
        kind == "velk_dll"
            ? velk_block("dll_subroutine ctrl ;\narraysizes 0 0 ;\ndeltat " + std::to_string(deltat) + " ;\n")
            : "begin type2_dll ;\nfilename " + quoted_plugin() + " ;\narraysizes_update 0 0 ;\ndeltat " +
                  std::to_string(deltat) + " ;\nend type2_dll ;\nend dll ;\n";
    read_dll_text(model, text);
    numerics::log_capture quiet;
    init_dlls(model);
    k2test::dll_run run(model);
    if (time_step == 0.0) run.clock.time_step = 0.02;  // the clock still moves
    std::vector<int> calls;
    for (int k = 1; k <= steps; ++k) {
        // Adding both counters lets one loop serve both kinds, as only one of them moves in a run.
        const int before = plugin.calls->n_ctrl + plugin.calls->n_update;
        run.step(k);
        // A second call would not show in the list by itself, since the check asks only for more
        // calls than before. If it counted as a new time, though, the later calls would come at
        // earlier steps than expected.
        run.step(k, false);  // a second call at the same time is not a new time
        if (plugin.calls->n_ctrl + plugin.calls->n_update > before) calls.push_back(k);
    }
    return calls;
}

TEST(DllScheduling, CallsAtTheFirstThenEveryNthNewTime) {
    // The interval is deltat over the time step, rounded with halves away from zero: 0.05 / 0.02 =
    // 2.5 gives 3, hence steps 1, 4 and 7. An interval of 2 would give 1, 3, 5 and 7. For 0.1 /
    // 0.02 = 5 the calls come at 1, 6 and 11.
    EXPECT_EQ(call_steps("velk_dll", 0.05, 0.02, 8), (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(call_steps("velk_dll", 0.1, 0.02, 12), (std::vector<int>{1, 6, 11}));
    EXPECT_EQ(call_steps("type2_dll", 0.1, 0.02, 12), (std::vector<int>{1, 6, 11}));
    EXPECT_EQ(call_steps("velk_dll", 0.0, 0.02, 3), (std::vector<int>{1, 2, 3}));
    // A time step of 0 leaves one call per step; so does a deltat below half a step.
    EXPECT_EQ(call_steps("velk_dll", 0.05, 0.0, 3), (std::vector<int>{1, 2, 3}));
    // 0.005 / 0.02 = 0.25 rounds to 0, which is treated as a call at every new time.
    EXPECT_EQ(call_steps("type2_dll", 0.005, 0.02, 3), (std::vector<int>{1, 2, 3}));
}

TEST(VelkDll, RepeatedCallAtTheTimeOfACallCallsAgain) {
    k2test::controller_plugin plugin;
    multibody_model model;
    model.global_time_step = 0.02;
    // 0.04 / 0.02 = 2 makes every second new time due, so step 2 adds no call and both counted
    // calls belong to step 1. A solver that repeats a step therefore gets a new exchange each
    // time.
    read_dll_text(model, velk_block("dll_subroutine ctrl ;\narraysizes 0 0 ;\ndeltat 0.04 ;\n"));
    numerics::log_capture quiet;
    init_dlls(model);
    k2test::dll_run run(model);
    run.step(1);
    run.step(1);
    run.step(2);
    EXPECT_EQ(plugin.calls->n_ctrl, 2);
}

TEST(VelkDll, TooManyOutputChannelsForTheArrayStopAtInitialisation) {
    k2test::controller_plugin plugin;
    multibody_model model;
    read_dll_text(model, velk_block("dll_subroutine ctrl ;\narraysizes 1 0 ;\nbegin output ;\ngeneral constant 1 ;\n"
                                    "general constant 2 ;\nend output ;\n"));
    numerics::log_capture capture;
    // Two channels do not fit an array of 1. Unlike too many actions, which stop the reading, this
    // is found at initialisation and thrown as an exception; the error line is logged before the
    // throw.
    EXPECT_THROW(init_dlls(model), numerics::model_error);
    EXPECT_EQ(capture.lines().back(), " *** ERROR *** Too many sensors in DLL outvec compared to array size");
}

// --- type2_dll ---------------------------------------------------------------

std::string type2_block(const std::string& commands) {
    return "begin type2_dll ;\nfilename " + quoted_plugin() + " ;\n" + commands + "end type2_dll ;\nend dll ;\n";
}

TEST(Type2Dll, InitCallWithItsConstantsAndTheFirstOutputLogged) {
    k2test::controller_plugin plugin;
    // These have to agree with "arraysizes_init 3 2", as they tell the plug-in how many inputs to
    // record and how many outputs to fill.
    plugin.setup->n_in = 3;
    plugin.setup->n_out = 2;
    plugin.setup->init_outputs[0] = 7.25;
    plugin.setup->init_outputs[1] = -1.0;
    multibody_model model;
    read_dll_text(model, type2_block("arraysizes_init 3 2 ;\nbegin init ;\nconstant 2 0.5 ;\nend init ;\n"
                                     "arraysizes_update 1 1 ;\n"));
    const std::string path = k2test::controller_plugin_path();
    numerics::log_capture capture;
    init_dlls(model);
    // Only the first output, 7.25, is logged; the second is kept in the model without a line.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" Initialization of external type2 DLL",
                                                          " External DLL " + path + " is attempted to open",
                                                          " Succes opening external DLL " + path,
                                                          " DLL subroutine init Initialize is called",
                                                          " In initialization call of " + path + " Output is 7.25"}));
    ASSERT_EQ(plugin.calls->n_type2_init, 1);
    EXPECT_STREQ(plugin.calls->type2_init_name, "Initialize");
    EXPECT_EQ(std::vector<double>(plugin.calls->init_inputs, plugin.calls->init_inputs + 3),
              (std::vector<double>{0.0, 0.5, 0.0}));
    // The plug-in sees outputs set to zero when it is entered, so one that leaves an element alone
    // returns 0 for it.
    EXPECT_EQ(std::vector<double>(plugin.calls->init_outputs_on_entry, plugin.calls->init_outputs_on_entry + 2),
              (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(model.dlls.entry(1).type2->init->outputs, (std::vector<double>{7.25, -1.0}));
    // The update procedure is looked up during initialisation too, before any step needs it.
    EXPECT_NE(model.dlls.entry(1).type2->update->procedure, nullptr);
}

TEST(Type2Dll, InitCallVariants) {
    const std::string path = k2test::controller_plugin_path();
    struct init_case {
        std::string commands;
        std::string last_line;
        int init_calls;
    };
    // An init call needs a procedure that can be found and its own array sizes. The name has a
    // default but the sizes have not, so naming a procedure without arraysizes_init gives an error
    // and no call. Sizes of 0 count as given, and the call is made. With no init command at all
    // the log just says that there is no initialisation.
    const std::vector<init_case> cases = {
        {"arraysizes_update 1 1 ;\n", " No initialization of DLL " + path, 0},
        // An init call without its arrays is not made.
        {"dll_subroutine_init myinit ;\narraysizes_update 1 1 ;\n",
         " *** ERROR *** No arraysizes_init for DLL subroutine myinit - not used", 0},
        {"dll_subroutine_init 'nosuch' ;\narraysizes_init 1 1 ;\narraysizes_update 1 1 ;\n",
         " *** ERROR *** The DLL subroutine nosuch could not be found - not used", 0},
        // No output: the line ends after "Output is".
        {"dll_subroutine_init myinit ;\narraysizes_init 0 0 ;\narraysizes_update 1 1 ;\n",
         " In initialization call of " + path + " Output is", 1},
    };
    for (const init_case& c : cases) {
        k2test::controller_plugin plugin;
        multibody_model model;
        read_dll_text(model, type2_block(c.commands));
        numerics::log_capture capture;
        init_dlls(model);
        const auto lines = capture.lines();
        // Stops the test before back() is used on an empty list. Four is the least expected: the
        // heading, the two lines about opening the library and one about the outcome.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.back(), c.last_line) << c.commands;
        EXPECT_EQ(plugin.calls->n_type2_init, c.init_calls) << c.commands;
    }
    k2test::controller_plugin plugin;
    multibody_model model;
    read_dll_text(model, type2_block("dll_subroutine_update 'Missing' ;\narraysizes_update 1 1 ;\n"));
    numerics::log_capture capture;
    init_dlls(model);
    EXPECT_EQ(capture.lines().back(), " *** ERROR *** The DLL subroutineMissing could not be loaded - error!");
}

TEST(Type2Dll, FalseStepFlagMakesNoCallButAppliesTheLastValuesAgain) {
    k2test::controller_plugin plugin;
    plugin.setup->n_send = 2;
    plugin.setup->n_recv = 1;
    plugin.setup->type2_returns[0] = 9.5;
    multibody_model model;
    model.global_time_step = 0.02;
    // No deltat is given, so every step with a true flag is due and the flag alone decides whether
    // a call is made. The time channel changes from step to step and so shows which step the sent
    // values come from.
    read_dll_text(model, type2_block("arraysizes_update 2 1 ;\nbegin output ;\ngeneral constant 4.0 ;\n"
                                     "general time ;\nend output ;\nbegin actions ;\nwind windspeed_u ;\n"
                                     "end actions ;\n"));
    numerics::log_capture quiet;
    init_dlls(model);
    k2test::dll_run run(model);
    run.step(1);
    ASSERT_EQ(plugin.calls->n_update, 1);
    // At the first call the output list is stepped before the call.
    EXPECT_EQ(plugin.calls->update_sent[0], 4.0);
    EXPECT_EQ(plugin.calls->update_sent[1], 0.02);
    EXPECT_EQ(*model.wind_cells.speed, 9.5);
    *model.wind_cells.speed = 0.0;
    // The cell was cleared by hand just before, so finding 9.5 in it afterwards proves that the
    // stored return value was applied again and not merely left over.
    run.step(2, false);
    EXPECT_EQ(plugin.calls->n_update, 1);
    EXPECT_EQ(*model.wind_cells.speed, 9.5);
    // Later calls send what the output step after the previous call stored.
    run.step(3);
    EXPECT_EQ(plugin.calls->n_update, 2);
    // Step 3 is at time 0.06 but sends 0.04, the time stored at step 2. After the first call the
    // values sent are thus one output step old, which a controller has to allow for.
    EXPECT_EQ(plugin.calls->update_sent[1], 0.04);
    EXPECT_EQ(model.dlls.entry(1).type2->update->values_sent, (std::vector<double>{4.0, 0.04}));
    close_dlls(model.dlls);
    EXPECT_EQ(model.dlls.entry(1).type2->handle, nullptr);
    EXPECT_EQ(model.dlls.entry(1).type2->update->procedure, nullptr);
}

// --- a model with a dll block --------------------------------------------------

TEST(DllModel, OpensWithTheDllLinesInOrderAndTheBlockWarning) {
    // Unlike the tests above, this one goes through the full opening of a model, so the text needs
    // its own "begin dll ;" line.
    k2test::controller_plugin plugin;
    k2test::small_model small;
    small.add("begin dll ;\n  begin velk_dll ;\n    filename " + quoted_plugin() +
              " ;\n    dll_subroutine ctrl ;\n    arraysizes 1 1 ;\n    begin output ;\n      general time ;\n"
              "    end output ;\n    begin actions ;\n      general stop_simulation ;\n    end actions ;\n"
              "  end velk_dll ;\nend dll ;\n");
    multibody_model model;
    std::vector<std::string> log;
    ASSERT_TRUE(small.open(model, &log));
    const std::string path = k2test::controller_plugin_path();
    std::vector<std::string> dll_lines;
    // The log holds lines from the whole opening; keeping only those about DLLs and actions lets
    // their order be compared without listing the rest.
    for (const std::string& line : log) {
        if (line.find("DLL") != std::string::npos || line.find("Dll") != std::string::npos ||
            line.find("dll") != std::string::npos || line.find("Actions") != std::string::npos)
            dll_lines.push_back(line);
    }
    // Inner blocks end first, so the actions line comes before the line of the sub-block. No
    // init_string is given, so there is no line about an init call after the library has opened.
    EXPECT_EQ(dll_lines, (std::vector<std::string>{
                             " Actions commands read", " Dll input commands read with succes",
                             " DLL commands read with succes",
                             " *** WARNING *** dll-begin-end-block not supported in Korvalin2",
                             " Initialization of external DLLs", " External DLL " + path + " is attempted to open",
                             " Succes opening external DLL " + path}));
    // The DLLs are initialised after the wind and before the links.
    const auto at = [&](const std::string& text) {
        // Gives the position of the first line with the text, or the size of the log when there is
        // none, so an initialisation line that is missing cannot pass as the earlier one.
        return std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
               log.begin();
    };
    EXPECT_LT(at("Initialization of external DLLs"), at("Creating link between structure and aerodynamics"));
    EXPECT_EQ(model.dlls.count(), 1);
    EXPECT_EQ(model.dlls.entry(1).velk->output->nchannels, 1);
}

TEST(DllModel, BrokenDllBlocksNeverEndTheOpenUncontrolled) {
    struct model_case {
        std::string block;
        bool opens;
        std::string line;  // a line the log must hold
    };
    // An unknown block or a sub-block with missing commands is only logged and the model opens. A
    // size that is no number, an index beyond int32 or too many actions refuses the model. In the
    // fourth case 2.4 and 1.6 are accepted despite their fractions, so the sub-block is read on
    // and only the absent commands are reported.
    const std::vector<model_case> cases = {
        {"begin dll ;\nbegin other ;\nx 1 ;\nend other ;\n", true, "*** ERROR *** Error in command line"},
        // A size or a constant index that is no number of the int32 range refuses the model at its line.
        {"begin dll ;\nbegin velk_dll ;\narraysizes 1 x ;\nend velk_dll ;\n", false,
         "*** ERROR *** Error reading parameters in command line: arraysizes 1 - the array size x is not a whole "
         "number. Line number: "},
        {"begin dll ;\nbegin type2_dll ;\narraysizes_init 2 1 ;\nbegin init ;\nconstant 1e308 1.0 ;\nend init ;\n"
         "end type2_dll ;\nend dll ;\n",
         false,
         "*** ERROR *** Error reading parameters in command line: constant - the constant index 1e308 is above "
         "2147483647. Line number: "},
        {"begin dll ;\nbegin type2_dll ;\narraysizes_init 2.4 1 ;\nbegin init ;\nconstant 1.6 1.0 ;\nend init ;\n"
         "end type2_dll ;\nend dll ;\n",
         true, "*** ERROR *** Not all needed DLL type2 input commands present - error"},  // read to its end
        {"begin dll ;\nbegin velk_dll ;\narraysizes 1 0 ;\nbegin actions ;\ngeneral printvar ;\nend actions ;\n"
         "end velk_dll ;\nend dll ;\n",
         false, "*** ERROR *** More sensors in action list than possible due to array size of input vector"},
    };
    for (const model_case& c : cases) {
        k2test::small_model small;
        small.add(c.block);
        multibody_model model;
        std::vector<std::string> log;
        EXPECT_EQ(small.open(model, &log), c.opens) << c.block;
        // The expected text may be just the start of a line, because the line number at the end
        // depends on where the block sits in the small model.
        EXPECT_TRUE(contains(log, c.line)) << c.block;
    }
    // The end of the file inside the block.
    k2test::small_model small;
    small.add("begin dll ;\nbegin velk_dll ;\nfilename x.dll ;\n");
    multibody_model model;
    std::vector<std::string> log;
    small.open(model, &log);
    // Only the started entry is checked here; whether the model opens is left out of the test.
    EXPECT_EQ(model.dlls.count(), 1);
}

}  // namespace
