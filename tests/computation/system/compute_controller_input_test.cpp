#include "computation/system/compute_controller_input.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>

#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/system/drive_train_fixture.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"

namespace computation {
namespace {

struct rotor_point {
    double wind;    // [m/s]
    double speed;   // [rad/s]
    double power;   // [W]
};

// A linear model whose rotor has steady states at the points 1..n (point 0
// is a zero reference state) with a 63 m rotor radius.
linear_model model_with_points(const std::vector<rotor_point>& points) {
    linear_model model;
    model.nop = static_cast<int>(points.size());
    auto& states = model.substructure(3).state;
    states.resize(points.size() + 1);
    for (std::size_t k = 0; k < points.size(); ++k) {
        steady_state_type& s = states[k + 1];
        s.wind_speed = points[k].wind;
        s.rotor_speed = points[k].speed;
        s.power = points[k].power;
        s.rotor_radius = 63.0;
    }
    return model;
}

// Least-squares slope of y over x (closed form, centred sums).
double fitted_slope(const std::vector<double>& x, const std::vector<double>& y) {
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(x.size());
    my /= static_cast<double>(x.size());
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxy / sxx;
}

// The ten points of a typical variable-speed pitch-regulated turbine.
std::vector<rotor_point> ten_points() {
    const double speed[] = {0.6, 0.6, 0.7, 0.8, 0.9, 1.0, 1.0, 1.0, 1.0, 1.0};
    const double power[] = {100, 200, 350, 550, 800, 1100, 1500, 2000, 2000, 2000};
    std::vector<rotor_point> points;
    for (int k = 0; k < 10; ++k) points.push_back({4.0 + k, speed[k], 1000.0 * power[k]});
    return points;
}

TEST(compute_controller_input_test, region_of_a_point) {
    const region_bound_array bounds{2, 4, 6, 9};
    const int expected[] = {0, 1, 1, 2, 2, 3, 3, 3};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(controller_region(k, bounds), expected[k - 1]) << "point " << k;
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(controller_region(k, region_bound_array{0, 0, 0, 0}), 3);
}

TEST(compute_controller_input_test, ten_point_detection) {
    const linear_model model = model_with_points(ten_points());
    region_bound_array bounds{};
    controller_regions regions;
    multibody::analysis_settings settings;
    settings.gear_ratio = 97.0;
    numerics::log_capture capture;
    compute_controller_regions(model, bounds, regions, settings);
    EXPECT_EQ(bounds, (region_bound_array{2, 6, 7, 10}));
    const int expected[] = {0, 1, 1, 1, 1, 2, 3, 3, 3, 3};
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(controller_region(k, bounds), expected[k - 1]) << "point " << k;

    // Rated power 2000 kW at 1.0 rad/s rotor speed.
    EXPECT_DOUBLE_EQ(settings.rated_power, 2000.0);
    EXPECT_DOUBLE_EQ(settings.max_generator_speed, 97.0);
    const double rpm = 97.0 * 30.0 / numerics::get_pi();
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" iregions: 2 6 7 10", " maxpow [kW]: 2000",
                                                         numerics::log_record("maxgen [rpm]:", rpm)}));

    // Region 1 holds points 3..5; the fit of point k runs over 3..k+1.
    const std::vector<rotor_point> p = ten_points();
    ASSERT_EQ(regions.region1_power_slope.size(), 3u);
    for (int k = 3; k <= 5; ++k) {
        std::vector<double> v3, power;
        for (int j = 3; j <= k + 1; ++j) {
            v3.push_back(std::pow(p[j - 1].wind, 3));
            power.push_back(p[j - 1].power);
        }
        EXPECT_NEAR(regions.region1_power_slope[k - 3], fitted_slope(v3, power), 1e-9 * fitted_slope(v3, power));
    }
    EXPECT_NEAR(regions.region1_tip_speed_ratio, 63.0 * (0.7 / 6 + 0.8 / 7 + 0.9 / 8) / 3, 1e-12);

    // A second call keeps the detected bounds although the states changed.
    linear_model changed = model_with_points(ten_points());
    for (auto& s : changed.substructure(3).state) s.power *= 0.5;
    compute_controller_regions(changed, bounds, regions, settings);
    EXPECT_EQ(bounds, (region_bound_array{2, 6, 7, 10}));
    EXPECT_DOUBLE_EQ(settings.rated_power, 1000.0);
}

