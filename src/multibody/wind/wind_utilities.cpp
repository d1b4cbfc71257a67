/*
 * Supplies the small numerical tools of the wind code: wrapping into a range, interpolation on
 * lines, cells and polar grids, series statistics, vector algebra and two recursive filters. The
 * cubic cell interpolation is built from the linear, Hermite and central-difference routines,
 * reducing z, then y, then x. The filters keep their history in state objects owned by the caller,
 * so each filtered signal needs its own state and a new_step flag that is set once per time step.
 * Cell sizes and interval lengths are divisors and must not be zero.
 */
#include "multibody/wind/wind_utilities.hpp"

#include <cmath>

#include "numerics/constants.hpp"
#include "numerics/linear_solvers.hpp"

namespace multibody {

// Maps i into lo..hi by whole periods, both ends included. With lo = 1 and hi = 4, i = 5 gives m =
// 1 and returns 1, while i = 0 gives m = 0 and returns 4. The range must hold at least one index,
// otherwise n can be zero.
int wind_wrap_index(int i, int lo, int hi) {
    // Widened before subtracting, so that extreme int arguments cannot overflow.
    const long long n = static_cast<long long>(hi) - lo + 1;
    const long long d = static_cast<long long>(i) - lo + 1;
    long long m = d % n;  // floor modulo: m in [0, n-1]
    // The % operator keeps the sign of d: i = -1 in 1..4 gives -1, which becomes 3 here.
    if (m < 0) m += n;
    if (m == 0) return hi;
    return static_cast<int>(lo + m - 1);
}

// Subtracts whole periods b - a, with b itself mapping to a. For a = 0, b = 360 and x = -30 the
// floor is -1 and the result 330.
double wind_wrap_real(double x, double a, double b) {
    return (x - a) - (b - a) * std::floor((x - a) / (b - a)) + a;
}

// Does not clamp: an x outside x1..x2 extrapolates the line.
double wind_interpolate_linear(double x, double x1, double x2, double y1, double y2) {
    return (x - x2) / (x1 - x2) * y1 + (x - x1) / (x2 - x1) * y2;
}

float wind_interpolate_linear_single(float x, float x1, float x2, float y1, float y2) {
    return (x - x2) / (x1 - x2) * y1 + (x - x1) / (x2 - x1) * y2;
}

// The weights add up to the cell area even for a point outside the cell. If f00 = f10 and f01 =
// f11, the px terms cancel; the shear tables rely on this to hold the edge value beyond their
// grid.
float wind_interpolate_bilinear(float px, float py, float x0, float y0, float dx, float dy, float f00, float f10,
                                float f11, float f01) {
    // Each corner weighs with the area of the sub-rectangle opposite to it.
    const float w00 = (x0 + dx - px) * (y0 + dy - py);
    const float w10 = (px - x0) * (y0 + dy - py);
    const float w11 = (px - x0) * (py - y0);
    const float w01 = (x0 + dx - px) * (py - y0);
    const float area = dx * dy;
    const double sum = static_cast<double>(w00) * f00 + static_cast<double>(w10) * f10 +
                       static_cast<double>(w11) * f11 + static_cast<double>(w01) * f01;
    return static_cast<float>(sum / area);
}

// The point must lie within the cell: the absolute values let a cell size be negative, but outside
// the cell the weights add up to more than 1.
float wind_interpolate_trilinear(float px, float py, float pz, float x0, float y0, float z0, float dx, float dy,
                                 float dz, std::span<const float, 8> values) {
    // Offsets (along x, y, z) of the corners in the order of `values`.
    static constexpr int corner[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                         {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    // Length of the sub-box opposite to a corner at offset 0 and at offset 1.
    const float lx[2] = {x0 + dx - px, px - x0};
    const float ly[2] = {y0 + dy - py, py - y0};
    const float lz[2] = {z0 + dz - pz, pz - z0};
    float sum = 0.0f;
    for (int c = 0; c < 8; ++c) {
        sum += std::fabs(lx[corner[c][0]] * ly[corner[c][1]] * lz[corner[c][2]]) * values[c];
    }
    return sum / std::fabs(dx * dy * dz);
}

// phi and phi0 are references, and the caller sees them turned by pi when the cell crosses the
// seam.
float wind_interpolate_polar(float x, float& phi, float rho, float x0, float& phi0, float rho0, float dx, float dphi,
                             float drho, std::span<const float, 8> values) {
    const double pi = numerics::pi_single;
    // A cell that straddles 2 pi: move the seam away by turning cell and point by pi.
    if (static_cast<double>(phi0) + static_cast<double>(dphi) > 2.0 * pi) {
        phi0 = static_cast<float>(static_cast<double>(phi0) - pi);
        phi = static_cast<float>(static_cast<double>(phi) - pi);
        // A point beyond the seam comes out negative and needs a full turn: phi0 = 6.0, dphi =
        // 0.5, phi = 0.1 become phi0 = 2.86 and phi = 3.24, inside the cell again.
        if (phi < 0.0f) phi = static_cast<float>(static_cast<double>(phi) + 2.0 * pi);
    }
    static constexpr int corner[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                         {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    // Sub-cell factors; the radial ones are areas (r dr integrated) so that the
    // weights are volumes of the cylindrical sub-cells.
    const float fx[2] = {x0 + dx - x, x - x0};
    const float fp[2] = {phi0 + dphi - phi, phi - phi0};
    const float outer = rho0 + drho;
    // Makes the result linear in rho squared: for rho0 = 0, drho = 2, rho = 1 the inner and outer
    // weights are 0.75 and 0.25, not one half each.
    const float fr[2] = {0.5f * (outer * outer - rho * rho), 0.5f * (rho * rho - rho0 * rho0)};
    float sum = 0.0f;
    for (int c = 0; c < 8; ++c) sum += fx[corner[c][0]] * fp[corner[c][1]] * fr[corner[c][2]] * values[c];
    const float volume = dx * (0.5f * (outer * outer - rho0 * rho0)) * dphi;
    return sum / volume;
}

// Finds the cubic that takes the values y1, y2 and the slopes s1, s2 at x1 and x2. The two
// abscissas must differ, or the system is singular.
float wind_interpolate_hermite(float x, float x1, float x2, float y1, float y2, float s1, float s2) {
    // Rows (x1^3, x1^2, x1, 1), (x2^3, x2^2, x2, 1), (3 x1^2, 2 x1, 1, 0),
    // (3 x2^2, 2 x2, 1, 0), stored by columns.
    const float a[16] = {x1 * x1 * x1, x2 * x2 * x2, 3.0f * x1 * x1, 3.0f * x2 * x2,
                         x1 * x1,      x2 * x2,      2.0f * x1,      2.0f * x2,
                         x1,           x2,           1.0f,           1.0f,
                         1.0f,         1.0f,         0.0f,           0.0f};
    const float b[4] = {y1, y2, s1, s2};
    float c[4] = {};
    numerics::solve_linear_system_single(4, a, 4, b, 1, c);
    return c[0] * x * x * x + c[1] * x * x + c[2] * x + c[3];
}

float wind_central_difference(float f1, float f2, float h) { return (f2 - f1) / (2.0f * h); }

float wind_interpolate_cubic_cell(float px, float py, float pz, float gx, float gy, float gz, float dx, float dy,
                                  float dz, std::span<const float, 48> stencil) {
    float value[3] = {};
    float slope[3] = {};
    // Each pass reduces one x plane to a value and an x slope at (py, pz), which the final Hermite
    // step joins along x.
    for (int k = 1; k <= 2; ++k) {
        auto at = [&](int line, int i) { return stencil[4 * line + i]; };
        auto f = [&](int line) { return at(line, k); };
        float sx[4], sy[4], sz[4];
        for (int l = 0; l < 4; ++l) sx[l] = wind_central_difference(at(l, k - 1), at(l, k + 1), dx);
        // Central differences (upper neighbour minus lower neighbour) at the
        // corner lines, with the neighbours placed as in the header.
        sz[0] = wind_central_difference(f(3), f(4), dz);
        sz[1] = wind_central_difference(f(2), f(5), dz);
        sz[2] = wind_central_difference(f(8), f(1), dz);
        sz[3] = wind_central_difference(f(9), f(0), dz);
        sy[0] = wind_central_difference(f(1), f(11), dy);
        sy[1] = wind_central_difference(f(6), f(0), dy);
        sy[2] = wind_central_difference(f(7), f(3), dy);
        sy[3] = wind_central_difference(f(2), f(10), dy);
        // Along z between gz - dz and gz, on the gy side (a) and the gy - dy side (b).
        const float zl = gz - dz;
        const float a = wind_interpolate_hermite(pz, zl, gz, f(3), f(0), sz[3], sz[0]);
        const float b = wind_interpolate_hermite(pz, zl, gz, f(2), f(1), sz[2], sz[1]);
        // Slopes across the current direction are only blended linearly, as no mixed derivatives
        // are formed.
        const float sya = wind_interpolate_linear_single(pz, zl, gz, sy[3], sy[0]);
        const float syb = wind_interpolate_linear_single(pz, zl, gz, sy[2], sy[1]);
        const float sxa = wind_interpolate_linear_single(pz, zl, gz, sx[3], sx[0]);
        const float sxb = wind_interpolate_linear_single(pz, zl, gz, sx[2], sx[1]);
        // Along y between gy - dy and gy.
        const float yl = gy - dy;
        value[k] = wind_interpolate_hermite(py, yl, gy, b, a, syb, sya);
        slope[k] = wind_interpolate_linear_single(py, yl, gy, sxb, sxa);
    }
    return wind_interpolate_hermite(px, gx, gx + dx, value[1], value[2], slope[1], slope[2]);
}

// Divides by n - 1, the sample variance. A single value gives 0/0, so variance and deviation are
// not numbers; an empty series does the same to the mean.
void wind_series_statistics(std::span<const double> series, double& mean, double& variance, double& deviation) {
    const double n = static_cast<double>(series.size());
    double sum = 0.0;
    for (double x : series) sum += x;
    mean = sum / n;
    double squares = 0.0;
    for (double x : series) squares += (x - mean) * (x - mean);
    variance = squares / (n - 1.0);
    deviation = std::sqrt(variance);
}

void wind_series_statistics_single(std::span<const float> series, float& mean, float& variance, float& deviation) {
    const double n = static_cast<double>(series.size());
    double sum = 0.0;
    for (float x : series) sum += x;
    // The mean is rounded to single before the deviations are taken from it, while both sums
    // accumulate in double.
    mean = static_cast<float>(sum / n);
    double squares = 0.0;
    for (float x : series) {
        const float d = x - mean;
        squares += d * d;
    }
    variance = static_cast<float>(squares / (n - 1.0));
    deviation = std::sqrt(variance);
}

double wind_determinant_2x2(double a, double b, double c, double d) { return a * d - b * c; }

std::array<double, 3> compute_wind_cross_product(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    // The cyclic index order (1,2), (2,0), (0,1) carries the sign of the middle component.
    return {wind_determinant_2x2(a[1], a[2], b[1], b[2]), wind_determinant_2x2(a[2], a[0], b[2], b[0]),
            wind_determinant_2x2(a[0], a[1], b[0], b[1])};
}

// Inputs are copies and the product is complete before anything is written, so the outputs may be
// the caller's input variables.
void wind_transform_vector(const Eigen::Matrix3d& m, float p, float q, float r, float& u, float& v, float& w) {
    const Eigen::Vector3d x(p, q, r);
    const Eigen::Vector3d y = m * x;
    u = static_cast<float>(y(0));
    v = static_cast<float>(y(1));
    w = static_cast<float>(y(2));
}

// First-order low-pass with time constant tau, discretised by the trapezoidal rule. Repeated calls
// within a step restart from the same step values, so only the last one counts. With dt = 0.1 and
// tau = 0.45, an input jump from 0 to 1 gives 0.1, then 0.28 in the next step.
wind_vector wind_filter_first_order(bool new_step, double dt, wind_filter1_state& state, const wind_vector& x) {
    // Starting from the first input as a steady state avoids a transient from zero.
    if (state.initialise) {
        state.last_input = x;
        state.last_output = x;
        state.step_input = x;
        state.step_output = x;
        state.initialise = false;
    }
    // Must be flagged on the first call of a step, before last_input and last_output are
    // overwritten below.
    if (new_step) {
        state.step_input = state.last_input;
        state.step_output = state.last_output;
    }
    float norm2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = x[i] - state.step_output[i];
        norm2 += d * d;
    }
    wind_vector y = x;
    // An input that already equals the output of the previous step passes through unchanged.
    if (std::sqrt(norm2) >= 1e-10f) {
        for (int i = 0; i < 3; ++i) {
            const double xs = state.step_input[i];
            const double ys = state.step_output[i];
            y[i] = static_cast<float>((dt * (x[i] + xs - ys) + 2.0 * state.tau * ys) / (dt + 2.0 * state.tau));
        }
    }
    state.last_input = x;
    state.last_output = y;
    return y;
}

// Second-order low-pass from central differences of y'' + 2 zeta w y' + w^2 y = w^2 x, with w = 2
// pi frequency. A constant input is reproduced exactly, apart from rounding.
wind_vector wind_filter_second_order(bool new_step, double dt, wind_filter2_state& state, const wind_vector& x) {
    if (state.initialise) {
        state.y = state.y_prev = state.y_step = state.y_prev_step = x;
        state.initialise = false;
    }
    if (new_step) {
        state.y_step = state.y;
        state.y_prev_step = state.y_prev;
    }
    // The scheme is explicit: with positive zeta it stays stable only while a < 2, that is dt < 1
    // / (pi frequency).
    const double a = 2.0 * numerics::get_pi() * state.frequency * dt;
    wind_vector y_new{};
    for (int i = 0; i < 3; ++i) {
        const double ys = state.y_step[i];
        y_new[i] = static_cast<float>(((x[i] - ys) * a * a + 2.0 * ys + (state.zeta * a - 1.0) * state.y_prev_step[i]) /
                                      (state.zeta * a + 1.0));
    }
    // Taken from the step values, not from state.y, so that repeated calls in one step do not
    // shift the history.
    state.y_prev = state.y_step;
    state.y = y_new;
    return y_new;
}

}  // namespace multibody
