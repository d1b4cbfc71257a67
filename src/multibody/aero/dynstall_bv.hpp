#pragma once
// First-order dynamic stall: one lagged state per aerodynamic section, the
// dynamic separation function f. The section's lift blends the attached-flow
// line dclda (alpha - alpha0) and a fully separated lift curve Cl_fs, weighted
// by f; drag and moment are the static values.
//
// Angles are in radians; the profile grid is the one of aero_profile_type
// (point i at (i - 1) h - pi).
#include <memory>

#include "multibody/aero/aero_profile.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/dynstall_parameters.hpp"
#include "multibody/command/command_reader.hpp"

namespace multibody {

// State of one aerodynamic section, owned by the section.
struct dynstall_bv_state_type {
    double f_dyn = 0.0;      // dynamic separation function f now
    double f_st = 0.0;       // quasi-static separation function f_s at the current angle of attack
    double f_dyn_old = 0.0;  // f at the previous time step
    double f_st_old = 0.0;   // f_s at the previous time step
    double alpha0 = 0.0;     // zero-lift angle of the section's profile [rad]
    // The fully separated lift table on the profile grid: its cl array holds
    // Cl_fs; cd and cm have the same length and are never read.
    std::unique_ptr<aero_profile_type> cl_separated;
};

// Reads the dynstall_bv sub-block, its "begin" line already read, up to and
// including its "end" line ("Brennvik dynamic stall commands read with
// succes"). alfs and alrund are given in degrees. A value that cannot be read
// stops the reading of values; the rest of the sub-block is then passed over
// up to its own "end", so that the aero block goes on after it.
void read_dynstall_bv(command_file_type*& current, dynstall_bv_type& parameters);

// The zero-lift angle of a profile: from index int(n / 1.5) downwards the
// first point with Cl <= 0, then the linear zero crossing between it and the
// next point (angles rounded to single precision). When every point down to 1
// has positive lift the search ends at point 1. 0 for a profile of fewer than
// two points.
double dynstall_zero_lift_angle(const aero_profile_type& profile);

// Builds the section's state with its zero-lift angle and fully separated lift
// table; the section's profile must be filled.
void init_dynstall_bv(aero_section_type& section, const dynstall_bv_type& parameters);

// One time step (or a repeated evaluation of the step when new_step is false)
// of the section with its angle of attack and relative speed; writes its Cl,
// Cd and Cm. dt is the time step deltat of the Newmark settings [s].
void update_dynstall_bv(aero_section_type& section, bool new_step, const dynstall_bv_type& parameters, double dt);

}  // namespace multibody
