#pragma once
// A model input error that leaves no usable model ("the program will stop").
//
// The thrower first writes the message lines to the log; the shell catches the
// exception at the command boundary (model open, computation start), sets the
// error flag and shows the command's message box, and writes nothing more: the
// lines the user needs are in the log once, as the thrower wrote them. The
// reason carried by the exception is plain text without the log's
// "*** ERROR *** " prefix. The program never exits on bad input.
#include <stdexcept>
#include <string>

#include "numerics/log.hpp"

namespace numerics {

class model_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the current command: throws model_error with the given text. The caller
// has already logged the message lines.
[[noreturn]] inline void stop_program(const std::string& reason) { throw model_error(reason); }

// Ends the current command for a reason that is its own message line: logs
// "*** ERROR *** " and the reason, then throws model_error with the reason.
[[noreturn]] inline void stop_program_logged(const std::string& reason) {
    log("*** ERROR *** ", reason);
    stop_program(reason);
}

}  // namespace numerics
