#pragma once
// Blade-element momentum solution of the rotor's steady state at one
// operational point, on the blade as currently deflected: induction factors,
// inflow angle, angle of attack and section loads of every aerodynamic point,
// stored in the point's aero_point_type.
//
// Frame: the rotor substructure's, y the rotor axis and the wind direction,
// z along the undeflected blade. Wind (0, V, 0), rotation (0, Omega, 0).
// The axial induction follows the section's cubic relation to the local
// thrust coefficient (divided by the tip-loss factor); the tangential
// induction the local torque. Both are relaxed towards their new values and
// start from the values the records hold, so successive calls continue from
// the last solution.
#include "computation/model/linear_model.hpp"
#include "multibody/command/analysis_settings.hpp"
#include "multibody/command/korvalin2.hpp"

namespace computation {

// Solves every point of operational point op; sets the state's mean axial
// induction. Uses the BEM tolerance, iteration limit and relaxation of
// `limits` and the induction and tip-correction switches of `settings`.
// Returns false (error flag) when a point exceeds the iteration limit: that
// point and the later ones keep the previous pass, and the mean induction is
// not updated.
bool compute_bem_solution(linear_model& model, int op, const multibody::steady_state_limits& limits,
                          const multibody::analysis_settings& settings);

}  // namespace computation
