#include "multibody/body/timoshenko_input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <span>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/constants.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

std::string trim_right(std::string_view text) { return std::string(numerics::trim_trailing_blanks(text, " \t")); }

// "#" or "$" followed by the number written in a field of five and left-adjusted,
// so that "#01" never matches set 1.
std::string header_word(char mark, std::int32_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() > 5) digits = "*****";
    return std::string(1, mark) + digits;
}

void line_error(const command_file_type* current) {
    numerics::log("*** ERROR ***  in command line ", current->line_number, " Masterfile name: ", current->name);
}

// A data file that cannot be read: the message goes to the standard output and the
// model cannot be built.
[[noreturn]] void read_error(const std::string& name) {
    numerics::console("Error in reading of file: ", name, " - ERROR");
    numerics::stop_program_logged("Error in reading of file: " + name);
}

// Reads one line of the data file and splits it; false at the end of the file.
// A line without end within max_line_characters is no section data: the
// model is refused with the file's name and the line's number.
bool next_data_line(std::istream& in, std::string& line, command_line_type& words, const std::string& name,
                    int line_number) {
    const line_read outcome = read_bounded_line(in, line, line_length + 1);
    if (outcome == line_read::end) return false;
    if (outcome == line_read::too_long) {
        stop_on_long_line(" in datafile " + name + " Line nr: " + std::to_string(line_number), " in " + name);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > line_length) line.resize(line_length);
    split_into_words(line, words);
    return true;
}

// The values of a row that every beam cross-section has with one sign: a
// mass per length of 0 or more (a massless link is a model's choice), and
// moduli, area moments, the torsion constant, shear factors and the area
// above 0. The element matrices take them as they stand: a negative one turns
// stiffness or inertia into its opposite, a zero one leaves the beam without
// stiffness in that direction (a shear factor, shear modulus or area of 0
// divides by zero in the shear terms).
// Positions, offsets, radii of gyration and the pitch may have any sign; every
// value must be a finite number.
enum class section_rule { finite, zero_or_more, positive };
struct section_column {
    int column;  // 1-based, as in the file
    const char* symbol;
    const char* what;
    section_rule rule;
};
constexpr std::array<section_column, timoshenko_columns> section_columns{{
    {1, "z", "position", section_rule::finite},
    {2, "m", "mass per length", section_rule::zero_or_more},
    {3, "x_cg", "centre of gravity", section_rule::finite},
    {4, "y_cg", "centre of gravity", section_rule::finite},
    {5, "ri_x", "radius of gyration", section_rule::finite},
    {6, "ri_y", "radius of gyration", section_rule::finite},
    {7, "x_sh", "shear centre", section_rule::finite},
    {8, "y_sh", "shear centre", section_rule::finite},
    {9, "E", "modulus of elasticity", section_rule::positive},
    {10, "G", "shear modulus", section_rule::positive},
    {11, "Ix", "area moment of inertia", section_rule::positive},
    {12, "Iy", "area moment of inertia", section_rule::positive},
    {13, "K", "torsion constant", section_rule::positive},
    {14, "kx", "shear factor", section_rule::positive},
    {15, "ky", "shear factor", section_rule::positive},
    {16, "A", "area", section_rule::positive},
    {17, "pitch", "structural pitch", section_rule::finite},
    {18, "x_e", "elastic centre", section_rule::finite},
    {19, "y_e", "elastic centre", section_rule::finite},
}};

bool follows_rule(double value, section_rule rule) {
    if (!std::isfinite(value)) return false;
    switch (rule) {
        case section_rule::zero_or_more: return value >= 0.0;
        case section_rule::positive: return value > 0.0;
        case section_rule::finite: break;
    }
    return true;
}

std::string expected_value(const section_column& c) {
    switch (c.rule) {
        case section_rule::zero_or_more: return std::string("finite ") + c.what + " of 0 or more";
        case section_rule::positive: return std::string("positive finite ") + c.what;
        case section_rule::finite: break;
    }
    return std::string("finite ") + c.what;
}

