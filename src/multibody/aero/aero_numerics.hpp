#pragma once
// Small numeric routines of the aerodynamic code: periodic wrapping of reals,
// angles and indices, linear interpolation in double and single precision,
// periodic (azimuth) tables, the periodic lookup of a section's profile
// tables, the cross product, a rotation from five angles, two first-order
// low-pass filters that may be evaluated several times per time step, and a
// Newton iteration for an induction factor.
//
// Angles are in radians; pi is the library's double value 3.141592653589793.
// Arrays are passed as spans; "position 1" in the comments is element [0].
// All routines are stateless except the filters, whose state the caller owns,
// and none allocates on the heap for the table sizes of the aerodynamic code.
#include <array>
#include <span>

#include <Eigen/Core>

namespace multibody {

struct aero_profile_type;

// x moved by whole multiples of (b - a) into [a, b).
double wrap_into_interval(double x, double a, double b);
// i moved by whole periods into lo..hi (hi + 1 gives lo, lo - 1 gives hi).
int wrap_index(int i, int lo, int hi);
// The same direction as x, in (-pi, pi]; pi and -pi both give pi.
double wrap_angle(double x);
// The continued angle of attack of a dynamic-stall model: the previous
// continued angle plus the change of the input angle since the last step,
// reduced by whole turns (to the nearest, halves away from zero), so the
// angle runs on through +-pi without a jump.
double continued_angle(double alpha, double previous_alpha, double previous_continued);

double determinant_2x2(double a, double b, double c, double d);
Eigen::Vector3d compute_cross_product(const Eigen::Vector3d& a, const Eigen::Vector3d& b);
// Transpose of Rz(a1) Rx(a2) Ry(a3) Rx(a4) Rz(a5), right-handed rotations.
Eigen::Matrix3d build_rotation_matrix(double a1, double a2, double a3, double a4, double a5);

// Linear interpolation through (x1, y1), (x2, y2), extrapolating outside;
// y1 when the guard fails:
//   interpolate_linear:                |x1 - x2| < 1e-7 (single constant), either order
//   the single-precision variants:     x2 - x1 < 1e-6 (single), so descending points give y1
// A NaN difference passes every guard.
double interpolate_linear(double x, double x1, double x2, double y1, double y2);
float interpolate_linear_single(float x, float x1, float x2, float y1, float y2);
double interpolate_linear_single_points(double x, float x1, float x2, float y1, float y2);
double interpolate_linear_single_values(double x, double x1, double x2, float y1, float y2);

// Element-wise over the length of y1; result must be at least as long.
void interpolate_linear_array(double x, double x1, double x2, std::span<const double> y1,
                              std::span<const double> y2, std::span<double> result);
void interpolate_vector(double x, double x1, double x2, std::span<const float> y1, std::span<const float> y2,
                        std::span<float> result);

// Interpolation in one cell [x0, x0 + dx] x [y0, y0 + dy]; f10 is the value at
// (x0 + dx, y0), f01 at (x0, y0 + dy).
double interpolate_bilinear(double x, double y, double x0, double y0, double dx, double dy, double f00, double f10,
                            double f11, double f01);
double interpolate_bilinear_single(float x, float y, float x0, float y0, float dx, float dy, float f00, float f10,
                                   float f11, float f01);
// The bilinear form with the areas of annular sectors as weights (r radial, t angular).
double interpolate_polar_area(double r, double t, double r0, double t0, double dr, double dt, double f00, double f10,
                              double f11, double f01);
// Corners in the order (0,0,0), (0,0,1), (0,1,1), (0,1,0), (1,0,0), (1,0,1),
// (1,1,1), (1,1,0); a 1 in a place is x0 + dx, y0 + dy or z0 + dz.
float interpolate_trilinear_single(float x, float y, float z, float x0, float y0, float z0, float dx, float dy,
                                   float dz, const std::array<float, 8>& corners);

// A table of values at x0, x0 + dx, ...; clamped to the end values outside
// (an empty table gives 0).
double interpolate_equidistant(double x0, double dx, std::span<const double> table, double x);
double interpolate_equidistant_single(double x0, double dx, std::span<const float> table, double x);

// Between two angles y1, y2 along the shorter arc; the result lies in [-pi, pi).
double interpolate_angle(double x, double x1, double x2, double y1, double y2);
// A table of angles (in any order) over one turn: sorted, extended periodically
// and interpolated linearly. The caller keeps x within the extended table.
double interpolate_periodic_sorted(double x, std::span<const double> abscissas, std::span<const double> values);
// n equally spaced azimuths over a full turn; x in [-2 pi, 2 pi).
double interpolate_periodic_azimuth(double x, std::span<const double> abscissas, std::span<const double> values,
                                    int n);

struct profile_coefficients {
    double cl = 0.0;
    double cd = 0.0;
    double cm = 0.0;
};
// Cl, Cd, Cm of a profile at the angle of attack alpha, read periodically from
// its tables over [-pi, pi) (the neighbour of the last point is the first).
profile_coefficients lookup_profile_coefficients(const aero_profile_type& profile, double alpha);

// Exact discretisation of tau dy/dt + y = x. Repeated evaluations within one
// time step (new_step false) all start from the committed output.
struct first_order_filter_type {
    double time_constant = 0.0;     // tau [s]
    double last_output = 0.0;       // output of the latest evaluation
    double committed_output = 0.0;  // output accepted at the last start of a time step
    int first_call = -1;            // logical: set until the first evaluation
};
double first_order_filter_step(bool new_step, double dt, first_order_filter_type& filter, double x);

// Trapezoidal (Tustin) discretisation of the same equation. The first
// evaluation starts the filter at its input (y = x) and clears the flag.
struct bilinear_filter_type {
    double time_constant = 0.0;
    double last_input = 0.0;
    double last_output = 0.0;
    double committed_input = 0.0;
    double committed_output = 0.0;
    int first_call = -1;
};
double bilinear_filter_step(bool new_step, double dt, bilinear_filter_type& filter, double x);

// Newton iteration a <- a - f(a, p1, p2) / g(a, p1) until two iterates differ
// by no more than the tolerance, at most 101 steps; after the 101st step it
// logs "More that 100 iterations in newton raphson iteration of induction
// factor" and returns that iterate. With a tolerance that is not positive no
// step is made and the start value is returned.
using newton_residual = double (*)(double a, double p1, double p2);
using newton_derivative = double (*)(double a, double p1);
double solve_induction_newton(double start, double p1, double p2, newton_residual f, newton_derivative g,
                              double tolerance);

}  // namespace multibody
