/*
 * Provides numeric helpers for the aerodynamic code: wrapping of angles and indices, interpolation
 * from one to three dimensions, table lookups, two time filters and a Newton solver. The functions
 * keep no state of their own; each filter works on a record the caller holds, whose committed
 * values move on when a new time step begins, so repeated calls within a step start from the same
 * point. The periodic and profile lookups find an interval and hand its two ends to the linear
 * helper, and the profile lookup joins the ends of its table through the index wrapping.
 */
#include "multibody/aero/aero_numerics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "multibody/aero/aero_profile.hpp"
#include "numerics/constants.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {
constexpr double pi = numerics::get_pi();
constexpr double two_pi = 2.0 * pi;
// The single-precision guard 1e-6 of the single variants, widened.
constexpr float tiny_single_1e_6 = 1.0e-6f;
// Tables of this length or less are sorted on the stack.
constexpr std::size_t stack_table = 64;
}  // namespace

// Shifts x by whole periods into [a, b), for b > a; x = b comes out as a. With a = -pi and b = pi,
// 3.5 pi lies 2.25 periods above a, two periods are taken off and -0.5 pi remains.
double wrap_into_interval(double x, double a, double b) {
    return x - (b - a) * std::floor((x - a) / (b - a));
}

// Wraps a 1-based style index into lo..hi, both included. For 1..12, 13 gives 1, 0 gives 12 and -1
// gives 11. The range must not be empty: hi = lo - 1 would make the period 0.
int wrap_index(int i, int lo, int hi) {
    // Widened first, since hi - lo + 1 over the full int range does not fit an int.
    const long long period = static_cast<long long>(hi) - lo + 1;
    long long m = (static_cast<long long>(i) - lo + 1) % period;
    if (m != 0 && ((m < 0) != (period < 0))) m += period;  // modulo takes the sign of the divisor
    // A remainder of 0 belongs to the top of the range, not to lo - 1.
    if (m == 0) return hi;
    return static_cast<int>(m + lo - 1);
}

// The result lies in (-pi, pi]: pi stays pi, whereas wrap_into_interval(x, -pi, pi) turns it into
// -pi. For example 1.5 pi becomes -0.5 pi.
double wrap_angle(double x) {
    const double y = x - two_pi * std::floor(x / two_pi);
    return y > pi ? y - two_pi : y;
}

// Removes whole turns from the change, so the continued angle does not jump when alpha wraps. From
// 3.1 to -3.1 the raw change is -6.2; one turn is added back and the angle grows by about 0.083. A
// true change of more than half a turn between calls is taken the shorter way round.
double continued_angle(double alpha, double previous_alpha, double previous_continued) {
    double change = alpha - previous_alpha;
    change -= two_pi * std::round(change / two_pi);
    return previous_continued + change;
}

double determinant_2x2(double a, double b, double c, double d) { return a * d - b * c; }

Eigen::Vector3d compute_cross_product(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return numerics::vector_cross_product(a, b);
}

Eigen::Matrix3d build_rotation_matrix(double a1, double a2, double a3, double a4, double a5) {
    const Eigen::Matrix3d r = numerics::rot3_matrix(a1) * numerics::rot1_matrix(a2) * numerics::rot2_matrix(a3) *
                              numerics::rot1_matrix(a4) * numerics::rot3_matrix(a5);
    // Transposing reverses the product: the result is the transposed a5 matrix first and the
    // transposed a1 matrix last.
    return r.transpose();
}

double interpolate_linear(double x, double x1, double x2, double y1, double y2) {
    return numerics::interpolate_between_points(x, x1, x2, y1, y2);
}

// The points must rise: x2 below x1 also makes the difference smaller than the guard and returns
// y1.
float interpolate_linear_single(float x, float x1, float x2, float y1, float y2) {
    if (x2 - x1 < tiny_single_1e_6) return y1;  // a NaN difference compares false and interpolates
    return (x - x2) / (x1 - x2) * y1 + (x - x1) / (x2 - x1) * y2;
}

