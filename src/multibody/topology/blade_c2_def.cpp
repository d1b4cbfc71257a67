/*
 * Reads the centre line sections of the rotor blades and evaluates position, twist and local frame
 * along the fitted curve. A "blade" command sizes the records and selects the target, and the
 * "sec" commands after it fill in numbered sections of that target. Fitting is put off until the
 * first evaluation, which is why the evaluating functions take a blade they can change; the ready
 * flag keeps it from being repeated. Faults in the command block are logged and end the reading,
 * whereas a centre line that cannot be fitted stops the program through an exception.
 */
#include "multibody/topology/blade_c2_def.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "multibody/command/command_reader.hpp"
#include "multibody/command/reader_support.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/akima_spline.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

constexpr double deg_to_rad = std::numbers::pi / 180.0;

// Only warns; the sections are still accepted, and the fit itself insists on no more than two.
void warn_few_sections(std::int32_t n) {
    if (n < 4) {
        numerics::console("Number of blade_c2_def sections less than 4, problems with akima splimes will occur!");
    }
}

// Starting from a fresh record drops earlier sections, splines and the ready flag, so a repeated
// "blade" command begins that blade anew. A count of zero or less leaves it without sections.
void give_sections(blade_c2_def_type& blade, std::int32_t n) {
    blade = blade_c2_def_type{};
    blade.sections.assign(n > 0 ? static_cast<std::size_t>(n) : 0U, c2_section_type{});
    blade.n_sections = static_cast<std::int32_t>(blade.sections.size());
}

// Section `nr` of the blade, or nullptr when the blade has no such section.
c2_section_type* section_of(blade_c2_def_type& blade, std::int32_t nr) {
    // Section numbers start at 1 while the vector starts at 0, so with 5 sections the numbers 1 to
    // 5 are accepted and give indices 0 to 4.
    if (nr < 1 || nr > blade.n_sections) return nullptr;
    return &blade.sections[static_cast<std::size_t>(nr - 1)];
}

// Does not return, so the checks in the curve setup need no branch of their own after calling it.
[[noreturn]] void refuse_blade_curve(const char* reason) {
    const numerics::error_lines_since logged;
    numerics::log("*** ERROR *** ", reason);
    numerics::log("*** ERROR *** The model is not opened");
    numerics::stop_program_after_log(reason, logged);
}

}  // namespace

// The selected blade is kept between lines and applies to all "sec" lines until the next "blade"
// command. Blades and sections read before a failing line keep their values.
void read_blade_c2_def(command_file_type*& current, std::int32_t number_of_blades,
                       std::vector<blade_c2_def_type>& blades) {
    const std::int32_t blade_count = number_of_blades > 0 ? number_of_blades : 0;
    // A negative blade count is taken as zero, which leaves no records at all.
    blades.assign(static_cast<std::size_t>(blade_count), blade_c2_def_type{});
    std::vector<bool> given(static_cast<std::size_t>(blade_count), false);
    std::int32_t current_blade = 0;

    block_reader_state state;
    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first == "blade") {
            std::array<double, 2> values{};
            int status = 0;
            refuse_unless_rounded(current, state.command, 2, whole_number::round, "blade number");
            refuse_unless_rounded(current, state.command, 3, whole_number::round, "section count");
            read_command_parameters(state.command, 2, 2, values.data(), status);
            std::int32_t b = 0;
            std::int32_t n = 0;
            // The status is tested first, so the values are not converted after a failed read.
            if (status != 0 || !whole_parameter_in_range(state.command, values[0], whole_number::round, b) ||
                !whole_parameter_in_range(state.command, values[1], whole_number::round, n)) {
                log_command_line_error(current);
                return;
            }
            // Blade numbers run from 1 to the number of blades, 0 meaning all.
            if (b < 0 || b > blade_count) {
                numerics::log("*** ERROR *** Blade number ", b, " outside 0 to ", blade_count,
                              " in blade_c2_input command");
                log_command_line_error(current);
                return;
            }
            // Zero is kept as it is here, so that the following "sec" lines also go to all blades.
            current_blade = b;
            warn_few_sections(n);
            if (b != 0) {
                give_sections(blades[static_cast<std::size_t>(b - 1)], n);
                given[static_cast<std::size_t>(b - 1)] = true;
            } else {
                for (std::int32_t i = 0; i < blade_count; ++i) {
                    give_sections(blades[static_cast<std::size_t>(i)], n);
                    given[static_cast<std::size_t>(i)] = true;
                }
            }
        } else if (first == "sec") {
            std::array<double, 5> values{};
            int status = 0;
            refuse_unless_rounded(current, state.command, 2, whole_number::round, "section number");
            read_command_parameters(state.command, 2, 5, values.data(), status);
            std::int32_t nr = 0;
            if (status != 0 || !whole_parameter_in_range(state.command, values[0], whole_number::round, nr)) {
                log_command_line_error(current);
                return;
            }
            if (given.empty() || !given[0]) {
                numerics::log(
                    "*** ERROR *** Error in blade_c2_input command - blade command not specifyed before sec");
                return;
            }
            // Every addressed section must exist before any is written.
            std::vector<c2_section_type*> targets;
            // The first pass only looks the sections up and the second one writes. A section
            // number out of range thus leaves all blades unchanged by this line.
            for (std::int32_t b = 1; b <= blade_count; ++b) {
                if (current_blade != 0 && b != current_blade) continue;
                targets.push_back(section_of(blades[static_cast<std::size_t>(b - 1)], nr));
                if (targets.back() == nullptr) {
                    numerics::log("*** ERROR *** Section number ", nr, " outside 1 to ",
                                  blades[static_cast<std::size_t>(b - 1)].n_sections, " of blade ", b,
                                  " in blade_c2_input command");
                    log_command_line_error(current);
                    return;
                }
            }
            for (c2_section_type* section : targets) {
                section->position = Eigen::Vector3d(values[1], values[2], values[3]);
                // Twist is given in degrees and stored in radians, so 90 becomes about 1.571.
                section->twist = values[4] * deg_to_rad;
                // Checked at "end" and again before fitting. Giving a section twice simply
                // overwrites it.
                section->defined = true;
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            // Complete means that every blade was given and every one of its sections filled. Zero
            // blades, or a blade with zero sections, pass as complete because there is nothing to
            // check.
            bool complete = true;
            for (std::int32_t b = 0; b < blade_count; ++b) {
                complete = complete && given[static_cast<std::size_t>(b)];
                for (const auto& section : blades[static_cast<std::size_t>(b)].sections) {
                    complete = complete && section.defined;
                }
            }
            if (complete) {
                numerics::log("blade_c2_inputs read with succes");
            } else {
                // An incomplete block is only reported here; a section left undefined stops the
                // program later, if the blade's curve is evaluated.
                numerics::log("*** ERROR *** Not all needed blade_c2_input commands present - error");
            }
            return;
        } else {
            // Unlike a faulty "blade" or "sec" line, an unknown command does not end the block;
            // reading goes on with the next line.
            log_unknown_command(current);
        }
    }
}

