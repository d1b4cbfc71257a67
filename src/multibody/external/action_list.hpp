#pragma once
// The actions of a controller DLL: what each value the DLL returns drives. The
// actions of one DLL form its action list, in the order of the lines of its
// `actions` sub-block; returned value i goes to action i, and an action that
// takes n values takes n consecutive ones (the n - 1 further actions carry the
// action name only, so that the actions after them keep their positions).
//
// Index convention: actions 1..count() as the sub-block numbers them;
// action i is actions[i - 1].
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace multibody {

inline constexpr int action_word_count = 25;
inline constexpr int action_param_count = 25;

struct action_type {
    // Word 1 the family word ("body", "mbdy", "constraint", "ext_sys", "esys",
    // "aero", "general", "wind"), word 2 the action name, further words as the
    // family reader copies them. A new action has all words empty.
    std::array<std::string, action_word_count> words{};
    // Numbers read from the words after the action name; 0 in a new action.
    std::array<double, action_param_count> params{};

    std::string& word(int i) { return words[static_cast<std::size_t>(i - 1)]; }
    const std::string& word(int i) const { return words[static_cast<std::size_t>(i - 1)]; }
    double& param(int i) { return params[static_cast<std::size_t>(i - 1)]; }
    double param(int i) const { return params[static_cast<std::size_t>(i - 1)]; }
};

struct action_list_type {
    std::vector<action_type> actions;

    std::int32_t count() const { return static_cast<std::int32_t>(actions.size()); }
    action_type& action(int i) { return actions[static_cast<std::size_t>(i - 1)]; }
    const action_type& action(int i) const { return actions[static_cast<std::size_t>(i - 1)]; }
};

// The exchange of one controller DLL: the values it returned at its last call
// (created when the DLL is initialised) and its actions.
struct dll_exchange_type {
    std::vector<double> received_values;
    action_list_type actions;
};

// Appends n new actions at the end (none for n below 1); the existing actions
// keep their order and content.
void grow_action_list(action_list_type& list, std::int32_t n);

// Removes the last n actions; a list of fewer than two actions, or of no more
// than n, becomes empty.
void shrink_action_list(action_list_type& list, std::int32_t n);

}  // namespace multibody
