/*
 * Checks the progress dialog of a computation on fake windows and without a worker thread: its
 * template, its procedure and the moving of its bar. The run_control object ties these together.
 * Opening the dialog stores the window and the bar's control id in it, Cancel clears its run flag,
 * and update_progress_bar reads the flags and the last finished point from it.
 */
#include "application/shell/progress_dialog.hpp"

#include <gtest/gtest.h>

#include "fake_ui.hpp"

namespace {

using namespace application;

TEST(progress_dialog, resource_has_no_caption_a_bar_and_a_cancel_button) {
    const dialog_template dialog = progress_dialog_template();
    EXPECT_EQ(dialog.name, "113");
    EXPECT_TRUE(dialog.caption.empty());
    ASSERT_EQ(dialog.controls.size(), 2u);
    EXPECT_EQ(dialog.controls[0].kind, control_kind::progress_bar);
    EXPECT_EQ(dialog.controls[0].id, 1022);
    EXPECT_EQ(dialog.controls[1].kind, control_kind::push_button);
    EXPECT_EQ(dialog.controls[1].id, 2);
    EXPECT_EQ(dialog.controls[1].text, "&Cancel");
    // The bar runs across the top, the button sits below it.
    EXPECT_LT(dialog.controls[0].y + dialog.controls[0].height, dialog.controls[1].y);
}

TEST(progress_dialog, initialisation_centres_sets_the_range_and_registers_the_window) {
    k2test::fake_window window;
    run_control run;
    run.main_window = &window;
    run.run = true;  // a worker is running
    run.progress_range = 12;
    // Starts at zero so that the 1022 expected below must have been written by on_init.
    run.progress_control_id = 0;

    k2test::fake_dialog_window dialog;
    display_progress_proc procedure(run);
    EXPECT_TRUE(procedure.on_init(dialog));
    EXPECT_TRUE(dialog.moved);
    // The spare width 800 - 300 = 500 is halved to 250, and the offset of 100 gives a left edge of
    // 350.
    EXPECT_EQ(dialog.frame.left, (800 - 300) / 2 + 100);
    EXPECT_EQ(run.progress_control_id, 1022);
    EXPECT_EQ(dialog.ranges[1022], (std::pair<int, int>{0, 12}));
    // The bar is set to 0 once on opening, before any point is finished.
    EXPECT_EQ(dialog.positions[1022], std::vector<int>{0});
    EXPECT_EQ(run.progress_window, &dialog);
    EXPECT_EQ(window.invalidations.load(), 1);
    EXPECT_FALSE(dialog.ended);
    run.run = false;
}

TEST(progress_dialog, cancel_closes_with_two_and_clears_the_run_flag) {
    k2test::fake_window window;
    run_control run;
    run.main_window = &window;
    run.run = true;
    k2test::fake_dialog_window dialog;
    display_progress_proc procedure(run);
    procedure.on_init(dialog);

    EXPECT_FALSE(procedure.on_command(dialog, 1, notify_clicked)) << "only Cancel is handled";
    EXPECT_FALSE(procedure.on_command(dialog, id_cancel, 1)) << "only with notification 0";
    EXPECT_TRUE(procedure.on_command(dialog, id_cancel, notify_clicked));
    EXPECT_TRUE(dialog.ended);
    EXPECT_EQ(dialog.result, id_cancel);
    EXPECT_FALSE(run.run.load());
    // The first invalidation comes from on_init, the second from Cancel; the two refused commands
    // above add none.
    EXPECT_EQ(window.invalidations.load(), 2);
}

TEST(progress_dialog, repaint_moves_the_bar_only_with_redraw_and_run_flags_set) {
    k2test::fake_window window;
    run_control run;
    run.main_window = &window;
    k2test::fake_dialog_window dialog;
    run.progress_window = &dialog;
    run.last_finished_point = 4;

    const struct {
        bool redraw, running;
        bool moves;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        // The rows share one dialog, so positions from an earlier row would otherwise count in the
        // next.
        dialog.positions.clear();
        run.redraw = c.redraw;
        run.run = c.running;
        update_progress_bar(run);
        EXPECT_EQ(dialog.positions[1022], c.moves ? std::vector<int>{4} : std::vector<int>{})
            << "redraw " << c.redraw << " run " << c.running;
    }
    run.run = false;
}

}  // namespace
