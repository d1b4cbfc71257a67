#pragma once
// Steady blade-element-momentum induction of an aero rotor from its current
// section loads, on the first azimuth row of the rotor's induction grid.
#include <array>

#include <Eigen/Core>

#include "multibody/aero/aero_rotor.hpp"

namespace multibody {

// For every radial station a fixed-point iteration balances the annulus
// momentum with the loads of section j of blade 1: relative velocity and angle
// of attack from the wind, the induced velocity and the structural velocity;
// thrust and tangential coefficients CT, CQ of the annulus; Prandtl's tip loss
// (tiploss_method 1); the a-CT cubic of the station (with the tangent line
// a = 2.3606622 + 2.1962793 (CT - 2.5) for CT >= 2.5, CT limited to +-4);
// the wake-skew factor; and a relaxation of the axial induced velocity with
// the time constant 0.1 s over the time step `deltat` (kappa = exp(-deltat /
// 0.1); deltat = 0 keeps the first pass). A station ends when the axial
// induced velocity changes by at most 1e-6 between passes, or after 1001
// passes. Every section then gets the induced velocity of its station turned
// to its own azimuth (no radial component).
//
// `wind` is the free wind in rotor coordinates (component 2 axial). The grid
// must exist and setup_induction_interpolation must have run; every blade has
// at most as many sections as the grid has stations. The grid points' free
// wind and wind speed (V0, the axial component) are set by the caller.
void compute_rotor_induction(aero_rotor_type& rotor, const aero_input_type& input, const Eigen::Vector3d& wind,
                             double deltat);

// The annulus thrust coefficient limited to [-4, 4].
double limit_thrust_coefficient(double ct);
// Axial induction factor before the skew factor: the cubic k0 + k1 CT +
// k2 CT^2 + k3 CT^3 for CT < 2.5, the line 2.3606622 + 2.1962793 (CT - 2.5)
// (single-precision constants) from 2.5 on.
double steady_axial_induction(double ct, const std::array<double, 4>& k);
// Wake-skew factor K1 C^3 + K2 C^2 + K3 C + 1 at the skew angle chi, with
// C = CT limited to 0.9 from above; 1 for chi = 0.
double skew_factor(double chi, double ct);

// F(psi): the reference_frame's columns turned about its second column by psi.
Eigen::Matrix3d rotor_azimuth_frame(const aero_rotor_type& rotor, double psi);

}  // namespace multibody
