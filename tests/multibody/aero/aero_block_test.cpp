/*
 * Checks how multibody::read_aero turns a block of command text into one aero input and one rotor,
 * and which lines it logs on the way. A test joins command lines into a text, has read_aero read
 * it from a scratch file, and then compares the filled lists, the captured log and the line at
 * which reading stopped. The texts start after "begin aero ;" because read_aero expects that line
 * to be consumed already. Expected messages quote line numbers and the file name, so adding a line
 * to a text or renaming a.kmf changes them.
 */
#include "multibody/aero/aero_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using lines = std::vector<std::string>;

// Every needed command, three blades, three links.
const std::string needed =
    "nblades 3 ;\n"
    "ae_filename ./data/blade.ae ;\n"
    "pc_filename ./data/blade.pc ;\n"
    "induction_method 1 ;\n"
    "aerocalc_method 1 ;\n"
    "tiploss_method 1 ;\n"
    "aerosections 30 ;\n"
    "ae_sets 1 1 2 ;\n"
    "hub_vec shaft -3 ;\n";
// Links 1 and 2 carry a body name as their fourth word, while link 3 has none;
// CompleteBlockFillsInputAndRotor expects the kind "blade_c2_def" itself to be stored as its link.
const std::string three_links =
    "link 1 mbdy_c2_def blade1 ;\n"
    "link 2 mbdy_c2_def blade2 ;\n"
    "link 3 blade_c2_def ;\n";

// Compared character for character with the captured log, leading blank included, so it has to
// stay equal to the text read_aero writes.
const std::string success = " Aerodynamic commands read with succes";
const std::string incomplete = " *** ERROR *** Not all needed aerodynamic commands present - error";

struct block_result {
    lines log;
    // Stays empty when no line is left in the file.
    std::string next_word;  // word 1 of the first line left to the caller
};

// Reads aero blocks (their "begin aero ;" lines already read) from a scratch
// file a.kmf, one read_aero call per block.
block_result read_blocks(const std::string& text, multibody::aero_lists& lists, int blocks = 1) {
    // Declared before the guard because locals are destroyed in reverse order: the guard goes
    // first, and the directory object outlives it.
    k2test::scratch_dir dir;
    dir.write("a.kmf", text);
    k2test::cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    // A relative name, found through the working directory set above. It also appears in the
    // expected messages as "Masterfile name: a.kmf".
    master->name = "a.kmf";
    EXPECT_TRUE(master->open());
    // The same pointer serves each read_aero call and the final state.next, so each read goes on
    // where the one before it stopped.
    multibody::command_file_type* current = master.get();
    block_result result;
    {
        // The inner scope ends this capture before the next line is probed, so result.log holds
        // only what read_aero logged. The lines must be copied out before the capture goes.
        numerics::log_capture log;
        for (int k = 0; k < blocks; ++k) multibody::read_aero(current, lists);
        result.log = log.lines();
    }
    // Takes up whatever the probe below logs, for example at the end of the file, and is then
    // dropped.
    numerics::log_capture rest;
    multibody::block_reader_state state;
    if (state.next(current)) result.next_word = state.word(1);
    return result;
}

// Lines are counted from 1 at the first line of the text, since "begin aero ;" is not in the file.
std::string command_line_error(int line) {
    return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: a.kmf";
}

