#pragma once
// Mann turbulence boxes: one box set of up to three pre-computed boxes of
// velocity fluctuations (u along the mean wind, v lateral, w vertical), carried
// past the turbine at the mean wind speed (frozen turbulence).
//
// Box file (one per component, read only): raw little-endian binary, no header,
// no record markers; n_u records in order of increasing x, record r the plane
// at box coordinate X = (r - 1) dx. A record is n_v n_w 32-bit reals; the value
// at lateral index j and vertical index k is element (j - 1) n_w + k (vertical
// index fastest). Lateral index j lies at y = (n_v - 1)/2 dy - (j - 1) dy
// (decreasing), vertical index k at z = -(n_w - 1)/2 dz + (k - 1) dz
// (increasing); y = z = 0 is the box centre line. The whole file is
// 4 n_u n_v n_w bytes, which is checked before a box is used.
//
// Positions are wind-frame coordinates relative to the field centre [m] in
// single precision; fluctuations [m/s] in single precision.
//
// Calling order: read_mann once per sub-block, init_mann_turbulence once,
// compute_mann_turbulence any number of times, close_mann_turbulence at the end.
// A box set is read or evaluated by one thread at a time.
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "multibody/command/command_reader.hpp"
#include "multibody/wind/wind_utilities.hpp"

namespace multibody {

// The parameters handed to the box generator library.
struct mann_parameters_type {
    float length_scale = 0.0f;           // turbulence length scale L [m]
    float gamma = 3.9f;                  // shear distortion parameter
    int seed = 1948;                     // random seed
    int high_freq_comp = -1;             // high-frequency compensation (-1 on)
    float alpha_eps = 1.0f;              // energy level alpha epsilon
    std::string dll_name = "Qorb.dll";   // generator library; no command changes it
    void* dll_handle = nullptr;          // set while the generator is loaded
    void* dll_proc = nullptr;            // last entry resolved in the generator
};

// The input of one box set; a new record holds the defaults.
struct mann_input_type {
    std::string filename_u = "dummy_u.dat";
    std::string filename_v = "dummy_v.dat";
    std::string filename_w = "dummy_w.dat";
    std::array<int, 3> box_points{};                   // n_u, n_v, n_w
    std::array<float, 3> box_spacing{};                // dx, dy, dz [m]
    std::optional<std::array<double, 3>> std_scaling;  // target standard-deviation ratios, once given
    int dont_scale = 0;                                // nonzero: the boxes are used unscaled
    std::array<int, 3> box_unit{};                     // file unit of each component's box
    std::array<bool, 3> component_used{};              // component u, v, w is evaluated
    std::optional<mann_parameters_type> turb_parameters;  // present when the boxes may be generated

    // The box file of component c (0 u, 1 v, 2 w).
    std::string& filename(int c) { return c == 0 ? filename_u : c == 1 ? filename_v : filename_w; }
    const std::string& filename(int c) const { return c == 0 ? filename_u : c == 1 ? filename_v : filename_w; }
};

// Waits between two attempts to open a box file; tests inject their own.
using mann_sleep_function = std::function<void(std::chrono::milliseconds)>;

// The run-time state of one box set. The caller creates it with these
// defaults; init_mann_turbulence sets it up.
struct mann_state_type {
    std::array<double, 3> scale{};    // scale factor of each component
    std::array<double, 3> mean{};     // mean removed from each component [m/s]
    int buffer_offset = 0;            // global plane index of the buffer's first plane
    // The planes in memory: value (c, i, j, k) (all 1-based) at
    // ((c-1) n_buf + i-1) n_v n_w + (j-1) n_w + k-1, so one plane of one
    // component has the layout of a file record.
    std::vector<float> buffer;
    std::vector<float> x_grid;        // box x of each buffer plane [m] (not wrapped)
    std::vector<float> y_grid;        // lateral coordinate of each lateral index [m]
    std::vector<float> z_grid;        // vertical coordinate of each vertical index [m]
    int n_buf = 0;                    // planes held in the buffer
    int n_v = 0;
    int n_w = 0;
    int buffer_factor = 5;            // buffer length in maximum rotor diameters
    std::array<double, 3> var_target{};  // target variance of each component [m^2/s^2]
    bool first_read = true;           // no buffer has been read yet
    bool whole_box = false;           // the buffer holds all n_u planes, read once

    // Scratch of the box set: the waits between attempts to open a box file
    // and a counter of buffer reads. No box file stays open between calls.
    mann_sleep_function sleep;        // empty: std::this_thread::sleep_for
    int buffer_reads = 0;             // buffers read since initialisation

    float value(int c, int i, int j, int k) const {
        return buffer[((static_cast<std::size_t>(c - 1) * n_buf + (i - 1)) * n_v + (j - 1)) * n_w + (k - 1)];
    }
};

// Reads one Mann sub-block, from the line after its opening line up to its
// "end" line, into input. Returns true when the sub-block ended with all three
// box dimensions given; a refused box dimension, a number that cannot be read
// or the end of the model file end it at once with false.
bool read_mann(command_file_type*& current, mann_input_type& input);

// The fluctuations at the wind-frame position p [m] at simulation time t [s]
// with mean wind speed wsp [m/s]; written for the used components only. In
// buffered mode a buffer is read (open_mann_box) when the point's plane leaves
// it; in whole-box mode all planes are read at the first evaluation and the
// field repeats with period n_u dx.
void compute_mann_turbulence(const wind_vector& p, mann_input_type& input, mann_state_type& state, double time,
                             double wsp, double max_rotor_diameter, wind_vector& fluctuations);

// Fills the buffer around global plane index g (in whole-box mode: all planes).
// A missing box file, one of the wrong size or one that stays unopenable after
// ten retries a second apart stops the model (model_error) before the buffer
// changes.
void open_mann_box(mann_input_type& input, mann_state_type& state, double max_rotor_diameter, int g);

// Ends the use of the box files: each buffer read opens and closes its files,
// so no file is open here; the unit numbers of the used components are given
// up. The records are kept.
void close_mann_turbulence(mann_input_type& input);

namespace mann_detail {
// Opens an existing box file of component c for reading after checking its
// size: a missing file logs and stops at once with stop_text; an existing one
// that cannot be opened is retried at most ten times one second apart
// ("No access to file ... waiting 1 sec") before it stops with stop_text. A
// file of the wrong size logs one error line and stops. Before each attempt
// the missing folder levels are created when make_folders is set.
void open_box_file(const mann_input_type& input, int c, std::ifstream& file, const mann_sleep_function& sleep,
                   const char* stop_text, bool make_folders);
// Reads record r (1-based) of an open box file into values (n_v n_w reals);
// false when it cannot be read.
bool read_box_record(std::ifstream& file, const mann_input_type& input, int r, float* values);
}  // namespace mann_detail

}  // namespace multibody
