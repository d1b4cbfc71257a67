#pragma once
// Small helpers shared by the aerodynamic sources (internal to this library):
// trailing-blank trimming of the fixed-length names read from files and the
// common stop after an error line has been logged.
#include <string>
#include <string_view>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"

namespace multibody::aero_detail {

// text without its trailing blanks (the Fortran fixed-length convention).
inline std::string_view trimmed(std::string_view text) { return numerics::trim_trailing_blanks(text); }

// Logs the closing line and stops the program; the caller has logged the error.
[[noreturn]] inline void refuse(const std::string& reason) {
    numerics::log("*** ERROR *** The model is not opened");
    numerics::stop_program_after_log(reason);
}

}  // namespace multibody::aero_detail
