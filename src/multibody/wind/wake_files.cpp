/*
 * Reads given wake deficit profiles and writes the wake model's result files. A profile file
 * passes from its head line, which holds the row count, through the free-form row reader to
 * set_deficit_profile, which turns ratios into metres and m/s; read_specific_deficit_file then
 * adds the gradients. The two writers open their file through the same helper, and report a failed
 * open or a failed write in the log and by returning false. The final deficit writer divides by
 * radius and wind speed again, so its numbers are relative.
 */
#include "multibody/wind/wake_files.hpp"

#include <charconv>
#include <fstream>
#include <istream>

#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

const std::string underscores(120, '_');

// A single-precision value in the shortest decimal that gives it back.
double shortest_single(float value) {
    // Widening 0.1f directly would give 0.10000000149..., which a double-precision listing would
    // show; going through the text "0.1" gives the double nearest 0.1. If the text cannot be
    // parsed, the plain widened value is used.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return numerics::parse_real(std::string_view(text, static_cast<std::size_t>(result.ptr - text))).value_or(value);
}

std::ofstream open_text_output(const std::string& name) {
    // An output stream does not create folders, so they must exist before the open. Callers have
    // to test is_open, as a failed open is not reported here.
    numerics::create_output_directories(name);
    return std::ofstream(numerics::resolve_output_path(name), std::ios::binary);
}

}  // namespace

std::optional<int> read_wake_profile_count(std::string_view line) {
    // The file is read in binary mode, so a line ending in CR LF still carries its CR.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line must leave here, because substr(1, 10) throws when the start lies beyond the
    // text. A line of one character is allowed and gives an empty field, thus 0 rows.
    if (line.empty()) return std::nullopt;
    std::string field(line.substr(1, 10));
    // Blanks in an I10 field count for nothing; an all-blank field is 0.
    std::erase(field, ' ');
    if (field.empty()) return 0;
    const auto n = numerics::parse_integer(field);
    // The upper limit also keeps the cast to int within range.
    if (!n || *n < 0 || *n > 100000000) return std::nullopt;
    return static_cast<int>(*n);
}

std::vector<std::vector<double>> read_wake_profile_rows(std::istream& in, int rows, int columns) {
    std::vector<std::vector<double>> result;
    numerics::list_reader reader(in);
    std::vector<double> row(static_cast<std::size_t>(columns));
    // The result grows with the rows really read, so it may be shorter than the head line's count;
    // callers must use its size.
    for (int k = 0; k < rows; ++k) {
        if (!reader.read_values(row)) break;
        result.push_back(row);
    }
    return result;
}

void set_deficit_profile(wake_source_type& source, const std::vector<std::vector<double>>& rows,
                         double rotor_radius, double wsp) {
    const std::size_t count = rows.size();
    source.deficit_points = static_cast<std::int32_t>(count);
    source.deficit_radius.resize(count);
    source.deficit.resize(count);
    // Resizing keeps old gradients in place, so the caller has to overwrite each entry.
    source.deficit_gradient.resize(count);
    // With a rotor radius of 50 and wsp 10, the row (0.5, 0.8) becomes radius 25 and deficit -2: a
    // slower wind is a negative deficit.
    for (std::size_t k = 0; k < count; ++k) {
        source.deficit_radius[k] = rows[k][0] * rotor_radius;
        source.deficit[k] = (rows[k][1] - 1.0) * wsp;
    }
}

