/*
 * Feeds small command files to the master file reader and compares the log lines, the filled model
 * fields and the refusals with what is expected. Most tests go through read_model, which writes
 * the text to a scratch folder, captures the log and hands back its lines; the tests near the end
 * call open_main_command_file or print_library_version directly. The log is compared as an ordered
 * list in many places, so an added, lost or moved message fails a test. Expected messages carry
 * line numbers counted from 1 in the file being read, so a change to an input text shifts them.
 */
#include <algorithm>
#include "multibody/model/master_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace {

using lines = std::vector<std::string>;

// Reads `text` as the model file m.kmf from a scratch folder made the working
// directory; returns the log lines.
// A refused model throws; `log_so_far` then holds the lines logged before.
lines read_model(const std::string& text, multibody::multibody_model& model,
                 const std::vector<std::pair<std::string, std::string>>& more_files = {},
                 lines* log_so_far = nullptr) {
    // Locals are destroyed in reverse order, so the folder object outlives the working directory
    // guard and the log capture declared after it. Keep it first: the guard would otherwise still
    // be in force when the folder object goes.
    k2test::scratch_dir dir;
    dir.write("m.kmf", text);
    for (const auto& [name, content] : more_files) dir.write(name, content);
    k2test::cwd_guard cwd(dir.path());
    // The capture starts after the files are written and just before the read, so the lines
    // returned are those of the read alone.
    numerics::log_capture log;
    multibody::analysis_settings settings;
    try {
        multibody::read_master_file(model, settings, "m.kmf");
    } catch (const numerics::model_error&) {
        // The capture is a local that ends as the exception leaves this function, so its lines
        // have to be copied out here. The bare throw passes on the same exception, and the caller
        // can still read its text. Exceptions of other types skip this handler and leave
        // log_so_far untouched.
        if (log_so_far != nullptr) *log_so_far = log.lines();
        throw;
    }
    return log.lines();
}

// For tests that look at the log alone: the model is dropped on return, and a refusal still
// reaches the caller as an exception.
lines read_model(const std::string& text) {
    multibody::multibody_model model;
    return read_model(text, model);
}

// Builds the expected line for a word met outside a block that the reader knows. The file name is
// fixed to m.kmf, so messages from an included file have to be written out in the test.
std::string unknown(int line, const std::string& word) {
    return " *** ERROR *** Command unknown and ignored. Line number: " + std::to_string(line) +
           " Masterfile name: m.kmf - unknown command: " + word;
}

TEST(MasterReader, KorvalinBlockIsReadIntoTheModelAndTheSettings) {
    multibody::multibody_model model;
    const auto log = read_model("begin korvalin2 ;\n operational_data_filename 'Ops.opt' ;\nend ;\nexit ;\n", model);
    EXPECT_EQ(log, lines{" Korvalin2 commands read with succes"});
    // The quoted name keeps its capital O, whereas the unquoted include name in
    // IncludedFilesReturnToTheMaster is logged in lower case.
    EXPECT_EQ(model.korvalin2.operational_data_file_name, "Ops.opt");
}

TEST(MasterReader, StructureBlockIsReadIntoTheModel) {
    multibody::multibody_model model;
    const auto log = read_model(
        "begin new_kmf_structure ;\n begin main_body ;\n  name tower ;\n end main_body ;\nend ;\nexit ;\n", model);
    ASSERT_TRUE(model.topology);
    ASSERT_EQ(model.topology->main_bodies.size(), 1u);
    EXPECT_EQ(model.topology->main_bodies[0].name, "tower");
    EXPECT_EQ(std::count(log.begin(), log.end(), unknown(6, "end")), 0);
}

TEST(MasterReader, OutputBlocksAreReadIntoNewSetsAndReportedAsNotSupported) {
    multibody::multibody_model model;
    const auto log = read_model(
        "begin output ;\n filename res/out ;\nend output ;\n"
        "begin output_at_time aero 2.5 ;\n filename res/at ;\nend output_at_time ;\nexit ;\n",
        model);
    ASSERT_EQ(model.outputs.output_sets.size(), 1u);
    ASSERT_EQ(model.outputs.output_at_time_sets.size(), 1u);
    // Counting the exact line, rather than comparing the whole log, requires the warning once and
    // leaves room for other messages of the output readers.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         " *** WARNING *** output-begin-end-bloc not supported in Korvalin2"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         " *** WARNING *** output_at_time-begin-end-bloc not supported in Korvalin2"), 1);
    // A block that ended too early would leave its remaining lines to the top level, which reports
    // them as unknown. Finding no such word shows that both blocks were read to their own end
    // lines.
    for (const auto& line : log) EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
}

