#pragma once
// The "constraint" family of output sensors: the rotation angle and angle
// speed of a bearing, from the bearing sensor the bearing registered when the
// structure was built.
//
// A line "constraint <kind> <bearing name> <unit option> [only n] ;" (kind
// bearing1 .. bearing5; a bearing4 line gives its output vector number, 1 or
// 2, before the unit option) becomes two records: the angle channel
// (parameter 1 the first number, for bearing4 parameter 2 the second) and the
// angle-speed channel, both with words 1..3 of the line.
//
// Unit options: 1 rad, rad/s; 2 deg in [0, 360), rpm; 3 deg in [0, 360),
// rad/s; 4 deg, rad/s; 5 deg, deg/s. Under 2..5 an angle below 1e-7 rad in
// magnitude gives 0. A unit option that does not round to 1..5 rejects the
// line.
#include <string_view>

#include "multibody/command/command_reader.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// Reads one "constraint" sensor line into the set: two records, or none after
// the rejection lines ("*** ERROR ***  in command line <n> Masterfile name:
// <file>" and "Output sensor neglected"; an unknown kind: the first line only).
void read_bearing_output(const command_line_type& line, const command_file_type& current, output_block_type& set);

// The output-step evaluator of the family: for every "constraint" line of the
// set, the two channels from the bearing sensor of its name (looked up in
// context.bearing_sensors at every call); a bearing sensor that is not found
// gives "Bearing not found", "empty", "empty" and 0 on both channels. A
// switched-off channel is stepped over without being written.
void evaluate_bearing_output(const output_context& context, std::string_view word, output_block_type& set,
                             bool start_flag);

}  // namespace multibody
