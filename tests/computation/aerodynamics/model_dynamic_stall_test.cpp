#include "computation/aerodynamics/model_dynamic_stall.hpp"

#include <cmath>
#include <complex>
#include <string>

#include <gtest/gtest.h>

#include "computation/aerodynamics/airfoil_lookups.hpp"
#include "computation/aerodynamics/section_fixture.hpp"
#include "computation/model/translation_fixture.hpp"
#include "numerics/log.hpp"

namespace computation {
namespace {

using testing::deg;
using testing::pi;

const std::string header = "********************* Initiating dynamic stall model *********************";

// Points 1 thin aerofoil, 2 cylinder, 3 lift of one sign at +-15 degrees.
struct analysed {
    linear_model model;
    std::vector<std::string> log;
    bool ok = false;
};

analysed analyse(const std::vector<testing::polars>& sections) {
    analysed a{testing::model_with(testing::blade_of(sections)), {}, false};
    numerics::log_capture capture;
    a.ok = initial_ds_data(a.model);
    a.log = capture.lines();
    return a;
}

TEST(initial_ds_data, analyses_attached_flagged_and_one_signed_lift_curves) {
    const analysed a = analyse({testing::thin_aerofoil(), testing::cylinder(), testing::positive_lift()});
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.log.size(), 2u);
    EXPECT_EQ(a.log[0], header);
    EXPECT_EQ(a.log[1], "Warning: Zero lift aoa not between -15 and 15 deg at sect  3. Treated as fully separated.");
    const ds_point_table& t = a.model.ds_points;
    EXPECT_EQ(t.current_point, 4);

    // Thin aerofoil: the attached line through the origin with slope 2 pi up
    // to +-20 degrees; the separated range ends where the lift has fallen to
    // a quarter of the line (found here on the analytic polar).
    const auto& v = t.values[0];
    EXPECT_FALSE(is_true(t.fully_separated[0]));
    EXPECT_NEAR(v[ds_alpha0], 0.0, 1e-9);
    EXPECT_NEAR(v[ds_cla], 2 * pi, 1e-9);
    EXPECT_NEAR(v[ds_alpha_lin_low], -20 * deg, 1e-12);
    EXPECT_NEAR(v[ds_alpha_lin_up], 20 * deg, 1e-12);
    EXPECT_NEAR(v[ds_cd0], 0.01, 1e-9);
    EXPECT_NEAR(v[ds_cm0], 0.0, 1e-9);
    const testing::polars thin = testing::thin_aerofoil();
    auto quarter = [&](double lo, double hi) {  // bisection on the analytic residual
        for (int i = 0; i < 60; ++i) {
            const double m = 0.5 * (lo + hi);
            ((thin.cl(m) - 0.5 * pi * m) * (thin.cl(lo) - 0.5 * pi * lo) > 0 ? lo : hi) = m;
        }
        return lo;
    };
    EXPECT_NEAR(v[ds_alpha_sep_up], quarter(30 * deg, 45 * deg), 1e-4);
    EXPECT_NEAR(v[ds_alpha_sep_low], -quarter(30 * deg, 45 * deg), 1e-4);

    // Cylinder: flagged, the whole valid range separated.
    const std::array<double, 8> cylinder{0.0, 1.2, 0.0, 0.0, testing::pi_float, -testing::pi_float, 0.0, 0.0};
    EXPECT_TRUE(is_true(t.fully_separated[1]));
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(t.values[1][static_cast<std::size_t>(k)], cylinder[static_cast<std::size_t>(k)], 1e-12) << k;
    // One-signed lift: no attached range, not flagged.
    EXPECT_FALSE(is_true(t.fully_separated[2]));
    EXPECT_EQ(t.values[2], (std::array<double, 8>{0, 0, 0, 2 * pi, 0, 0, 0, 0}));