TEST(MasterReader, AeroBlockIsReadIntoTheModel) {
    multibody::multibody_model model;
    read_model("begin aero ;\n nblades 3 ;\nend aero ;\nexit ;\n", model);
    EXPECT_EQ(model.aero.inputs.size(), 1u);
}

TEST(MasterReader, WindBlockIsReadIntoTheModel) {
    multibody::multibody_model model;
    read_model("begin wind ;\n density 1.18 ;\nend wind ;\nexit ;\n", model);
    EXPECT_DOUBLE_EQ(model.wind.settings.density, 1.18);
}

TEST(MasterReader, HandsEveryBlockToItsRow) {
    // Each block has an inner sub-block and a command; a block that is read
    // ends at its own "end", so the line after it is the only unknown command.
    const std::string body = " name x ;\n begin inner ;\n  a 1 ;\n end ;\nend ;\nafter ;\nexit ;\n";
    const std::string refused_error =
        " *** ERROR *** Error in command line 1 Masterfile name: m.kmf - unknown block: wake";
    const std::string unknown_inner =
        " *** ERROR *** Error in command line 3 Masterfile name: m.kmf - unknown block: inner";
    // This wording and the one of in_error_at differ in the words and blanks after the stars. The
    // soil row uses the other one, and the comparison is exact, so the two cannot be merged.
    const auto refused_error_at = [](int line) {
        return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: m.kmf";
    };
    const auto in_error_at = [](int line) {
        return " *** ERROR ***  in command line " + std::to_string(line) + " Masterfile name: m.kmf";
    };
    // The block readers name the unknown first words of lines 2 and 4.
    const auto named = [](std::string line, int number) {
        return line + " - unknown command: " + (number == 2 ? "name" : "a");
    };
    struct row_case {
        const char* block;
        lines expected;
    };
    const std::vector<row_case> cases = {
        // The hydro, soil and aerodrag readers know no sub-block but their
        // elements: the inner "end" ends them, so the block's own "end"
        // meets the top level.
        {"soil",
         {named(in_error_at(2), 2), in_error_at(3) + " - unknown block: inner", named(in_error_at(4), 4),
          " Soil commands read with succes",
          " *** WARNING *** soil not supported in Korvalin2", unknown(6, "end"), unknown(7, "after")}},
        {"force", {" *** WARNING *** force-begin-end-bloc not supported in Korvalin2", unknown(7, "after")}},
        {"hydro",
         {named(refused_error_at(2), 2), " Error in command line 3 Masterfile name: m.kmf - unknown block: inner",
          named(refused_error_at(4), 4), " Hydrodynamic commands read with succes",
          " *** WARNING *** hydro-begin-end-bloc not supported in Korvalin2", unknown(6, "end"),
          unknown(7, "after")}},
        {"aerodrag",
         {named(refused_error_at(2), 2), " Error in command line 3 Masterfile name: m.kmf - unknown block: inner",
          named(refused_error_at(4), 4), " Aerodrag commands read with succes",
          " *** WARNING *** aerodrag-begin-end-bloc not supported in Korvalin2", unknown(6, "end"),
          unknown(7, "after")}},
        // The dll block knows neither command nor sub-block: the inner "end"
        // ends it, so the block's own "end" meets the top level.
        {"dll",
         {named(refused_error_at(2), 2), refused_error_at(3) + " - unknown block: inner", named(refused_error_at(4), 4),
          " DLL commands read with succes", " *** WARNING *** dll-begin-end-block not supported in Korvalin2",
          unknown(6, "end"), unknown(7, "after")}},
        // Refused blocks are not read: their lines meet the top level. The
        // inner "begin inner" is an unknown block there.
        {"old_kmf_structure",
         {" *** ERROR *** Old_kmf_structure formate no longer valid", unknown(2, "name"), unknown_inner,
          unknown(4, "a"), unknown(5, "end"), unknown(6, "end"), unknown(7, "after")}},
        {"blade_c2_def",
         {" *** ERROR *** blade_c2_input requested without prior information of blade numbers - error",
          unknown(2, "name"), unknown_inner, unknown(4, "a"), unknown(5, "end"), unknown(6, "end"),
          unknown(7, "after")}},
        {"wake",
         {refused_error, unknown(2, "name"), unknown_inner, unknown(4, "a"), unknown(5, "end"), unknown(6, "end"),
          unknown(7, "after")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        // The capital B checks that the keyword is recognised whatever its case. The one-argument
        // read_model makes a new model for each row, so no block sees what an earlier row left
        // behind.
        EXPECT_EQ(read_model("Begin " + std::string(c.block) + " ;\n" + body), c.expected);
    }
}

TEST(MasterReader, ReadsTheSimulationBlockAndWarns) {
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    EXPECT_EQ(read_model("begin simulation ;\n time_stop 100 ;\nend ;\n", model),
              (lines{" Simulation commands read with succes",
                     " *** WARNING *** simulation-begin-end-bloc not supported in Korvalin2",
                     " *** INFO *** End of file reached. Line number 3 Masterfile name: m.kmf"}));
    EXPECT_EQ(model.simulation.time_stop, 100.0);
}

TEST(MasterReader, TopLevelLines) {
    struct top_case {
        const char* name;
        std::string text;
        lines expected;
    };
    // An empty list demands silence, so exit, comments and a begin without a name must log
    // nothing. The lines starting with "refused: " are not logged by the reader; the loop below
    // appends them from the exception.
    const std::vector<top_case> cases = {
        {"comments and blank block name", "; comment\nbegin ;\n   ; another\nexit ;\n", {}},
        {"empty line", "\nexit ;\n", {" *** ERROR *** No line termination in command line 1"}},
        {"unknown command", "ready ;\nexit ;\n", {unknown(1, "ready")}},
        {"lines after exit are not read", "exit ;\nbegin wake ;\nnonsense\n", {}},
        {"file without exit", "begin dll ;\nend ;\n",
         {" DLL commands read with succes", " *** WARNING *** dll-begin-end-block not supported in Korvalin2",
          " *** INFO *** End of file reached. Line number 2 Masterfile name: m.kmf"}},
        // A block cut off by the end of the file refuses the model.
        {"end of file inside a block", "begin dll ;\n begin blade ;\n",
         {" *** ERROR *** Error in command line 2 Masterfile name: m.kmf - unknown block: blade",
          " *** INFO *** End of file reached. Line number 2 Masterfile name: m.kmf",
          " *** ERROR *** End of file reached inside a block. Line number 2 Masterfile name: m.kmf",
          " *** WARNING *** dll-begin-end-block not supported in Korvalin2",
          "refused: End of file reached inside a block: m.kmf"}},
        {"end of file inside the simulation block", "begin simulation ;\n time_stop 1 ;\n",
         {" *** INFO *** End of file reached. Line number 2 Masterfile name: m.kmf",
          " *** ERROR *** End of file reached inside a block. Line number 2 Masterfile name: m.kmf",
          " *** WARNING *** simulation-begin-end-bloc not supported in Korvalin2",
          "refused: End of file reached inside a block: m.kmf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        multibody::multibody_model model;
        lines log;
        try {
            // On a normal return the assignment fills log. When the read throws, the assignment
            // never happens and the lines arrive through the pointer instead.
            log = read_model(c.text, model, {}, &log);
        } catch (const numerics::model_error& e) {
            // Adding the exception text to the list lets one comparison cover both outcomes: a row
            // that expects a refusal fails without it, and a row that expects none fails on the
            // extra line.
            log.push_back(std::string("refused: ") + e.what());
        }
        EXPECT_EQ(log, c.expected);
    }
}

TEST(MasterReader, IncludedFilesReturnToTheMaster) {
    // An "exit" in a file included at the top level returns to the master
    // file; messages name the file being read at that moment.
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    const auto log = read_model("continue_in_file Inc/Top.kmf ;\nbegin simulation ;\nend ;\nlast ;\n", model,
                                {{"Inc/Top.kmf", "in_include ;\nexit ;\nnot read ;\n"}});
    EXPECT_EQ(log, (lines{" Main input file is continued in file :inc/top.kmf",
                          " *** ERROR *** Command unknown and ignored. Line number: 1 Masterfile name: inc/top.kmf - "
                          "unknown command: in_include",
                          " Main input file is returned to :m.kmf",
                          " *** ERROR *** Not all needed Simulation commands present - error",
                          " *** WARNING *** simulation-begin-end-bloc not supported in Korvalin2", unknown(4, "last"),
                          " *** INFO *** End of file reached. Line number 4 Masterfile name: m.kmf"}));
}

// A second korvalin2 block would add its substructures to the first one's:
// repeated or through an include, it refuses the model at its "begin" line.
TEST(MasterReader, SecondKorvalinBlockRefusesTheModel) {
    const std::string block = "begin korvalin2 ;\n begin ground_fixed_substructure ;\n  main_body tower ;\n"
                              " end ground_fixed_substructure ;\nend korvalin2 ;\n";
    // The block names the main body tower, so the structure that defines it is placed before it in
    // both cases.
    const std::string structure =
        "begin new_kmf_structure ;\n begin main_body ;\n  name tower ;\n end main_body ;\nend ;\n";
    struct second_case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> files;
        std::string error;
    };
    const std::vector<second_case> cases = {
        {"repeated", structure + block + block + "exit ;\n", {},
         " *** ERROR *** Second korvalin2 block in command line 11 Masterfile name: m.kmf - a model holds one "
         "korvalin2 block"},
        {"through an include", structure + block + "continue_in_file more.kmf ;\nexit ;\n", {{"more.kmf", block}},
         " *** ERROR *** Second korvalin2 block in command line 1 Masterfile name: more.kmf - a model holds one "
         "korvalin2 block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        multibody::multibody_model model;
        lines log;
        EXPECT_THROW(read_model(c.text, model, c.files, &log), numerics::model_error);
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // logged.
        ASSERT_FALSE(log.empty());
        // The refusal has to be the last line, which shows that reading stopped there and logged
        // nothing more.
        EXPECT_EQ(log.back(), c.error);
        // One main body, not two: the first block's data is still in place and the second block
        // added nothing to it before the refusal.
        EXPECT_EQ(model.korvalin2.substructure_inputs[0].main_body_count, 1);
    }
}

TEST(MasterReader, MissingMasterFileStopsWithAConsoleLine) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    numerics::log_capture log;
    // The folder is left empty, so the file cannot exist. The blanks around the name are there to
    // be stripped: the expected messages show it without them.
    EXPECT_THROW(multibody::open_main_command_file(model, settings, "  absent.kmf  ", "korvalin2 2.15"), numerics::model_error);
    // The standard output is not the model's log: the refusal is logged too.
    EXPECT_EQ(log.lines(),
              (lines{" Opening main command file: absent.kmf", " *** ERROR *** Error opening file: absent.kmf"}));
    EXPECT_EQ(log.console_lines(), lines{" Error opening file: absent.kmf"});
}

TEST(MasterReader, OpenSetsVersionAndConstants) {
    k2test::scratch_dir dir;
    dir.write("Models/T.kmf", "exit ;\n");
    k2test::cwd_guard cwd(dir.path());
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    // The text is 2 blanks, 70 letters and 2 blanks, and 64 letters are expected back. The leading
    // blanks must therefore go before the cut to 64 characters; cutting first would leave at most
    // 62 letters.
    const std::string banner = "  " + std::string(70, 'v') + "  ";
    numerics::log_capture log;
    multibody::open_main_command_file(model, settings, "models/t.kmf", banner);
    EXPECT_EQ(model.library_version, std::string(64, 'v'));
    EXPECT_EQ(log.lines(), lines{" Opening main command file: models/t.kmf"});
    // Compared exactly, as pi is expected to be the double nearest to its value. The two factors
    // below may differ by a few units in the last place, since computing them can round.
    EXPECT_EQ(model.constants.pi, 3.141592653589793);
    // Independent values of the factors (their correctly rounded decimals).
    EXPECT_DOUBLE_EQ(model.constants.deg_to_rad, 0.017453292519943295);
    EXPECT_DOUBLE_EQ(model.constants.rad_to_deg, 57.29577951308232);
}

TEST(MasterReader, PrintsLibraryVersion) {
    // The argument is overwritten, not printed: the starting text must be gone afterwards, and the
    // log line repeats the new text behind its own lead.
    std::string text = "banner";
    numerics::log_capture log;
    multibody::print_library_version(text);
    EXPECT_EQ(text, "Velk2MB 11.5 [IA-32]");
    EXPECT_EQ(log.lines(), lines{" Velk2MB version: Velk2MB 11.5 [IA-32]"});
}

}  // namespace
