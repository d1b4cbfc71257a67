/*
 * Maps the values a controller DLL returns onto loads, bearings, flaps, induction, wind and the
 * end of the run. read_actions_block picks a family from the first word of a command, and the
 * family's reader appends to the action list; apply_actions later walks the list and pairs action
 * i with value i - 1. List positions therefore tie the two phases together: in the readers defined
 * here a line with unreadable parameters keeps its slot but gets no name, while an unknown name is
 * taken off the list. Reading must come first, since it also creates the wind cells that the
 * appliers fill.
 */
#include "multibody/model/controller_actions.hpp"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "multibody/aero/flap_data.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "multibody/body/body_kinematics.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/reader_support.hpp"
#include "multibody/constraint/bearing_actions.hpp"
#include "multibody/constraint/named_variables.hpp"
#include "multibody/external/esys_actions.hpp"
#include "multibody/model/controller_dlls.hpp"
#include "multibody/output/output_step.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

std::int32_t nint(double x) {
    // A number that cannot be converted becomes 0, which the axis checks below refuse: 2.6 gives
    // 3, but 3e10 gives 0.
    std::int32_t value = 0;
    return to_whole_number(x, whole_number::round, value) ? value : 0;
}

// "local_test_var =" and the values as one list-directed record on the
// standard output.
void print_values(std::span<const double> values) {
    std::string record = numerics::log_record("local_test_var =");
    for (double v : values) record += numerics::log_record(v);
    numerics::console_text(record);
}

// An action the family does not have: the line names it.
void neglect(const command_file_type* current, action_list_type& list, std::string_view name,
             std::string_view neglected_line) {
    log_in_unknown_command(current, name);
    numerics::log(neglected_line);
    // The caller appended the action before its name was checked, so it is taken off again and the
    // next action line gets this value slot. A reference to the action must not be used after
    // this.
    shrink_action_list(list, 1);
}

// The node, blade and flap numbers of an action line are rounded when the
// action is applied (a number beyond the int32 range addresses nothing); a
// word there that is no number refuses the model at its line
// (refuse_unless_number).
void refuse_unless_numbers(const command_file_type* current, const command_line_type& line,
                           std::initializer_list<std::pair<int, std::string_view>> words) {
    for (const auto& [word, quantity] : words) refuse_unless_number(current, line, word, quantity);
}

// Reads the count n of an action of n values ("ignore", "bem_grid_a") from
// word 3 into parameter 1 of the last action and appends the n - 1 actions
// that carry the name only. A count below 1 or above max_dll_array_size is
// refused like an unreadable number. False after a failure (the action is
// left without a name).
bool read_value_count(const command_file_type* current, const command_line_type& line, action_list_type& list) {
    refuse_unless_rounded(current, line, 3, whole_number::round, "value count");
    const std::int32_t k = list.count();
    int status = 0;
    read_command_parameters(line, 3, 1, &list.action(k).param(1), status);
    if (status == -1) return false;
    const double n = std::round(list.action(k).param(1));
    // Written as a negated condition so that a count that is not a number fails too.
    if (!(n >= 1.0 && n <= max_dll_array_size)) {
        numerics::log("*** ERROR *** Error reading parameters in command line: ", line.word(1), " ", line.word(2));
        return false;
    }
    const auto count = static_cast<std::int32_t>(n);
    // For "ignore" with count 3 as action k, the list also gets k + 1 and k + 2. Their first word
    // stays empty, so apply_actions finds no family for them and steps over them. The next action
    // line lands at k + 3 and pairs with the value after the three.
    grow_action_list(list, count - 1);
    for (std::int32_t j = k; j < k + count; ++j) list.action(j).word(2) = line.word(2);
    return true;
}

// Reads `n` numbers from word `first` into parameters from `param` on of the
// last action; true when they could be read.
bool read_params(const command_line_type& line, action_list_type& list, int first, int n, int param) {
    int status = 0;
    // Writes into the last action, so the caller must have appended it already; a failed read
    // shows only as status -1.
    read_command_parameters(line, first, n, &list.action(list.count()).param(param), status);
    return status != -1;
}

