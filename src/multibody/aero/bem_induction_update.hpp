#pragma once
// Time-step blade-element-momentum (BEM) induction of an aero rotor on its
// induction grid: per grid point the loads of the two blades around its
// azimuth give thrust and torque coefficients, hence axial, tangential and
// radial induction, corrected for wake skew and yaw and lagged by the far-
// and near-wake dynamic-inflow filters; every section then takes the induced
// velocity of its station interpolated to its own azimuth.
//
// Frames as for the grid: rotor coordinates p = rotor_frame (x - rotor_center),
// component 2 axial; F(psi) the azimuth frame (tangential, axial, radial).
#include <array>

#include <Eigen/Core>

#include "multibody/aero/aero_rotor.hpp"

namespace multibody {

// One update. `wind` is the rotor-mean free wind in rotor coordinates,
// `load_factor` scales the section loads (1 for plain BEM, 2.7 / nblades
// beside the near wake), `deltat` [s] the time step of the inflow filters and
// `simulation_time` [s] the clock of the start-up ramps (the thrust fades in
// between 5 and 10 s; the filter time constants shrink to 5 % between the
// grid's ramp times). A new step refreshes the grid frames and commits the
// filters; a repeated call of the same step filters again from the committed
// values.
//
// Where the axial wind vanishes or reverses (cross flow), the time-constant
// scale uses max(|wind2|, 0.01) and a time constant that comes out negative or
// not finite is taken as 0 (no lag), so that the filters stay bounded.
//
// The grid must exist with its interpolation set up; a blade whose section
// count differs from the grid's station count is refused (logged,
// numerics::model_error): every station reads section j of every blade.
void update_bem_induction(aero_rotor_type& rotor, const aero_input_type& input, bool new_step,
                          const Eigen::Vector3d& wind, double load_factor, double deltat, double simulation_time);

// Axial induction factor of the update before the skew factor: the a-CT cubic
// k0 + k1 CT + k2 CT^2 + k3 CT^3, continued from CT = 2.5 on by its tangent
// there (the steady balance continues it by a fixed line instead).
double bem_axial_induction(double ct, const std::array<double, 4>& k);

// Arithmetic mean of the global induced velocity of all grid points, in rotor
// coordinates; zero without a grid.
Eigen::Vector3d mean_induced_velocity(const aero_rotor_type& rotor);

// Azimuth of the section about the rotor axis, atan2(p1, p3) in (-pi, pi]; 0
// within 1e-6 of the axis.
double section_azimuth(const aero_rotor_type& rotor, const aero_section_type& section);

}  // namespace multibody
