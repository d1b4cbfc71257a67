#pragma once
// Small text helpers shared by the readers of fixed-width names and fields.

#include <string>
#include <string_view>

namespace numerics {

// The text without its leading and trailing blanks (blanks only: the fields
// of the model files and plug-in interfaces are blank-padded).
inline std::string trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace numerics
