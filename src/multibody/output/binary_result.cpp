/*
 * Buffers a whole recording window in memory and turns it into a .dat and a .sel file when the set
 * closes. The protocol word drives it: "open" prepares the state and both files, "1" labels a
 * channel and stores its first value, "newstep" moves to the next row, and other words store a
 * value in the current row. The state hangs on the output set and is shared by the writers of both
 * files. At the close the .dat part must run first, because it computes the scale factors that the
 * .sel part prints.
 */
#include "multibody/output/binary_result.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <span>

#include "multibody/output/result_files.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/output/series_storage.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// Scale factors and records of the first `recorded` scans, then the close.
void write_records(result_series_type& state, int recorded) {
    const auto scans = static_cast<std::size_t>(state.scans);
    // Every channel starts with factor 1.0, so the .sel still gets one line per channel when a
    // failed write ends the loop early.
    state.scales.assign(static_cast<std::size_t>(state.channels), 1.0);
    std::string record;
    record.reserve(2 * scans);
    for (int k = 1; k <= state.channels; ++k) {
        // The series holds one channel after another, S scans each: with S = 100, channel 3 starts
        // at index 200. The recorded count must stay within 0..S, or the span would run into the
        // next channel.
        const std::span<const float> column(state.series.data() + static_cast<std::size_t>(k - 1) * scans,
                                            static_cast<std::size_t>(recorded));
        const channel_scale scale = scale_channel(column, k);
        state.scales[static_cast<std::size_t>(k - 1)] = scale.factor;
        record.clear();
        // Each value takes two bytes: with S = 100 and 80 scans recorded, 160 bytes of data are
        // followed by 40 zero bytes.
        for (const float v : column) put_le16(record, scaled_integer(v, scale));
        // A record keeps its planned length 2S, so channel k stays at byte (k - 1) 2S.
        record.resize(2 * scans, '\0');
        if (state.dat_file.is_open()) state.dat_file.write(record.data(), static_cast<std::streamsize>(record.size()));
        if (!check_result_file(state.dat_file, state.dat_name)) break;
    }
    close_result_file(state.dat_file, state.dat_name);
}

// Needs the scale factors already set by write_records. The open flag is cleared even when the
// file was not open.
void finish_sel(result_series_type& state) {
    if (state.sel_file.is_open()) {
        for (const std::string& line : state.channel_lines) {
            state.sel_file << numerics::trim_trailing_blanks(line) << '\n';
        }
        state.sel_file << result_rule << '\n';
        state.sel_file << "Scale factors:\n";
        for (const double scale : state.scales) {
            state.sel_file << numerics::format_text("(1X,1PE12.5)", {scale}) << '\n';
        }
        close_result_file(state.sel_file, state.sel_name);
    }
    state.sel_open = 0;
}

}  // namespace

result_series_type::~result_series_type() {
    // A velk_binary state still open (the run ended without "close") writes
    // the scans it holds; a Tarv state keeps no file open before its close.
    if (opened == 0 || !(dat_file.is_open() || sel_file.is_open())) return;
    try {
        // The row can run past the window because "newstep" keeps counting: row 120 of a 100-scan
        // window writes 100 scans.
        write_records(*this, std::clamp(row, 0, scans));
        finish_sel(*this);
    } catch (...) {
        // A destructor never throws; the log line of the failure is written.
    }
}

void write_binary_result(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                         output_block_type& set, const output_context& context) {
    const std::string_view w = protocol_word(word);
    if (w == "open") {
        if (!set.binary_state) set.binary_state = std::make_unique<result_series_type>();
        result_series_type& state = *set.binary_state;
        if (state.opened != 0) {  // a set opened again first finishes what it holds
            write_records(state, std::clamp(state.row, 0, state.scans));
            finish_sel(state);
        }
        open_series(state, set);
        write_binary_dat(state, "open", set);
        write_binary_sel(sensor, value, "open", set, context);
        return;
    }
    // Words that arrive before "open" or after "close" have no effect.
    if (!set.binary_state || set.binary_state->opened == 0) return;
    result_series_type& state = *set.binary_state;
    if (w == "1") {
        write_binary_sel(sensor, value, "1", set, context);
        // Each channel sends its own "1", so setting the row again is harmless while the first
        // scan is being stored.
        state.row = 1;
        store_series_value(state, 1, sensor.channel, value.value, state.dat_name);
    } else if (w == "close") {
        write_binary_dat(state, "close", set);
        write_binary_sel(sensor, value, "close", set, context);
        // Marks the set as finished, so the destructor does not write it a second time and a new
        // "open" has nothing to finish.
        state.opened = 0;
    } else if (w == "newstep") {
        // Carries no value. The counter stops at the largest 32-bit integer, since a signed
        // overflow would be undefined.
        if (state.row < std::numeric_limits<std::int32_t>::max()) ++state.row;
    } else {
        store_series_value(state, state.row, sensor.channel, value.value, state.dat_name);
    }
}

void write_binary_sel(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                      output_block_type& set, const output_context& context) {
    if (!set.binary_state) return;
    result_series_type& state = *set.binary_state;
    const std::string_view w = protocol_word(word);
    if (w == "open") {
        // A file that does not open logs its line.
        const numerics::error_lines_since open_lines;
        if (!begin_velk_sel(state, set, context, "BINARY")) {
            numerics::stop_program_after_log("Error opening out .sel file " + state.sel_name, open_lines);
        }
    } else if (w == "1") {
        label_velk_channel(state, sensor.channel, value);
    } else if (w == "close") {
        finish_sel(state);
    }
}

void write_binary_dat(result_series_type& state, std::string_view word, output_block_type& set) {
    const std::string_view w = protocol_word(word);
    if (w == "open") {
        state.dat_name = std::string(numerics::trim_trailing_blanks(set.filename)) + ".dat";
        std::error_code ignored;
        // The error code keeps a failed removal, such as a file that does not exist, from
        // throwing.
        std::filesystem::remove(numerics::resolve_output_path(state.dat_name), ignored);
        // A .dat that does not open is only logged and the run goes on, unlike a .sel, which stops
        // it.
        if (!open_result_file(state.dat_file, state.dat_name, std::ios::out | std::ios::binary | std::ios::trunc,
                              state.dat_unit)) {
            numerics::log("*** ERROR *** Error opening out .dat file");
        }
    } else if (w == "close") {
        write_records(state, recorded_scans(state, set));
    } else {
        numerics::stop_program_logged("Binary Velk output attempted before simulation is complete");
    }
}

}  // namespace multibody
