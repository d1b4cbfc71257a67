/*
 * Checks vector, rotation and interpolation helpers against hand-worked numbers, Eigen's own
 * rotations, and round trips through the helpers' own inverses. Euler parameters are held scalar
 * first in a Vector4d. The conversion to a matrix is compared with Eigen's AngleAxis, and other
 * tests then use it to judge products, extracted parameters and angle conversions, so a failure
 * there can make those fail too. Comparisons use an absolute tolerance on the largest element, or
 * exact equality where the result has no rounding or must be exactly zero.
 */
#include "numerics/vector_algebra.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/constants.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace {

using Eigen::AngleAxisd;
using Eigen::Matrix3d;
using Eigen::Vector3d;
using Eigen::Vector4d;

using std::numbers::pi;
// Rounding of a few products of unit-size numbers.
constexpr double vector_algebra_tight = 1e-14;

// The size assertions leave this helper before the subtraction, which Eigen does not allow for
// unequal sizes; the calling test still goes on to its next line.
void expect_near(const Eigen::MatrixXd& actual, const Eigen::MatrixXd& expected, double tol) {
    ASSERT_EQ(actual.rows(), expected.rows());
    ASSERT_EQ(actual.cols(), expected.cols());
    EXPECT_LE((actual - expected).cwiseAbs().maxCoeff(), tol) << "actual\n" << actual << "\nexpected\n" << expected;
}

// Reference parameters from Eigen, for an axis of any nonzero length. The components are picked by
// name because Eigen stores a quaternion's scalar last, while the tested functions take it first.
Vector4d parameters_of(double angle, const Vector3d& axis) {
    const Eigen::Quaterniond q(AngleAxisd(angle, axis.normalized()));
    return Vector4d(q.w(), q.x(), q.y(), q.z());
}

TEST(VectorAlgebra, NormsAndNormalisation) {
    const double x[] = {3.0, 4.0, 12.0};
    EXPECT_DOUBLE_EQ(numerics::dot_norm(3, x), 13.0);
    // The count limits the sum to the leading entries: 9 + 16 gives 5, and the 12 is left out.
    EXPECT_DOUBLE_EQ(numerics::dot_norm(2, x), 5.0);
    EXPECT_DOUBLE_EQ(numerics::euclidean_norm(Vector3d(3, 4, 12)), 13.0);
    const std::vector<float> single = {0.1f, 0.2f, 0.3f};
    // The comparison below is exact, so the rounding steps matter: each square is rounded to
    // single precision, the sum and root are taken in double, and only the result is narrowed.
    const float expected = static_cast<float>(
        std::sqrt(double(0.1f * 0.1f) + double(0.2f * 0.2f) + double(0.3f * 0.3f)));
    EXPECT_EQ(numerics::euclidean_norm_single(single), expected);

    // Strictly greater than 1e-9.
    EXPECT_EQ(numerics::normalize_vector(Vector3d(1e-9, 0, 0)), Vector3d::Zero());
    EXPECT_EQ(numerics::normalize_vector(Vector3d(2e-9, 0, 0)), Vector3d(1, 0, 0));
    expect_near(numerics::normalize_vector(Vector4d(1, 1, 1, 1)), Vector4d::Constant(0.5), vector_algebra_tight);
}

