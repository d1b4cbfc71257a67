/*
 * Computes norms, products and conversions between the matrix, Euler angle, axis-and-angle and
 * Euler parameter forms of a rotation. Axes and Euler angles reach Euler parameters through a
 * matrix, which m2q then converts. The cross products go through vector_cross_product, and its
 * operand order decides which rotation comes first in the two parameter products. The functions
 * share no state, but euler_parameters_to_axis_angle and complete_orthonormal_triad also rewrite
 * their arguments. Except where a function normalises for itself, a formula that assumes unit
 * input uses it unchecked.
 */
#include "numerics/vector_algebra.hpp"

#include <algorithm>
#include <cmath>

#include <cblas.h>

#include "numerics/constants.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace numerics {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Eigen::Vector4d;

double dot_norm(int n, const double* x) {
    // A count below one returns before x is read, so x may then be null.
    if (n < 1) return 0.0;
    return std::sqrt(cblas_ddot(n, x, 1, x, 1));
}

double euclidean_norm(const Eigen::Ref<const Eigen::VectorXd>& x) {
    double sum = 0.0;
    for (Eigen::Index i = 0; i < x.size(); ++i) sum += x(i) * x(i);
    return std::sqrt(sum);
}

float euclidean_norm_single(std::span<const float> x) {
    double sum = 0.0;
    for (const float v : x) {
        // The named float rounds each square to single before it is summed. A component of 1e20
        // thus squares to infinity, although a double would hold 1e40.
        const float square = v * v;
        sum += square;
    }
    return static_cast<float>(std::sqrt(sum));
}

Matrix3d skew_matrix(const Vector3d& v) {
    Matrix3d s;
    s << 0.0, -v(2), v(1),
         v(2), 0.0, -v(0),
         -v(1), v(0), 0.0;
    return s;
}

Vector3d vector_cross_product(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0));
}

// The cross product's length is |d| times the distance, hence the need for a unit d. With d = (1,
// 0, 0) and p - p0 = (5, 3, 4) it is (0, -4, 3), which gives 5.
double point_line_distance(const Vector3d& d, const Vector3d& p0, const Vector3d& p) {
    return euclidean_norm(vector_cross_product(d, p - p0));
}

Vector3d rotate_vector_about_axis(const Vector3d& v, const Vector3d& n, double theta) {
    // Only the part of v normal to n turns; the part along n is kept. For n = (0, 0, 1), v = (1,
    // 0, 2) and a quarter turn, along is (0, 0, 2) and the result (0, 1, 2).
    const Vector3d along = n * n.dot(v);
    return along + std::cos(theta) * (v - along) + std::sin(theta) * vector_cross_product(n, v);
}

Matrix3d rotate_triad_about_axis(const Matrix3d& triad, const Vector3d& n, double theta) {
    Matrix3d r;
    for (int j = 0; j < 3; ++j) r.col(j) = rotate_vector_about_axis(triad.col(j), n, theta);
    return r;
}

double interpolate_between_points(double x, double x1, double x2, double y1, double y2) {
    if (std::abs(x1 - x2) < tiny_single_1e_7) return y1;
    // The two weights sum to one: x = 3 between 2 and 4 weighs y1 = 10 and y2 = 20 by 0.5 each and
    // gives 15.
    return (x - x2) / (x1 - x2) * y1 + (x - x1) / (x2 - x1) * y2;
}

Eigen::VectorXd interpolate_between_points_vector(double x, double x1, double x2,
                                                  const Eigen::Ref<const Eigen::VectorXd>& y1,
                                                  const Eigen::Ref<const Eigen::VectorXd>& y2) {
    Eigen::VectorXd y(y1.size());
    // The index follows the length of y1 alone, so y2 needs at least as many entries.
    for (Eigen::Index i = 0; i < y1.size(); ++i) y(i) = interpolate_between_points(x, x1, x2, y1(i), y2(i));
    return y;
}

