/*
 * Turns values into little-endian bytes, frames them as records on a stream, and takes them back
 * in the same order. Writing collects a whole record in memory first, because its length goes out
 * ahead of the data. Reading checks the frame before handing over a view, whose takes then move a
 * position through the data. The types of the values are not stored, so reader and writer must
 * agree on their sequence.
 */
#include "numerics/binary_records.hpp"

#include <bit>
#include <limits>

namespace numerics {

namespace {

// Little-endian bytes whatever the machine's order.
void append_le(std::string& bytes, std::uint64_t value, int width) {
    // Lowest byte first: 258 in width 4 becomes 2, 1, 0, 0.
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xffU));
}

std::uint64_t read_le(const char* bytes, int width) {
    std::uint64_t value = 0;
    // The step through unsigned char keeps a byte above 127 from being sign-extended over the
    // higher bytes.
    for (int i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

std::int32_t to_int32(std::uint64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

void binary_record::put_int32(std::int32_t value) {
    append_le(bytes_, static_cast<std::uint32_t>(value), 4);
}

void binary_record::put_logical(bool value) {
    put_int32(value ? -1 : 0);
}

void binary_record::put_real(double value) {
    append_le(bytes_, std::bit_cast<std::uint64_t>(value), 8);
}

void binary_record::put_reals(std::span<const double> values) {
    for (const double value : values) put_real(value);
}

void binary_record::put_complex(std::complex<double> value) {
    put_real(value.real());
    put_real(value.imag());
}

bool write_record(std::ostream& out, const binary_record& record) {
    const std::string& data = record.bytes();
    // Tested before the first write, so a record that is too long leaves the stream untouched.
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    std::string count;
    append_le(count, static_cast<std::uint32_t>(data.size()), 4);
    out.write(count.data(), 4);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.write(count.data(), 4);
    return static_cast<bool>(out);
}

std::optional<std::int32_t> record_view::take_int32() {
    // A failed take does not move the position, so the same bytes can still be taken as something
    // shorter.
    if (remaining() < 4) return std::nullopt;
    const std::int32_t value = to_int32(read_le(bytes_.data() + position_, 4));
    position_ += 4;
    return value;
}

std::optional<bool> record_view::take_logical() {
    const auto word = take_int32();
    if (!word) return std::nullopt;
    return (*word & 1) != 0;
}

std::optional<double> record_view::take_real() {
    if (remaining() < 8) return std::nullopt;
    const double value = std::bit_cast<double>(read_le(bytes_.data() + position_, 8));
    position_ += 8;
    return value;
}

std::optional<record_view> record_reader::next(std::optional<std::int64_t> expected_bytes) {
    char count_bytes[4];
    // An empty record still occupies 8 bytes; this test also keeps left_ - 8 below from wrapping
    // around.
    if (left_ < 8) return std::nullopt;
    if (!in_.read(count_bytes, 4)) return std::nullopt;
    const std::int32_t count = to_int32(read_le(count_bytes, 4));
    // The data and the trailing count must fit the rest of the file before a
    // byte is allocated for them.
    if (count < 0 || static_cast<std::uint64_t>(count) > left_ - 8) return std::nullopt;
    if (expected_bytes && *expected_bytes != count) return std::nullopt;
    std::string data(static_cast<std::size_t>(count), '\0');
    if (!in_.read(data.data(), count)) return std::nullopt;
    if (!in_.read(count_bytes, 4)) return std::nullopt;
    if (to_int32(read_le(count_bytes, 4)) != count) return std::nullopt;
    // Reached only for a complete record. After a refusal the stream may have moved while left_
    // has not, so reading cannot resume from there.
    left_ -= static_cast<std::uint64_t>(count) + 8;
    return record_view(std::move(data));
}

}  // namespace numerics
