/*
 * Builds the aerodynamic part of the linear model's blade from the first rotor and the first aero
 * input of the multibody model. build_blade_aerodynamics sets the counts and settings, places each
 * section on an element of the last body of substructure 3, and ends by loading the flap input.
 * prepare_rotor_operating_points then creates the aerodynamic points of every operating point from
 * those sections, and build_blade_element_lists gives each element the numbers of the sections on
 * it. Both need the section records to be complete. The data pass through context.result, where
 * the last entry of body_aero belongs to the last entry of body.
 */
#include "computation/model/blade_aerodynamics.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>
#include <span>

#include "computation/model/dof_numbering.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/sensor_resolution.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/dynstall_vantrel.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/loads/load_link.hpp"
#include "numerics/akima_spline.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/text.hpp"

namespace computation {

namespace {

// Dynamic-stall and inflow states per section of the linear section model.
constexpr std::int32_t ds_states_per_section = 4;
constexpr std::int32_t inflow_states_per_section = 2;
// Force rows per section: the two in-plane forces and the pitching moment.
constexpr std::int32_t forces_per_section = 3;

// A section may not sit exactly on a node: its shape functions and its
// place in the element lists need it strictly inside.
constexpr double node_clearance = 1e-10;

const char* const sections_not_on_blade =
    "Error: The aerodynamic sections of blade 1 are not on the last body of the rotor substructure.";

// Returns null when the model has no rotor link or the first rotor link has no blade links. The
// pointer refers into the model's own vector, so it holds only while that vector is not resized.
const multibody::load_link_type* blade_link(const multibody::multibody_model& model) {
    const auto& rotor_links = model.external_loads.rotor_links;
    if (rotor_links.empty() || rotor_links.front().blade_links.empty()) return nullptr;
    return &rotor_links.front().blade_links.front();
}

// True when `body` is one of the multibody bodies of the rotor
// substructure's last main body.
bool on_last_rotor_body(const translation_context& context, const multibody::structure_body_type* body) {
    if (body == nullptr || !context.model.topology) return false;
    const auto& main_bodies = context.model.topology->main_bodies;
    const std::string& name = context.result.substructure(3).body.back().name;
    const auto it = std::find_if(main_bodies.begin(), main_bodies.end(),
                                 [&](const multibody::main_body_type& mb) { return mb.name == name; });
    if (it == main_bodies.end()) return false;
    const auto& bodies = context.model.structure.bodies;
    // Bodies are compared by address, so `body` must point into structure.bodies; an equal copy
    // elsewhere would not match. Indices outside the vector are skipped.
    return std::any_of(it->body_indices.begin(), it->body_indices.end(), [&](std::int32_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < bodies.size() &&
               &bodies[static_cast<std::size_t>(index)] == body;
    });
}

// Both blade counts in `d` must be set before this call, because the rotor totals are multiples of
// them. With 10 sections and nblades3 = 3, a blade has 40 dynamic-stall states, 20 inflow states
// and 30 forces, and the totals are 120, 60 and 90.
void set_aerodynamic_counts(linear_model_dimensions& d, std::int32_t ns) {
    d.naerosections = ns;
    d.naerostates_ds_bld = ds_states_per_section * ns;
    d.naerostates_ds = d.naerostates_ds_bld * d.nblades3;
    d.naerostates_ds_n = d.naerostates_ds_bld * d.nblades;
    d.ninflow_bld = inflow_states_per_section * ns;
    d.ninflow = d.ninflow_bld * d.nblades3;
    d.ninflow_n = d.ninflow_bld * d.nblades;
    d.naeroforces_bld = forces_per_section * ns;
    d.naeroforces = d.naeroforces_bld * d.nblades3;
    d.naeroforces_n = d.naeroforces_bld * d.nblades;
}

// Akima coefficients of the profile table over the full turn of angle of
// attack: x(i) = -pi + (i - 1) step.
void fill_profile_splines(body_aero_section_type& section, const multibody::aero_profile_type& profile) {
    const int n = std::max(profile.n_alpha, 0);
    section.nalpha = n;
    section.alpha_min = -translation_pi;
    section.alpha_max = translation_pi;
    section.alpha.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = -translation_pi + i * profile.alpha_step;
    const auto spline = [&](const std::vector<float>& table, Eigen::MatrixXd& coefficients) {
        // The matrix is zeroed first, so a table shorter than n leaves a zero curve of the right
        // size instead of being read past its end. Eigen stores matrices by column, so each group
        // of four values in the span fills the column of one table point.
        coefficients = Eigen::MatrixXd::Zero(4, n);
        if (n < 1 || table.size() < static_cast<std::size_t>(n)) return;
        std::vector<double> y(table.begin(), table.begin() + n);
        numerics::setup_spline(n, x, y, section.alpha, std::span<double>(coefficients.data(), 4 * static_cast<std::size_t>(n)));
    };
    spline(profile.cl, section.cl_spline);
    spline(profile.cd, section.cd_spline);
    spline(profile.cm, section.cm_spline);
    // section.alpha is handed to all three spline calls, so the grid is stored after the last of
    // them; whatever those calls leave in it is replaced here.
    section.alpha = x;
}

}  // namespace

void set_aerodynamic_settings(translation_context& context, const multibody::aero_input_type& input) {
    linear_model& lm = context.result;
    lm.air_density = context.model.wind.settings.density;
    // Any density below 0.001, zero included, is taken as not given. A thin but plausible value
    // such as 0.9 is kept.
    if (lm.air_density < 0.001) {
        numerics::log_text("WARNING! Missing wind input block. Setting air density to 1.225km/m3.");
        lm.air_density = 1.225;
    }
    switch (input.tiploss_method) {
        case 0: context.settings.prandtl_tip_correction = k_false; break;
        case 1: context.settings.prandtl_tip_correction = k_true; break;
        default:
            numerics::log_text(" Unknown tip correction in V2 AERO section - Normal tiploss enabled");
            context.settings.prandtl_tip_correction = k_true;
    }
    switch (input.induction_method) {
        case 0: context.settings.induction = k_false; break;
        case 1: context.settings.induction = k_true; break;
        default:
            numerics::log_text(" Unknown induction method in V2 AERO section - Normal induction enabled");
            context.settings.induction = k_true;
    }
    // Method 3 with its record present takes all six constants from that record and returns early.
    // Every other case, including method 3 without a record, goes on to the constants below.
    if (input.dynstall_method == 3 && input.dynstall_vantrel) {
        const auto& flap = *input.dynstall_vantrel;
        lm.ds_a1 = flap.ais[0];
        lm.ds_a2 = flap.ais[1];
        lm.ds_b1 = flap.bis[0];
        lm.ds_b2 = flap.bis[1];
        lm.ds_taupre = flap.taupre;
        lm.ds_taubly = flap.taubly;
        return;
    }
    // The flap model's record is created with the rotor start-up; without
    // it the ordinary constants serve.
    lm.ds_taupre = input.dynstall_rjt ? input.dynstall_rjt->taupre : 1.5;
    lm.ds_taubly = input.dynstall_rjt ? input.dynstall_rjt->taubly : 6.0;
    lm.ds_a1 = 0.165;
    lm.ds_a2 = 0.335;
    lm.ds_b1 = 0.0455;
    lm.ds_b2 = 0.3;
}

void load_flap_input(translation_context& context, const multibody::aero_input_type& input,
                     const multibody::aero_blade_type& blade) {
    linear_model& lm = context.result;
    body_aero_type& aero = lm.substructure(3).body_aero.back();
    // The table starts empty, so no flaps of an earlier fill remain when the model is inactive or
    // the service adds none.
    lm.flap_gradients = flap_gradient_table{};
    if (input.dynstall_method == 3 && input.dynstall_vantrel) {
        const multibody::dynstall_vantrel_type& flap_model = *input.dynstall_vantrel;
        if (context.services.flap_gradients) {
            context.services.flap_gradients(flap_model, context.model.korvalin2, lm.flap_gradients);
        } else {
            // Without the service the table still gets one default entry per flap, so nflaps and
            // the length of the list agree. A negative n_flaps counts as zero.
            lm.flap_gradients.nflaps = std::max(flap_model.n_flaps, 0);
            lm.flap_gradients.flaps.assign(static_cast<std::size_t>(lm.flap_gradients.nflaps), flap_gradient_type{});
        }
        aero.nflaps = lm.flap_gradients.nflaps;
        // nblades3 must already be set here. Three blades with two flaps each give six flap
        // inputs.
        lm.dimensions.nflap_inputs = lm.dimensions.nblades3 * aero.nflaps;
        for (std::size_t k = 0; k < aero.section.size(); ++k) {
            // Section k of the linear model is section k + 1 of the blade, since the root at index
            // 0 has no counterpart. A flap_id of 0 marks a section without a flap.
            const auto& state = blade.sections[k + 1].flap_state;
            aero.section[k].flap_id = state ? state->flap_number : 0;
        }
        numerics::log_text("Vantrel Model Input Loaded!");
        numerics::log_text(" ");
    } else {
        lm.flap_gradients.nflaps = 0;
        aero.nflaps = 0;
        lm.dimensions.nflap_inputs = 0;
        if (input.dynstall_vantrel) {
            numerics::log_text(" ");
            numerics::log_text(
                "*** WARNING *** Vantrel model is inactive BUT flap sections were defined. All flaps will be ignored, "
                "set -dynstall_method 3- in aero command block to activate the Vantrel model.");
            numerics::log_text(" ");
        }
    }
    // Without flap sections the controller's flap input lines are dropped:
    // no later step sees a channel, column or count of them.
    multibody::controller_input_channels& channels = context.model.korvalin2.input_channels;
    if (channels.flap_input_count >= 1 && lm.dimensions.nflap_inputs == 0) {
        numerics::log_text(" ");
        numerics::log_text(
            "*** WARNING *** Vantrel model is inactive BUT flap input commands were defined. All flap commands will "
            "be ignored, please remove aero beta commands from korvalin2/controller/input command block OR define "
            "flap sections.");
        numerics::log_text(" ");
        drop_flap_inputs(channels);
    }
    // Read after the possible drop, so that the effective count matches the channels that are
    // left.
    lm.effective_flap_inputs = channels.flap_input_count;
}

namespace {

// The linear model formulates one blade, the first of the rotor substructure,
// and repeats it at even azimuth steps: the orientations of the other hubs of
// the model are not used. When the model's blades stand elsewhere (beyond
// 0.01 deg), the log says so. Each blade's azimuth is the angle, about the
// rotor axis, of its first body's z axis (its span direction at the root) from
// the first blade's; each is named by its hub, the main body its own main
// body is placed on. Blades on a blade_c2_def line, or whose span direction
// lies along the axis, have no such azimuth and are not compared.
void warn_uneven_hubs(const translation_context& context, const multibody::aero_rotor_type& rotor,
                      const matrix3& rotor_frame) {
    // This function only writes to the log and changes nothing in the model. Each early return
    // means the blades cannot all be given an azimuth, and then no comparison is made.
    const multibody::multibody_model& model = context.model;
    if (!model.topology || model.aero.inputs.empty() || rotor.nblades < 2) return;
    const auto& links = model.aero.inputs.front().blade_links;
    if (links.size() < static_cast<std::size_t>(rotor.nblades)) return;
    // The rotor axis in the multibody library's global frame.
    const vector3 axis = vector3(-1.0, 1.0, -1.0).cwiseProduct(rotor_frame.col(1)).normalized();
    const auto& main_bodies = model.topology->main_bodies;
    std::vector<vector3> spans;
    std::vector<std::string> hubs;
    for (int b = 0; b < rotor.nblades; ++b) {
        const std::string& name = links[static_cast<std::size_t>(b)].link;
        const auto it = std::find_if(main_bodies.begin(), main_bodies.end(),
                                     [&](const multibody::main_body_type& mb) { return mb.name == name; });
        if (it == main_bodies.end() || it->body_indices.empty()) return;
        const auto index = static_cast<std::size_t>(it->body_indices.front());
        if (index >= model.structure.bodies.size()) return;
        const vector3 z = model.structure.bodies[index].body_rotation_matrix.col(2);
        // Removing the part along the axis leaves the direction within the rotor plane, so coning
        // of the blades does not affect the azimuth.
        const vector3 in_plane = z - z.dot(axis) * axis;
        // Written as a negated comparison so that a NaN length also ends the check, as a span
        // along the axis does.
        if (!(in_plane.norm() > 1e-6)) return;
        spans.push_back(in_plane.normalized());
        std::string hub = name;
        // The hub is the first relative orientation that places this body on a different one. If
        // there is none, the blade's own body name is used in the message.
        if (model.topology->orientation_input) {
            for (const auto& relative : model.topology->orientation_input->relative_orientations) {
                if (relative.body2_name == name && relative.body1_name != name) {
                    hub = relative.body1_name;
                    break;
                }
            }
        }
        hubs.push_back(hub);
    }
    const double full_turn = 360.0;
    const double step = full_turn / rotor.nblades;
    std::vector<double> azimuths;
    for (const vector3& span : spans) {
        // The cross product along the axis is the sine and the dot product the cosine of the angle
        // from the first blade, so the sign follows the axis direction. The first blade gets 0,
        // and -120 becomes 240.
        double angle =
            std::atan2(axis.dot(spans.front().cross(span)), spans.front().dot(span)) * 180.0 / std::numbers::pi;
        if (angle < 0.0) angle += full_turn;
        azimuths.push_back(angle);
    }
    // A sorted copy is compared so that the numbering direction does not matter: blades at 0, 240
    // and 120 are evenly spaced. The unsorted list is kept because the message pairs each azimuth
    // with its hub.
    std::vector<double> sorted = azimuths;
    std::sort(sorted.begin(), sorted.end());
    bool even = true;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        // std::remainder brings the difference into -180 to 180 before the size is taken. For
        // three blades the expected values are 0, 120 and 240, so a sorted 120.005 passes and 121
        // does not.
        const double off = std::abs(std::remainder(sorted[k] - static_cast<double>(k) * step, full_turn));
        even = even && off <= 0.01;
    }
    if (even) return;
    const auto degrees = [](double value) {
        return numerics::trim_blanks(numerics::format_text("(F8.2)", {value}));
    };
    std::string model_azimuths, linear_azimuths;
    for (std::size_t k = 0; k < azimuths.size(); ++k) {
        model_azimuths += (k == 0 ? "" : ", ") + hubs[k] + " " + degrees(azimuths[k]);
        if (k > 0) linear_azimuths += ", ";
        linear_azimuths += degrees(static_cast<double>(k) * step);
    }
    numerics::log("*** WARNING *** The hubs of the rotor are not evenly spaced about the rotor axis: ", model_azimuths,
                  " deg; the linear model takes the blade on ", hubs.front(), " at ", linear_azimuths,
                  " deg and does not use the orientations of the other hubs");
}

}  // namespace