TEST(AeroBlock, CompleteBlockFillsInputAndRotor) {
    multibody::aero_lists lists;
    const auto result =
        read_blocks("name rotor_a ;\n" + needed + three_links + "output_profile_coef_filename res/pc.out ;\nend aero ;\nnext ;\n", lists);
    EXPECT_EQ(result.log, lines{success});
    EXPECT_EQ(result.next_word, "next");
    ASSERT_EQ(lists.inputs.size(), 1u);
    ASSERT_EQ(lists.rotors.size(), 1u);
    const auto& in = lists.inputs[0];
    const auto& rotor = lists.rotors[0];
    EXPECT_EQ(in.name, "rotor_a");
    EXPECT_EQ(rotor.name, "rotor_a");
    EXPECT_EQ(rotor.nblades, 3);
    EXPECT_EQ(in.ae_filename, "./data/blade.ae");
    EXPECT_EQ(in.pc_filename, "./data/blade.pc");
    EXPECT_EQ(in.induction_method, 1);
    EXPECT_EQ(in.aerocalc_method, 1);
    EXPECT_EQ(in.tiploss_method, 1);
    // The block has no dynstall_method command, and leaving it out does not make the block
    // incomplete.
    EXPECT_EQ(in.dynstall_method, 0);
    ASSERT_TRUE(in.aero_distribution);
    // The command aerosections 30 is stored as a distribution of kind "default" with number 30, in
    // the same record that aero_distribution fills.
    EXPECT_EQ(in.aero_distribution->distribution, "default");
    EXPECT_EQ(in.aero_distribution->number, 30);
    ASSERT_EQ(in.blade_links.size(), 3u);
    // The values of ae_sets go to the blades in order: "1 1 2" gives set 1 to blades 1 and 2 and
    // set 2 to blade 3, which is index 2 here.
    EXPECT_EQ(in.blade_links[0].ae_set, 1);
    EXPECT_EQ(in.blade_links[2].ae_set, 2);
    EXPECT_EQ(in.blade_links[0].link, "blade1");
    EXPECT_EQ(in.blade_links[1].link, "blade2");
    EXPECT_EQ(in.blade_links[2].link, "blade_c2_def");
    EXPECT_EQ(in.hub_vec.body, "shaft");
    EXPECT_EQ(in.hub_vec.first, -3);
    EXPECT_EQ(in.hub_vec.second, 0);
    ASSERT_TRUE(in.output_profile_coef_filename);
    EXPECT_EQ(*in.output_profile_coef_filename, "res/pc.out");
    // Settings of the sub-blocks keep their initial values.
    EXPECT_EQ(in.nazi, 16);
    EXPECT_EQ(in.perform_gamma_filter, 1);
    EXPECT_FALSE(in.dynstall_bv || in.dynstall_rjt || in.dynstall_vantrel || in.fw || in.nw || in.act);
}

// Completeness depends on the number of link lines being equal to nblades, not on the links being
// usable. With three blades, two or four lines fail, while three lines pass even when one of them
// has an unknown kind and logs an error.
TEST(AeroBlock, IncompleteBlocks) {
    // Leaves out the distribution, ae_sets, hub_vec and the links, so that a row can add all of
    // these but one and show that the missing one alone makes the block incomplete.
    const std::string all_but = "nblades 3 ;\nae_filename a ;\npc_filename p ;\ninduction_method 0 ;\n"
                                "aerocalc_method 0 ;\ntiploss_method 0 ;\n";
    struct row {
        const char* what;
        std::string text;
        lines log;
    };
    const std::vector<row> rows = {
        {"no link line", needed + "end aero ;\n", {incomplete}},
        {"fewer links than blades", needed + "link 1 mbdy_c2_def b ;\nlink 2 mbdy_c2_def b ;\nend aero ;\n",
         {incomplete}},
        {"a fourth link counts although it is refused", needed + three_links + "link 4 mbdy_c2_def b ;\nend aero ;\n",
         {" *** ERROR *** In aero, link blade number 4 larger than nblades - error", incomplete}},
        {"no distribution", all_but + "ae_sets 1 1 1 ;\nhub_vec shaft 1 ;\n" + three_links + "end aero ;\n",
         {incomplete}},
        {"no ae_sets", all_but + "aerosections 5 ;\nhub_vec shaft 1 ;\n" + three_links + "end aero ;\n",
         {incomplete}},
        {"no hub_vec", all_but + "aerosections 5 ;\nae_sets 1 1 1 ;\n" + three_links + "end aero ;\n",
         {incomplete}},
        {"unknown link kind still counts", needed + "link 1 mbdy_c2_def b ;\nlink 2 mbdy_c2_def b ;\n"
                                                  "link 3 tower_c2_def b ;\nend aero ;\n",
         {" *** ERROR *** In aero, link command not understood - error", success}},
    };
    for (const row& r : rows) {
        multibody::aero_lists lists;
        EXPECT_EQ(read_blocks(r.text, lists).log, r.log) << r.what;
    }
}