// P ~ V^3 up to rated wind speed 11.4 m/s and flat above; Omega ~ V up to its
// limit, reached at 9.5 m/s. The pitch controller starts at the last point
// below rated, from which the power still rises at constant speed.
TEST(compute_controller_input_test, cubic_power_curve) {
    const double c = 0.5 * 1.225 * numerics::get_pi() * 63.0 * 63.0 * 0.45;   // W/(m/s)^3
    const double k = 0.075, speed_limit = k * 9.5;
    std::vector<rotor_point> points;
    for (double v = 4.0; v <= 20.0; v += 1.0)
        points.push_back({v, std::min(k * v, speed_limit), c * std::pow(std::min(v, 11.4), 3)});
    const linear_model model = model_with_points(points);
    region_bound_array bounds{};
    controller_regions regions;
    multibody::analysis_settings settings;
    numerics::log_capture capture;
    compute_controller_regions(model, bounds, regions, settings);
    // Points: 4 m/s is 1, 10 m/s is 7, 11 m/s is 8; 17 points.
    EXPECT_EQ(bounds, (region_bound_array{1, 7, 8, 17}));
    EXPECT_EQ(points[bounds[2] - 1].wind, 11.0);
    EXPECT_NEAR(settings.rated_power, 0.001 * c * std::pow(11.4, 3), 1e-9 * settings.rated_power);
    EXPECT_NEAR(settings.max_generator_speed, speed_limit, 1e-15);
    // An exact cubic gives the coefficient itself from every window.
    ASSERT_EQ(regions.region1_power_slope.size(), 5u);
    for (double slope : regions.region1_power_slope) EXPECT_NEAR(slope, c, 1e-6 * c);
    EXPECT_NEAR(regions.region1_tip_speed_ratio, 63.0 * k, 1e-12);
    EXPECT_FALSE(capture.contains("WARNING"));
}

TEST(compute_controller_input_test, falling_power_ends_the_tuning_range) {
    // From 6 to 7 m/s the power falls by 5 %, more than 1 % per m/s.
    const std::vector<rotor_point> points{{4, 0.6, 1.0e5}, {5, 0.7, 2.0e5}, {6, 0.7, 3.0e5},
                                          {7, 0.7, 2.85e5}, {8, 0.7, 2.8e5}};
    const linear_model model = model_with_points(points);
    region_bound_array bounds{};
    controller_regions regions;
    multibody::analysis_settings settings;
    numerics::log_capture capture;
    compute_controller_regions(model, bounds, regions, settings);
    EXPECT_EQ(bounds[3], 4);
}

TEST(compute_controller_input_test, single_point_and_given_bounds) {
    numerics::log_capture capture;
    {
        const linear_model model = model_with_points({{11.0, 1.0, 2.0e6}});
        region_bound_array bounds{};
        controller_regions regions;
        regions.region1_tip_speed_ratio = 7.0;
        multibody::analysis_settings settings;
        compute_controller_regions(model, bounds, regions, settings);
        EXPECT_EQ(bounds, (region_bound_array{1, 1, 1, 1}));
        EXPECT_TRUE(regions.region1_power_slope.empty());
        EXPECT_EQ(regions.region1_tip_speed_ratio, 0.0);
        EXPECT_EQ(settings.rated_power, 2150.0);
        EXPECT_EQ(settings.max_generator_speed, multibody::analysis_settings{}.max_generator_speed);
    }
    {
        // Given bounds are kept (no detection); R4 = R3 keeps the rated values.
        const linear_model model = model_with_points(ten_points());
        region_bound_array bounds{1, 4, 9, 9};
        controller_regions regions;
        multibody::analysis_settings settings;
        capture.clear();
        compute_controller_regions(model, bounds, regions, settings);
        EXPECT_EQ(bounds, (region_bound_array{1, 4, 9, 9}));
        EXPECT_EQ(regions.region1_power_slope.size(), 2u);
        EXPECT_NEAR(regions.region1_tip_speed_ratio, 63.0 * (0.6 / 5 + 0.7 / 6) / 2, 1e-12);
        EXPECT_EQ(settings.rated_power, 2150.0);
        EXPECT_EQ(capture.lines().front(), " iregions: 1 4 9 9");
    }
}

// The tip-speed ratio divides by the wind speed: a region-1 point without a
// positive one is left out of the mean with its line, not made infinite.
TEST(compute_controller_input_test, region_one_point_without_wind_speed) {
    std::vector<rotor_point> points = ten_points();
    points[1].wind = 0.0;
    const linear_model model = model_with_points(points);
    region_bound_array bounds{1, 4, 9, 9};
    controller_regions regions;
    multibody::analysis_settings settings;
    numerics::log_capture capture;
    compute_controller_regions(model, bounds, regions, settings);
    EXPECT_NEAR(regions.region1_tip_speed_ratio, 63.0 * 0.7 / 6, 1e-12);
    EXPECT_TRUE(capture.contains("*** WARNING *** Controller regions: operational point 2 has no positive wind speed "
                                 "and is left out of the tip-speed ratio"));
}

