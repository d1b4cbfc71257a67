/*
 * Reads the hydro block's lines into water properties and elements, and later turns each element's
 * rows into sections along the centre line of its main body. The readers advance a shared line
 * pointer; false from a sub-block reader means the file ended, while a refused value can end the
 * sub-block early with true, keeping what was stored so far. init_hydro_loads has to follow the
 * reading, once the main bodies and their centre lines exist. There init_hydro_element places the
 * sections and fill_coefficients interpolates the rows at each section's distance.
 */
#include "multibody/loads/hydro_block.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/command/reader_support.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/loads/load_block_lines.hpp"
#include "multibody/loads/load_link.hpp"
#include "multibody/loads/water_kinematics.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// Cuts names to word_length characters; a shorter word comes back whole.
std::string first_characters(const std::string& word) { return word.substr(0, word_length); }

// One real parameter at word 2; false (messages logged) when unreadable.
bool read_real(const command_line_type& command, double& value) {
    int status = 0;
    // Read into a local first, so that an unreadable number leaves the caller's value as it was.
    double read = 0.0;
    read_command_parameters(command, 2, 1, &read, status);
    if (status != 0) return false;
    value = read;
    return true;
}

// A switch: true exactly when the number truncated toward zero is 1. An
// unreadable number leaves the switch as it was.
bool read_switch(const command_line_type& command, bool& flag) {
    double value = 0.0;
    if (!read_real(command, value)) return false;
    // 1.9 switches on, while 0.9, 2 and -1 switch off.
    flag = std::trunc(value) == 1.0;
    return true;
}

// The column `c` (1-based) of a row, interpolated at distance s between rows
// k - 1 and k (1-based).
double column_at(const std::vector<std::vector<double>>& rows, std::size_t k, int c, double s) {
    // k must be at least 2: the indices are unsigned, and k - 2 would wrap round to a huge row
    // number. The first column of both rows is their distance.
    const std::vector<double>& a = rows[k - 2];
    const std::vector<double>& b = rows[k - 1];
    const std::size_t i = static_cast<std::size_t>(c - 1);
    return numerics::interpolate_between_points(s, a[0], b[0], a[i], b[i]);
}

// The section fractions of the "auto" distribution: the rows' distances as
// fractions of the last row's, and the main body's nodes as fractions of its
// length, joined into breakpoints with `count` fractions inserted between
// every two of them.
std::vector<double> auto_fractions(const hydro_element_type& element, std::span<structure_body_type> bodies,
                                   std::int32_t count) {
    constexpr double tolerance = 1e-9;
    std::vector<double> points;
    const auto& rows = element.rows();
    if (!rows.empty()) {
        const double last_z = rows.back()[0];
        // A last row at distance 0 would divide by zero; its rows all go to fraction 0 instead.
        for (const auto& row : rows) points.push_back(last_z != 0.0 ? row[0] / last_z : 0.0);
    }
    // Nodes along the main body: distances between the first nodes of
    // successive elements in their initial global positions.
    std::vector<double> nodes;
    Eigen::Vector3d previous = Eigen::Vector3d::Zero();
    double distance = 0.0;
    double last_length = 0.0;
    for (structure_body_type& body : bodies) {
        for (const beam_element_type& e : body.elements) {
            // A body whose displacement vector has fewer than three entries counts as placed at
            // the global origin.
            const Eigen::Vector3d origin = body.displacements.size() >= 3 ? Eigen::Vector3d(body.displacements.head(3))
                                                                          : Eigen::Vector3d::Zero();
            const Eigen::Vector3d node = origin + body.body_rotation_matrix * e.geometry.r1;
            // Adding chords between nodes carries the distance across from one body to the next,
            // so the bodies must come in order along the main body.
            if (!nodes.empty()) distance += (node - previous).norm();
            nodes.push_back(distance);
            previous = node;
            last_length = e.geometry.length;
        }
    }
    if (!nodes.empty()) {
        // The far end of the last element is no element's first node, so its length closes the
        // list. Elements of 3 m and 5 m give 0, 3 and 8, hence the fractions 0, 0.375 and 1.
        nodes.push_back(distance + last_length);
        const double total = nodes.back();
        for (double d : nodes) points.push_back(total != 0.0 ? d / total : 0.0);
    }
    std::sort(points.begin(), points.end());
    std::vector<double> breakpoints;
    // Sorting has put a row and a node at the same place next to each other; the tolerance makes
    // them one breakpoint, so no interval of nearly zero length is divided.
    for (double p : points) {
        if (breakpoints.empty() || p - breakpoints.back() > tolerance) breakpoints.push_back(p);
    }
    std::vector<double> fractions;
    // A negative count inserts nothing and leaves the breakpoints alone.
    const std::int32_t k = std::max(count, 0);
    for (std::size_t i = 0; i + 1 < breakpoints.size(); ++i) {
        // j = 1 gives the breakpoint itself and the other k values fall evenly after it.
        // Breakpoints 0, 0.5 and 1 with k = 1 give 0, 0.25, 0.5 and 0.75.
        for (std::int32_t j = 1; j <= k + 1; ++j) {
            fractions.push_back(breakpoints[i] +
                                (j - 1) / static_cast<double>(k + 1) * (breakpoints[i + 1] - breakpoints[i]));
        }
    }
    // Each interval yields its start but not its end, so the last breakpoint is added by hand.
    if (!breakpoints.empty()) fractions.push_back(breakpoints.back());
    std::vector<double> kept;
    // A large count can bring inserted fractions closer together than the tolerance; such
    // neighbours are thinned out here.
    for (double f : fractions) {
        if (kept.empty() || std::abs(f - kept.back()) > tolerance) kept.push_back(f);
    }
    return kept;
}