// A method code is truncated and a section count rounded; a blade count, ae
// set or blade number that is no whole number names no blade and refuses the
// model at its line, with the one line that names it.
TEST(AeroBlock, CodesAreTruncatedSectionsRoundedAndBladesWhole) {
    const std::string head = " *** ERROR *** Error reading parameters in command line: ";
    // The message quotes the words accepted before the bad one, then names the value as it was
    // written: "ae_sets 1 2.5" gives "ae_sets 1 - the ae set 2.5". The range is checked on the
    // rounded value for section counts, so 2147483647.5 rounds to 2147483648 and is one too high.
    const struct {
        const char* line;
        std::string error;
    } refusals[] = {
        {"nblades 3.9 ;", "nblades - the blade count 3.9 is not a whole number. Line number: 1"},
        {"nblades 3.2 ;", "nblades - the blade count 3.2 is not a whole number. Line number: 1"},
        {"nblades three ;", "nblades - the blade count three is not a whole number. Line number: 1"},
        {"nblades 2147483648 ;", "nblades - the blade count 2147483648 is above 2147483647. Line number: 1"},
        {"ae_sets 1 2.5 ;", "ae_sets 1 - the ae set 2.5 is not a whole number. Line number: 2"},
        {"ae_sets 1 nan ;", "ae_sets 1 - the ae set nan is not a whole number. Line number: 2"},
        {"ae_sets 1e308 1 ;", "ae_sets - the ae set 1e308 is above 2147483647. Line number: 2"},
        {"link 1.5 mbdy_c2_def b1 ;", "link - the blade number 1.5 is not a whole number. Line number: 2"},
        {"link two mbdy_c2_def b1 ;", "link - the blade number two is not a whole number. Line number: 2"},
        {"link -2147483649 mbdy_c2_def b1 ;",
         "link - the blade number -2147483649 is below -2147483648. Line number: 2"},
        // Codes and section counts keep their truncation and rounding; what no
        // rounding makes a whole number of the int32 range is refused too.
        {"induction_method two ;", "induction_method - the method two is not a whole number. Line number: 2"},
        {"tiploss_method nan ;", "tiploss_method - the method nan is not a whole number. Line number: 2"},
        {"aerocalc_method 2147483648 ;",
         "aerocalc_method - the method 2147483648 is above 2147483647. Line number: 2"},
        {"dynstall_method 1e308 ;", "dynstall_method - the method 1e308 is above 2147483647. Line number: 2"},
        {"aerosections forty ;", "aerosections - the section count forty is not a whole number. Line number: 2"},
        {"aero_distribution ae_file 2147483647.5 ;",
         "aero_distribution ae_file - the section count 2147483647.5 is above 2147483647. Line number: 2"},
        {"hub_vec shaft minus3 ;", "hub_vec shaft - the axis minus3 is not a whole number. Line number: 2"},
        {"hub_vec shaft -3 1e10 ;",
         "hub_vec shaft -3 - the second number 1e10 is above 2147483647. Line number: 2"},
    };
    for (const auto& r : refusals) {
        const std::string line = r.line;
        SCOPED_TRACE(line);
        const std::string before = line.starts_with("nblades") ? "" : "nblades 2 ;\n";
        // The setup of read_blocks is repeated here because read_aero throws, and the log has to
        // be read after the throw.
        k2test::scratch_dir dir;
        dir.write("a.kmf", before + line + "\nend aero ;\n");
        k2test::cwd_guard cwd(dir.path());
        multibody::command_file_type master;
        master.name = "a.kmf";
        ASSERT_TRUE(master.open());
        multibody::command_file_type* current = &master;
        multibody::aero_lists refused;
        // Declared outside the try block so that the capture is still alive in the handler.
        numerics::log_capture log;
        try {
            multibody::read_aero(current, refused);
            // Reached only if read_aero returns normally. It records a failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "not refused";
        } catch (const numerics::model_error& error) {
            EXPECT_EQ(log.lines(), lines{head + r.error + " Masterfile name: a.kmf"});
            // The exception reports how many error lines were already logged, which has to agree
            // with the single line in the capture.
            EXPECT_EQ(error.logged_error_lines(), 1);
        }
    }
    // The same numbers written as reals.
    multibody::aero_lists reals;
    // A value written as a real is accepted when it is whole: 2.0 and 2e0 both give 2. The block
    // lacks other commands and is logged as incomplete, yet the values it did read are kept.
    const auto read = read_blocks("nblades 2.0 ;\nae_sets 1.0 2e0 ;\nlink 2.0 mbdy_c2_def b2 ;\nend aero ;\n", reals);
    EXPECT_EQ(reals.inputs[0].nblades, 2);
    EXPECT_EQ(reals.inputs[0].blade_links[1].ae_set, 2);
    EXPECT_EQ(reals.inputs[0].blade_links[1].link, "b2");
    EXPECT_EQ(read.log, lines{incomplete});

    multibody::aero_lists lists;
    // The section count 2.5 is rounded to 3, while the method 1.7 is cut to 1. The block is
    // incomplete but reaches its end line, so the blade count is still copied to the rotor.
    const std::string text = "nblades 3 ;\naerosections 2.5 ;\ninduction_method 1.7 ;\nend aero ;\n";
    read_blocks(text, lists);
    const auto& in = lists.inputs[0];
    EXPECT_EQ(in.nblades, 3);
    EXPECT_EQ(lists.rotors[0].nblades, 3);
    EXPECT_EQ(in.aero_distribution->number, 3);
    EXPECT_EQ(in.induction_method, 1);

    multibody::aero_lists negative;
    // The negative half tells this rounding from adding 0.5 and taking the floor, which gives 3
    // for 2.5 as well but -2 for -2.5.
    read_blocks("aero_distribution default -2.5 ;\nend aero ;\n", negative);
    EXPECT_EQ(negative.inputs[0].aero_distribution->number, -3);  // halves away from zero
}