// True when the row holds a usable value in every column; otherwise each
// column that does not is logged, after `row_name` (file, set, row and line),
// with the value named as the list reader names it (the item as written, a
// null value with the 0 it leaves), and false is returned. A text that is no
// number (a word, a quoted number, "nan", a repeat count that is no count) is
// said to be none; a number beyond double ("1e400", "inf") or outside what
// the quantity takes gets what is expected.
bool row_describes_a_section(const std::array<double, timoshenko_columns>& v,
                             const std::vector<numerics::value_as_written>& texts, const std::string& row_name) {
    bool usable = true;
    // The column whose value was named last: an item "2*1e400" that fills it
    // and the next is one value as the file writes it, named once.
    std::size_t named = texts.size();
    for (const section_column& c : section_columns) {
        const std::size_t i = static_cast<std::size_t>(c.column - 1);
        const numerics::value_as_written& written = texts[i];
        const bool number = written.kind != numerics::value_as_written::not_a_number &&
                            written.kind != numerics::value_as_written::beyond_range;
        if (number && follows_rule(v[i], c.rule)) continue;
        usable = false;
        const bool same_item = written.repeated && named + 1 == i;
        named = i;
        if (same_item) continue;
        numerics::log("*** ERROR *** ", row_name + std::to_string(c.column) + " (" + c.symbol + "): " +
                                            numerics::refused_value_text(c.what, written.kind, written.text,
                                                                         numerics::log_value(v[i]),
                                                                         " - a " + expected_value(c) + " is expected"));
    }
    return usable;
}

// The header of the next set ("#n" or "$m" first on its line) read as a
// value of a row: the rows of the set end before it.
std::vector<numerics::value_as_written>::const_iterator next_header(
    const std::vector<numerics::value_as_written>& texts) {
    return std::find_if(texts.begin(), texts.end(), [](const numerics::value_as_written& t) {
        return t.kind == numerics::value_as_written::not_a_number && t.starts_record &&
               (t.text.starts_with('#') || t.text.starts_with('$'));
    });
}

}  // namespace

void read_timoshenko_input(command_file_type*& current, timoshenko_input_type& input) {
    block_reader_state reader;
    bool filename_set = false;
    bool set_read = false;
    bool done = false;
    int status = 0;
    while (!done) {
        if (!reader.next(current)) return;  // end of the model file inside the sub-block (logged)
        const std::string& command = reader.word(1);
        if (command == "filename") {
            input.filename = trim_right(reader.word(2));
            filename_set = true;
        } else if (command == "set") {
            // Set numbers name a header of the file: "1.5" names none.
            std::int32_t main_set = 0;
            std::int32_t subset = 0;
            if (!read_whole_count(current, reader.command, 2, "main set", main_set) ||
                !read_whole_count(current, reader.command, 3, "subset", subset)) {
                status = -1;
                break;
            }
            if (!filename_set) {
                numerics::log("*** ERROR *** Error in timoschenko_input, filename not specified before set");
                status = -1;
                break;
            }
            input.main_set = main_set;
            input.subset = subset;
            read_timoshenko_file(input);
            set_read = true;
        } else if (command.empty()) {
            // blank line
        } else if (command == "end") {
            done = true;
            if (filename_set && set_read)
                numerics::log("timoschenko input commands read with succes");
            else
                numerics::log("*** ERROR *** Not all needed timoschenko commands present - error");
        } else if (command == ";") {
            numerics::log("Command line ignored. Line number: ", current->line_number, " Masterfile name: ",
                          current->name);
        } else {
            log_in_unknown_command(current);
        }
    }
    if (status == -1) line_error(current);
}

