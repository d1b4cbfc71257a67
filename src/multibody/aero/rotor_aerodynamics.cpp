/*
 * Builds the blades of an aero rotor from its input and keeps the rotor radius up to date.
 * init_rotor_aerodynamics places the sections twice: the first placement yields the relative
 * radii, the profile data follow, and the second placement needs the chord from those data.
 * Radius, induction and dynamic-stall set-up come after that, on finished sections. During
 * simulation the radius is taken from the global tip positions instead, and
 * update_rotor_aerodynamics also offers a shorter update that applies one uniform wind to the
 * whole rotor and recomputes its induction.
 */
#include "multibody/aero/rotor_aerodynamics.hpp"

#include <cmath>
#include <string_view>

#include "multibody/aero/aero_text.hpp"
#include "multibody/aero/ae_pc_files.hpp"
#include "multibody/aero/aero_block.hpp"
#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/aero_profile.hpp"
#include "multibody/aero/bem_induction.hpp"
#include "multibody/aero/dynstall_bv.hpp"
#include "multibody/aero/dynstall_rjt.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "multibody/body/c2_def.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

using aero_detail::trimmed;
using aero_detail::refuse;
using aero_detail::refuse_with_line;

// Number of sections of every blade by the distribution.
int section_count(const aero_rotor_type& rotor, const aero_input_type& input, const ae_data_type& ae) {
    // A missing or unknown distribution is only logged here and gives 0; the caller's test for
    // fewer than two sections then turns it into a refusal, so two error lines appear.
    if (!input.aero_distribution) {
        numerics::log("*** ERROR *** No aero distribution given for aero rotor ", trimmed(rotor.name));
        return 0;
    }
    const aero_distribution_type& d = *input.aero_distribution;
    const std::string_view kind = trimmed(d.distribution);
    if (kind == "default") return d.number;
    if (kind == "ae_file") {
        // The number is 1-based and indexes blade_links next. The caller has already made sure
        // that there are at least nblades links, so this range is enough.
        if (d.number < 1 || d.number > rotor.nblades) {
            refuse_with_line("aero distribution blade out of range", "*** ERROR *** Aero distribution blade number ",
                             d.number, " not in 1 to nblades - error");
        }
        const int set = input.blade_links[d.number - 1].ae_set;
        if (set < 1 || set > ae.nsets) {
            refuse_with_line("ae set not found", "*** ERROR *** Requested blade _ae set number not found in _ae file");
        }
        // The row count of the named blade's set applies to every blade, whatever set the other
        // blades use.
        return ae.sets[set - 1].nrows;
    }
    numerics::log("*** ERROR *** Unknown aero distribution type ", kind, " - error");
    return 0;
}

// The centre line that carries a blade.
struct blade_line {
    blade_c2_def_type* blade = nullptr;  // the blade_c2_def line, or
    c2_def_type* body = nullptr;         // the main body's centre line
};

// Sets one of the two pointers and leaves the other null; line_position and line_frame choose by
// that. The pointers refer to data held by the context's model and own nothing, so the result is
// meant for short use during initialisation.
blade_line find_blade_line(const aero_init_context& context, const blade_link_type& link, int b) {
    blade_line line;
    // This link text selects the blade's own centre line by blade number; any other text is taken
    // as the name of a main body.
    if (trimmed(link.link) == "blade_c2_def") {
        if (b > static_cast<int>(context.blade_centre_lines.size())) {
            refuse_with_line("blade centre line missing", "*** ERROR *** No blade_c2_def centre line for blade ", b,
                             " - error");
        }
        line.blade = &context.blade_centre_lines[b - 1];
        return line;
    }
    main_body_type& body = find_main_body(context.main_bodies, trimmed(link.link));
    if (!body.c2_def) {
        refuse_with_line("main body without centre line", "*** ERROR *** Main body ", trimmed(link.link),
                         " has no centre line (c2_def) - error");
    }
    line.body = body.c2_def.get();
    return line;
}

