/*
 * Computes, by type, how far a constraint's bodies are from meeting its equations and how that
 * residual changes with their coordinates. update_constraint first settles whether the constraint
 * is switched off, then dispatches on the type code to helpers that build points, vectors and
 * rotations. These read each body's displacements, rotation matrix and rotation derivatives, which
 * must agree with each other before the call. Results stay in the constraint, where
 * compute_constraint_forces combines the Jacobian blocks with the multipliers.
 */
#include "multibody/constraint/constraint_evaluation.hpp"

#include <cmath>
#include <numbers>

#include "multibody/body/structure_body.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

using vec3 = Eigen::Vector3d;
using mat3 = Eigen::Matrix3d;

// Offset of node n's six coordinates behind the start of the body vector
// (0-based): node n >= 2 owns entries 6(n-1) .. 6(n-1)+5.
int node_offset(std::int32_t node) { return 6 * (node - 1); }

// Node 1 has no deformation of its own: entries 0 .. 5 are the body's position and orientation
// coordinates, so reading them here would count the rigid motion twice.
vec3 node_translation(const structure_body_type& body, std::int32_t node) {
    if (node < 2) return vec3::Zero();
    return body.displacements.segment<3>(node_offset(node));
}

vec3 node_rotation(const structure_body_type& body, std::int32_t node) {
    if (node < 2) return vec3::Zero();
    // Node 3 has offset 12: translation in entries 12 .. 14, rotation in 15 .. 17.
    return body.displacements.segment<3>(node_offset(node) + 3);
}

vec3 param3(const constraint_type& c, int first) {  // p(first .. first + 2), 1-based
    return vec3(c.param[first - 1], c.param[first], c.param[first + 1]);
}

void zero_g(constraint_type& c) {
    for (double& v : c.g) v = 0.0;
}

// Types 1 and 4: the point s_k + u_k of body k, with sign sigma.
void add_node_point(constraint_type& c, int k, double sigma) {
    const structure_body_type& body = *c.body[k];
    const std::int32_t n = c.node[k];
    const vec3 local = c.node_pos.col(k) + node_translation(body, n);
    const vec3 point = body.displacements.head<3>() + body.body_rotation_matrix * local;
    // Accumulates, so the caller clears g first; the Jacobian entries below are assigned and need
    // no clearing.
    for (int e = 0; e < 3; ++e) c.g[e] += sigma * point(e);
    Eigen::MatrixXd& J = c.jac[k];
    for (int i = 0; i < 3; ++i) J(i, i) = sigma;
    for (int j = 0; j < 3; ++j) {
        const vec3 d = body.body_rotation_derivatives[j] * local;
        for (int e = 0; e < 3; ++e) J(3 + j, e) = sigma * d(e);
    }
    if (n >= 2) {
        const int o = node_offset(n);
        // Rows are coordinates and columns are equations, so the rotation matrix enters
        // transposed: row o + c2 holds its column c2.
        for (int c2 = 0; c2 < 3; ++c2)
            for (int e = 0; e < 3; ++e) J(o + c2, e) = sigma * body.body_rotation_matrix(e, c2);
    }
}

// a_k = A_k R_k v_k of a node-fixed vector.
vec3 node_vector(const constraint_type& c, int k) {
    const structure_body_type& body = *c.body[k];
    const vec3 v = c.axis.col(k);
    // The node rotation theta is taken as small, R v = v + theta x v. set_vector_dot_rows
    // differentiates this same linear form and has to change with it.
    return body.body_rotation_matrix * (v + node_rotation(body, c.node[k]).cross(v));
}

// Jacobian column e of body k for the vector a_k dotted with `other`.
void set_vector_dot_rows(constraint_type& c, int k, int e, const vec3& other) {
    const structure_body_type& body = *c.body[k];
    const std::int32_t n = c.node[k];
    const vec3 v = c.axis.col(k);
    const vec3 Rv = v + node_rotation(body, n).cross(v);
    Eigen::MatrixXd& J = c.jac[k];
    for (int j = 0; j < 3; ++j) J(3 + j, e) = (body.body_rotation_derivatives[j] * Rv).dot(other);
    if (n >= 2) {
        // theta x v = -skew(v) theta, hence the derivative by the node rotation is -A skew(v),
        // independent of theta.
        const mat3 AS = body.body_rotation_matrix * numerics::skew_matrix(v);
        const int o = node_offset(n);
        for (int c2 = 0; c2 < 3; ++c2) J(o + 3 + c2, e) = -AS.col(c2).dot(other);
    }
}

