/*
 * Holds the state handling of one beam body: array sizing, the rotation matrix with its
 * derivatives, and the mass blocks of concentrated masses. dimension_body has to run first,
 * because it allocates the body vectors that the element ends point into and that the later
 * updates read. In a time step the Euler parameters are corrected from the predicted values and
 * the angular velocity, and the rotation matrix is then rebuilt from them.
 * update_body_concentrated_masses uses that matrix and the elastic displacements, so it belongs
 * after the frame update.
 */
#include "multibody/body/structure_body.hpp"

#include <cmath>

#include "multibody/body/newmark.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

matrix3 unit_skew(int k) {
    vector3 e = vector3::Zero();
    e(k) = 1.0;
    return numerics::skew_matrix(e);
}

}  // namespace

// The counts are set before anything else since every size below follows from them: two elements
// with 3 + 3 reference coordinates give r = 6, e = 12 and n = 18.
void dimension_body(structure_body_type& body, std::int32_t& element_counter) {
    const int t = body.n_translation_coordinates;
    const int o = body.n_rotation_coordinates;
    body.n_reference_dofs = o + t;
    body.n_elastic_dofs = 6 * body.n_elements;
    body.n_dofs = body.n_elastic_dofs + body.n_reference_dofs;
    const int r = body.n_reference_dofs;
    const int e = body.n_elastic_dofs;
    const int n = body.n_dofs;

    body.body_rotation_matrix.setIdentity();
    body.rotation_coordinate_map = Eigen::MatrixXd::Zero(t, o);
    for (int i = 0; i < std::min(o, 3); ++i) body.rotation_coordinate_map(i, i) = 1.0;
    body.rotation_coordinate_map_rate = Eigen::MatrixXd::Zero(t, o);
    for (auto& m : body.body_rotation_derivatives) m.setZero();
    for (auto& row : body.body_rotation_second_derivatives)
        for (auto& m : row) m.setZero();

    body.stiffness_ee = Eigen::MatrixXd::Zero(e, e);
    body.damping_ee = Eigen::MatrixXd::Zero(e, e);
    body.mass_rr = Eigen::MatrixXd::Zero(r, r);
    body.mass_er = Eigen::MatrixXd::Zero(e, r);
    body.mass_ee = Eigen::MatrixXd::Zero(e, e);
    body.step_work_vector = Eigen::VectorXd::Zero(n);
    body.load_vector = Eigen::VectorXd::Zero(n);
    body.effective_rr = Eigen::MatrixXd::Zero(r, r);
    body.effective_er = Eigen::MatrixXd::Zero(e, r);
    body.effective_ee = Eigen::MatrixXd::Zero(e, e);
    body.effective_re = Eigen::MatrixXd::Zero(r, e);
    body.work_rr = Eigen::MatrixXd::Zero(r, r);
    body.work_ee = Eigen::MatrixXd::Zero(e, e);
    body.pivots_ee.assign(e, 0);
    body.external_stiffness.reset();
    body.external_damping.reset();
    body.external_mass.reset();
    body.added_mass.reset();
    body.added_mass_body_axes.reset();
    body.coupling_er = Eigen::MatrixXd::Zero(e, r);
    body.coupling_ee = Eigen::MatrixXd::Zero(e, e);
    body.coupling_rr = Eigen::MatrixXd::Zero(r, r);
    body.coupling_rc = Eigen::MatrixXd::Zero(r, body.n_coupling_columns);
    body.coupling_ec = Eigen::MatrixXd::Zero(e, body.n_coupling_columns);
    body.pivots_rr.assign(r, 0);
    body.saved_displacements = Eigen::VectorXd::Zero(n);
    body.system_step_matrix = Eigen::MatrixXd::Zero(n, n);
    body.displacements = Eigen::VectorXd::Zero(n);
    body.velocities = Eigen::VectorXd::Zero(n);
    body.accelerations = Eigen::VectorXd::Zero(n);
    body.predicted_displacements = Eigen::VectorXd::Zero(n);
    body.predicted_velocities = Eigen::VectorXd::Zero(n);
    body.predicted_euler_parameters.setZero();
    body.predicted_euler_parameter_rates.setZero();
    body.residual = Eigen::VectorXd::Zero(n);
    body.system_step_vector_1 = Eigen::VectorXd::Zero(n);
    body.system_step_vector_2 = Eigen::VectorXd::Zero(n);
    body.system_step_vector_3 = Eigen::VectorXd::Zero(n);
    body.system_step_work_vector = Eigen::VectorXd::Zero(n);
    body.node1_state_zeros = Eigen::VectorXd::Zero(6);
    body.node1_load_zeros = Eigen::VectorXd::Zero(6);

    body.euler_parameters = Eigen::Vector4d(1.0, 0.0, 0.0, 0.0);
    body.euler_parameter_rates.setZero();
    body.euler_parameter_accelerations.setZero();
    body.initial_euler_parameters = body.euler_parameters;

    // Binding comes after the allocations above because the element ends keep raw pointers into
    // the vectors. Giving one of these vectors another size later would reallocate it and leave
    // the pointers dangling.
    for (int k = 1; k <= body.n_elements; ++k) {
        beam_element_type& element = body.elements[k - 1];
        allocate_element_arrays(element, element_counter);
        element_inertia_integrals(element.geometry, element.section, element.inertia);
        // With r = 6, element 1 ends at entry 6 and element 3 at entry 18, so node 4 owns entries
        // 18 to 23.
        const int end2 = r + 6 * (k - 1);  // 0-based first entry of node k + 1
        element.end2_displacements = body.displacements.data() + end2;
        element.end2_velocities = body.velocities.data() + end2;
        element.end2_accelerations = body.accelerations.data() + end2;
        element.end2_loads = body.load_vector.data() + end2;
        // Node 1 has no entries in the body vectors, so its three state views share one block of
        // zeros; a write through one of them would show up in the other two.
        if (k == 1) {
            element.end1_displacements = body.node1_state_zeros.data();
            element.end1_velocities = body.node1_state_zeros.data();
            element.end1_accelerations = body.node1_state_zeros.data();
            element.end1_loads = body.node1_load_zeros.data();
        } else {
            // End 1 of element k is the same six entries as end 2 of element k - 1, which is what
            // joins neighbouring elements at their common node.
            const int end1 = end2 - 6;
            element.end1_displacements = body.displacements.data() + end1;
            element.end1_velocities = body.velocities.data() + end1;
            element.end1_accelerations = body.accelerations.data() + end1;
            element.end1_loads = body.load_vector.data() + end1;
        }
        element.element_number = k;
    }
    // An element couples the 12 coordinates of its two nodes, so a nonzero lies at most 11 places
    // off the diagonal. A single element has only 6 elastic coordinates, hence the minimum.
    body.band_width = std::min(e, 12);
}

