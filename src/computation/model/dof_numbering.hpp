#pragma once
// Degrees of freedom of the linear model.
//
// Six DOFs per element end node (translations x, y, z, then rotations x, y,
// z of the element's second node, in the element frame) and one per bearing
// (its rotation); three reduced coordinates per element and one per
// bearing. Numbering runs over substructures 1, 2 and one blade of 3; within
// a body the bearings come first, then the elements in order. The further
// blade instances follow the first at a stride of the rotor's ndofs.
#include "computation/model/linear_model.hpp"

namespace computation {

// Stage 9: numbers DOFs, reduced coordinates and bearings into the records,
// builds dof_map (1..ndofs_one) and sets ndofs_one, nfree_bearings and
// nbearings (one blade) of the dimensions. The first_aero_section of the
// blade's element DOFs is left for set_first_aero_sections.
void number_dofs(linear_model& model);

// The blade-instance counts: nblades (the aerodynamic rotor's), the rotor's
// nextra_blades, ndofs3, ndofs_n, nphis3, nphis_n, nbearings, nbearings_n.
// Call once, after number_dofs.
void set_blade_instance_counts(linear_model& model, int nblades);

// The aerodynamic index of the blade's element DOFs, once the blade's
// elements know their sections (naero_sections, aero_section): the first
// section on the element or further out, Ns + 1 when there is none.
void set_first_aero_sections(linear_model& model, int naerosections);

// Zeroes the rotor's three blade-instance blocks of `m`, a matrix over the
// turbine's DOFs: for instance b = 0, 1, 2 the rows and columns
// first_dof + b * ndofs onwards, ndofs of each. The rest of `m` is kept.
void clear_blade_instance_blocks(const substructure_type& rotor, Eigen::MatrixXd& m);

}  // namespace computation
