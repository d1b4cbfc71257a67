/*
 * Small-matrix kinematics and numeric helpers: rotation matrices and their derivatives, triads,
 * quaternions, phase handling, a one-dimensional minimiser and a multi-blade transformation
 * matrix. Triads hold their axes as columns, and quaternions store the scalar part first. Mean and
 * interpolated triads share one path: the relative rotation of two triads becomes a unit
 * quaternion, then an axis and angle, and a fraction of that angle is applied to the first triad.
 * The functions keep no state between calls, but several overwrite their arguments.
 */
#include "numerics/misc_mat_fcn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/constants.hpp"

namespace numerics {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Eigen::Vector4d;

// Generators of the elementary rotations: dR_k/da = G_k R_k.
Matrix3d generator(int k) {
    // G_k is the cross-product matrix of axis k, so G_k v = e_k x v; for k = 0 this gives (0, -v2,
    // v1).
    Matrix3d g = Matrix3d::Zero();
    switch (k) {
        case 0: g(1, 2) = -1.0; g(2, 1) = 1.0; break;
        case 1: g(0, 2) = 1.0; g(2, 0) = -1.0; break;
        default: g(0, 1) = -1.0; g(1, 0) = 1.0; break;
    }
    return g;
}

// The three elementary factors of t_matrix at their own angles.
struct t_factors {
    Matrix3d r[3];
    Matrix3d g[3];
};

t_factors factors(const Vector3d& x) {
    t_factors f;
    f.r[0] = rot1_matrix(x(0));
    f.r[1] = rot2_matrix(x(1));
    f.r[2] = rot3_matrix(x(2));
    for (int k = 0; k < 3; ++k) f.g[k] = generator(k);
    return f;
}

// Product of the three factors with the derivative orders given per factor
// (0: R_k, 1: G_k R_k, 2: G_k G_k R_k), formed as F1 * (F2 * F3).
Matrix3d factor_product(const t_factors& f, const int order[3]) {
    // Order {1, 0, 1} gives (G1 R1) (R2 (G3 R3)), the mixed derivative in the first and third
    // angles. Each pass of the inner loop multiplies by the generator once more, so order 2 gives
    // G G R.
    Matrix3d p[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = f.r[k];
        for (int o = 0; o < order[k]; ++o) p[k] = (f.g[k] * p[k]).eval();
    }
    return p[0] * (p[1] * p[2]);
}

// acos of the scalar part of a normalised quaternion; rounding can push it
// just outside [-1, 1], which would give NaN.
double safe_acos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

// The rotation from t1 to t2 as a unit quaternion.
Vector4d relative_quaternion(const Matrix3d& t1, const Matrix3d& t2) {
    // t1 is taken as orthonormal, so its transpose is its inverse and the product is the rotation
    // R with R t1 = t2, expressed in the common frame.
    Vector4d q = m2q(t2 * t1.transpose());
    const double length = q.norm();
    if (length > 0.0) q /= length;
    return q;
}

// Axis of a unit quaternion; for rotations too small to define one the
// unscaled vector part.
Vector3d quaternion_axis(const Vector4d& q) {
    // For a unit quaternion this is the sine of half the rotation angle, the length of the vector
    // part. The max guards the root against a scalar part that rounding has pushed past 1.
    const double s = std::sqrt(std::max(0.0, 1.0 - q(0) * q(0)));
    Vector3d n = q.tail<3>();
    if (s >= tiny_single_1e_20) n /= s;
    return n;
}

void normalize_columns(Matrix3d& m) {
    for (int j = 0; j < 3; ++j) {
        const double length = m.col(j).norm();
        if (length > 0.0) m.col(j) /= length;
    }
}

// (a.b / b.b) b, zero when b is zero.
Vector3d component_along(const Vector3d& a, const Vector3d& b) {
    const double bb = b.dot(b);
    return bb > 0.0 ? Vector3d((a.dot(b) / bb) * b) : Vector3d::Zero();
}

// Completes e3 (and a first guess of e2) to a triad, turned about e3 by phi.
Matrix3d finish_triad(const Vector3d& e3, Vector3d e2, double phi) {
    // e2 must not be parallel to e3, or the cross product vanishes and e1 stays zero. e3 is used
    // as given, both as rotation axis and as third column, so the caller has to pass a unit
    // vector. The turn by phi leaves e3 itself unchanged, hence only e1 and e2 are rotated.
    const double l2 = e2.norm();
    if (l2 > 0.0) e2 /= l2;
    Vector3d e1 = e2.cross(e3);
    const double l1 = e1.norm();
    if (l1 > 0.0) e1 /= l1;
    const Matrix3d r = rotation_matrix(e3, phi);
    Matrix3d t;
    t.col(0) = r * e1;
    t.col(1) = r * e2;
    t.col(2) = e3;
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rotation matrices
// ---------------------------------------------------------------------------

Matrix3d rot1_matrix(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Matrix3d r;
    r << 1.0, 0.0, 0.0,
         0.0, c, -s,
         0.0, s, c;
    return r;
}

Matrix3d rot2_matrix(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Matrix3d r;
    r << c, 0.0, s,
         0.0, 1.0, 0.0,
         -s, 0.0, c;
    return r;
}

Matrix3d rot3_matrix(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Matrix3d r;
    r << c, -s, 0.0,
         s, c, 0.0,
         0.0, 0.0, 1.0;
    return r;
}

// Rodrigues' formula, c I + (1 - c) n n^T + s [n]x. n is not normalised here; the result is a
// rotation only for a unit n, or for a = 0, where it is the identity for any finite n.
Matrix3d rotation_matrix(const Vector3d& n, double a) {
    const double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    Matrix3d r;
    r << c + t * n(0) * n(0), t * n(0) * n(1) - s * n(2), t * n(0) * n(2) + s * n(1),
         t * n(0) * n(1) + s * n(2), c + t * n(1) * n(1), t * n(1) * n(2) - s * n(0),
         t * n(0) * n(2) - s * n(1), t * n(1) * n(2) + s * n(0), c + t * n(2) * n(2);
    return r;
}

Matrix3d t_matrix(const Vector3d& x) {
    return rot1_matrix(x(0)) * (rot2_matrix(x(1)) * rot3_matrix(x(2)));
}

// First derivatives are always formed; second() may only be used on an object built with
// second_derivatives true, because the early return leaves second_ unfilled.
t_matrix_derivatives::t_matrix_derivatives(const Vector3d& x, bool second_derivatives) {
    const t_factors f = factors(x);
    for (int k = 0; k < 3; ++k) {
        int order[3] = {0, 0, 0};
        order[k] = 1;
        first_[k] = factor_product(f, order);
    }
    if (!second_derivatives) return;
    for (int k = 0; k < 3; ++k) {
        for (int l = k; l < 3; ++l) {
            // Both increments land on the same entry when k equals l: k = l = 1 gives {0, 2, 0},
            // while k = 0, l = 2 gives {1, 0, 1}. Only the upper half k <= l is stored, and
            // second() relies on that.
            int order[3] = {0, 0, 0};
            ++order[k];
            ++order[l];
            second_[k][l] = factor_product(f, order);
        }
    }
}

// Derivative of t_matrix in direction w, the sum of w(k) dT/dx(k).
Matrix3d t_matrix_derivatives::first(const Vector3d& w) const {
    Matrix3d d = Matrix3d::Zero();
    for (int k = 0; k < 3; ++k) d += w(k) * first_[k];
    return d;
}

Matrix3d t_matrix_derivatives::second(const Vector3d& u, const Vector3d& v) const {
    Matrix3d d = Matrix3d::Zero();
    for (int k = 0; k < 3; ++k) d += u(k) * v(k) * second_[k][k];
    // Mixed derivatives are equal, so each pair k < l appears once with both
    // products of the direction components.
    for (int k = 0; k < 3; ++k) {
        for (int l = k + 1; l < 3; ++l) d += (u(k) * v(l) + u(l) * v(k)) * second_[k][l];
    }
    return d;
}

Matrix3d dt_dx_matrix(const Vector3d& x, const Vector3d& w) { return t_matrix_derivatives(x, false).first(w); }

Matrix3d ddt_dxidxj_matrix(const Vector3d& x, const Vector3d& u, const Vector3d& v) {
    return t_matrix_derivatives(x).second(u, v);
}

// ---------------------------------------------------------------------------
// Triads, quaternions and Euler angles
// ---------------------------------------------------------------------------

void element_system(const Vector3d& p1, const Vector3d& p2, double phi, double& length,
                    Matrix3d& triad) {
    const Vector3d d = p2 - p1;
    length = d.norm();
    // Coincident points define no direction; the identity is returned and phi is ignored.
    if (length == 0.0) {
        triad = Matrix3d::Identity();
        return;
    }
    const Vector3d e3 = d / length;
    Vector3d e2;
    if (d(1) != 0.0) {
        // Perpendicular to d with zero first component.
        const double ratio = d(2) / d(1);
        // The dot product with d is d1 |ratio| -/+ d2 = 0. For d = (0, 1, 2) the ratio is 2 and e2
        // = (0, 2, -1), giving 2 - 2 = 0. finish_triad brings e2 to unit length.
        e2 = Vector3d(0.0, std::abs(ratio), ratio > 0.0 ? -1.0 : 1.0);
    } else if (d(2) != 0.0) {
        // d in the x-z plane: y is perpendicular; its sign follows d_z so that
        // an element along -z gets e1 = x, e2 = -y.
        e2 = Vector3d(0.0, d(2) > 0.0 ? 1.0 : -1.0, 0.0);
    } else {
        // d lies along x; for +x the triad before the turn by phi is e1 = -z, e2 = y, e3 = x.
        e2 = Vector3d(0.0, 1.0, 0.0);
    }
    triad = finish_triad(e3, e2, phi);
}

// Works like element_system, but d is taken as the third axis without normalising, so it has to be
// a unit vector. With d(1) zero, e2 is +y whatever the sign of d(2): d = -z gives e1 = -x, e2 = y,
// where element_system gives e1 = x, e2 = -y.
void chord_system(const Vector3d& d, double phi, Matrix3d& triad) {
    Vector3d e2(0.0, 1.0, 0.0);
    if (d(1) != 0.0) {
        const double ratio = d(2) / d(1);
        e2 = Vector3d(0.0, std::abs(ratio), ratio > 0.0 ? -1.0 : 1.0);
    }
    triad = finish_triad(d, e2, phi);
}

// The third column of triad is an input and must be set before the call; the first two columns are
// replaced. They come from the orientation halfway between t1 and t2, so triads 60 degrees apart
// about one axis give t1 turned by 30.
void mean_element_system_from_triads(const Matrix3d& t1, const Matrix3d& t2, Matrix3d& triad) {
    const Vector4d q = relative_quaternion(t1, t2);
    // Half of the rotation angle 2 acos(q0).
    const double alpha = safe_acos(q(0));
    const Matrix3d m = rotation_matrix(quaternion_axis(q), alpha) * t1;

    // Gram-Schmidt of the first two columns against the given third axis.
    const Vector3d e3 = triad.col(2);
    Vector3d c1 = m.col(0) - component_along(m.col(0), e3);
    // c1 is already free of e3, so removing both components leaves c2 perpendicular to both.
    Vector3d c2 = m.col(1) - component_along(m.col(1), e3) - component_along(m.col(1), c1);
    triad.col(0) = c1;
    triad.col(1) = c2;
    normalize_columns(triad);
}

// s is four times the size of the component that gets s / 4. The branches pick a component large
// enough that s is at least about 2 for a rotation matrix, which keeps the divisions well
// conditioned. The identity has trace 3, s = 4 and q = (1, 0, 0, 0); a half turn about x has trace
// -1, takes the second branch with s = 4 and gives (0, 1, 0, 0).
Vector4d m2q(const Matrix3d& m) {
    Vector4d q;
    const double tr = m(0, 0) + m(1, 1) + m(2, 2);
    if (tr > 0.0) {
        const double s = 2.0 * std::sqrt(tr + 1.0);
        q << s / 4.0, (m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s;
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2));
        q << (m(2, 1) - m(1, 2)) / s, s / 4.0, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s;
    } else if (m(1, 1) > m(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2));
        q << (m(0, 2) - m(2, 0)) / s, (m(0, 1) + m(1, 0)) / s, s / 4.0, (m(1, 2) + m(2, 1)) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1));
        q << (m(1, 0) - m(0, 1)) / s, (m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, s / 4.0;
    }
    return q;
}

