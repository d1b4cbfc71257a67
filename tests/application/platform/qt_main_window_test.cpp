/*
 * Runs the program shell on a Qt window and checks title, drawing, menus, shortcuts and calls that
 * come from worker threads. For most tests run_program builds the platform, state and shell,
 * queues the check on a timer and then enters win_main, so the check runs inside the live message
 * loop and the Exit command ends it. The test of a failing posted call builds the same set-up
 * itself, with its own log capture and a watch for the message box. Nothing may block the GUI
 * thread while it waits for queued work, because that thread is the one that runs it.
 */
#include "application/platform/qt_main_window.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "application/platform/qt_platform.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "numerics/log.hpp"
#include "qt_test_app.hpp"

namespace {

using namespace application;

constexpr const char* banner = "Korvalin2 (Version 2.15 revision dev0.78ed812) [IA-32]";

// The program as main() starts it, on the real window system; `check` runs
// inside the message loop, and the window is closed afterwards through Exit.
void run_program(const std::function<void(program&, platform::qt_platform&)>& check, bool real_window = false) {
    // The application must exist before the platform and the timer below. `real_window` has an
    // effect just on the call that creates the application; later calls in the process get the one
    // already there.
    k2test::test_app(real_window);
    platform::qt_platform desktop;
    program_state state;
    program shell(state, desktop.ports());
    // Queued first because win_main blocks until Exit; the timer fires from its loop. An ASSERT
    // that fails inside `check` returns from `check` alone, so Exit is still sent and the loop
    // still ends.
    k2test::when_idle([&] {
        check(shell, desktop);
        shell.on_command(cmd_exit);
    }, 300);
    numerics::log_capture capture;
    EXPECT_EQ(shell.win_main(), 0);
    EXPECT_TRUE(capture.contains("Continue log"));
}

TEST(qt_main_window, screenshot_shows_the_banner_title_white_client_area_and_the_start_up_menu) {
    run_program([](program&, platform::qt_platform& desktop) {
        platform::qt_main_window* window = desktop.main_window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle().toStdString(), banner);

        const QImage shot = window->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        shot.save("main_window.png");
        // The geometry is used directly as pixel positions in the grabbed image. One probe is the
        // centre, the other lies 5 pixels in from the lower left corner, so a canvas painted white
        // just in part is noticed.
        const QRect client = window->canvas()->geometry();
        EXPECT_EQ(shot.pixelColor(client.center()), QColor(Qt::white));
        EXPECT_EQ(shot.pixelColor(client.left() + 5, client.bottom() - 5), QColor(Qt::white));

        // Menu states as drawn: only three items can be chosen after start-up.
        std::vector<int> usable;
        // The usable ids are collected in the order of menu_items(), so the expected list follows
        // the menu and is not sorted by number.
        for (const menu_node* item : menu_items()) {
            QAction* action = window->menu_action(item->id);
            ASSERT_NE(action, nullptr) << item->id;
            EXPECT_EQ(action->text().toStdString(), item->text);
            EXPECT_EQ(action->isCheckable(), is_toggle_item(item->id)) << item->id;
            if (action->isEnabled()) usable.push_back(item->id);
        }
        EXPECT_EQ(usable, (std::vector<int>{30063, 30001, 30015}));
        // QAction knows just enabled or disabled, so the finer state is asked from the window
        // itself.
        EXPECT_EQ(window->menu_item_state(30016), menu_state::inactive);

        QStringList titles;
        for (QAction* top : window->menuBar()->actions()) titles << top->text();
        EXPECT_EQ(titles, (QStringList{"&File", "Model", "&Computation", "&Plot", "&Tools", "&Help"}));
    }, true);
}

