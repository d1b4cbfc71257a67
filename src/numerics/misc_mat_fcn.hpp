#pragma once
// Small-matrix and rotation routines of the linear model.
//
// Conventions (the whole linear model relies on them):
// - Angles in radians. 3x3 matrices are column-major Eigen::Matrix3d.
// - Rotations are active and right-handed: R*v is v turned counter-clockwise
//   about the axis when the axis points at the viewer.
// - A triad (frame) is the matrix whose columns are its unit vectors written in
//   the reference frame, so v_ref = T * v_frame.
// - Quaternions are four doubles, scalar part first: (cos(t/2), sin(t/2) n).
// - Complex mode shapes and responses are std::complex<double>, column-major.
// - The pi of the linear model is pi_single (numerics/constants.hpp), used by
//   unwrap and setup_coleman_matrix.
#include <complex>
#include <functional>

#include <Eigen/Dense>

namespace numerics {

// ---------------------------------------------------------------------------
// Rotation matrices and their angle derivatives
// ---------------------------------------------------------------------------

// Elementary rotations about axis 1, 2 and 3.
Eigen::Matrix3d rot1_matrix(double a);
Eigen::Matrix3d rot2_matrix(double a);
Eigen::Matrix3d rot3_matrix(double a);

// Rotation by angle a about axis n: c I + (1 - c) n n^T + s [n]x. The axis is
// not normalised: the caller passes a unit axis.
Eigen::Matrix3d rotation_matrix(const Eigen::Vector3d& n, double a);

// T(x) = rot1(x1) * rot2(x2) * rot3(x3). For small angles T = I + [x]x, so x
// is the small rotation vector. Inverse: m2ea_xyz.
Eigen::Matrix3d t_matrix(const Eigen::Vector3d& x);

// Exact directional derivatives of t_matrix: sum_k w_k dT/dx_k, and
// sum_k sum_l u_k v_l d2T/dx_k dx_l (symmetric in u and v). Pass the k-th unit
// vector to get a single partial derivative.
Eigen::Matrix3d dt_dx_matrix(const Eigen::Vector3d& x, const Eigen::Vector3d& w);
Eigen::Matrix3d ddt_dxidxj_matrix(const Eigen::Vector3d& x, const Eigen::Vector3d& u,
                                  const Eigen::Vector3d& v);

// The partial derivatives of t_matrix at one x, formed once for many
// directions: first(w) and second(u, v) equal dt_dx_matrix(x, w) and
// ddt_dxidxj_matrix(x, u, v) (which are formed through them). The second
// derivatives are formed only when asked for.
class t_matrix_derivatives {
public:
    explicit t_matrix_derivatives(const Eigen::Vector3d& x, bool second_derivatives = true);
    Eigen::Matrix3d first(const Eigen::Vector3d& w) const;
    Eigen::Matrix3d second(const Eigen::Vector3d& u, const Eigen::Vector3d& v) const;
    // d2T/dx_k dx_l, k and l from 0.
    const Eigen::Matrix3d& partial2(int k, int l) const { return second_[k <= l ? k : l][k <= l ? l : k]; }

private:
    Eigen::Matrix3d first_[3];
    Eigen::Matrix3d second_[3][3];  // k <= l
};

// ---------------------------------------------------------------------------
// Triads, quaternions and Euler angles
// ---------------------------------------------------------------------------

// Frame of a beam element from p1 to p2, turned about its axis by phi: e3 along
// the element, e2 first chosen with zero first component, e1 = e2 x e3.
// length = |p2 - p1|. A zero-length element has no direction: it gets
// length 0 and the reference triad (identity).
void element_system(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2, double phi,
                    double& length, Eigen::Matrix3d& triad);

// Chord frame with e3 = d (a unit vector, not normalised here), e2 = (0, 1, 0)
// whenever d_y = 0, turned about e3 by phi.
void chord_system(const Eigen::Vector3d& d, double phi, Eigen::Matrix3d& triad);

// Mean frame of an element from the frames of its end nodes: T1 turned by half
// the rotation from T1 to T2. The third column of `triad` is input (the wanted
// third axis); the first two are made orthogonal to it by Gram-Schmidt.
void mean_element_system_from_triads(const Eigen::Matrix3d& t1, const Eigen::Matrix3d& t2,
                                     Eigen::Matrix3d& triad);

// Quaternion of a rotation matrix by the largest-component method; the sign
// is not normalised (see the implementation for the branch order).
Eigen::Vector4d m2q(const Eigen::Matrix3d& m);

// Axis and angle of a quaternion; q is normalised in place. A rotation too
// small to define an axis gives the unscaled vector part (zero for q = 1).
void q2av(Eigen::Vector4d& q, Eigen::Vector3d& axis, double& angle);

// Triad between T1 (t = 0) and T2 (t = 1) along the rotation from T1 to T2.
Eigen::Matrix3d interpolated_triad(const Eigen::Matrix3d& t1, const Eigen::Matrix3d& t2,
                                   double t);

// The three angles x of t_matrix with t_matrix(x) = m: x2 in [-pi/2, pi/2],
// x1 and x3 in (-pi, pi].
Eigen::Vector3d m2ea_xyz(const Eigen::Matrix3d& m);

// Small rotation psi with A = B (I + [psi]x) to first order:
// (a2.b3, -a1.b3, a1.b2), a_k and b_k the columns.
Eigen::Vector3d linear_euler_angles(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b);

// One component of linear_euler_angles: k = 1 -> a2.b3, k = 2 -> -a1.b3 (the
// sign of the vector form), any other k -> a1.b2.
double linear_euler_angle(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b, int k);

// (a.b / a.a) a; the zero vector for a = 0.
Eigen::Vector3d projection_vector(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

// Divides each column of m by its Euclidean length (a zero column stays zero).
void normalize_e(Eigen::Matrix3d& m);

// ---------------------------------------------------------------------------
// Vector utilities, phase unwrapping, minimiser, multi-blade transformation
// ---------------------------------------------------------------------------

// x^H W y with W real m x n, x of length m, y of length n.
std::complex<double> weighted_vector_norm(const Eigen::Ref<const Eigen::VectorXcd>& x,
                                          const Eigen::Ref<const Eigen::MatrixXd>& w,
                                          const Eigen::Ref<const Eigen::VectorXcd>& y);

// (Re(sum conj(x_i) y_i), 0).
std::complex<double> vector_norm(const Eigen::Ref<const Eigen::VectorXcd>& x,
                                 const Eigen::Ref<const Eigen::VectorXcd>& y);

// Divides the n x m complex matrix z by its pivot, the first entry of largest
// modulus in its last column, which becomes exactly 1; amplitude = |pivot|.
// A zero last column has no pivot: z is left unchanged and amplitude is 0.
void normalize_motion(Eigen::Ref<Eigen::MatrixXcd> z, double& amplitude);

// Replaces each z_i by (|z_i|, phase) with the phase unwrapped along the
// series: a jump beyond max(threshold, pi) adds or removes one turn.
void unwrap(Eigen::Ref<Eigen::VectorXcd> z, double threshold);

// Position (from 1) of element (i, j), both from 1, of a symmetric matrix
// packed as its upper triangle column by column.
inline int ij2k(int i, int j) {
    const int m = i > j ? i : j;
    const int n = i > j ? j : i;
    return m * (m - 1) / 2 + n;
}

Eigen::Vector3d crossproduct(const Eigen::Vector3d& a, const Eigen::Vector3d& b);
double dotproduct(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

// Brent's minimiser by golden section and parabolic interpolation on [a, b].
// The relative accuracy is fixed at 2^-13, so tol below about 1e-4 |x| does
// not sharpen the result. Equal function values move both the interval and x.
double fmin(double a, double b, const std::function<double(double)>& f, double tol);

// n x n multi-blade transformation: row k + 1 is blade k at azimuth
// psi + 2 pi k / n, columns collective, then cos/sin of each harmonic, then for
// even n the alternating column. Blade motion = B * multi-blade coordinates.
Eigen::MatrixXd setup_coleman_matrix(int n, double psi);

}  // namespace numerics
