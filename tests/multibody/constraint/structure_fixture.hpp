#pragma once
// Small hand-built structures for the constraint tests: straight main bodies
// cut into bodies of beam elements, each body placed with a given frame, as
// the structure build leaves them (no section data needed).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/main_body.hpp"
#include "multibody/constraint/constraint.hpp"
#include "multibody/constraint/structure.hpp"

namespace k2test {

struct structure_fixture {
    std::vector<multibody::main_body_type> main_bodies;
    multibody::structure_type structure;

    // A straight main body: elements of the body-frame vector `step`, cut
    // into bodies of the given element counts. Every body has the frame A;
    // body 1's origin is `origin`, each further body starts at the end of the
    // one before. Returns the 0-based index of its first body.
    int add_main_body(const std::string& name, const std::vector<int>& elements_per_body, const Eigen::Vector3d& origin,
                      const Eigen::Matrix3d& A = Eigen::Matrix3d::Identity(),
                      const Eigen::Vector3d& step = Eigen::Vector3d(0.0, 0.0, 1.0)) {
        multibody::main_body_type main_body;
        main_body.name = name;
        main_body.nbodies = static_cast<std::int32_t>(elements_per_body.size());
        main_body.nnodes = 1;
        const int first = static_cast<int>(structure.bodies.size());
        Eigen::Vector3d body_origin = origin;
        for (int n : elements_per_body) {
            multibody::append_body(structure);
            multibody::structure_body_type& body = structure.bodies.back();
            body.name = name;
            body.n_elements = n;
            body.n_elastic_dofs = 6 * n;
            body.n_reference_dofs = 6;
            body.n_dofs = 6 * n + 6;
            body.elements.resize(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k) {
                body.elements[k].geometry.r1 = k * step;
                body.elements[k].geometry.r12 = step;
                body.elements[k].geometry.length = step.norm();
            }
            body.body_rotation_matrix = A;
            body.displacements = Eigen::VectorXd::Zero(body.n_dofs);
            body.displacements.head<3>() = body_origin;
            main_body.body_indices.push_back(static_cast<std::int32_t>(structure.bodies.size() - 1));
            main_body.nnodes += n;
            body_origin += A * (n * step);
        }
        main_body.n_body_indices = static_cast<std::int32_t>(main_body.body_indices.size());
        main_bodies.push_back(main_body);
        return first;
    }

    multibody::structure_body_type& body(int index) { return structure.bodies[static_cast<std::size_t>(index)]; }
    multibody::constraint_type& constraint(int number) { return structure.constraints[static_cast<std::size_t>(number - 1)]; }
};

// Global position of the node a constraint holds on its body k (0-based):
// r_k + A_k node_pos_k.
inline Eigen::Vector3d held_point(const multibody::constraint_type& c, int k) {
    return c.body[k]->displacements.head<3>() + c.body[k]->body_rotation_matrix * c.node_pos.col(k);
}

}  // namespace k2test

namespace k2test {

// The largest residual of a constraint's geometric equations at the present
// body state, for the types the fixed constraints and bearings make: type 2
// and 3 the change of the held coordinates, type 4 the distance of the two
// held points, type 6 the dot product of the two body-fixed vectors (a single
// body's against the fixed ground vector).
inline double start_residual(const multibody::constraint_type& c) {
    using Eigen::Vector3d;
    switch (c.type) {
    case multibody::fixed_body_coordinate:
        return std::abs(c.body[0]->displacements(c.direction - 1) - c.param[0]);
    case multibody::fixed_body_frame: {
        double r = 0.0;
        for (int i = 0; i < 6; ++i) r = std::max(r, std::abs(c.body[0]->displacements(i) - c.param[i]));
        return r;
    }
    case multibody::coincident_nodes:
        return (held_point(c, 0) - held_point(c, 1)).norm();
    case multibody::perpendicular_vectors: {
        const Vector3d v1 = c.body[0]->body_rotation_matrix * c.axis.col(0);
        const Vector3d v2 = c.nbodies == 2 ? Vector3d(c.body[1]->body_rotation_matrix * c.axis.col(1))
                                           : Vector3d(c.param[3], c.param[4], c.param[5]);
        return std::abs(v1.dot(v2));
    }
    default:
        return 0.0;
    }
}

}  // namespace k2test