TEST(compute_controller_input_test, points_that_do_not_exist) {
    numerics::log_capture capture;
    {
        // No operational points: one line, nothing changed.
        linear_model model;
        region_bound_array bounds{};
        controller_regions regions;
        multibody::analysis_settings settings;
        compute_controller_regions(model, bounds, regions, settings);
        EXPECT_EQ(bounds, (region_bound_array{0, 0, 0, 0}));
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                       " *** WARNING *** Controller regions not computed: there are no operational "
                                       "points"}));
    }
    {
        // Bounds beyond the ten points: the fits and means stop at point 10.
        const linear_model model = model_with_points(ten_points());
        region_bound_array bounds{8, 14, 9, 30};
        controller_regions regions;
        multibody::analysis_settings settings;
        capture.clear();
        compute_controller_regions(model, bounds, regions, settings);
        EXPECT_EQ(capture.count(" *** WARNING *** Controller region bounds above the number of operational points; the "
                                "region fits and rated values stop at point 10"), 1);
        EXPECT_EQ(regions.region1_power_slope.size(), 2u);   // points 9 and 10
        EXPECT_NEAR(regions.region1_tip_speed_ratio, 63.0 * (1.0 / 12 + 1.0 / 13) / 2, 1e-12);
        EXPECT_DOUBLE_EQ(settings.rated_power, 2000.0);       // point 10 alone
    }
    {
        // Two equal wind speeds make the normal equations of the first fit
        // singular: its slope stays 0; the second fit has a third speed.
        std::vector<rotor_point> points{{2, 0.6, 1.0e5}, {2, 0.6, 1.2e5}, {3, 0.7, 3.0e5}, {4, 0.8, 6.0e5}};
        const linear_model model = model_with_points(points);
        region_bound_array bounds{0, 3, 4, 4};
        controller_regions regions;
        multibody::analysis_settings settings;
        capture.clear();
        compute_controller_regions(model, bounds, regions, settings);
        ASSERT_EQ(regions.region1_power_slope.size(), 2u);
        EXPECT_EQ(regions.region1_power_slope[0], 0.0);
        const double expected = fitted_slope({8.0, 8.0, 27.0}, {1.0e5, 1.2e5, 3.0e5});
        EXPECT_NEAR(regions.region1_power_slope[1], expected, 1e-9 * expected);
        EXPECT_EQ(capture.lines().front(), " *** WARNING *** Controller regions: singular power fit of region 1, "
                                           "slope set to 0 at operational point 1");
        EXPECT_EQ(capture.count("WARNING"), 1);
    }
}

// ---------------------------------------------------------------------------
// Controller tuning

// The shell's side of a run, recorded; running() turns false after
// `cancel_after` finished points (never when negative).
class recording_port final : public worker_port {
public:
    void start(std::function<void()> body) override {
        ++starts;
        body();
    }
    bool running() const override { return cancel_after < 0 || static_cast<int>(finished.size()) < cancel_after; }
    void begin_point(int k, const std::string& title) override { begun.emplace_back(k, title); }
    void show_title(const std::string& title) override { titles.push_back(title); }
    void finish_point(int k) override { finished.push_back(k); }
    void set_error() override { error = true; }
    void end() override { ++ends; }

