/*
 * Turns spanwise blade data and tables of coefficients against thickness and angle into ready-made
 * tables of lift, drag and moment for the sections of a rotor. The entry point gives the sections
 * fresh records, reads the pc sets in use, warns about thicknesses outside the tables, fills the
 * records blade by blade and optionally prints them. Filling a record nests three linear
 * interpolations: in angle within a table, in thickness between two tables, and in radius between
 * two ae rows when these name different pc sets. The ae data must already be read, and it is
 * emptied at the end of the run through the entry point. Set, row and table numbers count from 1,
 * so each array access subtracts one.
 */
#include "multibody/aero/aero_profile.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "multibody/aero/aero_text.hpp"
#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"

namespace multibody {

namespace {

using aero_detail::trimmed;
using aero_detail::refuse;
using aero_detail::refuse_with_line;

// The ae and pc data limits the interpolation relies on.
const ae_set_type& checked_ae_set(const ae_data_type& ae, int number) {
    // The number is tested against both the declared count and the stored sets before it is used
    // as an index; zero and negative numbers are refused too.
    if (number < 1 || number > ae.nsets || static_cast<std::size_t>(number) > ae.sets.size()) {
        refuse_with_line("ae set not found", "*** ERROR *** Requested blade _ae set number not found in _ae file");
    }
    const ae_set_type& set = ae.sets[number - 1];
    // Two rows are the minimum because interpolate_blade_profiles takes rows 1 and 2 for a section
    // at or before the first radius.
    if (set.nrows < 2) {
        refuse_with_line("ae set with fewer than two rows", "*** ERROR *** The _ae set ", number,
                         " has fewer than two rows - error");
    }
    return set;
}

// Hands back a reference into the caller's pc data, so that data must outlive the result. Passing
// this check is what allows thickness_bracket and angle_bracket to return 2 or more without
// testing the sizes themselves.
const pc_set_type& checked_pc_set(const pc_data_type& pc, int number) {
    if (number < 1 || static_cast<std::size_t>(number) > pc.sets.size()) {
        refuse_with_line("pc set not found", "*** ERROR *** Requested profile set ", number,
                         " not found in profile coefficient file");
    }
    const pc_set_type& set = pc.sets[number - 1];
    if (set.tables.size() < 2) {
        refuse_with_line("pc set with fewer than two tables", "*** ERROR *** Profile set ", number,
                         " has fewer than two tables - error");
    }
    // All tables of the set are checked, not just the two that will be used, because the
    // bracketing pair is chosen only later from the section's thickness.
    for (const pc_table_type& table : set.tables) {
        if (table.alpha.size() < 2) {
            refuse_with_line("pc table with fewer than two rows", "*** ERROR *** A table of profile set ", number,
                             " has fewer than two rows - error");
        }
    }
    return set;
}

// The two tables of a set that bracket the thickness tau: 1-based T with
// tables T - 1 and T. A thickness up to 1e-4 above a table's counts as
// reaching it; below the first table the tables 1 and 2 extrapolate.
int thickness_bracket(const pc_set_type& set, double tau, bool same_set) {
    // The first match is the right one only if the tables stand in ascending thickness. With
    // tables at 15, 21 and 24, a tau of 18 stops at the second and returns 2 (tables 1 and 2), 22
    // returns 3, and 10 matches the first table and also returns 2. A tau of 24.00005 still
    // returns 3, since 24 is not below 23.99995.
    for (std::size_t t = 0; t < set.tables.size(); ++t) {
        if (static_cast<double>(set.tables[t].thickness) >= tau - 1.0e-4) return t == 0 ? 2 : static_cast<int>(t + 1);
    }
    // Reached when tau exceeds the last table by more than the tolerance. The flag same_set
    // changes only the capital letter in the message.
    numerics::stop_program_after_line(
        "profile thickness above every table",
        same_set ? "*** ERROR *** error finding thickness " : "*** ERROR *** Error finding thickness ",
        static_cast<float>(tau), " in profile coefficient file");
}

// 1-based m with rows m - 1 and m around alpha: the first row not below
// alpha, at least 2. A table that ends below alpha extrapolates from its
// last two rows.
std::size_t angle_bracket(const pc_table_type& table, double alpha) {
    // Expects angles in ascending order and at least two rows, as checked_pc_set ensures. For rows
    // at -3, 0 and 3, an alpha of 1 gives 3 (rows 2 and 3), -3 gives 2, and 3.1 finds no row and
    // returns n, which is again 3.
    const std::size_t n = table.alpha.size();
    for (std::size_t m = 0; m < n; ++m) {
        if (static_cast<double>(table.alpha[m]) >= alpha) return m == 0 ? 2 : m + 1;
    }
    return n;
}

// Interpolates one coefficient column in angle, in double precision, and rounds the result to
// single. The column must be as long as the table's alpha. Two rows less than 1e-6 apart in angle
// yield the value of the lower row, so a repeated angle causes no division by zero.
float table_value(const pc_table_type& table, const std::vector<float>& column, double alpha) {
    const std::size_t m = angle_bracket(table, alpha);
    return static_cast<float>(
        interpolate_linear_single_points(alpha, table.alpha[m - 2], table.alpha[m - 1], column[m - 2], column[m - 1]));
}

// Cl, Cd and Cm of one pc set at one angle, at the thickness tau.
struct set_values {
    float cl, cd, cm;
};
// Expects the 1-based bracket from thickness_bracket for this same set. Each of the two tables is
// first interpolated in angle on its own rows, so their angle grids may differ; the two results
// are then interpolated in thickness. With 0.8 from a table at 18 and 1.0 from one at 24, a tau of
// 21 gives 0.9.
set_values set_value(const pc_set_type& set, int bracket, double tau, double alpha) {
    const pc_table_type& lower = set.tables[bracket - 2];
    const pc_table_type& upper = set.tables[bracket - 1];
    // The pointer to member lets one piece of code serve cl, cd and cm, so the three cannot drift
    // apart in how they are interpolated.
    auto one = [&](const std::vector<float> pc_table_type::*column) {
        const float c1 = table_value(lower, lower.*column, alpha);
        const float c2 = table_value(upper, upper.*column, alpha);
        return static_cast<float>(interpolate_linear_single_points(tau, lower.thickness, upper.thickness, c1, c2));
    };
    return {one(&pc_table_type::cl), one(&pc_table_type::cd), one(&pc_table_type::cm)};
}

// Rows of the ae sets the blades use whose relative thickness lies outside
// the tables of the pc set the row names get a warning that says what the
// thickness lookup does with them: below the thinnest table it takes the
// thickness as it is and extrapolates linearly from the two thinnest tables;
// above the thickest (by more than the lookup's 1e-4) it stops at every
// section that thick. Rows naming a set that is not there are refused later.
void warn_thickness_outside_tables(const aero_rotor_type& rotor, const ae_data_type& ae_data,
                                   const pc_data_type& pc_data, std::string_view ae_file) {
    // Blades often share an ae set; remembering the numbers already handled keeps the same rows
    // from being reported once per blade.
    std::vector<int> warned_sets;
    for (const aero_blade_type& blade : rotor.blades) {
        const int number_of_set = blade.ae_set;
        if (number_of_set < 1 || static_cast<std::size_t>(number_of_set) > ae_data.sets.size()) continue;
        if (std::find(warned_sets.begin(), warned_sets.end(), number_of_set) != warned_sets.end()) continue;
        warned_sets.push_back(number_of_set);
        const ae_set_type& set = ae_data.sets[static_cast<std::size_t>(number_of_set - 1)];
        for (int i = 0; i < set.nrows; ++i) {
            const int p = set.pc_set[static_cast<std::size_t>(i)];
            if (p < 1 || static_cast<std::size_t>(p) > pc_data.sets.size()) continue;
            const std::vector<pc_table_type>& tables = pc_data.sets[static_cast<std::size_t>(p - 1)].tables;
            if (tables.size() < 2) continue;
            const float tau = set.thickness[static_cast<std::size_t>(i)];
            // Taking the first and last table as the limits relies on the same ascending order as
            // thickness_bracket.
            const float thinnest = tables.front().thickness, thickest = tables.back().thickness;
            const std::string row = "*** WARNING *** AE file " + std::string(trimmed(ae_file)) + ", set " +
                                    std::to_string(number_of_set) + ", row " + std::to_string(i + 1) +
                                    ": relative thickness " + numerics::log_value(tau);
            const std::string range = " the tables of profile set " + std::to_string(p) + " (" +
                                      numerics::log_value(thinnest) + " to " + numerics::log_value(thickest) +
                                      ") - the lookup takes ";
            if (tau < thinnest) {
                numerics::log(row + " is below" + range + numerics::log_value(tau) +
                              " and extrapolates linearly from the tables at " + numerics::log_value(thinnest) +
                              " and " + numerics::log_value(tables[1].thickness));
            } else if (static_cast<double>(tau) - 1.0e-4 > static_cast<double>(thickest)) {
                // The condition is the exact opposite of the lookup's acceptance test, so a row at
                // 24.00005 over a thickest table of 24 gets no warning. Keep the two tolerances
                // equal if either changes.
                numerics::log(row + " is above" + range + "no thickness more than 1e-4 above " +
                              numerics::log_value(thickest) + " and stops at a section thicker than that");
            }
        }
    }
}

// The pc sets the rotor's blades take their profiles from: those that the
// rows of the blades' ae sets name. A blade whose ae set is not there names
// none (it is refused when its profiles are built).
std::vector<int> pc_sets_in_use(const aero_rotor_type& rotor, const ae_data_type& ae_data) {
    // Collects each number once, in order of first appearance: rows naming 1, 1, 2 on one blade
    // and 2, 3 on another give 1, 2, 3. The numbers themselves are not range-checked here.
    std::vector<int> sets;
    for (const aero_blade_type& blade : rotor.blades) {
        if (blade.ae_set < 1 || static_cast<std::size_t>(blade.ae_set) > ae_data.sets.size()) continue;
        for (const int p : ae_data.sets[static_cast<std::size_t>(blade.ae_set - 1)].pc_set) {
            if (std::find(sets.begin(), sets.end(), p) == sets.end()) sets.push_back(p);
        }
    }
    return sets;
}

}  // namespace

// The grid fields must be set before interpolate_blade_profiles runs, since it sizes the tables
// from n_alpha and spaces the angles by alpha_step.
aero_profile_type default_profile_record() {
    aero_profile_type profile;
    profile.n_alpha = default_n_alpha;
    profile.alpha_step = default_alpha_step;
    return profile;
}

// For each section, finds the two ae rows around its relative radius, interpolates chord and
// thickness between them, then evaluates the pc sets those rows name at each grid angle. The
// thickness must be known before the table brackets can be chosen, and the brackets hold for all
// angles of the section, so they are searched once, outside the angle loop.
void interpolate_blade_profiles(aero_blade_type& blade, const ae_data_type& ae_data, const pc_data_type& pc_data,
                                double pi) {
    // Returns before the last section is read for the tip distance. A blade without sections
    // therefore passes even if its ae set does not exist.
    if (blade.sections.empty()) return;
    const ae_set_type& ae = checked_ae_set(ae_data, blade.ae_set);
    const int nrows = ae.nrows;
    const double tip = blade.sections.back().distance;
    for (aero_section_type& section : blade.sections) {
        aero_profile_type& profile = *section.profile;
        // The last section lands at 1, so ae radii are compared as fractions: a section at 30 on a
        // blade whose last section is at 60 has x = 0.5.
        const double x = section.distance / tip;

        // Spanwise rows i0, i1 (1-based) around x.
        int i0 = nrows, i1 = nrows;
        // Zero means no row reaches x. With radii 0, 0.5 and 1, x = 0.3 finds row 2 and uses rows
        // 1 and 2; x = 0 finds row 1, which has no predecessor, and also uses rows 1 and 2.
        int found = 0;
        for (int j = 1; j <= nrows; ++j) {
            if (static_cast<double>(ae.radius[j - 1]) >= x) {
                found = j;
                break;
            }
        }
        // Beyond the last row the message is logged but the work goes on with both indices at the
        // last row. The zero radius difference then trips the interpolation guard, which returns
        // the first value, so chord and thickness are those of the last row.
        if (found == 0) {
            numerics::log("*** ERROR *** Error related to blade radius aerodynamic module - contact Velk2 programmer");
        } else {
            i0 = found == 1 ? 1 : found - 1;
            i1 = found == 1 ? 2 : found;
        }
        const float r0 = ae.radius[i0 - 1], r1 = ae.radius[i1 - 1];
        profile.chord = static_cast<float>(
            interpolate_linear_single_points(x, r0, r1, ae.chord[i0 - 1], ae.chord[i1 - 1]));
        profile.thickness = static_cast<float>(
            interpolate_linear_single_points(x, r0, r1, ae.thickness[i0 - 1], ae.thickness[i1 - 1]));
        // Depends on the chord just stored, so it has to follow that assignment.
        profile.half_chord_arm = Eigen::Vector3d(0.5 * profile.chord, 0.0, 0.0);

        const int p1 = ae.pc_set[i0 - 1], p2 = ae.pc_set[i1 - 1];
        const bool same_set = p1 == p2;
        const pc_set_type& set1 = checked_pc_set(pc_data, p1);
        const pc_set_type& set2 = checked_pc_set(pc_data, p2);
        // This is the thickness after rounding to single precision. Near 24 that rounding is about
        // 1e-6, well inside the 1e-4 tolerance of thickness_bracket, so a section exactly as thick
        // as the last table is not rejected because of it.
        const double tau = profile.thickness;
        const int t1 = thickness_bracket(set1, tau, same_set);
        const int t2 = same_set ? t1 : thickness_bracket(set2, tau, same_set);

        // A negative count is turned into zero before the conversion, which would otherwise wrap
        // to a huge unsigned size; the tables then stay empty.
        const std::size_t n = profile.n_alpha > 0 ? static_cast<std::size_t>(profile.n_alpha) : 0;
        profile.cl.assign(n, 0.0f);
        profile.cd.assign(n, 0.0f);
        profile.cm.assign(n, 0.0f);
        for (std::size_t k = 0; k < n; ++k) {
            // Each angle is computed from k directly rather than by adding steps, so rounding
            // errors do not build up along the grid.
            const double alpha = static_cast<double>(k) * profile.alpha_step - pi;
            const set_values v1 = set_value(set1, t1, tau, alpha);
            // When both rows name one set, blending in radius would mix a value with itself, so
            // the first evaluation is stored as it is.
            if (same_set) {
                profile.cl[k] = v1.cl;
                profile.cd[k] = v1.cd;
                profile.cm[k] = v1.cm;
            } else {
                const set_values v2 = set_value(set2, t2, tau, alpha);
                // Here v1 belongs to radius r0 and v2 to r1, both at the section's own thickness.
                // With r0 = 0.4, r1 = 0.6 and x = 0.45, values of 1.0 and 1.2 give 1.05.
                profile.cl[k] = static_cast<float>(interpolate_linear_single_points(x, r0, r1, v1.cl, v2.cl));
                profile.cd[k] = static_cast<float>(interpolate_linear_single_points(x, r0, r1, v1.cd, v2.cd));
                profile.cm[k] = static_cast<float>(interpolate_linear_single_points(x, r0, r1, v1.cm, v2.cm));
            }
        }
    }
}

bool profile_coefficients_output_file(const aero_rotor_type& rotor, const std::string& file_name, double pi,
                                      const std::string& version_text) {
    numerics::get_free_unit();  // the file's unit, as every opened file takes one
    const std::string_view name = trimmed(file_name);
    numerics::create_output_directories(name);
    std::ofstream out(numerics::resolve_output_path(name), std::ios::out | std::ios::trunc);
    if (!out) {
        numerics::log("*** ERROR *** Error opening out output profile coefficients file");
        return false;
    }
    // At most 500 fields per line; further fields continue on the next line
    // (format reversion), without the label.
    constexpr std::string_view radius_format = "(' alfa[r]-r[m]',500(1X,1PE12.5))";
    // The integer, the number and the label of the radius line each take 13 characters, which
    // keeps the columns aligned; change the widths together.
    constexpr std::string_view number_format = "(500(1X,I12))";
    constexpr std::string_view table_format = "(500(1X,1PE12.5))";
    auto write = [&](std::string_view format, const std::vector<numerics::format_item>& items) {
        for (const std::string& record : numerics::format_records(format, items)) out << record << '\n';
    };

    out << "Version ID : " << trimmed(version_text) << '\n';
    static constexpr std::string_view titles[3] = {"# Cl-static", "# Cd-static", "# Cm-static"};
    std::vector<numerics::format_item> items;
    for (std::size_t b = 0; b < rotor.blades.size(); ++b) {
        const aero_blade_type& blade = rotor.blades[b];
        if (blade.sections.empty()) continue;
        // The angle column and the number of lines come from the first section alone, so the
        // sections of a blade are expected to share one grid.
        const aero_profile_type& first = *blade.sections.front().profile;
        for (int block = 0; block < 3; ++block) {
            out << std::string(120, '_') << '\n';
            // The number is the blade's position in the rotor, so skipping a blade without
            // sections does not renumber those after it.
            out << numerics::format_text("('Blade number: ',I4)", {static_cast<long long>(b + 1)}) << '\n';
            out << titles[block] << '\n' << "# r [m]" << '\n';
            items.clear();
            for (const aero_section_type& section : blade.sections) items.emplace_back(section.distance);
            write(radius_format, items);
            items.clear();
            // Runs from 0 through the section count because column 0 is the angle: three sections
            // print 0 1 2 3.
            for (std::size_t j = 0; j <= blade.sections.size(); ++j) items.emplace_back(static_cast<long long>(j));
            write(number_format, items);
            for (int k = 0; k < first.n_alpha; ++k) {
                items.clear();
                items.emplace_back(static_cast<double>(k) * first.alpha_step - pi);
                for (const aero_section_type& section : blade.sections) {
                    const aero_profile_type& p = *section.profile;
                    const std::vector<float>& column = block == 0 ? p.cl : (block == 1 ? p.cd : p.cm);
                    // A table shorter than the first section's grid is filled up with zeros, which
                    // avoids reading past its end and keeps the line complete.
                    items.emplace_back(k < static_cast<int>(column.size()) ? static_cast<double>(column[k]) : 0.0);
                }
                write(table_format, items);
            }
        }
    }
    // Pushes out buffered text first, so that a write that fails only at this point still shows in
    // the stream state tested next.
    out.flush();
    if (!out) {
        numerics::log("*** ERROR *** Error writing output profile coefficients file");
        return false;
    }
    return true;
}

void init_profile_coefficients(aero_rotor_type& rotor, const aero_input_type& input, ae_data_type& ae_data,
                               double pi, const std::string& version_text) {
    // The ae and pc data serve this rotor only: released on every way out.
    pc_data_type pc_data;
    // The destructor also runs when an exception leaves the function, which a plain assignment at
    // the end would miss. It stands ahead of the reading and interpolating steps because those can
    // throw.
    struct release_ae {
        ae_data_type& data;
        ~release_ae() { data = ae_data_type{}; }
    } release{ae_data};

    // Replaces any earlier records. This must come before the interpolation, which dereferences
    // each section's profile without a test.
    for (aero_blade_type& blade : rotor.blades) {
        for (aero_section_type& section : blade.sections) {
            section.profile = std::make_unique<aero_profile_type>(default_profile_record());
        }
    }
    const int unit = numerics::get_free_unit();
    // Created before the read so that the lines logged by read_pc_file fall after its starting
    // point.
    const numerics::error_lines_since read_lines;
    if (!read_pc_file(pc_data, input.pc_filename, unit, pi, pc_sets_in_use(rotor, ae_data))) {
        refuse("profile coefficient file not read", read_lines);
    }
    // Runs before the interpolation, which may stop at a section that is too thick; the log then
    // already names the ae row concerned.
    warn_thickness_outside_tables(rotor, ae_data, pc_data, input.ae_filename);
    for (aero_blade_type& blade : rotor.blades) interpolate_blade_profiles(blade, ae_data, pc_data, pi);
    // The result is ignored: if the file cannot be written, its message is logged and the finished
    // profiles remain in use.
    if (input.output_profile_coef_filename) {
        profile_coefficients_output_file(rotor, *input.output_profile_coef_filename, pi, version_text);
    }
}

}  // namespace multibody
