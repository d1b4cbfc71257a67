#pragma once
// The whole-window series of the binary and Tarv writers: allocation at
// "open", storage of one value, the scans actually recorded.
#include <string_view>

#include "multibody/output/output_sets.hpp"

namespace multibody {

// Allocates S x nchannels zeros (S = last_step - first_step + 1, 0 when
// negative) and marks the state open.
void open_series(result_series_type& state, const output_block_type& set);
// Stores value (rounded to single) at (row, channel). A channel outside
// 1..channels is stored nowhere; a row beyond the S scans is dropped, the
// first time with "*** ERROR *** Output beyond the recording window of <file>
// - values dropped".
void store_series_value(result_series_type& state, int row, int channel, double value, std::string_view file);
// S' = last_step - first_step + 1 as the set stands now, within 0..S.
int recorded_scans(const result_series_type& state, const output_block_type& set);

}  // namespace multibody
