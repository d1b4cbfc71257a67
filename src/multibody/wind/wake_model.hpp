#pragma once
// Wake meandering: the wakes of turbines upstream of the simulated one.
//
// Each upstream turbine is a wake source at a fixed global position. Its wake
// has an axisymmetric velocity deficit, a radial profile, whose centre
// meanders sideways and up and down along a path made from the large eddies of
// a turbulence box; inside the wake a second box adds micro turbulence scaled
// by the local deficit and its radial gradient. One wake set holds all sources
// of a wind block. At a point inside several wakes only the strongest deficit
// counts, with the micro turbulence of that same wake.
//
// Coordinates: wind coordinates (axis 1 along the mean wind, downwind
// positive; 2 lateral; 3 up) relative to center_pos0, single precision;
// global positions in m; times in s; velocities in m/s.
//
// Calling order: read_wakes (sub-block), the wake initialisation of the model
// start-up (sources, profiles, paths, boxes), then compute_wake_deficit any
// number of times from one thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "multibody/wind/mann_turbulence.hpp"
#include "multibody/wind/wind_utilities.hpp"

namespace multibody {

struct wake_source_type {
    std::array<float, 3> source_pos{};   // global position of the upstream rotor centre [m]
    wind_vector wind_offset{};           // the source in wind coordinates, first component 0 [m]
    double travel_time = 0.0;            // from the source to center_pos0 [s]; <= 0: not upstream
    std::int32_t meander_steps = 0;
    std::vector<wind_vector> meander_path;  // point k at time (k - 1) meander_time_step
    std::int32_t deficit_points = 0;        // a usable profile has at least 2
    std::optional<double> radial_step;      // constant spacing of a profile from the Ainslie run [m]
    std::vector<double> deficit_radius;     // increasing [m]
    std::vector<double> deficit;            // along wind axis 1, negative in the wake [m/s]
    std::vector<double> deficit_gradient;   // d(u/U)/d(r/R) from the Ainslie run, [(m/s)/m] from a given file
};

struct wake_micro_turbulence_type {
    double micro_std = 1.0;                       // standard deviation of the scaled box [m/s]
    std::unique_ptr<mann_input_type> micro_input;  // sub-block mann_microturb
    mann_state_type micro_state;
    double factor_deficit = 0.6;                  // weight of |deficit / U|
    double factor_gradient = 0.35;                // weight of |gradient|
};

// The names no command sets: the Ainslie run finds its input under these.
inline constexpr const char* default_deficit_run_name = "wake deficit run";
inline constexpr const char* default_deficit_input_file = "wake_deficit_input.dat";
inline constexpr const char* default_initial_deficit_file = "wake_initial_deficit.dat";

struct wake_type {
    std::int32_t nsource = 0;
    std::vector<wake_source_type> sources;  // sources[s - 1] is source s
    std::optional<double> tint_meander;
    double meander_time_step = 0.0;         // box spacing along x / wsp [s]
    std::unique_ptr<mann_input_type> meander_turbulence;  // sub-block mann_meanderturb
    mann_state_type meander_state;
    std::unique_ptr<wake_micro_turbulence_type> micro_turbulence;
    std::optional<std::array<double, 2>> op_data;  // rotor speed [rad/s], pitch [rad]
    std::int32_t initial_points = 0;
    std::vector<double> initial_radius;   // [m]
    std::vector<double> initial_deficit;  // [m/s]
    double k1 = 0.0;
    double k2 = 0.0;
    std::string deficit_run_name = default_deficit_run_name;
    std::string deficit_input_file = default_deficit_input_file;
    std::string initial_deficit_file = default_initial_deficit_file;
    std::int32_t delete_deficit_files = 0;  // odd: the exchanged files are deleted
    std::optional<std::string> use_specific_deficit_file;
    std::optional<std::string> write_ct_cq_file;
    std::optional<std::string> write_final_deficits;

    // Fixed by the initialisation for the evaluation.
    double time_stop = 0.0;            // the paths cover 0 .. time_stop [s]
    double wsp = 0.0;                  // mean wind speed U [m/s]
    double max_rotor_diameter = 400.0; // buffer size of the micro box [m]
    // The unit of the wake sensors' value block: blank until a valid source
    // was written once.
    std::string sensor_unit;
};

// Reads a wake sub-block from the line after its opening line up to "end".
// False when the reading stopped early (a number that cannot be read,
// source_pos before nsource or beyond it, a box sub-block that failed, the end
// of the model file); the set keeps what was read. deg_to_rad converts the
// op_data pitch.
bool read_wakes(command_file_type*& current, wake_type& wake, double deg_to_rad);

// The wake centre of source s (1-based) at time t, wind coordinates [m].
// Times outside 0 .. time_stop take the path's end points.
std::array<double, 3> compute_wake_meander_position(double t, const wake_type& wake, int s);

// Adds the wake deficit (to component 1) and the micro turbulence of the
// strongest wake at wind-frame point p and time t to v.
void compute_wake_deficit(double t, wake_type& wake, const wind_vector& p, wind_vector& v);

// The initial (fully expanded) deficit profile by momentum theory from the
// upstream rotor's induction: radial points at relative radii x_i (r/R) with
// axial induction a_i (capped at 0.47). The annulus between points i and
// i + 1 keeps its mass flow as its speed falls by 2 a_i U:
//   r'_(i+1)^2 = (r_(i+1)^2 - r_i^2) (1 - a_i) / (1 - 2 a_i) + r'_i^2,  r'_1 = 0,
// deficit_(i+1) = -2 a_i U; the centre takes the innermost value, the edge
// 0; every radius but the centre's is then scaled by the expansion factor.
void compute_initial_wake_profile(wake_type& wake, std::span<const double> relative_radius,
                                  std::span<const double> induction, double rotor_radius, double wsp,
                                  double expansion);

// The interval i (1-based, 1 .. N - 1) of a profile that holds radius r.
int wake_profile_interval(const wake_source_type& source, double r);

// Low-pass filter of one path component: the samples are transformed, every
// Fourier component from frequency index m_c upwards removed (m_c = 0 removes
// the mean too) and transformed back. The spectrum array has the samples'
// length and is overwritten.
void low_pass_meander_component(std::span<double> samples, std::span<double> spectrum, int cutoff_index);

}  // namespace multibody