    const body_aero_type& blade = blade_aero(a.model);
    for (double alpha : {-170 * deg, -25.5 * deg, -0.3, 0.0, 0.3, 33.3 * deg, 100 * deg}) {
        double x = alpha;
        EXPECT_EQ(f_point(blade, t, 3, x), 0.0) << alpha;
        if (alpha == 0.0) continue;
        EXPECT_EQ(f_point(blade, t, 2, x), 0.0) << alpha;
        EXPECT_EQ(dfda(blade, t, 2, x), 0.0) << alpha;
        double y = alpha;
        EXPECT_EQ(cl_fullsep(blade, t, 2, x), lookup_cl(blade, 2, y)) << alpha;
        EXPECT_EQ(dclfs_da(blade, t, 2, x), lookup_clp(blade, 2, y)) << alpha;
    }
}

TEST(initial_ds_data, separation_model_of_the_thin_aerofoil) {
    const analysed a = analyse({testing::thin_aerofoil()});
    const body_aero_type& blade = blade_aero(a.model);
    const ds_point_table& t = a.model.ds_points;
    // Inside the attached range: f = 1 and the fully separated lift is half
    // the attached one.
    double at_zero_lift = t.values[0][ds_alpha0];
    EXPECT_EQ(f_point(blade, t, 1, at_zero_lift), 1.0);
    for (double alpha : {-19.9 * deg, -7.3 * deg, 4.2 * deg, 19.9 * deg}) {
        double x = alpha;
        EXPECT_NEAR(f_point(blade, t, 1, x), 1.0, 1e-9) << alpha;
        EXPECT_EQ(dfda(blade, t, 1, x), 0.0);
        EXPECT_NEAR(cl_fullsep(blade, t, 1, x), pi * alpha, 1e-9);
        EXPECT_NEAR(dclfs_da(blade, t, 1, x), pi, 1e-9);
        EXPECT_NEAR(cl_iap(blade, t, 1, x), 2 * pi * alpha, 1e-9);
        EXPECT_NEAR(clp_iap(blade, t, 1, x), 2 * pi, 1e-9);
    }
    // Beyond it the slopes are those of the functions (central differences
    // within one spline interval; the spline is only C1 at grid points).
    const double h = 1e-6;
    auto diff = [&](auto f, double alpha) {
        double up = alpha + h, down = alpha - h;
        return (f(blade, t, 1, up) - f(blade, t, 1, down)) / (2 * h);
    };
    for (double alpha : {-36.4 * deg, -27.6 * deg, 21.5 * deg, 25.4 * deg, 30.5 * deg, 37.3 * deg}) {
        double x = alpha;
        const double f = f_point(blade, t, 1, x);
        EXPECT_GT(f, 0.0) << alpha;
        EXPECT_LT(f, 1.0) << alpha;
        x = alpha;
        EXPECT_NEAR(dfda(blade, t, 1, x), diff(f_point, alpha), 1e-6 * (1 + std::abs(diff(f_point, alpha)))) << alpha;
        x = alpha;
        EXPECT_NEAR(dclfs_da(blade, t, 1, x), diff(cl_fullsep, alpha), 1e-5 * (1 + std::abs(diff(cl_fullsep, alpha))))
            << alpha;
        // cl = f cl_lin + (1 - f) cl_fs
        x = alpha;
        double y = alpha;
        EXPECT_NEAR(f * 2 * pi * alpha + (1 - f) * cl_fullsep(blade, t, 1, x), lookup_cl(blade, 1, y), 1e-12);
    }
    // Fully separated beyond the separated range.
    for (double alpha : {-120 * deg, 45 * deg, 150 * deg}) {
        double x = alpha, y = alpha;
        EXPECT_EQ(f_point(blade, t, 1, x), 0.0);
        EXPECT_EQ(cl_fullsep(blade, t, 1, x), lookup_cl(blade, 1, y));
    }
}

// A lift coefficient far beyond any profile's (a damaged profile file, here
// 99999999999 at one angle of the thin aerofoil's table) gives the residual
// a sign change whose zero the zero finder cannot converge to: the analysis
// stops with the failure line and an error line that names the point, the
// angles searched between and the value with its angle.
TEST(initial_ds_data, a_lift_coefficient_that_stops_the_zero_finder_is_named) {
    const testing::polars thin = testing::thin_aerofoil();
    // The thin aerofoil's residual cl - cl_lin / 4 is negative from -20 to
    // -25 degrees and positive from 20 to 25: a value of the other sign at -25
    // or 25 degrees (grid points -pi_float + k deg) makes it change sign one
    // step after the linear range.
    const struct {
        double value;
        int grid_point;
        const char* line;
    } cases[] = {
        {99999999999.0, 155,
         "no limit of the separated range found between -25.00 and -24.00 deg; the lift coefficient of its profile "
         "reaches 1e+11 at -25.00 deg"},
        // The spline through the value turns already in the step before it.
        {-99999999999.0, 205,
         "no limit of the separated range found between 23.00 and 24.00 deg; the lift coefficient of its profile "
         "reaches -1e+11 at 25.00 deg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        testing::polars damaged = thin;
        const double at = -testing::pi_float + c.grid_point * deg;
        damaged.cl = [=](double a) { return a == at ? c.value : thin.cl(a); };
        const analysed a = analyse({thin, damaged});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.log, (std::vector<std::string>{header, "Failure to converge in  20 function evaluations",
                                                   std::string(" *** ERROR *** Dynamic stall model, aerodynamic "
                                                               "point 2: ") +
                                                       c.line}));
    }
}

TEST(initial_ds_data, example_turbine_analyses_every_point_without_an_error) {
    testing::opened_model opened = testing::open_model(testing::example_dir, "turbine_5mw.kmf");
    testing::translation_result translated = testing::translate(*opened.model, opened.settings);
    ASSERT_TRUE(translated.model);
    linear_model& lm = *translated.model;
    numerics::log_capture capture;
    ASSERT_TRUE(initial_ds_data(lm));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{header});
    const int ns = blade_aero(lm).nsections;
    ASSERT_GT(ns, 0);
    EXPECT_EQ(lm.ds_points.current_point, ns + 1);
    for (int p = 1; p <= ns; ++p) {
        const auto& v = lm.ds_points.values[static_cast<std::size_t>(p - 1)];
        if (is_true(lm.ds_points.fully_separated[static_cast<std::size_t>(p - 1)])) continue;
        EXPECT_LT(v[ds_alpha_sep_low], v[ds_alpha_lin_low]) << p;
        EXPECT_LT(v[ds_alpha_lin_low], v[ds_alpha0]) << p;
        EXPECT_LT(v[ds_alpha0], v[ds_alpha_lin_up]) << p;
        EXPECT_LT(v[ds_alpha_lin_up], v[ds_alpha_sep_up]) << p;
        EXPECT_GT(v[ds_cla], 0.0) << p;
    }
    // The separation functions over each point's angle range at the 1440
    // angles of the interpolated airfoil files: the fully separated lift
    // stays of the size of the polar's lift (|cl| <= 2 here), nowhere the
    // quotient of round-off values where f reaches 1.
    const body_aero_type& blade = blade_aero(lm);
    for (int p = 1; p <= ns; ++p) {
        const auto& section = blade.section[static_cast<std::size_t>(p - 1)];
        double largest = 0.0, largest_at = 0.0;
        for (int m = 0; m < 1440; ++m) {
            const double alpha = section.alpha_min + (section.alpha_max - section.alpha_min) * m / 1440.0;
            double a = alpha, b = alpha, c = alpha;
            const double f = f_point(blade, lm.ds_points, p, a);
            const double cl_fs = cl_fullsep(blade, lm.ds_points, p, b);
            const double slope = dclfs_da(blade, lm.ds_points, p, c);
            ASSERT_TRUE(std::isfinite(f) && std::isfinite(cl_fs) && std::isfinite(slope)) << p << " " << alpha;
            if (std::abs(cl_fs) > largest) {
                largest = std::abs(cl_fs);
                largest_at = alpha;
            }
        }
        EXPECT_LE(largest, 10.0) << "point " << p << " at " << largest_at / deg << " deg";
    }
}

