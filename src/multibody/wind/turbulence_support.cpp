/*
 * Small helpers for the wind models: an error line that locates the bad command, conversions from
 * real to integer that cannot overflow, trimming of padded text, and binary reads with a fixed
 * byte order. The single-value reads pass through the array reads, so the byte order is handled in
 * two functions only.
 */
#include "multibody/wind/turbulence_support.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

void log_turbulence_command_error(const command_file_type* current) {
    numerics::log("*** ERROR ***  in command line ", current->line_number, " Masterfile name: ",
                  trim_right(current->name));
}

std::optional<int> truncate_to_int(double value) {
    // Truncating before the range test lets 2147483647.9 pass as 2147483647, while NaN and
    // infinity stay non-finite and are refused.
    const double whole = std::trunc(value);
    if (!std::isfinite(whole) || whole < static_cast<double>(std::numeric_limits<int>::min()) ||
        whole > static_cast<double>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return static_cast<int>(whole);
}

int saturate_to_int(double value) {
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return std::numeric_limits<int>::min();
    const double whole = std::trunc(value);
    if (whole <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (whole >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(whole);
}

std::string_view trim_right(std::string_view text) {
    // The explicit length 2 keeps the NUL in the set; built from the bare literal, the view would
    // stop before it and hold the blank alone.
    return numerics::trim_trailing_blanks(text, std::string_view(" \0", 2));
}

namespace {

template <class Word>
Word from_little_endian(const unsigned char* bytes) {
    Word word = 0;
    // Byte b carries weight 256^b, so 0x34 0x12 gives 0x1234 whatever the byte order of the host.
    for (std::size_t b = 0; b < sizeof(Word); ++b) word |= static_cast<Word>(static_cast<Word>(bytes[b]) << (8 * b));
    return word;
}

}  // namespace

bool read_le_int16(std::istream& in, std::int16_t& value) { return read_le_int16s(in, &value, 1); }

bool read_le_float(std::istream& in, float& value) { return read_le_floats(in, &value, 1); }

bool read_le_floats(std::istream& in, float* values, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        // The file's byte order equals the host's here, so the bytes go straight into the caller's
        // array. A short read returns false but may have overwritten part of values.
        in.read(reinterpret_cast<char*>(values), static_cast<std::streamsize>(4 * n));
        return static_cast<bool>(in);
    } else {
        std::vector<unsigned char> bytes(4 * n);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
        for (std::size_t i = 0; i < n; ++i) values[i] = std::bit_cast<float>(from_little_endian<std::uint32_t>(&bytes[4 * i]));
        return true;
    }
}

bool read_le_int16s(std::istream& in, std::int16_t* values, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        in.read(reinterpret_cast<char*>(values), static_cast<std::streamsize>(2 * n));
        return static_cast<bool>(in);
    } else {
        std::vector<unsigned char> bytes(2 * n);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = std::bit_cast<std::int16_t>(from_little_endian<std::uint16_t>(&bytes[2 * i]));
        }
        return true;
    }
}

}  // namespace multibody