// The checks run from cheap to specific, and the later ones can rely on at least two sections that
// were all given.
void setup_blade_c2_curve(blade_c2_def_type& blade) {
    const auto& sections = blade.sections;
    if (sections.size() < 2) refuse_blade_curve("Blade centre line with less than 2 sections can not be fitted");
    for (const auto& section : sections) {
        if (!section.defined) refuse_blade_curve("Blade centre line with sections not defined can not be fitted");
    }
    const c2_line_fault fault = find_c2_line_fault(sections);
    // Section numbers start at 1, so 0 stands for no fault found.
    if (fault.section != 0) {
        const std::string line = "Blade centre line (blade_c2_def), section " + std::to_string(fault.section) + ": " +
                                 fault.what;
        refuse_blade_curve(line.c_str());
    }
    // Curve parameter: cumulative chord over the total chord; the sections are fitted as they are.
    const std::vector<double> t = c2_chord_parameters(sections);
    if (t.empty()) refuse_blade_curve("Blade centre line with two consecutive sections at one point can not be fitted");
    fit_c2_splines(blade, t, sections);
    // Set last, so a refused curve leaves the blade not ready. Nothing here clears the flag if
    // sections are changed afterwards; only a fresh record does.
    blade.ready = true;
}

Eigen::Vector3d blade_c2_position(blade_c2_def_type& blade, double t) {
    if (!blade.ready) setup_blade_c2_curve(blade);
    // The splines have one interval fewer than sections, hence the count less one, here and for
    // twist and tangent.
    return c2_spline_position(blade, blade.n_sections - 1, t);
}

double blade_c2_twist(blade_c2_def_type& blade, double t) {
    if (!blade.ready) setup_blade_c2_curve(blade);
    return numerics::evaluate_spline(t, blade.n_sections - 1, blade.breaks_twist, blade.coefs_twist);
}

// The tangent is evaluated directly on the splines, without a ready check of its own, so the curve
// has to be set up before that call.
void blade_c2_frame(blade_c2_def_type& blade, double t, Eigen::Vector3d& position, Eigen::Matrix3d& frame) {
    if (!blade.ready) setup_blade_c2_curve(blade);
    position = blade_c2_position(blade, t);
    const double twist = blade_c2_twist(blade, t);
    frame = blade_c2_local_frame(c2_spline_tangent(blade, blade.n_sections - 1, t), twist);
}

// The tangent may have any length, because it is normalised first. For (0, 3, 4) e3 is (0, 0.6,
// 0.8), r is 1 and e2 becomes (0, 0.8, -0.6), which is normal to both e3 and the x axis.
Eigen::Matrix3d blade_c2_local_frame(const Eigen::Vector3d& tangent, double twist) {
    const Eigen::Vector3d e3 = numerics::normalize_vector(tangent);
    const double r = std::sqrt(e3.y() * e3.y() + e3.z() * e3.z());
    // A tangent along the x axis leaves no direction normal to both; e2 then
    // takes the y axis, as the main-body centre line does there.
    Eigen::Vector3d e2 = r > 0.0 ? Eigen::Vector3d(0.0, e3.z() / r, -e3.y() / r) : Eigen::Vector3d(0.0, 1.0, 0.0);
    // Keeps e2 from flipping with the direction of the blade: a tangent along -z first gives (0,
    // -1, 0) and is turned to (0, 1, 0), the same as for +z. A y component of exactly zero is left
    // alone, so a tangent along +y keeps (0, 0, -1).
    if (e2.y() < 0.0) e2 = -e2;
    return c2_twisted_frame(e2, e3, twist);
}

}  // namespace multibody
