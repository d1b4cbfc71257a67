#pragma once
// The blade-element-momentum (BEM) induction grid of an aero rotor: a polar
// grid fixed in the rotor plane of 16 azimuth positions times the radial
// stations of blade 1 (one station per aerodynamic section of blade 1), built
// when the model is opened, and the interpolation of the a-ct table onto its
// stations.
//
// Frames: the azimuth frame F(psi) is the rotor's reference_frame with each
// column turned about its second column (the rotor axis) by psi; its columns
// are the tangential, axial and radial directions, the order in which local
// induced velocities are stored.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/bem_wake.hpp"

namespace multibody {

// One first-order low-pass filter of the induction.
struct lowpass_state_type {
    double time_constant = 0.0;   // [s]
    double value = 0.0;           // filtered value
    double previous_value = 0.0;  // value at the end of the previous time step
    bool first = true;            // until the first step, which starts the filter at its input
};

// value = previous_value c + x (1 - c), c = exp(-dt / time_constant) (0 when
// the exponent is below -100 or not a number, so a time constant of 0 passes
// x through). A new step first commits value to previous_value; the first
// step starts the filter at x.
double lowpass_step(bool new_step, double dt, lowpass_state_type& state, double x);

struct induction_grid_point_type {
    double a = 0.0;                    // axial induction factor
    double a_tan = 0.0;                // tangential induction factor
    double wind_speed = 0.0;           // wind speed normal to the rotor plane [m/s]
    Eigen::Vector3d wind_velocity = Eigen::Vector3d::Zero();           // free wind, global [m/s]
    Eigen::Vector3d induced_velocity_local = Eigen::Vector3d::Zero();  // tangential, axial, radial [m/s]
    Eigen::Vector3d induced_velocity = Eigen::Vector3d::Zero();        // global [m/s]
    std::array<double, 2> ct_blade{};  // thrust coefficient of the blades behind and ahead of the point
    std::array<double, 2> cq_blade{};  // tangential-force coefficient of the same blades
    double ct = 0.0;                   // local thrust coefficient
    double cq = 0.0;                   // local tangential-force coefficient
    Eigen::Matrix3d frame = Eigen::Matrix3d::Zero();    // F(azimuth of the point)
    Eigen::Matrix3d frame_t = Eigen::Matrix3d::Zero();  // its transpose
    lowpass_state_type far_axial, far_tangential, far_radial;
    lowpass_state_type near_axial, near_tangential, near_radial;
    std::array<double, 4> act_coefficients{};  // k0 .. k3 at the point's station
    std::shared_ptr<act_table_type> act_table;  // the point's own copy of the aero block's table; null without one
};

struct induction_grid_type {
    std::int32_t nradial = 0;   // stations: the sections of blade 1
    std::int32_t nazimuth = 0;  // always 16
    // r/R of each station; empty until setup_induction_interpolation has run,
    // which its presence marks.
    std::vector<double> relative_radius;
    std::vector<double> azimuth;           // (-pi, pi]
    std::vector<double> azimuth_positive;  // [0, 2 pi)
    double wind_speed = 0.0;               // free-wind speed at the rotor, at least 0.01 [m/s]
    std::vector<double> rotational_speed;  // spin rate times radius per station [m/s]
    std::vector<induction_grid_point_type> points;  // azimuth index first: see point()
    double skew_angle_1 = 0.0;  // wake skew from the wind along rotor axis 1 (yaw)
    double skew_angle_3 = 0.0;  // wake skew from the wind along rotor axis 3 (tilt)
    std::array<double, 4> ramp_times{1.0, 2.0, 9.0, 10.0};  // [s]
    // Set by the controller action "bem_grid_a", which then gives the axial
    // induction `a` of every point from outside the induction computation.
    bool external_induction = false;
    // Bound circulation of every blade at the stations 0..nradial:
    // bound_circulation[b - 1][k]; zero at creation (read by the near wake).
    std::vector<std::vector<double>> bound_circulation;

    // The point at azimuth index i (1..nazimuth) and station j (1..nradial).
    induction_grid_point_type& point(int i, int j) {
        return points[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nazimuth) +
                      static_cast<std::size_t>(i - 1)];
    }
    const induction_grid_point_type& point(int i, int j) const {
        return points[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nazimuth) +
                      static_cast<std::size_t>(i - 1)];
    }
};

// Per-section state of the BEM induction: the matrix that the near-wake
// update applies to the near-wake induction (sine family, cosine family, 0)
// of the section before adding it to the section's induced velocity. Zero at
// creation; the time-step induction update owns it.
struct bem_section_state_type {
    Eigen::Matrix3d transform = Eigen::Matrix3d::Zero();
};

// Built-in a-CT coefficients k0 .. k3, used where a station has no table.
inline constexpr std::array<double, 4> builtin_act_coefficients{0.0, 0.24604, 0.058593, 0.088251};

// Builds the grid of a rotor whose blades and sections exist and whose
// induction record was created: logs "Initialization of rotor induction",
// gives the aero block default far-wake (weight 0.4; 0, -0.4751, 0.4101,
// 1.921) and near-wake (weight 0.6; 0, -0.4783, 0.1025, 0.6125) filters where
// it has none, sizes their time constants, creates the 16 x nsec(blade 1)
// points, the per-section states of every blade and the bound circulation,
// and gives every point its own copy of the aero block's a-ct table (an
// "akima" copy with its four splines). The `nazi` setting plays no part.
// Refused (logged, model_error) when blade 1 has no sections.
void init_bem_induction(aero_rotor_type& rotor, aero_input_type& input);

// Fixes, on its first call for a grid, the relative radius of every station
// and its a-CT coefficients (linear or Akima in the table, or the built-in
// coefficients without one), the same at every azimuth; later calls return at
// once.
//
// A station's radius is the distance of section j of blade 1 from the rotor
// axis when the rotor has been placed (a non-zero rotor_frame and blade 1's tip
// off the axis). Before that - the linear-model translation calls this right
// after the model is read, when no section has a global position - the radius
// comes from the geometry the initialisation built: the section's spanwise
// coordinate on its centre line, the same measure as rotor_radius (the mean
// tip coordinate). r/R is at least 0.0001.
void setup_induction_interpolation(aero_rotor_type& rotor);

// The grid of a rotor, or nullptr.
induction_grid_type* rotor_induction_grid(aero_rotor_type& rotor);

}  // namespace multibody
