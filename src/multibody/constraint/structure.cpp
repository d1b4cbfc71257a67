/*
 * Adds default bodies and constraints at the list ends and takes each count from its list's size,
 * keeping the two equal.
 */
#include "multibody/constraint/structure.hpp"

namespace multibody {

void append_body(structure_type& structure) {
    structure.bodies.emplace_back();
    structure.n_bodies = static_cast<std::int32_t>(structure.bodies.size());
}

void append_constraint(structure_type& structure) {
    structure.constraints.emplace_back();
    structure.n_constraints = static_cast<std::int32_t>(structure.constraints.size());
}

}  // namespace multibody
