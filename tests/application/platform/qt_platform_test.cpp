/*
 * Checks the platform's file dialogs, message boxes and progress dialog by answering them as a
 * user would. These dialogs block their caller, so each test first arms a timer that acts on the
 * modal window and then makes the blocking call. The progress tests add a worker thread that
 * reports points through a shared run_control while the dialog runs in the GUI thread. There the
 * worker must be stopped before the fixture goes away.
 */
#include "application/platform/qt_platform.hpp"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "application/platform/qt_dialog.hpp"
#include "application/platform/qt_main_window.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/progress_dialog.hpp"
#include "application/shell/run_control.hpp"
#include "numerics/log.hpp"
#include "qt_test_app.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;
using namespace std::chrono_literals;

// Main-window events that do nothing: the tests drive the window directly.
class quiet_events : public main_window_events {
public:
    void on_create(window_port&) override {}
    void on_command(int) override {}
    void on_paint(painter&) override {}
    void on_left_button_down(point) override {}
    void on_mouse_move(point) override {}
    void on_left_button_up(point) override {}
};

// Brings up the main window in the order class, menu, accelerators, window. A failed ASSERT in
// SetUp keeps the test body from running, so tests can use `window` without a check.
class qt_platform_test : public ::testing::Test {
protected:
    void SetUp() override {
        k2test::test_app();
        ASSERT_TRUE(desktop.register_main_window_class());
        ASSERT_TRUE(desktop.load_menu(main_menu()));
        ASSERT_TRUE(desktop.load_accelerators(accelerator_table()));
        window = desktop.create_main_window("Korvalin", events);
        ASSERT_NE(window, nullptr);
        desktop.show_main_window();
    }

    // Acts on the modal file dialog once it is up.
    void answer_file_dialog(std::function<void(QFileDialog&)> act) { k2test::when_modal<QFileDialog>(std::move(act)); }

    // Declared before `desktop` and so destroyed after it, because the window is created with a
    // reference to these events.
    quiet_events events;
    platform::qt_platform desktop;
    window_port* window = nullptr;
    k2test::scratch_dir scratch;
};

TEST_F(qt_platform_test, open_dialog_accepts_a_new_file_in_an_existing_folder) {
    const auto name = (scratch.path() / "new.frf").string();
    // The filter number counts from 1: the dialog is expected to open with the first entry
    // selected.
    file_dialog_request request{"Save FRF file", {{"Transfer function (*.frf)", "*.frf"}, {"All files(*.*)", "*.*"}}, 1};
    answer_file_dialog([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Save FRF file");
        EXPECT_EQ(dialog.selectedNameFilter(), "Transfer function (*.frf)");
        EXPECT_EQ(dialog.nameFilters(), (QStringList{"Transfer function (*.frf)", "All files(*.*)"}));
        k2test::choose_file(dialog, QString::fromStdString(name));
    });
    const file_dialog_result result = desktop.open_file(request);
    EXPECT_TRUE(result.chosen);
    // Compared as paths, so a different spelling of the separators does not matter.
    EXPECT_EQ(std::filesystem::path(result.path), std::filesystem::path(name));
    EXPECT_EQ(result.error_code, 0);
}

TEST_F(qt_platform_test, save_dialog_keeps_a_name_without_extension_and_cancel_chooses_nothing) {
    const auto name = (scratch.path() / "matrices").string();
    file_dialog_request request{"Save matrices", {{"Matrices. (*.dat)", "*.dat"}, {"All files(*.*)", "*.*"}}, 1};
    answer_file_dialog([&](QFileDialog& dialog) {
        k2test::choose_file(dialog, QString::fromStdString(name));
    });
    file_dialog_result result = desktop.save_file(request);
    EXPECT_TRUE(result.chosen);
    // The exact string is expected back: no ".dat" is added although that filter is selected.
    EXPECT_EQ(result.path, name);

    answer_file_dialog([](QFileDialog& dialog) { dialog.reject(); });
    result = desktop.save_file(request);
    EXPECT_FALSE(result.chosen);
    EXPECT_TRUE(result.path.empty());
    // Cancel is told apart from a failure by its error code of 0.
    EXPECT_EQ(result.error_code, 0);
}

TEST_F(qt_platform_test, message_boxes_return_the_button_pressed) {
    const struct {
        QMessageBox::StandardButton press;
        int expected;
    } cases[] = {{QMessageBox::Yes, id_yes}, {QMessageBox::No, id_no}, {QMessageBox::Cancel, id_cancel}};
    for (const auto& c : cases) {
        // Capturing `c` by reference is sound because message_box returns before the loop moves
        // on.
        k2test::when_modal<QMessageBox>([&](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle(), "Multiple Points");
            EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
            box.button(c.press)->click();
        });
        EXPECT_EQ(desktop.message_box({"Multiple points were found at cursor position. Do you want mode  7?",
                                       "Multiple Points", message_icon::none, message_buttons::yes_no_cancel, false,
                                       true}),
                  c.expected);
    }
    k2test::when_modal<QMessageBox>([](QMessageBox& box) {
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        EXPECT_EQ(box.windowTitle(), "Korvalin2");
        EXPECT_EQ(box.text(), "Error in computing steady state. Please see log-file!");
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        box.button(QMessageBox::Ok)->click();
    });
    // The caller passes the text alone; the icon, title and application modality checked above
    // come from error_box.
    error_box(desktop, "Error in computing steady state. Please see log-file!");
}

