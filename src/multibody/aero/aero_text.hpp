#pragma once
// Small helpers shared by the aerodynamic sources (internal to this library):
// trailing-blank trimming of the fixed-length names read from files and the
// common stop after an error line has been logged.
#include <string>
#include <string_view>

#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace multibody::aero_detail {

// text without its trailing blanks (the Fortran fixed-length convention).
inline std::string_view trimmed(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// Logs the closing line and stops the program; the caller has logged the error.
[[noreturn]] inline void refuse(const std::string& reason) {
    numerics::log("*** ERROR *** The model is not opened");
    numerics::stop_program(reason);
}

}  // namespace multibody::aero_detail
