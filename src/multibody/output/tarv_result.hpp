#pragma once
// The tarv_int writer: the whole recording window of a set is kept in single
// precision and written when the set closes, as a channel description file
// "sensor" in the result's folder and a binary ".int" file.
//
// "sensor": "  Version ID : <id>", the column titles, then one line per
// channel: (I3,TR1,A34,A6,1X,A7,1X,A) of the channel number, the constant
// gain/offset/correction/volt text, the unit (6), the name (7) and the
// description (512).
//
// ".int" (little-endian bytes, no record markers), n channels, S' scans:
//   0        int32 0
//   4        six int32 1
//   28       "1234567890123456789012345678901234567890"
//   68       int32 0, int32 0, int32 n
//   80       int32 channel numbers 1..n
//   80+4n    int32 0, int32 0
//   88+4n    float32 start time first_step dt, float32 dt
//   96+4n    float32 scale factors 1..n
//   96+8n    int16 values scan by scan (scan 1 channels 1..n, then scan 2 ...)
// 96 + 8n + 2nS' bytes in all; value = integer x scale factor. The values go
// out in chunks of 2000 integers.
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

inline constexpr int tarv_chunk_integers = 2000;

void write_tarv_result(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                       output_block_type& set, const output_context& context);
// Channel-line table ("open"), channel line ("1"), the "sensor" file ("close").
void write_tarv_sensor_file(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                            output_block_type& set, const output_context& context);
// Nothing ("open"), the ".int" file ("close"). Any other word logs
// "*** ERROR *** Binary Tarv format output attempted before simulation is
// complete" and stops the run.
void write_tarv_int_file(result_series_type& state, std::string_view word, output_block_type& set,
                         const output_context& context);

}  // namespace multibody