// q is normalised in place, so the caller's quaternion changes. The angle lies between 0 and 2 pi;
// for a rotation too small to define an axis, the returned axis is not a unit vector.
void q2av(Vector4d& q, Vector3d& axis, double& angle) {
    const double length = q.norm();
    if (length > 0.0) q /= length;
    angle = 2.0 * safe_acos(q(0));
    axis = quaternion_axis(q);
}

Matrix3d interpolated_triad(const Matrix3d& t1, const Matrix3d& t2, double t) {
    const Vector4d q = relative_quaternion(t1, t2);
    const double theta = 2.0 * safe_acos(q(0));
    // t = 0 gives t1 and t = 1 gives t2, up to rounding; normalising the columns afterwards
    // removes small length errors.
    Matrix3d m = rotation_matrix(quaternion_axis(q), t * theta) * t1;
    normalize_columns(m);
    return m;
}

// Inverts t_matrix: there m(0, 2) is the sine of the second angle, and the other entries used
// carry its cosine as a common factor, which cancels in atan2 while it is positive. The second
// angle is therefore between -pi/2 and pi/2; at those ends the first and third angles are not
// separately determined. The clamp keeps asin from returning NaN after rounding.
Vector3d m2ea_xyz(const Matrix3d& m) {
    return Vector3d(std::atan2(-m(1, 2), m(2, 2)), std::asin(std::clamp(m(0, 2), -1.0, 1.0)),
                    std::atan2(-m(0, 1), m(0, 0)));
}

