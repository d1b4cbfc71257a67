#pragma once
// Update of the element states after an increment of the degrees of freedom
// (the deflection step of the steady-state iteration).
//
// The deflection is held in co-rotated form: an element's frame has its third
// axis along the chord between its nodes (the second node at
// (0, 0, length + elongation)), and the cross-section triads of both nodes are
// stored relative to that frame together with their t_matrix angles (x-y-z).
// An increment moves and turns each element's second node in the element's
// current frame; the frame is rebuilt from the new chord and the mean of the
// two nodal triads, and the nodal triads are re-expressed in it.
#include <Eigen/Dense>

#include "computation/model/linear_model.hpp"

namespace computation {

// Applies the increment dq of the DOFs of one instance of substructure isub
// (entry i belongs to DOF first_dof + i) to its element states at point iop;
// then recomputes positions and triads of all substructures at that point and
// the derivative tables. The body frames do not change; the first element of a
// body takes no turn from the preceding body's end node.
void update_element_systems_and_states(linear_model& model, int isub, int iop,
                                       const Eigen::Ref<const Eigen::VectorXd>& dq);

// One element: moves the second node by u (element frame), turns its triad by
// t_matrix(r), rebuilds the frame and re-expresses the nodal triads and angles
// in it; keeps the second node's previous triad. Returns E, the new element
// frame in the old one.
Eigen::Matrix3d update_element_deflection(double length, const Eigen::Vector3d& u, const Eigen::Vector3d& r,
                                          element_state_type& es);

}  // namespace computation
