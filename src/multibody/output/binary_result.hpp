#pragma once
// The velk_binary writer: the whole recording window of a set is kept in
// single precision and written when the set closes, as a binary ".dat" file
// of one record of 16-bit integers per channel and a text ".sel" file with the
// header of the text format (format word "BINARY"), the channel list and one
// scale factor per channel. value = integer x scale factor; the largest
// magnitude of a channel maps to 32000.
//
// ".dat" layout (little-endian, no header, no record markers): record k
// (channel k) at bytes (k - 1) 2S .. k 2S - 1, S the scans of the window at
// "open"; its first S' integers are the scans recorded (S' = last_step -
// first_step + 1 at "close", smaller when the run was stopped early), the
// rest of the record is zero.
//
// Values beyond the S scans of the window are dropped with one error line per
// set; a ".sel" that cannot be opened stops the run (model_error) after
// "*** ERROR *** Error opening out .sel file".
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

void write_binary_result(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                         output_block_type& set, const output_context& context);
// ".sel": header ("open"), channel line ("1"), channel list and scale factors ("close").
void write_binary_sel(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                      output_block_type& set, const output_context& context);
// ".dat": delete and open ("open"); scale factors and records ("close"). Any
// other word logs "*** ERROR *** Binary Velk output attempted before
// simulation is complete" and stops the run.
void write_binary_dat(result_series_type& state, std::string_view word, output_block_type& set);

}  // namespace multibody
