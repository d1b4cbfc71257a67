#pragma once
// A model input error that leaves no usable model ("the program will stop").
//
// The box that ends such a command points the user to the log, so the log
// holds an error line (numerics::is_error_line) that names the cause, once.
// The reason carried by the exception is that cause in plain text, without
// the log's "*** ERROR *** " prefix; beside it the exception carries the
// number of error lines its thrower logged for it: every error line of the
// thrower's thread from a numerics::error_lines_since made just before those
// lines up to the moment the exception is made. A refusal that is thrown
// later than its cause is found (a section file not found, thrown where the
// rows are needed; a block the file ends inside, thrown when the reading
// ends) is made as its one line is logged and kept until then: it carries
// that line alone.
// The routines that throw it:
// - stop_program(reason): no error line logged for the cause (nothing, plain
//   lines or console lines only); the catcher logs the reason.
// - stop_program_logged(reason): logs "*** ERROR *** " and the reason, and
//   carries that one line; the catcher adds nothing.
// - stop_program_after_line(reason, items...): logs the one error line of the
//   thrower's own words and carries it.
// - stop_program_after_log(reason, lines): the thrower has logged the lines
//   that name the cause since `lines` was made (more than the reason says, or
//   in its own words); the error carries their count.
// Every catcher that ends a command for a model_error (the shell's open, the
// computation worker, the model translation, the guard of the window's
// events) calls log_refusal(), which logs the reason exactly when the error
// carries no error line. An error whose thrower logged nothing in its scope
// therefore gets its reason logged, and no error line of another command,
// of an earlier step or of another thread can hide it. The program never
// exits on bad input.
#include <stdexcept>
#include <string>
#include <string_view>

#include "numerics/log.hpp"

namespace numerics {

class model_error : public std::runtime_error {
public:
    // An error for which nothing has been logged: the catcher logs its reason.
    explicit model_error(const std::string& reason) : std::runtime_error(reason) {}
    // An error whose thrower has logged the error lines counted by `lines`
    // (none when nothing was logged since `lines` was made).
    model_error(const std::string& reason, const error_lines_since& lines)
        : std::runtime_error(reason), logged_error_lines_(lines.count()) {}

    // The error lines the thrower logged for this error.
    long long logged_error_lines() const noexcept { return logged_error_lines_; }
    // True when the thrower logged an error line for it: the catcher adds none.
    bool line_logged() const noexcept { return logged_error_lines_ > 0; }

private:
    long long logged_error_lines_ = 0;
};

// Ends the current command: throws model_error with the given reason, whose
// "*** ERROR ***" line the catcher writes.
[[noreturn]] inline void stop_program(const std::string& reason) { throw model_error(reason); }

// Ends the current command for a cause that one log record of the thrower's
// own words names (the items as numerics::log takes them, "*** ERROR *** "
// included): logs it and throws model_error carrying that line.
template <class... Items>
[[noreturn]] void stop_program_after_line(const std::string& reason, const Items&... items) {
    const error_lines_since lines;
    log(items...);
    throw model_error(reason, lines);
}

// Ends the current command for a reason that is its own message line: logs
// "*** ERROR *** " and the reason, then throws model_error carrying that line.
[[noreturn]] inline void stop_program_logged(const std::string& reason) {
    stop_program_after_line(reason, "*** ERROR *** ", reason);
}

// Ends the current command after the caller has logged the error lines that
// name the cause since it made `lines`: throws model_error carrying them. When
// the caller has logged none, the catcher logs the reason after all.
[[noreturn]] inline void stop_program_after_log(const std::string& reason, const error_lines_since& lines) {
    throw model_error(reason, lines);
}

// The catcher's part: logs "*** ERROR *** ", the context (for instance
// "Command 30016 failed: ") and the reason when the error carries no logged
// error line.
inline void log_refusal(const model_error& error, std::string_view context = {}) {
    if (error.line_logged()) return;
    log("*** ERROR *** ", context, error.what());
}

}  // namespace numerics
