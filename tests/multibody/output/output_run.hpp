#pragma once
// Helpers of the output step and writer tests: a simulation clock and an
// output context with a fixed header instant, and a driver that sends the
// protocol of one set the way the output step does, with values chosen by
// the test.
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "multibody/wind/wind_model.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"
#include "multibody/output/sensor_output.hpp"

namespace k2test {

// 2026-12-17 09:05:03, the instant every test header shows.
inline std::tm fixed_instant() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
}

struct output_run {
    multibody::wind_clock clock;
    multibody::output_lists lists;
    multibody::output_context context{clock, lists};

    explicit output_run(double time_step = 0.02, double simulation_length = 10.0) {
        clock.time_step = time_step;
        clock.simulation_length = simulation_length;
        context.version_id = "korvalin2 test 1.0";
        context.header_clock = fixed_instant;
    }
    void at_step(int k) { clock.time = k * clock.time_step; }
};

// A set of n records (channels 1..n) with the given format and window.
inline multibody::output_block_type& add_set(multibody::output_set_list& list, int n, const std::string& format,
                                            const std::string& filename, int first_step, int last_step) {
    multibody::output_block_type& set = multibody::append_output_set(list);
    multibody::grow_sensor_list(set, n);
    for (int i = 1; i <= n; ++i) set.sensor(i).word(1) = "test";
    set.data_format = format;
    set.filename = filename;
    set.first_step = first_step;
    set.last_step = last_step;
    return set;
}

// The value block of channel k: name "ch<k>", unit "m", description "channel <k>".
inline multibody::output_value_type channel_value(int k, double v) {
    return {"channel " + std::to_string(k), "ch" + std::to_string(k), "m", v};
}

// Sends "open", then per scan "newstep" and every channel's value ("1" in the
// first scan, blank later), then "close" when asked: a set whose window
// starts at step 1, stepped by its caller.
inline void send_scans(multibody::output_block_type& set, const multibody::output_context& context,
                       const std::vector<std::vector<double>>& scans, bool close = true) {
    const multibody::output_value_type blank{};
    multibody::number_active_sensors(set);
    multibody::write_sensor_output(1, blank, "open", set, context);
    for (std::size_t s = 0; s < scans.size(); ++s) {
        multibody::write_sensor_output(1, blank, "newstep", set, context);
        for (int i = 1; i <= set.nsensors(); ++i) {
            const int k = set.sensor(i).channel;
            if (k < 1 || k > static_cast<int>(scans[s].size())) continue;
            multibody::write_sensor_output(i, channel_value(k, scans[s][static_cast<std::size_t>(k - 1)]),
                                           s == 0 ? "1" : "", set, context);
        }
    }
    if (close) multibody::write_sensor_output(1, blank, "close", set, context);
}

inline std::string read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::int16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])) |
                                     static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + 1]) << 8));
}

inline std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return u;
}

}  // namespace k2test
