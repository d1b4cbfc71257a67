#pragma once
// Small numerical routines shared by the wind-field models: periodic wraps,
// interpolation in grid cells, a central difference, series statistics, the
// vector routines of the wind frame and two low-pass filters for 3-vectors.
//
// Precision is part of each routine's contract: the wind models carry
// positions and velocities in single precision (float) and parameters in
// double precision; each routine says where it widens or rounds. No routine
// checks its arguments: equal abscissae, zero cell sizes or too short series
// give infinite or not-a-number results, as the callers know.
#include <array>
#include <span>

#include <Eigen/Core>

namespace multibody {

using wind_vector = std::array<float, 3>;  // a wind-frame position or velocity (single precision)

// First-order low-pass filter state (tau y' + y = x, bilinear rule).
struct wind_filter1_state {
    double tau = 0.0;               // time constant [s]
    wind_vector last_input{};       // input of the last call
    wind_vector last_output{};      // output of the last call
    wind_vector step_input{};       // input at the end of the previous time step
    wind_vector step_output{};      // output at the end of the previous time step
    bool initialise = true;         // the record has not been used yet
};

// Second-order low-pass filter state (y'' + 2 zeta w y' + w^2 y = w^2 x).
struct wind_filter2_state {
    double frequency = 0.0;         // natural frequency f [Hz]
    double zeta = 0.0;              // damping ratio
    bool initialise = true;
    wind_vector y{};                // output of the last call
    wind_vector y_prev{};           // output one step earlier
    wind_vector y_step{};           // copy of y taken at the start of the current step
    wind_vector y_prev_step{};      // copy of y_prev taken at the start of the current step
};

// The j in [lo, hi] with j = i modulo (hi - lo + 1).
int wind_wrap_index(int i, int lo, int hi);
// x moved by whole periods (b - a) into [a, b).
double wind_wrap_real(double x, double a, double b);

// Linear interpolation in Lagrange form; extrapolates outside [x1, x2].
double wind_interpolate_linear(double x, double x1, double x2, double y1, double y2);
float wind_interpolate_linear_single(float x, float x1, float x2, float y1, float y2);

// Bilinear interpolation in the rectangle with corner (x0, y0) and sizes dx,
// dy; corner values counter-clockwise from (x0, y0): f00, f10 at (x0+dx, y0),
// f11 at (x0+dx, y0+dy), f01 at (x0, y0+dy). Signed weights: extrapolates.
float wind_interpolate_bilinear(float px, float py, float x0, float y0, float dx, float dy, float f00, float f10,
                                float f11, float f01);

// Trilinear interpolation in a box cell; the eight values in the corner order
// (0,0,0), (0,0,1), (0,1,1), (0,1,0), (1,0,0), (1,0,1), (1,1,1), (1,1,0) of the
// offsets along x, y, z. Exact inside the cell for either sign of the sizes.
float wind_interpolate_trilinear(float px, float py, float pz, float x0, float y0, float z0, float dx, float dy,
                                 float dz, std::span<const float, 8> values);

// Interpolation in a cylindrical cell (x axial, phi angle, rho radius), values
// in the corner order of the trilinear cell along x, phi, rho. A cell that
// straddles the angle 2 pi is shifted by pi together with the point: phi and
// phi0 are written back shifted.
float wind_interpolate_polar(float x, float& phi, float rho, float x0, float& phi0, float rho0, float dx, float dphi,
                             float drho, std::span<const float, 8> values);

// The cubic through (x1, y1), (x2, y2) with slopes s1, s2 there, at x.
float wind_interpolate_hermite(float x, float x1, float x2, float y1, float y2, float s1, float s2);
// (f2 - f1) / (2 h).
float wind_central_difference(float f1, float f2, float h);

// Tricubic Hermite interpolation at (px, py, pz) in the box cell that spans
// [gx, gx+dx] x [gy-dy, gy] x [gz-dz, gz], from a stencil of 12 lines along x
// of 4 values each (at gx-dx, gx, gx+dx, gx+2dx), stencil[4*l + i] for line l.
// The lines lie at (y, z):
//   L0 (gy, gz)          L1 (gy-dy, gz)       L2 (gy-dy, gz-dz)    L3 (gy, gz-dz)
//   L4 (gy, gz+dz)       L5 (gy-dy, gz+dz)    L6 (gy-2dy, gz)      L7 (gy-2dy, gz-dz)
//   L8 (gy-dy, gz-2dz)   L9 (gy, gz-2dz)      L10 (gy+dy, gz-dz)   L11 (gy+dy, gz)
// L0..L3 are the cell's corner lines, L4..L11 the outer neighbours that give
// the central-difference slopes at the corner lines.
float wind_interpolate_cubic_cell(float px, float py, float pz, float gx, float gy, float gz, float dx, float dy,
                                  float dz, std::span<const float, 48> stencil);

// Mean, sample variance (divisor n - 1) and standard deviation of a series.
void wind_series_statistics(std::span<const double> series, double& mean, double& variance, double& deviation);
// The same for single-precision values: sums in double, mean, deviations,
// variance and standard deviation rounded to single precision.
void wind_series_statistics_single(std::span<const float> series, float& mean, float& variance, float& deviation);

// a d - b c.
double wind_determinant_2x2(double a, double b, double c, double d);
// a x b.
std::array<double, 3> compute_wind_cross_product(const std::array<double, 3>& a, const std::array<double, 3>& b);
// (u, v, w) = M (p, q, r): sums in double, each result rounded to single.
void wind_transform_vector(const Eigen::Matrix3d& m, float p, float q, float r, float& u, float& v, float& w);

// One step of the first-order filter. A record used for the first time starts
// at rest at its input (its input and output, now and at the end of the
// previous step, all become x) and returns x. new_step advances the record by
// one time step; calls without it recompute the current step.
wind_vector wind_filter_first_order(bool new_step, double dt, wind_filter1_state& state, const wind_vector& x);
// One step of the second-order filter by central differences; a record used
// for the first time starts at rest at its input. Calls without new_step
// recompute the current step from the same start values.
wind_vector wind_filter_second_order(bool new_step, double dt, wind_filter2_state& state, const wind_vector& x);

}  // namespace multibody
