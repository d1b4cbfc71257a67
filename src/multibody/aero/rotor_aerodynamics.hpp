#pragma once
// Rotor aerodynamics initialisation: the blades of an aero rotor get their
// aerodynamic sections, placed on each blade's centre line, with span lengths,
// relative radii and profile data; then the rotor radius, the induction and
// the dynamic-stall model are set up.
//
// Section placement: the curve parameter s of a centre line runs from 0 at its
// first section to 1 at its last in proportion to the length of the line
// through its sections. The "default" distribution of n sections uses
// s = 0.5 (1 - cos(pi (i - 1) / (n - 1))), which clusters sections at root and
// tip; "ae_file" takes s from the relative radii of the ae set of the blade
// the distribution names. The sections are placed twice: first at these s to
// measure their span lengths (polyline through the points), then at s = span
// length / tip span length, a quarter chord ahead of the centre line (the
// aerodynamic centre). Positions and frames are in the coordinates of the
// centre line (main-body coordinates).
#include <span>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/topology/blade_c2_def.hpp"

namespace multibody {

// What the initialisation reads of the rest of the open model.
struct aero_init_context {
    std::span<main_body_type> main_bodies;            // the structure block's main bodies
    std::span<blade_c2_def_type> blade_centre_lines;  // the blade_c2_def block: [b - 1] is blade b
    double pi = 3.141592653589793;                    // the library's pi
    std::string version_text;                         // library version text (profile output file)
};

// Builds the rotor (with `name` and `nblades` set and no blades yet) from its
// aero input. Refused - logged, then numerics::model_error - when the rotor
// has no blades, a blade would get fewer than two sections or has no length,
// the distribution is missing or of an unknown kind (reported), the ae or pc
// file cannot be read, a named ae set, pc set, main body or blade centre line
// does not exist, or a section is thicker than every profile table.
// `max_rotor_diameter` is raised to twice the rotor radius when that is larger.
void init_rotor_aerodynamics(aero_rotor_type& rotor, aero_input_type& input, const aero_init_context& context,
                             double& max_rotor_diameter);

// The start-up step: every rotor of the list with the input at its position,
// in order, each announced by "Initializing of aero rotor..." and its name.
void init_aero_rotors(aero_lists& lists, const aero_init_context& context);

// Sets the rotor radius from the blade tips (the last section's position) and
// raises `max_rotor_diameter` to its diameter: for one blade the tip's distance
// from the line through the rotor centre along `axis`, for more blades the mean
// distance of the tips from their centre. A rotor with a blade without sections
// (never initialised) is left as it is.
void update_rotor_radius_from_tips(aero_rotor_type& rotor, const Eigen::Vector3d& axis, double& max_rotor_diameter);

// The rotor radius from the sections' current global positions (and
// max_rotor_diameter); with aerocalc_method 1 the free wind `wind` [m/s] is
// also handed to every section and to the induction grid, whose induction is
// recomputed with the time step `deltat` [s] of its relaxation filters.
void update_rotor_aerodynamics(aero_rotor_type& rotor, aero_input_type& input, const Eigen::Vector3d& wind,
                               double& max_rotor_diameter, double deltat);

}  // namespace multibody
