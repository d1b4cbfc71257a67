#pragma once
// A worker port that runs the body on the calling thread and records what the
// worker reports; the progress titles go to the log as the shell's do. A
// hook on begin_point can cancel the run at a chosen point.
#include <functional>
#include <string>
#include <vector>

#include "computation/model/worker_port.hpp"
#include "numerics/log.hpp"

namespace computation::testing {

class recording_worker final : public worker_port {
public:
    void start(std::function<void()> body) override {
        run = true;
        body();
    }
    bool running() const override { return run; }
    void begin_point(int k, const std::string& title) override {
        titles.push_back(title);
        numerics::log_text(title);
        if (cancel_at == k) run = false;
    }
    void finish_point(int k) override {
        if (run) finished.push_back(k);
    }
    void set_error() override { error = true; }
    void end() override {
        if (run) ended_ok = true;
        run = false;
    }

    bool run = false;
    int cancel_at = 0;   // begin_point(cancel_at) clears the run flag
    bool error = false;
    bool ended_ok = false;
    std::vector<std::string> titles;
    std::vector<int> finished;
};

}  // namespace computation::testing