// Small angles that turn b into a, about the axes of b. The dot products are sines rather than
// angles: a turned by 0.1 about the third axis of b gives 0.0998 as third component.
Vector3d linear_euler_angles(const Matrix3d& a, const Matrix3d& b) {
    return Vector3d(a.col(1).dot(b.col(2)), -a.col(0).dot(b.col(2)), a.col(0).dot(b.col(1)));
}

// k counts from 1, and a value other than 1 or 2 selects the third angle.
double linear_euler_angle(const Matrix3d& a, const Matrix3d& b, int k) {
    if (k == 1) return a.col(1).dot(b.col(2));
    if (k == 2) return -a.col(0).dot(b.col(2));
    return a.col(0).dot(b.col(1));
}

// Projects b onto a, so the arguments are swapped in the call; a zero a gives the zero vector.
Vector3d projection_vector(const Vector3d& a, const Vector3d& b) { return component_along(b, a); }

void normalize_e(Matrix3d& m) { normalize_columns(m); }

// ---------------------------------------------------------------------------
// Vector utilities, phase unwrapping, minimiser, multi-blade transformation
// ---------------------------------------------------------------------------

std::complex<double> weighted_vector_norm(const Eigen::Ref<const Eigen::VectorXcd>& x,
                                          const Eigen::Ref<const Eigen::MatrixXd>& w,
                                          const Eigen::Ref<const Eigen::VectorXcd>& y) {
    // Forms x^H W y for a real W: t is entry i of W^T x, and its conjugate multiplies y(i). x
    // needs as many entries as W has rows, y as many as W has columns.
    std::complex<double> result = 0.0;
    for (Eigen::Index i = 0; i < w.cols(); ++i) {
        std::complex<double> t = 0.0;
        for (Eigen::Index k = 0; k < w.rows(); ++k) t += w(k, i) * x(k);
        result += std::conj(t) * y(i);
    }
    return result;
}

