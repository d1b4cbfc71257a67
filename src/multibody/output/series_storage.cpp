/*
 * Keeps a recording window as one flat array with a contiguous column of scans per channel.
 * open_series must size it before values are stored, and recorded_scans tells how much of each
 * column counts when the set closes.
 */
#include "multibody/output/series_storage.hpp"

#include <algorithm>

#include "multibody/output/output_numbers.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// Both ends count, so steps 11 to 20 give 10 scans. The 64-bit arithmetic keeps the difference
// from overflowing before the callers clamp it.
long long window_scans(const output_block_type& set) {
    return static_cast<long long>(set.last_step) - static_cast<long long>(set.first_step) + 1;
}

}  // namespace

void open_series(result_series_type& state, const output_block_type& set) {
    state.scans = static_cast<std::int32_t>(std::clamp<long long>(window_scans(set), 0, INT32_MAX));
    state.channels = std::max(set.nchannels, 0);
    state.series.assign(static_cast<std::size_t>(state.scans) * static_cast<std::size_t>(state.channels), 0.0f);
    state.row = 0;
    state.dropped_logged = 0;
    state.opened = -1;
}

void store_series_value(result_series_type& state, int row, int channel, double value, std::string_view file) {
    if (channel < 1 || channel > state.channels) return;
    if (row < 1 || row > state.scans) {
        if (state.dropped_logged == 0) {
            numerics::log("*** ERROR *** Output beyond the recording window of ", file, " - values dropped");
            state.dropped_logged = -1;
        }
        return;
    }
    // In a 10-scan window, channel 2 at row 3 goes to index 1 * 10 + 2 = 12.
    state.series[static_cast<std::size_t>(channel - 1) * static_cast<std::size_t>(state.scans) +
                 static_cast<std::size_t>(row - 1)] = to_single(value);
}

int recorded_scans(const result_series_type& state, const output_block_type& set) {
    return static_cast<int>(std::clamp<long long>(window_scans(set), 0, state.scans));
}

}  // namespace multibody
