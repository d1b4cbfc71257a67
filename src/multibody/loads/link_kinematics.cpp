/*
 * Carries motion from the structure to the load sections and loads back again. The kinematics step
 * gives each section its global position, velocity, acceleration and frame; a load model then
 * fills the section loads; the distribution step turns these into global loads, fits them over
 * each interval and integrates them onto the bodies, while concentrated loads go straight to the
 * nodes. Both load steps use the frames of the latest kinematics step, so that one must come
 * first. A separate routine gives a rotor its frame, centre and rotation vector from a hub node.
 */
#include "multibody/loads/link_kinematics.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/body/beam_shape.hpp"
#include "multibody/body/body_kinematics.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// Number of the element within its body (1 for the first); the body's element
// count when the element is not one of the body's.
std::int32_t element_number(const structure_body_type& body, const beam_element_type* element) {
    // The number comes from the element's address within the body's contiguous element array, so a
    // pointer to a copy of an element would not be recognised. The third entry gives 3.
    const auto* first = body.elements.data();
    if (element >= first && element < first + body.elements.size()) {
        return static_cast<std::int32_t>(element - first) + 1;
    }
    return body.n_elements;
}

// The element's nodal displacements in element axes, in the order of the
// shape functions (translation and rotation of end 1, then of end 2).
vector12 element_deflection(const beam_element_type& element) {
    // The transposed frame takes the body-axis end displacements into element axes, where the
    // shape functions apply.
    const matrix3& T = element.geometry.element_frame;
    vector12 q;
    const double* ends[2] = {element.end1_displacements, element.end2_displacements};
    for (int end = 0; end < 2; ++end) {
        const Eigen::Map<const Eigen::Matrix<double, 6, 1>> d(ends[end]);
        q.segment<3>(6 * end) = T.transpose() * d.head<3>();
        q.segment<3>(6 * end + 3) = T.transpose() * d.tail<3>();
    }
    return q;
}

}  // namespace

void update_link_kinematics(load_link_type& link) {
    for (load_point_type& point : link.load_points) {
        // Points not tied to a body and an element leave their section's motion and frame as they
        // were.
        if (!point.body || !point.element) continue;
        const structure_body_type& body = *point.body;
        const beam_element_type& element = *point.element;
        load_section_type& section = *point.section;
        const std::int32_t number = element_number(body, point.element);
        const double x = point.local_coordinate;

        element_point_motion(body, number, x, point.offset(0), point.offset(1), &section.position, &section.velocity,
                             &section.acceleration);
        Eigen::Vector4d euler_parameters;
        element_point_rotation_motion(body, number, x, euler_parameters, &section.angular_velocity,
                                      &section.angular_acceleration);

        // Small elastic rotation of the cross-section at x, body axes.
        matrix6x12 N;
        timoshenko_shape_functions(x, element.section, element.geometry, N);
        // Rows 0 to 2 are the translation and rows 3 to 5 the rotation of the cross-section at x;
        // only the rotation is used below, as the position is already set.
        const Eigen::Matrix<double, 6, 1> u = N * element_deflection(element);
        const vector3 theta = element.geometry.element_frame * u.tail<3>();
        // With ones on the diagonal this becomes I + skew(theta), the first-order rotation. It
        // holds for small angles only: a turn of 0.01 rad stretches a perpendicular vector by a
        // factor of about 1.00005.
        matrix3 D = numerics::skew_matrix(theta);
        D.diagonal().setOnes();
        // Read from right to left: section axes to body axes in the undeflected shape, then the
        // elastic turn, then the body's rotation to global axes.
        section.frame = body.body_rotation_matrix * D * section.initial_frame;
        section.frame_t = section.frame.transpose();
    }
    // Where the link has a frame block, its first body alone supplies the rotation.
    if (link.frame && !link.bodies.empty()) {
        const matrix3& A = link.bodies.front().body_rotation_matrix;
        link.frame->body_to_global = A;
        link.frame->global_to_body = A.transpose();
    }
}

