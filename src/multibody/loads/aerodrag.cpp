/*
 * Turns aerodynamic drag blocks of the model file into loads at sections spread along a main body.
 * Reading fills one element per inner block with a body name, a section count and a table of drag
 * coefficient and diameter against distance. Initialisation then places the sections on the body's
 * c2 curve and interpolates the table once at each of them, so the load calls use stored values.
 * Each load call takes the wind at a section, forms the velocity relative to the moving section
 * and writes force and moment into that section. The order is therefore read, initialise, then
 * compute, with section position, velocity and frame_t current before each computation.
 */
#include "multibody/loads/aerodrag.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string_view>

#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/command/reader_support.hpp"
#include "multibody/loads/load_block_lines.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// Words shorter than word_length come back unchanged, because substr stops at the end of the
// string.
std::string first_characters(const std::string& word) { return word.substr(0, word_length); }

// Drag coefficient and diameter at distance s along the main body.
aerodrag_row_type interpolate_rows(const std::vector<aerodrag_row_type>& rows, double s) {
    // A single row holds for the whole length. With more rows, the pair around s is used: for rows
    // at z = 0, 10 and 20 and s = 12, no row before the last lies beyond s, so k stays 3 and the
    // pair is 10 and 20. An s past the last row also uses that last pair.
    aerodrag_row_type result;
    if (rows.empty()) return result;  // no row: no drag
    if (rows.size() < 2) return rows.front();
    // The first row beyond s (1-based k from 1 to n - 1), else the last row;
    // at least the second, so that the pair k - 1, k exists.
    std::size_t k = rows.size();
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r - 1].z > s) {
            k = r;
            break;
        }
    }
    // Happens when s lies before the first row; without it, k - 2 would wrap around and index
    // outside the table.
    if (k == 1) k = 2;
    const aerodrag_row_type& a = rows[k - 2];
    const aerodrag_row_type& b = rows[k - 1];
    result.z = s;
    result.drag_coefficient = numerics::interpolate_between_points(s, a.z, b.z, a.drag_coefficient, b.drag_coefficient);
    result.diameter = numerics::interpolate_between_points(s, a.z, b.z, a.diameter, b.diameter);
    return result;
}

void section_drag(aerodrag_section_type& section, double density) {
    const Eigen::Vector3d& v = section.relative_velocity;
    const double factor = 0.5 * density * section.diameter * section.drag_coefficient;
    section.drag_force = Eigen::Vector3d(factor * v(0) * v(0), factor * v(1) * v(1), 0.0);
}

void update_wind_velocity(aerodrag_section_type& section, wind_input& wind, const wind_clock& clock) {
    const std::array<double, 3> x{section.position(0), section.position(1), section.position(2)};
    std::array<double, 3> w{};
    compute_wind_velocity(wind, clock.time, x, w, false);
    section.wind_velocity = Eigen::Vector3d(w[0], w[1], w[2]);
}

}  // namespace

void read_aerodrag_block(command_file_type*& current, std::unique_ptr<aerodrag_element_list>& list) {
    // The list is created by the first block, and later blocks append to the same one. It stays
    // null in a model without such a block, which the functions taking a list pointer accept.
    if (!list) list = std::make_unique<aerodrag_element_list>();
    const auto sub_block = [&](std::string_view name) {
        if (name != "aerodrag_element") return sub_block_read::unknown;
        // The element joins the list before it is read, so one whose reading breaks off stays
        // there with whatever was filled in by then.
        return read_aerodrag_element(current, append_aerodrag_element(*list)) ? sub_block_read::done
                                                                               : sub_block_read::ended;
    };
    read_load_block_lines(current, sub_block, "Aerodrag commands read with succes");
}

aerodrag_element_type& append_aerodrag_element(aerodrag_element_list& list) {
    aerodrag_element_type& element = list.elements.emplace_back();
    // The stored count must follow the container; adding an element by another route would leave
    // it behind.
    list.count = static_cast<std::int32_t>(list.elements.size());
    return element;
}

