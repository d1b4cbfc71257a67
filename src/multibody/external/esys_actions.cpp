/*
 * Turns a control line into an action and later passes controller values to the external system it
 * names. The reader stores the name unchecked, so a wrong one shows up as a logged error at each
 * apply, not while reading.
 */
#include "multibody/external/esys_actions.hpp"

#include <string>
#include <vector>

#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

void read_esys_actions(const command_line_type& line, const command_file_type* current, action_list_type& list) {
    grow_action_list(list, 1);
    action_type& action = list.action(list.count());
    action.word(1) = std::string(numerics::trim_trailing_blanks(line.word(1)));
    if (numerics::trim_trailing_blanks(line.word(2)) == "control") {
        action.word(2) = line.word(2);
        action.word(3) = line.word(3);
        return;
    }
    if (current != nullptr) log_in_unknown_command(current, std::string(numerics::trim_trailing_blanks(line.word(2))));
    numerics::log("Action sensor neglected");
    // Takes back the action appended above, so a rejected line leaves the earlier actions in their
    // positions.
    shrink_action_list(list, 1);
}

void apply_esys_actions(std::int32_t i, const action_list_type& list, std::span<const double> values,
                        esys_list& systems, double time) {
    if (i < 1 || i > list.count()) return;
    const action_type& action = list.action(i);
    if (numerics::trim_trailing_blanks(action.word(2)) != "control") return;
    esys_type* system = find_esys_by_name(systems, action.word(3));
    if (system == nullptr) {
        std::string field = action.word(3);
        field.resize(256, ' ');
        numerics::log("*** ERROR *** In extsys actions, " + field + " not found - error");
        return;
    }
    // A system without a bound input procedure is skipped with no log line.
    if (system->input_proc == nullptr) return;
    // The plug-in may write into its arguments: it gets copies.
    std::vector<double> copy(values.begin(), values.end());
    auto n = static_cast<std::int32_t>(copy.size());
    // The time and n are this function's own copies too, while the instance is the system's own,
    // so what the procedure changes there persists.
    system->input_proc(&system->instance, &time, &n, copy.data());
}

}  // namespace multibody
