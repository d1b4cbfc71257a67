#include "multibody/aero/aero_rotor.hpp"

#include <algorithm>

#include "numerics/log.hpp"

namespace multibody {

namespace {

std::string_view without_trailing_blanks(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// Position (0-based) of the first rotor of that name, or the list count.
std::size_t rotor_position(const aero_lists& lists, std::string_view name) {
    const std::string_view wanted = without_trailing_blanks(name);
    for (std::size_t k = 0; k < lists.rotors.size(); ++k) {
        if (without_trailing_blanks(lists.rotors[k].name) == wanted) return k;
    }
    numerics::log("*** ERROR *** Aero rotor ", wanted, " not found");
    return lists.rotors.size();
}

}  // namespace

aero_input_type& append_aero_input(aero_lists& lists) { return lists.inputs.emplace_back(); }

aero_rotor_type& append_aero_rotor(aero_lists& lists) { return lists.rotors.emplace_back(); }

aero_rotor_type* find_aero_rotor(aero_lists& lists, std::string_view name) {
    const std::size_t k = rotor_position(lists, name);
    return k < lists.rotors.size() ? &lists.rotors[k] : nullptr;
}

// The two lists always have the same length; the lookup walks the rotor
// list's count and compares the inputs' names.
aero_input_type* find_aero_input(aero_lists& lists, std::string_view name) {
    const std::string_view wanted = without_trailing_blanks(name);
    const std::size_t count = std::min(lists.rotors.size(), lists.inputs.size());
    for (std::size_t k = 0; k < count; ++k) {
        if (without_trailing_blanks(lists.inputs[k].name) == wanted) return &lists.inputs[k];
    }
    numerics::log("*** ERROR *** Aero rotor ", wanted, " not found");
    return nullptr;
}

}  // namespace multibody
