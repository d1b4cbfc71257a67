#pragma once
// The few quantities of a structure body that the constraint set-up reads,
// in the numbering of the constraint code: coordinates q(1..ndof) 1-based,
// nodes 1 .. nelements + 1.
#include <cassert>
#include <cstdint>

#include <Eigen/Core>

#include "multibody/body/structure_body.hpp"

namespace multibody::constraint_detail {

inline std::int32_t body_ndof(const structure_body_type& body) { return body.n_dofs; }

inline std::int32_t body_nelements(const structure_body_type& body) { return body.n_elements; }

// A: body-frame components to global ones.
inline const Eigen::Matrix3d& body_orientation(const structure_body_type& body) { return body.body_rotation_matrix; }

// q(i), 1-based; 0 for an entry the body's vector does not hold yet.
inline double body_coordinate(const structure_body_type& body, std::int32_t i) {
    if (i < 1 || i > body.displacements.size()) return 0.0;
    return body.displacements(i - 1);
}

// The undeformed position of node n in the body frame, from the element
// table: element n's first node, or for n = nelements + 1 the end of the last
// element.
inline Eigen::Vector3d element_table_node_position(const structure_body_type& body, std::int32_t n) {
    assert(n >= 1 && n <= body.n_elements + 1 && body.n_elements >= 1);
    if (n > body.n_elements) {
        const auto& geometry = body.elements[n - 2].geometry;
        return geometry.r1 + geometry.r12;
    }
    return body.elements[n - 1].geometry.r1;
}

}  // namespace multibody::constraint_detail
