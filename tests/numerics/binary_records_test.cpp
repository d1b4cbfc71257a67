/*
 * Writes records to string streams and reads them back, checking the byte layout, the values and
 * the refusal of damaged frames. The put calls append to a binary_record, write_record puts the
 * byte count before and after that data, and record_reader::next checks the frame and yields a
 * view, or an empty optional if the frame is bad. The take calls then consume the view from the
 * front, so they must follow the order of the put calls.
 */
#include "numerics/binary_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using namespace numerics;

// A failed write is recorded with EXPECT_TRUE because the ASSERT macros can only be used in
// functions returning void.
std::string framed(const binary_record& record) {
    std::ostringstream out;
    EXPECT_TRUE(write_record(out, record));
    return out.str();
}

// The stream and the reader end with this call, while callers go on taking values from the view,
// so a view must not depend on either of them.
std::optional<record_view> read_one(const std::string& file, std::optional<std::int64_t> expected = std::nullopt) {
    std::istringstream in(file);
    record_reader reader(in, file.size());
    return reader.next(expected);
}

TEST(BinaryRecords, LittleEndianCountsAroundTheData) {
    binary_record record;
    record.put_int32(-2);
    record.put_logical(true);
    record.put_real(1.0);
    const std::string bytes = framed(record);
    // The length is passed explicitly because the literal contains zero bytes, at which a plain C
    // string would end. The count 0x10 is 4 + 4 + 8 = 16 data bytes, and the two counts bring the
    // total to 24.
    const std::string expected(
        "\x10\0\0\0"
        "\xfe\xff\xff\xff"
        "\xff\xff\xff\xff"
        "\0\0\0\0\0\0\xf0\x3f"
        "\x10\0\0\0",
        24);
    EXPECT_EQ(bytes, expected);
}

TEST(BinaryRecords, ValuesComeBackBitForBit) {
    binary_record record;
    const double values[] = {1.0 / 3.0, -0.0, std::numeric_limits<double>::denorm_min(), -1.5e300};
    record.put_int32(std::numeric_limits<std::int32_t>::min());
    record.put_reals(values);
    record.put_complex({2.5, -7.25});
    std::istringstream in(framed(record) + framed(record));
    // The data take 4 + 4 * 8 + 16 = 52 bytes, so each framed copy has 60 and the reader is told
    // 120.
    record_reader reader(in, 2 * (record.bytes().size() + 8));
    for (int copy = 0; copy < 2; ++copy) {
        auto view = reader.next(static_cast<std::int64_t>(record.bytes().size()));
        ASSERT_TRUE(view);
        EXPECT_EQ(*view->take_int32(), std::numeric_limits<std::int32_t>::min());
        for (const double v : values) {
            const double back = *view->take_real();
            // The sign is compared separately because -0.0 == 0.0 holds and would hide a lost
            // sign.
            EXPECT_EQ(std::signbit(back), std::signbit(v));
            EXPECT_EQ(back, v);
        }
        EXPECT_EQ(*view->take_real(), 2.5);
        EXPECT_EQ(*view->take_real(), -7.25);
        EXPECT_EQ(view->remaining(), 0u);
        EXPECT_FALSE(view->take_real());  // nothing beyond the record's data
    }
    EXPECT_EQ(reader.bytes_left(), 0u);
}

TEST(BinaryRecords, LogicalsAreReadByTheLowestBit) {
    binary_record record;
    // The word -2 is non-zero but has a clear lowest bit, so it must read as false; a test against
    // zero would get it wrong.
    for (const std::int32_t word : {-1, 0, 1, -2, 3}) record.put_int32(word);
    auto view = read_one(framed(record));
    ASSERT_TRUE(view);
    for (const bool expected : {true, false, true, false, true}) EXPECT_EQ(*view->take_logical(), expected);
}

TEST(BinaryRecords, DamagedFramesAreRefused) {
    binary_record record;
    record.put_real(4.0);
    const std::string good = framed(record);  // count 8, data 8, count 8
    // Overwrites the two counts of the 16-byte file, at offsets 0 and 12, lowest byte first. The
    // shifts work on unsigned values, so -8 becomes f8 ff ff ff.
    auto with_count = [&](std::int32_t lead, std::int32_t trail) {
        std::string file = good;
        for (int i = 0; i < 4; ++i) {
            file[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(lead) >> (8 * i)) & 0xff);
            file[static_cast<std::size_t>(12 + i)] =
                static_cast<char>((static_cast<std::uint32_t>(trail) >> (8 * i)) & 0xff);
        }
        return file;
    };
    EXPECT_TRUE(read_one(good, 8));
    EXPECT_FALSE(read_one(good, 16)) << "a record of another size than expected";
    EXPECT_FALSE(read_one(with_count(8, 9))) << "trailing count differs";
    EXPECT_FALSE(read_one(with_count(-8, -8))) << "negative count";
    // A count beyond the file is refused before anything is allocated for it.
    EXPECT_FALSE(read_one(with_count(std::numeric_limits<std::int32_t>::max(), 8)));
    EXPECT_FALSE(read_one(with_count(9, 9))) << "count longer than the data before the trailing count";
    // Covers each proper prefix, from the empty file to one lacking only its last byte.
    for (std::size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(read_one(good.substr(0, cut))) << cut;
}

}  // namespace
