#pragma once
// The velk_ascii writer: a text ".sel" file that describes the result (header,
// one line per channel) and a text ".dat" file with one line per output step
// and one column per channel, gathered in a buffer of buffer_scans scans and
// written each time the buffer is full and when the set closes.
//
// ".dat" rows: (n(1X,1PE12.5)), n = nchannels, 13 characters per value.
// The ".sel" channel list is written by the first value of the second output
// step, or at "close" when the window has one step only. A channel that no
// value with "1" labelled gets a line with its number and blank labels.
// Failures are logged ("*** ERROR *** Error opening out .sel file",
// "*** ERROR *** Error opening out .dat file", or
// "*** ERROR *** Error writing file: <name>") and the run goes on.
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// The writer call: dispatches on the protocol word.
void write_ascii_result(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                        output_block_type& set, const output_context& context);
// ".sel": header ("open"), the channel line of one sensor ("1"), channel list
// and close ("close").
void write_ascii_sel(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                     output_block_type& set, const output_context& context);
// ".dat": open ("open"), rows 1..row and close ("close"), the whole buffer
// (any other word).
void write_ascii_dat(result_buffer_type& state, std::string_view word, output_block_type& set);

}  // namespace multibody