void read_timoshenko_file(timoshenko_input_type& input) {
    numerics::get_free_unit();  // the file takes a unit number like every other file of the run
    const std::string name = trim_right(input.filename);
    const auto path = numerics::resolve_input_path(name);
    if (!path || !std::filesystem::is_regular_file(*path)) {
        const numerics::error_lines_since not_found_line;
        numerics::log("*** ERROR ***  opening timoschenko data file ", name, " - ERROR");
        input.file_not_found.emplace("Timoshenko section data missing: " + input.filename, not_found_line);
        return;
    }
    input.file_not_found.reset();
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        numerics::console("Error opening file: ", name, " - ERROR");
        read_error(name);
    }
    numerics::log("Succes opening ", name);

    std::string line;
    command_line_type words;
    int line_counter = 0;

    // Main set: a line whose first word is "#n".
    const std::string main_word = header_word('#', input.main_set);
    for (;;) {
        if (!next_data_line(in, line, words, name, line_counter + 1)) {
            if (in.bad()) read_error(name);
            // The one line of the cause; the file is the one the line before
            // it names ("Succes opening <file>").
            numerics::stop_program_after_line("End-of-file before main set found: " + name,
                                              "*** ERROR *** End-of-file before main set #", input.main_set,
                                              " was found");
        }
        ++line_counter;
        if (words.word(1) == main_word) break;
    }

    // Subset: "$m <rows>" inside it; a new main set met first is reported and the
    // search goes on.
    const std::string sub_word = header_word('$', input.subset);
    for (;;) {
        if (!next_data_line(in, line, words, name, line_counter + 1)) {
            if (in.bad()) read_error(name);
            // As above: one line, after the line that names the file.
            numerics::stop_program_after_line("End-of-file before subset found: " + name,
                                              "*** ERROR *** End-of-file before set #", input.main_set, " $",
                                              input.subset, " was found");
        }
        ++line_counter;
        if (words.word(1).find('#') != std::string::npos)
            numerics::log("*** ERROR *** New main set (#) found before subset is found (#", input.main_set, " $",
                          input.subset, " - error!");
        if (words.word(1) == sub_word) break;
    }

    // The row count is word 2 of the header, a whole number written as a
    // real ("49" or "49.0"). A subset without rows cannot give a section. A
    // count that the rest of the file cannot hold is found short where its
    // rows end: the rows are stored as they are read, so that storage never
    // runs ahead of the file.
    const std::string set_name = "set #" + std::to_string(input.main_set) + " $" + std::to_string(input.subset);
    const std::string header_name =
        "Timoshenko data file " + name + ", " + set_name + " (line " + std::to_string(line_counter) + ")";
    numerics::value_as_written count_word;
    count_word.kind = numerics::value_as_written::number;
    count_word.text = words.word(2);
    if (count_word.text.empty()) numerics::stop_program_logged(header_name + ": the header gives no row count");
    if (const auto fault = numerics::count_fault("row count", count_word, {1, false})) {
        numerics::stop_program_logged(header_name + ": " + *fault);
    }
    const double count = *numerics::parse_real(count_word.text);
    const auto nrows = static_cast<std::int32_t>(count);

    // The rows follow the header directly; a row may continue over several lines,
    // and a row's line is the one it starts on.
    std::vector<timoshenko_row_type> rows;
    if (numerics::checked_count(count, timoshenko_columns, numerics::characters_left(in)))
        rows.reserve(static_cast<std::size_t>(nrows));
    numerics::list_reader reader(in);
    const int header_line = line_counter;
    const double degrees_to_radians = numerics::get_pi() / 180.0;
    bool stations_increase = true;
    bool sections_usable = true;
    // Each row that falls or cannot be a section logs its own line.
    const numerics::error_lines_since row_lines;
    std::vector<numerics::value_as_written> texts;
    int rows_end_line = header_line;  // the last line that holds values of the rows read
    for (std::int32_t i = 0; i < nrows; ++i) {
        line_counter = header_line + reader.records_read() + 1;
        std::array<double, timoshenko_columns> v{};
        // A value that is not a number is named below with its row and
        // column, and the rows go on.
        const bool complete = reader.read_values(std::span<double>(v), texts);
        const auto header = next_header(texts);
        if (!complete || header != texts.end()) {
            // The rows end before the count of the header: the next set or
            // the end of the file stands where a row should. The values read
            // past the end belong to no row of this set.
            for (auto t = texts.begin(); t != header; ++t) {
                if (t->record > 0) rows_end_line = std::max(rows_end_line, header_line + t->record);
            }
            std::string reason = "Timoshenko data file " + name + ", " + set_name + " declares " +
                                 std::to_string(nrows) + " rows and holds " + std::to_string(i) +
                                 ": its rows end at line " + std::to_string(rows_end_line);
            if (header != texts.end()) {
                reason += ", before the header " + header->text + " on line " +
                          std::to_string(header_line + header->record);
            } else {
                reason += ", the end of the file";
            }
            numerics::stop_program_logged(reason);
        }
        rows_end_line = header_line + reader.records_read();
        timoshenko_row_type& r = rows.emplace_back();
        r = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
             v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18]};
        r.pitch *= degrees_to_radians;
        // A position that is not a number is named with its column below.
        const double previous_z = i > 0 ? rows[static_cast<std::size_t>(i) - 1].z : 0.0;
        if (i > 0 && std::isfinite(r.z) && std::isfinite(previous_z) && !(r.z > previous_z)) {
            numerics::log("*** ERROR *** Z not continously increasing in datafile ", name, " Line nr: ", line_counter);
            stations_increase = false;
        }
        const std::string row_name = "Timoshenko data file " + name + ", " + set_name + ", row " +
                                     std::to_string(i + 1) + " (line " + std::to_string(line_counter) + "), column ";
        sections_usable = row_describes_a_section(v, texts, row_name) && sections_usable;
    }
    // The sections are interpolated between the stations around an element's
    // ends: stations that fall or repeat give no section there. Every such row,
    // and every value no cross-section can have, is reported before the model
    // is refused.
    if (!stations_increase) {
        numerics::stop_program_after_log("Z not continously increasing in datafile " + name, row_lines);
    }
    if (!sections_usable) {
        numerics::stop_program_after_log("Section data that describe no beam in datafile " + name, row_lines);
    }

    // Normalise z by the last row's value; a zero there leaves no usable positions.
    const double length = rows.back().z;
    if (length == 0.0) read_error(name);
    for (auto& r : rows) r.z /= length;
    input.nrows = nrows;
    input.rows = std::move(rows);
    input.length = length;
}

}  // namespace multibody