// The worker protocol on the real event loop: queued titles and repaints, the
// close from the worker thread, and Cancel.
class qt_progress_test : public qt_platform_test {
protected:
    void SetUp() override {
        // The base set-up comes first, as it creates the window that the run is given here.
        qt_platform_test::SetUp();
        run.main_window = window;
    }
    // The worker uses this fixture's members, so it has to end before they are destroyed, also
    // when a test stops early at a failed ASSERT.
    void TearDown() override { stop_worker(run); }

    void start_points(int n, std::chrono::milliseconds per_point) {
        run.progress_range = static_cast<std::int16_t>(n);
        start_worker(run, [this, n, per_point] {
            // The running flag is read just between points. A cancel during the sleep therefore
            // still reaches finish_point, which must then leave the count alone.
            for (int k = 1; k <= n && worker_running(run); ++k) {
                begin_point(run, k, "Processing computation no. " + std::to_string(k) + " of " + std::to_string(n));
                std::this_thread::sleep_for(per_point);
                finish_point(run, k);
            }
            end_worker(run);
        });
    }

    // Declared before `run`, so the capture outlives the run control.
    numerics::log_capture capture;
    run_control run;
};

TEST_F(qt_progress_test, five_points_end_with_ok_from_the_worker_thread) {
    std::vector<int> bar;
    std::string last_title;
    // Stands in for the main window's repaint, which moves the bar during a run.
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        update_progress_bar(run);
        // The timer may fire while no dialog is up, and then there is no bar to read.
        if (run.progress_window != nullptr) {
            auto* dialog = dynamic_cast<platform::qt_dialog*>(run.progress_window);
            bar.push_back(qobject_cast<QProgressBar*>(dialog->item(progress_bar_id))->value());
            last_title = dialog->windowTitle().toStdString();
        }
    });
    repaint.start(5);
    // Long enough points that the dialog is up well before the run is over,
    // also on a loaded machine.
    start_points(5, 100ms);
    EXPECT_EQ(run_progress_dialog(run, desktop), id_ok);
    repaint.stop();
    EXPECT_EQ(run.last_finished_point.load(), 5);
    EXPECT_EQ(capture.count("Processing computation no."), 5);
    ASSERT_FALSE(bar.empty());
    // The samples may repeat but never go back. The last one need not be 5, since the dialog can
    // close before the timer sees the final points.
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_GE(bar.back(), 3);
    EXPECT_EQ(last_title.rfind("Processing computation no. ", 0), 0u);
}

TEST_F(qt_progress_test, cancel_closes_at_once_and_the_worker_stops_at_a_point_boundary) {
    k2test::when_modal<platform::qt_dialog>([this](platform::qt_dialog& dialog) {
        EXPECT_EQ(run.progress_window, &dialog);
        // With 50 ms for each point this is about two points into a run that would take 2.5 s in
        // full.
        QTest::qWait(100);  // a few points into the run
        QTest::mouseClick(qobject_cast<QPushButton*>(dialog.item(id_cancel)), Qt::LeftButton);
    });
    start_points(50, 50ms);
    EXPECT_EQ(run_progress_dialog(run, desktop), id_cancel);
    EXPECT_FALSE(worker_running(run));
    // Read before the join, while the worker may still be inside a point. The equal value after
    // the join shows that this point was not counted.
    const int finished_at_cancel = run.last_finished_point.load();
    run.worker.join();
    EXPECT_EQ(run.last_finished_point.load(), finished_at_cancel) << "no point is reported after Cancel";
    // Counts points begun, not finished, so it shows that the worker really stopped early out of
    // 50.
    EXPECT_LT(capture.count("Processing computation no."), 10);
}

TEST_F(qt_progress_test, a_run_over_before_the_dialog_opens_closes_it_with_ok) {
    // The loop below sleeps without turning the event loop, so the close that the worker queued is
    // still pending when the dialog opens.
    start_points(2, 0ms);
    while (worker_running(run)) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(run_progress_dialog(run, desktop), id_ok);
    QTest::qWait(50);  // the first run's queued close arrives with no dialog open
    start_points(3, 20ms);
    EXPECT_EQ(run_progress_dialog(run, desktop), id_ok);
    // The same run control is used twice; 3 and not 5 shows that the count starts afresh with the
    // second run.
    EXPECT_EQ(run.last_finished_point.load(), 3);
}

}  // namespace