void build_blade_aerodynamics(translation_context& context) {
    linear_model& lm = context.result;
    multibody::aero_rotor_type& rotor = context.model.aero.rotors.front();
    const multibody::aero_input_type& input = context.model.aero.inputs.front();
    // Step 1: the aerodynamic records of the rotor.
    if (input.induction_method == 1) multibody::setup_induction_interpolation(rotor);
    // The blade counts must be set before set_aerodynamic_counts, which multiplies the numbers per
    // blade by them.
    set_blade_instance_counts(lm, rotor.nblades);
    const multibody::aero_blade_type* blade = rotor.blades.empty() ? nullptr : &rotor.blades.front();
    const std::int32_t nsec = blade ? static_cast<std::int32_t>(blade->sections.size()) : 0;
    // The root and tip carry no section: fewer than three leave none, and
    // the drawing of the blade needs the first section's chord.
    if (nsec < 3) fail_translation("Error: The aerodynamic rotor needs at least three sections per blade.");
    // Root and tip are left out, so 20 blade sections give 18 here.
    const std::int32_t ns = nsec - 2;
    substructure_type& rotor_sub = lm.substructure(3);
    // body_aero runs parallel to the rotor bodies, but only the last entry is filled; the others
    // keep their defaults.
    rotor_sub.body_aero.assign(rotor_sub.body.size(), body_aero_type{});
    body_aero_type& aero = rotor_sub.body_aero.back();
    aero.nsections = ns;
    aero.nds_states = ds_states_per_section;
    aero.ninflow_states = inflow_states_per_section;
    set_aerodynamic_counts(lm.dimensions, ns);
    aero.section.assign(static_cast<std::size_t>(ns), body_aero_section_type{});

    set_aerodynamic_settings(context, input);

    // Step 2: the rotor substructure's frame in global coordinates.
    const matrix3 rg = lm.substructure(1).triad * lm.substructure(2).triad * rotor_sub.triad;
    // This is a half turn about y: a proper rotation that is its own inverse, so right-handed
    // frames stay right-handed.
    const matrix3 flip = vector3(-1.0, 1.0, -1.0).asDiagonal();
    warn_uneven_hubs(context, rotor, rg);

    // Step 3: the sections.
    const multibody::load_link_type* link = blade_link(context.model);
    // Load points are looked up with the same index as the blade sections, so the link needs at
    // least one for each of them.
    if (link == nullptr || link->load_points.size() < static_cast<std::size_t>(nsec)) {
        fail_translation(sections_not_on_blade);
    }
    const body_type& blade_body = rotor_sub.body.back();
    const body_state_type& blade_state = rotor_sub.state[0].body.back();
    const multibody::load_point_type& root = link->load_points.front();
    if (root.element == nullptr) fail_translation(sections_not_on_blade);
    const multibody::induction_grid_type* grid =
        input.induction_method == 1 ? multibody::rotor_induction_grid(rotor) : nullptr;
    // k is the index in the blade's own lists, where 0 is the root and ns + 1 the tip, while the
    // linear model's section list starts at k - 1.
    for (std::int32_t k = 1; k <= ns; ++k) {
        body_aero_section_type& section = aero.section[static_cast<std::size_t>(k - 1)];
        const multibody::load_point_type& lp = link->load_points[static_cast<std::size_t>(k)];
        const multibody::aero_section_type& blade_section = blade->sections[static_cast<std::size_t>(k)];
        // A section must lie on an element of the blade body: the element
        // index would otherwise address another body's elements or none.
        if (lp.element == nullptr || !on_last_rotor_body(context, lp.body)) fail_translation(sections_not_on_blade);
        // Element ids are counted from the root's element. If the root is on element 41 and the
        // section on 43, the section's element is 3; the range check then keeps the indexing below
        // within the blade body.
        section.element = lp.element->element_id - root.element->element_id + 1;
        if (section.element < 1 || section.element > blade_body.nelem) fail_translation(sections_not_on_blade);
        const auto e = static_cast<std::size_t>(section.element - 1);
        const element_type& element = blade_body.element[e];
        const double length = element.length;
        // A section at the very start of a 2 m element moves to 1e-10, and one at its end to 2 -
        // 1e-10. The element must be longer than twice the clearance for these limits to be in
        // order.
        const double z = std::clamp(lp.local_coordinate, node_clearance, length - node_clearance);
        section.zrel = z / length;
        // An element's curve_s is the curve length at its far end, so the previous element's value
        // is the start of this one. With elements of length 2, a section 0.5 into element 3 lies
        // at 4 + 0.5 = 4.5.
        section.curve_s = section.element == 1 ? z : z + blade_body.element[e - 1].curve_s;
        if (context.services.shape_function) context.services.shape_function(element, section.zrel, section.shape);

        const multibody::aero_profile_type* profile = blade_section.profile.get();
        section.chord = profile ? static_cast<double>(profile->chord) : 0.0;
        const matrix3& s = blade_section.initial_frame;
        matrix3 c;
        numerics::chord_system(s.col(2), 0.0, c);
        // The twist is the angle of the section's x axis in the x-y plane of c. If that axis is
        // cos 30 along c's x and sin 30 along its y, the twist is 30 degrees, stored in radians.
        section.twist = std::atan2(c.col(1).dot(s.col(0)), c.col(0).dot(s.col(0)));
        // The profile gives thickness in percent and the linear model holds a fraction: 24 becomes
        // 0.24. Without a profile both chord and thickness are zero.
        section.thickness = profile ? static_cast<double>(profile->thickness) * 0.01 : 0.0;

        // te is the element frame at state 0 and g the section frame, both in the linear model's
        // global frame. The transpose of te times g therefore gives the section's axes seen from
        // the element, so state 0 must hold its element triads by now.
        const matrix3 te = rg * blade_state.element[e].triad;
        const matrix3 g = flip * lp.body->body_rotation_matrix * s;
        section.section_triad = te.transpose() * g;
        section.point = section.section_triad * lp.offset;
        // Moves half a chord along the section's x axis, so a chord of 3 shifts the point by 1.5.
        // prepare_rotor_operating_points starts from this position.
        section.chord_point = section.point + 0.5 * section.chord * section.section_triad.col(0);

        if (profile) fill_profile_splines(section, *profile);
        // Grid points are counted from 1 with the root as the first, so section k is radial point
        // k + 1. The coefficients of the first azimuth serve for the section.
        if (grid != nullptr && grid->nazimuth >= 1 && grid->nradial >= k + 1) {
            section.induction_poly = grid->point(1, k + 1).act_coefficients;
        }
    }

    // Comes last because it writes a flap_id into every section and needs the section list and
    // blade counts.
    load_flap_input(context, input, *blade);
}

