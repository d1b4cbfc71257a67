// Shape functions of the two-node Timoshenko beam element and the interpolation of
// the displacement of any material point of an element from its 12 nodal DOFs.
//
// Nodal DOFs: node 1 (ux, uy, uz, thx, thy, thz), then node 2, as in
// timoshenko_element.hpp. The bending shape functions contain the
// shear parameters of both planes, so that they match the element stiffness: the
// displacement is cubic and the cross-section rotation quadratic along the element.
#pragma once

#include "multibody/body/element_section.hpp"

namespace multibody {

// N (6 x 12): section motion (ux, uy, uz, thx, thy, thz) at distance s from node 1
// (0 <= s <= L) of the elastic axis, in element axes, from the nodal DOFs in element
// axes. Writes all 72 entries.
void timoshenko_shape_functions(double s, const element_section_type& section, const element_geometry_type& geometry,
                                matrix6x12& N);

// T (3 x 6) = [I | S]: displacement u + th x (x, y, 0) of the cross-section point
// (x, y) (measured from the elastic centre) from the section motion (u, th).
void section_offset_matrix(double x, double y, matrix3x6& T);

// P (3 x 12) = R T(x, y) N(s) blockdiag(R^T x 4): displacement in body coordinates of
// the material point (x, y, s) of the element from its nodal DOFs in body coordinates
// (R = element_frame).
void element_point_interpolation(const element_geometry_type& geometry, const element_section_type& section,
                                 const vector3& point, matrix3x12& P);

}  // namespace multibody
