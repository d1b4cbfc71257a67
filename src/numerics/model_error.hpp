#pragma once
// A model input error that leaves no usable model ("the program will stop").
//
// The box that ends such a command points the user to the log, so the log
// must hold an "*** ERROR ***" line that names the cause. The reason carried
// by the exception is that cause, in plain text without the log's
// "*** ERROR *** " prefix, and the exception says whether its line is in the
// log already:
// - stop_program(reason): the thrower has logged no error line naming the
//   cause (nothing, plain lines or console lines only); the catcher logs
//   "*** ERROR *** " and the reason.
// - stop_program_logged(reason): the reason is the one error line; it is
//   logged here, and the catcher adds nothing.
// - stop_program_after_log(reason): the thrower has logged the error lines
//   that name the cause (more than the reason says, or in other words); the
//   catcher adds nothing.
// Every catcher that ends a command for a model_error (the shell's open, the
// computation worker, the model translation, the guard of the window's
// commands) calls
// log_refusal() with the error-line count taken when the command began, so
// that an error marked as logged while no error line was written since then
// still gets its reason logged. The program never exits on bad input.
#include <stdexcept>
#include <string>
#include <string_view>

#include "numerics/log.hpp"

namespace numerics {

class model_error : public std::runtime_error {
public:
    // An error whose line the catcher logs.
    explicit model_error(const std::string& reason) : std::runtime_error(reason) {}
    // line_logged: the thrower has logged the error line(s) naming the cause.
    model_error(const std::string& reason, bool line_logged)
        : std::runtime_error(reason), line_logged_(line_logged) {}

    bool line_logged() const noexcept { return line_logged_; }

private:
    bool line_logged_ = false;
};

// Ends the current command: throws model_error with the given reason, whose
// "*** ERROR ***" line the catcher writes.
[[noreturn]] inline void stop_program(const std::string& reason) { throw model_error(reason); }

// Ends the current command for a reason that is its own message line: logs
// "*** ERROR *** " and the reason, then throws model_error marked logged.
[[noreturn]] inline void stop_program_logged(const std::string& reason) {
    log("*** ERROR *** ", reason);
    throw model_error(reason, true);
}

// Ends the current command after the caller has logged the "*** ERROR ***"
// lines that name the cause: throws model_error marked logged.
[[noreturn]] inline void stop_program_after_log(const std::string& reason) { throw model_error(reason, true); }

// The catcher's part: logs "*** ERROR *** ", the context (for instance "What
// failed: ") and the reason unless the error is marked logged and an error
// line has been logged since the command began (error_lines_logged() was
// error_lines_at_start then).
inline void log_refusal(const model_error& error, long long error_lines_at_start, std::string_view context = {}) {
    if (error.line_logged() && error_lines_logged() > error_lines_at_start) return;
    log("*** ERROR *** ", context, error.what());
}

}  // namespace numerics
