/*
 * Gives bodies their starting position, attitude and velocities by walking from each base body
 * along the relative orientation records. place_base_bodies sets a base body's state in full, then
 * walk_from descends through apply_next_relative_orientation, which derives body 2's state from
 * body 1's and so relies on body 1 having been written before. The applied flag in each record and
 * the rejected codes, indexed like the record list, are shared by all base orientations, so a
 * record is used at most once. check_unused_relative_orientations reads both afterwards to explain
 * what was left over.
 */
#include "multibody/topology/orientation_placement.hpp"

#include <span>
#include <string>
#include <string_view>

#include "multibody/body/structure_body.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/topology/topology.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

Eigen::Vector4d as_vector(const std::array<double, 4>& e) { return Eigen::Vector4d(e[0], e[1], e[2], e[3]); }
vector3 as_vector(const std::array<double, 3>& v) { return vector3(v[0], v[1], v[2]); }

// Euler parameters of unit length. Update_body_frame forms the rotation
// matrix without normalising, so parameters of another length would scale
// and shear the body.
Eigen::Vector4d unit_parameters(const Eigen::Vector4d& e) { return numerics::normalize_vector(e); }

// e' = 1/2 G(e)^T w with G the 3 x 4 matrix for which w = 2 G(e) e'.
Eigen::Vector4d euler_parameter_rates(const Eigen::Vector4d& e, const vector3& w) {
    // G takes w in body axes, so callers must rotate a global velocity first. For e = (1, 0, 0, 0)
    // it reduces to a zero column followed by the identity, and w = (0, 0, 2) gives rates (0, 0,
    // 0, 1).
    Eigen::Matrix<double, 3, 4> G;
    G << -e(1), e(0), e(3), -e(2),
         -e(2), -e(3), e(0), e(1),
         -e(3), e(2), -e(1), e(0);
    return 0.5 * G.transpose() * w;
}

// The lookup logs nothing for a node it does not find: the orientations
// report their missing nodes themselves, once each, so that the constraint
// that later looks up the same node logs the lookup's line once.
structure_body_type* body_by_node(structure_type& structure, const topology_type& topology, std::string_view name,
                                  std::int32_t node, std::int32_t side, std::int32_t& local_node) {
    return find_body_by_node(std::span<const main_body_type>(topology.main_bodies),
                             std::span<structure_body_type>(structure.bodies), name, node, side, local_node, false);
}

// Goes down to each body it places and climbs to the parent when a body has no record left. With
// records base-A, base-C and A-B in that order, the bodies are placed A, B, C. It ends because a
// descent uses up a record and a climb lowers depth. The tree belongs to root and is freed on
// return; only the body states and the flags stay.
void walk_from(structure_type& structure, const topology_type& topology,
               std::vector<relative_orientation_type>& relative, std::vector<char>& rejected,
               structure_body_type& base) {
    placement_node_type root;
    root.body = &base;
    placement_node_type* current = &root;
    int depth = 1;
    bool placed = true;
    while (placed) {
        placed = false;
        if (structure_body_type* body =
                apply_next_relative_orientation(structure, topology, relative, rejected, *current->body)) {
            current = &append_placement_child(*current, *body);
            ++depth;
            placed = true;
        } else if (depth >= 2) {
            // Depth is 1 at the root, which has no parent, so requiring at least 2 keeps current
            // from becoming null.
            --depth;
            current = current->parent;
            placed = true;
        }
    }
}

}  // namespace

// The children are held through unique_ptr, so growing the vector moves only the pointers and the
// returned reference, like the parent pointer of deeper nodes, stays valid.
placement_node_type& append_placement_child(placement_node_type& node, structure_body_type& body) {
    auto child = std::make_unique<placement_node_type>();
    child->body = &body;
    child->parent = &node;
    node.children.push_back(std::move(child));
    node.n_children = static_cast<std::int32_t>(node.children.size());
    return *node.children.back();
}