// Used in the first placement, where only the point counts; the frame computed along with a blade
// line is dropped.
Eigen::Vector3d line_position(const blade_line& line, double s) {
    if (line.blade) {
        Eigen::Vector3d p;
        Eigen::Matrix3d frame;
        blade_c2_frame(*line.blade, s, p, frame);
        return p;
    }
    return c2_curve_position(*line.body, s);
}

void line_frame(const blade_line& line, double s, Eigen::Vector3d& p, Eigen::Matrix3d& frame) {
    if (line.blade) {
        blade_c2_frame(*line.blade, s, p, frame);
    } else {
        evaluate_c2_curve(*line.body, s, p, frame);
    }
}

// The maximum is only ever raised, because init_aero_rotors passes the same variable for all
// rotors: radius 40 lifts 70 to 80, and a following rotor of radius 30 leaves 80.
void raise_max_rotor_diameter(double radius, double& max_rotor_diameter) {
    if (2.0 * radius > max_rotor_diameter) max_rotor_diameter = 2.0 * radius;
}

}  // namespace

void update_rotor_radius_from_tips(aero_rotor_type& rotor, const Eigen::Vector3d& axis, double& max_rotor_diameter) {
    // Both tests come before the tips are read, since back() on an empty vector is undefined. The
    // radius and the maximum diameter then stay as they were.
    if (rotor.blades.empty()) return;
    for (const aero_blade_type& blade : rotor.blades) {
        if (blade.sections.empty()) return;
    }
    auto tip = [](const aero_blade_type& blade) -> const Eigen::Vector3d& {
        return blade.sections.back().global_position();
    };
    // With one blade the centre of the tips would be the tip itself and the radius zero, hence the
    // distance from the axis. The length of the cross product equals that distance only for a unit
    // axis: d = (3, 4, 0) and axis (0, 1, 0) give 3.
    if (rotor.blades.size() == 1) {
        const Eigen::Vector3d d = tip(rotor.blades[0]) - rotor.rotor_center;
        rotor.rotor_radius = numerics::euclidean_norm(compute_cross_product(d, axis));
    } else {
        // Neither the axis nor the rotor centre enters here. With two blades the result is half
        // the distance between the tips: tips at 40 and -38 on one line have their centre at 1 and
        // give a radius of 39.
        Eigen::Vector3d centre = Eigen::Vector3d::Zero();
        for (const aero_blade_type& blade : rotor.blades) centre += tip(blade);
        centre /= static_cast<double>(rotor.blades.size());
        double sum = 0.0;
        for (const aero_blade_type& blade : rotor.blades) sum += numerics::euclidean_norm(tip(blade) - centre);
        rotor.rotor_radius = sum / static_cast<double>(rotor.blades.size());
    }
    raise_max_rotor_diameter(rotor.rotor_radius, max_rotor_diameter);
}