// An axis number of a body (1..3); `signed_axis` allows its negative too.
bool axis_in_range(const command_line_type& line, double axis, bool signed_axis) {
    // With a signed axis -3 counts as 3; without it -3 is refused. The sign itself stays in the
    // parameter and is used when the action is applied.
    const std::int32_t k = signed_axis ? std::abs(nint(axis)) : nint(axis);
    if (k >= 1 && k <= 3) return true;
    numerics::log("*** ERROR *** Error reading parameters in command line: ", line.word(1), " ", line.word(2));
    return false;
}

action_type& append_action(const command_line_type& line, action_list_type& list) {
    // The list grows before the reference is taken, so the reference is to the new action. Only
    // the family word is set here: the name in word 2 follows once the line has been read, and the
    // appliers below do nothing for an action without one.
    grow_action_list(list, 1);
    action_type& action = list.action(list.count());
    action.word(1) = std::string(numerics::trim_trailing_blanks(line.word(1)));
    return action;
}

std::span<structure_body_type> bodies_of(multibody_model& model) { return model.structure.bodies; }

std::span<const main_body_type> main_bodies_of(const multibody_model& model) {
    // A model without a topology counts as one without main bodies, so the callers need not test
    // for it.
    if (!model.topology) return {};
    return model.topology->main_bodies;
}

bool main_body_exists(const multibody_model& model, std::string_view name) {
    const std::string wanted(numerics::trim_trailing_blanks(name));
    for (const main_body_type& main_body : main_bodies_of(model)) {
        if (numerics::trim_trailing_blanks(main_body.name) == wanted) return true;
    }
    return false;
}

// A body of a body action: the body found and whether the node lies on it.
structure_body_type* body_action_target(multibody_model& model, const std::string& name, std::int32_t node) {
    structure_body_type* body = find_body(bodies_of(model), name);
    if (body == nullptr) {
        numerics::log("*** ERROR *** In body actions, body ", numerics::trim_trailing_blanks(name),
                      " not found - error");
        return nullptr;
    }
    if (node > body->n_elements + 1) {
        numerics::log("*** ERROR ***  in external force, node number too high");
        return nullptr;
    }
    return body;
}

void add_load(structure_body_type& body, std::int32_t node, const vector3& load, bool force) {
    if (force) {
        add_node_force(body, node, load);
    } else {
        add_node_moment(body, node, load);
    }
}

// Turns a node number counted along the whole main body into the body that holds the node and the
// number within that body, returned in local_node. A null result has already been logged, so the
// callers only test for it.
structure_body_type* mbdy_action_target(multibody_model& model, const std::string& name, std::int32_t node,
                                        std::int32_t& local_node) {
    structure_body_type* body = nullptr;
    if (main_bodies_of(model).empty()) {
        numerics::log("*** ERROR *** Main body not found, name: ", name);
    } else {
        body = find_body_by_node(main_bodies_of(model), bodies_of(model), name, node, 0, local_node);
    }
    if (body == nullptr) {
        numerics::log("*** ERROR *** In mbdy actions, main body ", numerics::trim_trailing_blanks(name),
                      " not found - error");
    }
    return body;
}

// The constraint family: the bearing actions of the constraint subsystem.
void read_constraint_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                            multibody_model& /*model*/) {
    // The bearing reader takes the file by reference, so an absent one is replaced by an empty
    // record.
    static const command_file_type no_file{};
    read_bearing_action(line, current != nullptr ? *current : no_file, list);
}

void apply_constraint_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                             action_context& context) {
    if (values.empty()) return;
    apply_bearing_action(i, list, values.front(), context.model.constraints.named_variables,
                         context.model.constants.deg_to_rad);
}

// The external systems' control action.
void read_esys_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model& /*model*/) {
    read_esys_actions(line, current, list);
}

void apply_esys_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context) {
    // The index goes on by reference and the values run from this action's own to the last, so one
    // action can take more than one value.
    apply_esys_actions(i, list, values, context.model.external_loads.external_systems, context.output.clock.time);
}

// Each row ties a first word to its reader, its applier and the part of the values that the
// applier sees. The words "ext_sys" and "esys" lead to the same pair of functions. The aero row
// gets the whole array because bem_grid_a takes a block of values and moves the index past it by
// itself.
constexpr action_family_row families[] = {
    {"body", read_body_action, apply_body_action, action_position::one_value},
    {"mbdy", read_mbdy_action, apply_mbdy_action, action_position::one_value},
    {"constraint", read_constraint_action, apply_constraint_action, action_position::one_value},
    {"ext_sys", read_esys_action, apply_esys_action, action_position::values_from_here},
    {"esys", read_esys_action, apply_esys_action, action_position::values_from_here},
    {"aero", read_aero_action, apply_aero_action, action_position::all_values},
    {"general", read_general_action, apply_general_action, action_position::one_value},
    {"wind", read_wind_action, apply_wind_action, action_position::one_value},
};

}  // namespace