void prepare_rotor_operating_points(translation_context& context) {
    linear_model& lm = context.result;
    substructure_type& rotor = lm.substructure(3);
    body_aero_type& aero = rotor.body_aero.back();
    const body_type& blade = rotor.body.back();
    const auto ns = aero.section.size();
    const auto nds = static_cast<Eigen::Index>(aero.nds_states);
    const auto ninfl = static_cast<Eigen::Index>(aero.ninflow_states);
    // Index 0 is a state with zero wind, pitch and rotor speed; the given operating points follow
    // as 1 to nop. The rotor must therefore hold nop + 1 states.
    for (int k = 0; k <= lm.nop; ++k) {
        steady_state_type& state = rotor.state[static_cast<std::size_t>(k)];
        state.wind_speed = k == 0 ? 0.0 : context.points.wind_speed(k);
        state.pitch = k == 0 ? 0.0 : context.points.pitch(k);
        state.rotor_speed = k == 0 ? 0.0 : context.points.rotor_speed(k);
        if (!blade.element.empty()) {
            const element_state_type& last = state.body.back().element.back();
            const vector3 tip = last.position + blade.element.back().length * last.triad.col(2);
            // The radius is measured in the x-z plane and the y part of the tip position is left
            // out: a tip at (3, 10, 4) gives 5.
            state.rotor_radius = std::sqrt(tip.x() * tip.x() + tip.z() * tip.z());
        }
        state.aero_points.assign(rotor.body.size(), {});
        std::vector<aero_point_type>& points = state.aero_points.back();
        points.assign(ns, aero_point_type{});
        for (std::size_t i = 0; i < ns; ++i) {
            const body_aero_section_type& section = aero.section[i];
            aero_point_type& point = points[i];
            point.ds_output_matrix = Eigen::MatrixXd::Zero(3, nds);
            point.inflow_ds_matrix = Eigen::MatrixXd::Zero(ninfl, nds);
            point.ds_inflow_matrix = Eigen::MatrixXd::Zero(nds, ninfl);
            point.ds_state_matrix = Eigen::MatrixXd::Zero(nds, nds);
            point.ds_state_matrix_inverse = Eigen::MatrixXd::Zero(nds, nds);
            point.inflow_state_matrix = Eigen::MatrixXd::Zero(2, 2);
            point.inflow_matrix_inverse = Eigen::MatrixXd::Zero(ninfl, ninfl);
            point.ds_input_matrix_1 = Eigen::MatrixXd::Zero(nds, 3);
            point.ds_input_matrix_2 = Eigen::MatrixXd::Zero(nds, 3);
            point.ds_dalpha_rate = Eigen::VectorXd::Zero(nds);
            const double length = blade.element[static_cast<std::size_t>(section.element - 1)].length;
            point.chord_position_local = vector3(section.chord_point(0), section.chord_point(1), section.zrel * length);
            point.chord_triad_local = section.section_triad;
            point.a = 0.0;
            point.a_tan = 0.0;
        }
        // The list runs from 0 at the root through the sections to the blade's end, so three
        // sections give five entries. It does not depend on the operating point, and each pass
        // writes the same values.
        aero.section_s.assign(ns + 2, 0.0);
        for (std::size_t i = 0; i < ns; ++i) aero.section_s[i + 1] = aero.section[i].curve_s;
        aero.section_s[ns + 1] = blade.element.empty() ? 0.0 : blade.element.back().curve_s;
        // The local positions and triads of all points are set before this call, and the initial
        // values are copied after it. Copying earlier would save the defaults of the new points.
        chord_position_rotation(lm, k);
        for (aero_point_type& point : points) {
            point.initial_chord_position = point.chord_position;
            point.initial_chord_triad = point.chord_triad;
        }
    }
}