// Returns true when the "end" line was reached or a command was refused, and false when the input
// ran out first. The flags record which required commands have been seen; they may come in any
// order, except that nsec must precede the sec rows.
bool read_aerodrag_element(command_file_type*& current, aerodrag_element_type& element) {
    bool has_main_body = false, has_sections = false, has_row_count = false, rows_complete = false;
    std::int32_t row_counter = 0;
    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        bool failed = false;
        if (first == "body_name" || first == "mbdy_name") {
            element.main_body_name = first_characters(state.word(2));
            has_main_body = true;
        } else if (first == "aerodrag_sections") {
            element.section_distribution = first_characters(state.word(2));
            // The word is stored before this test, so initialisation also sees an unsupported
            // distribution and builds no sections for it.
            if (element.section_distribution != "uniform") return true;
            // Read into a local, so a refused count leaves the element's former value in place.
            std::int32_t count = 0;
            if (!read_rounded_count(current, state.command, 3, whole_number::round, "section count", count)) {
                return true;
            }
            if (!load_section_count_allowed(count, "aerodrag sections")) return true;
            // One section cannot be spread from the start of the centre line
            // to its end.
            if (count == 1) {
                numerics::log("*** ERROR *** Number of aerodrag sections less than 2 - ERROR");
                numerics::log("*** ERROR *** Number of aerodrag sections is set to 2 - continuing");
                count = 2;
            }
            element.section_count = count;
            has_sections = true;
        } else if (first == "nsec") {
            std::int32_t count = 0;
            if (!read_rounded_count(current, state.command, 2, whole_number::round, "row count", count)) return true;
            if (!load_section_count_allowed(count, "aerodrag section rows")) return true;
            element.row_count = count;
            // The table gets its full size here, and the sec rows then fill it by index. The clamp
            // keeps a negative count from becoming a huge size when cast; such a count gives an
            // empty table, and the first sec row is then refused as one too many.
            element.rows.assign(static_cast<std::size_t>(std::max(count, 0)), aerodrag_row_type{});
            has_row_count = true;
        } else if (first == "sec") {
            double values[3] = {0.0, 0.0, 0.0};
            int status = 0;
            read_command_parameters(state.command, 2, 3, values, status);
            if (status != 0) return true;
            if (!has_row_count) {
                numerics::log("*** ERROR *** Error in aerodrag element data command - ndata not specifyed before data");
                return true;
            }
            ++row_counter;
            if (row_counter > element.row_count) {
                numerics::log("*** ERROR *** More input sections rows than specified in nsec");
                return true;
            }
            // row_counter counts from 1, so the row just read is at row_counter - 1 and the one
            // before it at row_counter - 2.
            aerodrag_row_type& row = element.rows[static_cast<std::size_t>(row_counter) - 1];
            row = {values[0], values[1], values[2]};
            if (row_counter == 1) {
                // The tolerance lets through a start that is negative only by rounding, such as
                // -5e-7.
                if (row.z < -1e-6) {
                    numerics::log("*** ERROR *** Z in aerodrag element section 1 <0.0 - Error");
                    return true;
                }
            } else if (!(row.z > element.rows[static_cast<std::size_t>(row_counter) - 2].z)) {
                const numerics::error_lines_since logged;
                numerics::log("*** ERROR **** Z in aerodrag element section data not continously increasing - Error");
                log_command_line_error(current);
                // The drag is interpolated between the rows around a section:
                // rows that fall or repeat give no drag there.
                numerics::stop_program_after_log("Z in aerodrag element section data not continously increasing",
                                                 logged);
            }
            if (row_counter == element.row_count) rows_complete = true;
        } else if (first == "update_states") {
            double value = 0.0;
            int status = 0;
            read_command_parameters(state.command, 2, 1, &value, status);
            if (status != 0) {
                // Unlike the refusals that return, this one only logs the line, and reading goes
                // on with the next command.
                failed = true;  // the flag keeps its value
            } else {
                // The fraction is dropped before comparing: 1 and 1.7 switch the flag on, while 0,
                // 2 and -1 switch it off.
                element.update_states = std::trunc(value) == 1.0;
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            // Incomplete input is only logged: the element stays in the list and reading continues
            // after the block.
            if (has_main_body && has_sections && has_row_count && rows_complete) {
                numerics::log("aerodrag element commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed aerodrag element commands present - error");
            }
            return true;
        } else {
            log_unknown_command(current);
        }
        if (failed) log_command_line_error(current);
    }
    return false;
}

void init_aerodrag(aerodrag_element_list* list, std::span<main_body_type> main_bodies) {
    numerics::log("Initialization of Aerodrag");
    if (!list) return;
    for (aerodrag_element_type& element : list->elements) init_aerodrag_element(element, main_bodies);
}

