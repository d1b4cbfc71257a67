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
#include <cstdint>
#include <istream>
#include <optional>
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
// included; a null value is named by `kept`, the count it leaves) is no count
// under `rule`, as a refusal line names it: "<quantity> <text> is not a whole
// number" (a word, "nan", a fraction), "... is not written as a whole number"
// (a whole number in real form for an integer READ), "... is below <least>",
// "... is above 2147483647" (no int32 holds it; a number beyond double
// precision counts by its sign). Nothing when the count is one: whether the
// file holds what it counts is the reader's to tell.
std::optional<std::string> count_fault(std::string_view quantity, const value_as_written& written,
                                       const count_rule& rule, long long kept = 0);

// The refusal line of readers that have no error text of their own:
// "*** ERROR *** <file name>: count <n> does not fit the file".
void log_count_does_not_fit(std::string_view file_name, double count);
void log_count_does_not_fit(std::string_view file_name, long long count);

}  // namespace numerics