std::complex<double> vector_norm(const Eigen::Ref<const Eigen::VectorXcd>& x,
                                 const Eigen::Ref<const Eigen::VectorXcd>& y) {
    std::complex<double> sum = 0.0;
    for (Eigen::Index i = 0; i < x.size(); ++i) sum += std::conj(x(i)) * y(i);
    // The imaginary part is dropped and no root is taken: x = y = (3, 4i) gives 25.
    return {sum.real(), 0.0};
}

void normalize_motion(Eigen::Ref<Eigen::MatrixXcd> z, double& amplitude) {
    amplitude = 0.0;
    if (z.rows() < 1 || z.cols() < 1) return;
    const Eigen::Index last = z.cols() - 1;
    Eigen::Index pivot_row = 0;
    // The strict comparison below keeps the first row among equal magnitudes.
    double largest = -std::numeric_limits<double>::infinity();
    for (Eigen::Index i = 0; i < z.rows(); ++i) {
        if (std::abs(z(i, last)) > largest) {
            largest = std::abs(z(i, last));
            pivot_row = i;
        }
    }
    // The pivot is copied because the loops below overwrite its entry in z.
    const std::complex<double> pivot = z(pivot_row, last);
    const double a = std::abs(pivot);
    // A zero last column has no phase to refer to; dividing would give NaN.
    if (!(a > 0.0)) return;
    const double gamma = std::atan2(pivot.imag(), pivot.real());
    for (Eigen::Index j = 0; j < z.cols(); ++j) {
        for (Eigen::Index i = 0; i < z.rows(); ++i) {
            // Divides each entry by the pivot in polar form: with pivot 2i, an entry 4 becomes
            // magnitude 2 and phase -pi/2, that is -2i.
            const std::complex<double> v = z(i, j);
            const double phase = std::atan2(v.imag(), v.real()) - gamma;
            const double r = std::abs(v) / a;
            z(i, j) = {r * std::cos(phase), r * std::sin(phase)};
        }
    }
    // Sets the reference entry to exactly one, free of the rounding of the polar form.
    z(pivot_row, last) = {1.0, 0.0};
    amplitude = a;
}

