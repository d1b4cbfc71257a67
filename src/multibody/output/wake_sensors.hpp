#pragma once
// The "wind_wake" sensor family: "wind_wake wake_pos <source> [only <k>]
// [# description] ;" records the wake centre of one source in wind
// coordinates as three channels (x, y, z; x always 0).
#include <string_view>

#include "multibody/command/command_reader.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

struct wake_type;

// Reads one sensor line into three records of the set: the first with the
// family word, "wake_pos", the source number as parameter 1 and the
// description; "only" switches records off. A line with another sensor name,
// without a readable source number or with a bad "only" is refused with
// "*** ERROR ***  in command line <n> Masterfile name: <file>" and
// "Output sensor neglected" and leaves the set as it was.
void read_wake_pos_output(const command_line_type& line, const command_file_type& current, output_block_type& set);

// Writes the wake_pos channels of the set at simulation time t: for a valid
// source (a wake set exists, 1 <= source <= nsource, travel time > 0) the
// centre, unit "m"; otherwise 0 with the texts " Empty" and the unit left as
// it was (blank until a valid source was written). wake may be null.
void compute_wind_wake_sensor(wake_type* wake, double t, std::string_view word, output_block_type& set,
                              const output_context& context);

// The output step's evaluator of the family.
void evaluate_wind_wake_sensors(const output_context& context, std::string_view word, output_block_type& set,
                                bool start_flag);

}  // namespace multibody
