#pragma once
// The operating regions of the built-in controller and what the controller
// tuning needs from them.
//
// Every operational point k belongs to one of four regions, bounded by the
// operational-point numbers R1..R4 of the model's korvalin2 record
// (`region_bounds`, 0 = not set):
//   region 0: k < R1, the points before the variable-speed range;
//   region 1: R1 <= k < R2, variable speed, variable power (torque law);
//   region 2: R2 <= k < R3, constant speed, variable power (torque PI);
//   region 3: k >= R3, constant speed, constant power or torque (pitch PI).
// R4 is the last point of the pitch-controller tuning and takes no part in the
// region of a point.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "computation/model/linear_model.hpp"
#include "computation/model/worker_port.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "multibody/command/analysis_settings.hpp"
#include "multibody/command/korvalin2.hpp"

namespace computation {

using region_bound_array = std::array<std::int32_t, 4>;

// What compute_controller_regions prepares for the tuning besides the bounds.
struct controller_regions {
    // Element i - 1 belongs to operational point R1 + i (i = 1 .. R2 - R1 - 1):
    // the slope b of the least-squares fit P ~ a + b V^3 over the points
    // R1 + 1 .. R1 + i + 1 [W/(m/s)^3].
    std::vector<double> region1_power_slope;
    // Mean of R Omega / V over the points R1 + 1 .. R2 - 1 (0 when none).
    double region1_tip_speed_ratio = 0.0;
};

// The controller region 0..3 of operational point `point` (see above). The
// assignments run in the order k < R3 -> 2, k < R2 -> 1, k < R1 -> 0,
// k >= R3 -> 3, the last that applies winning, so that bounds out of order
// still give one region.
int controller_region(int point, const region_bound_array& bounds);

// Fixes the region bounds and the region-1 fits from the steady states of the
// rotor (substructure 3) at the operational points 1..nop.
//
// With R1 = R4 = 0 the four bounds are detected from the power, rotor speed
// and wind speed of the points; otherwise the given bounds are kept as they
// are. Then the region-1 fits, the log line "iregions:", the rated power
// (`rated_power`, kW) and generator speed (`max_generator_speed`, rad/s, the
// mean rotor speed times `gear_ratio`) as the means over the points
// R3 + 1 .. R4 (kept when there are none) and their two log lines.
//
// Only the points 1..nop are read: a bound above nop is logged as a warning
// and the fits and means stop at nop; without operational points nothing is
// computed (one warning line). A power fit whose 2x2 normal equations cannot
// be solved leaves its slope 0 with a warning.
void compute_controller_regions(const linear_model& model, region_bound_array& bounds, controller_regions& regions,
                                multibody::analysis_settings& settings);

// The controller tuning: gains of the built-in collective controller from the
// steady states, written to the controller-tuning report.
//
//   region 1: torque law Q = K Omega^2, K = mean of R^3 b_i / lambda^3 over the
//             region-1 power slopes b_i (P = K Omega^3 at tip-speed ratio lambda);
//   region 2: torque PI by pole placement on the rigid drive train J:
//             Kp = 2 zeta w J, Ki = w^2 J (partial-load pole);
//   R3..R4:   pitch PI with the full-load pole, the same over -c0, where
//             dQ/dtheta ~ c0 (1 + K1 theta + K2 theta^2) is a least-squares fit
//             over the tuning points (normal equations); with constant power
//             Kp also gets P_rated / Omega_rated^2 / (-c0); with rotor-speed
//             scheduling dQ/dOmega ~ d0 (1 + Ko1 theta + Ko2 theta^2) and
//             Kp2 = d0 / (-c0).
//
// The per-point data and fits of the last run, kept for the tuning diagram.
// Rows are the tuning points whose gradients were computed, in the order of
// their operational points.
struct controller_tuning_state {
    int nt = 0;                  // R4 - R3 + 1: the tuning points asked for
    int computed = 0;            // rows filled (points R3..min(R4, nop) reached before a cancel)
    int current_point = 0;       // operational point being computed
    int order = 1;               // m: 1 linear, 2 quadratic scheduling
    std::vector<int> point;                        // operational point of each row
    std::vector<double> theta;                     // pitch angle [rad]
    std::vector<double> torque_pitch_gradient;     // g = dQ/dtheta [Nm/rad]
    std::vector<double> torque_pitch_fit;          // X c
    std::vector<double> torque_speed_gradient;     // h = dQ/dOmega [Nm/(rad/s)]
    std::vector<double> torque_speed_fit;          // X d (rotor-speed scheduling only)
    Eigen::MatrixXd design;                        // X, rows theta^0 .. theta^m
    Eigen::MatrixXd normal;                        // X^T X
    Eigen::VectorXd rhs;                           // X^T g, then X^T h
    Eigen::VectorXd pitch_coefficients;            // c
    Eigen::VectorXd speed_coefficients;            // d
    double d0 = 0.0;                               // fitted dQ/dOmega at theta = 0
    bool fitted = false;                           // the fits above belong to this run
};

// What the tuning computes on the model, replaceable for tests: the
// structural set-up of one point (it leaves the drivetrain inertia in the
// rotor's steady state of the point) and the frozen-wake gradients of one
// point (torque_gradients_fw). Empty: setup_structural_matrices_3b for the
// whole turbine with the run's structural settings, and compute_qs_gradients.
struct controller_tuning_services {
    std::function<void(linear_model&, int)> structural_setup;
    std::function<void(linear_model&, int)> gradients;
};

// Everything one tuning run reads and writes; the objects belong to the open
// model and the shell and outlive the worker.
struct controller_tuning_run {
    linear_model* model = nullptr;
    multibody::korvalin2_input* input = nullptr;            // gains written, region bounds read
    const controller_regions* regions = nullptr;            // from compute_controller_regions
    const multibody::analysis_settings* settings = nullptr; // targets, switches, rated values, file name
    controller_tuning_state* state = nullptr;
    worker_port* worker = nullptr;                          // run flag, progress, error flag, end
    bool* blade_only = nullptr;                             // isolated-blade flag: cleared
    structural_settings structural;                         // of the default structural set-up
    controller_tuning_services services;
};

// GUI thread: logs the banner
// "********************* Computing controller inputs *********************" and
// starts the worker running compute_controller_input.
void start_compute_controller_input(const controller_tuning_run& run);

// The worker's body (also callable directly by tests). Gains reach
// controller_gains (the per-radian fields; the values as read stay) only once
// the report has been written and closed without error: the region-1 and
// torque gains of the steps reached, the pitch gains only when their fits and
// values are finite. Failures log their lines and set the error flag:
//  - the report cannot be opened or written: "*** ERROR *** Error writing
//    file: <name>", no gains stored;
//  - the shaft bearing is not the drivetrain's rotation DOF (report ends after
//    its second line);
//  - a singular fit, fewer computed tuning points than m + 1, or a non-finite
//    pitch gain: "ERROR in controller tuning! Pitch gains could not be
//    computed, previous gains kept." (report ends after the torque PI lines).
// Without tuning points (R4 = R3 or below) the report also ends there, with a
// log note and no error. Cancel stops after the point under way; the report
// keeps what was written and the torque gains are stored.
void compute_controller_input(const controller_tuning_run& run);

// The end of a run: run flag cleared, redraw, progress dialog ended with OK.
void done_compute_controller_input(const controller_tuning_run& run);

}  // namespace computation
