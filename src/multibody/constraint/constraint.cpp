#include "multibody/constraint/constraint.hpp"

#include <Eigen/Dense>

#include "multibody/constraint/body_access.hpp"
#include "multibody/external/esys_block.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

using namespace constraint_detail;

namespace {

struct type_sizes {
    std::int32_t neq;
    std::int32_t nbodies;
    std::int32_t nparam;
    bool zero_param;  // param set to 0.0 at allocation
};

// Sizes of the generic types; nullptr for a code outside the table (and for
// 100, whose sizes the creator sets).
const type_sizes* sizes_of(std::int32_t code) {
    static const type_sizes table[] = {
        {3, 1, 3, true},    // 1 fixed_node_position
        {1, 1, 1, true},    // 2 fixed_body_coordinate
        {6, 1, 6, true},    // 3 fixed_body_frame
        {3, 2, 7, true},    // 4 coincident_nodes
        {3, 2, 3, false},   // 5 equal_node_vectors
        {1, 2, 6, false},   // 6 perpendicular_vectors
        {1, 2, 0, false},   // 7 coupled_node_coordinates
        {3, 2, 1, false},   // 8 rotation_about_y_at_speed
        {3, 1, 4, false},   // 9 fixed_body_orientation
        {1, 1, 1, true},    // 10 fixed_indexed_coordinate
        {3, 2, 8, false},   // 11 rotation_about_axis_at_speed
        {1, 2, 16, false},  // 12 bearing_at_speed
        {1, 2, 16, false},  // 13 bearing_at_angle
    };
    if (code >= 1 && code <= 13) return &table[code - 1];
    return nullptr;
}

bool keeps_preset_nbodies(std::int32_t code) {
    return code == perpendicular_vectors || code == bearing_at_speed || code == bearing_at_angle;
}

// Position of node n of a body in its frame for the coincident-nodes set-up:
// zero at node 1 (the frame origin) whatever the element table holds.
Eigen::Vector3d attachment_position(const structure_body_type& body, std::int32_t n) {
    if (n == 1) return Eigen::Vector3d::Zero();
    return element_table_node_position(body, n);
}

Eigen::Vector3d param3(const constraint_type& c, int first) {
    return Eigen::Vector3d(c.param[first - 1], c.param[first], c.param[first + 1]);
}

void set_param3(constraint_type& c, int first, const Eigen::Vector3d& v) {
    c.param[first - 1] = v(0);
    c.param[first] = v(1);
    c.param[first + 1] = v(2);
}

}  // namespace

const std::array<Eigen::Matrix3d, 3>& axis_skew_table() {
    static const std::array<Eigen::Matrix3d, 3> table = {
        numerics::skew_matrix(Eigen::Vector3d::UnitX()),
        numerics::skew_matrix(Eigen::Vector3d::UnitY()),
        numerics::skew_matrix(Eigen::Vector3d::UnitZ()),
    };
    return table;
}

void allocate_constraint(constraint_type& c, std::int32_t code) {
    c.type = code;
    if (code == 0) return;
    const type_sizes* sizes = sizes_of(code);
    if (sizes) {
        c.neq = sizes->neq;
        if (!keeps_preset_nbodies(code) || c.nbodies == 0) c.nbodies = sizes->nbodies;
    }
    if (sizes || code == dll_constraint) {
        const auto blocks = static_cast<std::size_t>(c.nbodies + (code == dll_constraint ? c.nesys : 0));
        c.jac.assign(blocks, Eigen::MatrixXd());
        c.jac_fd.assign(blocks, Eigen::MatrixXd());
        if (c.nbodies > 0) c.body.assign(static_cast<std::size_t>(c.nbodies), nullptr);
        if (code == dll_constraint) {
            if (c.nesys > 0) c.esys.assign(static_cast<std::size_t>(c.nesys), nullptr);
            c.node.assign(static_cast<std::size_t>(c.nbodies + c.nesys), 0);
        }
        c.g.assign(static_cast<std::size_t>(c.neq), 0.0);
        if (sizes) c.param.assign(static_cast<std::size_t>(sizes->nparam), 0.0);
    }
    c.body_force.assign(static_cast<std::size_t>(c.nbodies), Eigen::VectorXd());
    // A DLL constraint's node list is its own size, also when that is zero.
    if (c.node.empty() && code != dll_constraint) c.node.assign(2, 0);
}

