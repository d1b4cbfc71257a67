/*
 * Grows and shrinks an action list at its end.
 */
#include "multibody/external/action_list.hpp"

namespace multibody {

void grow_action_list(action_list_type& list, std::int32_t n) {
    if (n < 1) return;
    list.actions.resize(list.actions.size() + static_cast<std::size_t>(n));
}

void shrink_action_list(action_list_type& list, std::int32_t n) {
    const std::int32_t count = list.count();
    // With 3 actions, n = 2 leaves 1; a single action is cleared even for n = 0.
    if (count < 2 || n >= count) {
        list.actions.clear();
        return;
    }
    if (n > 0) list.actions.resize(static_cast<std::size_t>(count - n));
}

}  // namespace multibody