double interpolate_linear_single_points(double x, float x1, float x2, float y1, float y2) {
    // The spacing is tested on the single values; the weights are then formed in double, so x
    // keeps its full precision.
    if (x2 - x1 < tiny_single_1e_6) return y1;
    const double a = x1, b = x2;
    return (x - b) / (a - b) * static_cast<double>(y1) + (x - a) / (b - a) * static_cast<double>(y2);
}

double interpolate_linear_single_values(double x, double x1, double x2, float y1, float y2) {
    if (x2 - x1 < static_cast<double>(tiny_single_1e_6)) return y1;
    return (x - x2) / (x1 - x2) * static_cast<double>(y1) + (x - x1) / (x2 - x1) * static_cast<double>(y2);
}

void interpolate_linear_array(double x, double x1, double x2, std::span<const double> y1,
                              std::span<const double> y2, std::span<double> result) {
    // The length of y1 sets the count, so y2 and result must be at least as long.
    for (std::size_t i = 0; i < y1.size(); ++i) result[i] = interpolate_linear(x, x1, x2, y1[i], y2[i]);
}

void interpolate_vector(double x, double x1, double x2, std::span<const float> y1, std::span<const float> y2,
                        std::span<float> result) {
    for (std::size_t i = 0; i < y1.size(); ++i) {
        // Each element is computed in double and rounded to single once, at the end.
        result[i] = static_cast<float>(interpolate_linear_single_values(x, x1, x2, y1[i], y2[i]));
    }
}

// Weights each corner value by the area of the rectangle diagonally opposite it. In a unit cell at
// x = 0.25, y = 0.5 the weights are 0.375 for f00 and f01 and 0.125 for f10 and f11. dx and dy
// must not be 0, and a point outside the cell is extrapolated.
double interpolate_bilinear(double x, double y, double x0, double y0, double dx, double dy, double f00, double f10,
                            double f11, double f01) {
    return (f00 * (x0 + dx - x) * (y0 + dy - y) + f10 * (x - x0) * (y0 + dy - y) + f11 * (x - x0) * (y - y0) +
            f01 * (x0 + dx - x) * (y - y0)) /
           (dx * dy);
}

double interpolate_bilinear_single(float x, float y, float x0, float y0, float dx, float dy, float f00, float f10,
                                   float f11, float f01) {
    // The weights are formed in single precision and only the sum is carried in double, so the
    // result can differ in the last digits from the double variant.
    const float w00 = (x0 + dx - x) * (y0 + dy - y);
    const float w10 = (x - x0) * (y0 + dy - y);
    const float w11 = (x - x0) * (y - y0);
    const float w01 = (x0 + dx - x) * (y - y0);
    const double sum = static_cast<double>(f00) * w00 + static_cast<double>(f10) * w10 +
                       static_cast<double>(f11) * w11 + static_cast<double>(f01) * w01;
    return sum / static_cast<double>(dx * dy);
}

// Bilinear weighting with the areas of ring sectors, hence linear in r squared rather than r. With
// r0 = 0, dr = 2 and r = 1, outer is 3 and inner is 1, so the values at r0 get 3/4 and those at r0
// + dr 1/4. t and dt need the same unit, which cancels.
double interpolate_polar_area(double r, double t, double r0, double t0, double dr, double dt, double f00, double f10,
                              double f11, double f01) {
    const double outer = (r0 + dr) * (r0 + dr) - r * r;  // annulus outside r
    const double inner = r * r - r0 * r0;                // annulus inside r
    const double w00 = 0.5 * outer * (t0 + dt - t);
    const double w10 = 0.5 * inner * (t0 + dt - t);
    const double w11 = 0.5 * inner * (t - t0);
    const double w01 = 0.5 * outer * (t - t0);
    return (f00 * w00 + f10 * w10 + f11 * w11 + f01 * w01) / (0.5 * ((r0 + dr) * (r0 + dr) - r0 * r0) * dt);
}