Matrix3d euler_parameters_to_matrix(const Vector4d& e) {
    const double e0 = e(0), e1 = e(1), e2 = e(2), e3 = e(3);
    Matrix3d r;
    // Every product pairs two components of e, so e and -e give the same matrix.
    r << 1.0 - 2.0 * (e2 * e2 + e3 * e3), 2.0 * (e1 * e2 - e0 * e3), 2.0 * (e1 * e3 + e0 * e2),
         2.0 * (e1 * e2 + e0 * e3), 1.0 - 2.0 * (e1 * e1 + e3 * e3), 2.0 * (e2 * e3 - e0 * e1),
         2.0 * (e1 * e3 - e0 * e2), 2.0 * (e2 * e3 + e0 * e1), 1.0 - 2.0 * (e1 * e1 + e2 * e2);
    return r;
}

Vector4d euler_parameter_product(const Vector4d& p, const Vector4d& q) {
    const Vector3d pv = p.tail<3>(), qv = q.tail<3>();
    Vector4d r;
    r(0) = p(0) * q(0) - pv.dot(qv);
    // The cross product takes qv first because q is the left factor; swapping the operands would
    // apply q before p.
    r.tail<3>() = p(0) * qv + q(0) * pv + vector_cross_product(qv, pv);
    return r;
}

Vector4d euler_parameter_product_transformed(const Vector4d& p, const Vector4d& q) {
    const Vector3d pv = p.tail<3>();
    // For unit p, t is the vector part of p (x) q (x) p^-1. Multiplying that by p on the right
    // cancels the inverse and leaves p (x) q.
    const Vector3d t = euler_parameters_to_matrix(p) * Vector3d(q.tail<3>());
    Vector4d r;
    r(0) = p(0) * q(0) - pv.dot(t);
    r.tail<3>() = q(0) * pv + p(0) * t + vector_cross_product(t, pv);
    return r;
}

Vector4d matrix_to_euler_parameters(const Matrix3d& m) { return m2q(m); }

Vector4d axes_to_euler_parameters(const Vector3d& a1, const Vector3d& a2, const Vector3d& a3) {
    Matrix3d m;
    const Vector3d* axes[3] = {&a1, &a2, &a3};
    for (int j = 0; j < 3; ++j) {
        const double length = euclidean_norm(*axes[j]);
        // The test avoids dividing by zero. The axes are scaled but not made orthogonal to each
        // other, so the caller must supply perpendicular ones.
        m.col(j) = length > 0.0 ? Vector3d(*axes[j] / length) : Vector3d::Zero();
    }
    return matrix_to_euler_parameters(m);
}

Vector4d euler_angles_to_euler_parameters(const Vector3d& a) {
    // The angle order is the opposite of euler_angles_to_matrix: here a(0) turns about z as the
    // rightmost factor, so it acts first.
    return matrix_to_euler_parameters(rot1_matrix(a(2)) * rot2_matrix(a(1)) * rot3_matrix(a(0)));
}

Vector4d axis_angle_to_euler_parameters(const Vector4d& axis_angle) {
    const double half = 0.5 * axis_angle(3);
    const double s = std::sin(half);
    return Vector4d(std::cos(half), s * axis_angle(0), s * axis_angle(1), s * axis_angle(2));
}

Vector4d euler_parameters_to_axis_angle(Vector4d& e) {
    e = normalize_vector(e);
    // Rounding can put e0 of a unit vector just outside [-1, 1].
    const double e0 = std::clamp(e(0), -1.0, 1.0);
    // The angle lies in [0, 2 pi]. e = (0.5, 0, 0, 0.866) gives 2 pi / 3 about z; a zero e stays
    // zero and gives the angle pi with a zero axis.
    const double theta = 2.0 * std::acos(e0);
    const double s = std::sqrt(1.0 - e0 * e0);
    Vector4d result;
    result.head<3>() = e.tail<3>();
    if (s >= tiny_single_1e_20) result.head<3>() /= s;
    result(3) = theta;
    return result;
}

