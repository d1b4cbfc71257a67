/*
 * Loads the table of a flapped airfoil, interpolates in it over angle of attack and flap angle,
 * and carries flap angles between a controller and the aerodynamic sections. Rows are found by
 * their position alone, with 100 flap angles for each degree of angle of attack, so the file has
 * to list them in that order. The two control functions work through the entry lists that
 * map_flap_sections builds and have no effect on a flap section without entries.
 */
#include "multibody/aero/flap_data.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"
#include "numerics/constants.hpp"
#include "numerics/file_counts.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

constexpr double pi = numerics::get_pi();
// Stands in for a slope near zero: it keeps divisions by the slope finite and is small enough for
// update_dynstall_vantrel to choose the quasi-steady table.
constexpr double tiny_slope = 1.0e-15;

// The file name without the blanks and tabs before it, nor those and a line
// end after it.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(numerics::trim_trailing_blanks(text.substr(first), " \t\r"));
}

// The row count of line 9: an integer in the first 20 characters, blanks in
// the field ignored and an all-blank field read as 0 (formatted I20 input).
std::optional<long long> row_count(std::string line) {
    // getline leaves the carriage return of a line that ends in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string digits;
    // Blanks inside the field are dropped too, so "36 100" reads as 36100; text after the 20th
    // character is ignored.
    for (char c : line.substr(0, std::min<std::size_t>(line.size(), 20))) {
        if (c != ' ' && c != '\t') digits += c;
    }
    if (digits.empty()) return 0;
    return numerics::parse_integer(digits);
}

// Limits a row number computed in real arithmetic to 1..n (0-based index).
std::size_t row_index(double row, int n) {
    // Row 0 becomes row 1 and a row past the end becomes the last: with n = 36100, row 36150 gives
    // index 36099. n must be at least 1.
    row = std::max(row, 1.0);
    row = std::min(std::trunc(row), static_cast<double>(n));
    return static_cast<std::size_t>(row) - 1;
}

// Blade and flap numbers count from 1. The test for blade >= 1 stands before the cast, which would
// turn a negative number into a huge one.
bool on_model(const aero_rotor_type& rotor, int blade, int flap_number, const dynstall_vantrel_type& parameters) {
    return blade >= 1 && static_cast<std::size_t>(blade) <= rotor.blades.size() && flap_number >= 1 &&
           flap_number <= std::min(parameters.n_flaps, max_flap_sections);
}

// The flap state of section `s` of the blade, nullptr when there is none.
flap_section_state_type* section_state(const aero_blade_type& blade, int s) {
    if (s < 1 || static_cast<std::size_t>(s) > blade.sections.size()) return nullptr;
    return blade.sections[static_cast<std::size_t>(s - 1)].flap_state.get();
}

}  // namespace

