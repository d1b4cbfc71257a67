#pragma once
// 3-D vector and rotation algebra of the multibody structure.
//
// Conventions: angles in radians; 3x3 matrices column-major; rotations active
// and right-handed. Euler parameters are unit quaternions, scalar first:
// e = (cos(t/2), sin(t/2) n). Axis-and-angle values are (n1, n2, n3, t), angle
// last. a (x) b is the Hamilton product; the matrix of a (x) b is M(a) M(b).
// Rx, Ry, Rz are rot1_matrix, rot2_matrix and rot3_matrix.
#include <span>

#include <Eigen/Dense>

namespace numerics {

// sqrt of the BLAS dot product of the first n values of x with themselves.
double dot_norm(int n, const double* x);

// sqrt(sum x_i^2), summed in order.
double euclidean_norm(const Eigen::Ref<const Eigen::VectorXd>& x);

// Single-precision vector: squares formed in single, summed in double, square
// root in double, result rounded to single.
float euclidean_norm_single(std::span<const float> x);

// x / |x| when |x| > 1e-9, otherwise the zero vector (of the same length).
template <class Derived>
typename Derived::PlainObject normalize_vector(const Eigen::MatrixBase<Derived>& x) {
    const double length = euclidean_norm(x);
    if (length > 1e-9) return x / length;
    return Derived::PlainObject::Zero(x.rows(), x.cols());
}

// [v]x, so that skew_matrix(v) * x = v x x.
Eigen::Matrix3d skew_matrix(const Eigen::Vector3d& v);

Eigen::Vector3d vector_cross_product(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

// Distance of p from the line through p0 along the unit direction d.
double point_line_distance(const Eigen::Vector3d& d, const Eigen::Vector3d& p0,
                           const Eigen::Vector3d& p);

// v turned about the unit axis n by theta (Rodrigues' formula).
Eigen::Vector3d rotate_vector_about_axis(const Eigen::Vector3d& v, const Eigen::Vector3d& n,
                                         double theta);

// Each column of the triad turned about the unit axis n by theta.
Eigen::Matrix3d rotate_triad_about_axis(const Eigen::Matrix3d& triad, const Eigen::Vector3d& n,
                                        double theta);

// Linear interpolation (and extrapolation) through (x1, y1), (x2, y2); y1 when
// the two abscissae are closer than the single-precision 1e-7.
double interpolate_between_points(double x, double x1, double x2, double y1, double y2);

// Element by element interpolate_between_points over the length of y1.
Eigen::VectorXd interpolate_between_points_vector(double x, double x1, double x2,
                                                  const Eigen::Ref<const Eigen::VectorXd>& y1,
                                                  const Eigen::Ref<const Eigen::VectorXd>& y2);

// Rotation matrix of Euler parameters (orthogonal only for unit e; e is not
// normalised).
Eigen::Matrix3d euler_parameters_to_matrix(const Eigen::Vector4d& e);

// r = q (x) p: first p, then q about the fixed axes.
Eigen::Vector4d euler_parameter_product(const Eigen::Vector4d& p, const Eigen::Vector4d& q);

// With t = M(p) (q1, q2, q3): r = (p0 q0 - p.t, q0 p + p0 t + t x p); for unit
// p this is p (x) q: first p, then q about the axes turned by p.
Eigen::Vector4d euler_parameter_product_transformed(const Eigen::Vector4d& p,
                                                    const Eigen::Vector4d& q);

// Euler parameters of a rotation matrix (largest-component method of m2q).
Eigen::Vector4d matrix_to_euler_parameters(const Eigen::Matrix3d& m);

// Euler parameters of the frame whose axes are given (each normalised first;
// a zero axis stays zero).
Eigen::Vector4d axes_to_euler_parameters(const Eigen::Vector3d& a1, const Eigen::Vector3d& a2,
                                         const Eigen::Vector3d& a3);

// Euler parameters of Rx(a3) Ry(a2) Rz(a1). The orientation input passes its
// angles reversed, so that (b1, b2, b3) gives Rx(b1) Ry(b2) Rz(b3) = t_matrix.
Eigen::Vector4d euler_angles_to_euler_parameters(const Eigen::Vector3d& a);

// (cos(t/2), sin(t/2) n) of (n1, n2, n3, t); n is not normalised.
Eigen::Vector4d axis_angle_to_euler_parameters(const Eigen::Vector4d& axis_angle);

// e is replaced by normalize_vector(e); returns (n1, n2, n3, t) with
// t = 2 acos(e0) and n the vector part divided by sin(t/2) (unscaled when that
// is below the single-precision 1e-20).
Eigen::Vector4d euler_parameters_to_axis_angle(Eigen::Vector4d& e);

// Normalises the direction d in place and returns in u a unit vector normal to
// it and in w = d x u, normalised. A zero direction has no triad: d, u and w
// are then all zero.
void complete_orthonormal_triad(Eigen::Vector3d& d, Eigen::Vector3d& u, Eigen::Vector3d& w);

// Rz(a1) Ry(a2) Rx(a3).
Eigen::Matrix3d euler_angles_to_matrix(const Eigen::Vector3d& a);
// Rz(a3) Ry(a2) Rx(a1).
Eigen::Matrix3d euler_angles_to_matrix_reversed(const Eigen::Vector3d& a);

// Inverses of the two matrices above: euler_angles_to_matrix(
// matrix_to_euler_angles(m)) = m and likewise for the reversed pair, with the
// middle angle in [-pi/2, pi/2] and the others in (-pi, pi].
Eigen::Vector3d matrix_to_euler_angles(const Eigen::Matrix3d& m);
Eigen::Vector3d matrix_to_euler_angles_reversed(const Eigen::Matrix3d& m);

}  // namespace numerics