TEST(VectorAlgebra, CrossProductsDistancesAndRotationsAboutAxes) {
    const Vector3d a(1, -2, 0.5), b(3, 0.25, -1);
    // These inputs give (1.875, 2.5, 6.25) with every intermediate product exact in binary, so
    // equality needs no tolerance.
    EXPECT_EQ(numerics::vector_cross_product(a, b), a.cross(b));
    expect_near(numerics::skew_matrix(a) * b, a.cross(b), vector_algebra_tight);
    // The first argument is the line's direction and the other two are points: their difference
    // (3, 4, 9) loses its z part along the line, leaving the length of (3, 4), which is 5.
    EXPECT_DOUBLE_EQ(numerics::point_line_distance(Vector3d(0, 0, 1), Vector3d(1, 1, 0), Vector3d(4, 5, 9)), 5.0);

    expect_near(numerics::rotate_vector_about_axis(Vector3d(1, 0, 0), Vector3d(0, 0, 1), pi / 2), Vector3d(0, 1, 0),
                vector_algebra_tight);
    // Right-hand rule: a quarter turn about x takes z to minus y. A wrong sense of rotation would
    // give plus y.
    expect_near(numerics::rotate_vector_about_axis(Vector3d(0, 0, 1), Vector3d(1, 0, 0), pi / 2), Vector3d(0, -1, 0),
                vector_algebra_tight);
    const Vector3d n = Vector3d(1, 2, -1).normalized();
    const Matrix3d triad = numerics::t_matrix(Vector3d(0.3, 0.2, -0.5));
    // The rotation multiplies from the left, so each column of the triad turns about the axis n
    // given in fixed coordinates.
    expect_near(numerics::rotate_triad_about_axis(triad, n, 0.8), AngleAxisd(0.8, n).toRotationMatrix() * triad,
                vector_algebra_tight);
}

TEST(VectorAlgebra, InterpolationBetweenPoints) {
    struct interpolation_case {
        double x, x1, x2, y1, y2, y;
    };
    // The coordinates may run either way and x may lie outside them: x = 2 on 0..1 gives 10 + 2 *
    // 10 = 30. In the last row plain interpolation would give 10 - 10 / 5e-8, about -2e8, so the
    // near-coincident pair must return y1.
    const interpolation_case cases[] = {
        {5, 1, 1, 10, 20, 10},          // coincident abscissae: y1
        {0.25, 0, 1, 10, 20, 12.5},
        {0.5, 1, 0, 10, 20, 15},
        {2, 0, 1, 10, 20, 30},          // extrapolated
        {0, 1, 1 + 5e-8, 10, 20, 10},   // closer than the single-precision 1e-7
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(numerics::interpolate_between_points(c.x, c.x1, c.x2, c.y1, c.y2), c.y) << c.x;
    }
    const Eigen::VectorXd y = numerics::interpolate_between_points_vector(0.25, 0, 1, Eigen::Vector2d(10, 0),
                                                                          Eigen::Vector2d(20, -4));
    expect_near(y, Eigen::Vector2d(12.5, -1), vector_algebra_tight);
}

TEST(EulerParameters, MatrixAgreesWithTheRotationAndProductsCompose) {
    // The two axes are not parallel, so the rotations do not commute and a swapped product order
    // shows up in the matrices.
    const Vector4d p = parameters_of(0.7, Vector3d(1, 2, 3));
    const Vector4d q = parameters_of(-1.9, Vector3d(-0.5, 0.1, 1));
    const Matrix3d mp = numerics::euler_parameters_to_matrix(p);
    const Matrix3d mq = numerics::euler_parameters_to_matrix(q);
    expect_near(mp, AngleAxisd(0.7, Vector3d(1, 2, 3).normalized()).toRotationMatrix(), vector_algebra_tight);

    // q (x) p: first p, then q about the fixed axes.
    const Vector4d r = numerics::euler_parameter_product(p, q);
    expect_near(numerics::euler_parameters_to_matrix(r), mq * mp, vector_algebra_tight);
    // The transformed product with the arguments exchanged is the same rotation.
    expect_near(numerics::euler_parameter_product_transformed(q, p), r, vector_algebra_tight);
    // p (x) q applied as "first p, then q about the turned axes" = M(p) M(q).
    expect_near(numerics::euler_parameters_to_matrix(numerics::euler_parameter_product_transformed(p, q)), mp * mq,
                vector_algebra_tight);
}

