/*
 * Puts nodal loads into the generalized load vector of a body and evaluates motion and section
 * loads on its elements. Motion is built in body axes, by interpolating the nodal values or taking
 * them at an element end, then combined with the motion of the floating frame and turned into the
 * requested axes. Only the load functions change the body, and they add to what is there. The
 * orientation matrix must belong to the same state as the vectors, and the end forces also need
 * the element matrices left by the assembly.
 */
#include "multibody/body/body_kinematics.hpp"

#include "multibody/body/beam_shape.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

using vector6v = Eigen::Map<const vector6>;

// Joins the two six-entry views into one 12-entry copy. The views must already be set; for a
// body's first element end 1 reads fixed zeros, so no special case is needed here.
vector12 end_values(const double* end1, const double* end2) {
    vector12 q;
    q.head<6>() = vector6v(end1);
    q.tail<6>() = vector6v(end2);
    return q;
}

// Each of the four 3-entry groups turned from body into element axes.
vector12 to_section_axes(const matrix3& F, const vector12& q) {
    vector12 out;
    for (int b = 0; b < 4; ++b) out.segment<3>(3 * b).noalias() = F.transpose() * q.segment<3>(3 * b);
    return out;
}

vector3 origin(const Eigen::VectorXd& v) { return v.head<3>(); }
vector3 rotation_part(const structure_body_type& body, const Eigen::VectorXd& v) {
    return v.segment<3>(body.n_translation_coordinates);
}

// Takes v in body axes; a vector already in global or element axes would be turned twice.
vector3 in_frame(const structure_body_type& body, const beam_element_type& element, const vector3& v,
                 std::int32_t frame) {
    if (frame == frame_global) return body.body_rotation_matrix * v;
    if (frame == frame_element) return element.geometry.element_frame.transpose() * v;
    return v;
}

// Rows r0..r0+2 (0-based) of the element's end force relation.
vector3 end_resultant(const structure_body_type& body, std::int32_t element_number, std::int32_t end, int row0,
                      std::int32_t frame) {
    const beam_element_type& e = body.elements[element_number - 1];
    // Rows 0..5 belong to end 1 and 6..11 to end 2, so the moment (row0 = 3) at end 2 is read from
    // rows 9..11.
    const int r0 = row0 + (end == 2 ? 6 : 0);
    const vector12 q = end_values(e.end1_displacements, e.end2_displacements);
    const vector12 qd = end_values(e.end1_velocities, e.end2_velocities);
    const vector12 qdd = end_values(e.end1_accelerations, e.end2_accelerations);
    const vector3 R0dd = origin(body.accelerations);
    const vector3 wd = rotation_part(body, body.accelerations);
    vector3 v;
    for (int i = 0; i < 3; ++i) {
        const int r = r0 + i;
        // Row r of the element's equation of motion solved for the nodal load. The frame
        // accelerations enter through the coupling columns: m_Rf already contains A and so pairs
        // with the global R0dd, while m_thetaf pairs with wd in body axes. Gravity is subtracted
        // because it is a load the node does not have to supply.
        v(i) = e.element_stiffness_body.row(r).dot(q) + e.element_damping_body.row(r).dot(qd) -
               e.element_gravity_loads(r) + e.m_Rf.col(r).dot(R0dd) + e.m_thetaf.col(r).dot(wd) +
               e.M_ff.row(r).dot(qdd);
    }
    // Gives both ends the same sign convention. A static axial stretch of 0.001 with EA/L = 1000
    // yields -1 at end 1 and +1 at end 2 along the element axis; after the flip both read +1,
    // tension.
    if (end == 1) v = -v;
    return in_frame(body, e, v, frame);
}

}  // namespace

