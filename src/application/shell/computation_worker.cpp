/*
 * Carries out the worker calls of the computation layer on one run control, held by reference, by
 * forwarding to its functions or setting its atomic flags.
 */
#include "application/shell/computation_worker.hpp"

#include <utility>

namespace application {

void run_control_worker::start(std::function<void()> body) { start_worker(run_, std::move(body)); }

bool run_control_worker::running() const { return worker_running(run_); }

// The qualifier is needed, since the bare name would find this member instead of the namespace
// function.
void run_control_worker::begin_point(int k, const std::string& title) { application::begin_point(run_, k, title); }

void run_control_worker::show_title(const std::string& title) { show_progress_title(run_, title); }

void run_control_worker::finish_point(int k) { application::finish_point(run_, k); }

void run_control_worker::set_error() { run_.error.store(true, std::memory_order_release); }

void run_control_worker::refuse() {
    // Refused is stored before error, so a thread that acquires the error flag from this call also
    // sees the refusal.
    run_.refused.store(true, std::memory_order_release);
    run_.error.store(true, std::memory_order_release);
}

void run_control_worker::end() { end_worker(run_); }

}  // namespace application
