/*
 * Checks small-matrix and vector helpers against independent references: Eigen's own rotations,
 * finite differences, closed-form values and fixed lists of evaluation points. Matrix results go
 * mainly through expect_matrix_near, and expect_rotation builds on it to test for a proper
 * rotation. The derivative tests form a chain: t_matrix is compared with Eigen, dt_dx_matrix with
 * differences of t_matrix, and the second derivative with differences of dt_dx_matrix, so an error
 * low in the chain also shows up higher up. The tests share constants but no mutable state, so
 * their order does not matter. A tolerance of 0.0 marks a result that must be exact.
 */
#include "numerics/misc_mat_fcn.hpp"

#include <cmath>
#include <numbers>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/constants.hpp"

namespace {

using Eigen::AngleAxisd;
using Eigen::Matrix3d;
using Eigen::Vector3d;
using Eigen::Vector4d;
using numerics::get_pi;

using std::numbers::pi;

// Rounding of a few 3x3 products of unit-size entries.
constexpr double misc_mat_fcn_tight = 1e-14;

// Bounds the largest absolute entry difference, so tol applies to each entry and not to a norm.
// With tol = 0.0 the matrices must be equal entry for entry.
void expect_matrix_near(const Matrix3d& actual, const Matrix3d& expected, double tol) {
    EXPECT_LE((actual - expected).cwiseAbs().maxCoeff(), tol) << "actual\n" << actual << "\nexpected\n" << expected;
}

void expect_rotation(const Matrix3d& r) {
    expect_matrix_near(r.transpose() * r, Matrix3d::Identity(), misc_mat_fcn_tight);
    EXPECT_NEAR(r.determinant(), 1.0, misc_mat_fcn_tight);
}

// Cross-product matrix: skew(v) * u equals v x u. The comma initializer fills row by row, so the
// first row is (0, -v2, v1).
Matrix3d skew(const Vector3d& v) {
    Matrix3d s;
    s << 0, -v(2), v(1), v(2), 0, -v(0), -v(1), v(0), 0;
    return s;
}

// ---------------------------------------------------------------------------
// Rotation matrices
// ---------------------------------------------------------------------------

TEST(RotationMatrices, ElementaryRotationsAreProperAndMatchAngleAxis) {
    // Covers no rotation, both signs, a quarter turn, an angle just short of pi and a half turn
    // reached from the negative side.
    for (double a : {0.0, 0.3, -1.2, pi / 2, 3.0, -pi}) {
        SCOPED_TRACE(a);
        const Matrix3d r[3] = {numerics::rot1_matrix(a), numerics::rot2_matrix(a), numerics::rot3_matrix(a)};
        for (int k = 0; k < 3; ++k) {
            expect_rotation(r[k]);
            // Active right-handed rotation about the k-th axis.
            expect_matrix_near(r[k], AngleAxisd(a, Vector3d::Unit(k)).toRotationMatrix(), misc_mat_fcn_tight);
            // The general-axis function must reduce to the elementary one when its axis is a
            // coordinate axis.
            expect_matrix_near(numerics::rotation_matrix(Vector3d::Unit(k), a), r[k], misc_mat_fcn_tight);
        }
    }
}

TEST(RotationMatrices, QuarterTurnsMoveTheAxesCounterClockwise) {
    // The three checks follow the cycle y to z, x to y, z to x. A rotation of the opposite sense
    // would send y to -z and give a norm of 2 instead of 0.
    const double q = pi / 2;
    EXPECT_LE((numerics::rot1_matrix(q) * Vector3d::UnitY() - Vector3d::UnitZ()).norm(), misc_mat_fcn_tight);
    EXPECT_LE((numerics::rot3_matrix(q) * Vector3d::UnitX() - Vector3d::UnitY()).norm(), misc_mat_fcn_tight);
    EXPECT_LE((numerics::rot2_matrix(q) * Vector3d::UnitZ() - Vector3d::UnitX()).norm(), misc_mat_fcn_tight);
}

TEST(RotationMatrices, ArbitraryAxisKeepsTheAxisAndIsIdentityAtZero) {
    const Vector3d n = Vector3d(1.0, -2.0, 0.5).normalized();
    const Matrix3d r = numerics::rotation_matrix(n, 0.9);
    expect_rotation(r);
    EXPECT_LE((r * n - n).norm(), misc_mat_fcn_tight);
    expect_matrix_near(r, AngleAxisd(0.9, n).toRotationMatrix(), misc_mat_fcn_tight);
    // The axis here has length sqrt(50), not 1. At angle zero the result must still be the exact
    // identity, whatever the axis length.
    expect_matrix_near(numerics::rotation_matrix(Vector3d(3.0, 4.0, 5.0), 0.0), Matrix3d::Identity(), 0.0);
}

TEST(RotationMatrices, TMatrixIsTheProductOfAxisRotations) {
    const Vector3d x(0.3, -0.7, 1.1);
    const Matrix3d t = numerics::t_matrix(x);
    expect_rotation(t);
    // First row to six decimals, worked by hand from the closed form.
    EXPECT_NEAR(t(0, 0), 0.346929, 5e-7);
    // -cos(-0.7) * sin(1.1) = -0.764842 * 0.891207 = -0.681633.
    EXPECT_NEAR(t(0, 1), -0.681633, 5e-7);
    // This entry is sin(x(1)) = sin(-0.7) alone; the other two angles do not enter it.
    EXPECT_NEAR(t(0, 2), -0.644218, 5e-7);
    // The order matters because rotations do not commute: applied to a vector, the z rotation acts
    // first and the x rotation last.
    const Matrix3d expected = (AngleAxisd(x(0), Vector3d::UnitX()) * AngleAxisd(x(1), Vector3d::UnitY()) *
                               AngleAxisd(x(2), Vector3d::UnitZ()))
                                  .toRotationMatrix();
    expect_matrix_near(t, expected, misc_mat_fcn_tight);
    expect_matrix_near(numerics::t_matrix(Vector3d::Zero()), Matrix3d::Identity(), 0.0);
    // Small angles: T = I + [x]x to first order (error of second order).
    const Vector3d small(1e-5, -2e-5, 3e-5);
    // The largest second-order term is on the diagonal: ((2e-5)^2 + (3e-5)^2) / 2 = 6.5e-10, just
    // inside 1e-9. Larger angles would need a wider tolerance.
    expect_matrix_near(numerics::t_matrix(small), Matrix3d::Identity() + skew(small), 1e-9);
}

// Central differences: truncation error h^2/6 |T'''| ~ 2e-13 and rounding
// eps/h ~ 2e-11 with h = 1e-5.
constexpr double fd_step = 1e-5;
// About fifty times the rounding estimate above, yet far below the unit-size entries being
// compared, so a wrong term still fails.
constexpr double fd_tol = 1e-9;

TEST(RotationMatrices, FirstDerivativeMatchesFiniteDifferences) {
    // eval() turns the Zero() expression into a Vector3d; without it the braced list would mix
    // types and its element type could not be deduced.
    for (const Vector3d& x : {Vector3d(0.3, -0.7, 1.1), Vector3d(2.0, 1.2, -2.5), Vector3d::Zero().eval()}) {
        for (int k = 0; k < 3; ++k) {
            const Vector3d e = Vector3d::Unit(k);
            const Matrix3d fd =
                (numerics::t_matrix(x + fd_step * e) - numerics::t_matrix(x - fd_step * e)) / (2 * fd_step);
            expect_matrix_near(numerics::dt_dx_matrix(x, e), fd, fd_tol);
        }
        // Linear in the direction.
        const Vector3d w(0.4, -1.5, 2.0);
        // The directional derivative must equal the sum of w(k) times the partial along axis k,
        // which lets callers pass a whole direction instead of three separate ones.
        Matrix3d sum = Matrix3d::Zero();
        for (int k = 0; k < 3; ++k) sum += w(k) * numerics::dt_dx_matrix(x, Vector3d::Unit(k));
        expect_matrix_near(numerics::dt_dx_matrix(x, w), sum, misc_mat_fcn_tight);
        expect_matrix_near(numerics::dt_dx_matrix(x, Vector3d::Zero()), Matrix3d::Zero(), 0.0);
    }
    const Vector3d w(0.4, -1.5, 2.0);
    // At x = 0 the first-order form T = I + [x]x makes the derivative along w exactly the
    // cross-product matrix of w.
    expect_matrix_near(numerics::dt_dx_matrix(Vector3d::Zero(), w), skew(w), misc_mat_fcn_tight);
}

TEST(RotationMatrices, SecondDerivativeMatchesFiniteDifferencesAndIsSymmetric) {
    const Vector3d x(0.3, -0.7, 1.1);
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
            const Vector3d ek = Vector3d::Unit(k), el = Vector3d::Unit(l);
            // Differences the analytic first derivative along ek while stepping x along el.
            // Differencing t_matrix twice would divide rounding by h^2 and lose most of the
            // digits.
            const Matrix3d fd = (numerics::dt_dx_matrix(x + fd_step * el, ek) -
                                 numerics::dt_dx_matrix(x - fd_step * el, ek)) /
                                (2 * fd_step);
            expect_matrix_near(numerics::ddt_dxidxj_matrix(x, ek, el), fd, fd_tol);
            // The partials formed once for many directions, either order.
            expect_matrix_near(numerics::t_matrix_derivatives(x).partial2(k, l), fd, fd_tol);
        }
    }
    // Mixed second derivatives do not depend on the order of differentiation, so swapping two
    // general directions must give the same matrix.
    const Vector3d u(0.2, 1.0, -0.6), v(-1.3, 0.5, 0.9);
    expect_matrix_near(numerics::ddt_dxidxj_matrix(x, u, v), numerics::ddt_dxidxj_matrix(x, v, u), misc_mat_fcn_tight);
    Matrix3d expected;
    // Only the rotation about x varies here. Its cosines on the y and z diagonal have second
    // derivative -1 at zero, its sines have 0, and the x entry is constant.
    expected << 0, 0, 0, 0, -1, 0, 0, 0, -1;
    expect_matrix_near(numerics::ddt_dxidxj_matrix(Vector3d::Zero(), Vector3d::UnitX(), Vector3d::UnitX()), expected,
                       misc_mat_fcn_tight);
}