void add_node_force(structure_body_type& body, std::int32_t node, const vector3& force) {
    body.load_vector.head<3>() += force;
    // Node 1 is the frame origin: the force has no lever arm there and the node has no elastic
    // entries. Going on would give t = 0 and write into the frame's own loads.
    if (node < 2) return;
    const int t = 6 * node - 6;  // 0-based entry of the node's elastic translation
    const vector3 p = body_node_position(body, node) + body.displacements.segment<3>(t);
    const vector3 g = body.body_rotation_matrix.transpose() * force;
    // The translation load stays in global axes, but the rotation and elastic loads are in body
    // axes, hence the turn by A^T. The lever arm p includes the deflection, so the moment follows
    // the deformed shape.
    body.load_vector.segment<3>(3) += p.cross(g);
    body.load_vector.segment<3>(t) += g;
}

void add_node_moment(structure_body_type& body, std::int32_t node, const vector3& moment) {
    const vector3 g = body.body_rotation_matrix.transpose() * moment;
    body.load_vector.segment<3>(3) += g;
    // Elastic rotations follow the three translations of the node: entries 9..11 for node 2. Node
    // 1 has none, yet its moment still loads the body rotation above.
    if (node >= 2) body.load_vector.segment<3>(6 * node - 3) += g;
}

void element_point_motion(const structure_body_type& body, std::int32_t element_number, double x, double o1,
                          double o2, vector3* position, vector3* velocity, vector3* acceleration) {
    const beam_element_type& e = body.elements[element_number - 1];
    const element_geometry_type& g = e.geometry;
    const matrix3& F = g.element_frame;
    const matrix3& A = body.body_rotation_matrix;
    const vector3 r0 = g.r1 + (x / g.length) * g.r12 + o1 * F.col(0) + o2 * F.col(1);
    matrix3x12 N;
    // The interpolation expects the distance along the element as the third component, after the
    // two offsets. N is constant in body axes, so the same matrix serves displacements, velocities
    // and accelerations.
    element_point_interpolation(g, e.section, vector3(o1, o2, x), N);
    const vector3 r = r0 + N * end_values(e.end1_displacements, e.end2_displacements);
    const vector3 rd = N * end_values(e.end1_velocities, e.end2_velocities);
    const vector3 w = rotation_part(body, body.velocities);
    if (position) *position = origin(body.displacements) + A * r;
    // The derivative of A r in a rotating frame: w x r from the frame plus the elastic rate rd,
    // both in body axes before A turns them.
    if (velocity) *velocity = origin(body.velocities) + A * (w.cross(r) + rd);
    // Sums the elastic, Coriolis, angular-acceleration and centripetal parts. For w = (0, 0, 2)
    // and r = (1, 0, 0) the last one is (-4, 0, 0), pointing back to the axis.
    if (acceleration) {
        const vector3 rdd = N * end_values(e.end1_accelerations, e.end2_accelerations);
        const vector3 wd = rotation_part(body, body.accelerations);
        *acceleration = origin(body.accelerations) +
                        A * (rdd + 2.0 * w.cross(rd) + wd.cross(r) + w.cross(w.cross(r)));
    }
}

matrix3 element_point_orientation(const structure_body_type& body, std::int32_t element_number, double x) {
    const beam_element_type& e = body.elements[element_number - 1];
    const matrix3& F = e.geometry.element_frame;
    matrix6x12 N6;
    timoshenko_shape_functions(x, e.section, e.geometry, N6);
    const vector6 y = N6 * to_section_axes(F, end_values(e.end1_displacements, e.end2_displacements));
    const vector3 t = F * y.tail<3>();
    // Applied from the right: element axes to body axes, the elastic rotation, then the body
    // orientation. I + S(t) is first order in t, so the columns are orthonormal only up to t
    // squared; 0.01 rad can lengthen a column to about 1.00005.
    return body.body_rotation_matrix * (matrix3::Identity() + numerics::skew_matrix(t)) * F;
}