TEST(qt_main_window, menu_states_checks_and_accelerators_reach_the_shell) {
    run_program([](program& shell, platform::qt_platform& desktop) {
        platform::qt_main_window* window = desktop.main_window();
        std::vector<int> commands;
        // The handlers record their id instead of doing the command's work. `id` is captured by
        // value because each handler runs after the loop variable is gone.
        for (int id : {30012, 30015, 30024}) shell.set_command_handler(id, [&commands, id] { commands.push_back(id); });

        window->activateWindow();
        // Qt matches shortcuts against the active window, so key clicks sent before activation
        // could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_F1);
        QTest::keyClick(window, Qt::Key_Slash, Qt::AltModifier);
        EXPECT_EQ(commands, (std::vector<int>{30012, 30015}));

        // A greyed item cannot be chosen; an enabled and checked one keeps the shell's check mark.
        commands.clear();
        window->enable_menu_item(30024, menu_state::greyed);
        window->menu_action(30024)->trigger();
        EXPECT_TRUE(commands.empty());
        window->enable_menu_item(30024, menu_state::enabled);
        window->check_menu_item(30024, true);
        // Triggering a checkable QAction flips its check mark by itself. The recording handler
        // does not touch the mark, so finding it still set afterwards shows that the window puts
        // the shell's value back.
        window->menu_action(30024)->trigger();
        EXPECT_EQ(commands, std::vector<int>{30024});
        EXPECT_TRUE(window->menu_action(30024)->isChecked());
        EXPECT_TRUE(window->menu_item_checked(30024));
        window->check_menu_item(30024, false);
        EXPECT_FALSE(window->menu_action(30024)->isChecked());
        // Unchecking a plain command (as every model open does) leaves it without a check box.
        window->check_menu_item(30062, false);
        EXPECT_FALSE(window->menu_action(30062)->isCheckable());
    });
}

TEST(qt_main_window, worker_calls_run_in_the_gui_thread_and_invalidate_repaints) {
    run_program([](program& shell, platform::qt_platform& desktop) {
        platform::qt_main_window* window = desktop.main_window();
        int paints = 0;
        shell.state().run.redraw = true;
        shell.paint_diagrams = [&](painter& p) {
            ++paints;
            EXPECT_EQ(p.client_rect().width(), window->canvas()->width());
        };
        std::thread::id ran_in;
        std::thread worker([&] {
            // Both calls come from outside the GUI thread, which is blocked in the join below. A
            // post that waited for its call to finish would therefore deadlock here.
            window->post([&] { ran_in = std::this_thread::get_id(); });
            window->invalidate();
        });
        worker.join();
        // The wait turns the event loop, and just then can the posted call and the repaint run.
        QTest::qWait(200);
        // A default thread id equals no running thread, so this also fails if the call never ran.
        EXPECT_EQ(ran_in, std::this_thread::get_id());
        EXPECT_GE(paints, 1);
        // The handler refers to the local `paints`, and the window can be painted again between
        // the end of this check and Exit, so it has to go first.
        shell.paint_diagrams = nullptr;
    });
}

// A call a worker posts to the main window that fails in the GUI thread
// fails as a command does, on the real window system: its log line names it,
// and the box the user sees says so.
TEST(qt_main_window, a_posted_call_that_fails_shows_its_box_and_names_itself_in_the_log) {
    k2test::test_app();
    platform::qt_platform desktop;
    program_state state;
    program shell(state, desktop.ports());
    numerics::log_capture capture;
    std::string shown;
    k2test::when_idle([&] {
        // The watch is set before the worker starts, since the box runs its own modal loop and has
        // to be answered from a timer inside it.
        k2test::when_modal<QMessageBox>([&](QMessageBox& box) {
            shown = box.text().toStdString();
            box.accept();
        });
        std::thread worker([&] {
            post_guarded(*desktop.main_window(), *shell.ports().messages, {"The test call", "The test call"},
                         [] { throw std::runtime_error("it broke"); });
        });
        worker.join();
        // Turns the event loop so that the posted call can run; the recorded text is the sign that
        // the box came up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 10000));
        shell.on_command(cmd_exit);
    }, 300);
    EXPECT_EQ(shell.win_main(), 0);
    EXPECT_EQ(shown, "The test call failed. Please see log-file!");
    EXPECT_TRUE(capture.contains("*** ERROR *** The test call failed: it broke"));
    // The failure must carry the name given to post_guarded and not this more general one.
    EXPECT_FALSE(capture.contains("A queued call of the main window"));
}

}  // namespace
