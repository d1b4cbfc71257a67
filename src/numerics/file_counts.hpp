#pragma once
// Counts read from data files, checked before anything is allocated for them.
//
// A damaged or foreign file can announce any number of rows, sets or points
// ("2147483647", "1e308", "-1"). A reader that sized its storage by such a
// number would exhaust the machine before it noticed that the rows are not
// there. Every reader therefore passes a count through checked_count before
// it allocates: the count must be a whole number of the int32 range, not
// negative, and the rest of the file must be able to hold that many items.
//
// What a file can hold: an item of k values needs at least 2k - 1 characters
// (one character per value and one separator between them); items are
// separated by one more character, the last separator of the file being
// optional. n items of k values therefore need 2nk - 1 characters at least.
// A count that passes may still be larger than the rows present; the reader
// then meets the end of the file and reports that as usual.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "numerics/fortran_io.hpp"

namespace numerics {

// Characters between the read position of `in` and the end of its data. The
// read position and the stream state are kept. 0 when the stream has met its
// end or failed, or cannot tell its position.
std::uintmax_t characters_left(std::istream& in);

// The count as an int32 when `count` items of `values_per_item` values each fit
// into `characters_left` characters; nullopt when the count is negative, not
// finite, beyond the int32 range or larger than the file can hold. A real
// count is truncated towards zero first (readers that read a count as a real
// number use its whole part). Items of no values (values_per_item <= 0) need
// no characters: only the range is checked.
std::optional<std::int32_t> checked_count(double count, std::int64_t values_per_item, std::uintmax_t characters_left);
std::optional<std::int32_t> checked_count(long long count, std::int64_t values_per_item,
                                          std::uintmax_t characters_left);
// Same, for a count of the int type read by a list-directed read.
inline std::optional<std::int32_t> checked_count(int count, std::int64_t values_per_item,
                                                 std::uintmax_t characters_left) {
    return checked_count(static_cast<long long>(count), values_per_item, characters_left);
}

// What a count field takes, for the line that refuses it.
struct count_rule {
    long long least = 0;        // the smallest count that describes anything
    bool integer_form = false;  // read by an integer READ, which takes "20" but not "20.0" or "2e1"
};

// Why a count as the file writes it (`written`: its text, a repeat count
// included) is no count under `rule`, as a refusal line names it:
// "<quantity> <text> is not a whole number" (a word, "nan", a fraction), "...
// is not written as a whole number" (a whole number in real form for an
// integer READ), "... is below <least>", "... is above 2147483647" (no int32
// holds it; a number beyond double precision counts by its sign). A null
// value counts as `kept`, the count its target keeps, and is named as every
// reader names a null value: "row count 2* (a null value, read as 0) is below
// 1". Nothing when the count is one: whether the file holds what it counts is
// the reader's to tell.
std::optional<std::string> count_fault(std::string_view quantity, const value_as_written& written,
                                       const count_rule& rule, long long kept = 0);

// A count of a header line (a file's set count, a set's row count, the point
// count of a data file) as its READ left it.
struct header_count {
    std::string_view quantity;
    std::size_t column;  // from 0, in the header's READ
    count_rule rule;
    long long value;                   // as read (a null value or a failed READ leaves the target's value)
    std::int64_t values_per_item = 0;  // what one counted item needs at least (checked_count); 0: not checked
};

// A count of a header that is refused: its column (from 0) and the line's
// words after the place ("row count 1.5 is not a whole number").
struct header_count_refusal {
    std::size_t column;
    std::string fault;
};

// The first count of a header that is no count, from the header's READ made
// again (`texts`, numerics::read_again): the count as the file writes it,
// under its rule (count_fault). With `characters_left` (the READ itself read,
// so that the counts are the file's), a count whose items the rest of the
// file cannot hold is refused before anything is allocated for it: "<quantity>
// <text> is more than the rest of the file can hold". Counts that the READ
// did not reach are not looked at. Nothing when every count reached is one.
std::optional<header_count_refusal> header_count_refused(std::span<const value_as_written> texts,
                                                         std::span<const header_count> counts,
                                                         std::optional<std::uintmax_t> characters_left);

// The refusal line of readers that have no error text of their own:
// "*** ERROR *** <file name>: count <n> does not fit the file".
void log_count_does_not_fit(std::string_view file_name, double count);
void log_count_does_not_fit(std::string_view file_name, long long count);

}  // namespace numerics
