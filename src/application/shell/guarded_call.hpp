#pragma once
// The guard that every event of the window's thread runs under: a command, a
// paint, a mouse action, and every call the main window posts to itself.
// Whatever the action throws ends that action only; the log gets
// "*** ERROR *** ", what failed and the exception's text (unless a model
// error carries the line its thrower logged), and one box says
// that it failed and points to the log file. The program goes on with the
// open model and its results.
#include <functional>
#include <string>
#include <string_view>

namespace application {

class message_port;
class window_port;

// For a handler of the window's thread, inside its catch block: logs
// "*** ERROR *** <subject> failed: " and the exception's text ("not enough
// memory" when it is one, "for an unknown reason" without a text), except for
// a numerics::model_error that carries the error lines its thrower logged
// (numerics::log_refusal). True when the failure is out of memory.
bool log_current_failure(std::string_view subject);

// Runs the call; what it throws ends it and is logged as above, with no box.
void run_logging_failure(std::string_view subject, const std::function<void()>& call);

// What failed, as the log line and the box name it.
struct failure_subject {
    std::string log;  // Command 30028 (File > Save modal amplitudes > Structural modes...)
    std::string box;  // The command "File > Save modal amplitudes > Structural modes..."
};

// Runs the action under the guard. The box is "<box> failed. Please see
// log-file!" ("Not enough memory: <box> failed. ..." after an allocation
// failure); with `box_later` (during a paint) it is posted to the window and
// shown once the paint is over. False when the action threw.
bool run_guarded(window_port* window, message_port& messages, const failure_subject& subject,
                 const std::function<void()>& action, bool box_later = false);

// Any thread: posts the call to the main window; it runs later in the GUI
// thread under the guard, failing as a command does.
void post_guarded(window_port& window, message_port& messages, failure_subject subject, std::function<void()> call);

}  // namespace application