// Fills one section from the rows at its distance, which therefore has to be set first. The rows
// must not be empty: with a single row its values are read through front(), and init_hydro_element
// returns early when there is none.
void fill_coefficients(hydro_section_type& section, const hydro_element_type& element) {
    constexpr double pi = numerics::get_pi();
    const auto& rows = element.rows();
    const double s = section.distance;
    std::size_t k = 0;
    if (rows.size() >= 2) {
        // Starts at the last row, so a section beyond the table uses the last two rows. Otherwise
        // k is the first row beyond s: with rows at 0, 10 and 20, s = 10 gives k = 3 and falls
        // exactly on row 2.
        k = rows.size();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r][0] > s) {
                k = r + 1;
                break;
            }
        }
        // A section before the first row would give k = 1, and column_at needs a row before k.
        k = std::max<std::size_t>(k, 2);
    }
    const auto column = [&](int c) {
        if (rows.size() < 2) return rows.front()[static_cast<std::size_t>(c - 1)];
        return column_at(rows, k, c, s);
    };
    // Type 1 describes a round section with the same coefficients on both axes; the other layout
    // gives the axes separately. Columns 8 to 10 here, and 13 to 15 there, are the point
    // coefficients that init_hydro_element assigns.
    if (element.sec_type == 1) {
        section.added_mass_coefficient = Eigen::Vector2d::Constant(column(2));
        section.drag_coefficient = Eigen::Vector2d::Constant(column(3));
        section.inertia_area = Eigen::Vector2d::Constant(column(4));
        section.added_mass_area = column(5);
        section.diameter = column(6);
        section.taper = column(7);
        section.inner_area = column(11);
        section.torsion_drag_coefficient = column(12);
        section.radius = section.diameter / 2.0;
        section.area = pi * section.radius * section.radius;
        // The derivative of pi r^2 along the member, which makes taper the change of radius per
        // unit length. Diameter 2 and taper 0.1 give radius 1, area 3.142 and slope 0.628.
        section.area_slope = 2.0 * pi * section.radius * section.taper;
        section.moment_slope = pi * std::pow(section.radius, 3) * section.taper;
        // Radius of the circle with the given inner area. The same taper is then used for the
        // inner and the outer slope.
        section.inner_radius = std::sqrt(section.inner_area / pi);
        section.inner_area_slope = 2.0 * pi * section.inner_radius * section.taper;
        section.area_moment = Eigen::Vector2d::Constant(pi / 4.0 * std::pow(section.radius, 4));
        section.inner_area_moment = Eigen::Vector2d::Constant(pi / 4.0 * std::pow(section.inner_radius, 4));
    } else {
        section.area = column(2);
        // Both act as radii of gyration: area 2 and radius 0.5 give an area moment of 2 x 0.25 =
        // 0.5.
        const double rx = column(3), ry = column(4);
        section.area_moment = Eigen::Vector2d(section.area * rx * rx, section.area * ry * ry);
        section.added_mass_coefficient = Eigen::Vector2d(column(5), column(6));
        section.drag_coefficient = Eigen::Vector2d(column(7), column(8));
        section.inertia_area = Eigen::Vector2d(column(9), column(10));
        section.added_mass_area = column(11);
        section.diameter = column(12);
        // This layout has no columns for these. With inner_area at 0, hydroload_addedmass counts
        // no flooded water for such a section; the diameter stays set, as the point added mass
        // needs it.
        section.taper = section.inner_area = section.radius = section.area_slope = section.moment_slope = 0.0;
        section.inner_radius = section.inner_area_slope = 0.0;
        section.inner_area_moment = Eigen::Vector2d::Zero();
    }
}

}  // namespace

