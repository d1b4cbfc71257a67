/*
 * Runs wind blocks written as text through multibody::read_wind and compares three results: the
 * stored settings, the logged lines and the word at which the caller would read on. Tests take the
 * complete block, often edited by text replacement, or a few lines of their own, and hand them to
 * read_block, which turns them into a master file in a scratch folder. The refusal test goes
 * through k2test::refusal_lines instead, with read_wind called inside a lambda. Log texts and line
 * numbers are compared literally, so a change in the reader's wording or in the line order of the
 * complete block shows up here.
 */
#include "multibody/wind/wind_block.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "multibody/model/multibody_model.hpp"
#include "numerics/log.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"

namespace {

using lines = std::vector<std::string>;

const std::string complete_block =
    "density 1.225 ;\n"
    "wsp 10 ;\n"
    "tint 0.1 ;\n"
    "horizontal_input 1 ;\n"
    "windfield_rotations 0 8 0 ;\n"
    "center_pos0 0 0 -90 ;\n"
    "turb_format 0 ;\n"
    "tower_shadow_method 0 ;\n"
    "shear_format 3 0.2 ;\n";

// Holds what read_wind leaves behind apart from the settings; the log contains its own lines and
// not those of the look-ahead that fetches next_word.
struct block_result {
    lines log;
    // Stays empty when the reader finds no further line.
    std::string next_word;  // word 1 of the first line left to the caller
};

// Reads the lines of a wind block (the "begin wind ;" line is already read)
// from a scratch file w.kmf.
block_result read_block(const std::string& text, multibody::wind_input& wind) {
    // Declared before the guard and therefore destroyed after it, so the working directory is
    // given back while the folder object still exists. The guard is needed because the master file
    // is opened by its bare name.
    k2test::scratch_dir dir;
    dir.write("w.kmf", text);
    k2test::cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "w.kmf";
    EXPECT_TRUE(master->open());
    // Non-owning; master keeps the file alive until the function returns. The same pointer goes to
    // read_wind and then to state.next, so the second read continues where the first one stopped.
    multibody::command_file_type* current = master.get();
    block_result result;
    {
        // The inner scope ends this capture before the next one starts, which keeps messages of
        // the look-ahead below out of result.log.
        numerics::log_capture log;
        multibody::read_wind(current, wind);
        result.log = log.lines();
    }
    numerics::log_capture rest;
    multibody::block_reader_state state;
    if (state.next(current)) result.next_word = state.word(1);
    return result;
}

// Gives the common start of the message; the tests append " - unknown command: " and the word.
// Lines are counted from 1 in w.kmf, so the first line after the complete block is 10.
std::string unknown_command(int line) {
    return " *** ERROR ***  in command line " + std::to_string(line) + " Masterfile name: w.kmf";
}

// Compared character for character with the log, including the leading blank.
const std::string wind_block_success = " Wind commands read with succes";
const std::string wind_block_incomplete = " *** ERROR *** Not all needed wind commands present - error";

// The lines added to the complete block are optional commands and one line holding just a comment;
// a log with the success line alone shows that none of them raises a message. The line after "end
// ;" must still be there for the caller.
TEST(WindBlock, CompleteBlockStoresEveryCommand) {
    multibody::wind_input wind;
    const auto r = read_block(complete_block +
                                  "scale_time_start 5 ;\n"
                                  "  ; an empty command\n"
                                  "iec_gust ecdx 10 40 5 10 ;\n"
                                  "wind_ramp_abs 0 10 0 3 ;\n"
                                  "end ;\n"
                                  "next ;\n",
                              wind);
    EXPECT_EQ(r.log, lines{wind_block_success});
    EXPECT_EQ(r.next_word, "next");
    const auto& w = wind.settings;
    EXPECT_EQ(w.density, 1.225);
    EXPECT_EQ(w.wsp, 10.0);
    EXPECT_EQ(w.tint, 0.1);
    EXPECT_EQ(w.horizontal_input, 1);
    // 0, 8, 0 degrees: 0, 0.13963, 0 rad.
    EXPECT_EQ(w.windfield_rotations[0], 0.0);
    EXPECT_NEAR(w.windfield_rotations[1], 0.13963, 5e-6);
    EXPECT_EQ(w.windfield_rotations[2], 0.0);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(w.center_pos0, (std::array<double, 3>{0, 0, -90}));
    EXPECT_EQ(w.shear_type, 3);
    EXPECT_EQ(w.shear_parameter, 0.2);
    EXPECT_EQ(w.scale_time_start, 5.0);
    // The gust kind is the first three characters of the word.
    EXPECT_EQ(w.gust_kind, "ecd");
    // The numbers of "ecdx 10 40 5 10" are amplitude, angle, start and duration in that order. The
    // angle alone is converted: 40 degrees become 0.69813 rad.
    EXPECT_EQ(w.gust_amplitude, 10.0);
    EXPECT_NEAR(w.gust_angle, 0.69813, 5e-6);
    EXPECT_EQ(w.gust_start, 5.0);
    EXPECT_EQ(w.gust_duration, 10.0);
    // Must stop the test on failure, since the next check indexes the first ramp.
    ASSERT_EQ(w.wind_ramps.size(), 1u);
    EXPECT_EQ(w.wind_ramps[0].kind, "absolute");
    // The shear constants are set by init_wind, not by the reader.
    EXPECT_EQ(w.shear_power_exponent, 0.0);
}

// Runs one edited copy of the complete block per case. A switch that selects a model without its
// input gives a message naming that model, followed by the incomplete line.
TEST(WindBlock, EndChecksAndTheirMessages) {
    using edits = std::vector<std::pair<std::string, std::string>>;
    struct end_case {
        const char* what;
        // Pairs of old and new text, applied in order to the first match; an empty new text
        // removes the line.
        edits changes;  // applied to the complete block
        lines expected;
        // Shows what the reader left in the setting: 0 where missing intensity switched turbulence
        // off, and 2 for the input 2.9, which is cut to a whole number and so selects Tarv.
        int turb_format;  // after the block
    };
    const end_case cases[] = {
        {"missing tower_shadow_method", {{"tower_shadow_method 0 ;\n", ""}}, {wind_block_incomplete}, 0},
        {"missing shear_format", {{"shear_format 3 0.2 ;\n", ""}}, {wind_block_incomplete}, 0},
        // Without intensity the turbulence is switched off before the model check.
        {"Mann without intensity",
         {{"turb_format 0", "turb_format 1"}, {"tint 0.1", "tint 0"}},
         {" *** ERROR *** Turbulence model on, but turbulence intensity less or equal to zero - ERROR!",
          " Turbulence will be neglected!", wind_block_success},
         0},
        {"Mann with intensity", {{"turb_format 0", "turb_format 1"}},
         {" *** ERROR *** Mann turbulence input not defined - error", wind_block_incomplete}, 1},
        {"Tarv", {{"turb_format 0", "turb_format 2.9"}},
         {" *** ERROR *** Tarv turbulence input not defined - error", wind_block_incomplete}, 2},
        {"tower potential", {{"tower_shadow_method 0", "tower_shadow_method 1"}},
         {" *** ERROR *** Tower shadow potential input not defined - error", wind_block_incomplete}, 0},
        {"tower jet", {{"tower_shadow_method 0", "tower_shadow_method 2"}},
         {" *** ERROR *** Tower shadow jet input not defined - error", wind_block_incomplete}, 0},
        {"tower potential_2", {{"tower_shadow_method 0", "tower_shadow_method 3"}},
         {" *** ERROR *** Tower shadow potential_2 input not defined - error", wind_block_incomplete}, 0},
        {"tower jet_2", {{"tower_shadow_method 0", "tower_shadow_method 4"}},
         {" *** ERROR *** Tower shadow jet2 input not defined - error", wind_block_incomplete}, 0},
    };
    for (const auto& c : cases) {
        std::string text = complete_block;
        // If the old text is absent, find returns npos and replace throws std::out_of_range, so an
        // edit that no longer matches the block can't go unnoticed.
        for (const auto& [from, to] : c.changes) text.replace(text.find(from), from.size(), to);
        multibody::wind_input wind;
        EXPECT_EQ(read_block(text + "end ;\n", wind).log, c.expected) << c.what;
        EXPECT_EQ(wind.settings.turb_format, c.turb_format) << c.what;
    }
}

TEST(WindBlock, RampsInReadingOrderWithScaleFactorWarnings) {
    multibody::wind_input wind;
    const auto r = read_block(complete_block +
                                  "wind_ramp_factor 0 10 0 1 ;\n"
                                  "wind_ramp_abs 5 6 0 0 ;\n"
                                  "wind_ramp_factor 1 2 1e-8 -1e-9 ;\n"
                                  "end ;\n",
                              wind);
    // The first ramp has f0 = 0 and gives one warning. The third has 1e-8 and -1e-9, both below
    // 1e-7 in size, and gives two, f0 before f1.
    EXPECT_EQ(r.log, (lines{" In windturb, scalefactor abs(f0)<1E-7 - might cause trouble!",
                            " In windturb, scalefactor abs(f0)<1E-7 - might cause trouble!",
                            " In windturb, scalefactor abs(f1)<1E-7 - might cause trouble!", wind_block_success}));
    const auto& ramps = wind.settings.wind_ramps;
    ASSERT_EQ(ramps.size(), 3u);
    EXPECT_EQ(ramps[0].kind, "factor");
    EXPECT_EQ(ramps[0].t1, 10.0);
    EXPECT_EQ(ramps[1].kind, "absolute");  // no warning for an absolute ramp
    EXPECT_EQ(ramps[1].t0, 5.0);
    EXPECT_EQ(ramps[2].kind, "factor");
    // The warning changes nothing in the stored value, sign included.
    EXPECT_EQ(ramps[2].f1, -1e-9);
}

// The first declaration sets active to -1 without a message; the second one finds it set, logs two
// lines and replaces the file name. The shear and its turbulence keep separate flags, so their
// declarations may alternate.
TEST(WindBlock, UserDefinedShearDeclaredTwiceKeepsTheLastName) {
    multibody::wind_input wind;
    const auto r = read_block(complete_block +
                                  "user_defined_shear first.dat ;\n"
                                  "user_defined_shear_turbulence turb.dat ;\n"
                                  "user_defined_shear 'Second.DAT' ;\n"
                                  "user_defined_shear_turbulence turb2.dat ;\n"
                                  "end ;\n",
                              wind);
    EXPECT_EQ(r.log, (lines{" *** ERROR *** User defined shear declared more than once",
                            " *** ERROR *** Only last defined shear used",
                            " *** ERROR *** User defined shear turbulence declared more than once",
                            " *** ERROR *** Only last defined turbulence shear used", wind_block_success}));
    EXPECT_EQ(wind.settings.user_defined_shear.active, -1);
    // The quotes are dropped and the letter case is kept.
    EXPECT_EQ(wind.settings.user_defined_shear.file_name, "Second.DAT");
    EXPECT_EQ(wind.settings.user_defined_shear_turbulence.active, -1);
    EXPECT_EQ(wind.settings.user_defined_shear_turbulence.file_name, "turb2.dat");
}

// The reader opens no nested level for "begin mann ;": that line is just an unknown command, so
// the first "end ;" closes the wind block and the second is left over.
TEST(WindBlock, SubBlockLinesAreUnknownAndItsEndEndsTheBlock) {
    multibody::wind_input wind;
    const auto r = read_block(complete_block +         // lines 1-9
                                  "begin mann ;\n"      // 10
                                  "filename_u u.bin ;\n"  // 11
                                  "wsp 12 ;\n"          // 12: a wind command
                                  "end ;\n"             // 13: ends the wind block
                                  "end ;\n",            // 14: left to the caller
                              wind);
    EXPECT_EQ(r.log, (lines{unknown_command(10) + " - unknown command: begin",
                            unknown_command(11) + " - unknown command: filename_u", wind_block_success}));
    EXPECT_EQ(wind.settings.wsp, 12.0);
    EXPECT_EQ(r.next_word, "end");
}

TEST(WindBlock, UnreadableNumberEndsTheReadingAtOnce) {
    multibody::wind_input wind;
    const auto r = read_block("density 1.2 ;\nwsp fast ;\ntint 0.1 ;\nend ;\n", wind);
    // No end checks: neither the success nor the incomplete line.
    EXPECT_EQ(r.log, lines{" *** ERROR *** Error reading parameters in command line: wsp fast"});
    // The faulty line itself is consumed, so the caller goes on with the line after it. Values
    // stored before it stay, here the density, and tint keeps its initial 0.
    EXPECT_EQ(r.next_word, "tint");
    EXPECT_EQ(wind.settings.density, 1.2);
    EXPECT_EQ(wind.settings.tint, 0.0);

    // The same stop for a line with too few words: windfield_rotations needs three numbers and
    // gets two.
    multibody::wind_input short_line;
    const auto s = read_block("windfield_rotations 0 8 ;\nend ;\n", short_line);
    ASSERT_FALSE(s.log.empty());
    EXPECT_EQ(s.log[0], " *** ERROR *** Not correct number of parameters in command line");
    for (const auto& line : s.log) EXPECT_EQ(line.find("wind commands"), std::string::npos) << line;
    EXPECT_EQ(s.next_word, "end");
}

TEST(WindBlock, SwitchValuesAreTruncated) {
    multibody::wind_input wind;
    std::string text = complete_block;
    // Both search texts are 18 characters long, which is the count replace removes here and in the
    // next line. Truncation goes towards zero, so -1.7 becomes -1 and 2.9 becomes 2.
    text.replace(text.find("horizontal_input 1"), 18, "horizontal_input -1.7");
    text.replace(text.find("shear_format 3 0.2"), 18, "shear_format 2.9 0.3");
    read_block(text + "end ;\n", wind);
    EXPECT_EQ(wind.settings.horizontal_input, -1);
    EXPECT_EQ(wind.settings.shear_type, 2);
    EXPECT_EQ(wind.settings.shear_parameter, 0.3);

}

// A switch that is no number, or beyond the integer range, has no meaning:
// the model is refused at its line, which names it; read on, the block's
// later lines would be taken for other commands.
TEST(WindBlock, SwitchWordsThatAreNoWholeNumberRefuseTheModelAtTheirLine) {
    // The values 1e30 and -3e9 are readable numbers outside the 32-bit integer range, while "two"
    // and "nan" are no whole numbers at all. The line numbers are the positions of the commands in
    // the complete block.
    const struct {
        std::string from, to, line;
    } cases[] = {
        {"turb_format 0", "turb_format 1e30", "turb_format - the format 1e30 is above 2147483647. Line number: 7"},
        {"horizontal_input 1", "horizontal_input two",
         "horizontal_input - the switch two is not a whole number. Line number: 4"},
        {"shear_format 3 0.2", "shear_format nan 0.2",
         "shear_format - the shear type nan is not a whole number. Line number: 9"},
        {"tower_shadow_method 0", "tower_shadow_method -3e9",
         "tower_shadow_method - the method -3e9 is below -2147483648. Line number: 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = complete_block;
        ASSERT_NE(text.find(c.from), std::string::npos);
        text.replace(text.find(c.from), c.from.size(), c.to);
        const auto log = k2test::refusal_lines(text + "end ;\n", "w.kmf", [](multibody::command_file_type*& current) {
            multibody::wind_input wind;
            multibody::read_wind(current, wind);
        });
        // One line is the whole log: the refusal comes before the end checks could add theirs.
        EXPECT_EQ(log, lines{" *** ERROR *** Error reading parameters in command line: " + c.line +
                             " Masterfile name: w.kmf"});
    }
}

TEST(WindBlock, EndOfFileInsideTheBlockEndsIt) {
    multibody::wind_input wind;
    const auto r = read_block("density 1.2 ;\nwsp 9 ;\n", wind);
    ASSERT_EQ(r.log.size(), 2u);
    // Calling rfind with position 0 tests for a prefix, which leaves the number after it
    // uncompared.
    EXPECT_EQ(r.log[0].rfind(" *** INFO *** End of file reached. Line number", 0), 0u);
    EXPECT_NE(r.log[1].find("End of file reached inside a block"), std::string::npos);
    EXPECT_EQ(wind.settings.wsp, 9.0);
}

TEST(WindBlock, NewModelStartsWithEmptyWindSettings) {
    // Kept on the heap so that reset can destroy the first model before the second one is built.
    auto first = std::make_unique<multibody::multibody_model>();
    read_block(complete_block + "wind_ramp_factor 0 1 1 2 ;\nuser_defined_shear s.dat ;\nend ;\n", first->wind);
    // Without values in the first model, the empty settings found later would prove nothing.
    ASSERT_EQ(first->wind.settings.density, 1.225);
    first.reset();
    // The next model without a wind block: nothing of the first one stays,
    // and a shear file declared there does not count as declared before.
    multibody::multibody_model second;
    const auto& w = second.wind.settings;
    EXPECT_EQ(w.density, 0.0);
    EXPECT_EQ(w.wsp, 0.0);
    EXPECT_TRUE(w.wind_ramps.empty());
    EXPECT_EQ(w.user_defined_shear.active, 0);
    // An unset gust kind is three blanks, not an empty string.
    EXPECT_EQ(w.gust_kind, "   ");
    EXPECT_EQ(second.wind.turbulence_factors, (multibody::wind_vector{1.0f, 1.0f, 1.0f}));
    // The same shear file name as in the first model gives no "declared more than once" line,
    // because the flag belongs to the model's own settings.
    const auto r = read_block(complete_block + "user_defined_shear s.dat ;\nend ;\n", second.wind);
    EXPECT_EQ(r.log, lines{wind_block_success});
}

}  // namespace
