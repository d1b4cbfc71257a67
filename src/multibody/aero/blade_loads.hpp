#pragma once
// Quantities along one blade of an aero rotor from its per-section state: the
// blade's azimuth frame, the section nearest to a spanwise radius, the load
// per span at a radius, and the aerodynamic force and moment integrated from a
// radius to the tip. None of them changes the rotor.
//
// Spanwise radius s is the section's `distance` along the blade centre line;
// sections run root to tip by increasing s. The global force and moment per
// span of section k are F_k = S_k f_k and M_k = S_k m_k, with S_k the
// section's `frame` (section axes -> global) and f_k, m_k its `force` and
// `moment` (section axes). Integrals use the trapezoid rule over the section
// radii, which is exact for loads that vary linearly between sections.
#include <span>

#include <Eigen/Core>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/topology/blade_c2_def.hpp"

namespace multibody {

// Q: the rotor's reference_frame with each column turned about its second
// column (the rotor axis) by psi = atan2(u1, u3), u = rotor_frame * the
// reference vector of blade j (1-based); qt its transpose. The section number
// has no effect (every section of a blade shares the blade's frame).
void compute_blade_azimuth_frame(const aero_rotor_type& rotor, int blade, int section, Eigen::Matrix3d& q,
                                 Eigen::Matrix3d& qt);
// The same with psi = 0 when the reference vector lies along the rotor axis
// (sqrt(u1^2 + u3^2) < 1e-6, single-precision constant).
void compute_blade_azimuth_frame_guarded(const aero_rotor_type& rotor, int blade, Eigen::Matrix3d& q,
                                         Eigen::Matrix3d& qt);

// The section (1..n) nearest to radius r: n at or beyond the last section, 1
// at or below the first, otherwise the nearer of the two around r (the outer
// one exactly midway).
int find_section_index(const aero_blade_type& blade, double r);

// Integral over a segment of length l of the product of two quantities that
// vary linearly, from a1 to a2 and from b1 to b2.
double integrate_linear_product(double a1, double a2, double b1, double b2, double l);
// Integral over a segment of length l of r x F, the arm going linearly from r1
// to r2 and the force per length from f1 to f2.
Eigen::Vector3d integrate_linear_moment(const Eigen::Vector3d& f1, const Eigen::Vector3d& f2,
                                        const Eigen::Vector3d& r1, const Eigen::Vector3d& r2, double l);

// Global aerodynamic force of the blade outboard of radius r0 [N]; zero at or
// beyond the last section and on a blade of one section. Below the first
// section the load is extrapolated linearly from sections 1 and 2.
Eigen::Vector3d integrate_section_force(const aero_blade_type& blade, double r0);
// Global load per span at r0 [N/m]: the mean of the load interpolated at r0
// and that of the next section outward. Zero at or beyond the last section and
// on a blade of one section.
Eigen::Vector3d average_section_load(const aero_blade_type& blade, double r0);
// Global moment [Nm] about the blade's point at radius r0 of the aerodynamic
// loads outboard of it. The point is the blade's centre line at r0 / s_n (the
// blade_c2_def line of blade j when its link names "blade_c2_def", otherwise
// the centre line of the main body it names), carried into global axes with
// the frame of the section at or inboard of r0; arms are measured from the
// first section. Zero at or beyond the last section and on a blade of one
// section. A link to a main body that does not exist, or without a centre
// line, and a missing blade centre line are refused (logged, model_error).
Eigen::Vector3d integrate_blade_load(const aero_rotor_type& rotor, const aero_input_type& input,
                                     std::span<main_body_type> main_bodies,
                                     std::span<blade_c2_def_type> blade_centre_lines, int blade, double r0);

}  // namespace multibody
