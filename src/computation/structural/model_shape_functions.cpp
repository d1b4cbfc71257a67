/*
 * Evaluates the 6x9 deflection shape matrix of one Timoshenko beam element, and its derivative
 * along the element, at a relative position xi. The element's constants go once into
 * beam_shape_parameters, which every evaluation then reads without changing it. Evaluation has two
 * layers: the beam-line polynomials fill the matrix, then the shear-centre offsets add bending
 * that accompanies twist.
 */
#include "computation/structural/model_shape_functions.hpp"

#include <cmath>

namespace computation {

namespace {

// Entries are given 1-based (row, column) as in the tables of the element.
inline void set(shape_matrix_ref& n, int row, int col, double value) { n(row - 1, col - 1) = value; }

// The torsion-about-the-shear-centre terms of N_sb (column 3, and their
// negatives in column 9). c(xi) = xi (1 - xi)(1 - 2 xi), s(xi) = 6 xi (1 - xi) / L.
void add_shear_centre_terms(const beam_shape_parameters& p, double xi, shape_matrix_ref& n) {
    const double ax = 1.0 / (1.0 + p.phi_x);
    const double ay = 1.0 / (1.0 + p.phi_y);
    const double c = xi * (1.0 - xi) * (1.0 - 2.0 * xi);
    const double s = 6.0 * xi * (1.0 - xi) / p.length;
    // The first node's twist carries the shear centre sideways by -y_sh, and the carry-back adds
    // y_sh (1 - xi). What remains is y_sh (N(1,4) - xi), where phi_y cancels from the numerator
    // and leaves -c / (1 + phi_y). It vanishes at xi = 0, 0.5 and 1; at xi = 0.25, c = 0.09375.
    const double t1 = -p.y_sh * c * ay;
    const double t2 = p.x_sh * c * ax;
    const double t4 = p.x_sh * s * ax;
    const double t5 = p.y_sh * s * ay;
    n(0, 2) += t1;
    n(1, 2) += t2;
    n(3, 2) += t4;
    n(4, 2) += t5;
    // Opposite signs make equal twists of both nodes cancel, so a rigid rotation about z bends
    // nothing.
    n(0, 8) -= t1;
    n(1, 8) -= t2;
    n(3, 8) -= t4;
    n(4, 8) -= t5;
}

void add_shear_centre_derivative_terms(const beam_shape_parameters& p, double xi, shape_matrix_ref& dn) {
    const double ax = 1.0 / (1.0 + p.phi_x);
    const double ay = 1.0 / (1.0 + p.phi_y);
    const double L = p.length;
    // Derivative of c = xi - 3 xi^2 + 2 xi^3, divided by L because xi = z / L. Unlike c it is not
    // zero at the nodes: it is 1 / L at both ends and -0.5 / L at mid-span.
    const double dc = (1.0 - 6.0 * xi + 6.0 * xi * xi) / L;
    const double ds = 6.0 * (1.0 - 2.0 * xi) / (L * L);
    const double t1 = -p.y_sh * dc * ay;
    const double t2 = p.x_sh * dc * ax;
    const double t4 = p.x_sh * ds * ax;
    const double t5 = p.y_sh * ds * ay;
    dn(0, 2) += t1;
    dn(1, 2) += t2;
    dn(3, 2) += t4;
    dn(4, 2) += t5;
    dn(0, 8) -= t1;
    dn(1, 8) -= t2;
    dn(3, 8) -= t4;
    dn(4, 8) -= t5;
}

}  // namespace

bool beam_section_usable(double length, double area, double g_modulus, double k_x, double k_y) {
    for (const double v : {length, area, g_modulus, k_x, k_y}) {
        // NaN compares unequal to zero, so it is isfinite that rejects it.
        if (v == 0.0 || !std::isfinite(v)) return false;
    }
    return true;
}

beam_shape_parameters make_beam_shape_parameters(double length, double x_sh, double y_sh, double e_modulus,
                                                 double g_modulus, double i_x, double i_y, double k_x,
                                                 double k_y, double area) {
    beam_shape_parameters p;
    p.length = length;
    p.x_sh = x_sh;
    p.y_sh = y_sh;
    const double l2 = length * length;
    // Bending about x deflects the beam in y, hence i_x pairs with k_y. With E/G = 2.6, i_x/area =
    // 0.01, k_y = 0.5 and length 1 this gives 0.624; at length 10 it drops to 0.00624, close to
    // shear-rigid bending.
    p.phi_x = 12.0 * e_modulus * i_x / (k_y * g_modulus * area * l2);
    p.phi_y = 12.0 * e_modulus * i_y / (k_x * g_modulus * area * l2);
    return p;
}

void tsb_fcn(const beam_shape_parameters& p, matrix6& t_sb) {
    t_sb.setIdentity();
    // A small rotation thz about the node line moves a point at (x_sh, y_sh) by (-y_sh thz, x_sh
    // thz).
    t_sb(0, 5) = -p.y_sh;
    t_sb(1, 5) = p.x_sh;
}

void n_shape_fcn(const beam_shape_parameters& p, double xi, shape_matrix_ref n) {
    const double L = p.length;
    const double fx = p.phi_x;
    const double fy = p.phi_y;
    const double ax = 1.0 / (1.0 + fx);
    const double ay = 1.0 / (1.0 + fy);
    const double xm = 1.0 - xi;
    // Only 15 of the 54 entries are assigned below; the rest must be zero whatever the caller's
    // matrix held.
    n.setZero();
    set(n, 2, 1, -L * xi * xm * (xm + 0.5 * fx) * ax);
    set(n, 4, 1, xm * (1.0 - 3.0 * xi + fx) * ax);
    set(n, 1, 2, L * xi * xm * (xm + 0.5 * fy) * ay);
    set(n, 5, 2, xm * (1.0 - 3.0 * xi + fy) * ay);
    set(n, 6, 3, xm);
    set(n, 1, 4, xi * (3.0 * xi - 2.0 * xi * xi + fy) * ay);
    set(n, 5, 4, 6.0 * xi * xm / L * ay);
    set(n, 2, 5, xi * (3.0 * xi - 2.0 * xi * xi + fx) * ax);
    set(n, 4, 5, -6.0 * xi * xm / L * ax);
    set(n, 3, 6, xi);
    set(n, 2, 7, L * xi * xm * (xi + 0.5 * fx) * ax);
    set(n, 4, 7, xi * (3.0 * xi - 2.0 + fx) * ax);
    set(n, 1, 8, -L * xi * xm * (xi + 0.5 * fy) * ay);
    set(n, 5, 8, xi * (3.0 * xi - 2.0 + fy) * ay);
    set(n, 6, 9, xi);
}

// Differentiates n_shape_fcn entry by entry, so a change to either must be matched in the other. A
// useful check is that the shear strain ux' - thy is constant along the element: column 4 gives
// phi_y / (L (1 + phi_y)), or 0.2 / L for phi_y = 0.25.
void n_dshape_dz_fcn(const beam_shape_parameters& p, double xi, shape_matrix_ref dn) {
    const double L = p.length;
    const double fx = p.phi_x;
    const double fy = p.phi_y;
    const double ax = 1.0 / (1.0 + fx);
    const double ay = 1.0 / (1.0 + fy);
    const double xm = 1.0 - xi;
    dn.setZero();
    set(dn, 2, 1, -(1.0 - 4.0 * xi + 3.0 * xi * xi + 0.5 * fx * (1.0 - 2.0 * xi)) * ax);
    set(dn, 4, 1, -(2.0 / L) * (2.0 - 3.0 * xi + 0.5 * fx) * ax);
    set(dn, 1, 2, (1.0 - 4.0 * xi + 3.0 * xi * xi + 0.5 * fy * (1.0 - 2.0 * xi)) * ay);
    set(dn, 5, 2, -(2.0 / L) * (2.0 - 3.0 * xi + 0.5 * fy) * ay);
    set(dn, 6, 3, -1.0 / L);
    set(dn, 1, 4, (6.0 * xi * xm + fy) / L * ay);
    set(dn, 5, 4, 6.0 * (1.0 - 2.0 * xi) / (L * L) * ay);
    set(dn, 2, 5, (6.0 * xi * xm + fx) / L * ax);
    set(dn, 4, 5, -6.0 * (1.0 - 2.0 * xi) / (L * L) * ax);
    set(dn, 3, 6, 1.0 / L);
    set(dn, 2, 7, -(3.0 * xi * xi - 2.0 * xi + fx * (xi - 0.5)) * ax);
    set(dn, 4, 7, (2.0 / L) * (3.0 * xi - 1.0 + 0.5 * fx) * ax);
    set(dn, 1, 8, (3.0 * xi * xi - 2.0 * xi + fy * (xi - 0.5)) * ay);
    set(dn, 5, 8, (2.0 / L) * (3.0 * xi - 1.0 + 0.5 * fy) * ay);
    set(dn, 6, 9, 1.0 / L);
}

void nsb_shape_fcn(const beam_shape_parameters& p, double xi, shape_matrix_ref n) {
    n_shape_fcn(p, xi, n);
    // Has to follow n_shape_fcn, which clears the matrix, since these terms are accumulated onto
    // it.
    add_shear_centre_terms(p, xi, n);
}

void nsb_dshape_dz_fcn(const beam_shape_parameters& p, double xi, shape_matrix_ref dn) {
    n_dshape_dz_fcn(p, xi, dn);
    add_shear_centre_derivative_terms(p, xi, dn);
}

}  // namespace computation