void allocate_constraint_jacobian(constraint_type& c) {
    if (c.type == 0) return;
    const bool in_table = sizes_of(c.type) != nullptr || c.type == dll_constraint;

    if (in_table) {
        // Blocks: one row per body coordinate, one column per equation. The
        // external systems' blocks of a DLL constraint have the systems'
        // degrees of freedom; a system that was not found has no rows.
        for (std::int32_t k = 0; k < c.nbodies; ++k) {
            const auto rows = body_ndof(*c.body[k]);
            c.jac[k].setZero(rows, c.neq);
            c.jac_fd[k].setZero(rows, c.neq);
        }
        if (c.type == dll_constraint) {
            for (std::int32_t j = 0; j < c.nesys; ++j) {
                const std::int32_t rows = c.esys[j] ? c.esys[j]->NDOF : 0;
                c.jac[c.nbodies + j].setZero(rows, c.neq);
                c.jac_fd[c.nbodies + j].setZero(rows, c.neq);
            }
        }

        switch (c.type) {
        case fixed_node_position: {
            const structure_body_type& b = *c.body[0];
            c.node_pos.col(0) = element_table_node_position(b, c.node[0]);
            const Eigen::Vector3d r(body_coordinate(b, 1), body_coordinate(b, 2), body_coordinate(b, 3));
            set_param3(c, 1, r + body_orientation(b) * c.node_pos.col(0));
            break;
        }
        case fixed_body_coordinate:
            c.param[0] = body_coordinate(*c.body[0], c.direction);
            break;
        case fixed_body_frame:
            for (int i = 1; i <= 6; ++i) c.param[i - 1] = body_coordinate(*c.body[0], i);
            break;
        case coincident_nodes: {
            // Body 1's point is moved onto body 2's node, so the equations
            // hold at the start; the removed offset d is kept when a ramp
            // time closes it later.
            std::array<Eigen::Vector3d, 2> x;
            for (int k = 0; k < 2; ++k) {
                const structure_body_type& b = *c.body[k];
                c.node_pos.col(k) = attachment_position(b, c.node[k]);
                const Eigen::Vector3d r(body_coordinate(b, 1), body_coordinate(b, 2), body_coordinate(b, 3));
                x[k] = r + body_orientation(b) * c.node_pos.col(k);
            }
            const Eigen::Vector3d d = body_orientation(*c.body[0]).transpose() * (x[1] - x[0]);
            c.node_pos.col(0) += d;
            if (c.param[0] > 1e-6) {
                set_param3(c, 2, d);
                set_param3(c, 5, c.node_pos.col(0));
            }
            break;
        }
        case equal_node_vectors:
            for (std::int32_t k = 0; k < c.nbodies; ++k) {
                c.axis.col(k) = body_orientation(*c.body[k]).transpose() * param3(c, 1);
            }
            break;
        case perpendicular_vectors:
            for (std::int32_t k = 0; k < c.nbodies && k < 2; ++k) {
                c.axis.col(k) = body_orientation(*c.body[k]).transpose() * param3(c, 3 * k + 1);
            }
            break;
        case rotation_about_y_at_speed:
        case rotation_about_axis_at_speed:
            // The table of the axes' cross-product matrices is a constant of
            // the module, built on first use.
            axis_skew_table();
            break;
        case fixed_indexed_coordinate:
            c.param[0] = body_coordinate(*c.body[0], c.index);
            break;
        case bearing_at_speed:
        case bearing_at_angle: {
            const Eigen::Matrix3d& a1 = body_orientation(*c.body[0]);
            const Eigen::Matrix3d& a2 = body_orientation(*c.body[1]);
            set_param3(c, 8, a1.transpose() * param3(c, 5));
            set_param3(c, 11, a2.transpose() * param3(c, 2));
            set_param3(c, 14, a2.transpose() * param3(c, 5));
            break;
        }
        default:  // 7, 9, 100: the blocks only
            break;
        }
    }

    // Every type, also codes outside the table: zero body forces and blocks.
    // (A code outside the table has no bodies.)
    for (std::int32_t k = 0; k < c.nbodies && k < static_cast<std::int32_t>(c.body_force.size()); ++k) {
        c.body_force[k].setZero(body_ndof(*c.body[k]));
    }
    for (auto& block : c.jac) block.setZero();
}

}  // namespace multibody