void read_hydro_block(command_file_type*& current, std::unique_ptr<hydro_loads_type>& loads, double deg_to_rad) {
    // A second hydro block goes on filling the same water properties and appends its elements to
    // the same list.
    if (!loads) loads = std::make_unique<hydro_loads_type>();
    // Reports an unknown name back to the line reader, and tells it apart from a sub-block in
    // which the file ended, after which there are no lines left to read.
    const auto sub_block = [&](std::string_view name) {
        bool read = true;
        if (name == "water_properties") {
            read = read_water_properties(current, loads->water, deg_to_rad);
        } else if (name == "hydro_element") {
            // The element joins the list before its lines are read, so it stays there even when
            // the sub-block ends early.
            read = read_hydro_element(current, allocate_hydro_element(*loads));
        } else {
            return sub_block_read::unknown;
        }
        return read ? sub_block_read::done : sub_block_read::ended;
    };
    read_load_block_lines(current, sub_block, "Hydrodynamic commands read with succes");
}

// Returns false only when the file ends before "end". An unreadable number returns true at once:
// values read before it stay, and the lines after it are left to the caller.
bool read_water_properties(command_file_type*& current, water_properties_type& water, double deg_to_rad) {
    // Only rho and mwl are required. Their absence is logged at "end" and does not stop the
    // reading.
    bool has_rho = false, has_mwl = false;
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        const command_line_type& command = state.command;
        // Accepted and passed over, so that it is not logged as an unknown command.
        if (first == "water_kinematics_dll") {
            continue;
        } else if (first == "rho") {
            if (!read_real(command, water.rho)) return true;
            has_rho = true;
        } else if (first == "gravity") {
            if (!read_real(command, water.gravity)) return true;
        } else if (first == "mwl") {
            if (!read_real(command, water.mwl)) return true;
            has_mwl = true;
            if (water.mwl > 0.0) numerics::log("In hydroload: MWL is greater than zero!, please check input");
        } else if (first == "current") {
            // All four values go into a local array first, so a refused line leaves the current
            // that was set before untouched.
            double values[4] = {0.0, 0.0, 0.0, 0.0};
            int status = 0;
            refuse_unless_rounded(current, command, 2, whole_number::round, "current kind");
            read_command_parameters(command, 2, 4, values, status);
            if (status != 0) return true;
            std::int32_t kind = 0;
            // Only the three profiles exist: any other kind would leave the
            // current undefined, so the command is refused as a whole.
            if (!to_whole_number(values[0], whole_number::round, kind) || kind < 0 || kind > 2) {
                numerics::log("*** ERROR *** Current kind must be 0, 1 or 2 - current command ignored");
                log_command_line_error(current);
                continue;
            }
            water.current_kind = kind;
            water.current_speed = values[1];
            water.current_exponent = values[2];
            // The angle is multiplied by the caller's factor: with pi / 180, an input of 90 is
            // stored as 1.571.
            water.current_direction = values[3] * deg_to_rad;
        } else if (first == "wave_direction") {
            double value = 0.0;
            if (!read_real(command, value)) return true;
            water.wave_direction = value * deg_to_rad;
        } else if (first == "mudlevel") {
            if (!read_real(command, water.mudlevel)) return true;
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            if (has_rho && has_mwl) {
                numerics::log("Hydroload water properties commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed hydroload water properties commands present - error");
            }
            return true;
        } else {
            log_unknown_command(current);
        }
    }
    return false;
}

hydro_element_type& allocate_hydro_element(hydro_loads_type& loads) {
    hydro_element_type& element = loads.elements.emplace_back();
    // The count is stored beside the container and has to be renewed with every append.
    loads.element_count = static_cast<std::int32_t>(loads.elements.size());
    return element;
}

