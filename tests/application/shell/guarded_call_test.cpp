/*
 * Runs a table of callables through run_logging_failure and compares the complete captured log
 * with the lines expected of each. The callables throw model errors, a standard exception,
 * bad_alloc and a plain int, and one returns normally.
 */
#include "application/shell/guarded_call.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

// A queued call of the main window runs outside any command: what it throws
// ends it with exactly one error line naming the cause, and the window goes on.
TEST(guarded_call_test, a_failing_queued_call_logs_its_cause_once) {
    // Expected only in the lines for failures whose thrower logged nothing; an error already
    // logged keeps its own text without this prefix.
    const std::string subject = "A queued call of the main window";
    const struct {
        const char* name;
        std::function<void()> call;
        // The whole log expected, in order. Each line starts with the blank that logging puts
        // before the text: "Repainted" is captured as " Repainted".
        std::vector<std::string> lines;
    } cases[] = {
        {"a model error whose thrower logged its line",
         [] { numerics::stop_program_logged("Singular effective matrix in structure time step"); },
         {" *** ERROR *** Singular effective matrix in structure time step"}},
        {"a model error after the thrower's own lines",
         [] {
             // Constructed before the error line is logged, then handed to the throwing call, so
             // that line counts as the report and no second one follows.
             const numerics::error_lines_since lines;
             numerics::log("*** ERROR *** Constraint solver did not converge: residual = ", 0.25);
             numerics::stop_program_after_log("constraint solver did not converge", lines);
         },
         {" *** ERROR *** Constraint solver did not converge: residual = 0.25"}},
        {"a model error for which nothing was logged",
         [] { numerics::stop_program("Timoshenko section data missing: ./st.dat"); },
         {" *** ERROR *** " + subject + " failed: Timoshenko section data missing: ./st.dat"}},
        {"any other exception", [] { throw std::runtime_error("it broke"); },
         {" *** ERROR *** " + subject + " failed: it broke"}},
        {"out of memory", [] { throw std::bad_alloc(); }, {" *** ERROR *** " + subject + " failed: not enough memory"}},
        {"something that is no exception", [] { throw 7; },
         {" *** ERROR *** " + subject + " failed for an unknown reason"}},
        {"a call that succeeds", [] { numerics::log("Repainted"); }, {" Repainted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the lines of earlier cases out of the comparison.
        numerics::log_capture capture;
        EXPECT_NO_THROW(application::run_logging_failure(subject, c.call));
        // Comparing whole vectors makes a repeated line fail as surely as a lost one.
        EXPECT_EQ(capture.lines(), c.lines);
    }
}

}  // namespace