void complete_orthonormal_triad(Vector3d& d, Vector3d& u, Vector3d& w) {
    const Vector3d v = normalize_vector(d);
    // Index of the largest component; the first of equal ones wins.
    int k = -1;
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(v(i)) > largest) {
            largest = std::abs(v(i));
            k = i;
        }
    }
    if (k < 0) {
        // No direction to complete.
        d = Vector3d::Zero();
        u = Vector3d::Zero();
        w = Vector3d::Zero();
        return;
    }
    const double tau = tiny_single_1e_7;
    if (k == 0) {
        // Without this case two zero components would lead to 0/0 below. The fixed axis is normal
        // to v only to within tau.
        if (std::abs(v(1)) < tau && std::abs(v(2)) < tau) {
            u = Vector3d(0.0, 1.0, 0.0);
        } else if (std::abs(v(1)) > std::abs(v(2))) {
            // Dividing by the larger of the two minor components keeps |g| below one. For v = (6,
            // 3, 2)/7, g = 2/3 and c = 9/13, so u = (0, -6, 9)/13, whose dot product with v is
            // zero. The other branches do the same with the indices exchanged.
            const double g = v(2) / v(1), c = 1.0 / (g * g + 1.0);
            u = Vector3d(0.0, -v(2) * c / v(1), c);
        } else {
            const double g = v(1) / v(2), c = 1.0 / (g * g + 1.0);
            u = Vector3d(0.0, c, -v(1) * c / v(2));
        }
    } else if (k == 1) {
        if (std::abs(v(0)) < tau && std::abs(v(2)) < tau) {
            u = Vector3d(1.0, 0.0, 0.0);
        } else if (std::abs(v(0)) > std::abs(v(2))) {
            const double g = v(2) / v(0), c = 1.0 / (g * g + 1.0);
            u = Vector3d(-v(2) * c / v(0), 0.0, c);
        } else {
            const double g = v(0) / v(2), c = 1.0 / (g * g + 1.0);
            u = Vector3d(c, 0.0, -v(0) * c / v(2));
        }
    } else {
        if (std::abs(v(0)) < tau && std::abs(v(1)) < tau) {
            u = Vector3d(1.0, 0.0, 0.0);
        } else if (std::abs(v(0)) > std::abs(v(1))) {
            const double g = v(1) / v(0), c = 1.0 / (g * g + 1.0);
            u = Vector3d(-v(1) * c / v(0), c, 0.0);
        } else {
            const double g = v(0) / v(1), c = 1.0 / (g * g + 1.0);
            u = Vector3d(c, -v(0) * c / v(1), 0.0);
        }
    }
    w = vector_cross_product(v, u);
    d = v / euclidean_norm(v);
    u /= euclidean_norm(u);
    w /= euclidean_norm(w);
}

Matrix3d euler_angles_to_matrix(const Vector3d& a) {
    return rot3_matrix(a(0)) * rot2_matrix(a(1)) * rot1_matrix(a(2));
}

Matrix3d euler_angles_to_matrix_reversed(const Vector3d& a) {
    // Swapping the outer angles here and in matrix_to_euler_angles_reversed keeps those two
    // functions a matching pair.
    return euler_angles_to_matrix(Vector3d(a(2), a(1), a(0)));
}

Vector3d matrix_to_euler_angles(const Matrix3d& m) {
    // m = Rz(a1) Ry(a2) Rx(a3): m21 = s1 c2, m11 = c1 c2, m31 = -s2,
    // m32 = c2 s3, m33 = c2 c3.
    return Vector3d(std::atan2(m(1, 0), m(0, 0)), std::asin(std::clamp(-m(2, 0), -1.0, 1.0)),
                    std::atan2(m(2, 1), m(2, 2)));
}

Vector3d matrix_to_euler_angles_reversed(const Matrix3d& m) {
    const Vector3d a = matrix_to_euler_angles(m);
    return Vector3d(a(2), a(1), a(0));
}

}  // namespace numerics