// Fills an element from its sub-block and returns false only when the file ends inside it. Order
// matters: sec_type must come before nsec, which sizes the rows for that type, and nsec before the
// first sec. Refused counts and rows end the sub-block, while refused switches are logged and
// reading goes on.
bool read_hydro_element(command_file_type*& current, hydro_element_type& element) {
    bool has_main_body = false, has_sections = false, has_nsec = false;
    std::size_t stored_rows = 0;
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        const command_line_type& command = state.command;
        bool line_failed = false;
        if (first == "body_name" || first == "mbdy_name") {
            element.main_body_name = first_characters(state.word(2));
            has_main_body = true;
            numerics::log("Reading data of hydro element connected to mbdy : ",
                          numerics::trim_trailing_blanks(element.main_body_name));
        } else if (first == "hydrosections") {
            element.distribution = first_characters(state.word(2));
            // Any other distribution ends the sub-block; init_hydro_element makes no sections for
            // a name it does not know.
            if (element.distribution != "uniform" && element.distribution != "auto") return true;
            std::int32_t count = 0;
            if (!read_rounded_count(current, command, 3, whole_number::round, "section count", count)) return true;
            if (!load_section_count_allowed(count, "hydro sections")) return true;
            // Uniform sections run from the start of the centre line to its
            // end: one section alone has no spacing.
            if (element.distribution == "uniform" && count < 2) {
                numerics::log("*** ERROR *** Number of hydro sections less than 2 - ERROR");
                numerics::log("*** ERROR *** Number of hydro sections is set to 2 - continuing");
                count = 2;
            }
            // The meaning depends on the distribution: for "uniform" it is the total number of
            // sections, for "auto" the number inserted between every two breakpoints, where 0 is
            // valid.
            element.distribution_count = count;
            has_sections = true;
        } else if (first == "nsec") {
            // The rows exist once: a second count would drop rows already read.
            if (has_nsec) {
                log_command_line_error(current);
                continue;
            }
            std::int32_t count = 0;
            if (!read_rounded_count(current, command, 2, whole_number::round, "row count", count)) return true;
            if (!load_section_count_allowed(count, "hydro section rows")) return true;
            element.nsec = count;
            // Type 1 rows have 12 columns and rows of any other type 15; the sec lines below use
            // the same choice, so the widths agree.
            const int width = element.sec_type == 1 ? hydro_row_12 : hydro_row_15;
            element.rows().assign(static_cast<std::size_t>(std::max(count, 0)),
                                  std::vector<double>(static_cast<std::size_t>(width), 0.0));
            has_nsec = true;
        } else if (first == "sec_type") {
            // The rows were made for the type in force when `nsec` came.
            if (has_nsec) {
                log_command_line_error(current);
                continue;
            }
            std::int32_t type = 1;
            if (!read_rounded_count(current, command, 2, whole_number::round, "section type", type)) return true;
            element.sec_type = type;
        } else if (first == "sec") {
            if (!has_nsec) {
                numerics::log(
                    "*** ERROR *** Error in hydroload tarv element data command - ndata not specifyed before data");
                return true;
            }
            const int width = element.sec_type == 1 ? hydro_row_12 : hydro_row_15;
            // Columns that the line leaves out stay 0, and words beyond the width are not read. A
            // sec line with five numbers has word_count 6 and fills columns 1 to 5.
            std::vector<double> row(static_cast<std::size_t>(width), 0.0);
            const int count = std::min(command.word_count - 1, width);
            if (count > 0) {
                int status = 0;
                read_command_parameters(command, 2, count, row.data(), status);
                if (status != 0) return true;
            }
            // Tested before the row is stored, since the rows were sized once by nsec.
            if (stored_rows >= static_cast<std::size_t>(std::max(element.nsec, 0))) {
                numerics::log("*** ERROR *** More input sections rows than specified in nsec");
                return true;
            }
            element.rows()[stored_rows] = row;
            ++stored_rows;
            // stored_rows already counts this row, so the row before it is at stored_rows - 2. The
            // first row has none and may lie at most 1e-6 below zero, which lets rounding through.
            // The negated comparison below also refuses a distance that is not a number.
            if (stored_rows == 1) {
                if (row[0] < -1e-6) {
                    numerics::log("*** ERROR *** Z in hydroload tarv element section 1 <0.0 - Error");
                    return true;
                }
            } else if (!(row[0] > element.rows()[stored_rows - 2][0])) {
                // Created before the two error lines, so that they fall within what it covers when
                // it is handed to the stop call.
                const numerics::error_lines_since logged;
                numerics::log(
                    "*** ERROR **** Z in hydroload tarv element section data not continously increasing - Error");
                log_command_line_error(current);
                // The section data are interpolated between the rows around a
                // point: rows that fall or repeat give no data there.
                numerics::stop_program_after_log(
                    "Z in hydroload tarv element section data not continously increasing", logged);
            }
        } else if (first == "buoyancy") {
            line_failed = !read_switch(command, element.buoyancy);
        } else if (first == "update_states") {
            line_failed = !read_switch(command, element.update_states);
        } else if (first == "update_kinematics") {
            line_failed = !read_switch(command, element.update_kinematics);
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            // Buoyancy and the two update switches are optional and keep their initial values when
            // absent.
            if (has_main_body && has_sections && has_nsec && stored_rows > 0) {
                numerics::log("Hydroload element commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed hydroload element commands present - error");
            }
            return true;
        } else {
            log_unknown_command(current);
        }
        // Only the switches set this flag: an unreadable one keeps its old value and the sub-block
        // goes on.
        if (line_failed) log_command_line_error(current);
    }
    return false;
}

