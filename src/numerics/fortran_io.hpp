#pragma once
// Fortran-style text I/O: formatted output, list-directed input and the
// program's list-directed output. This is the one place in the program that
// formats or parses Fortran-style numbers; readers and writers of every
// subsystem go through it.
//
// Formatted output (format_records / format_text)
//   Descriptors (case-insensitive, blanks ignored outside literals):
//     Iw, Iw.m, I0        integers; m = minimum number of digits
//     Fw.d, F0.d          fixed point; F0.d and I0 use the smallest width (F0.d keeps
//                         the zero before the point: "0.050")
//     Ew.d, ESw.d, Gw.d   exponent forms; Gw.d switches between F and E like Fortran
//     kP                  scale factor; it applies to F, E and the E form of G and
//                         persists for the rest of the format, also across reversion
//     Aw, A               text: A writes the whole text, Aw the leftmost w characters
//                         or the text right-justified in w
//     nX, /, 'lit', "lit" blanks (only written when more characters follow in the
//                         record), new record, literal text ('' inside '...' is one ')
//     r(...), rD          repeat counts on groups and descriptors
//   Items are used in order. An integer item may be written with F, E, ES and G
//   (G writes it as Iw); a text item with A or G. A real written with I, or any
//   item whose type the descriptor cannot write, gives a field of asterisks.
//   Numbers are rounded to the nearest decimal of the field, exact halves of the
//   binary value away from zero (2.5 in F3.0 is " 3.", 0.125 in F5.2 is " 0.13").
//   A value that does not fit its field gives w asterisks. Exponents beyond 99 are
//   written as sign and three digits without the letter E (E14.6 of 1e-120 is
//   "  0.100000-119"). A negative value, negative zero included, is written with its
//   minus sign even when it rounds to zero ("-0.00"). Output stops at the first data descriptor met when
//   no items are left, or at the final parenthesis. With items left at the final
//   parenthesis the format reverts: a new record starts at the last top-level group
//   (with its repeat count), or at the beginning when there is none.
//   A malformed format is a defect of the calling code: std::invalid_argument.
//
// List-directed output (list_directed_record)
//   The same convention as the log records: the record starts with one blank, text
//   is written as given, integers in plain decimal, reals in their shortest
//   round-trip decimal form ("1.5", "0.001", "1e-05", "1.2345678901234567e+20"),
//   and a number is separated from the item before and after it by one blank
//   unless a blank is already there. Reading such a record back with list_reader
//   gives the same numbers bit for bit.
//
// List-directed input (parse_real, parse_integer, list_reader)
//   Values are separated by blanks, TABs, commas or the end of a record. Two
//   commas with only blanks between them (or a comma before the first value of a
//   READ) give a null value: the target keeps its value. A repeat count "r*v"
//   gives r copies of v, "r*" r null values; a count r that is no count ("0*1")
//   makes the whole item one bad value. A slash ends the READ: the targets
//   not yet reached keep their values. Reals accept e, E, d and D exponents,
//   ".5" and "5."; integers accept digits only ("2.5" is a bad integer).
//   Conversions are exact (correctly rounded, also for float targets).
#include <istream>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace numerics {

using format_item = std::variant<long long, double, std::string>;

// Formatted output by a Fortran format such as "(3(1X,1PE12.5))". One string per
// record, without line ends.
std::vector<std::string> format_records(std::string_view format, std::span<const format_item> items);
// Same, records joined by '\n' (no trailing newline).
std::string format_text(std::string_view format, std::initializer_list<format_item> items);

// The descriptor "Iw" for `value`, widened to the value's own digits (and
// sign) where w is too narrow: a count in a log line keeps the layout of its
// format while it fits and is never shown as asterisks.
std::string integer_descriptor(int width, long long value);

// A compiled group of one real field, such as "(1X,1PE12.5)": blanks (nX), an
// optional scale factor (kP) and one F, E, ES or G descriptor, parsed once.
// append() writes the group for one value exactly as format_records writes the
// format for that value; append_row() writes a row of n values as the format
// (n(1X,1PE12.5)) does, without parsing the format again for every row.
// Writers of large tables use it in their inner loops. Any other format is
// std::invalid_argument.
class real_field_format {
public:
    explicit real_field_format(std::string_view format);
    void append(std::string& out, double value) const;
    void append_row(std::string& out, std::span<const float> values) const;
    void append_row(std::string& out, std::span<const double> values) const;
    // Characters written per value.
    int field_length() const { return blanks_ + width_; }

private:
    int blanks_ = 0;
    int scale_ = 0;
    int kind_ = 0;
    int width_ = 0;
    int decimals_ = 0;
};

// List-directed output record: starts with one blank, then the items in the
// program's one convention (see above).
std::string list_directed_record(std::initializer_list<format_item> items);

// List-directed conversion of one word: optional sign, digits, optional point,
// optional exponent e/E/d/D; ".5" and "5." accepted; a comma, slash, blank or TAB
// ends the number ("1.5,2" gives 1.5). Blanks before the number are skipped.
// nullopt when not a number (also for an empty word and a value out of range).
std::optional<double> parse_real(std::string_view word);
// Same for float, rounded once from the decimal text (not through double).
std::optional<float> parse_real_float(std::string_view word);
// Integer form only ("2.5" and "1e3" give nullopt, as does an out-of-range value).
std::optional<long long> parse_integer(std::string_view word);

