#include "multibody/model/simulation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "multibody/model/multibody_model.hpp"
#include "numerics/log.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"

namespace {

using lines = std::vector<std::string>;

// Reads the lines of a simulation block (the "begin simulation ;" line is
// already read) from a scratch file s.kmf; `after` receives the first line
// left to the caller.
lines read_block(const std::string& text, multibody::multibody_model& model, std::string* after = nullptr) {
    // The file is opened by its bare name, so the working directory must be the scratch folder
    // first. Locals are destroyed in reverse order, so cwd goes before dir.
    k2test::scratch_dir dir;
    dir.write("s.kmf", text);
    k2test::cwd_guard cwd(dir.path());
    auto master = std::make_unique<multibody::command_file_type>();
    master->name = "s.kmf";
    EXPECT_TRUE(master->open());
    // A non-owning pointer: master keeps the file object alive until the function returns.
    multibody::command_file_type* current = master.get();
    // The capture starts after the file is opened, so the result holds only what reading the block
    // logs.
    numerics::log_capture log;
    multibody::read_simulation_block(current, model);
    // Taken before the extra read below, so anything that read logs stays out of the result.
    auto result = log.lines();
    if (after != nullptr) {
        // A fresh reader state continues from where the block reader left the file. Words count
        // from 1, so for "end ;" this gives "end".
        multibody::block_reader_state state;
        state.next(current);
        *after = state.word(1);
    }
    return result;
}

// Callers append the reason, as in " - unknown block: wake". The file name must match the one
// read_block writes.
std::string simulation_line_error(int line) {
    return " *** ERROR *** Error in command line " + std::to_string(line) + " Masterfile name: s.kmf";
}

TEST(SimulationBlock, OnlyTimeStopKeepsStartValues) {
    multibody::multibody_model model;
    // Words after the semicolon are ignored: "end time" neither closes the block nor logs
    // anything.
    EXPECT_EQ(read_block("time_stop 100 ; end time\nend ;\n", model), lines{" Simulation commands read with succes"});
    const auto& sim = model.simulation;
    EXPECT_EQ(sim.time_stop, 100.0);
    EXPECT_EQ(sim.solver_type, 1);
    EXPECT_EQ(sim.solver_relax, 1.0);
    EXPECT_FALSE(sim.animation_file.has_value());
    EXPECT_EQ(sim.continue_on_no_convergence, 0);
    EXPECT_EQ(sim.convergence_limits, (std::array<double, 3>{10.0, 1.0, 1e-7}));
    EXPECT_EQ(sim.max_iterations, 100);
    EXPECT_EQ(model.newmark.deltat, 0.02);
}

TEST(SimulationBlock, StoresEachCommand) {
    multibody::multibody_model model;
    const auto log = read_block(
        "time_stop 600 ;\n"
        "solvertype 2.9 ;\n"
        "solver_relax 0.7 ;\n"
        "animation './Anim/Turbine.dat' ;\n"
        "animation './Anim/Second.dat' ;\n"
        "on_no_convergence Continue ;\n"
        "convergence_limits 1e3 1.0 1d-6 ;\n"
        "max_iterations 7.5 ;\n"
        "begin newmark ;\n deltat 0.01 ;\nend ;\n"
        "end ;\n",
        model);
    // Of the commands in the block, only on_no_convergence and the nested newmark block log a line
    // when they succeed.
    EXPECT_EQ(log, (lines{" Continue on no convergence = true", " Newmark commands read with succes",
                          " Simulation commands read with succes"}));
    const auto& sim = model.simulation;
    EXPECT_EQ(sim.time_stop, 600.0);
    EXPECT_EQ(sim.solver_type, 2);  // cut toward zero
    EXPECT_EQ(sim.solver_relax, 0.7);
    // A repeated command overwrites the earlier value.
    EXPECT_EQ(sim.animation_file, "./Anim/Second.dat");
    // Continue is stored as -1, not 1, and is accepted with a capital letter.
    EXPECT_EQ(sim.continue_on_no_convergence, -1);
    EXPECT_EQ(sim.convergence_limits, (std::array<double, 3>{1000.0, 1.0, 1e-6}));
    // 7.5 is rounded here, while the solver type 2.9 above is truncated.
    EXPECT_EQ(sim.max_iterations, 8);
    EXPECT_EQ(model.newmark.deltat, 0.01);
    // The step read in the nested newmark block also becomes the model's global time step.
    EXPECT_EQ(model.global_time_step, 0.01);
}

TEST(SimulationBlock, RoundsWholeNumbers) {
    struct round_case {
        const char* line;
        int max_iterations;
        int solver_type;
    };
    // Iteration counts round with halves away from zero (-2.5 gives -3), while solver types drop
    // the fraction (-2.9 gives -2). The field a case does not set keeps its start value, 100 or 1.
    const std::vector<round_case> cases = {
        {"max_iterations -2.5 ;", -3, 1}, {"max_iterations 2.5 ;", 3, 1},  {"max_iterations 7.49 ;", 7, 1},
        {"solvertype -2.9 ;", 100, -2},   {"solvertype 3.0 ;", 100, 3},   {"max_iterations 2.0 ;", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        multibody::multibody_model model;
        read_block(std::string("time_stop 1 ;\n") + c.line + "\nend ;\n", model);
        EXPECT_EQ(model.simulation.max_iterations, c.max_iterations);
        EXPECT_EQ(model.simulation.solver_type, c.solver_type);
    }
}

// A solver type or iteration count that no truncation or rounding makes a
// whole number of the int32 range refuses the model at its line: read on, the
// block's later lines would be taken for other commands.
TEST(SimulationBlock, WholeNumberWordsThatAreNoneRefuseTheModelAtTheirLine) {
    // The limits apply to the converted number: 2147483647.5 rounds to 2147483648, one too many,
    // and -2147483649.5 truncates to -2147483649, one too low. The exponent of 1d400 exceeds a
    // double's range, yet it is reported as too large, not as unreadable.
    const struct {
        std::string line, message;
    } cases[] = {
        {"solvertype two ;", "solvertype - the solver type two is not a whole number"},
        {"solvertype nan ;", "solvertype - the solver type nan is not a whole number"},
        {"solvertype 1d400 ;", "solvertype - the solver type 1d400 is above 2147483647"},
        {"solvertype -2147483649.5 ;", "solvertype - the solver type -2147483649.5 is below -2147483648"},
        {"max_iterations many ;", "max_iterations - the iteration count many is not a whole number"},
        {"max_iterations 3e9 ;", "max_iterations - the iteration count 3e9 is above 2147483647"},
        {"max_iterations 2147483647.5 ;", "max_iterations - the iteration count 2147483647.5 is above 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto log = k2test::refusal_lines("time_stop 1 ;\n" + c.line + "\nsolver_relax 0.5 ;\nend ;\n", "s.kmf",
                                               [](multibody::command_file_type*& current) {
                                                   multibody::multibody_model model;
                                                   multibody::read_simulation_block(current, model);
                                               });
        // The single expected line also shows that neither solver_relax nor the closing success
        // message is reached.
        EXPECT_EQ(log, lines{" *** ERROR *** Error reading parameters in command line: " + c.message +
                             ". Line number: 2 Masterfile name: s.kmf"});
    }
}

TEST(SimulationBlock, BadValuesKeepStoredSettings) {
    multibody::multibody_model model;
    // Both values are set beforehand so that a failed read which reset or cleared them would show.
    model.simulation.time_stop = 5.0;
    model.simulation.solver_relax = 0.5;
    const auto log = read_block(
        "convergence_limits 1e-3 ;\n"
        "time_stop soon ;\n"
        "solver_relax x ;\n"
        "on_no_convergence maybe ;\n"
        "end ;\n",
        model);
    // Reading goes on after each bad line. The short convergence_limits logs three lines,
    // on_no_convergence two and the others one each. The last line appears because a time_stop
    // that fails to parse does not count as present, even though the model already holds 5.0.
    EXPECT_EQ(log, (lines{" *** ERROR *** Not correct number of parameters in command line",
                          " *** ERROR *** Error reading parameters in command line: convergence_limits 1e-3",
                          simulation_line_error(1),
                          " *** ERROR *** Error reading parameters in command line: time_stop soon",
                          " *** ERROR *** Error reading parameters in command line: solver_relax x",
                          " Error reading on_no_covergence parameter",
                          " Error in command line 4 Masterfile name: s.kmf",
                          " *** ERROR *** Not all needed Simulation commands present - error"}));
    // One value out of three stores nothing, so the first limit stays 10.0 instead of becoming
    // 1e-3.
    EXPECT_EQ(model.simulation.convergence_limits, (std::array<double, 3>{10.0, 1.0, 1e-7}));
    EXPECT_EQ(model.simulation.max_iterations, 100);
    EXPECT_EQ(model.simulation.time_stop, 5.0);
    EXPECT_EQ(model.simulation.solver_relax, 0.5);
}

TEST(SimulationBlock, UnknownSubBlockEndsTheBlockAtItsEnd) {
    multibody::multibody_model model;
    std::string after;
    const auto log = read_block(
        "time_stop 10 ;\n"
        "begin wake ;\n"
        "  nsource 5 ;\n"
        "end ;\n"
        "end ;\n",
        model, &after);
    // The unknown block is not skipped: its contents are read as simulation commands, so nsource
    // is reported too, and its "end" closes the simulation block. Success is still logged because
    // time_stop was read.
    EXPECT_EQ(log, (lines{simulation_line_error(2) + " - unknown block: wake",
                          simulation_line_error(3) + " - unknown command: nsource",
                          " Simulation commands read with succes"}));
    EXPECT_EQ(after, "end");  // the simulation block's own "end" is left to the master reader
}

}  // namespace
