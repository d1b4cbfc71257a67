#include "multibody/aero/aero_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

using multibody::aero_detail::refuse;
using multibody::aero_detail::refuse_with_line;

// The log after a refusal of the aerodynamic start-up, caught as the open
// catches it.
template <class Refusal>
std::vector<std::string> refused(Refusal refusal) {
    numerics::log_capture capture;
    try {
        refusal();
        ADD_FAILURE() << "no model_error";
    } catch (const numerics::model_error& e) {
        numerics::log_refusal(e);
    }
    return capture.lines();
}

// The closing line names no cause: a caller that logged none gets its reason
// before it, and one that logged its line gets nothing more.
TEST(AeroRefusal, TheCauseStandsOnceBeforeTheClosingLine) {
    const std::string closing = " *** ERROR *** The model is not opened";
    EXPECT_EQ(refused([] {
                  const numerics::error_lines_since read_lines;
                  numerics::log("Reading the profile coefficient file");
                  refuse("profile coefficient file not read", read_lines);
              }),
              (std::vector<std::string>{" Reading the profile coefficient file",
                                        " *** ERROR *** profile coefficient file not read", closing}));
    EXPECT_EQ(refused([] { refuse_with_line("pc set not found", "*** ERROR *** Requested profile set ", 7,
                                            " not found in profile coefficient file"); }),
              (std::vector<std::string>{" *** ERROR *** Requested profile set 7 not found in profile coefficient file",
                                        closing}));
}

}  // namespace
