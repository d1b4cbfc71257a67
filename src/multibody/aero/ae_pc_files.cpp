#include "multibody/aero/ae_pc_files.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "multibody/aero/aero_text.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/table_order.hpp"

namespace multibody {

namespace {

using aero_detail::trimmed;

// Opens a data file named in the model (resolved like every model path).
std::optional<std::ifstream> open_data_file(std::string_view name) {
    const auto path = numerics::resolve_input_path(trimmed(name));
    if (!path || !std::filesystem::is_regular_file(*path)) return std::nullopt;
    std::ifstream in(*path);
    if (!in) return std::nullopt;
    return in;
}

// The place of a value in its file, as the refusal lines give it: "AE file
// <name>, set <s>, row <r> (line <l>), column <c>: " (pc: "PC file <name>,
// set <s>, table <t>, row <r> (line <l>), ..."; a pc table's header has no row).
struct value_place {
    const char* what;  // "AE" or "PC"
    std::string_view file_name;
    int set = 0;
    int table = 0;  // 0: an ae file
    int row = 0;    // 0: a pc table's header
    int line = 0;
    int column = 0;
};

// "AE file <name>, set <s>, table <t>, row <r>", as far as `at` goes (no set:
// the file's own count).
std::string owner_text(const value_place& at) {
    std::string text = at.what;
    text += " file ";
    text += trimmed(at.file_name);
    if (at.set > 0) text += ", set " + std::to_string(at.set);
    if (at.table > 0) text += ", table " + std::to_string(at.table);
    if (at.row > 0) text += ", row " + std::to_string(at.row);
    return text;
}

std::string place_text(const value_place& at) {
    return owner_text(at) + " (line " + std::to_string(at.line) + "), column " + std::to_string(at.column) + ": ";
}

// A read value that a rule refuses, named as the list reader names it (the
// item as written, a null value with the value it leaves).
void refuse_value(const value_place& at, const char* quantity, const numerics::float_and_text& value,
                  const char* expected) {
    numerics::log("*** ERROR *** ", place_text(at),
                  numerics::refused_value_text(quantity, value.kind, value.text, numerics::log_value(value.value),
                                               std::string(" - ") + expected));
}

// What a column of a row holds.
enum class column_kind { real, single, integer };

struct row_column {
    column_kind kind;
    const char* quantity;  // nullptr: a column without a refusal line of its own (a count, a table number)
    const char* expected;  // for a number the column cannot hold
};

// Whether a number (double precision holds it) also reads as `kind`.
bool reads_as(std::string_view number, column_kind kind) {
    switch (kind) {
        case column_kind::real: return true;
        case column_kind::single: return numerics::parse_real_float(number).has_value();
        case column_kind::integer: break;
    }
    const auto v = numerics::parse_integer(number);
    return v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max();
}

// After a READ that failed and that the file does not end inside (its
// values read again, `texts`): the line of the first value that did not read,
// as the file writes it (a repeat count that is no count included): "... is
// not a number", or, for a number the column cannot hold, the column's
// expected clause. None when the READ has no such value or its column names
// none (the reader's own line follows alone).
void refuse_unread_value(std::span<const numerics::value_as_written> texts, std::span<const row_column> columns,
                         value_place at) {
    for (std::size_t c = 0; c < columns.size() && c < texts.size(); ++c) {
        const numerics::value_as_written& t = texts[c];
        const bool unread = t.kind == numerics::value_as_written::not_a_number ||
                            t.kind == numerics::value_as_written::beyond_range ||
                            (t.kind == numerics::value_as_written::number && !reads_as(t.value_text(), columns[c].kind));
        if (!unread) continue;
        if (columns[c].quantity == nullptr) return;
        at.column = static_cast<int>(c) + 1;
        numerics::log("*** ERROR *** ", place_text(at),
                      numerics::refused_value_text(columns[c].quantity, t.kind, t.text, {},
                                                   std::string(" - ") + columns[c].expected));
        return;
    }
}

constexpr std::array<row_column, 4> ae_columns = {{
    {column_kind::single, "radius", "a finite radius larger than the row before is expected"},
    {column_kind::single, "chord", "a positive finite chord is expected"},
    {column_kind::single, "relative thickness", "a positive finite relative thickness is expected"},
    {column_kind::integer, "pc set", "a whole pc set number is expected"},
}};

constexpr std::array<row_column, 1> count_columns = {{{column_kind::integer, nullptr, nullptr}}};

constexpr std::array<row_column, 2> ae_set_columns = {{
    {column_kind::integer, nullptr, nullptr},
    {column_kind::integer, nullptr, nullptr},
}};

constexpr std::array<row_column, 3> pc_table_columns = {{
    {column_kind::real, nullptr, nullptr},
    {column_kind::integer, nullptr, nullptr},
    {column_kind::single, "relative thickness", "a positive finite relative thickness is expected"},
}};

constexpr std::array<row_column, 4> pc_columns = {{
    {column_kind::single, "angle of attack", "a finite angle of attack not below the row before is expected"},
    {column_kind::single, "lift coefficient", "a finite lift coefficient is expected"},
    {column_kind::single, "drag coefficient", "a finite drag coefficient is expected"},
    {column_kind::single, "moment coefficient", "a finite moment coefficient is expected"},
}};

using numerics::header_count;

enum class header_outcome { read, refused, file_ended };

// After the READ of a header that starts at `start` (`read_ok` its outcome,
// `at` its place, `columns` its values): the first count that is no count
// under its rule, or that the rest of the file cannot hold, is refused with
// its line, the count as the file writes it (numerics::header_count_refused);
// a value of another column that does not read gets the line of
// refuse_unread_value. `file_ended`: the file ends inside the header, which
// is the enclosing count's to name.
header_outcome check_header(std::istream& in, std::streampos start, bool read_ok, std::span<const row_column> columns,
                            std::span<const header_count> counts, value_place at) {
    const std::uintmax_t left = numerics::characters_left(in);
    const auto fits = [&](const header_count& c) {
        return c.value >= c.rule.least &&
               (c.values_per_item == 0 || numerics::checked_count(c.value, c.values_per_item, left).has_value());
    };
    if (read_ok && std::all_of(counts.begin(), counts.end(), fits)) return header_outcome::read;
    const numerics::values_read_again again = numerics::read_again(in, start, columns.size());
    const auto refusal =
        numerics::header_count_refused(again.texts, counts, read_ok ? std::optional(left) : std::nullopt);
    if (refusal) {
        at.column = static_cast<int>(refusal->column) + 1;
        numerics::log("*** ERROR *** ", place_text(at), refusal->fault);
        return header_outcome::refused;
    }
    if (again.ended) return header_outcome::file_ended;
    refuse_unread_value(again.texts, columns, at);
    return header_outcome::refused;
}

// A count of items that the file ends before: "AE file <name>, set <s>
// declares <n> rows and holds <m>: its rows end at line <l>, the end of the
// file" (`at` the owner of the count, `item` what it counts, `line` the last
// line of the items it holds).
void log_file_ends_before(const value_place& at, int declared, const std::string& item, int held, int line) {
    numerics::log("*** ERROR *** ", owner_text(at), " declares " + std::to_string(declared) + " " + item,
                  declared == 1 ? "" : "s", " and holds " + std::to_string(held) + ": its " + item + "s end at line " +
                                                std::to_string(line) + ", the end of the file");
}

// After the READ of row `row` (from 1) of the `declared` rows of `owner` that
// failed (it starts at `row_start`, on line `line`; the rows before it end
// at `last_line`): the line of the row count that the file ends before, or
// that of the row's value that did not read.
void refuse_row(std::istream& in, std::streampos row_start, std::span<const row_column> columns, value_place owner,
                int declared, int row, int line, int last_line) {
    const numerics::values_read_again again = numerics::read_again(in, row_start, columns.size());
    if (again.ended) {
        log_file_ends_before(owner, declared, "row", row - 1, last_line);
        return;
    }
    owner.row = row;
    owner.line = line;
    refuse_unread_value(again.texts, columns, owner);
}

// The values of a row as read, with their texts, and their lines, for the
// refusal lines.
struct ae_row_texts {
    std::array<numerics::float_and_text, 3> values;  // radius, chord, relative thickness
    int line = 0;
};

struct pc_table_texts {
    int header_line = 0;
    numerics::float_and_text thickness;
    std::vector<numerics::float_and_text> alpha;
    std::vector<int> row_lines;
};

// The angles of a pc table are searched for the rows around an angle of
// attack, the thicknesses of a pc set's tables for the tables around a
// section's relative thickness: they must not fall (equal neighbours, a step,
// pass). A thickness of 0 or below belongs to no profile: a section between
// such a table and the next takes its coefficients from it. The first value
// that breaks a rule is named with the file, set, table (and row); false then.
bool angles_rise(const pc_table_type& table, const pc_table_texts& texts, value_place at) {
    const std::size_t row = numerics::first_falling(std::span<const float>(table.alpha));
    if (row == table.alpha.size()) return true;
    at.row = static_cast<int>(row) + 1;
    at.line = texts.row_lines[row];
    at.column = 1;
    refuse_value(at, pc_columns[0].quantity, texts.alpha[row], pc_columns[0].expected);
    return false;
}

bool thicknesses_describe_profiles(const pc_set_type& set, const std::vector<pc_table_texts>& texts,
                                   value_place at) {
    for (std::size_t t = 0; t < set.tables.size(); ++t) {
        const float thickness = set.tables[t].thickness;
        const char* expected = nullptr;
        if (!(std::isfinite(thickness) && thickness > 0.0f)) {
            expected = pc_table_columns[2].expected;
        } else if (t > 0 && !(thickness >= set.tables[t - 1].thickness)) {
            expected = "a relative thickness not below the table before is expected";
        }
        if (expected == nullptr) continue;
        at.table = static_cast<int>(t) + 1;
        at.line = texts[t].header_line;
        at.column = 3;
        refuse_value(at, pc_table_columns[2].quantity, texts[t].thickness, expected);
        return false;
    }
    return true;
}

// A row of an ae set describes a blade section: a finite radius beyond the
// row before it, a positive finite chord and a positive finite relative
// thickness. The spanwise search walks up to the first radius not below a
// section's: radii that fall or repeat give it the wrong rows or no interval
// (it then takes the first row's values); a chord or thickness of zero or
// below gives negative lift or a profile outside every table. The first row
// that breaks one of these is named with the file and the set.
bool rows_describe_a_blade(const ae_set_type& set, const std::vector<ae_row_texts>& texts, value_place at) {
    const auto refuse_row = [&](int i, int column) {
        const ae_row_texts& row = texts[static_cast<std::size_t>(i)];
        const row_column& c = ae_columns[static_cast<std::size_t>(column)];
        at.row = i + 1;
        at.line = row.line;
        at.column = column + 1;
        refuse_value(at, c.quantity, row.values[static_cast<std::size_t>(column)], c.expected);
        return false;
    };
    for (int i = 0; i < set.nrows; ++i) {
        const float r = set.radius[i];
        if (!std::isfinite(r) || (i > 0 && !(r > set.radius[i - 1]))) return refuse_row(i, 0);
        if (!(std::isfinite(set.chord[i]) && set.chord[i] > 0.0f)) return refuse_row(i, 1);
        if (!(std::isfinite(set.thickness[i]) && set.thickness[i] > 0.0f)) return refuse_row(i, 2);
    }
    return true;
}

// Every count is checked against the rest of the file before anything is
// allocated for it: a set needs at least its header and one row, a pc table
// its header, an ae row and a pc row four values each. A row's line is the
// one its READ starts on. `last_line` follows the last line read completely,
// for the line of a count that the file ends before.
constexpr numerics::count_rule count_from_0{0, true};

// True when a header was read; otherwise its refusal has been logged, or
// `ended` logs the line of the count that the file ends before.
template <class Ended>
bool header_accepted(header_outcome outcome, Ended&& ended) {
    if (outcome == header_outcome::file_ended) ended();
    return outcome == header_outcome::read;
}

// The file's set count, its first READ (`values_per_set`: what one set needs
// at least); false after the line of its refusal.
bool read_set_count(std::istream& in, numerics::list_reader& reader, const value_place& file_place,
                    std::int64_t values_per_set, int& nsets) {
    const std::streampos start = in.tellg();
    value_place at = file_place;
    at.line = reader.records_read() + 1;
    const bool read_ok = reader.read({&nsets});
    const std::array<header_count, 1> set_count{{{"set count", 0, count_from_0, nsets, values_per_set}}};
    return header_accepted(check_header(in, start, read_ok, count_columns, set_count, at), [&] {
        numerics::log("*** ERROR *** ", owner_text(file_place), " ends before its set count");
    });
}

bool read_ae_sets(std::istream& in, numerics::list_reader& reader, ae_data_type& ae, std::string_view file_name) {
    const value_place file_place{"AE", file_name};
    int nsets = 0;
    if (!read_set_count(in, reader, file_place, 2 + 4, nsets)) return false;
    int last_line = reader.records_read();
    // Only completely read sets enter the record.
    for (int k = 0; k < nsets; ++k) {
        ae_set_type set;
        int set_number = 0, nrows = 0;
        const value_place place{"AE", file_name, k + 1};
        const std::streampos start = in.tellg();
        value_place at = place;
        at.line = reader.records_read() + 1;
        const bool read_ok = reader.read({&set_number, &nrows});
        // The set number is read and not used: sets are numbered by their order.
        const std::array<header_count, 2> counts{{
            {"set number", 0, {std::numeric_limits<int>::min(), true}, set_number, 0},
            {"row count", 1, {1, true}, nrows, 4},
        }};
        if (!header_accepted(check_header(in, start, read_ok, ae_set_columns, counts, at),
                             [&] { log_file_ends_before(file_place, nsets, "set", k, last_line); }))
            return false;
        last_line = reader.records_read();
        // The rows are stored as they are read: storage never runs ahead of
        // the rows the file holds.
        set.nrows = nrows;
        std::vector<ae_row_texts> texts;
        for (int i = 0; i < nrows; ++i) {
            numerics::float_and_text radius, chord, thickness;
            int pc_set = 0;
            const std::streampos row_start = in.tellg();
            const int line = reader.records_read() + 1;
            if (!reader.read({&radius, &chord, &thickness, &pc_set})) {
                refuse_row(in, row_start, ae_columns, place, nrows, i + 1, line, last_line);
                return false;
            }
            last_line = reader.records_read();
            set.radius.push_back(radius.value);
            set.chord.push_back(chord.value);
            set.thickness.push_back(thickness.value);
            set.pc_set.push_back(pc_set);
            texts.push_back({{std::move(radius), std::move(chord), std::move(thickness)}, line});
        }
        if (!rows_describe_a_blade(set, texts, place)) return false;
        set.blade_length = set.radius[nrows - 1];
        // Relative radii need a positive blade length.
        if (!(set.blade_length > 0.0)) return false;
        for (float& r : set.radius) r = static_cast<float>(static_cast<double>(r) / set.blade_length);
        ae.sets.push_back(std::move(set));
        ae.nsets = static_cast<int>(ae.sets.size());
    }
    return true;
}

// `sets_in_use`: the sets whose tables must hold rows (none given: every set).
bool read_pc_sets(std::istream& in, numerics::list_reader& reader, pc_data_type& pc, double pi,
                  std::string_view file_name, std::optional<std::span<const int>> sets_in_use) {
    const value_place file_place{"PC", file_name};
    int nsets = 0;
    if (!read_set_count(in, reader, file_place, 1, nsets)) return false;
    int last_line = reader.records_read();
    const double deg_to_rad = pi / 180.0;
    for (int k = 0; k < nsets; ++k) {
        // A table of no rows gives no coefficients: a set that profiles are
        // taken from needs rows in every table, a set that no blade uses is
        // read as it stands.
        const bool in_use = !sets_in_use || std::find(sets_in_use->begin(), sets_in_use->end(), k + 1) !=
                                                sets_in_use->end();
        const numerics::count_rule row_rule{in_use ? 1 : 0, true};
        pc_set_type set;
        int ntables = 0;
        const value_place set_place{"PC", file_name, k + 1};
        const std::streampos start = in.tellg();
        value_place at = set_place;
        at.line = reader.records_read() + 1;
        const bool read_ok = reader.read({&ntables});
        const std::array<header_count, 1> table_count{{{"table count", 0, count_from_0, ntables, 3}}};
        if (!header_accepted(check_header(in, start, read_ok, count_columns, table_count, at),
                             [&] { log_file_ends_before(file_place, nsets, "set", k, last_line); }))
            return false;
        last_line = reader.records_read();
        // Tables and rows are stored as they are read, as the ae rows are.
        set.ntables = ntables;
        std::vector<pc_table_texts> texts;
        for (int t = 0; t < ntables; ++t) {
            pc_table_type table;
            pc_table_texts table_texts;
            const value_place table_place{"PC", file_name, k + 1, t + 1};
            double table_number = 0.0;
            int nrows = 0;
            numerics::float_and_text thickness{table.thickness, {}};
            std::streampos row_start = in.tellg();
            table_texts.header_line = reader.records_read() + 1;
            value_place header_at = table_place;
            header_at.line = table_texts.header_line;
            const bool header_read = reader.read({&table_number, &nrows, &thickness});
            const std::array<header_count, 1> row_count{{{"row count", 1, row_rule, nrows, 4}}};
            if (!header_accepted(check_header(in, row_start, header_read, pc_table_columns, row_count, header_at),
                                 [&] { log_file_ends_before(set_place, ntables, "table", t, last_line); }))
                return false;
            last_line = reader.records_read();
            table.thickness = thickness.value;
            table_texts.thickness = std::move(thickness);
            table.nrows = nrows;
            for (int i = 0; i < nrows; ++i) {
                numerics::float_and_text alpha;
                float cl = 0.0f, cd = 0.0f, cm = 0.0f;
                row_start = in.tellg();
                const int line = reader.records_read() + 1;
                if (!reader.read({&alpha, &cl, &cd, &cm})) {
                    refuse_row(in, row_start, pc_columns, table_place, nrows, i + 1, line, last_line);
                    return false;
                }
                last_line = reader.records_read();
                table.alpha.push_back(alpha.value);
                table.cl.push_back(cl);
                table.cd.push_back(cd);
                table.cm.push_back(cm);
                table_texts.alpha.push_back(std::move(alpha));
                table_texts.row_lines.push_back(line);
            }
            // Checked in the file's degrees, so that the line gives the angle as written.
            if (!angles_rise(table, table_texts, table_place)) return false;
            for (float& alpha : table.alpha) alpha = static_cast<float>(static_cast<double>(alpha) * deg_to_rad);
            set.tables.push_back(std::move(table));
            texts.push_back(std::move(table_texts));
        }
        if (!thicknesses_describe_profiles(set, texts, set_place)) return false;
        pc.sets.push_back(std::move(set));
        pc.nsets = static_cast<int>(pc.sets.size());
    }
    return true;
}

}  // namespace

bool read_ae_file(ae_data_type& ae_data, std::string_view file_name, int /*unit*/) {
    ae_data = ae_data_type{};
    auto in = open_data_file(file_name);
    if (!in) {
        numerics::log("*** ERROR *** Error opening AE data file ", trimmed(file_name));
        return false;
    }
    numerics::log("Succes opening ", trimmed(file_name));
    numerics::list_reader reader(*in);
    if (!read_ae_sets(*in, reader, ae_data, file_name)) {
        numerics::log("*** ERROR *** Error during read of AE file");
        return false;
    }
    return true;
}

bool read_pc_file(pc_data_type& pc_data, std::string_view file_name, int /*unit*/, double pi,
                  std::optional<std::span<const int>> sets_in_use) {
    pc_data = pc_data_type{};
    auto in = open_data_file(file_name);
    if (!in) {
        numerics::log("*** ERROR *** Error opening PC data file ", trimmed(file_name));
        return false;
    }
    numerics::log("Succes opening ", trimmed(file_name));
    numerics::list_reader reader(*in);
    if (!read_pc_sets(*in, reader, pc_data, pi, file_name, sets_in_use)) {
        numerics::log("*** ERROR *** Error during read of PC file");
        return false;
    }
    return true;
}

}  // namespace multibody