// The order of the steps matters: section count, first placement, span lengths, profile data,
// final placement, radius, induction, stall model. Each refusal leaves the rotor partly built,
// because the blades are replaced near the start.
void init_rotor_aerodynamics(aero_rotor_type& rotor, aero_input_type& input, const aero_init_context& context,
                             double& max_rotor_diameter) {
    numerics::log("Initialization of rotor aerodynamics");
    const double pi = context.pi;
    // The sign is tested first, so the conversion to size_t never sees a negative number. The size
    // test covers all later uses of blade_links[b - 1].
    if (rotor.nblades < 1 || input.blade_links.size() < static_cast<std::size_t>(rotor.nblades)) {
        refuse_with_line("aero rotor without blades", "*** ERROR *** Aero rotor ", trimmed(rotor.name),
                         " has no blades - error");
    }
    // Clearing first makes resize create new blades, so nothing of an earlier initialisation
    // survives.
    rotor.blades.clear();
    rotor.blades.resize(static_cast<std::size_t>(rotor.nblades));

    ae_data_type ae_data;
    const numerics::error_lines_since read_lines;
    if (!read_ae_file(ae_data, input.ae_filename, numerics::get_free_unit())) refuse("ae file not read", read_lines);

    const int nsec = section_count(rotor, input, ae_data);
    const bool ae_spacing = input.aero_distribution && trimmed(input.aero_distribution->distribution) == "ae_file";
    // Besides catching the 0 from section_count, this keeps nsec - 1 in the cosine spacing below
    // from being zero.
    if (nsec < 2) {
        refuse_with_line("fewer than two aerodynamic sections", "*** ERROR *** Aero rotor ", trimmed(rotor.name),
                         " has fewer than two aerodynamic sections per blade - error");
    }
    for (int b = 1; b <= rotor.nblades; ++b) {
        aero_blade_type& blade = rotor.blades[b - 1];
        blade.ae_set = input.blade_links[b - 1].ae_set;
        blade.nsec = nsec;
        blade.sections.resize(static_cast<std::size_t>(nsec));
    }

    // First placement at the distribution's curve parameters.
    for (int b = 1; b <= rotor.nblades; ++b) {
        aero_blade_type& blade = rotor.blades[b - 1];
        const blade_line line = find_blade_line(context, input.blade_links[b - 1], b);
        for (int i = 1; i <= nsec; ++i) {
            double s = 0.0;
            if (ae_spacing) {
                // The spacing comes from the blade named in the distribution, not from blade b, so
                // all blades share the same parameters; blade b's own set number remains in
                // blade.ae_set. section_count has already checked both indices.
                const int set = input.blade_links[input.aero_distribution->number - 1].ae_set;
                s = ae_data.sets[set - 1].radius[i - 1];
            } else {
                // With five sections s is 0, 0.146, 0.5, 0.854 and 1.
                s = 0.5 * (1.0 - std::cos(pi * (i - 1) / (nsec - 1)));
            }
            // Provisional: it serves the span lengths below and is overwritten in the final
            // placement.
            blade.sections[i - 1].initial_position = line_position(line, s);
        }
    }

    // Span lengths along the polyline through the points, and relative radii.
    for (int b = 1; b <= rotor.nblades; ++b) {
        std::vector<aero_section_type>& sections = rotor.blades[b - 1].sections;
        // Steps of 3 and 4 between three points give distances 0, 3 and 7 and relative distances
        // 0, 0.43 and 1.
        sections[0].distance = 0.0;
        for (std::size_t i = 1; i < sections.size(); ++i) {
            const Eigen::Vector3d step = sections[i].initial_position - sections[i - 1].initial_position;
            sections[i].distance = sections[i - 1].distance + numerics::euclidean_norm(step);
        }
        const double tip = sections.back().distance;
        // Written as a negation so that a NaN length is refused as well as zero; the division
        // below relies on it.
        if (!(tip > 0.0)) {
            refuse_with_line("blade without length", "*** ERROR *** Blade ", b, " of aero rotor ", trimmed(rotor.name),
                             " has no length - error");
        }
        for (aero_section_type& section : sections) section.relative_distance = section.distance / tip;
    }

    // Has to run between the two placements, as the final one reads the chord from
    // section.profile.
    init_profile_coefficients(rotor, input, ae_data, pi, context.version_text);

    // Final placement: centre-line point and frame at the relative radius, the
    // aerodynamic centre a quarter chord along the chord direction (column 1).
    for (int b = 1; b <= rotor.nblades; ++b) {
        const blade_line line = find_blade_line(context, input.blade_links[b - 1], b);
        for (aero_section_type& section : rotor.blades[b - 1].sections) {
            Eigen::Vector3d p;
            Eigen::Matrix3d frame;
            // Evaluated at the relative span length, which can differ from the s of the first
            // placement. The stored distances are not measured again, so they still describe the
            // first set of points.
            line_frame(line, section.relative_distance, p, frame);
            section.initial_frame = frame;
            section.initial_frame_t = frame.transpose();
            // The shift goes against column 1 of the frame: a chord of 3.2 moves the point by 0.8.
            section.initial_position = p - 0.25 * static_cast<double>(section.profile->chord) * frame.col(0);
        }
    }

    // A starting value: the mean third coordinate of the tips in centre-line coordinates, so any
    // offset between those coordinates and the rotor centre is not in it. Tips at 40, 40 and 37
    // give 39. update_rotor_radius_from_tips replaces it once global positions are used.
    double sum = 0.0;
    for (const aero_blade_type& blade : rotor.blades) sum += blade.sections.back().initial_position(2);
    rotor.rotor_radius = sum / rotor.nblades;
    raise_max_rotor_diameter(rotor.rotor_radius, max_rotor_diameter);

    // Follows the placement because the radial stations of the BEM grid are the sections of blade
    // 1.
    init_rotor_induction(rotor, input);

    // The ensure call of each method precedes its loop, and the time step later dereferences the
    // same record. Other codes, 0 for the static lookup among them, need no set-up here.
    switch (input.dynstall_method) {
        case 1:
            ensure_dynstall_bv(input);
            for (aero_blade_type& blade : rotor.blades)
                for (aero_section_type& section : blade.sections) init_dynstall_bv(section, *input.dynstall_bv);
            break;
        case 2:
            ensure_dynstall_rjt(input);
            for (aero_blade_type& blade : rotor.blades)
                for (aero_section_type& section : blade.sections) init_dynstall_rjt(section);
            break;
        case 3:
            numerics::log("   ... initialization of Vantrel model.");
            ensure_dynstall_vantrel(input);
            // Counted loops, because the flap mapping takes the 1-based blade and section numbers.
            for (int b = 1; b <= static_cast<int>(rotor.blades.size()); ++b) {
                auto& sections = rotor.blades[b - 1].sections;
                for (int i = 1; i <= static_cast<int>(sections.size()); ++i)
                    map_flap_sections(sections[i - 1], *input.dynstall_vantrel, b, i);
            }
            break;
        default:
            break;
    }
}

