#pragma once
// Linear motion matrices: DOF vectors to the small motion of nodes, written in
// a body's own frame.
//
// Node motion for a body with triad T and a derivative record (dE, dx) of a
// node: translation T^T dx along the body axes, small rotation angles
// linear_euler_angles(dE, T) about the body's x, y, z axes. At an element's
// second node the translation is T^T (dx + L dE e3), dE and dx those of the
// element's first node and L its length (the elongation is not added).
// Six rows per node: translations x, y, z, then rotations x, y, z.
#include <Eigen/Dense>

#include "computation/model/linear_model.hpp"

namespace computation {

// Writes node_motion_matrix (6 nelem square: rows per element's second node,
// columns per element end-node DOF of the body) and linear_motion_matrix
// (3 nelem x 6 nelem: translation x, y and rotation z of each second node) of
// body ibody of substructure isub at point iop. Bearings and other bodies'
// DOFs have no columns.
void create_linear_body_motion_matrix(linear_model& model, int isub, int iop, int ibody);

// Writes motion_matrix of substructure isub at point iop: per body six rows
// for its first node and six per element's second node; one column per DOF of
// one instance of the substructure (column k - first_dof for DOF k).
void create_linear_substructure_motion_matrix(linear_model& model, int isub, int iop);

// isub = 2, 3: column k - 1 of base_position_derivatives (3 rows) and
// base_triad_derivatives (9 rows) of the state at iop := the derivative of
// the substructure's base origin and triad per carrier DOF k. isub = 1: nothing.
void create_linear_substructure_base_motion_matrix(linear_model& model, int isub, int iop);

// Node motion of DOF vectors: x holds, column by column, the DOFs of
// substructures isub..3 one after another (the rotor's three instances one
// after the other). Per substructure and instance the slice is multiplied by
// the substructure's motion matrix and the first n values of the product
// (n = the slice's length) go to the same slice of y.
void linear_motion_of_substructure(linear_model& model, int isub, int iop,
                                   const Eigen::Ref<const Eigen::MatrixXcd>& x, Eigen::Ref<Eigen::MatrixXcd> y);

}  // namespace computation
