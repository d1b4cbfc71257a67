#include "numerics/model_error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "numerics/log.hpp"

namespace {

// What the log holds after a command that logged `before` and then ended
// with the refusal, caught as every catcher catches one.
std::vector<std::string> caught(const std::function<void()>& before, const std::function<void()>& refusal,
                                std::string_view context = {}) {
    numerics::log_capture capture;
    try {
        if (before) before();
        refusal();
        ADD_FAILURE() << "no model_error";
    } catch (const numerics::model_error& e) {
        numerics::log_refusal(e, context);
    }
    return capture.lines();
}

TEST(ModelError, TheLogHoldsOneErrorLineNamingTheCauseHoweverTheThrowerEnds) {
    const auto plain = [] { numerics::log("Error opening file: part.kmf"); };
    const auto error_line = [] { numerics::log("*** ERROR *** Node 99 of main body tower not found"); };
    const struct {
        const char* name;
        std::function<void()> before;
        std::function<void()> refusal;
        std::vector<std::string> lines;
    } cases[] = {
        {"stopped after a plain line", plain, [] { numerics::stop_program("Error opening file: part.kmf"); },
         {" Error opening file: part.kmf", " *** ERROR *** Error opening file: part.kmf"}},
        {"stopped after nothing", {}, [] { numerics::stop_program("Gauss rule order 21"); },
         {" *** ERROR *** Gauss rule order 21"}},
        {"thrown plainly", {}, [] { throw numerics::model_error("Box file u.bin missing"); },
         {" *** ERROR *** Box file u.bin missing"}},
        {"stopped with its own line", {}, [] { numerics::stop_program_logged("Main body not found, name: wing"); },
         {" *** ERROR *** Main body not found, name: wing"}},
        {"stopped with a line in its own words", error_line,
         [] {
             numerics::stop_program_after_line("time step must be positive",
                                               "*** ERROR *** Time step must be positive: deltat = ", -0.5);
         },
         {" *** ERROR *** Node 99 of main body tower not found",
          " *** ERROR *** Time step must be positive: deltat = -0.5"}},
        // Its items make a record that is no error line: the reason follows.
        {"stopped with a plain line in its own words", {},
         [] { numerics::stop_program_after_line("Mann box u.bin missing", "Mann box ", "u.bin", " missing"); },
         {" Mann box u.bin missing", " *** ERROR *** Mann box u.bin missing"}},
        {"stopped after its error lines", {},
         [&error_line] {
             const numerics::error_lines_since lines;
             error_line();
             numerics::stop_program_after_log("no body at node 99", lines);
         },
         {" *** ERROR *** Node 99 of main body tower not found"}},
        // A scope that saw no error line carries none: the reason is logged
        // all the same.
        {"after a plain line only", {},
         [&plain] {
             const numerics::error_lines_since lines;
             plain();
             numerics::stop_program_after_log("Error opening file: part.kmf", lines);
         },
         {" Error opening file: part.kmf", " *** ERROR *** Error opening file: part.kmf"}},
        // An error line of the same command, logged before the thrower's
        // scope began, is no line of this refusal.
        {"after nothing, an unrelated error line earlier in the command", error_line,
         [] {
             const numerics::error_lines_since lines;
             numerics::stop_program_after_log("no element 12 in main body blade1", lines);
         },
         {" *** ERROR *** Node 99 of main body tower not found", " *** ERROR *** no element 12 in main body blade1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caught(c.before, c.refusal), c.lines);
    }
}

// A line the worker logs while the window's thread is inside its scope is
// the worker's own: the window's refusal still logs its reason, and the
// worker's scope counts its line.
TEST(ModelError, AnErrorLineOfAnotherThreadIsNotTheThrowersLine) {
    long long worker_count = -1;
    const auto lines = caught({}, [&worker_count] {
        const numerics::error_lines_since lines;
        std::thread worker([&worker_count] {
            const numerics::error_lines_since own;
            numerics::log("*** ERROR *** Constraint solver did not converge: residual = ", 0.5);
            worker_count = own.count();
        });
        worker.join();
        numerics::stop_program_after_log("Timoshenko section data missing: ./st.dat", lines);
    });
    EXPECT_EQ(worker_count, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{" *** ERROR *** Constraint solver did not converge: residual = 0.5",
                                               " *** ERROR *** Timoshenko section data missing: ./st.dat"}));
}

// The catcher's context stands before a reason it logs, and nowhere when the
// thrower logged the line.
TEST(ModelError, TheCatchersContextPrefixesOnlyTheReasonItLogs) {
    EXPECT_EQ(caught({}, [] { numerics::stop_program("section file missing: ./st.dat"); }, "Command 30016 failed: "),
              std::vector<std::string>{" *** ERROR *** Command 30016 failed: section file missing: ./st.dat"});
    EXPECT_EQ(caught({}, [] { numerics::stop_program_logged("Singular effective matrix in structure time step"); },
                     "Command 30016 failed: "),
              std::vector<std::string>{" *** ERROR *** Singular effective matrix in structure time step"});
}

}  // namespace
