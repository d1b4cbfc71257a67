#pragma once
// The aerodynamic part of the model translation: the calculation points of
// the first blade of the aerodynamic rotor become sections on the elements
// of the rotor substructure's last body (the blade), with their geometry in
// element coordinates and spline tables of the profile coefficients; the
// aerodynamic settings of the linear model; the flap input; the rotor fields
// and aerodynamic points of every operational point; the list of sections
// on each blade element.
//
// Blade section k + 1 of the rotor becomes linear-model section k,
// k = 1..Ns with Ns = (sections of blade 1) - 2: the root and the tip
// section carry none. The blade is formulated once; the further blade
// instances repeat it.
//
// Frames: the multibody global frame turns into the linear model's by
// F = diag(-1, 1, -1); the rotor substructure's frame in global
// coordinates is the product of the three chained substructure frames.
#include "computation/model/translation_context.hpp"

namespace computation {

// Stage 12: blade instances and counts, the aerodynamic records of the
// rotor's bodies, the aerodynamic settings, the blade's sections and the
// flap input. Fails when blade 1 has fewer than three sections or its
// sections are not on the last body of the rotor substructure.
void build_blade_aerodynamics(translation_context& context);

// Stage 12, settings: air density (1.225 with a warning when the wind block
// gives none), the steady state's tip-correction and induction switches,
// the constants of the linear section model.
void set_aerodynamic_settings(translation_context& context, const multibody::aero_input_type& input);

// Stage 12, flap input: the flap gradient table, the flap count of the
// blade and every section's flap, the effective number of flap inputs; the
// warnings when flaps or flap inputs are given without an active flap model.
void load_flap_input(translation_context& context, const multibody::aero_input_type& input,
                     const multibody::aero_blade_type& blade);

// Stage 13: wind speed, pitch, rotor speed, rotor radius and the
// aerodynamic points with their chord systems at every point 0..nop;
// section_s; the sections of each blade element. Fails when a section lies
// outside the element it is listed on.
void prepare_rotor_operating_points(translation_context& context);
void build_blade_element_lists(translation_context& context);

}  // namespace computation
