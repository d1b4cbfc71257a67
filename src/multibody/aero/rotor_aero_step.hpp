#pragma once
// The time step of one aero rotor: rotor radius, free wind at the sections,
// rotor geometry and mean wind, induction, inflow, aerodynamic coefficients
// (static, or from the dynamic-stall model) and section loads.
//
// The step reads the sections' kinematics (position, velocity, the inflow and
// force transformations, the section frame) as they stand; filling them from
// the structure is the caller's business.
#include <Eigen/Core>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/wind/wind_block.hpp"
#include "multibody/wind/wind_model.hpp"

namespace multibody {

// Sampling of the rotor-mean wind of a BEM rotor: 12 azimuth by 4 radius positions.
inline constexpr int mean_wind_azimuths = 12;
inline constexpr int mean_wind_radii = 4;

// One call of a time step (`new_step` true on its first call). The rotor
// radius is updated always (and `max_rotor_diameter` raised to twice it when
// that is larger); with aerocalc_method 1 the rest of the step follows: the
// free wind at every section (tower shadow included; new step only), the
// induction set-up, update_rotor_geometry, the induction update with the mean
// wind, the section inflow, the coefficients by dynstall_method (0 static
// lookup, 1 first-order, 2 Beddoes, 3 flap model; other codes leave them) and
// the section loads with the load ramp `ramp` and the wind block's density.
// The clock gives the simulation time and the time step; a time step that is
// not positive and finite is refused ("*** ERROR *** Time step must be
// positive: deltat = <d>", numerics::model_error).
void update_rotor_aero_step(aero_rotor_type& rotor, aero_input_type& input, bool new_step, bool ramp,
                            wind_input& wind, const wind_clock& clock, double& max_rotor_diameter);

// The rotor-mean free wind in rotor coordinates (returned) and the sampling
// points of the induction model:
//   BEM grid: the mean of the wind (no tower shadow) over 12 x 4 points of the
//     rotor disc; every grid point gets the free wind at its place and its
//     magnitude (at least 0.01 m/s);
//   vertical-axis inflow: per level the wind frame from its mean wind, the
//     azimuth point frames and, for an active level, its radius, the points on
//     the circle at the level's height, their free wind (new step, tower
//     shadow included) and speed, and the new level mean wind; the result is
//     the last level's mean wind as it stood before this update;
//   no induction: zero.
Eigen::Vector3d update_rotor_geometry(aero_rotor_type& rotor, wind_input& wind, double simulation_time,
                                      bool new_step);

}  // namespace multibody
