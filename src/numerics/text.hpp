#pragma once
// Small text helpers shared by the readers of fixed-width names and fields.

#include <string>
#include <string_view>

namespace numerics {

// The text without its trailing blanks. By default blanks only, not tabs or
// other white space (the names and fields of the model files, plug-in
// interfaces and result headers are blank-padded); `blanks` names the
// characters to cut where a field may also end in tabs (typed or free-form
// lines) or NULs (C strings in fixed fields). A text of blanks only gives the
// empty text. The result views `text`, so it lives no longer than the text it
// views: of a temporary string, take a std::string of it within the same
// expression.
constexpr std::string_view trim_trailing_blanks(std::string_view text, std::string_view blanks = " ") {
    const auto last = text.find_last_not_of(blanks);
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// The text without its leading and trailing blanks (the characters of
// `blanks`, as above).
inline std::string trim_blanks(std::string_view text, std::string_view blanks = " ") {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(trim_trailing_blanks(text.substr(first), blanks));
}

}  // namespace numerics