// ---------------------------------------------------------------------------
// The section model of one point.

struct section_case {
    linear_model model;
    aero_model_coefficients coefficients;
};

// The thin aerofoil at point 1, the cylinder at point 2, analysed; the flow
// of point ip set and its model formed.
section_case section_model(int ip, double alpha, double speed = 60.0) {
    section_case s{testing::model_with(testing::blade_of({testing::thin_aerofoil(), testing::cylinder()})), {}};
    numerics::log_capture capture;
    EXPECT_TRUE(initial_ds_data(s.model));
    steady_state_type& state = s.model.substructure(3).state[1];
    state.wind_speed = 11.0;
    state.rotor_radius = 60.0;
    state.mean_axial_induction = 0.25;
    aero_point_type& p = testing::set_flow(s.model, ip, alpha, speed);
    p.chord_position = vector3(-12.0, 1.5, 40.0);
    p.chord_triad = Eigen::AngleAxisd(0.3, vector3::UnitY()) * Eigen::AngleAxisd(-0.2, vector3::UnitZ()) *
                    Eigen::AngleAxisd(0.05, vector3::UnitX()).toRotationMatrix();
    p.ct = 0.7;
    p.ct_tip_corrected = 0.75;
    compute_aero_model_coefficients(s.model, ip, 1, s.coefficients);
    compute_force_sect_tmat(s.coefficients, s.model, ip, 1);
    return s;
}

