#pragma once
// Small helpers shared by the korvalin2 block readers: the conversions of numbers to the int32 fields, the
// free-format read of one word into its target and the width of stored words.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "multibody/command/command_reader.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/fortran_io.hpp"

namespace multibody::korvalin2_detail {

// Limits an already whole-numbered value to the int32 range (NaN gives 0), so that a huge number in a model
// file never overflows the conversion.
inline std::int32_t clamp_to_int32(double whole) {
    if (std::isnan(whole)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    if (whole <= low) return std::numeric_limits<std::int32_t>::min();
    if (whole >= high) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(whole);
}

// A number that stands for a switch, a choice or an index: nearest whole number, halves away from zero.
inline std::int32_t round_to_int32(double value) { return clamp_to_int32(std::round(value)); }

// A number stored as an integer by truncation toward zero.
inline std::int32_t truncate_to_int32(double value) { return clamp_to_int32(std::trunc(value)); }

// A word as a character field of the given width keeps its first `width` characters.
inline std::string fit(std::string_view word, std::size_t width) {
    return std::string(word.substr(0, std::min(word.size(), width)));
}

// Outcome of a free-format read of one word: an absent (empty) word is the end of the input, which leaves
// the target as it was and is no failure; a word that is not a number is a failure.
enum class word_read { stored, absent, bad };

inline word_read read_real_word(const std::string& word, double& target) {
    if (word.empty()) return word_read::absent;
    const auto value = numerics::parse_real(word);
    if (!value) return word_read::bad;
    target = *value;
    return word_read::stored;
}

// The end line of a korvalin2 sub-block: no success line of its own; the error line when the block's
// all-needed flag is clear at that moment.
inline void end_sub_block(const command_file_type* current, std::int32_t all_needed) {
    if (all_needed == 0) log_command_line_error(current);
}

// What a sub-block reader did with one of its lines.
enum class sub_block_line {
    read,        // the line is done: on with the next one
    unknown,     // a first word the sub-block does not know: the command-line error line, then the next line
    leave,       // the sub-block ends here (the line was unusable, or a list is full)
    file_ended,  // a nested sub-block met the end of the file
};

// The line loop of a korvalin2 sub-block: blank lines are passed over, the "end" line closes the sub-block
// (end_sub_block), every other line goes to `handle(state, first_word)`. True when the sub-block ended (at
// its end line or because the handler left it), false when the file ended first.
template <class Handler>
bool read_sub_block(command_file_type*& current, std::int32_t& all_needed, Handler&& handle) {
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "end") {
            end_sub_block(current, all_needed);
            return true;
        }
        switch (handle(state, first)) {
        case sub_block_line::read:
            break;
        case sub_block_line::unknown:
            log_unknown_command(current);
            break;
        case sub_block_line::leave:
            return true;
        case sub_block_line::file_ended:
            return false;
        }
    }
    return false;
}

}  // namespace multibody::korvalin2_detail
