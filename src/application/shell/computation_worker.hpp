#pragma once
// The shell's side of a computation's worker thread: the computation layer's
// worker_port carried out by the run control's protocol (run_control.hpp).
// The computation's start routine starts its body through it; the body's
// progress titles, repaints, error flag and end of the progress dialog go to
// the run control, so the command and its progress dialog see them as for
// every other worker.
#include <functional>
#include <string>

#include "application/shell/run_control.hpp"
#include "computation/analysis/compute_modal.hpp"

namespace application {

class run_control_worker final : public computation::worker_port {
public:
    explicit run_control_worker(run_control& run) : run_(run) {}

    void start(std::function<void()> body) override;
    bool running() const override;
    void begin_point(int k, const std::string& title) override;
    void show_title(const std::string& title) override;
    void finish_point(int k) override;
    void set_error() override;
    void refuse() override;
    void end() override;

private:
    run_control& run_;
};

}  // namespace application