std::span<const action_family_row> action_families() { return families; }

bool read_actions_block(command_file_type*& current, action_list_type& list, multibody_model& model) {
    // A second actions sub-block of a DLL replaces the first.
    list.actions.clear();
    block_reader_state state;
    for (;;) {
        // Running out of commands before "end" gives false, with the actions read so far left in
        // the list.
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "end") {
            numerics::log("Actions commands read");
            return true;
        }
        const action_family_row* row = nullptr;
        for (const action_family_row& family : families) {
            if (family.word == first) row = &family;
        }
        if (row != nullptr && row->read != nullptr) {
            row->read(state.command, current, list, model);
        } else {
            log_unknown_command(current);
        }
    }
}

void apply_actions(action_list_type& list, std::span<const double> values, action_context& context) {
    // Action numbers start at 1 and value positions at 0, so action i owns value i - 1.
    std::int32_t i = 1;
    while (i <= list.count()) {
        const std::string word(numerics::trim_trailing_blanks(list.action(i).word(1)));
        const action_family_row* row = nullptr;
        for (const action_family_row& family : families) {
            if (family.word == word) row = &family;
        }
        if (row == nullptr || row->apply == nullptr) {
            ++i;
            continue;
        }
        // The values an applier may read: never beyond those received.
        const auto here = static_cast<std::size_t>(i - 1);
        switch (row->position) {
            case action_position::one_value:
                // With two values and three actions the third applier gets an empty span and
                // returns without effect.
                row->apply(i, list, here < values.size() ? values.subspan(here, 1) : std::span<const double>{},
                           context);
                ++i;
                break;
            case action_position::values_from_here:
                row->apply(i, list, here < values.size() ? values.subspan(here) : std::span<const double>{}, context);
                ++i;
                break;
            case action_position::all_values:
                // No increment here: the applier has to move i itself, and the loop would not end
                // if it did not.
                row->apply(i, list, values, context);
                break;
        }
    }
}

// --- body and mbdy -----------------------------------------------------------

void read_body_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model&) {
    // Words of a load line: 3 body, 4 node, 5 axis, and for an internal pair 6 second body and 7
    // second node. Parameters 1 to 3 hold the node, the axis and the second node.
    action_type& action = append_action(line, list);
    const std::string& name = line.word(2);
    if (name == "printvar") {
        action.word(2) = name;
    } else if (name == "ignore") {
        read_value_count(current, line, list);
    } else if (name == "force_ext" || name == "moment_ext") {
        refuse_unless_numbers(current, line, {{4, "node"}});
        refuse_unless_rounded(current, line, 5, whole_number::round, "axis");
        // The name is stored only after a complete read, so a bad line leaves a nameless action
        // that uses up its value and applies nothing.
        if (read_params(line, list, 4, 2, 1) && axis_in_range(line, action.param(2), false)) {
            action.word(2) = name;
            action.word(3) = line.word(3);
        }
    } else if (name == "force_int" || name == "moment_int") {
        refuse_unless_numbers(current, line, {{4, "node"}, {7, "node"}});
        refuse_unless_rounded(current, line, 5, whole_number::round, "axis");
        const bool first = read_params(line, list, 4, 2, 1);
        const bool second = read_params(line, list, 7, 1, 3);
        if (first && second && axis_in_range(line, action.param(2), false)) {
            action.word(2) = name;
            action.word(3) = line.word(3);
            action.word(4) = line.word(6);
        }
    } else if (name == "bearing_angle") {
        action.word(2) = name;
        action.word(3) = line.word(3);
    } else {
        neglect(current, list, name, "*** ERROR *** Action sensor neglected");
    }
}

