#pragma once
// The shell's side of a computation's worker run, as the workers of the
// computation layer see it: start of the thread, the run flag, the progress
// title and repaint of each point, the error flag and the end of the progress
// dialog. The shell carries it out by its run control.
#include <functional>
#include <string>

namespace computation {

// The shell's side of a worker run.
class worker_port {
public:
    virtual ~worker_port() = default;
    // GUI thread: joins a previous worker, sets the run flag and runs body on a new thread.
    virtual void start(std::function<void()> body) = 0;
    // Worker: the run flag (false once the user cancelled).
    virtual bool running() const = 0;
    // Worker: point k begins; title goes to the progress dialog and to the log.
    virtual void begin_point(int k, const std::string& title) = 0;
    // Worker: a new title for the progress dialog only (no log line, the
    // current point unchanged). A port without a dialog has nothing to show.
    virtual void show_title(const std::string& title) { static_cast<void>(title); }
    // Worker: point k is finished: last finished point, redraw flag, repaint.
    virtual void finish_point(int k) = 0;
    // Worker: the run failed; the command shows its error box afterwards.
    virtual void set_error() = 0;
    // Worker: the run failed before it changed any store or result (a mode
    // count the model cannot give, a failure before its first point): as
    // set_error, and the command leaves the results, their menu items and
    // the diagrams as they were.
    virtual void refuse() { set_error(); }
    // Worker: end of the run. Unless cancelled: redraw flag set, main window
    // repainted, run flag cleared, progress dialog ended with OK.
    virtual void end() = 0;
};

// "Processing computation no. k of n" in the fixed fields (A,I2,A,I2):
// numbers above 99 show as "**".
std::string progress_title(int k, int n);

}  // namespace computation
