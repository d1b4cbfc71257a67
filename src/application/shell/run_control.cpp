#include "application/shell/run_control.hpp"

#include <cassert>
#include <exception>
#include <new>

#include "application/shell/guarded_call.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace application {

run_control::~run_control() { stop_worker(*this); }

namespace {

// A worker body that threw: its line in the log (a model error has logged
// its own, or log_refusal has), and the run ends as a failed run does (error
// flag, dialog closed) unless it was cancelled already.
void end_failed_worker(run_control& run, const std::string& line) {
    if (!line.empty()) numerics::log(line);
    if (!worker_running(run)) return;
    run.error.store(true, std::memory_order_release);
    end_worker(run);
}

// A call of the worker to the GUI thread, which fails there as a command does.
void post_to_window(run_control& run, const char* what, std::function<void()> call) {
    if (run.messages != nullptr) {
        post_guarded(*run.main_window, *run.messages, {what, what}, std::move(call));
    } else {
        run.main_window->post(std::move(call));
    }
}

}  // namespace

void start_worker(run_control& run, std::function<void()> body) {
    stop_worker(run);
    run.generation.fetch_add(1, std::memory_order_acq_rel);
    run.run.store(true, std::memory_order_release);
    run.worker = std::thread([&run, body = std::move(body)] {
        // Nothing a computation throws may end the program with its unsaved results.
        try {
            body();
        } catch (const std::bad_alloc&) {
            end_failed_worker(run, "*** ERROR *** Not enough memory for this computation");
        } catch (const numerics::model_error& e) {
            numerics::log_refusal(e);
            end_failed_worker(run, {});
        } catch (const std::exception& e) {
            end_failed_worker(run, std::string("*** ERROR *** ") + e.what());
        } catch (...) {
            end_failed_worker(run, "*** ERROR *** Unexpected failure of this computation");
        }
    });
    run.worker_thread_id = run.worker.get_id();
}

void stop_worker(run_control& run) {
    run.run.store(false, std::memory_order_release);
    if (run.worker.joinable()) run.worker.join();
}

bool worker_running(const run_control& run) { return run.run.load(std::memory_order_acquire); }

void begin_point(run_control& run, int k, const std::string& title) {
    run.current_point.store(k, std::memory_order_release);
    show_progress_title(run, title);
    numerics::log(title);
}

void show_progress_title(run_control& run, const std::string& title) {
    assert(run.main_window != nullptr);
    const unsigned generation = run.generation.load(std::memory_order_acquire);
    post_to_window(run, "Showing the progress of the computation", [&run, generation, title] {
        if (run.progress_window != nullptr && run.progress_generation == generation) {
            run.progress_window->set_title(title);
        }
    });
}

void finish_point(run_control& run, int k) {
    assert(run.main_window != nullptr);
    if (!worker_running(run)) return;
    run.last_finished_point.store(static_cast<std::int16_t>(k), std::memory_order_release);
    run.redraw.store(true, std::memory_order_release);
    run.main_window->invalidate();
}

void end_worker(run_control& run) {
    assert(run.main_window != nullptr);
    if (!worker_running(run)) return;  // cancelled: the dialog is already closed
    run.redraw.store(true, std::memory_order_release);
    run.main_window->invalidate();
    const unsigned generation = run.generation.load(std::memory_order_acquire);
    // The dialog is closed by a queued call; if the dialog is not open yet, it
    // sees the cleared run flag when it initialises and closes itself.
    run.run.store(false, std::memory_order_release);
    post_to_window(run, "Closing the progress dialog", [&run, generation] {
        if (run.progress_window != nullptr && run.progress_generation == generation) {
            run.progress_window->end(id_ok);
        }
    });
}

}  // namespace application
