#pragma once
// Actions of a controller DLL on bearings: "constraint bearing2 angle <name>"
// and "constraint bearing2 angle_deg <name>" prescribe the angle of a
// bearing2, "constraint bearing3 omegas <name>" the speed of a bearing3, by
// writing the DLL's value into the named variable the bearing published
// under its name (the first parameter of its constraint).
//
// An action keeps the family, kind and action words and the target name in
// its words 1..4.
#include <cstdint>

#include "multibody/command/command_reader.hpp"
#include "multibody/constraint/named_variables.hpp"
#include "multibody/external/action_list.hpp"

namespace multibody {

// Reads one action line whose first word is "constraint": one action is
// appended, or none after "*** ERROR ***  in command line <n> Masterfile
// name: <file>" (an action word the kind does not take: followed by "Action
// sensor neglected").
void read_bearing_action(const command_line_type& line, const command_file_type& current, action_list_type& list);

// Applies DLL value v to action i: the named variable of the target name gets
// v (angle, omegas) or v deg_to_rad (angle_deg); nothing when the kind or
// action word is another or no variable has that name.
void apply_bearing_action(std::int32_t i, const action_list_type& list, double value, named_variable_registry& registry,
                          double deg_to_rad);

}  // namespace multibody
