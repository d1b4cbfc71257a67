/*
 * Builds a piecewise cubic through tabulated points and evaluates the curve or its first
 * derivative. The build turns interval slopes into one slope per point, then into four
 * coefficients per interval. An evaluation picks a cubic from the position of x among the breaks,
 * then works out the polynomial in the distance from that cubic's left break. Apart from the
 * numerics status nothing is remembered between calls, so the arrays filled by the build must be
 * handed to each evaluation.
 */
#include "numerics/akima_spline.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"

namespace numerics {

namespace {

// Interval (from 1) whose cubic serves the abscissa x, or 0 when the arrays
// hold no cubic at all. The search never leaves the stored break points.
int find_interval(double x, int nintv, std::span<const double> breaks, std::span<const double> coef) {
    const int stored_breaks = static_cast<int>(breaks.size());
    const int stored_columns = static_cast<int>(coef.size() / 4);
    // Limits the request to what both arrays hold; an nintv below 1 counts as 1.
    const int last = std::min({std::max(nintv, 1), stored_breaks, stored_columns});
    if (last < 1) return 0;
    // Left of the table, and a NaN abscissa: the first cubic.
    if (!(x > breaks[0])) return 1;
    // With 4 breaks and 4 columns, nintv = 3 and nintv = 4 both give upper = 4, but last is 3 or
    // 4: x at the last break gets the end cubic or column 4.
    const int upper = std::min(std::max(nintv, 1) + 1, stored_breaks);
    if (x >= breaks[upper - 1]) return last;
    // The first break above x among breaks 1 .. upper - 2 (increasing), by
    // bisection: x lies in the cubic before it.
    const auto above = std::upper_bound(breaks.begin() + 1, breaks.begin() + (upper - 1), x);
    // The 0-based position of the break above x is the 1-based number of the cubic before it:
    // breaks 0, 1, 2, 3 and x = 1.5 give 2, the cubic on [1, 2].
    const int k = static_cast<int>(above - breaks.begin());
    // The limit matters when coef has fewer columns than the breaks have intervals.
    return std::min(k, last);
}

}  // namespace

void compute_akima_coefficients(int n, std::span<const double> x, std::span<const double> y,
                                std::span<double> breaks, std::span<double> coef) {
    const std::size_t capacity = std::min({x.size(), y.size(), breaks.size(), coef.size() / 4});
    // A negative n becomes 0 before the unsigned comparison, where it would otherwise turn into a
    // huge count.
    n = static_cast<int>(std::min<std::size_t>(n < 0 ? 0 : static_cast<std::size_t>(n), capacity));
    if (n < 1) return;
    for (int i = 0; i < n; ++i) breaks[i] = x[i];
    auto c = [&](int row, int column) -> double& { return coef[4 * (column - 1) + (row - 1)]; };

    if (n < 3) {
        // Too few points for the slope extension: the straight line through
        // two points, the constant through one.
        const double slope = n == 2 ? (y[1] - y[0]) / (x[1] - x[0]) : 0.0;
        for (int i = 1; i <= n; ++i) {
            c(1, i) = y[i - 1];
            c(2, i) = slope;
            c(3, i) = 0.0;
            c(4, i) = 0.0;
        }
        return;
    }

    // Interval slopes m_i, i = -1..n+1, stored at m[i + 1].
    std::vector<double> mv(n + 3);
    auto m = [&](int i) -> double& { return mv[i + 1]; };
    for (int i = 1; i <= n - 1; ++i) m(i) = (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    // Linear extrapolation of the slopes, right end first.
    m(n) = 2.0 * m(n - 1) - m(n - 2);
    // Needs the m(n) just set, as m(-1) needs m(0): final slopes 1 and 3 continue as 5 and 7.
    m(n + 1) = 2.0 * m(n) - m(n - 1);
    m(0) = 2.0 * m(1) - m(2);
    m(-1) = 2.0 * m(0) - m(1);

    std::vector<double> t(n + 1);
    for (int i = 1; i <= n; ++i) {
        // Each side's slope is weighted by the change of slope on the opposite side, so the
        // smoother side wins: slopes 0, 0, 1, 3 around a point give w1 = 2, w2 = 0 and t = 0.
        const double w1 = std::abs(m(i + 1) - m(i));
        const double w2 = std::abs(m(i - 1) - m(i - 2));
        if (w1 + w2 != 0.0) t[i] = (w1 * m(i - 1) + w2 * m(i)) / (w1 + w2);
        else t[i] = 0.5 * (m(i - 1) + m(i));
    }

    for (int i = 1; i <= n - 1; ++i) {
        const double h = x[i] - x[i - 1];
        c(1, i) = y[i - 1];
        c(2, i) = t[i];
        // This and the next coefficient make the cubic reach y[i] with slope t[i + 1] at d = h.
        // For h = 2, m = 1 and both end slopes 0 they are 1.5 and -0.5, and the rise is 6 - 4 = 2
        // = m h.
        c(3, i) = (3.0 * m(i) - 2.0 * t[i] - t[i + 1]) / h;
        c(4, i) = (t[i] + t[i + 1] - 2.0 * m(i)) / (h * h);
    }
    c(1, n) = y[n - 1];
    c(2, n) = t[n];
    c(3, n) = 0.0;
    c(4, n) = 0.0;
}

int cubic_spline_interval(double x, int nintv, std::span<const double> breaks, std::span<const double> coef) {
    return find_interval(x, nintv, breaks, coef);
}

double evaluate_cubic_on_interval(int k, double x, std::span<const double> breaks, std::span<const double> coef) {
    // Must come before the indexing below, which would reach in front of both arrays for k = 0.
    if (k == 0) return 0.0;
    const double d = x - breaks[k - 1];
    const double* c = &coef[4 * (k - 1)];
    return ((c[3] * d + c[2]) * d + c[1]) * d + c[0];
}

double evaluate_cubic_spline(double x, int nintv, std::span<const double> breaks, std::span<const double> coef) {
    return evaluate_cubic_on_interval(find_interval(x, nintv, breaks, coef), x, breaks, coef);
}

double evaluate_cubic_spline_derivative(double x, int nintv, std::span<const double> breaks,
                                        std::span<const double> coef) {
    const int k = find_interval(x, nintv, breaks, coef);
    if (k == 0) return 0.0;
    const double d = x - breaks[k - 1];
    const double* c = &coef[4 * (k - 1)];
    return (2.0 * c[2] + 3.0 * c[3] * d) * d + c[1];
}

void setup_spline(int n, std::span<const double> x, std::span<const double> y, std::span<double> breaks,
                  std::span<double> coef) {
    compute_akima_coefficients(n, x, y, breaks, coef);
    set_numerics_error(0);
}

double evaluate_spline(double x, int nintv, std::span<const double> breaks, std::span<const double> coef) {
    const double value = evaluate_cubic_spline(x, nintv, breaks, coef);
    set_numerics_error(0);
    return value;
}

double dcsder(int ideriv, double x, int nintv, std::span<const double> breaks, std::span<const double> coef) {
    if (ideriv != 1) {
        console("error in dcsder, only first order derivative implemented yet");
        set_numerics_error(1);
        return 0.0;
    }
    const double value = evaluate_cubic_spline_derivative(x, nintv, breaks, coef);
    set_numerics_error(0);
    return value;
}

}  // namespace numerics