void build_blade_element_lists(translation_context& context) {
    substructure_type& rotor = context.result.substructure(3);
    body_type& blade = rotor.body.back();
    const body_aero_type& aero = rotor.body_aero.back();
    // Clearing first lets the function run again without adding to the counts of an earlier run.
    for (element_type& element : blade.element) {
        element.naero_sections = 0;
        element.aero_section.clear();
        element.aero_z.clear();
    }
    for (const body_aero_section_type& section : aero.section) {
        blade.element[static_cast<std::size_t>(section.element - 1)].naero_sections += 1;
    }
    // Section numbers are handed out in one running count from 1, so the sections must be ordered
    // by element. Elements with 2, 0 and 1 sections get the numbers 1 and 2, none, and 3.
    std::int32_t m = 0;
    for (element_type& element : blade.element) {
        if (element.naero_sections < 1) continue;
        element.aero_section.assign(static_cast<std::size_t>(element.naero_sections), 0);
        element.aero_z.assign(static_cast<std::size_t>(element.naero_sections), 0.0);
        for (std::size_t j = 0; j < element.aero_section.size(); ++j) {
            m += 1;
            element.aero_section[j] = m;
            // Subtracting the element's start, curve_s minus length, turns the blade coordinate
            // back into one within the element. A section at 4.5 on an element that ends at 6 and
            // is 2 long gives 0.5.
            element.aero_z[j] = aero.section[static_cast<std::size_t>(m - 1)].curve_s - element.curve_s + element.length;
            const double relative = element.aero_z[j] / element.length;
            // Sections that are out of order would be given to the wrong element, and this check
            // stops the translation when that puts the point outside the element.
            if (relative > 1.0 || relative < 0.0) {
                fail_translation("Error: An aerodynamic calculation point is placed outside the element it should be on.");
            }
        }
    }
}

}  // namespace computation