void distribute_link_loads(load_link_type& link) {
    for (load_point_type& point : link.load_points) {
        const load_section_type& section = *point.section;
        const vector3& f = section.force;
        point.force = section.frame * f;
        // The force acts at the offset, so its moment about the centre line is added while both
        // are still in section axes. An offset of (0.1, 0, 0) and a force of (0, 50, 0) add (0, 0,
        // 5).
        point.moment = section.frame * (section.moment + numerics::vector_cross_product(point.offset, f));
    }
    // Interval k lies between points k and k + 1, so the link needs at least one more point than
    // it has intervals.
    for (std::int32_t k = 0; k < link.interval_count; ++k) {
        Eigen::Matrix<double, 6, 2> Q;
        // Each column is one end of the interval, with the force in rows 0 to 2 and the moment in
        // rows 3 to 5.
        Q << link.load_points[k].force, link.load_points[k + 1].force, link.load_points[k].moment,
            link.load_points[k + 1].moment;
        fit_load_basis(link.load_bases[k], Q);
    }
    // Runs after all intervals are fitted, because the pieces integrate through their load basis.
    for (load_integration_type& piece : link.pieces) {
        if (piece.body && piece.element && piece.basis) integrate_global_section_load(piece);
    }
}

void apply_link_point_loads(load_link_type& link) {
    for (const load_point_type& point : link.load_points) {
        if (!point.body || !point.element) continue;
        const load_section_type& section = *point.section;
        if (!(numerics::euclidean_norm(section.concentrated_force) > 1e-8)) continue;
        std::int32_t node = element_number(*point.body, point.element);
        // Element k joins nodes k and k + 1, and the load goes to the nearer one. In element 3 of
        // length 4, x = 2.5 gives node 4, while x = 2, exactly half way, stays at node 3.
        if (point.local_coordinate > 0.5 * point.element->geometry.length) ++node;
        add_node_force(*point.body, node, section.frame * section.concentrated_force);
        add_node_moment(*point.body, node, section.frame * section.concentrated_moment);
    }
}

void update_rotor_hub_frame(rotor_hub_link_type& hub) {
    if (!hub.hub_body || !hub.rotor) return;
    const structure_body_type& body = *hub.hub_body;
    // The size selects the body axis 1 to 3 and the sign its direction: -3 means the reversed
    // third axis. A value outside that range, like a node outside 0 to n_elements + 1, leaves the
    // rotor unchanged.
    const std::int32_t column = std::abs(hub.hub_axis);
    if (column < 1 || column > 3 || body.n_elements < 1) return;
    if (hub.hub_node < 0 || hub.hub_node > body.n_elements + 1) return;

    const matrix3& A = body.body_rotation_matrix;
    vector3 axis = A.col(column - 1);
    if (hub.hub_axis < 0) axis = -axis;
    axis = numerics::normalize_vector(axis);
    // The cosine is clamped: a unit axis may exceed 1 by rounding.
    const double tilt = std::numbers::pi / 2.0 - std::acos(std::clamp(axis(2), -1.0, 1.0));
    // Yaw and tilt are chosen so that F takes the hub axis onto the rotor's y axis. The axis (0,
    // 1, 0) gives zero for both and F = I; (-1, 0, 0) gives a yaw of pi/2, and Z maps it to (0, 1,
    // 0).
    const double yaw = std::atan2(-axis(0), axis(1));
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double ct = std::cos(tilt), st = std::sin(tilt);
    matrix3 Z;
    Z << c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0;
    matrix3 X;
    X << 1.0, 0.0, 0.0, 0.0, ct, st, 0.0, -st, ct;
    // Yaw is applied first, then tilt about the already yawed x axis; swapping the factors would
    // no longer line up the hub axis.
    const matrix3 F = X * Z;

    // Hub point: node 0 is the end of the last element, node 1 the start of
    // element 1, node k >= 2 the end of element k - 1.
    std::int32_t element = body.n_elements;
    // Starts from the case of node 0, the far end of the last element, which the branches below
    // replace for other nodes.
    double x = body.elements[element - 1].geometry.length;
    if (hub.hub_node == 1) {
        element = 1;
        x = 0.0;
    } else if (hub.hub_node >= 2) {
        element = hub.hub_node - 1;
        x = body.elements[element - 1].geometry.length;
    }
    aero_rotor_type& rotor = *hub.rotor;
    rotor.rotor_frame = F;
    element_point_motion(body, element, x, 0.0, 0.0, &rotor.rotor_center, nullptr, nullptr);
    Eigen::Vector4d euler_parameters;
    vector3 omega = vector3::Zero();
    element_point_rotation_motion(body, element, x, euler_parameters, &omega, nullptr);
    // F takes global components to rotor axes, so the hub's angular velocity is stored as the
    // rotor frame sees it.
    rotor.rotation_vector = F * omega;
}

}  // namespace multibody
