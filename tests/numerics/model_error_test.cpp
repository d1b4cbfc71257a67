#include "numerics/model_error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "numerics/log.hpp"

namespace {

// What the log holds after a command that logged `before` and then ended
// with the refusal, caught as every catcher catches one.
std::vector<std::string> caught(const std::function<void()>& before, const std::function<void()>& refusal) {
    numerics::log_capture capture;
    const long long errors_at_start = numerics::error_lines_logged();
    try {
        if (before) before();
        refusal();
        ADD_FAILURE() << "no model_error";
    } catch (const numerics::model_error& e) {
        numerics::log_refusal(e, errors_at_start);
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
        {"stopped after its error lines", error_line, [] { numerics::stop_program_after_log("no body at node 99"); },
         {" *** ERROR *** Node 99 of main body tower not found"}},
        // A mark that no error line backs: the reason is logged all the same.
        {"marked logged after a plain line only", plain,
         [] { numerics::stop_program_after_log("Error opening file: part.kmf"); },
         {" Error opening file: part.kmf", " *** ERROR *** Error opening file: part.kmf"}},
        {"thrown marked logged after nothing", {}, [] { throw numerics::model_error("no body at node 99", true); },
         {" *** ERROR *** no body at node 99"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caught(c.before, c.refusal), c.lines);
    }
}

// An error line logged before the command began does not stand for the
// refusal's line.
TEST(ModelError, OnlyErrorLinesOfTheCommandCount) {
    numerics::log_capture capture;
    numerics::log("*** ERROR *** an earlier command's line");
    const long long errors_at_start = numerics::error_lines_logged();
    try {
        numerics::stop_program_after_log("section file missing: ./st.dat");
    } catch (const numerics::model_error& e) {
        EXPECT_TRUE(e.line_logged());
        numerics::log_refusal(e, errors_at_start, "Command 30016 failed: ");
    }
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** an earlier command's line",
                                                         " *** ERROR *** Command 30016 failed: section file missing: "
                                                         "./st.dat"}));
}

}  // namespace
