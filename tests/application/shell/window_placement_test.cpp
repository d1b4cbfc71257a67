/*
 * Checks where a dialog lands when it is centred over its owner window. A table drives the
 * position calculation with explicit sizes, then a fake dialog shows that centerwindow applies
 * such a position to a window frame.
 */
#include "application/shell/window_placement.hpp"

#include <gtest/gtest.h>

#include "fake_ui.hpp"

namespace {

using application::extent;
using application::point;
using application::rect;

struct placement_case {
    const char* what;
    rect owner;
    point expected;
};

// A 300 x 80 dialog on a 1280 x 1024 screen.
TEST(centerwindow, centres_over_the_owner_and_keeps_the_dialog_on_the_screen) {
    const rect dialog{0, 0, 300, 80};
    const extent screen{1280, 1024};
    // The centred row gives 100 + (800 - 300) / 2 = 350; the far edges stop at 1280 - 300 = 980
    // and 1024 - 80 = 944.
    const placement_case cases[] = {
        {"centred", {100, 100, 900, 700}, {350, 360}},
        {"owner off the left and top edges", {-500, -400, -100, -100}, {0, 0}},
        {"owner past the right edge", {1100, 100, 1500, 500}, {980, 260}},
        {"owner past the bottom edge", {100, 900, 500, 1300}, {150, 944}},
        {"owner past both far edges", {1200, 1000, 1600, 1400}, {980, 944}},
        // (101 - 300) / 2 truncates toward zero to -99, not -100.
        {"narrow owner, negative half difference", {200, 300, 301, 360}, {101, 290}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(application::centered_position(dialog, c.owner, screen), c.expected) << c.what;
    }
}

TEST(centerwindow, moves_the_dialog_without_resizing_it) {
    k2test::fake_dialog_window dialog;
    // Starts away from the origin, so right and bottom must move along with left and top.
    dialog.frame = {5, 5, 305, 85};
    application::centerwindow(dialog, {100, 100, 900, 700});
    EXPECT_EQ(dialog.frame, (rect{350, 360, 650, 440}));
}

}  // namespace
