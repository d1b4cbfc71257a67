/*
 * Checks that write_textversion stores the version banner in the run record and logs it as a
 * single line.
 */
#include "application/shell/write_version.hpp"

#include <gtest/gtest.h>

#include "application/shell/run_control.hpp"
#include "numerics/log.hpp"

namespace {

TEST(write_textversion, builds_the_banner_and_writes_it_as_the_first_log_line) {
    // Has to exist before the call, so that the line written there is collected.
    numerics::log_capture capture;
    application::run_control run;
    application::write_textversion(run);

    EXPECT_EQ(run.version_text, "Korvalin2 (Version 2.15 revision dev0.78ed812) [IA-32]");
    EXPECT_EQ(application::version_banner(), run.version_text);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], " Using Korvalin2 (Version 2.15 revision dev0.78ed812) [IA-32]");
}

}  // namespace