void evaluate_perpendicular(constraint_type& c) {
    zero_g(c);
    const vec3 a1 = node_vector(c, 0);
    // With one body the second vector is the constant p(4 .. 6), which has no coordinates and so
    // no Jacobian block.
    const vec3 a2 = c.nbodies >= 2 ? node_vector(c, 1) : param3(c, 4);
    c.g[0] = a1.dot(a2) - c.target_value;
    set_vector_dot_rows(c, 0, 0, a2);
    if (c.nbodies >= 2) set_vector_dot_rows(c, 1, 0, a1);
}

// Types 8 and 11: T = [R(:, 2), R(:, 3), R(:, 1)] of the prescribed rotation R.
void evaluate_prescribed_rotation(constraint_type& c, const mat3& R) {
    zero_g(c);
    const structure_body_type& body1 = *c.body[0];
    const structure_body_type& body2 = *c.body[1];
    const int last = 6 * body1.n_elements;  // offset of the last node's coordinates
    const vec3 theta = body1.displacements.segment<3>(last + 3);
    // For a small rotation the transpose of I + skew(theta) is I - skew(theta), which undoes the
    // node's rotation to first order.
    const mat3 back = mat3::Identity() - numerics::skew_matrix(theta);
    const mat3& A2 = body2.body_rotation_matrix;
    // The cyclic shift pairs each column of body 2 with a different column of R. When the
    // turned-back frame equals R, the three products are between orthogonal columns and vanish.
    const std::array<vec3, 3> T = {R.col(1), R.col(2), R.col(0)};
    const auto& S = axis_skew_table();
    for (int i = 0; i < 3; ++i) {
        c.g[i] = T[i].dot(back * A2.col(i));
        for (int j = 0; j < 3; ++j) {
            c.jac[0](last + 3 + j, i) = -T[i].dot(S[j] * A2.col(i));
            c.jac[1](3 + j, i) = T[i].dot(back * body2.body_rotation_derivatives[j].col(i));
        }
    }
}

}  // namespace