TEST(EulerParameters, FromMatricesAxesAndAngles) {
    const double r3 = 1.0 / std::sqrt(3.0);
    // A half turn about the diagonal, 2 n n^T - I. Its trace is -1, so the scalar parameter is
    // zero and the vector part cannot be found by dividing by it.
    const Matrix3d half_diag = Matrix3d::Constant(2.0 / 3.0) - Matrix3d::Identity();
    expect_near(numerics::matrix_to_euler_parameters(half_diag), Vector4d(0, r3, r3, r3), vector_algebra_tight);

    const Matrix3d frame = numerics::t_matrix(Vector3d(0.5, -0.3, 1.2));
    const Vector4d e = numerics::matrix_to_euler_parameters(frame);
    expect_near(numerics::euler_parameters_to_matrix(e), frame, vector_algebra_tight);
    // Stretching two axes by 1.1 and 1.2 must not change the parameters: only the directions
    // count.
    const Vector4d scaled = numerics::axes_to_euler_parameters(frame.col(0), 1.1 * frame.col(1), 1.2 * frame.col(2));
    expect_near(scaled, e, vector_algebra_tight);
    // A zero axis does not turn into NaN.
    EXPECT_TRUE(numerics::axes_to_euler_parameters(frame.col(0), Vector3d::Zero(), frame.col(2)).allFinite());

    // The orientation input passes its angles reversed: (b1, b2, b3) given as
    // (b3, b2, b1) is the rotation of t_matrix(b1, b2, b3).
    const Vector3d b(0.4, -0.9, 2.1);
    // Only the matrices are compared, since parameters of opposite sign describe the same
    // rotation.
    const Vector4d from_angles = numerics::euler_angles_to_euler_parameters(Vector3d(b(2), b(1), b(0)));
    expect_near(numerics::euler_parameters_to_matrix(from_angles), numerics::t_matrix(b), vector_algebra_tight);
    expect_near(numerics::euler_parameters_to_matrix(numerics::euler_angles_to_euler_parameters(Vector3d(0.3, 0, 0))),
                numerics::rot3_matrix(0.3), vector_algebra_tight);

    // The axis comes first and the angle last. The angle 1.2 is halved, so the scalar is cos(0.6);
    // in the second entry the first 0.6 is the axis component and the other the half angle.
    expect_near(numerics::axis_angle_to_euler_parameters(Vector4d(0.6, 0, 0.8, 1.2)),
                Vector4d(std::cos(0.6), 0.6 * std::sin(0.6), 0, 0.8 * std::sin(0.6)), vector_algebra_tight);
}

TEST(EulerParameters, ToAxisAndAngle) {
    struct axis_case {
        Vector4d e, normalised, axis_angle;
    };
    // With no vector part the axis is reported as zero. All-zero parameters stay zero instead of
    // being divided by their length, and the angle is then pi, as for a zero scalar part.
    const axis_case cases[] = {
        {Vector4d(2, 0, 0, 0), Vector4d(1, 0, 0, 0), Vector4d(0, 0, 0, 0)},
        {Vector4d(0, 0, 0, 0), Vector4d(0, 0, 0, 0), Vector4d(0, 0, 0, pi)},
        {parameters_of(1.3, Vector3d(0, 0.6, 0.8)), parameters_of(1.3, Vector3d(0, 0.6, 0.8)),
         Vector4d(0, 0.6, 0.8, 1.3)},
        {2.0 * parameters_of(3.0, Vector3d(1, 0, 0)), parameters_of(3.0, Vector3d(1, 0, 0)), Vector4d(1, 0, 0, 3.0)},
    };
    for (const auto& c : cases) {
        // A copy, because the call normalises its argument in place and that result is checked
        // too.
        Vector4d e = c.e;
        const Vector4d result = numerics::euler_parameters_to_axis_angle(e);
        expect_near(e, c.normalised, vector_algebra_tight);
        expect_near(result, c.axis_angle, 1e-13);
        EXPECT_TRUE(result.allFinite());
    }
}

