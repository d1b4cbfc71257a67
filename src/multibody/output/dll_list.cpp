/*
 * Finds a controller DLL by a linear search in file order, so among entries with equal names the
 * earliest one is returned.
 */
#include "multibody/output/dll_list.hpp"

#include "numerics/text.hpp"

namespace multibody {

std::int32_t find_dll_by_name(const dll_list& list, std::string_view name) {
    const std::string_view wanted = numerics::trim_trailing_blanks(name);
    for (std::int32_t i = 1; i <= list.count(); ++i) {
        if (numerics::trim_trailing_blanks(list.entry(i).name) == wanted) return i;
    }
    return -1;
}

}  // namespace multibody
