#pragma once
// The actions of the controller DLLs: the reader of an `actions` sub-block,
// which hands each line to the reader of its family, and apply_actions, which
// hands each action and its returned value to the applier of its family.
//
// Families (word 1 of the line):
//   body        force_ext, moment_ext, force_int, moment_int at a node of a
//               body (axis 1..3 of the body), bearing_angle, printvar, ignore n
//   mbdy        the same forces and moments at a node along a main body, with a
//               signed axis and a frame word (global, local or a main body)
//   constraint  bearing2 angle and angle_deg, bearing3 omegas (the bearing's
//               named variable)
//   ext_sys, esys  control <system>: the values from the action's own position
//               on go to the system's input procedure
//   aero        beta (flap angle), bem_grid_a n (the rotor's induction grid),
//               printvar (all values), ignore n
//   general     stop_simulation, printvar, ignore n
//   wind        windspeed_u, winddir (the external wind cells), printvar
// An action of n values ("ignore n", "bem_grid_a n") is followed by n - 1
// actions that carry its name only, so received value i stays with action i.
// printvar writes "local_test_var =" and the value(s) to the standard output.
//
// Readers run while the model file is read; appliers in the time stepping.
#include <cstdint>
#include <span>
#include <string_view>

#include "multibody/command/command_reader.hpp"
#include "multibody/external/action_list.hpp"
#include "multibody/model/multibody_model.hpp"
#include "multibody/output/output_context.hpp"
#include "numerics/model_error.hpp"

namespace multibody {

// The end of a run asked for by a controller (general action
// stop_simulation): thrown after the output is finished and the line
// "Simulation terminated by external dll" is logged. A time stepping tells
// it from a failure by its type.
class simulation_stopped : public numerics::model_error {
public:
    using numerics::model_error::model_error;
};

// What an applier works on: the open model and the output of the run (its
// clock gives the current time).
struct action_context {
    multibody_model& model;
    const output_context& output;
};

// A family reader appends the action(s) of one line (or removes the one it
// appended when the name is not of its family).
using action_reader = void (*)(const command_line_type& line, const command_file_type* current,
                               action_list_type& list, multibody_model& model);
// A family applier applies action i. `values` are the values the position
// rule gives it; an applier reads none beyond them.
using action_applier = void (*)(std::int32_t& i, action_list_type& list, std::span<const double> values,
                                action_context& context);

enum class action_position {
    one_value,         // gets received value i (none when there is no such value); then i + 1
    all_values,        // gets every received value and moves i itself
    values_from_here,  // gets received values i .. last; then i + 1
};

struct action_family_row {
    std::string_view word;
    action_reader read;    // null: the family is not read yet (the line is refused)
    action_applier apply;  // null: its actions do nothing
    action_position position;
};

// The families in the order above ("ext_sys" and "esys" are two rows).
std::span<const action_family_row> action_families();

// Reads the lines of an `actions` sub-block up to its "end" line ("Actions
// commands read") into `list`, which it empties first. False when the model
// file ended inside the sub-block (after the end-of-file error line).
bool read_actions_block(command_file_type*& current, action_list_type& list, multibody_model& model);

// Applies every action of the list in order with the values received.
void apply_actions(action_list_type& list, std::span<const double> values, action_context& context);

// The family readers and appliers.
void read_body_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model& model);
void read_mbdy_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model& model);
void read_aero_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model& model);
void read_general_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                         multibody_model& model);
void read_wind_action(const command_line_type& line, const command_file_type* current, action_list_type& list,
                      multibody_model& model);
void apply_body_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context);
void apply_mbdy_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context);
void apply_aero_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context);
void apply_general_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                          action_context& context);
void apply_wind_action(std::int32_t& i, action_list_type& list, std::span<const double> values,
                       action_context& context);

}  // namespace multibody
