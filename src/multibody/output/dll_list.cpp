#include "multibody/output/dll_list.hpp"

namespace multibody {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace

std::int32_t find_dll_by_name(const dll_list& list, std::string_view name) {
    const std::string_view wanted = trimmed(name);
    for (std::int32_t i = 1; i <= list.count(); ++i) {
        if (trimmed(list.entry(i).name) == wanted) return i;
    }
    return -1;
}

}  // namespace multibody