void init_aerodrag_element(aerodrag_element_type& element, std::span<main_body_type> main_bodies) {
    main_body_type& main_body = find_main_body(main_bodies, element.main_body_name);
    // Clearing first makes a repeated call rebuild the sections instead of adding to them. When
    // the function returns on the next line, the element has no sections and the load loops pass
    // over it.
    element.sections.clear();
    if (element.section_distribution != "uniform" || !main_body.c2_def) return;
    const std::size_t n = static_cast<std::size_t>(std::max(element.section_count, 0));
    element.sections.assign(n, aerodrag_section_type{});
    // The curve parameter runs from 0 to 1 with both ends included: 5 sections give a step of 0.25
    // and parameters 0, 0.25, 0.5, 0.75 and 1. The test avoids dividing by zero for a single
    // section.
    const double step = n > 1 ? 1.0 / static_cast<double>(n - 1) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        aerodrag_section_type& section = element.sections[i];
        evaluate_c2_curve(*main_body.c2_def, static_cast<double>(i) * step, section.initial_position,
                          section.initial_frame);
        section.initial_frame_t = section.initial_frame.transpose();
        if (i > 0) {
            const aerodrag_section_type& previous = element.sections[i - 1];
            // Distance is the sum of straight lines between neighbouring sections, so on a curved
            // body it depends slightly on the section count. Sections at (0,0,0), (0,0,10) and
            // (0,3,14) get 0, 10 and 15. The z values of the table are looked up against this
            // distance.
            section.distance =
                previous.distance + numerics::euclidean_norm(section.initial_position - previous.initial_position);
        }
    }
    const std::string_view name = numerics::trim_trailing_blanks(element.main_body_name);
    for (aerodrag_section_type& section : element.sections) {
        const aerodrag_row_type values = interpolate_rows(element.rows, section.distance);
        section.drag_coefficient = values.drag_coefficient;
        section.diameter = values.diameter;
        if (section.diameter < 0.0) {
            numerics::log("*** ERROR *** In aerodrag of ", name, " the diameter is negative at radius ",
                          section.distance);
            numerics::log("Local diameter is internally set to zero!");
            // A zero diameter makes the section's drag factor zero, so the run continues without
            // drag there.
            section.diameter = 0.0;
        }
    }
}

void compute_aerodrag_element_loads(aerodrag_element_type& element, wind_input& wind, const wind_clock& clock) {
    const double density = wind.settings.density;
    for (aerodrag_section_type& section : element.sections) {
        update_wind_velocity(section, wind, clock);
        // The wind must be updated before this line and the drag computed after it. The difference
        // is turned by frame_t into section axes, and the resulting force is expressed in those
        // axes too. A section moving at 2 m/s along a 10 m/s wind sees 8 m/s.
        section.relative_velocity = section.frame_t * (section.wind_velocity - section.velocity);
        section_drag(section, density);
        section.force = section.drag_force;
        section.moment.setZero();
    }
}

void compute_aerodrag_loads(aerodrag_element_list* list, wind_input& wind, const wind_clock& clock) {
    if (!list) return;
    for (aerodrag_element_type& element : list->elements) compute_aerodrag_element_loads(element, wind, clock);
}

// Rises from 0 at 5 s to 1 at 10 s as a squared sine, which has zero slope at both ends, so the
// load starts and settles without a kink. At 7.5 s the sine is taken of a quarter of pi and the
// factor is 0.5.
double aerodrag_ramp_factor(double time) {
    constexpr double start = 5.0, end = 10.0;
    if (time < start) return 0.0;
    if (time >= end) return 1.0;
    const double s = std::sin(0.5 * std::numbers::pi * (time - start) / (end - start));
    return s * s;
}

void compute_aerodrag_element_loads_ramped(bool update_wind, aerodrag_element_type& element, wind_input& wind,
                                           const wind_clock& clock) {
    const double density = wind.settings.density;
    const double factor = aerodrag_ramp_factor(clock.time);
    for (aerodrag_section_type& section : element.sections) {
        // Without the update, the section keeps the wind velocity of an earlier call, while the
        // relative velocity below still follows the section's present motion.
        if (update_wind) update_wind_velocity(section, wind, clock);
        section.relative_velocity = section.frame_t * (section.wind_velocity - section.velocity);
        section_drag(section, density);
        // Only the applied force is ramped; drag_force keeps the full value. At 7.5 s the force is
        // half of drag_force.
        section.force = factor * section.drag_force;
        section.moment.setZero();
    }
}

void compute_aerodrag_loads_ramped(bool update_wind, aerodrag_element_list* list, wind_input& wind,
                                   const wind_clock& clock) {
    if (!list) return;
    for (aerodrag_element_type& element : list->elements)
        compute_aerodrag_element_loads_ramped(update_wind, element, wind, clock);
}

}  // namespace multibody
