/*
 * Grows and trims the record list of an output set and numbers its active records as result
 * channels.
 */
#include "multibody/output/output_sets.hpp"

#include <algorithm>
#include <cassert>

namespace multibody {

output_block_type& append_output_set(output_set_list& output_sets) { return output_sets.emplace_back(); }

output_block_type& append_output_at_time_set(output_set_list& output_at_time_sets) {
    return output_at_time_sets.emplace_back();
}

int grow_sensor_list(output_block_type& set, int n) {
    assert(n >= 0);
    const int first = set.nsensors() + 1;
    set.sensors.resize(set.sensors.size() + static_cast<std::size_t>(std::max(n, 0)));
    return first;
}

void shrink_sensor_list(output_block_type& set, int n) {
    if (set.nsensors() <= 1) {
        set.sensors.clear();
        return;
    }
    // Both clamps are needed: a negative n must not lengthen the list, and removing 7 of 5 records
    // must give 0 rather than a negative size.
    const int keep = std::max(set.nsensors() - std::max(n, 0), 0);
    set.sensors.resize(static_cast<std::size_t>(keep));
}

void number_active_sensors(output_block_type& set) {
    std::int32_t k = 0;
    for (auto& record : set.sensors) {
        // Skipping before the increment leaves no gap: with the second of three records off, the
        // others get 1 and 2.
        if (record.switched_off != 0) continue;
        record.channel = ++k;
    }
    set.nchannels = k;
}

}  // namespace multibody
