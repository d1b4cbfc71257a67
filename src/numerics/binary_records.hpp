#pragma once
// Binary files of framed records, as the modal and stability result files and
// the modal-amplitude companion use them.
//
// A file is a sequence of records and nothing else. Each record is its data
// bytes framed by a 4-byte little-endian signed count of those bytes, written
// before and repeated after the data. Inside a record: integers are 32-bit
// little-endian two's complement; a logical is such an integer holding -1
// (true) or 0 (false) and is read by its lowest bit; reals are IEEE 754
// doubles, little-endian; a complex value is two reals, real part first.
//
// Readers never trust a count: a record's leading count must fit the bytes
// left in the file (and, where the caller knows it, equal the expected size),
// and the trailing count must repeat it. A record that breaks this is refused
// before anything is allocated for it.
#include <complex>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace numerics {

// Bytes of one record, built value by value.
class binary_record {
public:
    void put_int32(std::int32_t value);
    void put_logical(bool value);
    void put_real(double value);
    void put_reals(std::span<const double> values);
    void put_complex(std::complex<double> value);
    const std::string& bytes() const { return bytes_; }
    void clear() { bytes_.clear(); }

private:
    std::string bytes_;
};

// Writes one framed record; false when the stream failed or the record is
// longer than a count can say (2^31 - 1 bytes).
bool write_record(std::ostream& out, const binary_record& record);

// The data of one record read back, taken value by value from its start.
class record_view {
public:
    explicit record_view(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t size() const { return bytes_.size(); }
    // Bytes not yet taken.
    std::size_t remaining() const { return bytes_.size() - position_; }
    // Each take fails (nullopt) when the record has too few bytes left.
    std::optional<std::int32_t> take_int32();
    std::optional<bool> take_logical();
    std::optional<double> take_real();

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

// Reads framed records from a stream whose total length is known.
class record_reader {
public:
    // in must be positioned at a record start; `bytes_left` is the length of
    // the data from there to the end of the file.
    record_reader(std::istream& in, std::uint64_t bytes_left) : in_(in), left_(bytes_left) {}

    // The next record; nullopt when the file ends inside its frame, its count
    // is negative or larger than the file can hold, its trailing count
    // differs, or (when given) its size is not `expected_bytes`.
    std::optional<record_view> next(std::optional<std::int64_t> expected_bytes = std::nullopt);

    // Bytes of the file after the records read so far.
    std::uint64_t bytes_left() const { return left_; }

private:
    std::istream& in_;
    std::uint64_t left_;
};

// Size in the file of a record of n data bytes: the data and its two counts.
constexpr std::int64_t framed_size(std::int64_t data_bytes) {
    return data_bytes + 8;
}

}  // namespace numerics
