#pragma once
// The hydrodynamic added mass of a hydro element: the water that its
// submerged part drags along with the structure's own acceleration, as a mass
// matrix on the bodies that carry it (their added-mass matrix in body axes).
//
// Per unit length a section adds m_k = rho (a_k A_am + A_in) along its local x
// and y axes (k = 1, 2): the coefficient multiplies the added-mass area, the
// flooded area moves with the member as it is. At the sections with a point
// added-mass coefficient C, a point mass 0.5 rho C (pi/6) D^3 acts along the
// section's own axis. Along the main body the tensors are interpolated
// linearly and integrated over the part below the mean water level (global z
// greater than `mwl`) with a 4-point Gauss rule, then projected on each
// body's reference and nodal degrees of freedom.
#include <Eigen/Core>

#include "multibody/loads/hydro_records.hpp"

namespace multibody {

struct load_link_type;

// F diag(m1, m2, 0) F^T: the added-mass tensor per unit length of a section
// with frame F (columns: section axes).
Eigen::Matrix3d section_added_mass_tensor(const Eigen::Vector2d& m, const Eigen::Matrix3d& frame);

// Adds the element's added mass to the added-mass matrices (body axes) of the
// bodies its link covers below the mean water level, allocating them when
// missing. A dry element adds and allocates nothing. A link whose node lies on
// another body or element than the point before it stops the model
// (numerics::model_error after "ERROR in hydroload_addedmass: body mismatch"
// or "... element mismatch").
void hydroload_addedmass(const load_link_type& link, const hydro_element_type& element,
                         const water_properties_type& water);

}  // namespace multibody