    int cancel_after = -1;
    int starts = 0;
    int ends = 0;
    bool error = false;
    std::vector<std::string> titles;
    std::vector<int> finished;
    std::vector<std::pair<int, std::string>> begun;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// dQ/dtheta and dQ/dOmega of the fixture rotor as functions of the pitch
// angle theta (positive towards feather).
struct torque_sensitivity {
    double c0 = -1.5e6, k1 = 4.0, k2 = 2.0;   // dQ/dtheta = c0 (1 + k1 theta + k2 theta^2) [Nm/rad]
    double d0 = -2.0e5, ko1 = 1.5, ko2 = 0.5; // dQ/dOmega = d0 (1 + ko1 theta + ko2 theta^2) [Nm/(rad/s)]
    double pitch_gradient(double theta) const { return c0 * (1.0 + k1 * theta + k2 * theta * theta); }
    double speed_gradient(double theta) const { return d0 * (1.0 + ko1 * theta + ko2 * theta * theta); }
};

// A tuning run over the given records, with the real structural set-up and
// gradients.
controller_tuning_run tuning_run(linear_model& model, multibody::korvalin2_input& input,
                                 const controller_regions& regions, const multibody::analysis_settings& settings,
                                 controller_tuning_state& state, worker_port& worker, bool& blade_only) {
    controller_tuning_run r;
    r.model = &model;
    r.input = &input;
    r.regions = &regions;
    r.settings = &settings;
    r.state = &state;
    r.worker = &worker;
    r.blade_only = &blade_only;
    return r;
}

// A turbine of nop points whose structural set-up leaves the drivetrain
// inertia J and whose frozen-wake gradients follow `sensitivity`; the
// tuning points carry the pitch angles given (stored with reversed sign).
struct tuning_fixture {
    linear_model model;
    multibody::korvalin2_input input;
    controller_regions regions;
    multibody::analysis_settings settings;
    controller_tuning_state state;
    recording_port port;
    bool blade_only = true;
    double inertia = 4.0e7;
    torque_sensitivity sensitivity;
    std::vector<int> structural_calls;
    std::vector<int> gradient_calls;
    // One file per test: the test shards run in parallel processes.
    std::filesystem::path report = std::filesystem::path(::testing::TempDir()) /
                                   (std::string("controller_input_") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");

    tuning_fixture(int nop, region_bound_array bounds, const std::vector<double>& pitch_degrees) {
        model.nop = nop;
        model.shaft_bearing_dof = 11;
        model.substructure(3).state.resize(static_cast<std::size_t>(nop) + 1);
        for (auto& s : model.substructure(3).state) s.rotor_radius = 50.0;
        for (std::size_t i = 0; i < pitch_degrees.size(); ++i) {
            const int k = bounds[2] + static_cast<int>(i);
            if (k <= nop) model.substructure(3).state[static_cast<std::size_t>(k)].pitch =
                -pitch_degrees[i] * settings.deg_to_rad;
        }
        input.region_bounds = bounds;
        // Region 1 of the report files: two slopes b with R^3 b / lambda^3 = 1e6.
        regions.region1_power_slope = {4096.0, 4096.0};
        regions.region1_tip_speed_ratio = 8.0;
        settings.rated_power = 5000.0;
        settings.gear_ratio = 97.0;
        settings.max_generator_speed = 116.4;
        std::filesystem::remove(report);
        settings.tuning_output_file = report.string();
    }

    controller_tuning_run run() {
        controller_tuning_run r = tuning_run(model, input, regions, settings, state, port, blade_only);
        r.services.structural_setup = [this](linear_model& m, int op) {
            structural_calls.push_back(op);
            m.substructure(3).state.at(static_cast<std::size_t>(op)).drivetrain_inertia = inertia;
        };
        r.services.gradients = [this](linear_model& m, int k) {
            gradient_calls.push_back(k);
            steady_state_type& s = m.substructure(3).state.at(static_cast<std::size_t>(k));
            const double theta = -s.pitch;
            s.torque_gradients_fw = vector3(-sensitivity.pitch_gradient(theta), 0.0, sensitivity.speed_gradient(theta));
        };
        return r;
    }

    void tune() { compute_controller_input(run()); }
    std::string report_text() const { return read_file(report); }
};

void set_switches(multibody::analysis_settings& settings, int order, bool constant_power, bool speed_scheduling) {
    settings.gain_scheduling_function = order;
    settings.constant_power = constant_power ? k_true : k_false;
    settings.rotor_speed_gain_scheduling = speed_scheduling ? k_true : k_false;
}

TEST(controller_tuning_test, report_files_match_hand_written_files) {
    const std::filesystem::path dir = k2test::fixtures_dir() / "controller_tuning";
    struct report_case {
        const char* file;
        int order;
        bool constant_power, speed_scheduling;
        double scale;                 // of both torque gradients
        region_bound_array bounds;
        int bearing_dof;
        const char* log_line;         // expected in the log
        bool error;
    };
    const report_case cases[] = {
        {"linear_power_speed.txt", 1, true, true, 1.0, {2, 5, 6, 9}, 11, " Updating gains for controller!", false},
        {"linear_torque_speed.txt", 1, false, true, 1.0, {2, 5, 6, 9}, 11, " Updating gains for controller!", false},
        {"quadratic_torque.txt", 2, false, false, 1.0, {2, 5, 6, 9}, 11, " Updating gains for controller!", false},
        // Gradients large enough to show the single-precision 0.001 of the
        // bracketed kNm values against the table's double 0.001.
        {"quadratic_power_speed.txt", 2, true, true, 1.0e4, {2, 5, 6, 9}, 11, " Updating gains for controller!",
         false},
        {"bearing_failure.txt", 1, true, true, 1.0, {2, 5, 6, 9}, 0,
         " Error controller input computation: The bearing of the DT is not a rotation about the e3 axis", true},
        {"no_pitch_points.txt", 1, true, true, 1.0, {2, 5, 6, 6}, 11,
         " Controller tuning of region 4 not performed because no points in that region are present!", false},
    };
    for (const report_case& c : cases) {
        SCOPED_TRACE(c.file);
        tuning_fixture f(9, c.bounds, {0.0, 5.0, 10.0, 15.0});
        set_switches(f.settings, c.order, c.constant_power, c.speed_scheduling);
        f.sensitivity.c0 *= c.scale;
        f.sensitivity.d0 *= c.scale;
        f.model.shaft_bearing_dof = c.bearing_dof;
        numerics::log_capture capture;
        f.tune();
        EXPECT_EQ(f.report_text(), read_file(dir / c.file));
        EXPECT_EQ(capture.count(c.log_line), 1);
        EXPECT_EQ(f.port.error, c.error);
        // The worker always ends its run (also on the bearing failure).
        EXPECT_EQ(f.port.ends, 1);
        EXPECT_FALSE(f.blade_only);
        EXPECT_EQ(f.structural_calls, std::vector<int>{5});
    }
}

// Roots of J s^2 + b s + k.
std::pair<std::complex<double>, std::complex<double>> quadratic_roots(double j, double b, double k) {
    const std::complex<double> root = std::sqrt(std::complex<double>(b * b - 4.0 * j * k));
    return {(-b + root) / (2.0 * j), (-b - root) / (2.0 * j)};
}

TEST(controller_tuning_test, fixture_recovery) {
    // Points 1..6 follow the torque law P = K* Omega^3 at tip-speed ratio
    // lambda (Omega = lambda V / R), points 7..10 are at rated power; the
    // tuning points 7..10 pitch from 0 to 15 degrees.
    const double k_star = 2.5e6, lambda = 7.5, radius = 50.0;
    const double pi = numerics::get_pi();
    struct recovery_case {
        int order;
        bool constant_power, speed_scheduling;
    };
    for (const recovery_case c : {recovery_case{1, true, true}, recovery_case{2, true, true},
                                  recovery_case{2, false, false}, recovery_case{1, false, true}}) {
        SCOPED_TRACE(::testing::Message() << "m = " << c.order << ", constant power " << c.constant_power
                                          << ", rotor-speed scheduling " << c.speed_scheduling);
        tuning_fixture f(10, {2, 6, 7, 10}, {0.0, 5.0, 10.0, 15.0});
        set_switches(f.settings, c.order, c.constant_power, c.speed_scheduling);
        f.sensitivity.k2 = c.order == 2 ? 2.0 : 0.0;
        f.sensitivity.ko2 = c.order == 2 ? 0.5 : 0.0;
        for (int k = 1; k <= 10; ++k) {
            steady_state_type& s = f.model.substructure(3).state[static_cast<std::size_t>(k)];
            s.wind_speed = 3.0 + k;
            s.rotor_radius = radius;
            s.rotor_speed = std::min(lambda * s.wind_speed / radius, lambda * 9.0 / radius);
            s.power = k <= 6 ? k_star * std::pow(s.rotor_speed, 3) : 3.0e6;
        }
        f.settings.gear_ratio = 50.0;
        compute_controller_regions(f.model, f.input.region_bounds, f.regions, f.settings);
        const multibody::controller_gains before = f.input.controller_gains;
        f.input.controller_gains.pitch_ko1 = 0.25;   // kept without rotor-speed scheduling
        f.tune();
        ASSERT_FALSE(f.port.error);
        const multibody::controller_gains& g = f.input.controller_gains;

        EXPECT_NEAR(g.torque_k, k_star, 1e-10 * k_star);
        const double j = f.inertia;
        const double w_pl = 2.0 * pi * 0.05, w_fl = 2.0 * pi * 0.1, zeta = 0.7;
        EXPECT_NEAR(g.torque_kp, 2.0 * zeta * w_pl * j, 1e-12 * g.torque_kp);
        EXPECT_NEAR(g.torque_ki, w_pl * w_pl * j, 1e-12 * g.torque_ki);
        // The exact sensitivities are polynomials of the order of the fit.
        EXPECT_NEAR(g.pitch_k1, f.sensitivity.k1, 1e-9);
        EXPECT_NEAR(g.pitch_k2, f.sensitivity.k2, 1e-8);
        if (c.speed_scheduling) {
            EXPECT_NEAR(g.pitch_ko1, f.sensitivity.ko1, 1e-9);
            EXPECT_NEAR(g.pitch_ko2, f.sensitivity.ko2, 1e-8);
            EXPECT_NEAR(g.pitch_kp2, f.sensitivity.d0 / -f.sensitivity.c0, 1e-12);
        } else {
            EXPECT_EQ(g.pitch_ko1, 0.25);
            EXPECT_EQ(g.pitch_ko2, before.pitch_ko2);
            EXPECT_EQ(g.pitch_kp2, 0.0);
        }
        // The values as read stay.
        EXPECT_EQ(g.optimal_mode_gain, before.optimal_mode_gain);
        EXPECT_EQ(g.pitch_gs_k1, before.pitch_gs_k1);

        // Rigid drive train in full load, linearised at pitch theta:
        //   J dw/dt = dQ/dtheta dtheta + (dQ/dOmega + P / Omega^2) dw,
        // with constant power (the generator torque P / Omega falls with speed)
        // and the aerodynamic damping only when the tuning compensates it; the
        // pitch PI dtheta = Kp(theta) dw + Ki(theta) int dw with the gains
        // scheduled as the controller model does. Its poles must be the
        // full-load target pair at every pitch.
        const double rated_speed = f.settings.max_generator_speed / f.settings.gear_ratio;
        EXPECT_NEAR(rated_speed, lambda * 9.0 / radius, 1e-12);
        const double power_term = c.constant_power ? 1000.0 * f.settings.rated_power / (rated_speed * rated_speed) : 0.0;
        for (double degrees : {0.0, 7.0, 15.0}) {
            const double theta = degrees * pi / 180.0;
            const double schedule = 1.0 / (1.0 + g.pitch_k1 * theta + g.pitch_k2 * theta * theta);
            double kp = schedule * g.pitch_kp;
            if (c.speed_scheduling) kp += schedule * g.pitch_kp2 * (1.0 + g.pitch_ko1 * theta + g.pitch_ko2 * theta * theta);
            const double ki = schedule * g.pitch_ki;
            const double dq_dtheta = f.sensitivity.pitch_gradient(theta);
            const double damping = (c.speed_scheduling ? f.sensitivity.speed_gradient(theta) : 0.0) + power_term;
            const auto [p1, p2] = quadratic_roots(j, -dq_dtheta * kp - damping, -dq_dtheta * ki);
            const std::complex<double> target(-zeta * w_fl, w_fl * std::sqrt(1.0 - zeta * zeta));
            const std::complex<double> upper = p1.imag() > 0.0 ? p1 : p2;
            EXPECT_NEAR(std::abs(upper - target), 0.0, 1e-8 * w_fl) << degrees << " deg";

            // Round trip: the same gains through the controller model closed on
            // the rigid drive train, which always has its aerodynamic damping,
            // so the target pair comes back when the tuning compensates it.
            if (!c.speed_scheduling) continue;
            testing::drive_train t;
            t.J = j;
            t.q_w = f.sensitivity.speed_gradient(theta);
            t.q_t = dq_dtheta;
            t.power = 1000.0 * f.settings.rated_power;
            t.speed = rated_speed;
            Eigen::EigenSolver<Eigen::MatrixXd> eig(t.close(g, theta, c.constant_power, true));
            ASSERT_FALSE(t.flags.abort.load());
            std::vector<std::complex<double>> poles(eig.eigenvalues().begin(), eig.eigenvalues().end());
            std::sort(poles.begin(), poles.end(), [](auto x, auto y) { return x.imag() < y.imag(); });
            ASSERT_EQ(poles.size(), 3u);   // the free azimuth, the speed and its integral
            EXPECT_NEAR(std::abs(poles[0] - std::conj(target)), 0.0, 1e-8 * w_fl) << degrees << " deg";
            EXPECT_NEAR(std::abs(poles[1]), 0.0, 1e-8 * w_fl) << degrees << " deg";
            EXPECT_NEAR(std::abs(poles[2] - target), 0.0, 1e-8 * w_fl) << degrees << " deg";
        }
    }
}

TEST(controller_tuning_test, progress_titles_and_protocol) {
    for (const int nt : {4, 15, 100}) {
        SCOPED_TRACE(nt);
        std::vector<double> pitch;
        for (int i = 0; i < nt; ++i) pitch.push_back(0.2 * i);
        tuning_fixture f(nt + 2, {1, 2, 3, nt + 2}, pitch);
        f.sensitivity.k2 = 0.0;
        f.inertia = 0.0;   // the set-up is repeated once when it leaves J = 0
        numerics::log_capture capture;
        start_compute_controller_input(f.run());
        EXPECT_EQ(capture.lines().front(),
                  " ********************* Computing controller inputs *********************");
        EXPECT_EQ(f.port.starts, 1);
        EXPECT_EQ(f.structural_calls, (std::vector<int>{2, 2}));
        ASSERT_EQ(f.port.titles.size(), static_cast<std::size_t>(nt));
        const std::string first = nt == 4    ? "Processing computation no.  1 of  4"
                                  : nt == 15 ? "Processing computation no.  1 of 15"
                                             : "Processing computation no.  1 of **";
        EXPECT_EQ(f.port.titles[0], first);
        if (nt == 15) {
            EXPECT_EQ(f.port.titles[2], "Processing computation no.  3 of 15");
        }
        if (nt == 100) {
            EXPECT_EQ(f.port.titles[98], "Processing computation no. 99 of **");
            EXPECT_EQ(f.port.titles[99], "Processing computation no. ** of **");
        }
        EXPECT_TRUE(f.port.begun.empty());   // no log line per point
        EXPECT_EQ(capture.count("Processing"), 0);
        EXPECT_EQ(f.port.finished.size(), static_cast<std::size_t>(nt));
        EXPECT_EQ(f.port.finished.back(), nt);
        EXPECT_EQ(f.state.nt, nt);
        EXPECT_EQ(f.state.computed, nt);
        EXPECT_EQ(f.gradient_calls.front(), 3);
        EXPECT_EQ(f.gradient_calls.back(), nt + 2);
        EXPECT_EQ(f.port.ends, 1);
    }
}

TEST(controller_tuning_test, tuning_points_beyond_the_operational_points) {
    // R4 = 12 with 9 points: the four computed points alone make the fit, so
    // the exact linear sensitivity comes back; the table lists those four.
    tuning_fixture f(9, {2, 5, 6, 12}, {0.0, 5.0, 10.0, 15.0});
    set_switches(f.settings, 1, true, false);
    f.sensitivity.k2 = 0.0;
    f.tune();
    ASSERT_FALSE(f.port.error);
    EXPECT_EQ(f.gradient_calls, (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(f.state.nt, 7);
    EXPECT_EQ(f.state.computed, 4);
    EXPECT_EQ(f.port.titles.back(), "Processing computation no.  4 of  7");
    EXPECT_NEAR(f.input.controller_gains.pitch_k1, 4.0, 1e-9);
    EXPECT_NEAR(f.state.pitch_coefficients(0), f.sensitivity.c0, 1e-9 * std::abs(f.sensitivity.c0));
    std::istringstream text(f.report_text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 20u);   // 10 gain lines, 4 heading lines, 4 rows, the points of the fits
    EXPECT_EQ(lines[17].substr(0, 14), "      15.00000");
    EXPECT_EQ(lines[18], "Torque law of region 1 from operational points: 3 4");
    EXPECT_EQ(lines[19], "Full-load pitch fits from operational points: 6 7 8 9");
}

// A steady power that dips by 1.5 % at 12 m/s ends the detected full-load
// region there, leaving two points for the pitch fits: the log names the
// points and warns with the bounds found.
TEST(controller_tuning_test, full_load_fit_from_two_points_is_named_and_warned) {
    std::vector<rotor_point> points = ten_points();
    points[8].power = 0.985 * points[7].power;
    region_bound_array bounds{};
    controller_regions regions;
    multibody::analysis_settings settings;
    compute_controller_regions(model_with_points(points), bounds, regions, settings);
    ASSERT_EQ(bounds, (region_bound_array{2, 6, 8, 9}));

    {
        // The fixture's region 1 holds two power slopes: the torque law uses points 3 and 4.
        tuning_fixture f(10, bounds, {5.0, 10.0});
        set_switches(f.settings, 1, true, false);
        numerics::log_capture capture;
        f.tune();
        EXPECT_EQ(f.gradient_calls, (std::vector<int>{8, 9}));
        EXPECT_EQ(capture.count(" Torque law of region 1 from operational points: 3 4"), 1);
        EXPECT_EQ(capture.count(" Full-load pitch fits from operational points: 8 9"), 1);
        EXPECT_EQ(capture.count(" *** WARNING *** Controller tuning: the full-load fits use only 2 operational "
                                "points; region bounds found R1 R2 R3 R4: 2 6 8 9"),
                  1);
    }
    // Three points or more: no warning.
    tuning_fixture enough(10, {2, 6, 7, 9}, {0.0, 5.0, 10.0});
    numerics::log_capture quiet;
    enough.tune();
    EXPECT_EQ(quiet.count("*** WARNING ***"), 0);
}

TEST(controller_tuning_test, pitch_gains_that_cannot_be_computed_are_not_stored) {
    struct failure_case {
        const char* name;
        std::vector<double> pitch;    // degrees of the tuning points 6..
        region_bound_array bounds;
        int order;
        double c0;
        double max_generator_speed;
        int missing_lines;            // "not initialized" messages
    };
    const failure_case cases[] = {
        {"equal pitch angles", {3.0, 3.0, 3.0, 3.0}, {2, 5, 6, 9}, 1, -1.5e6, 116.4, 0},
        {"fewer points than m + 1", {3.0, 6.0}, {2, 5, 6, 10}, 2, -1.5e6, 116.4, 0},   // points 8.. do not exist
        {"pitch-insensitive torque", {0.0, 5.0, 10.0, 15.0}, {2, 5, 6, 9}, 1, 0.0, 116.4, 0},
        {"maxgen 0", {0.0, 5.0, 10.0, 15.0}, {2, 5, 6, 9}, 1, -1.5e6, 0.0, 1},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        tuning_fixture f(7 + (c.bounds[3] == 9 ? 2 : 0), c.bounds, c.pitch);
        set_switches(f.settings, c.order, true, true);
        f.sensitivity.c0 = c.c0;
        f.settings.max_generator_speed = c.max_generator_speed;
        multibody::controller_gains& g = f.input.controller_gains;
        g.pitch_kp = 0.01;
        g.pitch_ki = 0.002;
        g.pitch_k1 = 0.3;
        g.pitch_kp2 = 0.004;
        g.pitch_ko1 = 0.5;
        numerics::log_capture capture;
        f.tune();
        EXPECT_TRUE(f.port.error);
        EXPECT_EQ(f.port.ends, 1);
        EXPECT_EQ(capture.count(" ERROR in controller tuning! Pitch gains could not be computed, previous gains kept."),
                  1);
        EXPECT_EQ(capture.count(" ERROR in controller tuning! maxgen not initialized and required for the tuning."),
                  c.missing_lines);
        EXPECT_EQ(capture.count(" Computation performed anyway but Kp for pitch will be Nan. Consider inserting "),
                  c.missing_lines);
        EXPECT_EQ(capture.count(" the values in the kmf or tune for constant torque."), c.missing_lines);
        EXPECT_EQ(capture.count("Updating gains"), 0);
        EXPECT_EQ(g.pitch_kp, 0.01);
        EXPECT_EQ(g.pitch_ki, 0.002);
        EXPECT_EQ(g.pitch_k1, 0.3);
        EXPECT_EQ(g.pitch_kp2, 0.004);
        EXPECT_EQ(g.pitch_ko1, 0.5);
        // The torque gains are stored and the report ends with them.
        EXPECT_NEAR(g.torque_ki, std::pow(2.0 * numerics::get_pi() * 0.05, 2) * f.inertia, 1e-3);
        const std::string report = f.report_text();
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 6);
    }
}

TEST(controller_tuning_test, missing_rated_values_are_reported_in_order) {
    // Power and gear ratio 0: the constant-power term is 0 / inf = 0, so the
    // gains are finite and stored; the messages come in the tuning's order,
    // the rated power's before the gear ratio's.
    tuning_fixture f(9, {2, 5, 6, 9}, {0.0, 5.0, 10.0, 15.0});
    f.settings.rated_power = 0.0;
    f.settings.gear_ratio = 0.0;
    numerics::log_capture capture;
    f.tune();
    EXPECT_FALSE(f.port.error);
    const std::vector<std::string> lines = capture.lines();
    const auto first = std::find(lines.begin(), lines.end(),
                                 " ERROR in controller tuning! maxpow not initialized and required for the tuning.");
    ASSERT_NE(first, lines.end());
    ASSERT_GE(lines.end() - first, 6);
    EXPECT_EQ(first[3], " ERROR in controller tuning! gearratio not initialized and required for the tuning.");
    EXPECT_EQ(first[5], " the values in the kmf or tune for constant torque.");
    EXPECT_NEAR(f.input.controller_gains.pitch_kp,
                2.0 * 0.7 * 2.0 * numerics::get_pi() * 0.1 * f.inertia / -f.state.pitch_coefficients(0), 1e-12);
}

TEST(controller_tuning_test, report_that_cannot_be_written_stores_no_gains) {
    for (const std::string& name : {std::string(::testing::TempDir()), std::string("/dev/full")}) {
        SCOPED_TRACE(name);
        if (name == "/dev/full" && !std::filesystem::exists(name)) continue;
        tuning_fixture f(9, {2, 5, 6, 9}, {0.0, 5.0, 10.0, 15.0});
        f.settings.tuning_output_file = name;
        const multibody::controller_gains before = f.input.controller_gains;
        numerics::log_capture capture;
        f.tune();
        EXPECT_TRUE(f.port.error);
        EXPECT_EQ(f.port.ends, 1);
        EXPECT_EQ(capture.count(" *** ERROR *** Error writing file: " + name), 1);
        EXPECT_EQ(f.input.controller_gains.torque_k, before.torque_k);
        EXPECT_EQ(f.input.controller_gains.torque_kp, before.torque_kp);
        EXPECT_EQ(f.input.controller_gains.pitch_kp, before.pitch_kp);
    }
}

TEST(controller_tuning_test, cancel_keeps_the_torque_gains) {
    tuning_fixture f(9, {2, 5, 6, 9}, {0.0, 5.0, 10.0, 15.0});
    f.port.cancel_after = 2;
    numerics::log_capture capture;
    f.tune();
    EXPECT_FALSE(f.port.error);
    EXPECT_EQ(f.gradient_calls, (std::vector<int>{6, 7}));
    EXPECT_EQ(f.input.controller_gains.torque_k, 1.0e6);
    EXPECT_GT(f.input.controller_gains.torque_kp, 0.0);
    EXPECT_EQ(f.input.controller_gains.pitch_kp, 0.0);
    EXPECT_EQ(capture.count("Updating gains"), 0);
    const std::string report = f.report_text();
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 6);
}

// The example turbine: rigid steady states at points of its operational data
// from partial to full load, then the tuning with the model's own structural
// set-up and frozen-wake gradients. In region 1 the power follows
// P = K Omega^3 with K = 0.5 rho pi R^5 Cp / lambda^3 at each point.
TEST(controller_tuning_test, example_turbine_gains_are_plausible) {
    const double pi = numerics::get_pi();
    std::vector<std::array<double, 3>> rows;
    {
        std::istringstream in(k2test::read_file(testing::example_dir / "operational_data.opt"));
        std::string header;
        std::getline(in, header);
        for (double v, pitch, speed; in >> v >> pitch >> speed;) {
            if (v >= 5.0 && v <= 20.0 && (v <= 12.0 || std::fmod(v, 3.0) == 0.0)) {
                rows.push_back({v, -pitch * pi / 180.0, speed * pi / 30.0});
            }
        }
    }
    testing::translated_turbine turbine = testing::translate_example(rows);
    ASSERT_TRUE(turbine.model);
    linear_model& model = *turbine.model;
    multibody::analysis_settings settings;
    settings.elastic_blade_deformation = k_false;
    recording_port steady_port;
    testing::steady_run_state steady;
    numerics::log_capture capture;
    compute_steadystate(steady.arguments(&model, &settings, nullptr, &steady_port));
    ASSERT_FALSE(steady.error.load());

    multibody::korvalin2_input input;
    controller_regions regions;
    compute_controller_regions(model, input.region_bounds, regions, settings);
    const region_bound_array b = input.region_bounds;
    ASSERT_GE(b[1] - b[0] - 1, 1) << "region-1 points";
    ASSERT_GE(b[3] - b[2], 1) << "pitch tuning points";

    controller_tuning_state state;
    recording_port port;
    settings.tuning_output_file =
        (std::filesystem::path(::testing::TempDir()) / "controller_input_example.txt").string();
    compute_controller_input(tuning_run(model, input, regions, settings, state, port, steady.blade_only));
    ASSERT_FALSE(port.error) << ::testing::PrintToString(capture.lines());
    EXPECT_EQ(capture.count("Updating gains for controller!"), 1);

    const multibody::controller_gains& g = input.controller_gains;
    for (const double gain : {g.torque_k, g.torque_kp, g.torque_ki, g.pitch_kp, g.pitch_ki, g.pitch_k1, g.pitch_k2,
                              g.pitch_kp2, g.pitch_ko1, g.pitch_ko2}) {
        EXPECT_TRUE(std::isfinite(gain));
    }
    EXPECT_GT(g.pitch_kp, 0.0);
    EXPECT_GT(g.pitch_ki, 0.0);
    EXPECT_GT(g.torque_kp, 0.0);
    // K from each region-1 state: P / Omega^3 = 0.5 rho pi R^5 Cp / lambda^3.
    double expected = 0.0;
    for (int k = b[0] + 1; k <= b[1] - 1; ++k) {
        const steady_state_type& s = model.substructure(3).state[static_cast<std::size_t>(k)];
        const double cp = s.power / (0.5 * model.air_density * pi * std::pow(s.rotor_radius, 2) * std::pow(s.wind_speed, 3));
        const double lambda = s.rotor_speed * s.rotor_radius / s.wind_speed;
        expected += 0.5 * model.air_density * pi * std::pow(s.rotor_radius, 5) * cp / std::pow(lambda, 3);
    }
    expected /= b[1] - b[0] - 1;
    EXPECT_NEAR(g.torque_k, expected, 0.05 * expected);
    const std::string report = read_file(settings.tuning_output_file);
    // 17 gain and heading lines, a row per tuning point, the points of the two fits.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 17 + b[3] - b[2] + 1 + 2);
}

}  // namespace
}  // namespace computation
