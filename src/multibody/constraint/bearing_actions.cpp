/*
 * Controller actions on bearings are stored as words when read and interpreted again each time
 * they are applied. The reader picks the kind from word 2 and keeps only actions whose word 3 fits
 * that kind; applying one finds the target variable by name and writes the value through its
 * pointer. Because the lookup waits until then, a variable may be registered after the action that
 * names it was read.
 */
#include "multibody/constraint/bearing_actions.hpp"

#include <string>

#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

void read_kind_action(const command_line_type& line, const command_file_type& current, action_list_type& list,
                      bool bearing2) {
    // The entry is appended before its action word is checked and filled in place; a word that is
    // not accepted takes it off again, so the count ends as it began.
    grow_action_list(list, 1);
    action_type& action = list.action(list.count());
    for (int w = 1; w <= 3; ++w) action.word(w) = std::string(numerics::trim_trailing_blanks(line.word(w)));
    const std::string& word = action.word(3);
    const bool accepted = bearing2 ? (word == "angle" || word == "angle_deg") : word == "omegas";
    if (accepted) {
        action.word(4) = std::string(numerics::trim_trailing_blanks(line.word(4)));
        return;
    }
    log_in_unknown_command(&current, word);
    numerics::log("Action sensor neglected");
    shrink_action_list(list, 1);
}

void set_variable(named_variable_registry& registry, const std::string& name, double value) {
    named_variable_type* variable = find_named_variable(registry, name);
    // An unknown name, or a variable without storage, leaves everything as it was and logs
    // nothing.
    if (variable != nullptr && variable->value != nullptr) *variable->value = value;
}

}  // namespace

void read_bearing_action(const command_line_type& line, const command_file_type& current, action_list_type& list) {
    const std::string kind(numerics::trim_trailing_blanks(line.word(2)));
    if (kind == "bearing2" || kind == "bearing3") {
        read_kind_action(line, current, list, kind == "bearing2");
    } else {
        log_in_unknown_command(&current, kind);
    }
}

void apply_bearing_action(std::int32_t i, const action_list_type& list, double value, named_variable_registry& registry,
                          double deg_to_rad) {
    const action_type& action = list.action(i);
    const std::string kind(numerics::trim_trailing_blanks(action.word(2)));
    const std::string word(numerics::trim_trailing_blanks(action.word(3)));
    const std::string target(numerics::trim_trailing_blanks(action.word(4)));
    if (kind == "bearing2") {
        if (word == "angle") set_variable(registry, target, value);
        // The variable holds radians: with deg_to_rad = pi/180, a value of 90 is stored as about
        // 1.5708.
        if (word == "angle_deg") set_variable(registry, target, value * deg_to_rad);
    } else if (kind == "bearing3") {
        if (word == "omegas") set_variable(registry, target, value);
    }
}

}  // namespace multibody