// ---------------------------------------------------------------------------
// Triads, quaternions and Euler angles
// ---------------------------------------------------------------------------

Matrix3d columns(const Vector3d& e1, const Vector3d& e2, const Vector3d& e3) {
    // The comma initializer places the three column vectors side by side, so e1 becomes column 0
    // and not row 0.
    Matrix3d t;
    t << e1, e2, e3;
    return t;
}

TEST(Triads, ElementSystemFollowsTheElementAxis) {
    struct element_case {
        Vector3d p2;
        Matrix3d triad;
    };
    const Vector3d x = Vector3d::UnitX(), y = Vector3d::UnitY(), z = Vector3d::UnitZ();
    // Each expected triad is right-handed, e1 = e2 x e3. For the element along y, z x y = -x gives
    // the first column.
    const element_case cases[] = {
        {y, columns(-x, z, y)},
        {x, columns(-z, y, x)},
        // Along -z the second axis follows the sign of d_z.
        {-z, columns(x, -y, -z)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p2.transpose());
        double length = 0.0;
        Matrix3d t;
        numerics::element_system(Vector3d::Zero(), c.p2, 0.0, length, t);
        // Each end point is a unit vector from the origin, so the length is 1.
        EXPECT_DOUBLE_EQ(length, 1.0);
        expect_matrix_near(t, c.triad, misc_mat_fcn_tight);
    }
    // A general element: right-handed, e3 along it, e2 without x component
    // before the twist, and the twist turns e1 and e2 about e3.
    double length = 0.0;
    Matrix3d t0, t1;
    // The difference is (1.5, -1.5, 2), of length sqrt(8.5) = 2.9155. All components are nonzero,
    // so no special direction is hit.
    const Vector3d p1(1, 2, 3), p2(2.5, 0.5, 5.0);
    numerics::element_system(p1, p2, 0.0, length, t0);
    numerics::element_system(p1, p2, 0.4, length, t1);
    EXPECT_NEAR(length, (p2 - p1).norm(), misc_mat_fcn_tight);
    expect_rotation(t0);
    EXPECT_NEAR(t0(0, 1), 0.0, misc_mat_fcn_tight);
    EXPECT_LE((t0.col(2) - (p2 - p1).normalized()).norm(), misc_mat_fcn_tight);
    // The twist axis is given in global coordinates, so its rotation multiplies t0 from the left.
    expect_matrix_near(t1, AngleAxisd(0.4, t0.col(2)).toRotationMatrix() * t0, misc_mat_fcn_tight);
    // Zero length: no direction, the reference triad.
    numerics::element_system(p1, p1, 0.4, length, t0);
    // t0 and length still hold the general element's values before this call, so the checks also
    // prove that both outputs are overwritten and that the twist of 0.4 has no effect.
    EXPECT_EQ(length, 0.0);
    expect_matrix_near(t0, Matrix3d::Identity(), 0.0);
}

