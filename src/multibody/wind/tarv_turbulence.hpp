#pragma once
// Tarv turbulence files: per velocity component (u, v, w) a time series of
// fluctuations on a polar grid in the rotor plane (a centre point and rings of
// points at fixed radii and azimuths), stored as scaled 16-bit integers and
// carried past the turbine at the mean wind speed (frozen turbulence): the
// value at a point x along the wind and time t is the file's value at time
// t - x/U.
//
// File layout (little-endian byte stream, no record markers):
//   offset 0   five 16-bit integers (not used)
//          10  40 characters of text
//          50  16-bit: n_radial, n_azimuth, n_series, n_steps, sample_divisor
//          60  n_radial 32-bit reals: ring radii [m], increasing
//   60 + 4 n_radial  32-bit reals: time step [s], mean wind [m/s],
//                    turbulence intensity, length scale [m]
//   76 + 4 n_radial  n_steps steps of n_series 16-bit samples
// A sample in m/s is the integer / sample_divisor. Step s holds the file time
// (s - 1) time_step. Within a step series 1 is the centre and series
// 1 + (a - 1) n_radial + r ring r at azimuth position a, which begins at
// psi = (a - 1) 2 pi / n_azimuth, psi = atan2(y, -z) in [0, 2 pi).
//
// Components are indexed 0 (u), 1 (v), 2 (w) in the arrays below; steps,
// series, azimuth and radial indices are 1-based as in the file.
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "multibody/wind/turbulence_support.hpp"
#include "multibody/wind/wind_utilities.hpp"

namespace multibody {

// The Tarv turbulence of one model.
struct tarv_turbulence_state {
    std::array<std::string, 3> filename;                        // file of each component
    std::array<double, 3> std_scaling{1.0, static_cast<double>(0.8f), 0.5};  // target deviation ratios
    std::array<int, 3> tarv_unit{};                             // file units
    std::array<std::int16_t, 5> header_words{};                 // first header field of the last file read
    std::string header_text;                                    // description of the last file read
    std::array<int, 3> n_radial{};
    std::array<int, 3> n_azimuth{};
    std::array<int, 3> n_series{};
    std::array<int, 3> n_steps{};
    std::array<int, 3> sample_divisor{};
    std::array<float, 3> time_step{};                           // [s]
    std::array<float, 3> file_mean_wind{};                      // [m/s]
    std::array<float, 3> file_turbulence_intensity{};
    std::array<float, 3> file_length_scale{};                   // [m]
    // radii(k, i), i = 1 .. n_radial(u) + 1, at radii[k (n_radial(u) + 1) + i - 1];
    // entry 1 is 0 (the centre), entries 2.. the ring radii [m].
    std::vector<float> radii;
    std::array<float, 3> mean{};                                // mean removed [m/s]
    std::array<float, 3> scale{};                               // scale factors
    std::array<double, 3> var_target{};                         // target variances [m^2/s^2]
    // buffer(k, (step - 1) n_series + j) [m/s] at buffer[k n_series(u) n_buf + ...]:
    // step after step, series within a step.
    std::vector<float> buffer;
    std::array<int, 3> buffer_start{};                          // file step held at buffer step 1
    int n_buf = 0;                                              // steps held in the buffer
    int buffer_factor = 2;                                      // buffer length in max_rotor_diameter / U

    // The open files between initialisation and close, and whether the hold
    // of a file's last step has been reported.
    std::array<std::ifstream, 3> files;
    std::array<bool, 3> end_reported{};
    bool ready = false;                                         // initialised completely

    float radius(int k, int i) const { return radii[static_cast<std::size_t>(k) * (n_radial[0] + 1) + (i - 1)]; }
};

// Reads one Tarv sub-block up to its "end" line ("filename_u", "filename_v",
// "filename_w" with word 2, "std_scaling" with three ratios). Returns true
// when all three file names were given; a number that cannot be read or the
// end of the model file end the sub-block at once with false.
bool read_tarv_turbulence(command_file_type*& current, tarv_turbulence_state& state);

// Reads the three files (headers echoed to the log), scales the centre series
// to the target deviations from tint and the std_scaling ratios, and fills the
// first buffer; the files stay open. Returns false (and leaves state.ready
// false) after the error line of a missing or invalid file or of a scaling
// without a finite result.
bool init_tarv_turbulence(tarv_turbulence_state& state, const turbulence_context& context);

// 1-based position in component k's buffer of series (a, b) at buffer step
// `step`: b = 1 the centre for every a, otherwise ring b - 1 at azimuth
// position a (a beyond n_azimuth taken one turn back).
int tarv_series_index(const tarv_turbulence_state& state, int step, int a, int b, int k);

// Advances component k's buffer: the last n_keep = trunc(D / (U dt) + 1) steps
// move to the front and the rest is read from the file. A file that has ended
// holds its last step (reported once).
void refill_tarv_buffer(tarv_turbulence_state& state, int k, double wsp, double max_rotor_diameter);

// The fluctuations [m/s] at the wind-frame point p [m] at simulation time t.
void compute_tarv_turbulence(const wind_vector& p, tarv_turbulence_state& state, double time, double wsp,
                             double max_rotor_diameter, wind_vector& fluctuations);

// Closes the three files.
void close_tarv_turbulence(tarv_turbulence_state& state);

}  // namespace multibody