void init_aero_rotors(aero_lists& lists, const aero_init_context& context) {
    // Rotors and inputs are paired by position; if one list is longer, its surplus entries are
    // passed over without a message.
    for (std::size_t k = 0; k < lists.rotors.size() && k < lists.inputs.size(); ++k) {
        numerics::log("Initializing of aero rotor...", trimmed(lists.rotors[k].name));
        init_rotor_aerodynamics(lists.rotors[k], lists.inputs[k], context, lists.max_rotor_diameter);
    }
}

// Stops after the induction: unlike update_rotor_aero_step it computes neither inflow,
// coefficients nor loads, and it takes no wind model but one vector for the whole rotor.
void update_rotor_aerodynamics(aero_rotor_type& rotor, aero_input_type& input, const Eigen::Vector3d& wind,
                               double& max_rotor_diameter, double deltat) {
    if (rotor.blades.empty()) return;
    for (const aero_blade_type& blade : rotor.blades) {
        if (blade.sections.empty()) return;  // a rotor that was never initialised
    }
    update_rotor_radius_from_tips(rotor, rotor.reference_frame.col(0), max_rotor_diameter);

    if (input.aerocalc_method != 1) return;
    for (aero_blade_type& blade : rotor.blades) {
        for (aero_section_type& section : blade.sections) section.free_wind = wind;
    }
    // A rotor without a BEM grid has no induction to recompute.
    induction_grid_type* grid = rotor_induction_grid(rotor);
    // By now the sections have received the wind, so leaving here skips only the induction.
    if (grid == nullptr) return;
    const Eigen::Vector3d v = rotor.rotor_frame * wind;  // wind in rotor coordinates, component 2 axial
    for (induction_grid_point_type& point : grid->points) {
        point.wind_velocity = wind;
        point.wind_speed = v(1);
    }
    setup_induction_interpolation(rotor);
    compute_rotor_induction(rotor, input, v, deltat);
}

}  // namespace multibody
