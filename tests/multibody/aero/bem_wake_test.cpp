#include "multibody/aero/bem_wake.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multibody/aero/aero_block.hpp"
#include "multibody/aero/vawt_inflow.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"

namespace {

using lines = std::vector<std::string>;

struct sub_block_result {
    lines log;
    std::string next_word;  // word 1 of the first line left to the caller
};

// Writes `text` as a.kmf (the sub-block's lines after its "begin" line), reads
// it with `reader` and reports the log and the first line left over.
sub_block_result read_sub_block(const std::string& text,
                                const std::function<void(multibody::command_file_type*&)>& reader) {
    k2test::scratch_dir dir;
    dir.write("a.kmf", text);
    k2test::cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "a.kmf";
    EXPECT_TRUE(master->open());
    multibody::command_file_type* current = master.get();
    sub_block_result result;
    {
        numerics::log_capture log;
        reader(current);
        result.log = log.lines();
    }
    numerics::log_capture rest;
    multibody::block_reader_state state;
    if (state.next(current)) result.next_word = state.word(1);
    return result;
}

sub_block_result read_bemwake_text(const std::string& text, multibody::aero_input_type& input) {
    return read_sub_block(text, [&](multibody::command_file_type*& c) { multibody::read_bemwake(c, input); });
}

std::string act_fixture(const std::string& name) { return (k2test::fixtures_dir() / "induction" / name).string(); }

const std::string bem_wake_success = " dynamic inflow commands read with succes";

TEST(BemWake, NaziRoundsHalvesAwayFromZero) {
    const struct {
        const char* word;
        int expected;
    } cases[] = {{"16.5", 17}, {"-2.5", -3}, {"7.49", 7}, {"32", 32}, {"2.0", 2}, {"2147483647.4", 2147483647}};
    for (const auto& c : cases) {
        multibody::aero_input_type input;
        const auto result = read_bemwake_text(std::string("nazi ") + c.word + " ;\nend ;\nnext ;\n", input);
        EXPECT_EQ(input.nazi, c.expected) << c.word;
        EXPECT_EQ(result.log, lines{bem_wake_success});
        EXPECT_EQ(result.next_word, "next");
    }
}

// An azimuth count that no rounding makes a whole number of the int32 range
// refuses the model at its line, in the BEM and the VAWT inflow blocks alike:
// read on, the block's later lines would be taken for other commands.
TEST(BemWake, AzimuthCountsThatAreNoWholeNumberRefuseTheModelAtTheirLine) {
    const struct {
        const char* word;
        bool vawt;
        std::string fault;
    } cases[] = {
        {"many", false, "many is not a whole number"},
        {"nan", false, "nan is not a whole number"},
        {"2147483648", false, "2147483648 is above 2147483647"},
        {"2147483647.5", false, "2147483647.5 is above 2147483647"},
        {"-1e10", true, "-1e10 is below -2147483648"},
        {"sixteen", true, "sixteen is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string text = std::string("fw 0.5 0 -0.4 0.4 2 ;\nnazi ") + c.word + " ;\nnw 1 2 3 4 5 ;\nend ;\n";
        const auto log = k2test::refusal_lines(text, "a.kmf", [&](multibody::command_file_type*& current) {
            multibody::aero_input_type input;
            if (c.vawt) {
                multibody::read_vawt_inflow(current, input);
            } else {
                multibody::read_bemwake(current, input);
            }
        });
        EXPECT_EQ(log, lines{" *** ERROR *** Error reading parameters in command line: nazi - the azimuth count " +
                             c.fault + ". Line number: 2 Masterfile name: a.kmf"});
    }
}

TEST(BemWake, FiltersAreCreatedAndReplaced) {
    multibody::aero_input_type input;
    read_bemwake_text("fw 0.5 0 -0.4 0.4 2 ;\n\nnw 0.7 1 2 3 4 5 6 ;\nend ;\n", input);
    ASSERT_TRUE(input.fw && input.nw);
    EXPECT_EQ(input.fw->weight, 0.5);
    EXPECT_EQ(input.fw->coefficients, (std::array<double, 4>{0.0, -0.4, 0.4, 2.0}));
    EXPECT_EQ(input.nw->weight, 0.7);  // numbers beyond five are ignored
    EXPECT_EQ(input.nw->coefficients, (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(input.fw->time_constants.empty());
    EXPECT_FALSE(input.act);

    // A second line replaces all five values of the same record.
    const auto* record = input.fw.get();
    read_bemwake_text("fw 0.1 9 8 7 6 ;\nend ;\n", input);
    EXPECT_EQ(input.fw.get(), record);
    EXPECT_EQ(input.fw->weight, 0.1);
    EXPECT_EQ(input.fw->coefficients, (std::array<double, 4>{9, 8, 7, 6}));
}

TEST(BemWake, OnlyEndKeepsInitialSettings) {
    multibody::aero_input_type input;
    const auto result = read_bemwake_text("end ;\nnext ;\n", input);
    EXPECT_EQ(result.log, lines{bem_wake_success});
    EXPECT_FALSE(input.fw || input.nw || input.act);
    EXPECT_EQ(input.nazi, 16);
}

TEST(BemWake, FailuresAndUnknownCommands) {
    {
        // Too few numbers: the sub-block ends and its "end" line is the caller's.
        multibody::aero_input_type input;
        const auto result = read_bemwake_text("fw 0.5 0 -0.4 0.4 ;\nend ;\n", input);
        ASSERT_FALSE(result.log.empty());
        EXPECT_EQ(result.log.front(), " *** ERROR *** Not correct number of parameters in command line");
        EXPECT_EQ(result.next_word, "end");
        EXPECT_FALSE(input.fw);
    }
    {
        // An unknown command is reported and skipped.
        multibody::aero_input_type input;
        const auto result = read_bemwake_text("nazi 8 ;\nwake 3 ;\nend ;\nnext ;\n", input);
        EXPECT_EQ(result.log,
                  (lines{" *** ERROR *** Error in command line 2 Masterfile name: a.kmf - unknown command: wake",
                         bem_wake_success}));
        EXPECT_EQ(input.nazi, 8);
        EXPECT_EQ(result.next_word, "next");
    }
    {
        // The model file ends inside the sub-block: the reader stops, no success line.
        multibody::aero_input_type input;
        const auto result = read_bemwake_text("nazi 8 ;\n", input);
        ASSERT_FALSE(result.log.empty());
        EXPECT_NE(result.log.back().find("End of file reached inside a block"), std::string::npos);
        for (const auto& line : result.log) EXPECT_EQ(line.find("succes"), std::string::npos) << line;
    }
}

TEST(BemWake, ActFileRowsListDirected) {
    multibody::aero_input_type input;
    const std::string name = act_fixture("linear3.act");
    // Quoted: the reader folds unquoted words to lower case, and the fixture
    // folder may hold capitals.
    const auto result = read_bemwake_text("a-ct-filename '" + name + "' ;\nend ;\n", input);
    EXPECT_EQ(result.log, (lines{" Succes opening " + name, bem_wake_success}));
    ASSERT_TRUE(input.act && input.act->rows);
    EXPECT_EQ(input.act->filename, name);
    EXPECT_EQ(input.act->interpolation, "linear");
    EXPECT_EQ(input.act->nrows, 3);
    // Row 2 is split over two lines; text after the fifth number of row 3 is skipped.
    const std::vector<std::array<double, 5>> expected{
        {0.0, 0.0, 0.20, 0.050, 0.090}, {0.5, 0.1, 0.30, 0.060, 0.080}, {1.0, 0.2, 0.40, 0.070, 0.070}};
    EXPECT_EQ(*input.act->rows, expected);
    for (const auto& k : input.act->knots) EXPECT_TRUE(k.empty());  // only the grid points' copies carry splines

    // A quoted kind, and an empty "akima" table.
    multibody::act_table_type akima;
    akima.filename = act_fixture("akima5.act");
    multibody::act_table_type empty;
    empty.filename = act_fixture("empty.act");
    numerics::log_capture log;
    multibody::read_act_file(akima);
    multibody::read_act_file(empty);
    EXPECT_EQ(akima.interpolation, "akima");
    EXPECT_EQ(akima.nrows, 5);
    EXPECT_EQ(empty.interpolation, "akima");
    EXPECT_EQ(empty.nrows, 0);
    ASSERT_TRUE(empty.rows);
    EXPECT_TRUE(empty.rows->empty());
}

// A table that cannot be used stops the model: never a table of zeros or of
// rows that were not read.
TEST(BemWake, UnusableActFilesStopTheModel) {
    const struct {
        std::string file;
        std::vector<std::string> messages;
    } cases[] = {
        {"no_such.act", {" *** ERROR *** Error opening a-ct data file " + act_fixture("no_such.act")}},
        {"short.act",
         {" Succes opening " + act_fixture("short.act"),
          " *** ERROR *** Error during read of a-ct file: " + act_fixture("short.act")}},
        {"bad_header.act",
         {" Succes opening " + act_fixture("bad_header.act"),
          " *** ERROR *** Error during read of a-ct file: " + act_fixture("bad_header.act")}},
        {"unknown_kind.act",
         {" Succes opening " + act_fixture("unknown_kind.act"),
          " *** ERROR *** Unknown interpolation kind cubic in a-ct file: " + act_fixture("unknown_kind.act")}},
    };
    for (const auto& c : cases) {
        multibody::aero_input_type input;
        EXPECT_THROW(read_bemwake_text("a-ct-filename " + act_fixture(c.file) + " ;\nend ;\n", input),
                     numerics::model_error)
            << c.file;
        // The log of the throwing read: read again under a capture.
        numerics::log_capture capture;
        multibody::act_table_type table;
        table.filename = act_fixture(c.file);
        EXPECT_THROW(multibody::read_act_file(table), numerics::model_error);
        auto expected = c.messages;
        expected.push_back(" *** ERROR *** The model is not opened");
        EXPECT_EQ(capture.lines(), expected) << c.file;
        EXPECT_EQ(table.nrows, 0) << c.file;
        EXPECT_FALSE(table.rows) << c.file;
    }
    // A name-less command looks for an empty name.
    numerics::log_capture capture;
    multibody::act_table_type table;
    EXPECT_THROW(multibody::read_act_file(table), numerics::model_error);
    EXPECT_EQ(capture.lines().front(), " *** ERROR *** Error opening a-ct data file ");
}

// A damaged row count stops the model before rows are allocated for it, and
// the table of an earlier file stays.
TEST(BemWake, DamagedActRowCountsStopTheModel) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    const std::string rows = "0 0.1 0.2 0 0\n0.5 0.1 0.2 0 0\n1 0.1 0.2 0 0\n";
    for (const char* count : {"-1", "2147483647", "2147483648", "1e308", "nan", "4"}) {
        SCOPED_TRACE(count);
        dir.write("damaged.act", std::string(count) + " linear\n" + rows);
        multibody::act_table_type table;
        table.filename = "damaged.act";
        table.nrows = 1;
        table.interpolation = "akima";
        table.rows = std::make_shared<const std::vector<std::array<double, 5>>>(1);
        numerics::log_capture capture;
        EXPECT_THROW(multibody::read_act_file(table), numerics::model_error);
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{" Succes opening damaged.act",
                                            " *** ERROR *** Error during read of a-ct file: damaged.act",
                                            " *** ERROR *** The model is not opened"}));
        EXPECT_EQ(table.nrows, 1);
        EXPECT_EQ(table.interpolation, "akima");
        EXPECT_EQ(table.rows->size(), 1u);
    }
}

// The aero block hands its three wake sub-blocks to their readers.
TEST(BemWake, AeroBlockHandsOverWakeSubBlocks) {
    multibody::aero_lists lists;
    const auto result = read_sub_block(
        "nblades 3 ;\n"
        "begin bemwake_method ;\n  nazi 20 ;\n  fw 0.5 0 -0.4 0.4 2 ;\nend bemwake_method ;\n"
        "begin nearwake_method ;\n  perform_gamma_filter 0 ;\nend nearwake_method ;\n"
        "begin vawtwake_method ;\n  nw 0.2 0 0 0 0.8 ;\nend vawtwake_method ;\n"
        "end aero ;\n",
        [&](multibody::command_file_type*& c) { multibody::read_aero(c, lists); });
    EXPECT_EQ(result.log, (lines{bem_wake_success, " Nearwake commands read with succes",
                                 " dynamic inflow VAWT commands read with succes",
                                 " *** ERROR *** Not all needed aerodynamic commands present - error"}));
    ASSERT_EQ(lists.inputs.size(), 1u);
    const auto& in = lists.inputs[0];
    EXPECT_EQ(in.nazi, 20);
    ASSERT_TRUE(in.fw && in.nw);
    EXPECT_EQ(in.fw->weight, 0.5);
    EXPECT_EQ(in.nw->coefficients[3], 0.8);
    EXPECT_EQ(in.perform_gamma_filter, 0);
}

}  // namespace
