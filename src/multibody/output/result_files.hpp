#pragma once
// Pieces shared by the result writers of the output sets: file opening with
// the folder creation and the model-path rules, the ".sel" header and channel
// lines of the Velk formats, the 16-bit scaling of the binary formats and
// little-endian bytes.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"
#include "numerics/text.hpp"

namespace multibody {

inline constexpr std::string_view result_rule =
    "________________________________________________________________________________________________________________________";

// The text cut or blank-padded to n characters (a fixed-length field).
std::string fixed_field(std::string_view text, std::size_t n);

// Takes a unit, creates the missing folders of the name and opens the file
// (resolved like every output path of a model: '\' and drive letters, folders
// matched case-insensitively). False when it could not be opened.
bool open_result_file(std::ofstream& file, const std::string& name, std::ios::openmode mode, std::int32_t& unit);

// "*** ERROR *** Error writing file: <name>"
void log_write_error(std::string_view name);
// Closes a file and reports a failed write or close; false after a failure.
bool close_result_file(std::ofstream& file, std::string_view name);
// Reports a failed write; the file is then closed so that one failure gives one
// line. False after a failure.
bool check_result_file(std::ofstream& file, std::string_view name);

// Lines 1 to 12 of the ".sel" file of the velk_ascii and velk_binary formats:
// version, time, date, result file, scans, channels, duration, format word.
void write_velk_sel_header(std::ofstream& file, const output_block_type& set, const output_context& context,
                           std::string_view format_word);
// A channel line of the Velk ".sel" files: (2X,I4,6X,A,2(1X,A)) of the
// channel, name (30), unit (10), description (512).
std::string velk_channel_line(int channel, const output_value_type& value);
// "*** ERROR *** Error opening out .sel file"
void log_sel_open_error();

// The ".sel" file of a Velk result set (state: the set's ASCII or binary
// writer state). begin_velk_sel opens "<filename>.sel", writes its header
// with the format word and gives every channel its number and blank labels
// until a value labels it; false (after "*** ERROR *** Error opening out .sel
// file") when the file cannot be opened. label_velk_channel labels channel k.
template <class State>
bool begin_velk_sel(State& state, const output_block_type& set, const output_context& context,
                    std::string_view format_word) {
    state.sel_name = std::string(numerics::trim_trailing_blanks(set.filename)) + ".sel";
    state.channel_lines.clear();
    if (!open_result_file(state.sel_file, state.sel_name, std::ios::out | std::ios::trunc, state.sel_unit)) {
        log_sel_open_error();
        return false;
    }
    state.sel_open = -1;
    write_velk_sel_header(state.sel_file, set, context, format_word);
    check_result_file(state.sel_file, state.sel_name);
    state.channel_lines.resize(static_cast<std::size_t>(state.channels));
    for (int k = 1; k <= state.channels; ++k) {
        state.channel_lines[static_cast<std::size_t>(k - 1)] = velk_channel_line(k, output_value_type{});
    }
    return true;
}

template <class State>
void label_velk_channel(State& state, int k, const output_value_type& value) {
    if (k >= 1 && k <= static_cast<int>(state.channel_lines.size())) {
        state.channel_lines[static_cast<std::size_t>(k - 1)] = velk_channel_line(k, value);
    }
}

// The scale factor of one channel of the binary formats: the largest
// magnitude maps to 32000. An infinite magnitude (a value beyond the single
// range) overflows: the three lines are logged and the factor is 9.9e37.
struct channel_scale {
    double factor = 1.0;
    bool overflow = false;
};
channel_scale scale_channel(std::span<const float> values, int channel);
// nint(v / factor) in 16 bits (1 for an overflowing channel); a quotient that
// is not a number gives 0.
std::int16_t scaled_integer(float v, const channel_scale& scale);

// Little-endian bytes of an int16, int32 or float32.
inline void put_le16(std::string& bytes, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    bytes.push_back(static_cast<char>(u & 0xffu));
    bytes.push_back(static_cast<char>(u >> 8));
}
inline void put_le32(std::string& bytes, std::uint32_t u) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((u >> (8 * i)) & 0xffu));
}
inline void put_le32(std::string& bytes, std::int32_t v) { put_le32(bytes, static_cast<std::uint32_t>(v)); }
inline void put_le32(std::string& bytes, float v) {
    std::uint32_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    put_le32(bytes, u);
}

}  // namespace multibody