// On return each entry holds its magnitude in the real part and its continuous phase in the
// imaginary part, so it is no longer an ordinary complex value and a second call would misread it.
// A threshold below pi_single is raised to it.
void unwrap(Eigen::Ref<Eigen::VectorXcd> z, double threshold) {
    if (z.size() < 1) return;
    const double limit = std::max(threshold, pi_single);
    const double turn = 2.0 * pi_single;
    z(0) = {std::abs(z(0)), std::atan2(z(0).imag(), z(0).real())};
    int turns = 0;
    for (Eigen::Index i = 1; i < z.size(); ++i) {
        // The count of turns carries over to later samples. The previous entry already holds its
        // unwrapped phase, so phases 3.0 and -3.0 differ by -6, one turn is added and the second
        // becomes about 3.283.
        double phase = std::atan2(z(i).imag(), z(i).real()) + turn * turns;
        const double jump = phase - z(i - 1).imag();
        if (jump < -limit) {
            ++turns;
            phase += turn;
        } else if (jump > limit) {
            --turns;
            phase -= turn;
        }
        z(i) = {std::abs(z(i)), phase};
    }
}

Vector3d crossproduct(const Vector3d& a, const Vector3d& b) {
    return Vector3d(a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0));
}

double dotproduct(const Vector3d& a, const Vector3d& b) { return a(0) * b(0) + a(1) * b(1) + a(2) * b(2); }