TEST(AeroBlock, DistributionDefinedTwiceKeepsTheFirst) {
    multibody::aero_lists lists;
    const auto result = read_blocks("aerosections 30 ;\naero_distribution ae_file 1 ;\nend aero ;\n", lists);
    // The braces hold commas that the preprocessor would take as separators between macro
    // arguments, hence the extra parentheses. The second definition is refused but reading goes on
    // to the end line, where the missing commands are reported.
    EXPECT_EQ(result.log, (lines{" *** ERROR *** In aero, aero distribution type defined more than once",
                                 "               First definition will be used", incomplete}));
    EXPECT_EQ(lists.inputs[0].aero_distribution->distribution, "default");
    EXPECT_EQ(lists.inputs[0].aero_distribution->number, 30);
}

// A failed read makes read_aero return at once. The "end aero ;" line is then still unread, so the
// next word is "end", and the check for needed commands never runs, so its message is missing from
// the expected logs.
TEST(AeroBlock, FailedReadsEndTheBlock) {
    struct row {
        const char* what;
        std::string text;
        lines log;
        std::string next_word;
    };
    const std::vector<row> rows = {
        {"ae_sets with too few values", "nblades 3 ;\nae_sets 1 2 ;\nend aero ;\n",
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: ae_sets 1", command_line_error(2)},
         "end"},
        {"a blade count that is not there", "nblades ;\nend aero ;\n",
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: nblades ", command_line_error(1)},
         "end"},
        {"aero_distribution without its number (no line of its own)", "aero_distribution ae_file ;\nend aero ;\n",
         {" *** ERROR *** Not correct number of parameters in command line",
          " *** ERROR *** Error reading parameters in command line: aero_distribution ae_file"},
         "end"},
        {"an unknown distribution kind ends the block silently", "aero_distribution cosine 4 ;\nend aero ;\n",
         {}, "end"},
    };
    for (const row& r : rows) {
        multibody::aero_lists lists;
        const auto result = read_blocks(r.text, lists);
        EXPECT_EQ(result.log, r.log) << r.what;
        EXPECT_EQ(result.next_word, r.next_word) << r.what;
        // The rotor entry exists even though the block was cut short. In the first row nblades 3
        // had been read, yet the rotor still holds 0.
        EXPECT_EQ(lists.rotors[0].nblades, 0) << r.what;  // copied only at "end"
    }
}

