/*
 * Integrates a polynomial line load over one piece of a beam element by Gauss quadrature. The
 * setup runs once per piece and stores what depends on geometry alone; each integration then
 * evaluates the load from the current coefficients, so the basis must be fitted first. The sums
 * over the points are scaled by half the piece length and added to the body's load vector and the
 * element's end views, which accumulate over pieces.
 */
#include "multibody/loads/load_integration.hpp"

#include <array>
#include <cassert>

#include <Eigen/Geometry>

#include "multibody/body/beam_shape.hpp"
#include "numerics/gauss_rules.hpp"

namespace multibody {

namespace {

// The element's nodal displacements turned into element axes: translations
// and rotations of end 1, then of end 2 (the order of the shape functions).
vector12 element_deflection(const beam_element_type& element) {
    // The displacements are in body axes and the columns of R are the element axes, so the
    // transpose turns them into element components.
    const matrix3& R = element.geometry.element_frame;
    vector12 q;
    const double* ends[2] = {element.end1_displacements, element.end2_displacements};
    for (int end = 0; end < 2; ++end) {
        const Eigen::Map<const Eigen::Matrix<double, 6, 1>> d(ends[end]);
        q.segment<3>(6 * end) = R.transpose() * d.head<3>();
        q.segment<3>(6 * end + 3) = R.transpose() * d.tail<3>();
    }
    return q;
}

// Node 1 of a body is fixed to the frame: its end view is a block of fixed
// zeros that must stay zero.
bool end1_is_reference_node(const structure_body_type& body, const beam_element_type& element) {
    // The test compares addresses, not values: a node that merely carries zero load still receives
    // its share.
    return element.end1_loads == body.node1_load_zeros.data();
}

// The element's nodal loads h [R P(1:3); R P(4:6)] and h [R P(7:9); R P(10:12)]
// added to its end views.
void add_nodal_loads(load_integration_type& piece, const vector12& P, double h) {
    const beam_element_type& element = *piece.element;
    const matrix3& R = element.geometry.element_frame;
    for (int end = 0; end < 2; ++end) {
        double* loads = end == 0 ? element.end1_loads : element.end2_loads;
        if (end == 0 && end1_is_reference_node(*piece.body, element)) continue;
        Eigen::Map<Eigen::Matrix<double, 6, 1>> view(loads);
        view.head<3>() += h * (R * P.segment<3>(6 * end));
        view.tail<3>() += h * (R * P.segment<3>(6 * end + 3));
    }
}

// The basis values at the points stay fixed, so new coefficients are picked up here by one product
// per point.
void evaluate_loads_at_points(load_integration_type& piece) {
    for (Eigen::Index i = 0; i < piece.point_count; ++i) {
        evaluate_load_polynomial(*piece.basis, piece.basis_at_points.col(i), piece.loads_at_points.col(i));
    }
}

}  // namespace

void init_load_integration(load_integration_type& piece) {
    assert(piece.element && piece.basis);
    // A load of degree d times a cubic shape function has degree d + 3, and c points are exact up
    // to 2c - 1. For d = 1 the integer division gives 4 / 2 + 1 = 3 points, exact to degree 5
    // where 4 is needed.
    const int count = (piece.basis->degree + 3) / 2 + 1;
    piece.point_count = count;
    piece.positions = Eigen::VectorXd::Zero(count);
    piece.body_coordinates = Eigen::VectorXd::Zero(count);
    piece.weights = Eigen::VectorXd::Zero(count);
    piece.basis_at_points = Eigen::MatrixXd::Zero(piece.basis->n, count);
    piece.loads_at_points = Eigen::MatrixXd::Zero(6, count);
    piece.shape_matrices.assign(static_cast<std::size_t>(count), matrix6x12::Zero());

    Eigen::VectorXd nodes = Eigen::VectorXd::Zero(count);
    numerics::gauss_quadrature_rule(count, 1, 0.0, 0.0, 0, {}, std::span<double>(nodes.data(), count),
                                    std::span<double>(piece.weights.data(), count));
    const beam_element_type& element = *piece.element;
    for (int i = 0; i < count; ++i) {
        // Maps the rule from [-1, 1] to the piece: with x_start = 2 and x_end = 4, nodes -0.775, 0
        // and 0.775 land at 2.225, 3 and 3.775.
        const double x = ((piece.x_end + piece.x_start) + (piece.x_end - piece.x_start) * nodes(i)) * 0.5;
        piece.positions(i) = x;
        piece.body_coordinates(i) = piece.scale * x + piece.offset;
        timoshenko_shape_functions(x, element.section, element.geometry, piece.shape_matrices[i]);
        // The basis may be shared by several pieces and holds one evaluation at a time, hence the
        // copy into this piece's own column.
        evaluate_load_basis(*piece.basis, piece.body_coordinates(i));
        piece.basis_at_points.col(i) = piece.basis->basis_values;
    }
}

void integrate_global_section_load(load_integration_type& piece) {
    evaluate_loads_at_points(piece);
    structure_body_type& body = *piece.body;
    const beam_element_type& element = *piece.element;
    const element_geometry_type& geometry = element.geometry;
    const matrix3& R = geometry.element_frame;
    const matrix3& A = body.body_rotation_matrix;
    const vector12 q = element_deflection(element);
    // Half the piece length is the Jacobian of the map from [-1, 1]; it is applied once after the
    // sum, and a piece of zero length adds nothing.
    const double h = (piece.x_end - piece.x_start) * 0.5;

    vector3 F = vector3::Zero();
    vector3 M = vector3::Zero();
    vector12 P = vector12::Zero();
    // Global to body axes by A transposed, then body to element axes by R transposed.
    const matrix3 to_element = R.transpose() * A.transpose();
    for (Eigen::Index i = 0; i < piece.point_count; ++i) {
        const double w = piece.weights(i);
        const vector3 f = piece.loads_at_points.col(i).head<3>();
        const vector3 mu = piece.loads_at_points.col(i).tail<3>();
        const matrix6x12& N = piece.shape_matrices[i];
        // Deflection at the point, turned to body axes, plus the first node and the straight share
        // of the element vector. No translation of the body enters, because the moment is taken
        // about its reference point.
        const vector3 p = R * (N.topRows<3>() * q) + geometry.r1 + geometry.r12 * (piece.positions(i) / geometry.length);
        const vector3 g = A * p;
        F += w * f;
        M += w * (g.cross(f) + mu);
        vector6 local;
        local << to_element * f, to_element * mu;
        // The transposed shape matrix spreads the load over the twelve nodal components by virtual
        // work, which is why it needs element axes.
        P += w * (N.transpose() * local);
    }
    body.load_vector.head<3>() += h * F;
    body.load_vector.segment<3>(3) += h * (A.transpose() * M);
    add_nodal_loads(piece, P, h);
}

void integrate_element_section_load(load_integration_type& piece) {
    evaluate_loads_at_points(piece);
    structure_body_type& body = *piece.body;
    const beam_element_type& element = *piece.element;
    const element_geometry_type& geometry = element.geometry;
    const matrix3& R = geometry.element_frame;
    const matrix3& A = body.body_rotation_matrix;
    const vector12 q = element_deflection(element);
    const double h = (piece.x_end - piece.x_start) * 0.5;

    vector3 F = vector3::Zero();
    vector3 M = vector3::Zero();
    vector12 P = vector12::Zero();
    for (Eigen::Index i = 0; i < piece.point_count; ++i) {
        const double w = piece.weights(i);
        const vector3 f = piece.loads_at_points.col(i).head<3>();
        const vector3 mu = piece.loads_at_points.col(i).tail<3>();
        const matrix6x12& N = piece.shape_matrices[i];
        // The same arm as for global loads, but in element axes to match f: the deflection already
        // is, while the node position and element vector are turned from body axes.
        const vector3 arm =
            N.topRows<3>() * q + R.transpose() * (geometry.r1 + geometry.r12 * (piece.positions(i) / geometry.length));
        F += w * f;
        M += w * (arm.cross(f) + mu);
        vector6 local;
        local << f, mu;
        P += w * (N.transpose() * local);
    }
    // R takes the force from element to body axes before A takes it to global ones; the order
    // cannot be swapped.
    body.load_vector.head<3>() += A * (R * (h * F));
    body.load_vector.segment<3>(3) += h * (R * M);
    add_nodal_loads(piece, P, h);
}

}  // namespace multibody
