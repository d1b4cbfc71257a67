#pragma once
// Coupling matrices of a structure-to-load link: the stiffness, damping and
// mass that a motion-dependent load model (soil springs and their damping)
// puts on the bodies of its link, formed by forward finite differences.
//
// For each body of the link, in order, the link's loads are evaluated once as
// they are (update_link_kinematics, the load routine, distribute_link_loads,
// apply_link_point_loads) and once per degree of freedom with that DOF
// perturbed by 1e-6; column j of the coupling matrix is minus the change of
// the body's load vector per unit perturbation. A body of n DOFs costs n + 1
// calls of the load routine.
//
// The rotation coordinates of a body (DOFs 4..6) are small turns about its
// own axes, and its load vector holds the moment in body axes; the stiffness
// operation therefore turns the body by 1e-6 about body axis k, R(q0) R(dq),
// through its Euler parameters and rotation matrix. The velocity and
// acceleration entries 4..6 (angular velocity and acceleration in body axes)
// are perturbed like every other entry.
//
// Symmetry setting 1 (the newmark `symmetry`, default) adds (K + K^T) / 2 to
// the body's external matrix, any other setting K. The link keeps K for each
// body (body_coupling_type); repeating an operation on a link first removes
// exactly what its previous run added.
//
// Every body of the link ends with its state, Euler parameters, rotation
// matrix and load vector as before the call (the load vectors of all the
// link's bodies are restored: an evaluation distributes loads onto each of
// them). The sections' kinematics and loads are left as the last perturbed
// evaluation set them. The load routine must not call these operations.
#include <functional>

#include "multibody/loads/load_link.hpp"

namespace multibody {

// Recomputes the section loads of every element of one load kind from the
// sections' current kinematics.
using link_load_routine = std::function<void()>;

void link_stiffness_matrix(load_link_type& link, const link_load_routine& load_routine, int symmetry);
void link_damping_matrix(load_link_type& link, const link_load_routine& load_routine, int symmetry);
void link_mass_matrix(load_link_type& link, const link_load_routine& load_routine, int symmetry);

}  // namespace multibody