// Places the element's sections on the centre line, then gives them their data. It discards the
// sections of an earlier call, and load links hold sections by address, so it has to run before
// the links are built.
void init_hydro_element(hydro_element_type& element, std::span<main_body_type> main_bodies, structure_type& structure) {
    main_body_type& main_body = find_main_body(main_bodies, element.main_body_name);
    element.sections.clear();
    element.section_count = 0;
    // Without input rows there is nothing to give the sections.
    if (element.rows().empty() || !main_body.c2_def) return;
    std::vector<double> fractions;
    if (element.distribution == "uniform") {
        const std::int32_t n = element.distribution_count;
        for (std::int32_t i = 1; i <= n; ++i) {
            // Both ends are included: a count of 5 gives 0, 0.25, 0.5, 0.75 and 1. A count of 1
            // would divide by zero and gives 0 instead.
            fractions.push_back(n > 1 ? (i - 1) / static_cast<double>(n - 1) : 0.0);
        }
    } else if (element.distribution == "auto") {
        fractions = auto_fractions(element, main_body_bodies(main_body, structure), element.distribution_count);
    } else {
        return;
    }
    c2_def_type& centre_line = *main_body.c2_def;
    // Sized once for all fractions, so the loop can look back at section i - 1 while it fills
    // section i.
    element.sections.assign(fractions.size(), hydro_section_type{});
    element.section_count = static_cast<std::int32_t>(fractions.size());
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        hydro_section_type& section = element.sections[i];
        evaluate_c2_curve(centre_line, fractions[i], section.initial_position, section.initial_frame);
        section.initial_frame_t = section.initial_frame.transpose();
        // The distance is the sum of the chords so far: steps of 3 and 4 give 0, 3 and 7. On a
        // curved centre line this is a little shorter than the arc, and closer to it with more
        // sections.
        section.distance = i == 0 ? 0.0
                                  : element.sections[i - 1].distance +
                                        numerics::euclidean_norm(section.initial_position -
                                                                 element.sections[i - 1].initial_position);
    }
    if (element.sections.empty()) return;
    const double last = element.sections.back().distance;
    for (hydro_section_type& section : element.sections) {
        // Runs from 0 at the first section to 1 at the last; it needs the total, hence this second
        // loop. It stays 0 when the sections coincide.
        section.relative_distance = last != 0.0 ? section.distance / last : 0.0;
        fill_coefficients(section, element);
    }
    // Point coefficients: to the section nearest to the row's distance.
    const int first_point = element.sec_type == 1 ? 8 : 13;
    for (const auto& row : element.rows()) {
        const double cd = row[static_cast<std::size_t>(first_point - 1)];
        const double ca = row[static_cast<std::size_t>(first_point)];
        const double cl = row[static_cast<std::size_t>(first_point + 1)];
        // A row without point data must not overwrite what an earlier row gave to the same
        // section.
        if (cd == 0.0 && ca == 0.0 && cl == 0.0) continue;
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < element.sections.size(); ++i) {
            // The strict comparison leaves a tie with the lower section: with sections at 0, 5 and
            // 10, a row at 7.5 goes to the one at 5.
            if (std::abs(element.sections[i].distance - row[0]) <
                std::abs(element.sections[nearest].distance - row[0]))
                nearest = i;
        }
        hydro_section_type& section = element.sections[nearest];
        // Assigned, not summed: when two rows are nearest to the same section, the later row
        // replaces all three values.
        section.point_drag_coefficient = cd;
        section.point_added_mass_coefficient = ca;
        section.point_linear_drag_coefficient = cl;
    }
}

void init_hydro_loads(hydro_loads_type* loads, std::span<main_body_type> main_bodies, structure_type& structure,
                      const wind_clock& clock) {
    numerics::log("Initialization of hydro loads");
    // A model without hydro blocks passes null and gets just the log line.
    if (!loads) return;
    init_water_frame(loads->water, clock);
    for (hydro_element_type& element : loads->elements) init_hydro_element(element, main_bodies, structure);
}

}  // namespace multibody