bool read_specific_deficit_file(const std::string& name, double rotor_radius, double wsp, wake_source_type& source) {
    const auto path = numerics::resolve_input_path(name);
    // Only a regular file is opened: a FIFO would block the open.
    if (!path || !std::filesystem::is_regular_file(*path)) return false;
    std::ifstream in(*path, std::ios::binary);
    std::string head;
    if (!in.is_open() || !std::getline(in, head)) return false;
    const auto n = read_wake_profile_count(head);
    if (!n) return false;
    const auto rows = read_wake_profile_rows(in, *n, 2);
    // This test comes before source is changed, and it also makes the index count - 2 below valid.
    if (rows.size() < 2) return false;
    const std::size_t count = rows.size();
    set_deficit_profile(source, rows, rotor_radius, wsp);
    // Deficits of -4 at radius 0 and -2 at radius 25 give a gradient of 0.08 for the first point.
    for (std::size_t k = 0; k + 1 < count; ++k) {
        source.deficit_gradient[k] = (source.deficit[k + 1] - source.deficit[k]) /
                                     (source.deficit_radius[k + 1] - source.deficit_radius[k]);
    }
    source.deficit_gradient[count - 1] = source.deficit_gradient[count - 2];
    // Rows from a file need not be evenly spaced. Without a step, wake_profile_interval searches
    // the radii instead of computing the index.
    source.radial_step.reset();
    return true;
}

bool write_ct_cq_file(const std::string& name, std::string_view version,
                      std::span<const std::array<double, 3>> rows) {
    std::ofstream out = open_text_output(name);
    if (!out.is_open()) {
        numerics::log("*** ERROR *** Error opening ct_cq_file: ", numerics::trim_trailing_blanks(name));
        return false;
    }
    out << underscores << '\n' << "  Version ID : " << numerics::trim_trailing_blanks(version) << '\n'
        << "  Ct and Cq distribution of upstream turbine\n" << underscores << '\n'
        << "  r/R          Ct           Cq\n";
    for (const auto& row : rows) {
        out << numerics::format_text("(3(1X,1PE12.5))", {row[0], row[1], row[2]}) << '\n';
    }
    // Buffered text may reach the disk only at the close, so the state is tested after it; an
    // earlier test could miss a full disk.
    out.close();
    if (out.fail()) {
        numerics::log("*** ERROR *** Error writing file: ", numerics::trim_trailing_blanks(name));
        return false;
    }
    return true;
}

bool write_final_deficits_file(const std::string& name, std::string_view version, const wake_type& wake,
                               double rotor_radius, double wsp) {
    std::ofstream out = open_text_output(name);
    if (!out.is_open()) {
        numerics::log("*** ERROR *** Error opening final deficit file: ", numerics::trim_trailing_blanks(name));
        return false;
    }
    out << underscores << '\n' << "  Version ID : " << numerics::trim_trailing_blanks(version) << '\n';
    static constexpr const char* axes[3] = {"x_pos (global)", "y_pos (global)", "z_pos (global)"};
    for (int s = 1; s <= wake.nsource; ++s) {
        const wake_source_type& source = wake.sources[static_cast<std::size_t>(s - 1)];
        // Written as a negation so that a NaN travel time is skipped as well as zero and negative
        // ones.
        if (!(source.travel_time > 0.0)) continue;
        out << underscores << '\n'
            << numerics::format_text("(A,I3)", {std::string("Final deficit of wake source number "),
                                                static_cast<long long>(s)})
            << '\n';
        for (int i = 0; i < 3; ++i) {
            out << numerics::list_directed_record({std::string(axes[i]), shortest_single(source.source_pos[i])})
                << '\n';
        }
        out << '\n' << "           radius r/R  deficit1..N\n";
        // Each row is labelled with its own radius: the first row of a run's
        // profile lies at the centre.
        for (std::size_t k = 0; k < source.deficit.size() && k < static_cast<std::size_t>(source.deficit_points);
             ++k) {
            out << numerics::format_text("(10X,1PE12.5,1X,1PE12.5)",
                                         {source.deficit_radius[k] / rotor_radius, source.deficit[k] / wsp})
                << '\n';
        }
    }
    out.close();
    if (out.fail()) {
        numerics::log("*** ERROR *** Error writing file: ", numerics::trim_trailing_blanks(name));
        return false;
    }
    return true;
}

}  // namespace multibody
