#include "application/shell/run_control.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "application/shell/progress_dialog.hpp"
#include "fake_ui.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

using namespace application;
using namespace std::chrono_literals;

std::string title_of(int k, int n) {
    return "Processing computation no. " + std::to_string(k) + " of " + std::to_string(n);
}

// The title as a log line, after the record's leading blank.
std::string logged_title(int k, int n) {
    std::string line(1, ' ');
    line += title_of(k, n);
    return line;
}

// Waits (bounded) until the condition holds; the worker and the test's GUI loop hand over through it.
template <class Condition>
bool wait_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class worker_protocol : public ::testing::Test {
protected:
    void SetUp() override { run.main_window = &window; }
    void TearDown() override { stop_worker(run); }

    // The worker loop every computation follows; `compute` is the work of one point.
    void start_points(int n, std::function<void(int)> compute) {
        start_worker(run, [this, n, compute] {
            for (int k = 1; k <= n && worker_running(run); ++k) {
                begin_point(run, k, title_of(k, n));
                compute(k);
                finish_point(run, k);
            }
            end_worker(run);
        });
    }

    numerics::log_capture capture;
    k2test::fake_window window;
    k2test::fake_dialogs dialogs{window};
    run_control run;
};

TEST_F(worker_protocol, five_points_move_the_bar_by_repaints_and_close_the_dialog_with_ok) {
    run.progress_range = 5;
    // The GUI repaints once per invalidation; the worker waits for the repaint
    // of each finished point before it goes on, so every position is seen once.
    std::atomic<int> repainted{-1};
    int seen_invalidations = 0;
    dialogs.on_idle = [&](k2test::fake_dialog_window&, dialog_procedure&) {
        if (window.invalidations.load() == seen_invalidations) return;
        seen_invalidations = window.invalidations.load();
        update_progress_bar(run);
        repainted = run.last_finished_point.load();
    };
    start_worker(run, [&] {
        for (int k = 1; k <= 5 && worker_running(run); ++k) {
            begin_point(run, k, title_of(k, 5));
            finish_point(run, k);
            ASSERT_TRUE(wait_until([&] { return repainted.load() == k; }));
        }
        end_worker(run);
    });

    EXPECT_EQ(run_progress_dialog(run, dialogs), id_ok);
    EXPECT_FALSE(worker_running(run));
    EXPECT_TRUE(run.redraw.load());
    EXPECT_EQ(run.last_finished_point.load(), 5);
    EXPECT_EQ(dialogs.dialog.positions[progress_bar_id], (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(dialogs.dialog.ranges[progress_bar_id], (std::pair<int, int>{0, 5}));
    std::vector<std::string> titles;
    for (int k = 1; k <= 5; ++k) titles.push_back(title_of(k, 5));
    EXPECT_EQ(dialogs.dialog.titles, titles);
    std::vector<std::string> lines;
    for (const auto& title : titles) lines.push_back(" " + title);
    EXPECT_EQ(capture.lines(), lines);
}

TEST_F(worker_protocol, cancel_stops_the_worker_at_the_next_point_boundary) {
    run.progress_range = 5;
    run.last_finished_point = 0;
    std::atomic<bool> cancelled{false};
    dialogs.on_idle = [&](k2test::fake_dialog_window& dialog, dialog_procedure& procedure) {
        if (run.last_finished_point.load() == 2 && !cancelled) {
            cancelled = true;
            procedure.on_command(dialog, id_cancel, notify_clicked);
        }
    };
    // Point 3 is still being computed when the user cancels; it ends normally afterwards.
    start_points(5, [&](int k) {
        if (k == 3) {
            ASSERT_TRUE(wait_until([&] { return cancelled.load(); }));
        }
    });

    EXPECT_EQ(run_progress_dialog(run, dialogs), id_cancel);
    EXPECT_FALSE(worker_running(run));
    run.worker.join();
    window.pump();  // calls the worker queued after the cancel find no dialog
    EXPECT_EQ(run.last_finished_point.load(), 2) << "the point finished after Cancel is not reported";
    EXPECT_EQ(capture.count("Processing computation no."), 3);
    EXPECT_FALSE(capture.contains(title_of(4, 5)));
    EXPECT_EQ(run.progress_window, nullptr);
}

TEST_F(worker_protocol, a_run_that_ends_before_the_dialog_is_shown_still_closes_it) {
    run.progress_range = 2;
    start_points(2, [](int) {});
    ASSERT_TRUE(wait_until([&] { return !worker_running(run); }));
    // Its queued close is still waiting; the dialog must close by itself.
    EXPECT_EQ(run_progress_dialog(run, dialogs), id_ok);
    EXPECT_TRUE(dialogs.dialog.ended);

    // The stale close of that run reaches the next run's dialog and must leave it open.
    std::atomic<bool> go{false};
    int idle_rounds = 0;
    dialogs.on_idle = [&](k2test::fake_dialog_window&, dialog_procedure&) {
        if (++idle_rounds == 3) go = true;
    };
    start_points(1, [&](int) { ASSERT_TRUE(wait_until([&] { return go.load(); })); });
    EXPECT_EQ(run_progress_dialog(run, dialogs), id_ok);
    EXPECT_TRUE(go.load()) << "the second dialog was closed by the first run's queued close";
    EXPECT_EQ(run.last_finished_point.load(), 1);
}

TEST_F(worker_protocol, a_failing_worker_sets_the_error_flag_and_still_closes_with_ok) {
    run.progress_range = 3;
    start_worker(run, [this] {
        begin_point(run, 1, title_of(1, 3));
        numerics::log("*** ERROR *** no convergence");
        run.error = true;
        end_worker(run);
    });
    EXPECT_EQ(run_progress_dialog(run, dialogs), id_ok);
    EXPECT_TRUE(run.error.load());
    EXPECT_EQ(run.last_finished_point.load(), 0);
}

// A body that throws (a store too large for the memory, a broken contract)
// ends its run as a failed run; the next run starts and finishes as usual.
TEST_F(worker_protocol, a_throwing_worker_ends_its_run_with_its_reason_and_the_next_run_works) {
    struct failure {
        std::function<void()> raise;
        std::string line;
    };
    const std::vector<failure> failures = {
        {[] { throw std::bad_alloc(); }, " *** ERROR *** Not enough memory for this computation"},
        {[] { throw std::length_error("vector::_M_default_append"); }, " *** ERROR *** vector::_M_default_append"},
        {[] { throw 7; }, " *** ERROR *** Unexpected failure of this computation"},
        // A model error's thrower logs its line; the run adds none.
        {[] { numerics::stop_program_logged("Singular effective matrix in structure time step"); },
         " *** ERROR *** Singular effective matrix in structure time step"},
        // One that logged no error line gets its reason logged by the run.
        {[] { numerics::stop_program("Mann turbulence file u.bin cannot be opened"); },
         " *** ERROR *** Mann turbulence file u.bin cannot be opened"},
        // One that carries the line its thrower logged: the run adds none.
        {[] {
             const numerics::error_lines_since lines;
             numerics::log("*** ERROR *** Constraint solver did not converge: residual = ", 0.5);
             numerics::stop_program_after_log("constraint solver did not converge", lines);
         },
         " *** ERROR *** Constraint solver did not converge: residual = 0.5"},
        // One whose scope saw no error line: the run logs the reason.
        {[] {
             const numerics::error_lines_since lines;
             numerics::stop_program_after_log("constraint solver did not converge", lines);
         },
         " *** ERROR *** constraint solver did not converge"},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.line);
        capture.clear();
        run.error = false;
        run.progress_range = 3;
        start_points(3, [&](int k) {
            if (k == 2) f.raise();
        });
        EXPECT_EQ(run_progress_dialog(run, dialogs), id_ok);
        EXPECT_TRUE(run.error.load());
        EXPECT_FALSE(worker_running(run));
        EXPECT_EQ(run.last_finished_point.load(), 1) << "the points before the failure stay";
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{logged_title(1, 3), logged_title(2, 3), f.line}));

        run.error = false;
        start_points(2, [](int) {});
        EXPECT_EQ(run_progress_dialog(run, dialogs), id_ok);
        EXPECT_FALSE(run.error.load());
        EXPECT_EQ(run.last_finished_point.load(), 2);
    }
}