float interpolate_trilinear_single(float x, float y, float z, float x0, float y0, float z0, float dx, float dy,
                                   float dz, const std::array<float, 8>& corners) {
    // Distances of the point from the faces at the low (0) and high (1) side.
    const float lx[2] = {x0 + dx - x, x - x0};
    const float ly[2] = {y0 + dy - y, y - y0};
    const float lz[2] = {z0 + dz - z, z - z0};
    // Gives the low (0) or high (1) side in x, y and z for each entry of corners: corners[1] is
    // low in x and y and high in z.
    static constexpr int place[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                        {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    float sum = 0.0f;
    for (int c = 0; c < 8; ++c) {
        // The absolute values here and in the volume let dx, dy or dz be negative. The point must
        // lie inside the cell, since outside it the weights no longer add up to 1.
        sum += corners[c] * std::abs(lx[place[c][0]] * ly[place[c][1]] * lz[place[c][2]]);
    }
    return sum / std::abs(dx * dy * dz);
}

namespace {
// Looks up a table whose first value stands at x0 and the next ones dx apart, holding the end
// values outside it. With x0 = 0, dx = 0.5, four values and x = 0.6, i is 2, and the result lies
// 0.2 of the way from table[1] to table[2].
template <class Value>
double equidistant(double x0, double dx, std::span<const Value> table, double x) {
    if (table.empty()) return 0.0;
    const double n = static_cast<double>(table.size());
    const double i = std::floor((x - x0) / dx) + 1.0;
    if (!(i > 0.0)) return table.front();  // also a NaN position: the first value
    // Compared as doubles before the cast below, so a huge position cannot overflow the index.
    if (i >= n) return table.back();
    const auto k = static_cast<std::size_t>(i);  // 1 <= k < n
    const double yk = table[k - 1], yk1 = table[k];
    return yk + (x - (x0 + (i - 1.0) * dx)) / dx * (yk1 - yk);
}
}  // namespace

double interpolate_equidistant(double x0, double dx, std::span<const double> table, double x) {
    return equidistant(x0, dx, table, x);
}

double interpolate_equidistant_single(double x0, double dx, std::span<const float> table, double x) {
    return equidistant(x0, dx, table, x);
}

double interpolate_angle(double x, double x1, double x2, double y1, double y2) {
    // Equal abscissas would divide by 0 below.
    if (x1 == x2) return wrap_into_interval(y1, -pi, pi);
    double s1 = 0.0, s2 = 0.0;
    // A jump above 1.5 pi is taken as a crossing of the ±pi seam, and the lower angle is raised by
    // one turn. Between 170 and -170 degrees the second becomes 190, and halfway lies 180 instead
    // of 0. Smaller jumps are interpolated as they stand.
    if (std::abs(y2 - y1) > 1.5 * pi) {
        if (y1 < y2) {
            s1 = two_pi;
        } else {
            s2 = two_pi;
        }
    }
    const double y = (x - x2) / (x1 - x2) * (y1 + s1) + (x - x1) / (x2 - x1) * (y2 + s2);
    return wrap_into_interval(y, -pi, pi);
}

namespace {
// Sorted, periodically extended copies: position p of the text (-1 .. n + 2) is w[p + 1].
double periodic_sorted(double x, std::span<const double> xs, std::span<const double> ys, double* wx, double* wy) {
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        wx[i + 2] = xs[i];
        wy[i + 2] = ys[i];
    }
    // Bubble sort; equal abscissas keep their order.
    for (std::size_t p = 1; p < n; ++p) {
        // After pass p the p largest abscissas are in place, so each pass stops one pair earlier.
        for (std::size_t i = 1; i <= n - p; ++i) {
            if (wx[i + 1] > wx[i + 2]) {
                std::swap(wx[i + 1], wx[i + 2]);
                std::swap(wy[i + 1], wy[i + 2]);
            }
        }
    }
    auto X = [&](long long p) -> double& { return wx[p + 1]; };
    auto Y = [&](long long p) -> double& { return wy[p + 1]; };
    const long long m = static_cast<long long>(n);
    // The last two points are repeated one turn earlier and the first one after the end. Sorted
    // abscissas 0.5, 2 and 5 get -4.28 and -1.28 in front and 6.82 behind, so x = 6 falls between
    // the last and the first value.
    X(-1) = X(m - 1) - two_pi;
    Y(-1) = Y(m - 1);
    X(0) = X(m) - two_pi;
    Y(0) = Y(m);
    X(m + 1) = X(1) + 2.01 * pi;  // 2.01 pi: a margin beyond the first point
    Y(m + 1) = Y(1);
    Y(m + 2) = Y(2);
    // The first j with x <= X(j); a caller outside the extended table gets the
    // last interval, never a read past the copies.
    long long j = -1;
    while (j < m + 1 && x > X(j)) ++j;
    // At or below the first copy, or for a NaN x, the search stops at once; the interval from -1
    // to 0 is used because position -2 does not exist.
    if (j == -1) j = 0;
    return interpolate_linear(x, X(j - 1), X(j), Y(j - 1), Y(j));
}
}  // namespace

double interpolate_periodic_sorted(double x, std::span<const double> abscissas, std::span<const double> values) {
    const std::size_t n = std::min(abscissas.size(), values.size());
    if (n < 2) return values.empty() ? 0.0 : values[0];
    // Short tables avoid a heap allocation; the four extra places hold the periodic copies.
    if (n <= stack_table) {
        std::array<double, stack_table + 4> wx, wy;
        return periodic_sorted(x, abscissas.first(n), values.first(n), wx.data(), wy.data());
    }
    std::vector<double> wx(n + 4), wy(n + 4);
    return periodic_sorted(x, abscissas.first(n), values.first(n), wx.data(), wy.data());
}

double interpolate_periodic_azimuth(double x, std::span<const double> abscissas, std::span<const double> values,
                                    int n) {
    if (values.empty()) return 0.0;
    if (n < 2 || abscissas.size() < 2) return values[0];
    // The smallest of the three lengths counts, so neither span is read past its end.
    n = static_cast<int>(std::min<std::size_t>({static_cast<std::size_t>(n), abscissas.size(), values.size()}));
    // The index assumes n points evenly spaced from azimuth 0, while the weights below use the
    // actual abscissas.
    const double step = two_pi / n;
    const double xw = x < 0.0 ? x + two_pi : x;
    // The caller passes x in [-2 pi, 2 pi); an index outside the table is
    // clamped to its ends rather than read past them.
    const double position = std::floor(xw / step) + 1.0;
    const int i = !(position >= 1.0) ? 1 : (position > n ? n : static_cast<int>(position));
    if (i < n) return interpolate_linear(xw, abscissas[i - 1], abscissas[i], values[i - 1], values[i]);
    // The last interval closes the circle: with n = 4 and x = 1.75 pi, i is 4 and the fourth value
    // is blended with the first, placed one turn later.
    return interpolate_linear(xw, abscissas[i - 1], abscissas[0] + two_pi, values[i - 1], values[0]);
}

profile_coefficients lookup_profile_coefficients(const aero_profile_type& profile, double alpha) {
    const int n = profile.n_alpha;
    const double step = profile.alpha_step;
    profile_coefficients c;
    // A profile without complete tables yields NaN rather than a number that looks plausible.
    if (n < 1 || profile.cl.size() < static_cast<std::size_t>(n) ||
        profile.cd.size() < static_cast<std::size_t>(n) || profile.cm.size() < static_cast<std::size_t>(n)) {
        c.cl = c.cd = c.cm = std::numeric_limits<double>::quiet_NaN();
        return c;
    }
    // Grid index by truncation toward zero. An angle so far outside [-pi, pi]
    // that the index leaves the integer range is first brought into it.
    double position = (alpha + pi) / step + 1.0;
    // Written as a negation so that NaN enters the branch too. The limit of 1e9 lies below the
    // int32 maximum, so a position that passes fits the cast.
    if (!(std::abs(position) < 1.0e9)) {
        if (std::isnan(position)) {
            c.cl = c.cd = c.cm = std::numeric_limits<double>::quiet_NaN();
            return c;
        }
        alpha = wrap_into_interval(alpha, -pi, pi);
        position = (alpha + pi) / step + 1.0;
    }
    const int k = static_cast<int>(position);
    // Only the table index is wrapped; a1 and a2 come from the unwrapped k and so stay next to
    // alpha. With 36 points 10 degrees apart, 175 degrees gives k = 36 and blends point 36 with
    // point 1 between 170 and 180 degrees.
    const int i1 = wrap_index(k, 1, n);
    const int i2 = wrap_index(i1 + 1, 1, n);
    const double a1 = -pi + (k - 1) * step;
    const double a2 = a1 + step;
    c.cl = interpolate_linear(alpha, a1, a2, profile.cl[i1 - 1], profile.cl[i2 - 1]);
    c.cd = interpolate_linear(alpha, a1, a2, profile.cd[i1 - 1], profile.cd[i2 - 1]);
    c.cm = interpolate_linear(alpha, a1, a2, profile.cm[i1 - 1], profile.cm[i2 - 1]);
    return c;
}

// Moves the output toward x by the share 1 - exp(-dt / time_constant); with dt equal to the time
// constant, a step from 0 to 1 gives 0.632. Calls with new_step false start again from
// committed_output.
double first_order_filter_step(bool new_step, double dt, first_order_filter_type& filter, double x) {
    if (filter.first_call & 1) {
        // The start value reaches committed_output through the new_step branch, so the first call
        // needs new_step true.
        filter.last_output = x;
        filter.first_call = 0;
    }
    if (new_step) filter.committed_output = filter.last_output;
    const double e = -dt / filter.time_constant;
    // Below -100 the factor is taken as 0. A time constant of 0 with a positive dt also ends here
    // and passes x straight through.
    const double c = e >= -100.0 ? std::exp(e) : 0.0;
    const double y = filter.committed_output * c + x * (1.0 - c);
    filter.last_output = y;
    return y;
}

// Applies the trapezoidal rule to a first-order lag, so it keeps the previous input as well as the
// previous output. With dt = 2, time constant 1 and zero history, x = 1 gives 0.5.
double bilinear_filter_step(bool new_step, double dt, bilinear_filter_type& filter, double x) {
    if (filter.first_call & 1) {
        filter.last_input = x;
        filter.last_output = x;
        filter.first_call = 0;
    }
    if (new_step) {
        filter.committed_output = filter.last_output;
        filter.committed_input = filter.last_input;
    }
    double y = x;
    // An input this close to the committed output is passed on unchanged.
    if (std::abs(x - filter.committed_output) >= static_cast<double>(1.0e-10f)) {
        y = (dt * (x + filter.committed_input - filter.committed_output) +
             2.0 * filter.time_constant * filter.committed_output) /
            (dt + 2.0 * filter.time_constant);
    }
    filter.last_input = x;
    filter.last_output = y;
    return y;
}

// Newton iteration on f(a, p1, p2) = 0, where g must be the derivative of f with respect to a and
// not 0 along the way.
double solve_induction_newton(double start, double p1, double p2, newton_residual f, newton_derivative g,
                              double tolerance) {
    // Starts above the tolerance so that the loop runs at least once; this needs a positive
    // tolerance.
    double err = 2.0 * tolerance;
    double a = start;
    int count = 0;
    while (err > tolerance) {
        ++count;
        const double a_new = a - f(a, p1, p2) / g(a, p1);
        err = std::abs(a_new - a);
        a = a_new;
        // Gives up after the 101st step, logs it and returns the last iterate, so the caller gets
        // a value in this case too.
        if (count == 101) {
            numerics::log("More that 100 iterations in newton raphson iteration of induction factor");
            break;
        }
    }
    return a;
}

}  // namespace multibody
