#pragma once
// The built multibody structure of a model: every body of every main body
// (main body after main body, each main body's bodies in order along it) and
// every constraint in the order of its creation, with the constraint equation
// arrays of the structure.
//
// Bodies are built first and constraints afterwards; a constraint holds its
// bodies by address, so the body list must not grow once constraints exist.
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/structure_body.hpp"
#include "multibody/constraint/constraint.hpp"

namespace multibody {

// Records of the structure's third list: nothing in the program reads or
// writes them; dimension_structure only sizes the list.
struct structure_extra_record {};

struct esys_list;

struct structure_type {
    std::int32_t n_bodies = 0;
    std::int32_t n_constraints = 0;
    std::int32_t n_extra_records = 0;
    std::vector<structure_body_type> bodies;     // bodies[i - 1] is body i
    std::vector<constraint_type> constraints;    // constraints[i - 1] is constraint i
    std::vector<structure_extra_record> extra_records;
    // The model's running element counter: every element built gets the next
    // number, from 1.
    std::int32_t element_counter = 0;

    // Constraint equation arrays (count_constraint_equations,
    // allocate_constraint_matrices). Each constraint's section is a view into
    // constraint_multipliers.
    std::int32_t n_constraint_equations = 0;
    Eigen::VectorXd constraint_multipliers;
    Eigen::VectorXd multiplier_increments;
    Eigen::MatrixXd multiplier_matrix;
    Eigen::VectorXd multiplier_rhs;

    // Work of multiply_system_matrix, kept until its next call: the offset of
    // every body in the global coordinate numbering (by list position) and the
    // global Jacobian (all bodies' coordinates x all constraint equations).
    std::vector<std::int32_t> body_dof_offsets;
    Eigen::MatrixXd structure_jacobian;

    // The model's external systems, which the time step integrates with the
    // bodies (set by the start-up; none when null).
    esys_list* external_systems = nullptr;
};

// Appends one default body (the new last element, index n_bodies). Addresses
// of bodies taken before an append are not valid afterwards.
void append_body(structure_type& structure);

// Appends one default constraint (the new last element, index n_constraints).
void append_constraint(structure_type& structure);

}  // namespace multibody