const aero_point_type& point_of(const section_case& s, int ip) {
    return s.model.substructure(3).state[1].aero_points.back()[static_cast<std::size_t>(ip - 1)];
}

// The steady section force per unit span from the lookups:
// F = q U (cl vy + cd vx, -cl vx + cd vy, cm c U), alpha and U from v.
vector3 steady_force(const linear_model& lm, int ip, double vx, double vy) {
    const body_aero_type& blade = blade_aero(lm);
    const double chord = blade.section[static_cast<std::size_t>(ip - 1)].chord;
    const double q = 0.5 * lm.air_density * chord;
    const double u = std::hypot(vx, vy);
    double a = std::atan2(vy, -vx);
    const double cl = lookup_cl(blade, ip, a), cd = lookup_cd(blade, ip, a), cm = lookup_cm(blade, ip, a);
    return q * u * vector3(cl * vy + cd * vx, -cl * vx + cd * vy, cm * chord * u);
}

// Quasi-steady limit: frozen and effective-angle derivatives plus the
// steady response of the dynamic-stall states give the Jacobian of the
// steady force, attached, stalled (0 < f < 1) and in deep stall.
TEST(compute_force_sect_tmat, static_gain_is_the_jacobian_of_the_steady_force) {
    for (double alpha : {-27.6 * deg, -8.35 * deg, 7.3 * deg, 25.4 * deg, 33.7 * deg, 50.37 * deg, 120.6 * deg}) {
        const section_case s = section_model(1, alpha);
        const aero_point_type& p = point_of(s, 1);
        const Eigen::Matrix3d gain =
            p.force_dv_frozen + p.force_dv_alpha + p.ds_output_matrix * p.ds_state_matrix_inverse * p.ds_input_matrix_2;
        Eigen::Matrix3d jacobian = Eigen::Matrix3d::Zero();
        const double h = 1e-5;
        for (int j = 0; j < 2; ++j) {
            const double dx = j == 0 ? h : 0.0, dy = j == 1 ? h : 0.0;
            jacobian.col(j) = (steady_force(s.model, 1, p.v_x + dx, p.v_y + dy) -
                               steady_force(s.model, 1, p.v_x - dx, p.v_y - dy)) / (2 * h);
        }
        EXPECT_LT((gain - jacobian).norm(), 1e-5 * jacobian.norm()) << alpha / deg << "\n" << gain << "\n" << jacobian;
        const double f = [&] {
            double x = alpha;
            return f_point(blade_aero(s.model), s.model.ds_points, 1, x);
        }();
        // the three regimes are all there
        if (alpha == 25.4 * deg) {
            EXPECT_TRUE(f > 0.0 && f < 1.0);
        }
        if (alpha == 50.37 * deg) {
            EXPECT_EQ(f, 0.0);
        }
        EXPECT_EQ(s.model.ds_points.current_point, 1);
    }
}