// A value of a READ with the text its record has for it, for a message that
// names the value as the file wrote it.
struct value_as_written {
    enum kind_t {
        not_reached,    // after a slash or the end of the file: the target keeps its value
        null,           // a null value: the target keeps its value
        number,
        beyond_range,   // a number too large for double ("1e400") or an infinity ("inf"); the target is NaN
        not_a_number,   // a word, a quoted string, "nan", a bad repeat count; the target is NaN
    };
    kind_t kind = not_reached;
    std::string text;            // the item as written: quotes and a repeat count "r*" kept ("'2.5'", "3*1.5",
                                 // "2*" for a null value, empty for a null value between commas)
    int record = 0;              // the record it stands in, counted as records_read() counts
    bool starts_record = false;  // only blanks stand before it in its record
    std::size_t count_length = 0;  // the characters of the (good) repeat count "r*" that `text` starts with
    bool repeated = false;         // a second or later value of its item "r*c": one item, named once

    // The value as written once, without its repeat count ("1.5" of "3*1.5", "'2.5'").
    std::string_view value_text() const { return std::string_view(text).substr(count_length); }
};

// A single-precision value read together with the text it was read from, for
// a message that must name the value as the file wrote it (a decimal too small
// for single precision reads as 0). `value` is what a float target would take,
// `text` the item as written, repeat count included ("2*1.5"). A null value
// leaves `value` as it was and gives `kind` null and its item ("2*", or empty
// between commas); a target the READ does not reach is left as it was.
struct float_and_text {
    float value = 0.0f;
    std::string text;
    value_as_written::kind_t kind = value_as_written::not_reached;  // `number` once a value is read
};

// One word read as a real, with its kind as value_as_written gives it:
// `number` (its value in `value`), `beyond_range` ("1e400", "-inf") or
// `not_a_number` (a word, "nan"); `value` is NaN for the last two.
value_as_written::kind_t parse_real_kind(std::string_view word, double& value);

// A value of a READ as every reader's line names it: the item as the file
// writes it, repeat count included ("2*1e400", "'2.5'", "0*1"). A null value
// has no value of its own: its item ("2*", nothing for an empty item between
// commas) and the value its target keeps, `kept`: "2* (a null value, read as
// 0)", "(a null value, read as 0)". A target the READ did not reach (after a
// slash) is named by the value it keeps.
std::string value_name(value_as_written::kind_t kind, std::string_view text, std::string_view kept);

// A refused value as a line names it: "<quantity> <text> is not a number"
// for a text that is no number (a word, a quoted number, "nan", a bad repeat
// count), otherwise "<quantity> <text>" and `otherwise`, what the quantity
// takes (" - a positive chord is expected").
inline std::string refused_value_text(std::string_view quantity, std::string_view text, bool no_number,
                                      std::string_view otherwise) {
    std::string line(quantity);
    line += ' ';
    line += text;
    line += no_number ? std::string_view(" is not a number") : otherwise;
    return line;
}
// The same for a value of a READ of `kind` written `text` (see value_name).
inline std::string refused_value_text(std::string_view quantity, value_as_written::kind_t kind, std::string_view text,
                                      std::string_view kept, std::string_view otherwise) {
    return refused_value_text(quantity, value_name(kind, text, kept), kind == value_as_written::not_a_number,
                              otherwise);
}

using list_target = std::variant<int*, long long*, double*, float*, std::string*, float_and_text*>;

// List-directed READ from a text stream. Every read starts at the next record
// (line); it continues over following records while values are missing, and the
// rest of its last record is skipped. "\r\n" line ends are accepted. A std::string
// target takes a quoted string ('...' or "...", a doubled quote stands for one)
// or else one word. On a bad value the rest of that record is skipped.
class list_reader {
public:
    explicit list_reader(std::istream& in);
    // False on end of file or a bad value; targets filled before keep their values.
    bool read(std::initializer_list<list_target> targets);
    // Same, into an array.
    bool read_values(std::span<double> values);
    // Same, with every value's text and kind in `texts` (one entry per target,
    // filled anew). A value that is not a number and a bad repeat count do not
    // end the READ (a bad count is one value that is no number, in its own
    // place): false only at the end of the file, with the values and texts
    // reached before it kept.
    bool read_values(std::span<double> values, std::vector<value_as_written>& texts);
    // READ with an empty list: skips one record; false at end of file.
    bool skip_record();
    // Records (lines) consumed so far.
    int records_read() const;
    // True when no further record can be read.
    bool eof() const;

private:
    struct token;
    bool next_record();
    int next_token(token& out);
    template <class Assign>
    bool read_sequence(std::size_t count, Assign&& assign);

    std::istream* in_;
    std::string record_;
    std::size_t position_ = 0;
    bool record_open_ = false;    // a record of the current READ is loaded
    bool comma_pending_ = false;  // the last separator was a comma
    bool at_end_ = false;
    int records_read_ = 0;
};

// A READ of `values` values that starts at `start` of `in`, made again with
// every value's text (list_reader::read_values), for the line that names why
// the READ failed or what it read is refused. `ended`: the file ends inside
// it (the texts reached stay). The stream is left where the READ ends.
struct values_read_again {
    std::vector<value_as_written> texts;
    bool ended = false;
};
values_read_again read_again(std::istream& in, std::streampos start, std::size_t values);

}  // namespace numerics