// The formulas give a pure rotation only for Euler parameters of unit length. Example: (cos 45°,
// 0, 0, sin 45°) gives A(0,0) = 1 - 2 * 0.5 = 0 and A(1,0) = 2 * 0.5 = 1, a quarter turn about z.
void update_body_frame(structure_body_type& body) {
    const Eigen::Vector4d& ep = body.euler_parameters;
    const double e0 = ep(0), e1 = ep(1), e2 = ep(2), e3 = ep(3);
    matrix3& A = body.body_rotation_matrix;
    A(0, 0) = 1.0 - 2.0 * (e2 * e2 + e3 * e3);
    A(1, 0) = 2.0 * (e1 * e2 + e0 * e3);
    A(2, 0) = 2.0 * (e1 * e3 - e0 * e2);
    A(0, 1) = 2.0 * (e1 * e2 - e0 * e3);
    A(1, 1) = 1.0 - 2.0 * (e1 * e1 + e3 * e3);
    A(2, 1) = 2.0 * (e2 * e3 + e0 * e1);
    A(0, 2) = 2.0 * (e1 * e3 + e0 * e2);
    A(1, 2) = 2.0 * (e2 * e3 - e0 * e1);
    A(2, 2) = 1.0 - 2.0 * (e1 * e1 + e2 * e2);
    for (int k = 0; k < 3; ++k) body.body_rotation_derivatives[k].noalias() = A * unit_skew(k);
    // Reuses the first derivatives just formed. Only l >= k is written, so a reader must put the
    // smaller index first.
    for (int k = 0; k < 3; ++k)
        for (int l = k; l < 3; ++l)
            body.body_rotation_second_derivatives[k][l].noalias() = body.body_rotation_derivatives[l] * unit_skew(k);
}

// With step set, the constants from init_newmark_constants, the predicted Euler parameters and
// rates, and the current velocities must be in place; without it newmark is not read.
void update_body_frame(structure_body_type& body, bool step, const newmark_type& newmark) {
    if (step) {
        // Newmark corrector of the Euler parameters: e' = 0.5 W(w) e with the
        // predictor e' = e'_p + gamma dt e'', e'' = (e - e_p) / (beta dt^2).
        const vector3 w = body.velocities.segment<3>(body.n_translation_coordinates);
        Eigen::Matrix4d W;
        W << 0.0, -w(0), -w(1), -w(2),
             w(0), 0.0, w(2), -w(1),
             w(1), -w(2), 0.0, w(0),
             w(2), w(1), -w(0), 0.0;
        const double a1 = newmark.gamma_over_beta_dt;
        // Inserting the predictor into e' = 0.5 W e gives (a1 I - 0.5 W) e = a1 e_p - e'_p. W is
        // skew-symmetric, so the matrix is regular for any nonzero a1.
        const Eigen::Matrix4d system = a1 * Eigen::Matrix4d::Identity() - 0.5 * W;
        const Eigen::Vector4d rhs = a1 * body.predicted_euler_parameters - body.predicted_euler_parameter_rates;
        Eigen::Vector4d e;
        numerics::solve_linear_system(4, system.data(), 4, rhs.data(), 1, e.data());
        // The linear solve does not preserve unit length. Scaling comes before the next two
        // updates so that acceleration and rate belong to the stored parameters; the rate needs
        // the new acceleration.
        e /= std::sqrt(e.squaredNorm());
        body.euler_parameters = e;
        body.euler_parameter_accelerations = newmark.inv_beta_dt2 * (e - body.predicted_euler_parameters);
        body.euler_parameter_rates =
            body.predicted_euler_parameter_rates + newmark.gamma_dt * body.euler_parameter_accelerations;
    }
    update_body_frame(body);
}

