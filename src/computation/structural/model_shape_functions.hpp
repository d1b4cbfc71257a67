#pragma once
// Shape functions of the two-node Timoshenko beam element of the linear model.
//
// Within an element the deflection is described in the element frame (z from
// the first node to the end node, x and y the section axes) and relative to
// the first node by nine element values, the columns of every 6x9 shape
// matrix:
//   1-3  rotations about x, y, z of the first node,
//   4-6  translations x, y, z of the end node,
//   7-9  rotations about x, y, z of the end node.
// The first node's translations are zero: the element frame is attached to it.
// Rows are the deflection components at the point: ux, uy, uz, thx, thy, thz.
//
// Bending in the x-z plane (ux with thy) uses Phi_y = 12 E Iy / (kx G A L^2),
// bending in the y-z plane (uy with thx) Phi_x = 12 E Ix / (ky G A L^2). A
// positive rotation about x moves points further along the element towards
// negative y, which gives the y-z plane its opposite signs.
//
// Every function writes all 54 entries of the caller's matrix (which may have
// any row and column spacing), allocates nothing and keeps no state.
#include <Eigen/Core>

namespace computation {

using shape_matrix = Eigen::Matrix<double, 6, 9>;
using shape_matrix_ref = Eigen::Ref<shape_matrix, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;
using matrix6 = Eigen::Matrix<double, 6, 6>;
using vector6 = Eigen::Matrix<double, 6, 1>;
using vector9 = Eigen::Matrix<double, 9, 1>;

// The values of an element that its shape functions depend on, formed once per
// element: length L [m], shear-centre offsets from the node line [m] and the
// two shear parameters.
struct beam_shape_parameters {
    double length = 0.0;
    double x_sh = 0.0;
    double y_sh = 0.0;
    double phi_x = 0.0;  // 12 E Ix / (ky G A L^2)
    double phi_y = 0.0;  // 12 E Iy / (kx G A L^2)
};

// True when the section values keep every denominator of the shape functions
// and the section stiffness non-zero: L, A, G, kx and ky all non-zero and
// finite. The assembly refuses an element that fails it.
bool beam_section_usable(double length, double area, double g_modulus, double k_x, double k_y);

// Shape parameters from the section values (SI units). Requires
// beam_section_usable(length, area, g_modulus, k_x, k_y).
beam_shape_parameters make_beam_shape_parameters(double length, double x_sh, double y_sh, double e_modulus,
                                                 double g_modulus, double i_x, double i_y, double k_x,
                                                 double k_y, double area);

// T_sb: the 6x6 identity with (1,6) = -y_sh and (2,6) = x_sh (1-based): the
// six DOFs of one node carried from the node line to the shear centre.
void tsb_fcn(const beam_shape_parameters& p, matrix6& t_sb);

// N(xi), the Timoshenko shape functions of the beam line, xi = z / L in [0, 1].
void n_shape_fcn(const beam_shape_parameters& p, double xi, shape_matrix_ref n);
// N'(xi) = dN/dz = (1/L) dN/dxi.
void n_dshape_dz_fcn(const beam_shape_parameters& p, double xi, shape_matrix_ref dn);

// N_sb(xi): the node-line deflection when bending, shear and torsion act about
// the shear centre: the nodal DOFs carried to the shear centre with T_sb, the
// shear-centre line deflected with N, and the result carried back to the node
// line with the interpolated torsion angle. Equals N for zero offsets.
void nsb_shape_fcn(const beam_shape_parameters& p, double xi, shape_matrix_ref n);
// N_sb'(xi) = dN_sb/dz.
void nsb_dshape_dz_fcn(const beam_shape_parameters& p, double xi, shape_matrix_ref dn);

}  // namespace computation