TEST(Triads, ChordSystemTakesYWhenDirectionHasNoYComponent) {
    Matrix3d t;
    // For the same direction -z, element_system gives a second axis of -y; here it is +y, and e1 =
    // y x (-z) = -x follows from it.
    numerics::chord_system(Vector3d(0, 0, -1), 0.0, t);
    expect_matrix_near(t, columns(-Vector3d::UnitX(), Vector3d::UnitY(), -Vector3d::UnitZ()), misc_mat_fcn_tight);
    numerics::chord_system(Vector3d(0.6, 0.0, 0.8), 0.0, t);
    expect_rotation(t);
    EXPECT_LE((t.col(1) - Vector3d::UnitY()).norm(), misc_mat_fcn_tight);
}

TEST(Quaternions, MatrixToQuaternionBranches) {
    struct q_case {
        const char* name;
        Matrix3d m;
        Vector4d q;
    };
    // Vector part of a half turn about the diagonal: sin(pi/2) * 1/sqrt(3) in each component, with
    // a scalar part of cos(pi/2) = 0.
    const double r3 = 1.0 / std::sqrt(3.0);
    Matrix3d half_x;
    half_x << 1, 0, 0, 0, -1, 0, 0, 0, -1;
    // Half turn about (1, 1, 1)/sqrt(3): 2 n n^T - I, equal diagonal entries,
    // so the ties fall to the last branch.
    Matrix3d half_diag = Matrix3d::Constant(2.0 / 3.0) - Matrix3d::Identity();
    // Quaternions are ordered (w, x, y, z). Each half turn has trace -1, so 4 w^2 = 1 + trace = 0
    // and w cannot serve as divisor. Since q and -q are the same rotation, these rows also fix the
    // sign that m2q returns.
    const q_case cases[] = {
        {"identity", Matrix3d::Identity(), Vector4d(1, 0, 0, 0)},
        {"half turn about x", half_x, Vector4d(0, 1, 0, 0)},
        {"half turn about y", AngleAxisd(pi, Vector3d::UnitY()).toRotationMatrix(), Vector4d(0, 0, 1, 0)},
        {"half turn about (1,1,1)", half_diag, Vector4d(0, r3, r3, r3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE((numerics::m2q(c.m) - c.q).norm(), misc_mat_fcn_tight);
    }
}

TEST(Quaternions, RoundTripThroughTheRotationMatrix) {
    const Vector3d axes[] = {Vector3d(1, 2, 3), Vector3d(-1, 0.2, 0.1), Vector3d(0, 0, 1), Vector3d(0.3, -0.9, 0.2)};
    for (const auto& axis : axes) {
        // The largest angle, 3.1, leaves w = cos(1.55) = 0.021, close to the half turn where the
        // scalar part vanishes.
        for (double angle : {0.1, 1.0, 2.0, 3.0, 3.1}) {
            const Eigen::Quaterniond e(AngleAxisd(angle, axis.normalized()));
            // The components are copied by name because Eigen stores its coefficients as x, y, z,
            // w, while these functions expect w first.
            const Vector4d q(e.w(), e.x(), e.y(), e.z());
            const Vector4d back = numerics::m2q(e.toRotationMatrix());
            // Up to sign.
            EXPECT_LE(std::min((back - q).norm(), (back + q).norm()), 1e-13) << angle;
            // q2av normalises its quaternion argument in place, so it needs a modifiable copy.
            Vector4d copy = back;
            Vector3d n;
            double theta = 0.0;
            numerics::q2av(copy, n, theta);
            const Eigen::AngleAxisd recovered(theta, n);
            // Compares matrices, since the axis and angle pair is not unique: (n, theta) and (-n,
            // -theta) are the same rotation.
            expect_matrix_near(recovered.toRotationMatrix(), e.toRotationMatrix(), 1e-13);
        }
    }
}

TEST(Quaternions, AxisAndAngle) {
    // A pure scalar of length 2: it must be normalised to (1, 0, 0, 0), and with no vector part
    // there is no axis, so n is zero. theta starts at -1 to show that it is written.
    Vector4d q(2, 0, 0, 0);
    Vector3d n;
    double theta = -1.0;
    numerics::q2av(q, n, theta);
    EXPECT_EQ(q, Vector4d(1, 0, 0, 0));
    EXPECT_EQ(theta, 0.0);
    EXPECT_EQ(n, Vector3d::Zero());

    // The vector part has length sqrt(0.14) = 0.374166, so n(0) = 0.1 / 0.374166 = 0.267261 and
    // theta = 2 atan2(0.374166, 0.9) = 0.788002. The input length, sqrt(0.95), cancels out.
    q = Vector4d(0.9, 0.1, 0.2, 0.3);
    numerics::q2av(q, n, theta);
    EXPECT_NEAR(n(0), 0.267261, 5e-7);
    EXPECT_NEAR(n(1), 0.534522, 5e-7);
    EXPECT_NEAR(n(2), 0.801784, 5e-7);
    EXPECT_NEAR(theta, 0.788002, 5e-7);
    EXPECT_NEAR(q.norm(), 1.0, misc_mat_fcn_tight);
}

TEST(Triads, InterpolatedAndMeanTriadsFollowTheRelativeRotation) {
    const Matrix3d t1 = numerics::t_matrix(Vector3d(0.2, -0.4, 0.7));
    const Vector3d axis = Vector3d(0.3, 1.0, -0.5).normalized();
    const double angle = 1.2;
    // The relative rotation is expressed in global axes and stands on the left; the interpolated
    // and half-way frames below use the same side.
    const Matrix3d t2 = AngleAxisd(angle, axis).toRotationMatrix() * t1;

    expect_matrix_near(numerics::interpolated_triad(t1, t2, 0.0), t1, misc_mat_fcn_tight);
    expect_matrix_near(numerics::interpolated_triad(t1, t2, 1.0), t2, 1e-13);
    const Matrix3d quarter = numerics::interpolated_triad(t1, t2, 0.25);
    expect_matrix_near(quarter, AngleAxisd(0.25 * angle, axis).toRotationMatrix() * t1, 1e-13);
    // Equal triads have no relative rotation and hence no axis; the result must still be t1.
    expect_matrix_near(numerics::interpolated_triad(t1, t1, 0.5), t1, misc_mat_fcn_tight);

    // With the third axis of the half-way frame given, the mean triad is that
    // frame; with another third axis it stays orthonormal around it.
    const Matrix3d half = AngleAxisd(0.5 * angle, axis).toRotationMatrix() * t1;
    Matrix3d mean = Matrix3d::Zero();
    // Column 2 is an input and the other two are outputs. Its length of 2 must be normalised away
    // for the mean to match the half-way frame.
    mean.col(2) = 2.0 * half.col(2);
    numerics::mean_element_system_from_triads(t1, t2, mean);
    expect_matrix_near(mean, half, 1e-13);

    const Vector3d e3 = (half.col(2) + Vector3d(0.05, -0.02, 0.01)).normalized();
    mean.col(2) = e3;
    numerics::mean_element_system_from_triads(t1, t2, mean);
    expect_rotation(mean);
    EXPECT_LE((mean.col(2) - e3).norm(), misc_mat_fcn_tight);
}

TEST(Triads, EulerAnglesRoundTripAndLinearAngles) {
    // The middle angles stay within pi/2 = 1.5708 in size, where the angle triple is unique. At
    // -1.5 the cosine is only 0.0707, which magnifies rounding and calls for the wider 1e-12.
    const Vector3d angles[] = {Vector3d(0.3, -0.7, 1.1), Vector3d(-2.9, 1.4, 3.0), Vector3d(1.0, -1.5, -0.2),
                               Vector3d::Zero()};
    for (const auto& x : angles) {
        EXPECT_LE((numerics::m2ea_xyz(numerics::t_matrix(x)) - x).norm(), 1e-12) << x.transpose();
    }
    // A = B (I + [psi]x) for a small rotation psi about B's own axes.
    const Matrix3d b = numerics::t_matrix(Vector3d(0.4, 0.1, -0.8));
    const Vector3d psi(1e-4, -2e-4, 0.5e-4);
    const Matrix3d a = b * numerics::t_matrix(psi);
    // |psi|^2 = 1e-8 + 4e-8 + 0.25e-8 = 5.25e-8, which fits under the bound of 1e-7.
    EXPECT_LE((numerics::linear_euler_angles(a, b) - psi).norm(), 1e-7);  // second-order error ~ |psi|^2
    EXPECT_LE(numerics::linear_euler_angles(b, b).norm(), misc_mat_fcn_tight);
    const Vector3d lin = numerics::linear_euler_angles(a, b);
    // linear_euler_angle numbers its angles from 1, while the vector counts from 0.
    for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(numerics::linear_euler_angle(a, b, k), lin(k - 1));
}

TEST(Triads, ProjectionAndColumnNormalisation) {
    // The second vector is projected on the first: the dot product is 5 and the squared length 9,
    // giving 5/9 * (1, 2, 2).
    const Vector3d p = numerics::projection_vector(Vector3d(1, 2, 2), Vector3d(3, 0, 1));
    EXPECT_LE((p - Vector3d(5.0 / 9, 10.0 / 9, 10.0 / 9)).norm(), misc_mat_fcn_tight);
    EXPECT_EQ(numerics::projection_vector(Vector3d::Zero(), Vector3d(1, 2, 3)), Vector3d::Zero());
    Matrix3d m;
    // Columns are scaled separately: (3, 4, 0) is divided by 5, (0, 2, 0) by 2, and the zero
    // column stays zero instead of becoming 0/0.
    m << 3, 0, 0, 4, 0, 2, 0, 0, 0;
    numerics::normalize_e(m);
    Matrix3d expected;
    expected << 0.6, 0, 0, 0.8, 0, 1, 0, 0, 0;
    expect_matrix_near(m, expected, misc_mat_fcn_tight);
}

// ---------------------------------------------------------------------------
// Vector utilities, unwrap, fmin, Coleman
// ---------------------------------------------------------------------------

TEST(VectorUtilities, PackedIndexCrossAndDot) {
    // One-based packing of a symmetric matrix: for i <= j, k = j(j - 1)/2 + i, and (i, j) and (j,
    // i) share a slot. For (2, 4) this gives 6 + 2 = 8.
    const int cases[][3] = {{1, 1, 1}, {1, 2, 2}, {2, 1, 2}, {2, 2, 3}, {1, 3, 4}, {3, 1, 4}, {3, 3, 6}, {2, 4, 8}};
    for (const auto& c : cases) EXPECT_EQ(numerics::ij2k(c[0], c[1]), c[2]) << c[0] << "," << c[1];
    const Vector3d a(1, -2, 3), b(0.5, 4, -1);
    EXPECT_EQ(numerics::crossproduct(a, b), a.cross(b));
    EXPECT_EQ(numerics::dotproduct(a, b), 1 * 0.5 - 8 - 3);
}

TEST(VectorUtilities, WeightedAndPlainComplexProducts) {
    using C = std::complex<double>;
    Eigen::VectorXcd x(3), y(2);
    x << C(1, 2), C(-1, 0.5), C(0, 3);
    y << C(2, -1), C(0.5, 0.5);
    Eigen::MatrixXd w(3, 2);
    w << 1, 2, 0.5, -1, 3, 0;
    // The 3x2 weight joins vectors of different lengths, and x is conjugated. By hand the result
    // is -7 - 23.25i.
    const C expected = (x.adjoint() * w.cast<C>() * y)(0);
    EXPECT_LE(std::abs(numerics::weighted_vector_norm(x, w, y) - expected), 1e-13);

    // Identity weight and x = y: the squared norm, real.
    const C self = numerics::weighted_vector_norm(x, Eigen::MatrixXd::Identity(3, 3), x);
    EXPECT_NEAR(self.real(), x.squaredNorm(), 1e-13);
    EXPECT_EQ(self.imag(), 0.0);

    Eigen::VectorXcd z(3);
    z << C(0.5, 1), C(2, -2), C(1, 1);
    const C plain = numerics::vector_norm(x, z);
    // The full product is 2.5 - 2i; vector_norm keeps the real part 2.5 and returns a zero
    // imaginary part.
    EXPECT_NEAR(plain.real(), x.dot(z).real(), 1e-13);  // Eigen's dot conjugates the first factor
    EXPECT_EQ(plain.imag(), 0.0);
}

TEST(VectorUtilities, NormalizeMotionDividesByThePivot) {
    using C = std::complex<double>;
    Eigen::MatrixXcd z(4, 2);
    z.col(0) << C(1, 0), C(0, 1), C(3, 4), C(-1, -1);
    z.col(1) << C(1, 0), C(0, 2), C(2, 0), C(-2, 0);
    const Eigen::MatrixXcd original = z;
    double amplitude = 0.0;
    numerics::normalize_motion(z, amplitude);
    // The pivot is sought in the last column only: the modulus 5 of 3 + 4i in column 0 does not
    // count.
    EXPECT_DOUBLE_EQ(amplitude, 2.0);
    EXPECT_EQ(z(1, 1), C(1, 0));  // the first of three moduli 2
    EXPECT_LE(std::abs(z(0, 1) - C(0, -0.5)), misc_mat_fcn_tight);
    // Every entry is divided by the same complex pivot.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(z(i, j) - original(i, j) / C(0, 2)), misc_mat_fcn_tight);

    // A zero last column has no pivot: nothing changes, amplitude 0.
    Eigen::MatrixXcd zero = Eigen::MatrixXcd::Zero(2, 2);
    // A nonzero entry outside the last column lets the comparison detect any unwanted scaling.
    zero(0, 0) = C(1, 1);
    const Eigen::MatrixXcd before = zero;
    numerics::normalize_motion(zero, amplitude);
    EXPECT_EQ(amplitude, 0.0);
    EXPECT_EQ(zero, before);
}

TEST(VectorUtilities, UnwrapAddsTurnsAcrossTheBranchCut) {
    const double deg = pi / 180.0;
    Eigen::VectorXcd z(4);
    z << std::polar(1.0, 170 * deg), std::polar(1.0, -170 * deg), std::polar(2.0, -150 * deg),
        std::polar(0.5, 170 * deg);
    // Overwrites each entry with its modulus as real part and its continuous phase as imaginary
    // part.
    numerics::unwrap(z, numerics::pi_single);
    // From 170 to -170 the jump is -340, so one turn is added, giving 190; -150 becomes 210
    // likewise. The last step, 210 to 170, is only -40, so the phase stays at 170.
    const double expected[] = {170, 190, 210, 170};
    const double amplitude[] = {1, 1, 2, 0.5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(z(i).real(), amplitude[i], misc_mat_fcn_tight);
        // The linear model's turn is 2 pi_single; one turn differs from 2 pi
        // by 1.7e-7.
        EXPECT_NEAR(z(i).imag(), expected[i] * deg, 2e-7) << i;
    }
    // Going down: the phase continues below -pi.
    Eigen::VectorXcd down(2);
    down << std::polar(1.0, -170 * deg), std::polar(1.0, 170 * deg);
    numerics::unwrap(down, 0.0);
    EXPECT_NEAR(down(1).imag(), -190 * deg, 2e-7);
}

TEST(Minimiser, ParabolaFollowsTheGoldenSectionStart) {
    std::vector<double> evaluations;
    const double x = numerics::fmin(
        0.0, 1.0,
        [&](double v) {
            evaluations.push_back(v);
            return (v - 0.3) * (v - 0.3);
        },
        1e-6);
    // The first points are golden-section ones: 0.381966 and 0.618034, then 0.381966 * 0.618034 =
    // 0.236068. A parabola through three points of a quadratic is exact, so six evaluations
    // suffice.
    EXPECT_NEAR(x, 0.3, 1e-6);
    ASSERT_EQ(evaluations.size(), 6u);
    EXPECT_NEAR(evaluations[0], 0.381966, 5e-7);
    EXPECT_NEAR(evaluations[1], 0.618034, 5e-7);
    EXPECT_NEAR(evaluations[2], 0.236068, 5e-7);
}

TEST(Minimiser, ConstantFunctionMovesIntervalAndPointOnEqualValues) {
    std::vector<double> evaluations;
    const double x = numerics::fmin(
        0.0, 1.0,
        [&](double v) {
            evaluations.push_back(v);
            return 5.0;
        },
        1e-3);
    // On equal values the newest point becomes the best one and the interval closes to the last
    // two points. After [0.381966, 0.618034] the next is 0.618034 - 0.381966 * 0.236068 =
    // 0.527864, then 0.527864 + 0.381966 * 0.090170 = 0.562306.
    const double expected[] = {0.381966, 0.618034, 0.527864, 0.562306, 0.549150, 0.554175, 0.552256, 0.552989};
    ASSERT_EQ(evaluations.size(), std::size(expected));
    for (std::size_t i = 0; i < evaluations.size(); ++i) EXPECT_NEAR(evaluations[i], expected[i], 5e-7) << i;
    EXPECT_DOUBLE_EQ(x, evaluations.back());
}

TEST(Minimiser, RelativeAccuracyIsBoundedByTheFixedEpsilon) {
    // The cosine is flat at its minimum: being 3e-4 away from pi changes the value by only 4.5e-8.
    const double x = numerics::fmin(0.0, 6.0, [](double v) { return std::cos(v); }, 1e-8);
    // 2^-13 relative accuracy: about 3.8e-4 at pi.
    EXPECT_NEAR(x, pi, 3e-4);
}

TEST(Coleman, MultiBladeMatrices) {
    const double ps = numerics::pi_single;
    // With one or two blades the matrix does not depend on the azimuth, so 0.7 leaves no trace and
    // exact equality holds.
    EXPECT_EQ(numerics::setup_coleman_matrix(1, 0.7), Eigen::MatrixXd::Constant(1, 1, 1.0));
    Eigen::MatrixXd two(2, 2);
    two << 1, 1, 1, -1;
    EXPECT_EQ(numerics::setup_coleman_matrix(2, 0.7), two);

    const double psi = 0.4;
    const Eigen::MatrixXd b3 = numerics::setup_coleman_matrix(3, psi);
    for (int k = 0; k < 3; ++k) {
        // Row k belongs to the blade 2 pi k / 3 ahead of the first. It must use pi_single as the
        // function does, or the 1e-14 tolerance would fail.
        const double az = psi + 2 * ps * k / 3;
        EXPECT_EQ(b3(k, 0), 1.0);
        EXPECT_NEAR(b3(k, 1), std::cos(az), misc_mat_fcn_tight);
        EXPECT_NEAR(b3(k, 2), std::sin(az), misc_mat_fcn_tight);
    }
    // Symmetric rotor: B^T B = diag(n, n/2, n/2) for the three-bladed rotor.
    Eigen::Matrix3d btb = b3.transpose() * b3;
    // The single-precision pi leaves the blades not quite evenly spaced, so the off-diagonal sums
    // cancel only to about 1e-7.
    expect_matrix_near(btb, Eigen::Vector3d(3, 1.5, 1.5).asDiagonal().toDenseMatrix(), 1e-6);

    const Eigen::MatrixXd b4 = numerics::setup_coleman_matrix(4, psi);
    Eigen::Vector4d alternating(1, -1, 1, -1);
    // An even blade count adds a column of alternating signs after the mean, cosine and sine
    // columns.
    EXPECT_EQ(b4.col(3), alternating);
    EXPECT_NEAR(b4(1, 1), std::cos(psi + ps / 2), misc_mat_fcn_tight);
    EXPECT_NEAR(b4(1, 2), std::sin(psi + ps / 2), misc_mat_fcn_tight);
}

}  // namespace
