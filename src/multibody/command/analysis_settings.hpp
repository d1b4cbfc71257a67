#pragma once
// The options the user chooses for the computations (mode counts, steady-state options, transfer-function
// grid, controller-tuning targets, optimal-operation search) and the unit-conversion factors shared by the
// shell and the writers. The shell owns one record for the life of the program; the korvalin2 block of a
// model file writes into it while the model is read, the dialogs edit it between computations and the
// computations read it unchanged while they run.
//
// Units: angles in radians, speeds in rad/s (the dialogs show degrees, rpm and Hz), powers in kW, wind speeds
// in m/s. Logicals are int32 with true = -1 and false = 0 (tested by the lowest bit).
//
// Member initialisers are the program-start values. initialize_vars() puts back every field that is reset at
// each model open; the fields it leaves alone (factor_eigenvalue_distance, inflow_model,
// local_axial_flow_components, wind_speeds_from_file) keep the user's last choice across model opens.
#include <cstdint>
#include <string>

#include "numerics/constants.hpp"

namespace multibody {

struct analysis_settings {
    // Unit-conversion factors (reset), from the double-precision pi of the numerics layer.
    double rad_to_deg = 180.0 / numerics::get_pi();
    double deg_to_rad = numerics::get_pi() / 180.0;
    double rads_to_rpm = 60.0 / numerics::get_pi() * 0.5;  // 30/pi, computed this way on purpose
    double rpm_to_rads = 2.0 * numerics::get_pi() / 60.0;

    // Modal and stability analyses.
    int structural_mode_count = 10;          // nM (reset)
    int aeroelastic_mode_count = 10;         // nA (reset)
    int requested_mode_count = 10;           // mode count of the current run (reset)
    double max_rotor_speed = 0.0;            // Omega_max [rad/s] (reset)
    // Weight of the eigenvalue distance in the pairing of modes between points; also set by the korvalin2
    // command "factor_eigenvalue_distance". Program start only.
    double factor_eigenvalue_distance = 6.0;

    // Steady state.
    std::int32_t prandtl_tip_correction = -1;     // (reset)
    std::int32_t elastic_blade_deformation = -1;  // (reset)
    std::int32_t induction = -1;                  // (reset)
    std::int32_t compute_gradients = 0;           // (reset)

    // Linear aerodynamic model.
    std::int32_t quasi_steady_aerodynamics = 0;  // (reset)
    int inflow_model = 0;                        // 0 frozen wake, 1 quasi-steady inflow, 2 dynamic inflow; program start only

    // Transfer functions.
    int frf_point_count = 50;                              // nF (reset)
    double frf_max_frequency = 4.0 * numerics::get_pi();     // omega_max [rad/s], 2 Hz (reset)
    std::int32_t local_axial_flow_components = 0;          // program start only

    // Controller tuning.
    double partial_load_pole_frequency = 2.0 * numerics::get_pi() * 0.05;  // [rad/s] (reset)
    double partial_load_pole_damping = 0.7;                               // (reset)
    double full_load_pole_frequency = 2.0 * numerics::get_pi() * 0.1;       // [rad/s] (reset)
    double full_load_pole_damping = 0.7;                                  // (reset)
    int gain_scheduling_function = 1;                                     // 1 linear, 2 quadratic (reset)
    std::int32_t constant_power = -1;                                     // (reset)
    std::int32_t rotor_speed_gain_scheduling = -1;                        // (reset)
    std::string tuning_output_file = "controller_input.txt";              // up to 512 characters (reset)

    // Optimal operation.
    double first_wind_speed = 5.0;             // [m/s] (reset)
    double last_wind_speed = 25.0;             // [m/s] (reset)
    double storm_wind_speed = 25.0;            // [m/s] (reset)
    int wind_speed_count = 21;                 // (reset)
    double min_generator_speed = 8.0 * (2.0 * numerics::get_pi() / 60.0);   // [rad/s], 8 rpm (reset)
    double max_generator_speed = 15.0 * (2.0 * numerics::get_pi() / 60.0);  // [rad/s], 15 rpm (reset)
    double gear_ratio = 1.0;                   // (reset)
    double min_pitch_angle = 0.0;              // [deg], negative towards stall (reset)
    double tip_speed_ratio = 8.5;              // Omega*R/V (reset)
    double rated_power = 2150.0;               // aerodynamic [kW] (reset)
    int regulation_type = 1;                   // 0 fixed pitch, 1 pitch regulated, 2 active stall (reset)
    // The optimal-operation search takes its wind speeds and their number from the operational data instead of
    // the wind-speed range; also set by the korvalin2 operational_data sub-block. Program start only.
    std::int32_t wind_speeds_from_file = 0;
    double power_target = 2150.0;              // [kW] of the optimal-operation search (reset)
};

// Puts every field that is reset at program start and at each model open back to its default. Called before
// the model file is read, so the model's korvalin2 block can override the defaults. The shell resets its own
// run-control, operational-point, file-dialog and plot state alongside.
void initialize_vars(analysis_settings& settings);

}  // namespace multibody
