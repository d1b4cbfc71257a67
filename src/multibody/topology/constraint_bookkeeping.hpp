#pragma once
// Bookkeeping of the structure's constraint equations: one vector of Lagrange
// multipliers for all constraint equations, in which every constraint sees its
// own run of entries (its section), the vector of multiplier increments, and
// the square multiplier system of the constrained step. Also the list
// operations that size a structure's lists at once or grow them with spare
// capacity.
#include <cstdint>

namespace multibody {

struct structure_type;
struct structure_body_type;
struct constraint_type;

// Sums the constraints' equation counts into n_constraint_equations,
// creates the multiplier vector anew (all zero) and the increment vector, and
// points each constraint's section at its entries, in list order. Sections
// set by an earlier call are replaced.
void count_constraint_equations(structure_type& structure);

// Creates the multiplier matrix (n x n) and right-hand side (n) anew, n the
// count of the last count_constraint_equations; their contents are not set.
void allocate_constraint_matrices(structure_type& structure);

// Creates the body, constraint and extra lists from the structure's three
// counts (default records; bodies numbered 1..n_bodies). The lists must not
// exist yet.
void dimension_structure(structure_type& structure);

// Appends one default record and returns it. The list grows by five records
// at a time: a push into spare capacity moves nothing, a push into a full list
// moves the records (so earlier addresses become invalid).
structure_body_type& push_body(structure_type& structure);
constraint_type& push_constraint(structure_type& structure);

}  // namespace multibody
