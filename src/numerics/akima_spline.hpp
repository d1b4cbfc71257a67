#pragma once
// Akima's piecewise cubic interpolation of tabulated curves.
//
// The slope at each point depends on the four neighbouring interval slopes
// only, so the curve passes through every point with a continuous first
// derivative and does not overshoot at isolated steps of the data.
//
// Storage, shared with every caller: breaks (n values) is a copy of the
// abscissae; coef holds 4 values per point, contiguous (column i of a 4 x n
// column-major array): on interval i, s(x) = c1 + c2 d + c3 d^2 + c4 d^3 with
// d = x - breaks[i]. Column n holds (y_n, slope at n, 0, 0), the straight
// continuation beyond the last point. A caller sets a spline up once and
// evaluates it any number of times; the arrays must stay unchanged in between.
//
// nintv is the number of intervals the evaluators may use, normally n - 1.
// Outside the table the end cubics are extrapolated as they are. With
// nintv = n (one break array of n values), abscissae at or beyond the last
// break use column n, the straight continuation.
#include <span>

namespace numerics {

// Break points and Akima coefficients of the n points (x, y), x strictly
// increasing. Stores status 0. Two points give the straight line through them,
// one point a constant.
void setup_spline(int n, std::span<const double> x, std::span<const double> y,
                  std::span<double> breaks, std::span<double> coef);

// s(x). Stores status 0.
double evaluate_spline(double x, int nintv, std::span<const double> breaks,
                       std::span<const double> coef);

// s'(x) for ideriv = 1 (status 0). Any other order writes " error in dcsder,
// only first order derivative implemented yet" to the standard output, stores
// status 1 and returns 0.
double dcsder(int ideriv, double x, int nintv, std::span<const double> breaks,
              std::span<const double> coef);

// The kernels of the three routines above; they store no status.
void compute_akima_coefficients(int n, std::span<const double> x, std::span<const double> y,
                                std::span<double> breaks, std::span<double> coef);
double evaluate_cubic_spline(double x, int nintv, std::span<const double> breaks,
                             std::span<const double> coef);
double evaluate_cubic_spline_derivative(double x, int nintv, std::span<const double> breaks,
                                        std::span<const double> coef);

// evaluate_cubic_spline in its two steps, for several splines on one break
// array and one x: the 1-based cubic it uses at x (0 when the arrays hold
// none; it depends on coef only through its size), and that cubic's value.
int cubic_spline_interval(double x, int nintv, std::span<const double> breaks, std::span<const double> coef);
double evaluate_cubic_on_interval(int k, double x, std::span<const double> breaks, std::span<const double> coef);

}  // namespace numerics
