/*
 * Buffers a set's values in memory while the simulation runs and turns them into the two Tarv
 * files at the close. write_tarv_result acts on the protocol word: "open" sizes the series and the
 * label lines, "newstep" moves to the next row, values fill the current row, and "close" writes
 * the label file and then the scaled 16-bit data. What lasts between calls lives in
 * set.tarv_state, and words other than "open" are ignored until that state exists and is marked
 * open.
 */
#include "multibody/output/tarv_result.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "multibody/wind/wind_model.hpp"
#include "multibody/output/output_numbers.hpp"
#include "multibody/output/result_files.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/output/series_storage.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// Gain, offset, correction and volt columns of the Tarv layout (constant).
constexpr std::string_view tarv_constants = "   1.0    0.0    0.00      1.0       ";

// The constant text is longer than its A34 field, which keeps the leftmost 34 characters and so
// loses only trailing blanks.
std::string tarv_channel_line(int channel, const output_value_type& value) {
    return numerics::format_text("(I3,1X,A34,A6,1X,A7,1X,A)",
                                 {static_cast<long long>(channel), std::string(tarv_constants),
                                  fixed_field(value.unit, value_unit_length), fixed_field(value.name, value_name_length),
                                  fixed_field(value.description, value_description_length)});
}

// One write of the ".int" file; false (after the message) when it failed.
bool write_bytes(std::ofstream& file, const std::string& bytes, const std::string& name) {
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return check_result_file(file, name);
}

void log_int_open_error(const std::string& name) {
    numerics::log("*** ERROR *** Error opening out .int file ", name);
}

}  // namespace

void write_tarv_result(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                       output_block_type& set, const output_context& context) {
    const std::string_view w = protocol_word(word);
    if (w == "open") {
        // The state is created once and reused if the set is opened again; open_series then resets
        // its sizes, row and values.
        if (!set.tarv_state) set.tarv_state = std::make_unique<result_series_type>();
        result_series_type& state = *set.tarv_state;
        open_series(state, set);
        state.dat_name = std::string(numerics::trim_trailing_blanks(set.filename)) + ".int";
        write_tarv_int_file(state, "open", set, context);
        write_tarv_sensor_file(sensor, value, "open", set, context);
        return;
    }
    if (!set.tarv_state || set.tarv_state->opened == 0) return;
    result_series_type& state = *set.tarv_state;
    if (w == "1") {
        write_tarv_sensor_file(sensor, value, "1", set, context);
        // Set rather than incremented, so every channel of the first output step lands in scan 1
        // whether or not a "newstep" came before it.
        state.row = 1;
        store_series_value(state, 1, sensor.channel, value.value, state.dat_name);
    } else if (w == "close") {
        write_tarv_sensor_file(sensor, value, "close", set, context);
        write_tarv_int_file(state, "close", set, context);
        // Cleared last, and also when a file could not be written, so later values are dropped
        // until the next "open".
        state.opened = 0;
    } else if (w == "newstep") {
        // The row stops at the largest 32-bit value instead of wrapping to a negative one; rows
        // past the window are dropped when a value is stored.
        if (state.row < std::numeric_limits<std::int32_t>::max()) ++state.row;
    } else {
        store_series_value(state, state.row, sensor.channel, value.value, state.dat_name);
    }
}

void write_tarv_sensor_file(const result_sensor_type& sensor, const output_value_type& value, std::string_view word,
                            output_block_type& set, const output_context& context) {
    if (!set.tarv_state) return;
    result_series_type& state = *set.tarv_state;
    const std::string_view w = protocol_word(word);
    if (w == "open") {
        // Until a value with "1" labels it, a channel's line carries its
        // number and blank labels.
        state.channel_lines.resize(static_cast<std::size_t>(state.channels));
        for (int k = 1; k <= state.channels; ++k) {
            state.channel_lines[static_cast<std::size_t>(k - 1)] = tarv_channel_line(k, output_value_type{});
        }
    } else if (w == "1") {
        const int k = sensor.channel;
        if (k >= 1 && k <= static_cast<int>(state.channel_lines.size())) {
            state.channel_lines[static_cast<std::size_t>(k - 1)] = tarv_channel_line(k, value);
        }
    } else if (w == "close") {
        // The folder of the result, then "sensor" in it.
        numerics::create_output_directories(std::string(numerics::trim_trailing_blanks(set.filename)) + ".sel");
        state.sel_name = numerics::get_path_directory(set.filename) + "sensor";
        // A failure here costs only the label file: the caller still goes on to write the ".int"
        // file.
        if (!open_result_file(state.sel_file, state.sel_name, std::ios::out | std::ios::trunc, state.sel_unit)) {
            numerics::log("*** ERROR *** Error opening out tarvint sensor file");
            return;
        }
        state.sel_open = -1;
        state.sel_file << "  Version ID : " << numerics::trim_trailing_blanks(context.version_id) << '\n';
        state.sel_file << " No   forst  offset  korr. c  Volt    Unit   Navn    Beskrivelse---------------\n";
        for (const std::string& line : state.channel_lines) {
            state.sel_file << numerics::trim_trailing_blanks(line) << '\n';
        }
        close_result_file(state.sel_file, state.sel_name);
        state.sel_open = 0;
    }
}

