#include "multibody/aero/aero_rotor.hpp"

#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// The first element of `list` among the first `count` whose name matches.
template <class List>
auto* find_by_name(List& list, std::size_t count, std::string_view name) {
    const std::string_view wanted = numerics::trim_trailing_blanks(name);
    for (std::size_t k = 0; k < count && k < list.size(); ++k) {
        if (numerics::trim_trailing_blanks(list[k].name) == wanted) return &list[k];
    }
    numerics::log("*** ERROR *** Aero rotor ", wanted, " not found");
    return static_cast<typename List::value_type*>(nullptr);
}

}  // namespace

aero_input_type& append_aero_input(aero_lists& lists) { return lists.inputs.emplace_back(); }

aero_rotor_type& append_aero_rotor(aero_lists& lists) { return lists.rotors.emplace_back(); }

// Both lookups walk the rotor list's count; the two lists always have the
// same length.
aero_rotor_type* find_aero_rotor(aero_lists& lists, std::string_view name) {
    return find_by_name(lists.rotors, lists.rotors.size(), name);
}

aero_input_type* find_aero_input(aero_lists& lists, std::string_view name) {
    return find_by_name(lists.inputs, lists.rotors.size(), name);
}

}  // namespace multibody