// Theodorsen's function C(k) = H1(k) / (H1(k) + i H0(k)), H = J - i Y.
std::complex<double> theodorsen(double k) {
    const std::complex<double> h0(std::cyl_bessel_j(0.0, k), -std::cyl_neumann(0.0, k));
    const std::complex<double> h1(std::cyl_bessel_j(1.0, k), -std::cyl_neumann(1.0, k));
    return h1 / (h1 + std::complex<double>(0, 1) * h0);
}

// Unsteady limit: the lift response of an attached point to a harmonic
// change of the flow angle at reduced frequency k = omega tau is the
// two-lag indicial response, close to Theodorsen's function.
TEST(compute_force_sect_tmat, attached_lift_follows_the_two_lag_indicial_response) {
    const std::complex<double> c01 = theodorsen(0.1);
    EXPECT_NEAR(c01.real(), 0.832, 1e-3);
    EXPECT_NEAR(c01.imag(), -0.172, 1e-3);

    const section_case s = section_model(1, 6.2 * deg);
    const aero_point_type& p = point_of(s, 1);
    const double u = p.relative_speed;
    const double q = 0.5 * s.model.air_density * blade_aero(s.model).section[0].chord;
    const double cla = s.model.ds_points.values[0][ds_cla];
    using cvector = Eigen::Vector<std::complex<double>, Eigen::Dynamic>;
    const vector3 dv(p.v_y, -p.v_x, 0.0);  // turns the flow by one radian of angle of attack
    const vector3 lift_direction = dv / u;
    const double a1 = s.model.ds_a1, a2 = s.model.ds_a2, b1 = s.model.ds_b1, b2 = s.model.ds_b2;
    auto response = [&](double k) {
        const double omega = k / s.coefficients.tau;
        const Eigen::MatrixXcd system =
            std::complex<double>(0, omega) * Eigen::MatrixXcd::Identity(4, 4) + p.ds_state_matrix.cast<std::complex<double>>();
        const cvector x = system.partialPivLu().solve((p.ds_input_matrix_2 * dv).cast<std::complex<double>>());
        const std::complex<double> normal =
            lift_direction.dot((p.force_dv_frozen + p.force_dv_alpha) * dv) +
            (lift_direction.transpose().cast<std::complex<double>>() * p.ds_output_matrix.cast<std::complex<double>>() * x)(0);
        return (normal - q * u * u * s.coefficients.cd) / (q * u * u * cla);
    };
    for (double k : {0.0, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 3.0}) {
        const std::complex<double> ik(0, k);
        const std::complex<double> expected = 1.0 - a1 * ik / (ik + b1) - a2 * ik / (ik + b2);
        EXPECT_LT(std::abs(response(k) - expected), 1e-12) << k;
        if (k >= 0.05 && k <= 1.0) {
            EXPECT_LT(std::abs(response(k) - theodorsen(k)), 0.02) << k;
        }
    }
    EXPECT_LT(std::abs(response(0.0) - 1.0), 1e-12);
    EXPECT_LT(std::abs(response(1e7) - (1.0 - a1 - a2)), 1e-6);
}

