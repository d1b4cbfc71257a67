#pragma once
// The `control` action of an external system: a controller DLL feeds values
// into the system's input procedure. An action line "esys control <system> ;"
// (or "ext_sys control ...") of a controller's actions sub-block becomes one
// action; at every controller call the action hands the system every value
// from its own position to the end of the controller's values.
#include <cstdint>
#include <span>

#include "multibody/command/command_reader.hpp"
#include "multibody/external/action_list.hpp"
#include "multibody/external/esys_block.hpp"

namespace multibody {

// Appends one action for the line: word 1 the family word, and for "control"
// words 2 and 3 (the system name, looked up only when applied). Any other
// action name logs the command-line error and "Action sensor neglected" and
// removes the action again.
void read_esys_actions(const command_line_type& line, const command_file_type* current, action_list_type& list);

// Applies action i (1-based; not changed): a "control" action calls the
// input procedure of the first system of that name (when bound) with the
// simulation time [s], the number of values and `values` (the controller's
// values i .. last). A name no system has logs "*** ERROR *** In extsys
// actions, <name> not found - error".
void apply_esys_actions(std::int32_t i, const action_list_type& list, std::span<const double> values,
                        esys_list& systems, double time);

}  // namespace multibody
