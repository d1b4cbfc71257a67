/*
 * Turns counts announced by a data file into numbers that can size storage, or into the words that
 * refuse them. Readers measure the rest of the stream once and test a count against it by
 * arithmetic alone, without reading the items. For header lines the text of each field is judged
 * first, and only a count that passes there is held against the remaining characters. Nothing here
 * keeps state between calls.
 */
#include "numerics/file_counts.hpp"

#include <cmath>
#include <limits>
#include <streambuf>
#include <utility>

#include "numerics/log.hpp"

namespace numerics {

std::uintmax_t characters_left(std::istream& in) {
    // The stream buffer is asked directly: going through the stream would set
    // its fail bit when it already stands at the end.
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good()) return 0;
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    // A stream that cannot tell its position counts as empty, so checked_count then refuses each
    // positive count of items that hold values.
    if (here == std::streampos(-1)) return 0;
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    // Going back comes before the test of the end, so that the read position is restored on the
    // failure path too.
    buffer->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1) || end < here) return 0;
    return static_cast<std::uintmax_t>(end - here);
}

std::optional<std::int32_t> checked_count(long long count, std::int64_t values_per_item,
                                          std::uintmax_t characters_left) {
    // The range test comes first because the casts below, to unsigned and to int32, keep the value
    // only within it.
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    if (values_per_item > 0 && count > 0) {
        // n k values need 2 n k - 1 characters: n k <= (characters + 1) / 2.
        const std::uintmax_t values = characters_left / 2 + characters_left % 2;
        // Dividing avoids the overflow that count * values_per_item could meet. With 9 characters
        // left, values is 5; at 2 values per item 5 / 2 = 2, so 2 items pass (7 characters) and 3
        // are refused (11).
        if (static_cast<std::uintmax_t>(count) > values / static_cast<std::uintmax_t>(values_per_item))
            return std::nullopt;
    }
    return static_cast<std::int32_t>(count);
}

std::optional<std::int32_t> checked_count(double count, std::int64_t values_per_item, std::uintmax_t characters_left) {
    // NaN must be caught here: it compares false with everything and would slip through both range
    // tests. The sign is tested before truncation, so -0.5 is refused instead of becoming 0.
    if (!std::isfinite(count) || count < 0.0) return std::nullopt;
    const double whole = std::trunc(count);
    // Must precede the cast, since converting a double outside the range of long long is
    // undefined.
    if (whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return checked_count(static_cast<long long>(whole), values_per_item, characters_left);
}

namespace {

// An optional sign and digits only.
bool written_in_digits(std::string_view number) {
    if (number.starts_with('+') || number.starts_with('-')) number.remove_prefix(1);
    // A lone sign leaves an empty view, in which no foreign character is found; the empty test
    // keeps it from passing as digits.
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> count_fault(std::string_view quantity, const value_as_written& written,
                                       const count_rule& rule, long long kept) {
    const std::string text = value_name(written.kind, written.text, std::to_string(kept));
    const auto fault = [&](std::string_view why) {
        return std::string(quantity) + " " + text + " " + std::string(why);
    };
    const auto below = [&] { return fault("is below " + std::to_string(rule.least)); };
    const auto above = [&] { return fault("is above " + std::to_string(std::numeric_limits<std::int32_t>::max())); };
    double value = static_cast<double>(kept);
    if (written.kind != value_as_written::null) {
        const std::string_view number = written.value_text();
        if (const std::optional<long long> whole = parse_integer(number)) {
            value = static_cast<double>(*whole);
        } else {
            switch (parse_real_kind(number, value)) {
                case value_as_written::number:
                    // Tested before the written form, so 1.5 is called a fraction even under
                    // integer_form, while 2e1 goes on to the next test.
                    if (std::trunc(value) != value) return fault("is not a whole number");
                    // Digits beyond the range of long long are written as a whole number.
                    if (rule.integer_form && !written_in_digits(number)) {
                        return fault("is not written as a whole number");
                    }
                    break;
                // No usable value exists here, so the sign in the text alone picks the wording.
                case value_as_written::beyond_range: return number.starts_with('-') ? below() : above();
                default: return fault("is not a whole number");
            }
        }
    }
    // Null values arrive here with kept, so a kept 0 under a least of 1 is refused like a written
    // 0.
    if (value < static_cast<double>(rule.least)) return below();
    if (value > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return above();
    return std::nullopt;
}

std::optional<header_count_refusal> header_count_refused(std::span<const value_as_written> texts,
                                                         std::span<const header_count> counts,
                                                         std::optional<std::uintmax_t> characters_left) {
    for (const header_count& count : counts) {
        // Leaves the loop instead of skipping, so counts must be listed by ascending column; a
        // lower column placed later would go unchecked.
        if (count.column >= texts.size()) break;
        const value_as_written& written = texts[count.column];
        if (written.kind == value_as_written::not_reached) break;
        if (auto fault = count_fault(count.quantity, written, count.rule, count.value)) {
            return header_count_refusal{count.column, std::move(*fault)};
        }
        // Uses the value the READ stored, not the text, and drops the converted result: only
        // whether it fits matters.
        if (characters_left && count.values_per_item > 0 &&
            !checked_count(count.value, count.values_per_item, *characters_left)) {
            return header_count_refusal{count.column, std::string(count.quantity) + " " + written.text +
                                                          " is more than the rest of the file can hold"};
        }
    }
    return std::nullopt;
}

void log_count_does_not_fit(std::string_view file_name, double count) {
    log("*** ERROR *** ", file_name, ": count ", count, " does not fit the file");
}

void log_count_does_not_fit(std::string_view file_name, long long count) {
    log("*** ERROR *** ", file_name, ": count ", count, " does not fit the file");
}

}  // namespace numerics