TEST(OrthonormalTriad, CompletesAnyDirection) {
    struct triad_case {
        Vector3d d, u, w;
    };
    const double s = 1.0 / std::sqrt(2.0);
    // In each row w is d x u: for d along y and u along x that gives minus z.
    const triad_case cases[] = {
        {Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1)},
        {Vector3d(0, 1, 0), Vector3d(1, 0, 0), Vector3d(0, 0, -1)},
        {Vector3d(0, 0, 1), Vector3d(1, 0, 0), Vector3d(0, 1, 0)},
        // Equal components: the first is taken as the largest.
        {Vector3d(1, 1, 1), Vector3d(0, s, -s), Vector3d(-2, 1, 1) / std::sqrt(6.0)},
    };
    for (const auto& c : cases) {
        // The call rescales d in place and must fill u and w, which start without values.
        Vector3d d = c.d, u, w;
        numerics::complete_orthonormal_triad(d, u, w);
        expect_near(d, c.d.normalized(), vector_algebra_tight);
        expect_near(u, c.u, vector_algebra_tight);
        expect_near(w, c.w, vector_algebra_tight);
    }
    // Any direction: right-handed orthonormal triad with d first.
    for (const Vector3d& dir : {Vector3d(-3, 1, 2), Vector3d(0.1, -5, 0.3), Vector3d(1e-3, 2e-3, -4), Vector3d(-7, 0, 0)}) {
        Vector3d d = dir, u, w;
        numerics::complete_orthonormal_triad(d, u, w);
        Matrix3d t;
        t << d, u, w;
        expect_near(t.transpose() * t, Matrix3d::Identity(), vector_algebra_tight);
        // The product above is also the identity for a left-handed triad; only the determinant, +1
        // against -1, tells them apart.
        EXPECT_NEAR(t.determinant(), 1.0, vector_algebra_tight);
        expect_near(d, dir.normalized(), vector_algebra_tight);
    }
    // No direction: zeros, no NaN.
    Vector3d d = Vector3d::Zero(), u, w;
    // Since u and w hold no values before the call, the exact zeros below require it to write them
    // even when d has no direction.
    numerics::complete_orthonormal_triad(d, u, w);
    EXPECT_EQ(d, Vector3d::Zero());
    EXPECT_EQ(u, Vector3d::Zero());
    EXPECT_EQ(w, Vector3d::Zero());
}

TEST(EulerAngles, MatricesAndTheirInverses) {
    const Vector3d a(0.4, -0.6, 1.3);
    const Matrix3d m = numerics::euler_angles_to_matrix(a);
    // The first angle turns about axis 3 and the last about axis 1; the reversed form swaps these
    // two and keeps the middle one.
    expect_near(m, numerics::rot3_matrix(a(0)) * numerics::rot2_matrix(a(1)) * numerics::rot1_matrix(a(2)), vector_algebra_tight);
    expect_near(numerics::euler_angles_to_matrix_reversed(a),
                numerics::rot3_matrix(a(2)) * numerics::rot2_matrix(a(1)) * numerics::rot1_matrix(a(0)), vector_algebra_tight);
    // The angle extractions invert the matrices also with a middle angle.
    for (const Vector3d& angles : {a, Vector3d(-2.8, 1.2, 0.1), Vector3d(3.0, -1.4, -2.9)}) {
        // The middle angles stay inside +-pi/2 and the outer ones inside +-pi, where the angles
        // are unique. A middle angle of 2.0 would give the same matrix as pi - 2.0 with both outer
        // angles shifted by pi, so the round trip could return another triple.
        expect_near(numerics::matrix_to_euler_angles(numerics::euler_angles_to_matrix(angles)), angles, 1e-12);
        expect_near(numerics::matrix_to_euler_angles_reversed(numerics::euler_angles_to_matrix_reversed(angles)),
                    angles, 1e-12);
    }
}

}  // namespace