void update_constraint(constraint_type& c, double t, double simulation_time, const constraint_dll_access& dll) {
    // Switching off is lasting: nothing here sets active back to 1, even when a later call passes
    // an earlier t.
    if (c.disable_at >= 0.0 && t >= c.disable_at) c.active = 0;
    if (c.active == 0) {
        for (int e = 0; e < c.neq; ++e) c.g[e] = c.lambda[e];
        return;
    }
    constexpr double pi = std::numbers::pi;
    switch (c.type) {
    case fixed_node_position:
        zero_g(c);
        add_node_point(c, 0, 1.0);
        for (int e = 0; e < 3; ++e) c.g[e] -= c.param[e];
        break;
    case fixed_body_coordinate:
        c.g[0] = c.body[0]->displacements(c.direction - 1) - c.param[0];
        c.jac[0](c.direction - 1, 0) = 1.0;
        break;
    case fixed_body_frame:
        for (int i = 0; i < 6; ++i) {
            c.g[i] = c.body[0]->displacements(i) - c.param[i];
            c.jac[0](i, i) = 1.0;
        }
        break;
    case coincident_nodes: {
        // A ramp time near zero skips the ramp, which also avoids dividing by it; node_pos then
        // keeps the value it already has.
        if (c.param[0] > 1.0e-6) {
            const double f = simulation_time >= c.param[0]
                                 ? 1.0
                                 : std::pow(std::sin(0.5 * pi * simulation_time / c.param[0]), 2);
            // The first node's local position travels from p(5 .. 7) to p(5 .. 7) - p(2 .. 4).
            // Halfway through the ramp f = sin^2(pi/4) = 0.5, and the speed is zero at both ends.
            c.node_pos.col(0) = param3(c, 5) - f * param3(c, 2);
        }
        zero_g(c);
        for (int k = 0; k < c.nbodies; ++k) add_node_point(c, k, k % 2 == 0 ? 1.0 : -1.0);
        break;
    }
    case equal_node_vectors: {
        zero_g(c);
        for (int k = 0; k < c.nbodies; ++k) {
            const double sigma = k % 2 == 0 ? 1.0 : -1.0;
            const structure_body_type& body = *c.body[k];
            const std::int32_t n = c.node[k];
            const vec3 v = c.axis.col(k);
            const vec3 Rv = v + node_rotation(body, n).cross(v);
            const vec3 a = body.body_rotation_matrix * Rv;
            for (int e = 0; e < 3; ++e) c.g[e] += sigma * a(e);
            Eigen::MatrixXd& J = c.jac[k];
            for (int j = 0; j < 3; ++j) {
                const vec3 d = body.body_rotation_derivatives[j] * Rv;
                for (int e = 0; e < 3; ++e) J(3 + j, e) = sigma * d(e);
            }
            if (n >= 2) {
                const mat3 AS = body.body_rotation_matrix * numerics::skew_matrix(v);
                const int o = node_offset(n);
                for (int c2 = 0; c2 < 3; ++c2)
                    for (int e = 0; e < 3; ++e) J(o + 3 + c2, e) = -sigma * AS(e, c2);
            }
        }
        break;
    }
    case perpendicular_vectors:
        evaluate_perpendicular(c);
        break;
    case coupled_node_coordinates: {
        zero_g(c);
        // Node 2 with direction 3 gives 6 + 2 = 8. Unlike in the node helpers, node 1 is read here
        // too and means the body's own coordinates.
        const int i1 = node_offset(c.node[0]) + c.direction - 1;
        const int i2 = node_offset(c.node[1]) + c.direction2 - 1;
        c.g[0] = c.body[0]->displacements(i1) - c.body[1]->displacements(i2);
        c.jac[0](i1, 0) = 1.0;
        c.jac[1](i2, 0) = -1.0;
        break;
    }
    case rotation_about_y_at_speed: {
        const double phi = c.param[0] * t;
        mat3 R;
        R << std::cos(phi), 0.0, std::sin(phi), 0.0, 1.0, 0.0, -std::sin(phi), 0.0, std::cos(phi);
        evaluate_prescribed_rotation(c, R);
        break;
    }
    case rotation_about_axis_at_speed: {
        const double phi = c.param[0] * t;
        const Eigen::Vector4d Q = numerics::axis_angle_to_euler_parameters(
            Eigen::Vector4d(c.param[1], c.param[2], c.param[3], phi));
        const Eigen::Vector4d P0(c.param[4], c.param[5], c.param[6], c.param[7]);
        const mat3 R = numerics::euler_parameters_to_matrix(numerics::euler_parameter_product(P0, Q));
        evaluate_prescribed_rotation(c, R);
        break;
    }
    case fixed_body_orientation: {
        const Eigen::Vector4d& ep = c.body[0]->euler_parameters;
        const mat3 S = numerics::skew_matrix(vec3(ep(1), ep(2), ep(3)));
        Eigen::MatrixXd& J = c.jac[0];
        // The scalar Euler parameter follows from the unit norm up to its sign, so p(1) is not
        // compared. At ep = (1, 0, 0, 0) the block is 0.5 times the identity.
        for (int i = 0; i < 3; ++i) {
            c.g[i] = ep(i + 1) - c.param[i + 1];
            for (int b = 0; b < 3; ++b) J(3 + i, b) = i == b ? 0.5 * ep(0) : -0.5 * S(i, b);
        }
        break;
    }
    case fixed_indexed_coordinate:
        c.g[0] = c.body[0]->displacements(c.index - 1) - c.param[0];
        c.jac[0](c.index - 1, 0) = 1.0;
        break;
    case bearing_at_speed:
    case bearing_at_angle: {
        const double phi = c.type == bearing_at_speed ? c.param[0] * t : c.param[0];
        // Both axis columns are rebuilt from the parameters on each call, so values stored there
        // earlier do not last. At phi = 0 the second vector is p(11 .. 13), at phi = pi/2 it is
        // -p(14 .. 16).
        c.axis.col(0) = param3(c, 8);
        c.axis.col(1) = std::cos(phi) * param3(c, 11) - std::sin(phi) * param3(c, 14);
        c.target_value = 0.0;
        evaluate_perpendicular(c);
        break;
    }
    case dll_constraint:
        if (dll.dll_constraints != nullptr && dll.structure != nullptr)
            update_dll_constraint(*dll.dll_constraints, *dll.structure, t, c.index);
        break;
    default:
        break;
    }
}

// A constraint with disable_at = 0 is already switched off by this call, because the test is t >=
// disable_at.
void update_constraint_at_start(constraint_type& constraint, const constraint_dll_access& dll) {
    update_constraint(constraint, 0.0, 0.0, dll);
}

void compute_constraint_forces(constraint_type& c) {
    const Eigen::Map<const Eigen::VectorXd> lambda(c.lambda.data(), static_cast<Eigen::Index>(c.lambda.size()));
    // lambda needs as many entries as each block has columns. A switched-off constraint still has
    // its last blocks, so its forces vanish through lambda = 0, not through the Jacobian.
    for (int k = 0; k < c.nbodies; ++k) c.body_force[k].noalias() = c.jac[k] * lambda;
}

void dump_constraint(const constraint_type& c) {
    numerics::log_text(numerics::list_directed_record({std::string("***CONSTRAINT DUMP BEGIN****")}));
    numerics::log_text(
        numerics::list_directed_record({std::string("   TYPE     : "), static_cast<long long>(c.type)}));
    std::string values = numerics::list_directed_record({std::string("   VALUE(S) :")});
    for (int e = 0; e < c.neq; ++e) values += numerics::list_directed_record({c.g[e]});
    numerics::log_text(values);
}

}  // namespace multibody
