#pragma once
// Body matrices: the external coupling matrices that other parts of the
// library attach to a body, the definiteness test of a matrix, the body's
// rigid-body inertia about a point, and the assembly of a body's mass, damping
// and stiffness matrices with its Newmark effective matrix.
//
// Block views of an n x n coupling matrix (r = n_reference_dofs): reference
// (rows and columns 1..r), elastic-reference (rows r+1..n, columns 1..r),
// reference-elastic and elastic.
#include <cstdint>

#include "multibody/body/structure_body.hpp"

namespace multibody {

struct newmark_type;

// Each allocates its n x n matrix (zero) once; a second call keeps what the
// first call's users have written.
void allocate_body_external_stiffness(structure_body_type& body);
void allocate_body_external_damping(structure_body_type& body);
void allocate_body_external_mass(structure_body_type& body);
// Allocates added_mass and added_mass_body_axes.
void allocate_body_added_mass(structure_body_type& body);

// True when the real parts of the eigenvalues of the n x n matrix (leading
// dimension lda) are not all of one sign, a zero counted as positive: the
// matrix fails. A matrix with an Inf or NaN entry fails at once, before any
// eigenvalue solve; a failed eigenvalue solve also fails the test.
bool check_matrix_definite(int n, const double* a, int lda);

// True when every entry of the n x n matrix (leading dimension lda) is finite.
bool matrix_entries_finite(int n, const double* a, int lda);

// The body's rigid-body mass matrix about the point P (global) for the velocity
// of P and the angular velocity, both in global axes, from mass_rr as the last
// assembly left it.
matrix6 body_inertia_about_point(const structure_body_type& body, const vector3& point);

// Forms the body's matrices (see the implementation for the order of work):
// on the first call (matrices_pending) the elastic stiffness, damping and mass
// matrices, the effective elastic block and its factor (band Cholesky when
// newmark.symmetry is 1, else LU), and the definiteness test of the three
// elastic matrices; on every call the reference-frame mass terms, the
// velocity-dependent inertia forces, gravity loads (added to the load vector)
// and the reference and coupling blocks of the effective matrix.
//
// frame_step is handed to update_body_frame; update_elements repeats the
// element inertia updates on calls after the first.
//
// A mass, damping or stiffness matrix that fails the definiteness test logs
// "*** ERROR *** MATRIX IS NOT DEFINITE: ... IN BODY: <name>" and throws
// numerics::model_error. One with a non-finite entry fails it before the
// effective matrix is factored, after a line naming the matrix.
void assemble_body_matrices(structure_body_type& body, bool frame_step, bool update_elements,
                            const newmark_type& newmark);

}  // namespace multibody