TEST_F(worker_protocol, a_new_start_waits_for_the_previous_worker) {
    std::atomic<bool> first_done{false};
    start_worker(run, [&] {
        std::this_thread::sleep_for(50ms);
        first_done = true;
    });
    run.run = false;  // as after Cancel: the first worker is still busy
    start_worker(run, [] {});
    EXPECT_TRUE(first_done.load());
    EXPECT_EQ(run.worker_thread_id, run.worker.get_id());
    EXPECT_TRUE(worker_running(run));
}

// A call the worker posts to the GUI thread that fails there fails as a
// command does: the log names it, one box says so, and the progress dialog
// still closes.
TEST_F(worker_protocol, a_posted_call_that_fails_names_itself_in_the_log_and_the_box) {
    struct untitled_dialog : k2test::fake_dialog_window {
        void set_title(const std::string&) override { throw std::runtime_error("no title"); }
    } dialog;
    k2test::fake_messages messages;
    run.messages = &messages;
    run.progress_window = &dialog;
    // The worker's two calls, made here as a worker makes them.
    run.run = true;
    run.progress_generation = run.generation.load();
    begin_point(run, 1, title_of(1, 1));
    end_worker(run);
    EXPECT_EQ(window.pump(), 2);
    EXPECT_TRUE(capture.contains("*** ERROR *** Showing the progress of the computation failed: no title"))
        << ::testing::PrintToString(capture.lines());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "Showing the progress of the computation failed. Please see log-file!");
    EXPECT_EQ(messages.boxes[0].caption, "Korvalin2");
    EXPECT_EQ(dialog.result, id_ok);
}

}  // namespace
