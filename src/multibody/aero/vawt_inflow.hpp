#pragma once
// Dynamic inflow of a vertical-axis rotor (induction_method 3). Every section
// level (section i of every blade) is a loaded circle in plan view: the blade
// loads are spread over 36 azimuth positions, the induced velocity at every
// position follows from the loads at all positions through influence
// coefficients computed once at start-up, a cubic in the thrust coefficient
// scales the linear solution, a far-wake and a near-wake first-order filter
// give it its time lag, and it is interpolated back to the blades.
//
// Level wind frame: axis 1 downwind, axis 3 along the rotor axis; G_w turns
// global vectors into it. Azimuth psi of a point q (wind-frame coordinates
// relative to the rotor centre) is atan2(-q1, q2): 0 on the cross-wind side
// q2 > 0, the upwind half in (0, pi). The control point at psi is
// (X, Y) = (-sin psi, cos psi) on the unit circle.
#include <array>
#include <vector>

#include <Eigen/Core>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/bem_wake.hpp"
#include "multibody/command/command_reader.hpp"

namespace multibody {

struct vawt_point_type {
    double wx = 0.0;  // induced velocity along the wind, level wind frame (filtered) [m/s]
    double wy = 0.0;  // across the wind [m/s]
    double point_wind_speed = 0.0;                              // max(|free wind|, 0.01) [m/s]
    Eigen::Vector3d free_wind = Eigen::Vector3d::Zero();        // global
    Eigen::Vector3d induced_velocity = Eigen::Vector3d::Zero(); // global
    std::array<double, 2> qn_blade{};  // normal load of the blades in slot 1 and 2
    std::array<double, 2> qt_blade{};  // tangential load of the same blades
    std::array<double, 2> qr_blade{};  // load of the same blades along the rotor axis
    double qn = 0.0;
    double qt = 0.0;
    double qr = 0.0;  // along the rotor axis (the point frame's third axis)
    double qn_sum = 0.0;  // copy of qn used by the influence sums
    Eigen::Vector3d position = Eigen::Vector3d::Zero();  // global
    // P: the wind frame turned about its axis 3 by psi (tangential, radial, axis).
    Eigen::Matrix3d frame = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d frame_t = Eigen::Matrix3d::Zero();
    first_order_filter_type far_x, far_y, near_x, near_y;
    std::vector<double> wx_coefficients;  // Wx(j, k), k = 1..n_a
    std::vector<double> wy_coefficients;  // Wy(j, k)
};

struct vawt_level_type {
    Eigen::Vector3d mean_wind = Eigen::Vector3d::Zero();  // V_m, global
    std::vector<vawt_point_type> points;                  // [j - 1]
    Eigen::Matrix3d wind_frame = Eigen::Matrix3d::Zero();    // G_w: global -> level wind frame
    Eigen::Matrix3d wind_frame_t = Eigen::Matrix3d::Zero();  // level wind frame -> global
    bool active = false;
};

struct vawt_inflow_type {
    int nlevels = 0;                    // sections of blade 1
    std::vector<double> level_radius;   // R(i) [m]; kept by the rotor geometry update
    int nazimuth = 36;
    std::vector<double> azimuth;        // psi(j) in (-pi, pi]
    std::array<double, 4> induction_polynomial{-0.0017077, 0.251163, 0.0544955, 0.0892074};  // k0 .. k3
    std::array<double, 4> schedule_times{1.0, 2.0, 9.0, 10.0};                               // [s]
    std::vector<vawt_level_type> levels;
};

// Integrands of the influence coefficients at theta for the control point (x, y).
double vawt_kernel_x(double theta, double x, double y);
double vawt_kernel_y(double theta, double x, double y);

// Reads the `vawtwake_method` sub-block (its "begin" line already read) up to
// and including its "end" line ("dynamic inflow VAWT commands read with
// succes"): nazi (rounded, halves away from zero), fw and nw (weight, then
// four coefficients; c4 is the time-constant factor). A value that cannot be
// read ends the sub-block at once; an unknown command is logged and skipped.
void read_vawt_inflow(command_file_type*& current, aero_input_type& input);

// Logs "Initialization of rotor induction", supplies the default filters
// (far wake w 0.4, c4 2.0; near wake w 0.6, c4 0.5), creates the rotor's
// vertical-axis record with the influence coefficients (adaptive quadrature,
// tolerances 1e-4) and the per-section induction records. Refused (logged,
// model_error) when blade 1 has no sections or a blade has fewer sections than
// blade 1.
void init_vawt_inflow(aero_rotor_type& rotor, aero_input_type& input);

// Azimuth of a section about the rotor axis in a level's wind frame; 0 within
// 1e-6 of the axis.
double vawt_blade_azimuth(const aero_rotor_type& rotor, const Eigen::Matrix3d& wind_frame,
                          const aero_section_type& section);

// Schedule factor of the filter time constants at time t.
double vawt_schedule_factor(const vawt_inflow_type& inflow, double t);

// Every step: a level is active when its blades' distances from the rotor axis
// sum to at least twice the chord of blade 1's section; V_m is the blades'
// mean free wind at the level.
void update_vawt_levels(aero_rotor_type& rotor);

// One induction step (the dispatch calls it on a new step with load factor 1).
// Levels with a radius that is not positive are skipped (their sections keep
// their induced velocity); the level wind speed is at least 0.01.
void update_vawt_inflow(aero_rotor_type& rotor, const aero_input_type& input, bool new_step, double load_factor,
                        double deltat, double simulation_time);

}  // namespace multibody
