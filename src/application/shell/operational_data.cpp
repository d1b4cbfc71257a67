#include "application/shell/operational_data.hpp"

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
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "application/shell/run_control.hpp"
#include "application/shell/ui_ports.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace application {
namespace {

// A point line is a record of at most 256 characters; the rest is not seen.
constexpr std::size_t record_length = 256;

// The name without the blanks and tabs around it, nor a carriage return after
// it: a model file written with CR LF line ends and no blank before the ";"
// leaves the CR in the name's word.
std::string trim(std::string_view text) { return numerics::trim_blanks(text, " \t\r"); }

bool next_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool blank_line(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

void fail(run_control& run) { run.error.store(true, std::memory_order_release); }

// Steps shared by both readers: the name is trimmed and resolved (Windows
// separators and letter case as the model files write them); a missing file
// and a file that cannot be opened leave the table as it was.
std::optional<std::ifstream> open_data_file(const std::string& name, run_control& run) {
    const auto path = numerics::resolve_input_path(name);
    if (!path) {
        numerics::log("*** ERROR *** The operational data file ", name, " does not exist.");
        fail(run);
        return std::nullopt;
    }
    std::ifstream in;
    if (std::filesystem::is_regular_file(*path)) in.open(*path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        numerics::log("*** ERROR *** Error opening ", name);
        fail(run);
        return std::nullopt;
    }
    return in;
}

// Makes the table an empty one of rows x max(count, 0).
void allocate(computation::operational_point_table& table, int count, int rows) {
    table.count = count;
    table.points = Eigen::MatrixXd::Zero(rows, std::max(count, 0));
    table.constant_wind_speed = false;
    table.from_controller_file = false;
}

// File units to table units: pitch in deg -> rad with reversed sign, rpm -> rad/s.
void convert_point(computation::operational_point_table& table, int p, const multibody::analysis_settings& settings) {
    if (table.points.rows() < 3) return;  // a nonsensical controller header; nothing to convert
    table.points(1, p) = -table.points(1, p) * settings.deg_to_rad;
    table.points(2, p) = table.points(2, p) * settings.rpm_to_rads;
}

// The operating values of point p (from 1): wind speed [m/s], pitch [deg],
// rotor speed [rpm], the first three of `values`, with their texts as the
// file writes them (`texts`). A value that is no number, or that the
// analyses cannot use, is logged with the file, the point and the value as
// the list reader names it, and refuses the file. A text that does not read
// as a number reads as NaN, which is no finite value.
bool usable_operating_values(const std::string& name, int p, std::span<const double> values,
                             const std::vector<numerics::value_as_written>& texts) {
    const auto fault = operating_value_fault_of(values[0], values[1], values[2]);
    if (!fault) return true;
    const numerics::value_as_written& t = texts[static_cast<std::size_t>(fault->column)];
    const std::string head = "Operational data file " + name + ", point " + std::to_string(p) + ": the ";
    numerics::log("*** ERROR *** ", head,
                  numerics::refused_value_text(fault->quantity, t.kind, t.text, numerics::log_value(fault->value),
                                               std::string(" ") + fault->expected));
    return false;
}

void log_no_points(const std::string& name) {
    numerics::log("*** ERROR *** Operational data file ", name, " holds no operational points");
}

void log_read_error(const std::string& name) { numerics::log("*** ERROR *** Error reading ", name); }

using numerics::header_count;

// The counts of a header that did not read or are below what they count
// (the header's values one column each, from the start of `in`), read again
// with their texts: the first that is no count is named as the file writes
// it ("*** ERROR *** Operational data file <name>: the point count two is not
// a whole number"); a header that the file ends inside is a read error.
void refuse_header(std::istream& in, const std::string& name, std::span<const header_count> counts) {
    const numerics::values_read_again again = numerics::read_again(in, 0, counts.size());
    if (const auto refusal = numerics::header_count_refused(again.texts, counts, std::nullopt)) {
        numerics::log("*** ERROR *** Operational data file ", name, ": the ", refusal->fault);
        return;
    }
    log_read_error(name);
}

void log_end_of_file(const std::string& name) {
    log_read_error(name);
    numerics::log("End of file reached before reading all operational data points");
    numerics::log("Verify the number of points specified at the beginning of the file");
}

}  // namespace

std::optional<operating_value_fault> operating_value_fault_of(double wind, double pitch, double speed) {
    if (!std::isfinite(wind)) return operating_value_fault{0, "wind speed", wind, "m/s is not finite"};
    if (!(wind > 0.0)) return operating_value_fault{0, "wind speed", wind, "m/s is not above 0 m/s"};
    if (!std::isfinite(pitch)) return operating_value_fault{1, "pitch angle", pitch, "deg is not finite"};
    if (pitch < -180.0 || pitch > 180.0) {
        return operating_value_fault{1, "pitch angle", pitch, "deg is outside -180 to 180 deg"};
    }
    if (!std::isfinite(speed)) return operating_value_fault{2, "rotor speed", speed, "rpm is not finite"};
    if (speed < 0.0) return operating_value_fault{2, "rotor speed", speed, "rpm is below 0 rpm"};
    return std::nullopt;
}

bool has_operational_points(const computation::operational_point_table& table) {
    return table.count >= 1 && table.points.rows() >= 3 && table.points.cols() >= table.count;
}

bool operational_points_ready(const computation::operational_point_table& table, message_port& messages,
                              const std::string& error_text) {
    if (has_operational_points(table)) return true;
    numerics::log("*** ERROR *** The operational data hold no points");
    error_box(messages, error_text);
    return false;
}

bool constant_wind_speed(const computation::operational_point_table& table) {
    if (table.count <= 1 || table.points.rows() < 1 || table.points.cols() < table.count) return false;
    double sum = 0.0;
    for (int p = 1; p <= table.count; ++p) sum += table.wind_speed(p);
    const double mean = sum / table.count;
    double squares = 0.0;
    for (int p = 1; p <= table.count; ++p) squares += (mean - table.wind_speed(p)) * (mean - table.wind_speed(p));
    // The root of the summed squares is divided by the count itself.
    return std::sqrt(squares) / table.count < 0.1;
}

void read_operational_data_file(std::string_view name_field, computation::operational_point_table& table,
                                run_control& run, const multibody::analysis_settings& settings) {
    const std::string name = trim(name_field);
    auto in = open_data_file(name, run);
    if (!in) return;

    // The count is the first value of the first line that holds one; an empty
    // file is a read error (the table keeps its values).
    int count = 0;
    bool have_line = false;
    bool have_count = false;
    std::string line;
    while (next_line(*in, line)) {
        if (blank_line(line)) continue;
        have_line = true;
        std::istringstream record(line);
        numerics::list_reader reader(record);
        have_count = reader.read({&count});
        break;
    }
    if (!have_line) {
        log_read_error(name);
        fail(run);
        return;
    }
    // A count that does not read, or is negative, is named as written, and
    // a count of 0 leaves no table. A larger one must fit the rest of the
    // file (three values a point) before the table is replaced: the file
    // ends before all its points, and the table stays as it was.
    if (!have_count || count < 0) {
        std::istringstream record(line);
        const std::array<header_count, 1> point_count{{{"point count", 0, {1, true}, count}}};
        refuse_header(record, name, point_count);
        fail(run);
        return;
    }
    // Nothing could be computed about a table without points.
    if (count == 0) {
        log_no_points(name);
        fail(run);
        return;
    }
    if (!numerics::checked_count(count, 3, numerics::characters_left(*in))) {
        log_end_of_file(name);
        fail(run);
        return;
    }

    // The new table is complete before it replaces the old one; a plain file
    // has no controller counts.
    computation::operational_point_table fresh;
    allocate(fresh, count, 3);
    for (int p = 0; p < count; ++p) {
        if (!next_line(*in, line)) {
            log_end_of_file(name);
            fail(run);
            return;
        }
        if (line.size() > record_length) line.resize(record_length);
        std::istringstream record(line);
        numerics::list_reader reader(record);
        double values[3] = {0.0, 0.0, 0.0};
        std::vector<numerics::value_as_written> texts;
        // The three values must stand on this line.
        if (!reader.read_values(values, texts)) {
            numerics::log("*** ERROR *** Operational data file ", name,
                          ", point " + std::to_string(p + 1) + ": its line does not hold three values");
            fail(run);
            return;
        }
        if (!usable_operating_values(name, p + 1, values, texts)) {
            fail(run);
            return;
        }
        for (int r = 0; r < 3; ++r) fresh.points(r, p) = values[r];
        convert_point(fresh, p, settings);
    }
    fresh.constant_wind_speed = constant_wind_speed(fresh);
    table = std::move(fresh);
}

void read_operational_controller_data_file(std::string_view name_field, computation::operational_point_table& table,
                                           run_control& run, const multibody::analysis_settings& settings) {
    const std::string name = trim(name_field);
    auto in = open_data_file(name, run);
    if (!in) return;

    numerics::list_reader reader(*in);
    int count = 0;
    int states = 0;
    int inputs = 0;
    int outputs = 0;
    const bool header_read = reader.read({&count, &states, &inputs, &outputs});
    // A count that does not read is named as written; so are a negative
    // point count and negative sizes of the controller model, which are no
    // sizes.
    if (!header_read || count < 0 || states < 0 || inputs < 0 || outputs < 0) {
        const std::array<header_count, 4> counts{{{"point count", 0, {1, true}, count},
                                                  {"controller state count", 1, {0, true}, states},
                                                  {"controller input count", 2, {0, true}, inputs},
                                                  {"controller output count", 3, {0, true}, outputs}}};
        refuse_header(*in, name, counts);
        fail(run);
        return;
    }

    // The row length in real arithmetic first: header values near the int32
    // limits would overflow it. A record longer than an int32 count is a read
    // error of the header; more records than the rest of the file can hold
    // mean that the file ends before all its points. Either way the table
    // stays as it was.
    const double s = states;
    const double u = inputs;
    const double y = outputs;
    const double row_length = std::max(3.0 + s * (s + u + y) + u * y, 0.0);
    if (!(row_length <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        log_read_error(name);
        fail(run);
        return;
    }
    if (count > 0 && !numerics::checked_count(count, static_cast<std::int64_t>(row_length),
                                              numerics::characters_left(*in))) {
        log_end_of_file(name);
        fail(run);
        return;
    }
    if (count == 0) {
        log_no_points(name);
        fail(run);
        return;
    }
    const long long rows = static_cast<long long>(row_length);
    computation::operational_point_table fresh;
    allocate(fresh, count, static_cast<int>(rows));
    fresh.controller_states = states;
    fresh.controller_inputs = inputs;
    fresh.controller_outputs = outputs;
    fresh.from_controller_file = true;

    std::vector<double> record(count > 0 ? static_cast<std::size_t>(rows) : 0U);
    std::vector<numerics::value_as_written> texts;
    for (int p = 0; p < count; ++p) {
        if (rows == 0) break;
        // A record that the file ends inside is reported like a short plain
        // file, so no value of the table is left undefined.
        if (reader.eof() || !reader.read_values(record, texts)) {
            log_end_of_file(name);
            fail(run);
            return;
        }
        if (rows >= 3 && !usable_operating_values(name, p + 1, record, texts)) {
            fail(run);
            return;
        }
        // The controller's matrices enter every closed-loop system: a value
        // that is no number or beyond double precision is named as written,
        // with its place in the point's record.
        for (long long r = 3; r < rows; ++r) {
            const double value = record[static_cast<std::size_t>(r)];
            if (std::isfinite(value)) continue;
            const numerics::value_as_written& t = texts[static_cast<std::size_t>(r)];
            numerics::log("*** ERROR *** Operational data file ", name,
                          ", point " + std::to_string(p + 1) + ", value " + std::to_string(r + 1) + ": the " +
                              numerics::refused_value_text("controller matrix entry", t.kind, t.text,
                                                           numerics::log_value(value), " is not a finite number"));
            fail(run);
            return;
        }
        for (long long r = 0; r < rows; ++r) fresh.points(r, p) = record[static_cast<std::size_t>(r)];
        convert_point(fresh, p, settings);
    }
    fresh.constant_wind_speed = constant_wind_speed(fresh);
    table = std::move(fresh);
}

}  // namespace application
