#pragma once
// A model input error that leaves no usable model ("the program will stop").
//
// The thrower first writes the message lines to the log; the shell catches the
// exception at the command boundary (model open, computation start), sets the
// error flag and shows the command's message box. The program never exits on
// bad input.
#include <stdexcept>
#include <string>

namespace numerics {

class model_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the current command: throws model_error with the given text. The caller
// has already logged the message lines.
[[noreturn]] inline void stop_program(const std::string& reason) { throw model_error(reason); }

}  // namespace numerics