// The inflow states see the wind through its rotor-axial component only; the
// induction slope is fixed beyond |y| = 2.5, and the filter time constants
// saturate at a mean induction of 1/3.
TEST(compute_force_sect_tmat, inflow_states_take_the_rotor_axial_wind) {
    struct inflow_case {
        double y, a_mean, slope, tau1_factor, tau2_factor;
    };
    const double k1 = 0.24604, k2 = 0.058593, k3 = 0.088251;
    const double polynomial_slope = k1 - 2 * k2 * 2.5 + 3 * k3 * 2.5 * 2.5;
    for (const inflow_case c : {inflow_case{2.5, 1.0 / 3.0, 2.19627925, 2.0, 0.2},
                                {-2.5, 1.0 / 3.0, polynomial_slope, 2.0, 0.2},
                                {-2.6, 0.0, 1.65132425, 1.0, 1.0},
                                {0.9, 0.0, k1 + 2 * k2 * 0.9 + 3 * k3 * 0.81, 1.0, 1.0}}) {
        for (double turn : {0.0, 0.7, -2.1}) {
            linear_model lm = testing::model_with(testing::blade_of({testing::thin_aerofoil()}));
            numerics::log_capture capture;
            ASSERT_TRUE(initial_ds_data(lm));
            steady_state_type& state = lm.substructure(3).state[1];
            state.wind_speed = 9.0;
            state.rotor_radius = 50.0;
            state.mean_axial_induction = c.a_mean;
            aero_point_type& p = testing::set_flow(lm, 1, 5.0 * deg, 45.0);
            p.chord_position = vector3(20.0 * std::cos(turn), 0.5, 20.0 * std::sin(turn));
            // chord frame pitched and coned, then turned about the rotor axis
            p.chord_triad = (Eigen::AngleAxisd(turn, vector3::UnitY()) * Eigen::AngleAxisd(0.4, vector3::UnitZ()) *
                             Eigen::AngleAxisd(0.1, vector3::UnitX())).toRotationMatrix();
            p.ct = 0.5;
            p.ct_tip_corrected = c.y;
            aero_model_coefficients coefficients;
            compute_aero_model_coefficients(lm, 1, 1, coefficients);
            compute_force_sect_tmat(coefficients, lm, 1, 1);

            const double x = 20.0 / 50.0;
            const double tau1 = (0.6125 + 0.1025 * x - 0.4783 * x * x) * 1.8 * 50.0 / (c.tau1_factor * 9.0);
            const double tau2 = (1.921 + 0.4101 * x - 0.4751 * x * x) * 50.0 / (c.tau2_factor * 9.0);
            const Eigen::Vector2d c_w(0.6 / tau1, 0.4 / tau2);
            // 2 C_T g_v / V - P with g_v = y d V / C_T
            const double gain = 2 * c.y * c.slope - (k1 * c.y + k2 * c.y * c.y + k3 * c.y * c.y * c.y);
            const vector3 axis = p.chord_triad.row(1).transpose();
            EXPECT_LT((p.inflow_dwind * axis - c_w * gain).norm(), 1e-12 * c_w.norm() * std::abs(gain) + 1e-15)
                << c.y << " " << turn;
            const vector3 across = axis.cross(vector3(0.3, -0.2, 0.9)).normalized();
            EXPECT_LT((p.inflow_dwind * across).norm(), 1e-14) << c.y;
            EXPECT_LT((p.inflow_dwind * axis.cross(across)).norm(), 1e-14) << c.y;
            // Without induction feedback the filters decay with their own
            // time constants: the diagonal less the coupling c_w g.
            const Eigen::Matrix2d a = p.inflow_state_matrix;
            EXPECT_NEAR(a(0, 0) - a(0, 1), -1.0 / tau1, 1e-12);
            EXPECT_NEAR(a(1, 1) - a(1, 0), -1.0 / tau2, 1e-12);
            EXPECT_NEAR(a(0, 1) / c_w(0), a(1, 0) / c_w(1), 1e-12);
        }
    }
}

