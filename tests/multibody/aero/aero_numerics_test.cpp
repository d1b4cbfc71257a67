#include "multibody/aero/aero_numerics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Eigen/Geometry>
#include <vector>
#include <numbers>

#include "multibody/aero/aero_profile.hpp"
#include "numerics/log.hpp"

namespace {

using std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(AeroNumerics, Wraps) {
    struct index_case {
        int i, expected;
    };
    for (const index_case c : {index_case{0, 360}, {361, 1}, {-1, 359}, {360, 360}, {1, 1}, {721, 1}, {-360, 360}}) {
        EXPECT_EQ(multibody::wrap_index(c.i, 1, 360), c.expected) << c.i;
    }
    EXPECT_EQ(multibody::wrap_index(7, 5, 6), 5);
    EXPECT_EQ(multibody::wrap_angle(pi), pi);
    EXPECT_EQ(multibody::wrap_angle(-pi), pi);
    EXPECT_NEAR(multibody::wrap_angle(3 * pi / 2), -pi / 2, 1e-15);
    EXPECT_NEAR(multibody::wrap_angle(-7.0), -7.0 + 2 * pi, 1e-15);
    EXPECT_EQ(multibody::wrap_into_interval(pi, -pi, pi), -pi);
    EXPECT_EQ(multibody::wrap_into_interval(370.0, 0.0, 360.0), 10.0);
    EXPECT_EQ(multibody::wrap_into_interval(-90.0, 0.0, 360.0), 270.0);
}

TEST(AeroNumerics, LinearInterpolationGuards) {
    // Closer than 1e-7 in double: the first value.
    EXPECT_EQ(multibody::interpolate_linear(0.5, 0.3, 0.3 + 5.0e-8, 1.0, 2.0), 1.0);
    // Either order interpolates in double; the single forms only ascending.
    EXPECT_DOUBLE_EQ(multibody::interpolate_linear(1.5, 2.0, 1.0, 20.0, 10.0), 15.0);
    EXPECT_EQ(multibody::interpolate_linear_single(1.5f, 2.0f, 1.0f, 20.0f, 10.0f), 20.0f);
    EXPECT_EQ(multibody::interpolate_linear_single_points(1.5, 2.0f, 1.0f, 20.0f, 10.0f), 20.0);
    EXPECT_EQ(multibody::interpolate_linear_single_values(1.5, 2.0, 1.0, 20.0f, 10.0f), 20.0);
    // Extrapolation outside the points.
    EXPECT_DOUBLE_EQ(multibody::interpolate_linear(3.0, 1.0, 2.0, 10.0, 20.0), 30.0);
    EXPECT_FLOAT_EQ(multibody::interpolate_linear_single(3.0f, 1.0f, 2.0f, 10.0f, 20.0f), 30.0f);
    // Points less than 1e-6 apart in single precision give the first value.
    EXPECT_EQ(multibody::interpolate_linear_single_points(0.5, 0.5f, 0.5000005f, 1.0f, 2.0f), 1.0);
    // A NaN difference passes every guard: the formula gives NaN.
    EXPECT_TRUE(std::isnan(multibody::interpolate_linear(0.5, nan, 1.0, 1.0, 2.0)));
    EXPECT_TRUE(std::isnan(multibody::interpolate_linear_single_values(0.5, nan, 1.0, 1.0f, 2.0f)));

    std::vector<double> y1{0.0, 10.0}, y2{1.0, 20.0}, r(2);
    multibody::interpolate_linear_array(0.25, 0.0, 1.0, y1, y2, r);
    EXPECT_EQ(r, (std::vector<double>{0.25, 12.5}));
    std::vector<float> f1{0.0f, 10.0f}, f2{1.0f, 20.0f}, fr(2);
    multibody::interpolate_vector(0.25, 0.0, 1.0, f1, f2, fr);
    EXPECT_EQ(fr, (std::vector<float>{0.25f, 12.5f}));
}

TEST(AeroNumerics, CellInterpolationReproducesLinearFields) {
    // f = 1 + 2x + 3y is reproduced exactly by the bilinear forms.
    auto f = [](double x, double y) { return 1.0 + 2.0 * x + 3.0 * y; };
    const double x0 = 1.0, y0 = 2.0, dx = 0.5, dy = 2.0, x = 1.2, y = 3.5;
    EXPECT_NEAR(multibody::interpolate_bilinear(x, y, x0, y0, dx, dy, f(x0, y0), f(x0 + dx, y0), f(x0 + dx, y0 + dy),
                                                f(x0, y0 + dy)),
                f(x, y), 1e-14);
    EXPECT_NEAR(multibody::interpolate_bilinear_single(1.25f, 3.5f, 1.0f, 2.0f, 0.5f, 2.0f, f(1, 2), f(1.5, 2),
                                                       f(1.5, 4), f(1, 4)),
                f(1.25, 3.5), 1e-5);
    // Equal corner values give that value in the area-weighted form.
    EXPECT_NEAR(multibody::interpolate_polar_area(1.5, 0.3, 1.0, 0.0, 1.0, 0.5, 4.0, 4.0, 4.0, 4.0), 4.0, 1e-14);
    // Trilinear: the corner (1,1,1) alone gives the product of the fractions.
    const std::array<float, 8> corners{0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_FLOAT_EQ(multibody::interpolate_trilinear_single(0.5f, 0.25f, 0.75f, 0, 0, 0, 1, 1, 1, corners),
                    0.5f * 0.25f * 0.75f);

    const std::vector<double> table{1.0, 3.0, 7.0};
    EXPECT_EQ(multibody::interpolate_equidistant(0.0, 1.0, table, -1.0), 1.0);
    EXPECT_EQ(multibody::interpolate_equidistant(0.0, 1.0, table, 1.5), 5.0);
    EXPECT_EQ(multibody::interpolate_equidistant(0.0, 1.0, table, 2.5), 7.0);
    EXPECT_EQ(multibody::interpolate_equidistant(0.0, 1.0, table, nan), 1.0);
    const std::vector<float> ftable{1.0f, 3.0f, 7.0f};
    EXPECT_EQ(multibody::interpolate_equidistant_single(0.0, 1.0, ftable, 0.5), 2.0);
}

TEST(AeroNumerics, PeriodicTables) {
    // The shorter arc between 3 and -3 rad passes through +-pi.
    EXPECT_NEAR(std::abs(multibody::interpolate_angle(0.5, 0.0, 1.0, 3.0, -3.0)), pi, 1e-12);
    EXPECT_NEAR(multibody::interpolate_angle(0.5, 0.0, 1.0, 0.2, 0.4), 0.3, 1e-15);
    EXPECT_EQ(multibody::interpolate_angle(0.5, 1.0, 1.0, 4.0, 0.0), 4.0 - 2 * pi);

    // Unsorted angles over a turn; values move with their angles.
    const std::vector<double> x{pi, 0.0, pi / 2, 3 * pi / 2};
    const std::vector<double> y{2.0, 0.0, 1.0, 3.0};
    EXPECT_NEAR(multibody::interpolate_periodic_sorted(pi / 4, x, y), 0.5, 1e-14);
    // Beyond the last angle towards the first one, placed 2.01 pi on.
    EXPECT_NEAR(multibody::interpolate_periodic_sorted(7 * pi / 4, x, y), 3.0 - 3.0 * 0.25 / 0.51, 1e-14);
    EXPECT_EQ(multibody::interpolate_periodic_sorted(1.0, std::vector<double>{0.2}, std::vector<double>{5.0}), 5.0);

    const std::vector<double> az{0.0, pi / 2, pi, 3 * pi / 2};
    const std::vector<double> values{0, 1, 2, 3};
    // -pi / 4 is 7 pi / 4: between the last azimuth and the first one a turn on.
    EXPECT_NEAR(multibody::interpolate_periodic_azimuth(-pi / 4, az, values, 4), 1.5, 1e-14);
    EXPECT_NEAR(multibody::interpolate_periodic_azimuth(pi / 4, az, values, 4), 0.5, 1e-14);
}

TEST(AeroNumerics, ProfileLookupIsPeriodic) {
    multibody::aero_profile_type p = multibody::default_profile_record();
    p.cl.resize(360);
    p.cd.resize(360);
    p.cm.resize(360);
    for (int k = 0; k < 360; ++k) {
        p.cl[k] = static_cast<float>(k + 1);
        p.cd[k] = static_cast<float>(2 * (k + 1));
        p.cm[k] = static_cast<float>(-(k + 1));
    }
    const double step = p.alpha_step;
    auto at = [&](double alpha) { return multibody::lookup_profile_coefficients(p, alpha); };
    // -pi is grid point 1.
    EXPECT_EQ(at(-pi).cl, 1.0);
    EXPECT_EQ(at(-pi).cm, -1.0);
    // A grid angle gives its table value (point 101).
    EXPECT_NEAR(at(100 * step - pi).cl, 101.0, 1e-9);
    // Just below +pi: between point 360 and point 1 one step later.
    EXPECT_NEAR(at(pi - step / 2).cl, 0.5 * (360.0 + 1.0), 1e-6);
    EXPECT_NEAR(at(pi - step / 2).cd, 0.5 * (720.0 + 2.0), 1e-6);
    // +pi gives point 1 to rounding: the upper abscissa -pi + 360 step lies
    // 4.1e-13 rad below pi, which the table's slope of 359 per step (0.01745
    // rad) turns into 8.5e-9.
    EXPECT_NEAR(at(pi).cl, 1.0, 1e-8);
    // Midway between points 10 and 11.
    EXPECT_NEAR(at(9.5 * step - pi).cl, 10.5, 1e-9);
}

TEST(AeroNumerics, CrossProductAndRotations) {
    const Eigen::Vector3d a(1, 2, 3), b(-2, 0.5, 4);
    const Eigen::Vector3d c = multibody::compute_cross_product(a, b);
    EXPECT_EQ(c, Eigen::Vector3d(2 * 4 - 3 * 0.5, 3 * -2 - 1 * 4, 1 * 0.5 - 2 * -2));
    EXPECT_EQ(multibody::determinant_2x2(1, 2, 3, 4), -2.0);
    // One angle about z: the transpose of Rz.
    const Eigen::Matrix3d r = multibody::build_rotation_matrix(0.3, 0, 0, 0, 0);
    EXPECT_NEAR(r(0, 1), std::sin(0.3), 1e-15);
    EXPECT_NEAR(r(1, 0), -std::sin(0.3), 1e-15);
    // Five angles: orthogonal, and the transpose of Rz Rx Ry Rx Rz in that order.
    const Eigen::Matrix3d m = multibody::build_rotation_matrix(0.1, 0.2, 0.3, 0.4, 0.5);
    EXPECT_TRUE((m * m.transpose()).isIdentity(1e-14));
    auto about = [](double angle, const Eigen::Vector3d& axis) {
        return Eigen::Matrix3d(Eigen::AngleAxisd(angle, axis).toRotationMatrix());
    };
    const Eigen::Vector3d ex = Eigen::Vector3d::UnitX(), ey = Eigen::Vector3d::UnitY(), ez = Eigen::Vector3d::UnitZ();
    const Eigen::Matrix3d expected =
        (about(0.1, ez) * about(0.2, ex) * about(0.3, ey) * about(0.4, ex) * about(0.5, ez)).transpose();
    EXPECT_TRUE(m.isApprox(expected, 1e-14));
}

TEST(AeroNumerics, FirstOrderFilter) {
    multibody::first_order_filter_type f;
    f.time_constant = 2.0;
    // A fresh filter starts at its input.
    EXPECT_EQ(multibody::first_order_filter_step(true, 0.1, f, 5.0), 5.0);
    // A step input: y = y0 c + x (1 - c), c = exp(-dt / tau).
    const double c = std::exp(-0.05);
    const double y1 = multibody::first_order_filter_step(true, 0.1, f, 7.0);
    EXPECT_DOUBLE_EQ(y1, 5.0 * c + 7.0 * (1 - c));
    // Repeated within the step: same output for the same input, from the committed value.
    EXPECT_EQ(multibody::first_order_filter_step(false, 0.1, f, 9.0), 5.0 * c + 9.0 * (1 - c));
    EXPECT_EQ(multibody::first_order_filter_step(false, 0.1, f, 7.0), y1);
    // The next step starts from the last output.
    EXPECT_DOUBLE_EQ(multibody::first_order_filter_step(true, 0.1, f, 7.0), y1 * c + 7.0 * (1 - c));
    // dt / tau above 100 passes the input through; so does tau = 0.
    f.time_constant = 1e-3;
    EXPECT_EQ(multibody::first_order_filter_step(true, 1.0, f, 3.0), 3.0);
    f.time_constant = 0.0;
    EXPECT_EQ(multibody::first_order_filter_step(true, 1.0, f, 4.0), 4.0);

    multibody::bilinear_filter_type g;
    g.time_constant = 1.0;
    EXPECT_EQ(multibody::bilinear_filter_step(true, 0.1, g, 2.0), 2.0);  // starts at its input
    const double z = multibody::bilinear_filter_step(true, 0.1, g, 4.0);
    EXPECT_DOUBLE_EQ(z, (0.1 * (4.0 + 2.0 - 2.0) + 2.0 * 2.0) / 2.1);
    EXPECT_EQ(multibody::bilinear_filter_step(false, 0.1, g, 4.0), z);
}

double square_plus_one(double a, double, double) { return a * a + 1.0; }
double twice(double a, double) { return 2.0 * a; }
double shifted_square(double a, double p1, double) { return a * a - p1; }

TEST(AeroNumerics, NewtonIteration) {
    numerics::log_capture log;
    // sqrt(2) from 1.
    EXPECT_NEAR(multibody::solve_induction_newton(1.0, 2.0, 0.0, shifted_square, twice, 1e-12), std::sqrt(2.0),
                1e-15);
    EXPECT_TRUE(log.lines().empty());
    // No real root: 101 steps, one line, the 101st iterate.
    double a = 0.5;
    for (int i = 0; i < 101; ++i) a = a - (a * a + 1.0) / (2.0 * a);
    EXPECT_EQ(multibody::solve_induction_newton(0.5, 0.0, 0.0, square_plus_one, twice, 1e-10), a);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{" More that 100 iterations in newton raphson iteration of induction factor"});
    // No positive tolerance: no step.
    EXPECT_EQ(multibody::solve_induction_newton(0.5, 0.0, 0.0, square_plus_one, twice, 0.0), 0.5);
}

}  // namespace