TEST(AeroBlock, LinkAndSetOrderErrors) {
    multibody::aero_lists lists;
    const auto result = read_blocks("ae_sets ;\nlink 1 blade_c2_def ;\nnblades 2 ;\nlink 0 mbdy_c2_def b ;\n"
                                    "bogus 1 ;\nend aero ;\n",
                                    lists);
    const std::string before = " *** ERROR *** In aero, ae_sets called before nblades is defined - error";
    // Said once, though both ae_sets and link come before nblades.
    EXPECT_EQ(result.log, (lines{before, " *** ERROR *** In aero, link blade number 1 larger than nblades - error",
                                 " *** ERROR *** In aero, link blade number 0 smaller than 1 - error",
                                 command_line_error(5) + " - unknown command: bogus", incomplete}));
    // Neither refused link may have written a name into a blade entry.
    for (const auto& link : lists.inputs[0].blade_links) EXPECT_EQ(link.link, "");
}

TEST(AeroBlock, HubVec) {
    struct row {
        std::string line;
        std::string body;
        int first, second;
    };
    // The second value keeps what it held when the line has no fourth word.
    const std::vector<row> rows = {
        {"hub_vec shaft -3 last ;", "shaft", -3, 0},
        {"hub_vec shaft ;", "shaft", 0, 7},
        {"hub_vec shaft 2 ;", "shaft", 2, 7},
        {"hub_vec hub 4 5 ;", "hub", 4, 5},
    };
    for (const row& r : rows) {
        multibody::aero_lists lists;
        lists.inputs.emplace_back();  // filled by the block below; this one is not touched
        read_blocks("hub_vec x 1 7 ;\n" + r.line + "\nend aero ;\n", lists);
        // read_aero appends its input to the list, so its record comes after the one placed there
        // beforehand.
        const auto& hub = lists.inputs[1].hub_vec;
        EXPECT_EQ(hub.body, r.body) << r.line;
        EXPECT_EQ(hub.first, r.first) << r.line;
        EXPECT_EQ(hub.second, r.second) << r.line;
    }
}

