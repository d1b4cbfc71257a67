/*
 * Checks the settings of the Newmark time integration in two separate stages. read_newmark takes
 * the raw values from a command sub-block and passes the time step to the caller's variable, and
 * init_newmark_constants afterwards turns beta, gamma and the step into the factors used by the
 * integration. The reader leaves those factors at zero, so the second call has to follow the
 * first. The tests also fix the defaults, the rounding of the switches, and which faults stop the
 * reading.
 */
#include "multibody/body/newmark.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"

namespace {

using lines = std::vector<std::string>;

// Reads a newmark sub-block (after its "begin" line) from a scratch file;
// `after` receives word 1 of the first line left to the caller.
lines read_sub_block(const std::string& text, multibody::newmark_type& newmark, double& time_step,
                     std::string* after = nullptr) {
    // The folder is declared before the guard, so it outlives the guard that makes it the working
    // directory.
    k2test::scratch_dir dir;
    dir.write("n.kmf", text);
    k2test::cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "n.kmf";
    EXPECT_TRUE(master->open());
    multibody::command_file_type* current = master.get();
    // Capturing starts after the file is open, so the result holds only what the reader logs.
    numerics::log_capture log;
    multibody::read_newmark(current, newmark, time_step);
    // Copied before the extra read below, so a message from that read cannot enter the result.
    auto result = log.lines();
    if (after != nullptr) {
        multibody::block_reader_state state;
        state.next(current);
        *after = state.word(1);
    }
    return result;
}

// Relative agreement within a few rounding steps: the closed forms below use
// another operation order than the fixed one of init_newmark_constants, and
// 1 - 2 beta loses about two bits to cancellation.
void expect_close(double actual, double expected) {
    // The tolerance scales with the expected value, so an expected zero would allow no error at
    // all.
    EXPECT_NEAR(actual, expected, 10.0 * std::numeric_limits<double>::epsilon() * std::fabs(expected));
}

// The closed forms use the defaults beta 0.27 and gamma 0.51, which give 1 - gamma = 0.49 and 1/2
// - beta = 0.23.
TEST(Newmark, DerivedConstants) {
    struct constants_case {
        double deltat;
        double inv_beta_dt2;
    };
    // beta 0.27: 1 / (0.27 dt^2); dt 0.01 gives 37037.037..., the default 0.02 gives 9259.259...
    for (const auto& c : {constants_case{0.01, 1.0e4 / 0.27}, constants_case{0.02, 2.5e3 / 0.27}}) {
        SCOPED_TRACE(c.deltat);
        multibody::newmark_type newmark;
        newmark.deltat = c.deltat;
        // Starts at zero so that the step written by the call can be seen.
        double time_step = 0.0;
        multibody::init_newmark_constants(newmark, time_step);
        const double d = c.deltat;
        expect_close(newmark.inv_beta_dt2, c.inv_beta_dt2);
        expect_close(newmark.gamma_dt, 0.51 * d);
        expect_close(newmark.one_minus_gamma_dt, 0.49 * d);
        expect_close(newmark.dt2_half_minus_beta, 0.23 * d * d);
        expect_close(newmark.gamma_over_beta_dt, 0.51 / 0.27 / d);
        // Compared exactly, because the step is passed on without arithmetic.
        EXPECT_EQ(time_step, d);
    }
    multibody::newmark_type newmark;
    newmark.deltat = 0.01;
    double time_step = 0.0;
    multibody::init_newmark_constants(newmark, time_step);
    // The same constants as plain numbers, independent of the formulas above. For a step of 0.01,
    // 0.51 * 0.01 = 0.0051, 0.23 * 0.0001 = 0.000023 and 0.51 / 0.0027 = 188.89.
    EXPECT_NEAR(newmark.inv_beta_dt2, 37037.037037037, 1e-8);
    EXPECT_NEAR(newmark.gamma_dt, 0.0051, 1e-17);
    EXPECT_NEAR(newmark.one_minus_gamma_dt, 0.0049, 1e-17);
    EXPECT_NEAR(newmark.dt2_half_minus_beta, 0.000023, 1e-19);
    EXPECT_NEAR(newmark.gamma_over_beta_dt, 188.88888888888889, 1e-12);
}

TEST(Newmark, ReadsTheSubBlock) {
    multibody::newmark_type newmark;
    double time_step = 0.0;
    const auto log = read_sub_block(
        "beta 0.25 ;\n"
        "gamma 0.5 ;\n"
        "deltat 0.005 ;\n"
        "; comment\n"
        "bdynamic 0.4 ;\n"
        "symmetry 2 ;\n"
        "end newmark ;\n",
        newmark, time_step);
    // The comment line inside the sub-block leaves no trace in the log.
    EXPECT_EQ(log, lines{" Newmark commands read with succes"});
    EXPECT_EQ(newmark.beta, 0.25);
    EXPECT_EQ(newmark.gamma, 0.5);
    EXPECT_EQ(newmark.deltat, 0.005);
    EXPECT_EQ(time_step, 0.005);  // at once, before the derived constants are made
    // Still zero, because reading does not derive the factors. They need a later call of
    // init_newmark_constants.
    EXPECT_EQ(newmark.inv_beta_dt2, 0.0);
    EXPECT_EQ(newmark.bdynamic, 0.0);
    EXPECT_EQ(newmark.symmetry, 2);
    EXPECT_EQ(newmark.band_storage, 0);
}

// Switches go to the nearest whole number with halves away from zero: 0.5 gives 1, -0.5 gives -1
// and 0.4 gives 0. A symmetry of 1 also sets band_storage to -1, while 2 leaves it at 0. bdynamic
// stays a double, so 1e30 passes unchanged.
TEST(Newmark, RoundsSwitches) {
    struct switch_case {
        const char* line;
        double bdynamic;
        int symmetry;
        int band_storage;
    };
    const std::vector<switch_case> cases = {
        {"bdynamic 0.5 ;", 1.0, 3, 0},  {"bdynamic 0.4 ;", 0.0, 3, 0},   {"bdynamic -0.5 ;", -1.0, 3, 0},
        {"symmetry 1.4 ;", 1.0, 1, -1}, {"symmetry 0.5 ;", 1.0, 1, -1}, {"symmetry 2 ;", 1.0, 2, 0},
        {"symmetry 2.0 ;", 1.0, 2, 0},  {"bdynamic 1e30 ;", 1e30, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        multibody::newmark_type newmark;
        // The value 3 differs from what the symmetry lines give, so the bdynamic cases show that
        // this field is left alone.
        newmark.symmetry = 3;
        newmark.band_storage = 0;
        double time_step = 0.0;
        read_sub_block(std::string("deltat 0.01 ;\n") + c.line + "\nend ;\n", newmark, time_step);
        EXPECT_EQ(newmark.bdynamic, c.bdynamic);
        EXPECT_EQ(newmark.symmetry, c.symmetry);
        EXPECT_EQ(newmark.band_storage, c.band_storage);
    }
}

// A switch that is no number, or a symmetry beyond int32, refuses the model
// at its line.
TEST(Newmark, SwitchWordsThatAreNoWholeNumberRefuseTheModelAtTheirLine) {
    // The limit of 2147483647 applies to symmetry, which is kept as an integer. The same 1e30 is
    // accepted for bdynamic in the test above.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"symmetry two ;", "symmetry - the switch two is not a whole number"},
        {"symmetry 1e30 ;", "symmetry - the switch 1e30 is above 2147483647"},
        {"bdynamic nan ;", "bdynamic - the switch nan is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto log = k2test::refusal_lines(std::string("deltat 0.01 ;\n") + c.line + "\nend ;\n", "n.kmf",
                                               [](multibody::command_file_type*& current) {
                                                   multibody::newmark_type newmark;
                                                   double time_step = 0.0;
                                                   multibody::read_newmark(current, newmark, time_step);
                                               });
        EXPECT_EQ(log, lines{std::string(" *** ERROR *** Error reading parameters in command line: ") + c.error +
                             ". Line number: 2 Masterfile name: n.kmf"});
    }
}

TEST(Newmark, ReportsMissingDeltatAndUnknownWords) {
    multibody::newmark_type newmark;
    // A value unlike the default step of 0.02, so the check at the end shows that the default is
    // not copied out when no deltat command is given.
    double time_step = 0.3;
    const auto log = read_sub_block("alpha 0.1 ;\nbeta 0.3 ;\nend ;\n", newmark, time_step);
    EXPECT_EQ(log, (lines{" *** ERROR ***  in command line 1 Masterfile name: n.kmf - unknown command: alpha",
                          " *** ERROR *** Not all needed Newmark input commands present - error"}));
    // The unknown word on the first line is logged and passed over, so beta on the next line is
    // still read.
    EXPECT_EQ(newmark.beta, 0.3);
    EXPECT_EQ(newmark.deltat, 0.02);
    EXPECT_EQ(time_step, 0.3);
}

// In contrast to an unknown word, a known command without its value ends the reading at once. The
// gamma line stays unread, so gamma keeps its default 0.51 and the step its 0.02.
TEST(Newmark, BadValueLeavesTheRestToTheCaller) {
    multibody::newmark_type newmark;
    double time_step = 0.0;
    std::string after;
    const auto log = read_sub_block("deltat ;\ngamma 0.6 ;\nend ;\n", newmark, time_step, &after);
    EXPECT_EQ(log, (lines{" *** ERROR *** Not correct number of parameters in command line",
                          " *** ERROR *** Error reading parameters in command line: deltat "}));
    EXPECT_EQ(after, "gamma");
    EXPECT_EQ(newmark.deltat, 0.02);
    EXPECT_EQ(newmark.gamma, 0.51);
}

// Without an end line the reader reports the end of the file and returns. The required commands
// are not judged, and the step already read is kept.
TEST(Newmark, EndOfFileEndsTheSubBlock) {
    multibody::newmark_type newmark;
    double time_step = 0.0;
    const auto log = read_sub_block("deltat 0.1 ;\n", newmark, time_step);
    EXPECT_EQ(log, (lines{" *** INFO *** End of file reached. Line number 1 Masterfile name: n.kmf",
                          " *** ERROR *** End of file reached inside a block. Line number 1 Masterfile name: n.kmf"}));
    EXPECT_EQ(newmark.deltat, 0.1);
}

}  // namespace