// The old table is emptied first, so a failed read leaves no rows of an earlier file. If a row
// fails, the rows before it stay usable and the result is false.
bool read_flap_data_file(std::string_view file_name, flap_section_type& flap) {
    const std::string name = trimmed(file_name);
    numerics::log("     Reading dynamic stall flap data from file: ", name);
    numerics::get_free_unit();

    flap.n_rows = 0;
    for (auto* column : {&flap.row_key_1, &flap.row_key_2, &flap.cl_steady, &flap.cl_attached, &flap.cl_separated,
                         &flap.cd_steady, &flap.cm_steady, &flap.f_static}) {
        column->clear();
    }
    flap.cd0 = 0.0;

    const auto path = numerics::resolve_input_path(name);
    std::ifstream in;
    // Only a regular file is opened: a FIFO would block the open.
    if (path && std::filesystem::is_regular_file(*path)) in.open(*path);
    if (!in.is_open() || !in) {
        numerics::log("*** ERROR *** Flap data file ", name, " could not be opened");
        return false;
    }

    numerics::list_reader reader(in);
    std::string line9;
    double alpha0 = 0.0, dcl_daoa = 0.0, dcl_dbeta = 0.0;
    const bool header = reader.skip_record() && reader.skip_record() && reader.read({&alpha0}) &&
                        reader.skip_record() && reader.read({&dcl_daoa}) && reader.skip_record() &&
                        reader.read({&dcl_dbeta}) && reader.skip_record() && std::getline(in, line9);
    const auto announced = header ? row_count(line9) : std::nullopt;
    if (!announced) {
        numerics::log("*** ERROR *** Flap data file ", name, " has no readable header (lines 1 to 9)");
        return false;
    }
    flap.alpha0 = alpha0;
    flap.dcl_daoa = dcl_daoa;
    flap.dcl_dbeta = dcl_dbeta;
    // The replacement is positive whatever the sign of the value read.
    if (std::abs(flap.dcl_daoa) < tiny_slope) {
        flap.dcl_daoa = tiny_slope;
        numerics::log("*** WARNING *** An airfoil section with flap has dCldAoa close to zero; quasi-steady "
                      "dynamics will be used for this section.");
    }
    if (std::abs(flap.dcl_dbeta) < tiny_slope) {
        flap.dcl_dbeta = tiny_slope;
        numerics::log("*** WARNING *** An airfoil section with flap has dCldBeta close to zero; quasi-steady "
                      "dynamics will be used for this section.");
    }

    // A count below 1 gives an empty table. Rows are appended as they are
    // read; a count that the rest of the file cannot hold is refused at once.
    if (*announced > 0 && !numerics::checked_count(*announced, 8, numerics::characters_left(in))) {
        numerics::log_count_does_not_fit(name, *announced);
        return false;
    }
    const long long n = std::max(*announced, 0LL);
    // Only the reservation is capped; a longer table is still read in full and the columns grow as
    // needed.
    const auto reserve = static_cast<std::size_t>(std::min<long long>(n, flap_table_rows));
    for (auto* column : {&flap.row_key_1, &flap.row_key_2, &flap.cl_steady, &flap.cl_attached, &flap.cl_separated,
                         &flap.cd_steady, &flap.cm_steady, &flap.f_static}) {
        column->reserve(reserve);
    }
    bool complete = true;
    std::array<double, 8> row{};
    for (long long k = 1; k <= n; ++k) {
        if (!reader.read_values(row)) {
            numerics::log("*** ERROR *** Flap data file ", name, ": row ", k, " of ", n,
                          " is missing or cannot be read");
            complete = false;
            break;
        }
        // The two keys are stored but not consulted in the interpolation, which trusts the row
        // order. All eight columns grow together, so one index is valid in each of them.
        flap.row_key_1.push_back(row[0]);
        flap.row_key_2.push_back(row[1]);
        flap.cl_steady.push_back(row[2]);
        flap.cl_attached.push_back(row[3]);
        flap.cl_separated.push_back(row[4]);
        flap.cd_steady.push_back(row[5]);
        flap.cm_steady.push_back(row[6]);
        flap.f_static.push_back(row[7]);
    }
    // Must be set before the next call, which limits its row numbers by it. cd0 is the drag at the
    // zero-lift angle with the flap at 0, the base of the separation drag.
    flap.n_rows = static_cast<std::int32_t>(flap.cl_steady.size());
    flap.cd0 = interpolate_flap_gradients(flap, flap.alpha0, 0.0).cd;
    return complete;
}