// Brent's minimiser on [a, b], with a <= b, combining golden-section steps and parabolic
// interpolation. x is the best point so far, w the second best and v the previous w; d is the
// latest step and e the one before it. It returns the position of a local minimum, not the
// function value.
double fmin(double a, double b, const std::function<double(double)>& f, double tol) {
    const double c = 0.3819660112501051;  // (3 - sqrt(5)) / 2
    const double eps = 0.0001220703125;    // 2^-13, fixed relative accuracy
    double x = a + c * (b - a);
    double w = x, v = x;
    double d = 0.0, e = 0.0;
    double fx = f(x);
    double fw = fx, fv = fx;
    for (;;) {
        const double xm = 0.5 * (a + b);
        const double tol1 = eps * std::abs(x) + tol / 3.0;
        const double tol2 = 2.0 * tol1;
        // Stops once both ends of the bracket lie within tol2 of x.
        if (std::abs(x - xm) <= tol2 - 0.5 * (b - a)) return x;

        bool golden = true;
        if (std::abs(e) > tol1) {
            // Parabola through x, w and v.
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            // The sign is moved into p so that q is not negative, which lets the tests below
            // compare p with q times a distance instead of dividing by a possibly zero q.
            q = 2.0 * (q - r);
            if (q > 0.0) p = -p;
            else q = -q;
            r = e;
            e = d;
            // The parabolic step is taken only if it is shorter than half the step before last and
            // stays inside the bracket; otherwise a golden-section step follows.
            if (std::abs(p) < std::abs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
                d = p / q;
                const double u = x + d;
                // Do not evaluate too close to the ends.
                if (u - a < tol2 || b - u < tol2) d = x >= xm ? -tol1 : tol1;
                golden = false;
            }
        }
        if (golden) {
            // Steps into the larger part of the bracket: on [0, 1] the first x is 0.382, so e =
            // 0.618, d = 0.236 and the next point is 0.618.
            e = x >= xm ? a - x : b - x;
            d = c * e;
        }
        // Do not evaluate too close to x.
        const double u = std::abs(d) >= tol1 ? x + d : (d > 0.0 ? x + tol1 : x - tol1);
        const double fu = f(u);

        // The worse of u and x becomes an end of the bracket. For equal values both blocks run,
        // leaving the bracket between the old x and u.
        if (fu >= fx) {
            if (u >= x) b = u;
            else a = u;
        }
        if (fu <= fx) {
            if (u >= x) a = x;
            else b = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else if (fu <= fw || w == x) {
            v = w;
            fv = fw;
            w = u;
            fw = fu;
        } else if (fu <= fv || v == x || v == w) {
            v = u;
            fv = fu;
        }
    }
}

// Row k belongs to the blade at azimuth psi + 2 pi k / n. The columns are a constant, then a
// cosine and sine pair per harmonic, and for even n a last column alternating between 1 and -1. n
// = 3 gives 1, cos, sin; n = 4 adds the alternating column, which makes the matrix square. n below
// 1 gives an empty matrix.
Eigen::MatrixXd setup_coleman_matrix(int n, double psi) {
    if (n < 1) return Eigen::MatrixXd();
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n, n);
    for (int k = 0; k < n; ++k) {
        const double azimuth = k * 2.0 * pi_single / n + psi;
        b(k, 0) = 1.0;
        for (int h = 1; h <= (n - 1) / 2; ++h) {
            b(k, 2 * h - 1) = std::cos(h * azimuth);
            b(k, 2 * h) = std::sin(h * azimuth);
        }
        if (n % 2 == 0 && n > 1) b(k, n - 1) = k % 2 == 0 ? 1.0 : -1.0;
    }
    return b;
}

}  // namespace numerics