TEST(compute_force_sect_tmat, fully_separated_point_has_decoupled_decaying_states) {
    const section_case s = section_model(2, 12.0 * deg);
    const aero_point_type& p = point_of(s, 2);
    EXPECT_EQ(p.ds_state_matrix, Eigen::MatrixXd::Identity(4, 4));
    EXPECT_EQ(p.ds_state_matrix_inverse, Eigen::MatrixXd::Identity(4, 4));
    EXPECT_EQ(p.inflow_state_matrix, -Eigen::MatrixXd::Identity(2, 2));
    for (const Eigen::MatrixXd& zero : {p.ds_input_matrix_1, p.ds_input_matrix_2, Eigen::MatrixXd(p.ds_dalpha_rate),
                                        p.inflow_ds_matrix, p.ds_inflow_matrix, Eigen::MatrixXd(p.force_dinflow),
                                        Eigen::MatrixXd(p.inflow_dv_frozen), Eigen::MatrixXd(p.inflow_dv_alpha),
                                        Eigen::MatrixXd(p.inflow_dwind), Eigen::MatrixXd(p.inflow_dalpha_rate),
                                        Eigen::MatrixXd(p.inflow_dflap)}) {
        EXPECT_TRUE(zero.isZero(0.0)) << zero;
    }
    // The force keeps its response to the (decoupled) states.
    EXPECT_EQ(p.ds_output_matrix.col(0), p.ds_output_matrix.col(1));
}

// Attached point: couplings between the states, the force and the inflow,
// and the flap input.
TEST(compute_force_sect_tmat, couplings_of_an_attached_point) {
    section_case s = section_model(1, 4.0 * deg);
    aero_point_type& p = s.model.substructure(3).state[1].aero_points.back()[0];
    EXPECT_TRUE(p.ds_input_matrix_1.isZero(0.0));
    EXPECT_EQ(p.ds_output_matrix.col(0), p.ds_output_matrix.col(1));
    EXPECT_EQ(p.ds_inflow_matrix.col(0), p.ds_inflow_matrix.col(1));
    EXPECT_TRUE(p.force_dflap.isZero(0.0));
    EXPECT_TRUE(p.inflow_dflap.isZero(0.0));
    // A K whose inverse is formed: lower triangular with the decay rates.
    EXPECT_TRUE((p.ds_state_matrix * p.ds_state_matrix_inverse).isIdentity(1e-12));
    EXPECT_TRUE(p.ds_state_matrix.triangularView<Eigen::StrictlyUpper>().toDenseMatrix().isZero(0.0));
    // An inflow state acts as an axial velocity deficit of the section.
    const vector3 axis = p.chord_triad.row(1).transpose();
    EXPECT_TRUE(p.force_dinflow.isApprox(-(p.force_dv_frozen + p.force_dv_alpha) * axis, 1e-14));

    // A flap: its input is minus the change of the steady force with the
    // coefficients' flap gradients.
    p.dcldb = 0.9;
    p.dcddb = 0.02;
    p.dcmdb = -0.1;
    compute_force_sect_tmat(s.coefficients, s.model, 1, 1);
    const double q = 0.5 * s.model.air_density * blade_aero(s.model).section[0].chord;
    const double u = p.relative_speed;
    const vector3 force_change =
        q * u * vector3(0.9 * p.v_y + 0.02 * p.v_x, -0.9 * p.v_x + 0.02 * p.v_y, -0.1 * blade_aero(s.model).section[0].chord * u);
    EXPECT_TRUE(p.force_dflap.isApprox(-force_change, 1e-14));
    EXPECT_FALSE(p.inflow_dflap.isZero());
}

}  // namespace
}  // namespace computation