// Works in three stages at the close: it finds a scale factor for each channel, writes the header,
// then reopens the file and appends the values. The factors must come first because the header
// holds them ahead of the values.
void write_tarv_int_file(result_series_type& state, std::string_view word, output_block_type& set,
                         const output_context& context) {
    const std::string_view w = protocol_word(word);
    if (w == "open") return;
    if (w != "close") {
        numerics::stop_program_logged("Binary Tarv format output attempted before simulation is complete");
    }
    const int n = state.channels;
    const int recorded = recorded_scans(state, set);
    // The column stride is the size allocated at "open", even if the window has since become
    // shorter. With 100 scans allocated and 60 recorded, channel 2 still starts at index 100 and
    // uses 60 values.
    const auto scans = static_cast<std::size_t>(state.scans);
    std::vector<channel_scale> scales(static_cast<std::size_t>(n));
    state.scales.assign(static_cast<std::size_t>(n), 1.0);
    for (int k = 1; k <= n; ++k) {
        const std::span<const float> column(state.series.data() + static_cast<std::size_t>(k - 1) * scans,
                                            static_cast<std::size_t>(recorded));
        scales[static_cast<std::size_t>(k - 1)] = scale_channel(column, k);
        // The full scale converts the values to integers further down, while this copy of its
        // factor goes into the header.
        state.scales[static_cast<std::size_t>(k - 1)] = scales[static_cast<std::size_t>(k - 1)].factor;
    }

    const std::string name = std::string(numerics::trim_trailing_blanks(set.filename)) + ".int";
    state.dat_name = name;
    state.dat_unit = numerics::get_free_unit();
    std::error_code ignored;
    // There is often no old file to remove, so the error code is discarded; the open that follows
    // has its own check.
    std::filesystem::remove(numerics::resolve_output_path(name), ignored);
    std::int32_t unit = 0;
    if (!open_result_file(state.dat_file, name, std::ios::out | std::ios::binary | std::ios::trunc, unit)) {
        log_int_open_error(name);
        return;
    }
    const double dt = context.clock.time_step;
    std::string header;
    put_le32(header, std::int32_t{0});
    for (int i = 0; i < 6; ++i) put_le32(header, std::int32_t{1});
    // These 40 bytes are part of the fixed layout, so a different length would shift every later
    // offset.
    header += "1234567890123456789012345678901234567890";
    put_le32(header, std::int32_t{0});
    put_le32(header, std::int32_t{0});
    put_le32(header, static_cast<std::int32_t>(n));
    for (int k = 1; k <= n; ++k) put_le32(header, static_cast<std::int32_t>(k));
    put_le32(header, std::int32_t{0});
    put_le32(header, std::int32_t{0});
    // The product is formed in double and rounded once: first_step 100 with a step of 0.01 gives a
    // start time of 1.0.
    put_le32(header, to_single(static_cast<double>(set.first_step) * dt));
    put_le32(header, to_single(dt));
    // With 2 channels the header ends after these factors at 96 + 8 * 2 = 112 bytes, where the
    // first value begins.
    for (const double scale : state.scales) put_le32(header, to_single(scale));
    const bool header_written = write_bytes(state.dat_file, header, name);
    // The close stands first in the condition so that the file is closed even when the header
    // write failed.
    if (!close_result_file(state.dat_file, name) || !header_written) return;

    // The values are appended to the header just written.
    state.dat_file.open(numerics::resolve_output_path(name), std::ios::out | std::ios::binary | std::ios::app);
    if (!state.dat_file.is_open()) {
        log_int_open_error(name);
        return;
    }
    std::string chunk;
    // Each integer takes two bytes, so a full chunk of 2000 integers is 4000 bytes.
    chunk.reserve(2 * tarv_chunk_integers);
    bool ok = true;
    for (int i = 0; i < recorded && ok; ++i) {
        for (int k = 0; k < n && ok; ++k) {
            // The series is stored channel by channel but the file runs scan by scan, so the inner
            // loop jumps from column to column. With a stride of 100, scan 1 of channel 2 (i = 0,
            // k = 1) is read from index 100.
            const float v = state.series[static_cast<std::size_t>(k) * scans + static_cast<std::size_t>(i)];
            put_le16(chunk, scaled_integer(v, scales[static_cast<std::size_t>(k)]));
            if (chunk.size() == 2 * static_cast<std::size_t>(tarv_chunk_integers)) {
                // A failed write ends both loops through ok, so the message is not repeated for
                // each remaining chunk.
                ok = write_bytes(state.dat_file, chunk, name);
                chunk.clear();
            }
        }
    }
    // Writes the last, partly filled chunk: 3 channels with 1000 scans make 3000 integers, sent as
    // 2000 and then 1000. When the total is a multiple of 2000 the chunk is empty and adds no
    // bytes.
    if (ok) write_bytes(state.dat_file, chunk, name);
    close_result_file(state.dat_file, name);
}

}  // namespace multibody
