#pragma once
// Text fields of the constraint records: the model file's fixed-length,
// blank-padded names are held without their trailing blanks.
#include <string_view>

namespace multibody::constraint_detail {

inline std::string_view trim_trailing_blanks(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace multibody::constraint_detail

