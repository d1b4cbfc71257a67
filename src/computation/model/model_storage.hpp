#pragma once
// Work storage of the linear model: the arrays that the computations fill,
// sized for the model just translated.
//
// A: per operational point and substructure the point force vector (ndofs), the
//    substructure motion matrix, on substructures 2 and 3 the base motion
//    matrices; per body the two body motion matrices and the mode basis; per
//    element the derivative tables (here: the generator storage of the point
//    and the element's evaluation record, see kinematic_derivatives.hpp).
// B: the base-frame derivative tables of substructures 2 and 3.
// C: per point TM, G, C, TK, TK_ELAS (ndofs square; PHI is made elsewhere),
//    made by point_structural_matrices when a run first sets the point up:
//    five ndofs-square matrices per point would otherwise hold most of the
//    model's memory before anything is computed.
// D: with a blade count other than 3 or with external systems, the system of
//    N = ndofs_n + ndofs_esys DOFs: TM_full, G_full, TK_full, TK_ELAS_full,
//    esys_constraint_matrix, dependent_dof_selection, independent_dof_selection,
//    dof_transformation.
// E: steady_structural_force, steady_aero_force, TK_SF, the linear aerodynamic
//    matrices and bearing_moment_tmat.
// Extents below zero give empty arrays. Arrays are zeroed when made.
#include "computation/model/linear_model.hpp"

namespace computation {

// Creates A, B, D and E for the model's counts and evaluates the derivative tables of
// every point and of the base frames. A failed allocation logs
// "Error: Not enough memory for the linear model." and returns false; the
// model must then not be used.
bool allocate_matrices(linear_model& model);

// The structural matrices of point op, with each of TM, G, C, TK and TK_ELAS
// that is not ndofs square yet (a point no run has set up) made so, zero; the
// others keep what they hold. What a run reads from them therefore never depends on whether an
// earlier run made them.
structural_matrices_type& point_structural_matrices(linear_model& model, int op);

// Releases C (and PHI), D and E and clears blade_damping_ready and
// turbine_damping_ready; the substructures and their states stay.
void deallocate_matrices(linear_model& model);

// Releases the whole linear structure: every state with its arrays, the
// bodies, node tables, aerodynamic records, base-frame tables and the DOF map.
void deallocate_model(linear_model& model);

// Bytes held by the arrays of the linear model (A to E, the records' arrays
// and the derivative storage); used to report the model's memory.
std::size_t linear_model_bytes(const linear_model& model);

}  // namespace computation
