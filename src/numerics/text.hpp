#pragma once
// Small text helpers shared by the readers of fixed-width names and fields.

#include <string>
#include <string_view>

namespace numerics {

// The text without its trailing blanks: blanks only, not tabs or other white
// space (the names and fields of the model files, plug-in interfaces and
// result headers are blank-padded); a text of blanks only gives the empty
// text. The result views `text`, so it lives no longer than the text it views:
// of a temporary string, take a std::string of it within the same expression.
constexpr std::string_view trim_trailing_blanks(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// The text without its leading and trailing blanks (blanks only, as above).
inline std::string trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(trim_trailing_blanks(text.substr(first)));
}

}  // namespace numerics
