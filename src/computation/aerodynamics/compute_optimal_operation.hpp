#pragma once
// The optimal-operation search: for each of n wind speeds the operating point
// at which the rotor's aerodynamic power comes closest to a target power, on
// the shell's worker thread.
//
// Pitch-regulated and active-stall turbines follow a tip-speed-ratio law for
// the rotor speed (limited to the rotor speed range, reduced linearly
// between the last and the storm wind speed) and search the pitch; a
// fixed-pitch turbine stays at its minimum pitch and searches the rotor
// speed. The target is the rated power (with a torque limit, up to the last
// wind speed) or the rated torque times the rotor speed. Each search is a
// one-dimensional minimisation of |P_t - P| over its interval mapped onto
// [-1, 1]. Pass 1 solves the rigid blade; with elastic blade deformation
// pass 2 solves the deflected blade in a narrower interval about the pass-1
// result. A pitch-regulated rotor that gives more than its target at an end
// of the interval is searched on in the next interval towards feather, so
// that a wind speed's result does not depend on the wind speeds before it.
//
// Every trial point is a steady state of the rotor's reference point 0, the
// work point. The work point is put back to the undeflected, unpitched
// reference at the start of every pass-1 wind speed, and at every end of the
// run (also after Cancel) it is again exactly as the run found it, so
// nothing later sees a pitched, deflected or loaded blade. Every change of
// its pitch recomputes its derivative tables before the solution reads them.
//
// Units: wind speed m/s, pitch rad with the stored sign (the negative of the
// operational data's degrees), rotor speed rad/s, power W, thrust N, powers
// of the settings kW.
//
// With bit 0 of the verbosity set, the search writes into the working folder
// the gnuplot script plot_iter.gnu, the results of pass 1 and 2
// (opti_no_deform.dat, opti.dat: (5E14.6) per wind speed) and every
// evaluation (opti_iter_no_deform.dat, opti_iter.dat: (I5,7E14.6)).
#include <array>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "computation/aerodynamics/compute_bem_eqs.hpp"
#include "computation/model/linear_model.hpp"
#include "computation/model/operational_point_table.hpp"
#include "computation/model/worker_port.hpp"
#include "multibody/command/analysis_settings.hpp"
#include "multibody/command/korvalin2.hpp"

namespace computation {

// The search's result: 5 x n, column j for wind speed j: wind speed, pitch,
// rotor speed, aerodynamic power (torque times rotor speed), thrust.
struct optimal_operation_table {
    Eigen::MatrixXd values;
    int count() const { return static_cast<int>(values.cols()); }
};

// What the search keeps from one evaluation and one run to the next.
struct optimal_operation_state {
    double wind_speed = 0.0;      // V [m/s]
    double rotor_speed = 0.0;     // Omega [rad/s]
    double pitch = 0.0;           // theta [rad]
    double lo = 0.0;              // search interval (pitch or rotor speed)
    double hi = 0.0;
    double last_mismatch = 0.0;   // F_last [kW], the latest |P_t - P|
    int evaluations = 0;          // evaluations of f in the current pass
    bool fixed_pitch = false;     // the search variable is the rotor speed
    int pass = 1;
};

// Everything one run reads and writes; the referenced objects belong to the
// open model and the shell and outlive the worker.
struct optimal_operation_run {
    linear_model* model = nullptr;
    // The settings of the dialog: the search writes only the target power,
    // and the start routine the wind-speed count when the wind speeds come
    // from the operational data.
    multibody::analysis_settings* settings = nullptr;
    const operational_point_table* points = nullptr;
    const multibody::steady_state_limits* limits = nullptr;
    bool torque_limit = false;     // set_torque_limit of the model file
    int verbose = 0;
    // Flags of the steady-state solution (error, abort, run, isolated blade),
    // its external systems and Newmark constants; limits and settings are
    // filled in by the worker.
    steady_state_run solution;
    optimal_operation_table* table = nullptr;
    optimal_operation_state* search = nullptr;
    worker_port* worker = nullptr;
};

// GUI thread: the wind-speed count from the operational data when the wind
// speeds come from there; the table allocated (5 x n, zeros; row 1 the
// operational wind speeds when they come from the file); the banner
// "********************* Computing optimal power settings *********************";
// the worker started running compute_optimal_operation.
void start_compute_optimal_operation(const optimal_operation_run& run);

// The worker's body (also callable directly, on one thread, by tests).
void compute_optimal_operation(const optimal_operation_run& run);

// The objective at the search variable x in [-1, 1]: |P_t - P| [kW] of the
// work point's steady state at the mapped pitch or rotor speed. `solution`
// is the steady-state run of the current pass.
double f(const optimal_operation_run& run, const steady_state_run& solution, double x);

// The end of a run as the worker performs it.
void done_compute_optimal_operation(const optimal_operation_run& run);

// The aerodynamic torque [N m] of the work point solved at point = (wind speed
// [m/s], pitch [rad, stored sign], rotor speed [rad/s]), with the elastic
// deformation flag of the settings; the work point ends as it was.
void compute_torque_at_operational_point(const optimal_operation_run& run, const std::array<double, 3>& point,
                                         double& torque);

// The lines of plot_iter.gnu: the two-file variant with elastic deformation,
// the one-file variant without.
std::vector<std::string> plot_iter_script(bool elastic);

}  // namespace computation
