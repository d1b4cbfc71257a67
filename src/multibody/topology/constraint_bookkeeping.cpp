/*
 * Sizes the structure's lists and lays out the storage of its constraint equations. The lists are
 * filled first, by dimension_structure or the push functions; count_constraint_equations then
 * totals the equations, and allocate_constraint_matrices sizes the square system from that stored
 * total. Each constraint's lambda is a view into constraint_multipliers, so reallocating that
 * vector elsewhere would leave the views dangling.
 */
#include "multibody/topology/constraint_bookkeeping.hpp"

#include <algorithm>

#include "multibody/constraint/structure.hpp"

namespace multibody {

void count_constraint_equations(structure_type& structure) {
    std::int32_t total = 0;
    for (const constraint_type& constraint : structure.constraints) total += constraint.neq;
    structure.n_constraint_equations = total;
    const Eigen::Index size = std::max<std::int32_t>(0, total);
    // Entries stay uninitialised, unlike the multipliers below, so they must be written before
    // they are read.
    structure.multiplier_increments = Eigen::VectorXd(size);
    structure.constraint_multipliers = Eigen::VectorXd::Zero(size);
    Eigen::Index start = 0;
    for (constraint_type& constraint : structure.constraints) {
        const Eigen::Index count = std::max<std::int32_t>(0, constraint.neq);
        // With neq 3 and 2 the vector has 5 entries, and the sections start at 0 and 3.
        constraint.lambda = std::span<double>(structure.constraint_multipliers.data() + start,
                                               static_cast<std::size_t>(count));
        start += count;
    }
}

void allocate_constraint_matrices(structure_type& structure) {
    const Eigen::Index size = std::max<std::int32_t>(0, structure.n_constraint_equations);
    structure.multiplier_matrix = Eigen::MatrixXd(size, size);
    structure.multiplier_rhs = Eigen::VectorXd(size);
}

void dimension_structure(structure_type& structure) {
    structure.bodies = std::vector<structure_body_type>(static_cast<std::size_t>(std::max(0, structure.n_bodies)));
    structure.constraints =
        std::vector<constraint_type>(static_cast<std::size_t>(std::max(0, structure.n_constraints)));
    structure.extra_records =
        std::vector<structure_extra_record>(static_cast<std::size_t>(std::max(0, structure.n_extra_records)));
    for (std::size_t i = 0; i < structure.bodies.size(); ++i)
        structure.bodies[i].body_number = static_cast<std::int32_t>(i + 1);
}

namespace {

// Grows to count + 5 records of capacity when the list is full, then appends.
template <class Record>
Record& push_record(std::vector<Record>& list, std::int32_t& count) {
    // The count must equal the list's size, as it alone decides when to grow.
    const auto n = static_cast<std::size_t>(count);
    // At 5 records with capacity 5, this reserves 10, so the next four pushes move nothing.
    if (list.capacity() < n + 1) list.reserve(n + 5);
    list.emplace_back();
    ++count;
    return list.back();
}

}  // namespace

structure_body_type& push_body(structure_type& structure) { return push_record(structure.bodies, structure.n_bodies); }

// The new constraint gets its multiplier section only when count_constraint_equations runs again.
constraint_type& push_constraint(structure_type& structure) {
    return push_record(structure.constraints, structure.n_constraints);
}

}  // namespace multibody