// Bilinear interpolation with alpha in radians and beta in degrees. An empty table gives default
// coefficients; in a short one, rows past the end are replaced by the last row.
flap_coefficients interpolate_flap_gradients(const flap_section_type& flap, double alpha, double beta) {
    const int n = std::min<int>(flap.n_rows, static_cast<int>(flap.cl_steady.size()));
    if (n < 1) return {};
    const double d = wrap_into_interval(alpha, -pi, pi) * 180.0 / pi;
    // Node i0 (weight w_a) and i1 of the angle axis, j0 (weight w_b) and j1 of
    // the flap axis; integer conversions truncate toward zero.
    const double i0 = std::trunc(d + 180.0);
    const double i1 = std::trunc(d + 181.0);
    // The weight is the distance to the upper node: d = 2.25 gives i0 = 182, i1 = 183 and w_a =
    // 0.75, so the nearer lower node counts more.
    const double w_a = i1 - 180.0 - d;
    const double j0 = std::trunc(beta + 50.0);
    const double j1 = std::trunc(beta + 51.0);
    // For beta = 3.4, j0 is 53, j1 is 54 and w_b is 0.6. The nodes 1 to 100 stand for -49 to 50
    // degrees; beta has to stay in that range for the rows to belong to the intended angle.
    const double w_b = j1 - 50.0 - beta;
    // Rows count from 1: i0 = 182 and j0 = 53 give row 18253, index 18252. At d = 180 the upper
    // node lies past a full table, but its weight is 0.
    const std::size_t r00 = row_index(i0 * 100.0 + j0, n);
    const std::size_t r01 = row_index(i0 * 100.0 + j1, n);
    const std::size_t r10 = row_index(i1 * 100.0 + j0, n);
    const std::size_t r11 = row_index(i1 * 100.0 + j1, n);
    const auto blend = [&](const std::vector<double>& c) {
        return (c[r00] * w_b + c[r01] * (1.0 - w_b)) * w_a + (c[r10] * w_b + c[r11] * (1.0 - w_b)) * (1.0 - w_a);
    };
    flap_coefficients result;
    result.cl_steady = blend(flap.cl_steady);
    result.cl_attached = blend(flap.cl_attached);
    result.cl_separated = blend(flap.cl_separated);
    result.cd = blend(flap.cd_steady);
    result.cm = blend(flap.cm_steady);
    result.f_static = blend(flap.f_static);
    return result;
}

// Each aerodynamic section keeps its own copy of the angle, so it is written to all entries of
// this blade. The coefficients change only at the next update that recomputes them. Numbers
// outside the model are ignored silently.
void set_flap_control(aero_rotor_type& rotor, int blade, int flap_number, const dynstall_vantrel_type& parameters,
                      double angle) {
    if (!on_model(rotor, blade, flap_number, parameters)) return;
    const flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(flap_number - 1)];
    const aero_blade_type& b = rotor.blades[static_cast<std::size_t>(blade - 1)];
    const int count = std::clamp(flap.n_aero_sections, 0, max_flap_aero_sections);
    for (int k = 0; k < count; ++k) {
        // One list holds the entries of all blades on this flap section, so those of other blades
        // are passed over.
        if (flap.entry_blade[static_cast<std::size_t>(k)] != blade) continue;
        if (auto* state = section_state(b, flap.entry_section[static_cast<std::size_t>(k)])) state->flap_angle = angle;
    }
}

// The first entry with a state answers for the whole flap, since set_flap_control gives the same
// angle to all of them. The 0 returned when nothing is found cannot be told from a flap at 0
// degrees.
double get_flap_angle(const aero_rotor_type& rotor, int blade, int flap_number,
                      const dynstall_vantrel_type& parameters) {
    if (!on_model(rotor, blade, flap_number, parameters)) return 0.0;
    const flap_section_type& flap = parameters.flaps[static_cast<std::size_t>(flap_number - 1)];
    const aero_blade_type& b = rotor.blades[static_cast<std::size_t>(blade - 1)];
    const int count = std::clamp(flap.n_aero_sections, 0, max_flap_aero_sections);
    for (int k = 0; k < count; ++k) {
        if (flap.entry_blade[static_cast<std::size_t>(k)] != blade) continue;
        if (const auto* state = section_state(b, flap.entry_section[static_cast<std::size_t>(k)])) {
            return state->flap_angle;
        }
    }
    return 0.0;
}

}  // namespace multibody
