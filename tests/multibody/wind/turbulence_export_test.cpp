/*
 * Feeds short command texts to multibody::read_turbulence_export and checks the log lines, the
 * flags, the file names and the unit numbers that result. The tests go through read_export, which
 * runs the reader over a text and hands back the run record together with the filled input. The
 * three arrays share one index order: 0 for u, 1 for v, 2 for w.
 */
#include "multibody/wind/turbulence_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_text.hpp"

namespace {

struct export_run {
    k2test::block_run run;
    multibody::turbulence_export_type input;
};

// The input comes in by value and the lambda fills that local copy by reference, so it is stored
// in the result only after the run. A caller's own object keeps its state.
export_run read_export(const std::string& text, multibody::turbulence_export_type input = {}) {
    export_run result;
    result.run = k2test::run_block_reader(text, "m.kmf", [&](multibody::command_file_type*& current) {
        return multibody::read_turbulence_export(current, input);
    });
    result.input = input;
    return result;
}

// Compared character for character, leading blank and spelling included.
const std::string turbulence_export_success = " Turbulence Export commands read with succes";
const std::string turbulence_export_incomplete = " *** ERROR *** Not all needed Turbulence Export commands present - error";

TEST(TurbulenceExport, OneNamedFileIsEnough) {
    const auto r = read_export("filename_w ./exp_w.bin ;\nend ;\nnext ;\n");
    EXPECT_TRUE(r.run.file_goes_on);
    EXPECT_EQ(r.run.log, std::vector<std::string>{turbulence_export_success});
    // A named component is marked -1 and an unnamed one 0.
    EXPECT_EQ(r.input.named, (std::array<int, 3>{0, 0, -1}));
    EXPECT_EQ(r.input.file_names[2], "./exp_w.bin");
    // One unit reserved, for w only.
    EXPECT_EQ(r.input.units[0], 0);
    EXPECT_EQ(r.input.units[1], 0);
    EXPECT_GT(r.input.units[2], 10);
    EXPECT_EQ(r.run.next_word, "next");
}

TEST(TurbulenceExport, EndAloneIsIncompleteAndReservesNoUnit) {
    const auto r = read_export("end ;\n");
    EXPECT_FALSE(r.run.file_goes_on);
    EXPECT_EQ(r.run.log, std::vector<std::string>{turbulence_export_incomplete});
    EXPECT_EQ(r.input.units, (std::array<int, 3>{0, 0, 0}));
}

TEST(TurbulenceExport, AllThreeNamesTheLaterOfTwoKeptEachWithItsOwnUnit) {
    // The lone semicolon is a blank command and leaves no log line. The second filename_u replaces
    // a by d, and the units still rise in the order u, v, w.
    const auto r = read_export("filename_u a ;\nfilename_v b ;\n;\nfilename_w c ;\nfilename_u d ;\nend ;\n");
    EXPECT_EQ(r.run.log, std::vector<std::string>{turbulence_export_success});
    EXPECT_EQ(r.input.file_names, (std::array<std::string, 3>{"d", "b", "c"}));
    EXPECT_EQ(r.input.named, (std::array<int, 3>{-1, -1, -1}));
    EXPECT_LT(r.input.units[0], r.input.units[1]);
    EXPECT_LT(r.input.units[1], r.input.units[2]);
}

TEST(TurbulenceExport, EarlierReadingDoesNotCountAsGiven) {
    multibody::turbulence_export_type earlier;
    earlier.file_names[0] = "old_u";
    earlier.named = {-1, -1, -1};
    // The flags start at -1 here, so the reader has to clear them before it judges completeness.
    const auto r = read_export("end ;\n", earlier);
    EXPECT_EQ(r.run.log, std::vector<std::string>{turbulence_export_incomplete});
    EXPECT_EQ(r.input.named, (std::array<int, 3>{0, 0, 0}));
}

TEST(TurbulenceExport, UnknownCommandIsReportedWithItsLineAndSkipped) {
    const auto r = read_export("filename_x x ;\nfilename_v v.bin ;\nend ;\n");
    EXPECT_EQ(r.run.log, (std::vector<std::string>{" *** ERROR ***  in command line 1 Masterfile name: m.kmf - unknown command: filename_x",
                                                   turbulence_export_success}));
    EXPECT_EQ(r.input.named, (std::array<int, 3>{0, -1, 0}));
}

TEST(TurbulenceExport, EndOfFileEndsTheSubBlockIncomplete) {
    const auto r = read_export("filename_u u.bin ;\n");
    EXPECT_FALSE(r.run.file_goes_on);
    ASSERT_FALSE(r.run.log.empty());
    EXPECT_NE(r.run.log.back().find("End of file reached inside a block"), std::string::npos);
    // A name alone reserves nothing: the block was never closed by end, so the unit stays 0.
    EXPECT_EQ(r.input.units[0], 0);
}

}  // namespace
