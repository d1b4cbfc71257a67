/*
 * Pins the start values of multibody::analysis_settings and tells which of them initialize_vars
 * puts back. One test reads an untouched object; the other overwrites fields, calls
 * initialize_vars on the object and compares it with the defaults. Frequencies and speeds are
 * stored in radians per second, so the checks convert them to hertz or rpm first.
 */
#include "multibody/command/analysis_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using std::numbers::pi;

TEST(AnalysisSettings, ConversionFactorsAndDefaultsInDialogUnits) {
    const multibody::analysis_settings s;
    // rad/s to rpm is computed as 60/pi*0.5, which need not be the same double as 30/pi.
    EXPECT_EQ(s.rads_to_rpm, 60.0 / pi * 0.5);
    EXPECT_NEAR(s.rads_to_rpm, 30.0 / pi, 1e-15);
    // Exact equality holds because the expression here rounds as the stored factor does; a factor
    // formed in another order of operations could differ in the last bit.
    EXPECT_EQ(s.rad_to_deg, 180.0 / pi);
    EXPECT_EQ(s.deg_to_rad, pi / 180.0);
    EXPECT_EQ(s.rpm_to_rads, 2.0 * pi / 60.0);
    // Round trips through the factors agree to a few rounding errors of double.
    EXPECT_NEAR(s.rad_to_deg * s.deg_to_rad, 1.0, 4e-16);
    // Doubles lie 2.2e-16 apart just above 1 and 1.1e-16 apart just below it, so 4e-16 admits one
    // step up or three steps down.
    EXPECT_NEAR(s.rads_to_rpm * s.rpm_to_rads, 1.0, 4e-16);

    // The dialogs show 0.05 Hz and 0.1 Hz, 8 and 15 rpm and 2 Hz.
    EXPECT_NEAR(s.partial_load_pole_frequency / (2.0 * pi), 0.05, 1e-16);
    EXPECT_NEAR(s.full_load_pole_frequency / (2.0 * pi), 0.1, 1e-16);
    // The stored speed is 8 * 2 * pi / 60, about 0.838 rad/s, and the factor of about 9.549 brings
    // it back to 8.
    EXPECT_NEAR(s.min_generator_speed * s.rads_to_rpm, 8.0, 1e-14);
    EXPECT_NEAR(s.max_generator_speed * s.rads_to_rpm, 15.0, 1e-14);
    EXPECT_NEAR(s.frf_max_frequency / (2.0 * pi), 2.0, 1e-15);

    EXPECT_EQ(s.structural_mode_count, 10);
    EXPECT_EQ(s.aeroelastic_mode_count, 10);
    EXPECT_EQ(s.requested_mode_count, 10);
    EXPECT_EQ(s.frf_point_count, 50);
    EXPECT_EQ(s.factor_eigenvalue_distance, 6.0);
    EXPECT_EQ(s.prandtl_tip_correction, -1);
    EXPECT_EQ(s.elastic_blade_deformation, -1);
    EXPECT_EQ(s.induction, -1);
    EXPECT_EQ(s.compute_gradients, 0);
    EXPECT_EQ(s.gain_scheduling_function, 1);
    EXPECT_EQ(s.constant_power, -1);
    EXPECT_EQ(s.rotor_speed_gain_scheduling, -1);
    EXPECT_EQ(s.tuning_output_file, "controller_input.txt");
    EXPECT_EQ(s.wind_speed_count, 21);
    EXPECT_EQ(s.regulation_type, 1);
    EXPECT_EQ(s.rated_power, 2150.0);
    EXPECT_EQ(s.power_target, 2150.0);
    EXPECT_EQ(s.tip_speed_ratio, 8.5);
}

// A second model open puts the reset fields back and keeps the user's choices of the others.
TEST(AnalysisSettings, InitializeVarsResetsOnlyTheResetFields) {
    multibody::analysis_settings s;
    // Each value written to a reset field differs from the one expected after the call, so a field
    // that initialize_vars skips fails its check.
    s.structural_mode_count = 30;
    s.aeroelastic_mode_count = 25;
    s.requested_mode_count = 25;
    s.max_rotor_speed = 2.0;
    s.frf_point_count = 400;
    s.frf_max_frequency = 1.0;
    s.prandtl_tip_correction = 0;
    s.induction = 0;
    s.elastic_blade_deformation = 0;
    s.compute_gradients = -1;
    s.quasi_steady_aerodynamics = -1;
    s.partial_load_pole_frequency = 9.0;
    s.constant_power = 0;
    s.tuning_output_file = "other.txt";
    s.first_wind_speed = 3.0;
    s.min_generator_speed = 1.0;
    s.power_target = 1.0;
    s.rpm_to_rads = 0.0;
    // Kept across model opens.
    s.factor_eigenvalue_distance = 2.5;
    s.inflow_model = 2;
    s.local_axial_flow_components = -1;
    s.wind_speeds_from_file = -1;

    multibody::initialize_vars(s);

    // Supplies the defaults that are computed with pi, so they can be compared exactly without
    // repeating their formulas.
    const multibody::analysis_settings fresh;
    EXPECT_EQ(s.structural_mode_count, 10);
    EXPECT_EQ(s.aeroelastic_mode_count, 10);
    EXPECT_EQ(s.requested_mode_count, 10);
    EXPECT_EQ(s.max_rotor_speed, 0.0);
    EXPECT_EQ(s.frf_point_count, 50);
    EXPECT_EQ(s.frf_max_frequency, fresh.frf_max_frequency);
    EXPECT_EQ(s.prandtl_tip_correction, -1);
    EXPECT_EQ(s.induction, -1);
    EXPECT_EQ(s.elastic_blade_deformation, -1);
    EXPECT_EQ(s.compute_gradients, 0);
    EXPECT_EQ(s.quasi_steady_aerodynamics, 0);
    EXPECT_EQ(s.partial_load_pole_frequency, fresh.partial_load_pole_frequency);
    EXPECT_EQ(s.constant_power, -1);
    EXPECT_EQ(s.tuning_output_file, "controller_input.txt");
    EXPECT_EQ(s.first_wind_speed, 5.0);
    EXPECT_EQ(s.min_generator_speed, fresh.min_generator_speed);
    EXPECT_EQ(s.power_target, 2150.0);
    EXPECT_EQ(s.rpm_to_rads, fresh.rpm_to_rads);

    // Assigning a whole new object in initialize_vars would fail here, because the default of this
    // field is 6.0.
    EXPECT_EQ(s.factor_eigenvalue_distance, 2.5);
    EXPECT_EQ(s.inflow_model, 2);
    EXPECT_EQ(s.local_axial_flow_components, -1);
    EXPECT_EQ(s.wind_speeds_from_file, -1);
}

}  // namespace
