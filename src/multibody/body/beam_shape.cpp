/*
 * Interpolates the motion inside a beam element from the 12 DOFs of its two nodes. The section
 * motion along the axis is formed in element axes, carried to a point off the axis by moving the
 * cross-section as a rigid plane, and expressed in body coordinates, so the result multiplies
 * nodal vectors in body axes directly. Nothing is kept between calls.
 */
#include "multibody/body/beam_shape.hpp"

namespace multibody {

void timoshenko_shape_functions(double s, const element_section_type& section, const element_geometry_type& geometry,
                                matrix6x12& N) {
    const double L = geometry.length;
    const double xi = s / L;
    const double xc = 1.0 - xi;  // xi' = 1 - xi
    // Bending in x (ux, thy) uses eta_y (E Iy, kx); bending in y (uy, thx) uses eta_x.
    const double eta_x = section.E * section.Ix / (section.ky * section.G * section.A * L * L);
    const double eta_y = section.E * section.Iy / (section.kx * section.G * section.A * L * L);
    // Scales the functions to one at their own node: at xi = 0, N(0, 0) = (3 - 2 + 12 eta_y) cy =
    // 1. With eta = 0 they reduce to the shear-free Hermite cubics.
    const double cx = 1.0 / (1.0 + 12.0 * eta_x);
    const double cy = 1.0 / (1.0 + 12.0 * eta_y);

    N.setZero();
    // ux
    N(0, 0) = xc * (3.0 * xc - 2.0 * xc * xc + 12.0 * eta_y) * cy;
    N(0, 4) = -L * xc * (xc * xc - (1.0 - 6.0 * eta_y) * xc - 6.0 * eta_y) * cy;
    N(0, 6) = xi * (3.0 * xi - 2.0 * xi * xi + 12.0 * eta_y) * cy;
    N(0, 10) = L * xi * (xi * xi - (1.0 - 6.0 * eta_y) * xi - 6.0 * eta_y) * cy;
    // uy
    N(1, 1) = xc * (3.0 * xc - 2.0 * xc * xc + 12.0 * eta_x) * cx;
    // Signs are opposite to the x plane because, without shear, uy' = -thx but ux' = thy: at
    // mid-length N(1, 3) = -L/8 and N(0, 4) = +L/8.
    N(1, 3) = L * xc * (xc * xc - (1.0 - 6.0 * eta_x) * xc - 6.0 * eta_x) * cx;
    N(1, 7) = xi * (3.0 * xi - 2.0 * xi * xi + 12.0 * eta_x) * cx;
    N(1, 9) = -L * xi * (xi * xi - (1.0 - 6.0 * eta_x) * xi - 6.0 * eta_x) * cx;
    // uz
    N(2, 2) = xc;
    N(2, 8) = xi;
    // thx
    N(3, 1) = (6.0 / L) * xi * xc * cx;
    N(3, 3) = xc * (3.0 * xc - 2.0 * (1.0 - 6.0 * eta_x)) * cx;
    N(3, 7) = -(6.0 / L) * xi * xc * cx;
    N(3, 9) = xi * (3.0 * xi - 2.0 * (1.0 - 6.0 * eta_x)) * cx;
    // thy
    N(4, 0) = -(6.0 / L) * xi * xc * cy;
    N(4, 4) = xc * (3.0 * xc - 2.0 * (1.0 - 6.0 * eta_y)) * cy;
    N(4, 6) = (6.0 / L) * xi * xc * cy;
    N(4, 10) = xi * (3.0 * xi - 2.0 * (1.0 - 6.0 * eta_y)) * cy;
    // thz
    N(5, 5) = xc;
    N(5, 11) = xi;
}

void section_offset_matrix(double x, double y, matrix3x6& T) {
    T.setZero();
    T(0, 0) = T(1, 1) = T(2, 2) = 1.0;
    // th x (x, y, 0) = (-y thz, x thz, y thx - x thy)
    T(0, 5) = -y;
    T(1, 5) = x;
    T(2, 3) = y;
    T(2, 4) = -x;
}

void element_point_interpolation(const element_geometry_type& geometry, const element_section_type& section,
                                 const vector3& point, matrix3x12& P) {
    matrix3x6 T;
    matrix6x12 N;
    section_offset_matrix(point.x(), point.y(), T);
    timoshenko_shape_functions(point.z(), section, geometry, N);
    const matrix3& R = geometry.element_frame;
    const matrix3x6 C = R * T;
    const matrix3x12 D = C * N;
    // R^T acts on each 3-entry group separately, so four small products replace one with the 12 x
    // 12 block-diagonal matrix.
    for (int block = 0; block < 4; ++block) P.middleCols<3>(3 * block).noalias() = D.middleCols<3>(3 * block) * R.transpose();
}

}  // namespace multibody
