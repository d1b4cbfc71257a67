#pragma once
// Kinematics of the linear model: positions and triads of every body and
// element of the three substructures at one operational point, from the
// relative triads and elongations of that point's states.
//
// Frames: each substructure has its own origin and axes, in which the chain
// of its bodies starts at the origin with the identity triad; an element's
// third axis runs along its chord from the first node to the second, which
// lies at (0, 0, length + elongation) in the element frame. The next element
// of a body is placed by its relative triad; the next body and the next
// substructure hang on the end node's cross-section (the last element's triad
// times its node2_triad, the identity when undeflected), so that a turn of
// that node turns them as it turns the next element.
#include "computation/model/linear_model.hpp"

namespace computation {

// Writes, for every substructure at point iop (0..nop): the substructure's
// chained `triad` (end triad of the preceding substructure, in that
// substructure's coordinates, times its relative triad), every body's and
// element's `triad` and `position` in substructure coordinates, and on the
// rotor the blade `tip_position` and `rotor_radius` = sqrt(x^2 + z^2) of the
// tip (y is the rotor axis). Reads only the states of point iop and the
// element lengths. A rotor whose last body has no element keeps its tip
// and radius.
void element_position_rotation(linear_model& model, int iop);

// Deflection inside an element. The nine element values, relative to the
// element frame: the first node's rotation angles (x, y, z), 0, 0 (the
// second node lies on the element's z axis), the elongation, the second
// node's rotation angles. The angles are those of numerics::t_matrix.
using element_deflection = Eigen::Matrix<double, 9, 1>;
using element_shape_matrix = Eigen::Matrix<double, 6, 9>;

element_deflection steady_state_nodal_dofs(const element_state_type& es);

// The deflection at a point of an element with shape matrix `n` (rows: the
// displacement x, y, z relative to the first node, then the cross-section
// angles; element frame): d = N q with its axial component set by z, where
// the caller passes z = (length + elongation) times the point's relative
// position (the elongation's share of the shape function is in z, not added
// a second time), so that d(1:3) is the point's position from the first
// node; r = t_matrix of
// d(4:6), the cross-section triad; nq = columns 4..9 of N (the part that the
// second node's motions drive).
void steady_state_deflection(const element_shape_matrix& n, double z, const element_deflection& q,
                             Eigen::Matrix<double, 6, 1>& d, matrix3& r, Eigen::Matrix<double, 6, 6>& nq);

// The chord systems of the blade's aerodynamic points at point iop from the
// element deflections (element frame): origin d(1:3) + R (c1, c2, 0) with c
// the section's chord_point, triad R times the section's triad; then
// chord_position_rotation. Only the rotor's last body carries sections.
void update_chord_systems(linear_model& model, int iop);

// The chord systems in rotor-substructure coordinates from their element
// frame values and the elements' positions and triads at point iop.
void chord_position_rotation(linear_model& model, int iop);

}  // namespace computation
