#include "multibody/output/ascii_result.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "multibody/output/output_numbers.hpp"
#include "multibody/output/result_files.hpp"
#include "multibody/output/sensor_output.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

const numerics::real_field_format& value_field() {
    static const numerics::real_field_format field("(1X,1PE12.5)");
    return field;
}

// Rows first..last (1-based) of the buffer, one line each.
void write_rows(result_buffer_type& state, int first, int last) {
    if (!state.dat_file.is_open()) return;
    const auto channels = static_cast<std::size_t>(state.channels);
    std::string line;
    line.reserve(channels * 13 + 1);
    for (int r = first; r <= last; ++r) {
        const std::span<const float> row(state.scan_buffer.data() + static_cast<std::size_t>(r - 1) * channels,
                                         channels);
        line.clear();
        value_field().append_row(line, row);
        line.push_back('\n');
        state.dat_file.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    // Each fill goes to disk at once: the buffer is all the memory the writer keeps.
    state.dat_file.flush();
    check_result_file(state.dat_file, state.dat_name);
}

// The channel list (blank-trimmed lines), the rule, and the close.
void finish_sel(result_buffer_type& state) {
    if (state.sel_file.is_open()) {
        for (const std::string& line : state.channel_lines) {
            state.sel_file << numerics::trim_trailing_blanks(line) << '\n';
        }
        state.sel_file << result_rule << '\n';
        close_result_file(state.sel_file, state.sel_name);
    }
    state.sel_open = 0;
}

// What "close" does, also for a state destroyed while open: the rows held,
// the ".dat" closed, an unfinished ".sel" completed.
void close_ascii(result_buffer_type& state) {
    if (state.opened == 0) return;
    write_rows(state, 1, std::clamp(state.row, 0, state.buffer_scans));
    close_result_file(state.dat_file, state.dat_name);
    if (state.sel_open != 0) finish_sel(state);
    state.opened = 0;
}

bool store(result_buffer_type& state, int row, int channel, double value) {
    if (row < 1 || row > state.buffer_scans || channel < 1 || channel > state.channels) return false;
    state.scan_buffer[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(state.channels) +
                      static_cast<std::size_t>(channel - 1)] = to_single(value);
    return true;
}

}  // namespace

result_buffer_type::~result_buffer_type() {
    try {
        close_ascii(*this);
    } catch (...) {
        // A destructor never throws; the log line of the failure is written.
    }
}

void write_ascii_result(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                        output_block_type& set, const output_context& context) {
    const std::string_view w = protocol_word(word);
    if (w == "open") {
        if (!set.ascii_state) set.ascii_state = std::make_unique<result_buffer_type>();
        result_buffer_type& state = *set.ascii_state;
        close_ascii(state);  // a set opened again first finishes what it holds
        // A buffer holds at least one scan: every scan's first value goes to row 1.
        state.buffer_scans = std::max(state.buffer_scans, 1);
        state.channels = std::max(set.nchannels, 0);
        state.scan_buffer.assign(static_cast<std::size_t>(state.buffer_scans) * static_cast<std::size_t>(state.channels),
                                 0.0f);
        state.row = 0;
        state.opened = -1;
        write_ascii_dat(state, "open", set);
        write_ascii_sel(sensor, value, "open", set, context);
        return;
    }
    if (!set.ascii_state || set.ascii_state->opened == 0) return;  // not opened (yet): nothing to keep
    result_buffer_type& state = *set.ascii_state;
    if (w == "1") {
        write_ascii_sel(sensor, value, "1", set, context);
        state.row = 1;
        store(state, 1, sensor.channel, value.value);
    } else if (w == "close") {
        write_ascii_dat(state, "close", set);
    } else if (w == "newstep") {
        if (state.row < std::numeric_limits<std::int32_t>::max()) ++state.row;
    } else {
        if (state.row > state.buffer_scans) {
            write_ascii_dat(state, word, set);
            state.row = 1;
        }
        store(state, state.row, sensor.channel, value.value);
        if (state.sel_open != 0) write_ascii_sel(sensor, value, "close", set, context);
    }
}

void write_ascii_sel(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                     output_block_type& set, const output_context& context) {
    if (!set.ascii_state) return;
    result_buffer_type& state = *set.ascii_state;
    const std::string_view w = protocol_word(word);
    if (w == "open") {
        begin_velk_sel(state, set, context, "ASCII");
    } else if (w == "1") {
        label_velk_channel(state, sensor.channel, value);
    } else if (w == "close") {
        finish_sel(state);
    }
}

void write_ascii_dat(result_buffer_type& state, std::string_view word, output_block_type& set) {
    const std::string_view w = protocol_word(word);
    if (w == "open") {
        state.dat_name = std::string(numerics::trim_trailing_blanks(set.filename)) + ".dat";
        if (!open_result_file(state.dat_file, state.dat_name, std::ios::out | std::ios::trunc, state.dat_unit)) {
            numerics::log("*** ERROR *** Error opening out .dat file");
        }
    } else if (w == "close") {
        close_ascii(state);
    } else {
        write_rows(state, 1, state.buffer_scans);
        // The next fill starts from zeros: a channel that sends no value in a
        // scan shows 0, not the value of the scan a fill before.
        std::fill(state.scan_buffer.begin(), state.scan_buffer.end(), 0.0f);
    }
}

}  // namespace multibody