void update_body_frame_step(structure_body_type& body, const newmark_type& newmark) {
    update_body_frame(body, true, newmark);
}

void append_body_concentrated_mass(std::vector<body_concentrated_mass_type>& masses, std::int32_t& count) {
    masses.emplace_back();
    ++count;
}

// Node k is the start of element k. The last node starts no element, so it is reached from the
// final one: with 3 elements, node 4 is r1 + r12 of element 3.
vector3 body_node_position(const structure_body_type& body, std::int32_t node) {
    if (node < 1 || node > body.n_elements + 1) return vector3::Zero();
    if (node <= body.n_elements) return body.elements[node - 1].geometry.r1;
    const element_geometry_type& last = body.elements[body.n_elements - 1].geometry;
    return last.r1 + last.r12;
}

void update_body_concentrated_masses(structure_body_type& body) {
    const matrix3& A = body.body_rotation_matrix;
    for (body_concentrated_mass_type& c : body.concentrated_masses) {
        const double m = c.mass;
        // Offset and inertia are copied only here, so changing them, the node or the mass
        // afterwards requires setting prepared back to 0 for the constant blocks to follow.
        if (c.prepared == 0) {
            c.prepared = -1;
            c.prepared_inertia = c.inertia;
            c.prepared_offset = c.offset;
            c.node_position = body_node_position(body, c.node);
            c.rest_point_position = c.node_position + c.prepared_offset;
            c.translation_index = 6 * c.node - 5;
            c.rotation_index = 6 * c.node - 2;
            c.offset_skew = numerics::skew_matrix(c.prepared_offset);
            c.mass_translation = m * matrix3::Identity();
            c.node_mass_matrix.topLeftCorner<3, 3>() = m * matrix3::Identity();
            c.node_mass_matrix.bottomLeftCorner<3, 3>() = m * c.offset_skew;
            c.node_mass_matrix.topRightCorner<3, 3>() = -m * c.offset_skew;
            // Parallel-axis shift to the node: -m S(o) S(o) adds m times the squared distance. For
            // m = 2 and offset (0.5, 0, 0) it adds 0.5 to Iyy and Izz.
            c.node_mass_matrix.bottomRightCorner<3, 3>() = c.prepared_inertia - m * c.offset_skew * c.offset_skew;
        }
        // Restarts from the undeformed point on every update, so displacements do not accumulate.
        c.point_position = c.rest_point_position;
        // For node 1 the indices would be 1 and 4, which are the reference coordinates and not an
        // elastic deflection.
        if (c.node >= 2) {
            // Node j's elastic translation and rotation start at entries 6j - 5 and
            // 6j - 2 (1-based) of the whole body vector, behind the six reference
            // coordinates.
            const vector3 u = body.displacements.segment<3>(c.translation_index - 1);
            const vector3 th = body.displacements.segment<3>(c.rotation_index - 1);
            // Linear in the rotation, so meant for small angles: th = (0, 0, 0.1) with offset (1,
            // 0, 0) moves the point by 0.1 along y.
            c.point_position += u + th.cross(c.prepared_offset);
        }
        c.point_skew = numerics::skew_matrix(c.point_position);
        const matrix3& J = c.prepared_inertia;
        // The blocks follow from the point velocity v - A S(p) w + A u' - A S(o) th', with u' and
        // th' the nodal rates; products of its factors, weighted by m, give each coupling, and J
        // enters where two rotations meet.
        c.mass_translation_rotation.noalias() = -m * A * c.point_skew;
        c.mass_rotation = J - m * c.point_skew * c.point_skew;
        c.mass_translation_node.leftCols<3>() = m * A;
        c.mass_translation_node.rightCols<3>() = -m * A * c.offset_skew;
        c.mass_rotation_node.leftCols<3>() = m * c.point_skew;
        c.mass_rotation_node.rightCols<3>() = J - m * c.point_skew * c.offset_skew;
    }
}

// The result points into the caller's span, so it lasts only as long as that storage stays in
// place.
structure_body_type* find_body(std::span<structure_body_type> bodies, std::string_view name) {
    const std::string_view wanted = numerics::trim_trailing_blanks(name);
    for (structure_body_type& body : bodies) {
        if (numerics::trim_trailing_blanks(body.name) == wanted) return &body;
    }
    numerics::log("*** ERROR *** Body ", wanted, " not found");
    return nullptr;
}

}  // namespace multibody
