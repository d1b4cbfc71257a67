#pragma once
// Small helpers shared by the aerodynamic sources (internal to this library):
// trailing-blank trimming of the fixed-length names read from files and the
// common stop of the model's start after the error line that names the cause.
#include <string>
#include <string_view>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"

namespace multibody::aero_detail {

// text without its trailing blanks (the Fortran fixed-length convention).
inline std::string_view trimmed(std::string_view text) { return numerics::trim_trailing_blanks(text); }

// Stops the start of the model after the error lines the caller has logged
// for the cause since it made `cause_lines`, and the closing line. A caller
// that has logged none gets the reason as its error line, before the closing
// line (which names no cause and so does not stand for one).
[[noreturn]] inline void refuse(const std::string& reason, const numerics::error_lines_since& cause_lines) {
    if (cause_lines.count() == 0) numerics::log("*** ERROR *** ", reason);
    numerics::log("*** ERROR *** The model is not opened");
    numerics::stop_program_after_log(reason, cause_lines);
}

// Logs the error line that names the cause (the items of one log record),
// the closing line, and stops the start of the model.
template <class... Items>
[[noreturn]] void refuse_with_line(const std::string& reason, const Items&... line) {
    const numerics::error_lines_since cause_lines;
    numerics::log(line...);
    refuse(reason, cause_lines);
}

}  // namespace multibody::aero_detail