TEST(AeroBlock, DynamicStallRecordsGetDefaultsOnce) {
    multibody::aero_lists lists;
    // Sub-blocks that set nothing leave the records at their defaults; an
    // unknown sub-block name is a command-line error and reading goes on.
    const auto result = read_blocks("begin dynstall_rjt ;\nend dynstall_rjt ;\n"
                                    "begin dynstall_bv ;\nend dynstall_bv ;\n"
                                    "begin dynstall_vantrel ;\nend dynstall_vantrel ;\n"
                                    "begin unknown_model ;\n"
                                    "end aero ;\nnext ;\n",
                                    lists);
    const auto& in = lists.inputs[0];
    // The records are pointers that a sub-block fills in when it is opened; in the complete block
    // above, which has no sub-blocks, they stay null.
    ASSERT_TRUE(in.dynstall_rjt && in.dynstall_bv && in.dynstall_vantrel);
    EXPECT_EQ(in.dynstall_rjt->a1, 0.165);
    EXPECT_EQ(in.dynstall_rjt->a2, 0.335);
    EXPECT_EQ(in.dynstall_rjt->b1, 0.0455);
    EXPECT_EQ(in.dynstall_rjt->b2, 0.3);
    EXPECT_EQ(in.dynstall_rjt->taupre, 1.5);
    EXPECT_EQ(in.dynstall_rjt->taubly, 6.0);
    EXPECT_EQ(in.dynstall_rjt->update, 1);
    EXPECT_EQ(in.dynstall_rjt->only_potential_model, 0);
    EXPECT_EQ(in.dynstall_bv->dclda, 6.283);
    EXPECT_EQ(in.dynstall_bv->dcldas, 3.1416);
    EXPECT_EQ(in.dynstall_bv->alfs, 0.6981);
    EXPECT_EQ(in.dynstall_bv->alrund, 0.6981);
    EXPECT_EQ(in.dynstall_bv->taufak, 10.0);
    EXPECT_EQ(in.dynstall_vantrel->ais[1], 0.07549);
    EXPECT_EQ(in.dynstall_vantrel->hystar, -0.004675844218581915);
    EXPECT_EQ(in.dynstall_vantrel->n_flaps, 0);
    // All 99 flap slots are there from the start, and n_flaps tells how many are in use.
    EXPECT_EQ(in.dynstall_vantrel->flaps.size(), 99u);
    // Searched for rather than compared as a whole log, so other lines around this one do not
    // matter.
    EXPECT_TRUE(std::find(result.log.begin(), result.log.end(), " Reading input data for Vantrel model:") !=
                result.log.end());
    EXPECT_TRUE(std::find(result.log.begin(), result.log.end(), command_line_error(7) + " - unknown block: unknown_model") !=
                result.log.end());
    EXPECT_EQ(result.log.back(), incomplete);
    EXPECT_EQ(result.next_word, "next");

    // A repeated sub-block keeps the record and its values.
    multibody::aero_input_type input;
    // The first call creates the record and returns a reference to it. A second call that built a
    // new one would give another address and put a1 back to 0.165.
    multibody::ensure_dynstall_rjt(input).a1 = 0.5;
    const auto* record = input.dynstall_rjt.get();
    EXPECT_EQ(&multibody::ensure_dynstall_rjt(input), record);
    EXPECT_EQ(record->a1, 0.5);
}

// The second read starts on the line after the first "end aero ;". Each block adds one input and
// one rotor, so the two lists share their index.
TEST(AeroBlock, TwoBlocksGiveTwoInputsAndRotors) {
    multibody::aero_lists lists;
    read_blocks("name first ;\nnblades 1 ;\nend aero ;\nname second ;\nnblades 2 ;\nend aero ;\n", lists, 2);
    ASSERT_EQ(lists.inputs.size(), 2u);
    ASSERT_EQ(lists.rotors.size(), 2u);
    EXPECT_EQ(lists.inputs[1].name, "second");
    EXPECT_EQ(lists.rotors[1].name, "second");
    EXPECT_EQ(lists.rotors[1].nblades, 2);
    EXPECT_EQ(lists.rotors[0].nblades, 1);
}

// All the needed commands are present and only the end line is missing, so it is reaching "end"
// that brings the success line and the copy of the blade count to the rotor.
TEST(AeroBlock, EndOfFileInsideTheBlockEndsItWithoutSuccess) {
    multibody::aero_lists lists;
    const auto result = read_blocks(needed + three_links, lists);
    // Stops the test here if nothing was logged, because back() on an empty vector is undefined.
    ASSERT_FALSE(result.log.empty());
    EXPECT_NE(result.log.back(), success);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(result.log.back().rfind(" *** ERROR *** End of file reached inside a block", 0), 0u);
    EXPECT_EQ(lists.rotors[0].nblades, 0);
}

}  // namespace
