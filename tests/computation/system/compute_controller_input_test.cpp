#include "computation/system/compute_controller_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace computation