// Searches from the front of the list on each call, so the walk can return to a body after a
// subtree is finished and get its next record. rejected needs at least as many entries as
// relative, since it is indexed without a check.
structure_body_type* apply_next_relative_orientation(structure_type& structure, const topology_type& topology,
                                                     std::vector<relative_orientation_type>& relative,
                                                     std::vector<char>& rejected, const structure_body_type& current) {
    for (std::size_t i = 0; i < relative.size(); ++i) {
        relative_orientation_type& record = relative[i];
        if (record.applied || rejected[i]) continue;
        std::int32_t k1 = 0;
        // This lookup runs before the comparison with current, so a bad body 1 node is marked
        // whichever body is being visited, while a bad body 2 node is found only once body 1 has
        // been reached.
        structure_body_type* b1 = body_by_node(structure, topology, record.body1_name, record.node1, 0, k1);
        if (!b1) {
            rejected[i] = rejected_body1_node;
            continue;
        }
        if (numerics::trim_trailing_blanks(b1->name) != numerics::trim_trailing_blanks(current.name)) continue;
        std::int32_t k2 = 0;
        structure_body_type* b2 = body_by_node(structure, topology, record.body2_name, record.node2, 1, k2);
        if (!b2) {
            rejected[i] = rejected_body2_node;
            continue;
        }
        record.applied = true;

        // Copies hold body 1's state as it was before body 2 is written, even if both lookups
        // return the same body.
        const matrix3 A1 = b1->body_rotation_matrix;
        const vector3 r1 = b1->displacements.head<3>();
        const vector3 v1 = b1->velocities.head<3>();
        const vector3 w1_global = A1 * b1->velocities.segment<3>(3);

        b2->euler_parameters =
            unit_parameters(numerics::euler_parameter_product(as_vector(record.euler_parameters), b1->euler_parameters));
        update_body_frame(*b2);
        b2->initial_euler_parameters = b2->euler_parameters;
        const matrix3& A2 = b2->body_rotation_matrix;

        // Body 2's origin is set so that its node k2 lands on node k1 shifted by the relative
        // position, which is given in body 1's axes. With both rotations the identity, r1 zero,
        // node k1 at (0, 0, 10), no shift and node k2 at (0, 0, 2), r2 is (0, 0, 8).
        const vector3 r2 = r1 + A1 * (body_node_position(*b1, k1) + as_vector(record.relative_position)) -
                           A2 * body_node_position(*b2, k2);
        b2->displacements.head<3>() = r2;
        // Body 1's rigid motion carried to body 2's origin: w1 = (0, 0, 1) and an offset of (10,
        // 0, 0) add (0, 10, 0) to v1.
        b2->velocities.head<3>() = v1 + w1_global.cross(r2 - r1);
        const vector3 w2 = A2.transpose() * w1_global + as_vector(record.initial_rotation_velocity);
        b2->velocities.segment<3>(3) = w2;
        b2->euler_parameter_rates = euler_parameter_rates(b2->euler_parameters, w2);
        return b2;
    }
    return nullptr;
}

void check_unused_relative_orientations(const std::vector<relative_orientation_type>& relative,
                                        const std::vector<char>& rejected) {
    bool reported = false;
    for (std::size_t i = 0; i < relative.size(); ++i) {
        const relative_orientation_type& record = relative[i];
        if (record.applied) continue;
        if (!reported) numerics::log("*** ERROR *** There are unused relative orientations in the input file - error");
        reported = true;
        // Which one, and why: a node that no body of its main body holds, or
        // body 1 never placed, so that body 2 keeps the position and rotation
        // it was created with.
        const char why = i < rejected.size() ? rejected[i] : 0;
        std::string reason;
        if (why == rejected_body1_node || why == rejected_body2_node) {
            const bool first = why == rejected_body1_node;
            reason = "no body of main body " + std::string(numerics::trim_trailing_blanks(
                                                   first ? record.body1_name : record.body2_name));
            reason += " holds node " + std::to_string(first ? record.node1 : record.node2);
        } else {
            reason = "no orientation from the base reaches that node of " +
                     std::string(numerics::trim_trailing_blanks(record.body1_name));
        }
        numerics::log("*** ERROR *** The relative orientation of body2 ", record.body2_name, " node ", record.node2,
                      " on body1 ", record.body1_name, " node ", record.node1, " was not applied: ", reason);
    }
}

void place_base_bodies(structure_type& structure, topology_type& topology) {
    // No orientation input: nothing to place and nothing to report.
    if (!topology.orientation_input) return;
    orientation_input_type& input = *topology.orientation_input;
    std::vector<relative_orientation_type>& relative = input.relative_orientations;
    std::vector<char> rejected(relative.size(), 0);
    for (const base_orientation_type& base : input.base_orientations) {
        std::int32_t local = 0;
        structure_body_type* body = body_by_node(structure, topology, base.body_name, 1, 0, local);
        if (!body) {
            numerics::log("*** ERROR *** Base node not defined - error!");
            numerics::log("*** ERROR *** The base orientation of main body ", base.body_name,
                          " was not applied: no body of main body ", base.body_name, " holds node 1");
            return;
        }
        body->euler_parameters = unit_parameters(as_vector(base.euler_parameters));
        update_body_frame(*body);
        body->initial_euler_parameters = body->euler_parameters;
        body->displacements.head<3>() = as_vector(base.initial_position);
        body->velocities.head<3>().setZero();
        // The base rotation velocity is given in global axes; bodies hold
        // theirs in body axes.
        const vector3 w = body->body_rotation_matrix.transpose() * as_vector(base.initial_rotation_velocity);
        body->velocities.segment<3>(3) = w;
        body->euler_parameter_rates = euler_parameter_rates(body->euler_parameters, w);
        // The walk reads this body's rotation, position and velocities as body 1, so it can start
        // only after they are all set.
        walk_from(structure, topology, relative, rejected, *body);
    }
    check_unused_relative_orientations(relative, rejected);
}

}  // namespace multibody