void read_mbdy_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model&) {
    action_type& action = append_action(line, list);
    const std::string& name = line.word(2);
    // Cleared by a failed read, so that the branches share the one error line at the end. The last
    // branch returns before it, because neglect has logged the line already.
    bool read = true;
    if (name == "printvar") {
        action.word(2) = name;
    } else if (name == "ignore") {
        read = read_value_count(current, line, list);
    } else if (name == "force_ext" || name == "moment_ext") {
        refuse_unless_numbers(current, line, {{4, "node"}});
        refuse_unless_rounded(current, line, 5, whole_number::round, "axis");
        // Signed axes are allowed here, unlike in the body family: -2 loads against axis 2. Word 6
        // of the line is the frame, either "local", "global" or the name of a main body.
        read = read_params(line, list, 4, 2, 1) && axis_in_range(line, action.param(2), true);
        if (read) {
            action.word(2) = name;
            action.word(3) = line.word(3);
            action.word(4) = line.word(6);
        }
    } else if (name == "force_int" || name == "moment_int") {
        refuse_unless_numbers(current, line, {{4, "node"}, {8, "node"}});
        refuse_unless_rounded(current, line, 5, whole_number::round, "axis");
        // Clears the optional factor in parameter 4, where 0 means that none was given. This has
        // to come before the reads, which fill the parameters.
        if (name == "moment_int") action.params.fill(0.0);
        const bool first = read_params(line, list, 4, 2, 1);
        bool second = true;
        if (name == "force_int") {
            second = read_params(line, list, 8, 1, 3);
        } else {
            // Words 8 and 9 are the second node and the factor: 8 words give m = 1, 9 or more give
            // m = 2, and 7 or fewer skip the read and leave both at 0.
            const int m = std::min(line.word_count - 7, 2);
            if (m > 0) second = read_params(line, list, 8, m, 3);
        }
        read = first && second && axis_in_range(line, action.param(2), true);
        if (read) {
            action.word(2) = name;
            action.word(3) = line.word(3);
            action.word(4) = line.word(6);
            action.word(5) = line.word(7);
        }
    } else {
        neglect(current, list, name, "Action sensor neglected");
        return;
    }
    if (!read) log_in_command_line_error(current);
}

void apply_body_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context) {
    // The index is left alone here: apply_actions moves it on after every return of this applier,
    // the early ones included.
    if (values.empty()) return;
    const double v = values.front();
    const action_type& action = list.action(i);
    const std::string name(numerics::trim_trailing_blanks(action.word(2)));
    multibody_model& model = context.model;
    if (name == "printvar") {
        print_values(values.first(1));
    } else if (name == "force_ext" || name == "moment_ext" || name == "force_int" || name == "moment_int") {
        const bool force = name.starts_with("force");
        const bool internal = name.ends_with("_int");
        const std::int32_t node = nint(action.param(1));
        const std::int32_t k = nint(action.param(2));
        if (k < 1 || k > 3) return;
        structure_body_type* body = body_action_target(model, action.word(3), node);
        if (body == nullptr) return;
        // The axis k of the body in global components.
        const vector3 f = v * body->body_rotation_matrix.col(k - 1);
        if (!internal) {
            add_load(*body, node, f, force);
            return;
        }
        const std::int32_t node2 = nint(action.param(3));
        structure_body_type* body2 = body_action_target(model, action.word(4), node2);
        // An internal pair is equal and opposite or not applied at all.
        if (body2 == nullptr) return;
        add_load(*body, node, f, force);
        // The reaction uses the first body's axis with the sign changed, not an axis of the second
        // body, so the two loads cancel.
        add_load(*body2, node2, -f, force);
    } else if (name == "bearing_angle") {
        named_variable_type* variable = find_named_variable(model.constraints.named_variables, action.word(3));
        // Written straight into the variable's storage with no unit conversion, whereas the
        // constraint family hands deg_to_rad to its applier.
        if (variable != nullptr && variable->value != nullptr) *variable->value = v;
    }
}

