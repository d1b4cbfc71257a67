#pragma once
// The two per-rotor sweeps of the aerodynamic time step over every section of
// every blade: the inflow (relative speed and angle of attack from the
// velocities at the section) and the loads (lift, drag and pitching moment
// per span from the coefficients, and the section force and moment, faded in
// over the start of a simulation).
#include "multibody/aero/aero_rotor.hpp"

namespace multibody {

// Start and end of the load ramp [s].
inline constexpr double load_ramp_start = 5.0;
inline constexpr double load_ramp_end = 10.0;

// Per section: w = free_wind + induced_velocity - structural_velocity (global),
// v = velocity_transform * w, relative_speed = sqrt(v1^2 + v2^2) (the
// spanwise component ignored) and angle_of_attack = atan2(v2, -v1).
void compute_section_inflow(aero_rotor_type& rotor);

// The ramp factor at time t [s]: 0 before load_ramp_start, 1 from
// load_ramp_end on, sin^2 between; 1 at every t when the ramp is switched off.
double load_ramp_factor(bool ramp, double t);

// Per section, with q = rho V^2 / 2 and chord c of its profile: lift = q c Cl,
// drag = q c Cd, pitching_moment = q c^2 Cm; the section force (section axes)
// f (L sin alpha - D cos alpha, L cos alpha + D sin alpha, 0) and moment
// (0, 0, f M) + half_chord_arm x force, f the load ramp factor at
// `simulation_time` [s]. `density` rho [kg/m^3] is the wind block's (0
// without one, which gives no loads).
void compute_section_loads(aero_rotor_type& rotor, bool ramp, double density, double simulation_time);

}  // namespace multibody