void element_point_rotation_motion(const structure_body_type& body, std::int32_t element_number, double x,
                                   Eigen::Vector4d& euler_parameters, vector3* angular_velocity,
                                   vector3* angular_acceleration) {
    const beam_element_type& e = body.elements[element_number - 1];
    const matrix3& F = e.geometry.element_frame;
    const matrix3& A = body.body_rotation_matrix;
    const matrix3 orientation = element_point_orientation(body, element_number, x);
    euler_parameters = numerics::axes_to_euler_parameters(orientation.col(0), orientation.col(1), orientation.col(2));
    matrix6x12 N6;
    timoshenko_shape_functions(x, e.section, e.geometry, N6);
    // The elastic rotation rate is added directly to w as an angular velocity, which relies on the
    // elastic rotations being small.
    if (angular_velocity) {
        const vector6 yd = N6 * to_section_axes(F, end_values(e.end1_velocities, e.end2_velocities));
        *angular_velocity = A * (rotation_part(body, body.velocities) + F * yd.tail<3>());
    }
    if (angular_acceleration) {
        const vector6 ydd = N6 * to_section_axes(F, end_values(e.end1_accelerations, e.end2_accelerations));
        *angular_acceleration = A * (rotation_part(body, body.accelerations) + F * ydd.tail<3>());
    }
}

vector3 element_end_force(const structure_body_type& body, std::int32_t element, std::int32_t end,
                          std::int32_t frame) {
    return end_resultant(body, element, end, 0, frame);
}

vector3 element_end_moment(const structure_body_type& body, std::int32_t element, std::int32_t end,
                           std::int32_t frame) {
    return end_resultant(body, element, end, 3, frame);
}

vector3 element_end_deflection(const structure_body_type& body, std::int32_t element, std::int32_t end,
                               std::int32_t frame) {
    const beam_element_type& e = body.elements[element - 1];
    // An end value other than 1 selects end 2. The result is the elastic part alone, without the
    // motion of the frame.
    const double* q = end == 1 ? e.end1_displacements : e.end2_displacements;
    return in_frame(body, e, vector3(q[0], q[1], q[2]), frame);
}

vector3 element_end_rotation(const structure_body_type& body, std::int32_t element, std::int32_t end,
                             std::int32_t frame) {
    const beam_element_type& e = body.elements[element - 1];
    const double* q = end == 1 ? e.end1_displacements : e.end2_displacements;
    return in_frame(body, e, vector3(q[3], q[4], q[5]), frame);
}

vector3 element_end_point_acceleration(const structure_body_type& body, std::int32_t element, std::int32_t end,
                                       double o1, double o2) {
    const beam_element_type& e = body.elements[element - 1];
    const element_geometry_type& g = e.geometry;
    const matrix3& F = g.element_frame;
    const vector3 o(o1, o2, 0.0);
    const double* q = end == 1 ? e.end1_displacements : e.end2_displacements;
    const double* qd = end == 1 ? e.end1_velocities : e.end2_velocities;
    const double* qdd = end == 1 ? e.end1_accelerations : e.end2_accelerations;
    // Displacement of the offset point, u + t x o with the rotation taken in section axes.
    auto offset_motion = [&](const double* s) {
        const vector3 u(s[0], s[1], s[2]);
        const vector3 t(s[3], s[4], s[5]);
        // Linear in the state s, so the same function also gives the offset point's elastic
        // velocity and acceleration. No shape functions are needed, since the section motion at an
        // end is that of its node.
        return vector3(u + F * ((F.transpose() * t).cross(o)));
    };
    const vector3 r = g.r1 + (end == 2 ? 1.0 : 0.0) * g.r12 + o1 * F.col(0) + o2 * F.col(1) + offset_motion(q);
    const vector3 rd = offset_motion(qd);
    const vector3 rdd = offset_motion(qdd);
    const vector3 w = rotation_part(body, body.velocities);
    const vector3 wd = rotation_part(body, body.accelerations);
    // The origin's acceleration is stored in global axes and must be turned by A^T before it joins
    // the body-axes terms.
    return rdd + 2.0 * w.cross(rd) + wd.cross(r) + w.cross(w.cross(r)) +
           body.body_rotation_matrix.transpose() * origin(body.accelerations);
}

}  // namespace multibody