void apply_mbdy_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context) {
    if (values.empty()) return;
    const double v = values.front();
    const action_type& action = list.action(i);
    const std::string name(numerics::trim_trailing_blanks(action.word(2)));
    multibody_model& model = context.model;
    if (name == "printvar") {
        print_values(values.first(1));
        return;
    }
    if (name != "force_ext" && name != "moment_ext" && name != "force_int" && name != "moment_int") return;
    const bool force = name.starts_with("force");
    const bool internal = name.ends_with("_int");
    const std::int32_t node = nint(action.param(1));
    const std::int32_t k = std::abs(nint(action.param(2)));
    if (k < 1 || k > 3) return;
    // The number gives the axis and its sign the sense: axis -2 with v = 5 makes f = (0, -5, 0) in
    // the chosen frame.
    const double sense = action.param(2) < 0.0 ? -1.0 : 1.0;
    double factor = 1.0;
    // Only an internal moment can carry a factor; a stored 0 means that none was given and leaves
    // it at 1.
    if (name == "moment_int" && action.param(4) != 0.0) factor = action.param(4);

    vector3 f = vector3::Zero();
    f(k - 1) = sense * v;
    std::int32_t local_node = 0;
    structure_body_type* body = mbdy_action_target(model, action.word(3), node, local_node);
    // An internal pair is equal and opposite or not applied at all: both ends
    // are found before either receives its half.
    std::int32_t local_node2 = 0;
    structure_body_type* body2 =
        internal ? mbdy_action_target(model, action.word(5), nint(action.param(3)), local_node2) : nullptr;
    if (internal && (body == nullptr || body2 == nullptr)) return;
    if (body != nullptr) {
        const std::string frame(numerics::trim_trailing_blanks(action.word(4)));
        if (frame == "local") {
            std::int32_t element = 1;
            // The frame is that of the element ending at the node: node 5 uses element 4, and node
            // 1, where no element ends, uses element 1. The lookup also turns the main body's
            // element number into one within a body.
            if (node >= 2) {
                std::int32_t local_element = 0;
                if (find_body_by_element(main_bodies_of(model), bodies_of(model), action.word(3), node - 1,
                                         local_element) != nullptr) {
                    element = local_element;
                }
            }
            // A number outside the body's elements gives the identity, so the load is then taken
            // in body axes.
            const matrix3 element_frame =
                element >= 1 && element <= static_cast<std::int32_t>(body->elements.size())
                    ? body->elements[static_cast<std::size_t>(element - 1)].geometry.element_frame
                    : matrix3::Identity();
            f = body->body_rotation_matrix * (element_frame * f);
        } else if (frame != "global") {
            std::int32_t local_element = 0;
            structure_body_type* frame_body = nullptr;
            if (main_body_exists(model, frame)) {
                // A frame named by a main body is that of the body holding its first element.
                frame_body = find_body_by_element(main_bodies_of(model), bodies_of(model), frame, 1, local_element);
            }
            if (frame_body != nullptr) {
                f = frame_body->body_rotation_matrix * f;
            } else {
                numerics::log("*** ERROR ***  finding mbdy ", frame, " in mainbody actions - error");
                // With a zero load the additions below change nothing, and an internal pair stays
                // balanced.
                f = vector3::Zero();
            }
        }
        // Scaled before either end is loaded, so the second end gets the same factor with the
        // opposite sign.
        f *= factor;
        add_load(*body, local_node, f, force);
    }
    if (internal) add_load(*body2, local_node2, -f, force);
}

// --- aero, general, wind -------------------------------------------------------

void read_aero_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model&) {
    action_type& action = append_action(line, list);
    const std::string& name = line.word(2);
    if (name == "printvar") {
        action.word(2) = name;
    } else if (name == "ignore" || name == "bem_grid_a") {
        // Slots for all n values are reserved while reading, though bem_grid_a is applied as a
        // whole by its first action.
        if (!read_value_count(current, line, list)) log_in_command_line_error(current);
    } else if (name == "beta") {
        refuse_unless_numbers(current, line, {{3, "blade number"}, {4, "flap number"}});
        if (read_params(line, list, 3, 2, 1)) {
            action.word(2) = name;
            action.word(3) = line.word(3);
            action.word(4) = line.word(4);
        } else {
            log_in_command_line_error(current);
        }
    } else {
        neglect(current, list, name, "Action sensor neglected");
    }
}

void read_general_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                         multibody_model&) {
    action_type& action = append_action(line, list);
    const std::string& name = line.word(2);
    if (name == "printvar" || name == "stop_simulation") {
        action.word(2) = name;
    } else if (name == "ignore") {
        if (!read_value_count(current, line, list)) log_in_command_line_error(current);
    } else {
        neglect(current, list, name, "Action sensor neglected");
    }
}

void read_wind_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model& model) {
    action_type& action = append_action(line, list);
    const std::string& name = line.word(2);
    if (name == "printvar") {
        action.word(2) = name;
    } else if (name == "windspeed_u") {
        action.word(2) = name;
        // The model owns the cell and the wind settings keep a plain pointer to it, so both are
        // replaced together when the line occurs again. The cell holds 0 until the first value is
        // applied.
        model.wind_cells.speed = std::make_unique<double>(0.0);
        model.wind.settings.external_wind_speed = model.wind_cells.speed.get();
    } else if (name == "winddir") {
        action.word(2) = name;
        model.wind_cells.direction = std::make_unique<double>(0.0);
        model.wind.settings.external_wind_direction = model.wind_cells.direction.get();
    } else {
        neglect(current, list, name, "Action sensor neglected");
    }
}

void apply_aero_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context) {
    // There is no early return on missing values: each branch has to move i on, or apply_actions
    // would stay on this action.
    const action_type& action = list.action(i);
    const std::string name(numerics::trim_trailing_blanks(action.word(2)));
    multibody_model& model = context.model;
    const auto here = static_cast<std::size_t>(i - 1);
    if (name == "beta") {
        const aero_input_type* input = model.aero.inputs.empty() ? nullptr : &model.aero.inputs.front();
        // Acts on the first rotor, and only when the first aero input has dynstall_method 3 and
        // its dynstall_vantrel data; otherwise the value is passed over.
        if (input != nullptr && input->dynstall_method == 3 && input->dynstall_vantrel && !model.aero.rotors.empty() &&
            here < values.size()) {
            set_flap_control(model.aero.rotors.front(), nint(action.param(1)), nint(action.param(2)),
                             *input->dynstall_vantrel, values[here]);
        }
        ++i;
    } else if (name == "bem_grid_a") {
        const std::int32_t n = nint(action.param(1));
        induction_grid_type* grid = nullptr;
        if (!model.aero.rotors.empty() && model.aero.rotors.front().induction)
            grid = model.aero.rotors.front().induction->grid.get();
        if (grid != nullptr) {
            const std::int32_t r = grid->nradial;
            const std::int32_t points = r * grid->nazimuth;
            // The count on the command line has to equal the grid size: nradial 3 and nazimuth 4
            // need n = 12.
            if (n != points) {
                numerics::log("*** ERROR *** Number of used grid points soes not match with actual number ", points,
                              " in aero actions bem_grid_a command");
            } else if (here + static_cast<std::size_t>(n) <= values.size() &&
                       grid->points.size() >= static_cast<std::size_t>(points)) {
                // Set only after the sizes have been checked, so a value array that is too short
                // leaves the grid as it was.
                grid->external_induction = true;
                for (std::int32_t a = 1; a <= grid->nazimuth; ++a) {
                    for (std::int32_t j = 1; j <= r; ++j) {
                        // The radial index runs fastest: with r = 3, point (2, 1) takes the fourth
                        // value of the block.
                        grid->point(a, j).a = values[here + static_cast<std::size_t>((a - 1) * r + (j - 1))];
                    }
                }
            }
        }
        // Passes over the whole block of n reserved actions; max keeps i moving when the number
        // rounds to 0.
        i += std::max(n, 1);
    } else {
        if (name == "printvar") print_values(values);
        ++i;
    }
}

void apply_general_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                          action_context& context) {
    if (values.empty()) return;
    const double v = values.front();
    const std::string name(numerics::trim_trailing_blanks(list.action(i).word(2)));
    if (name == "printvar") {
        print_values(values.first(1));
    } else if (name == "stop_simulation" && nint(v) == 1) {
        // stop_output has to come before the throw, which leaves apply_actions at once; the
        // actions after this one are not applied.
        stop_output(context.output);
        numerics::log("Simulation terminated by external dll");
        throw simulation_stopped("Simulation terminated by external dll");
    }
}

void apply_wind_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context) {
    if (values.empty()) return;
    const std::string name(numerics::trim_trailing_blanks(list.action(i).word(2)));
    multibody_model& model = context.model;
    if (name == "printvar") {
        print_values(values.first(1));
    } else if (name == "windspeed_u") {
        // The wind settings point at this same cell, so the store is all that is needed for them
        // to see the new value.
        if (model.wind_cells.speed) *model.wind_cells.speed = values.front();
    } else if (name == "winddir") {
        if (model.wind_cells.direction) *model.wind_cells.direction = values.front();
    }
}

}  // namespace multibody
