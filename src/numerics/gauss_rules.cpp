/*
 * Fills arrays with the nodes x and weights w of quadrature rules. gauss_quadrature_rule picks a
 * rule by kind: Legendre and Hermite rules are copied from tables, the two Chebyshev rules come
 * from closed formulas, and the Jacobi and Laguerre rules are computed by Newton iteration on
 * monic orthogonal polynomials. For the computed rules one recurrence supplies the polynomial, its
 * derivative and the previous polynomial, and the last two also give the weight. Node order
 * differs by rule: the Chebyshev nodes run downwards, the Jacobi and Laguerre nodes upwards. An
 * order that a tabulated rule or cheb_tc_set cannot serve goes to stop_program, while the
 * dispatcher reports through set_numerics_error.
 */
#include "numerics/gauss_rules.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "numerics/constants.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/gauss_rule_tables.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/numerics_error.hpp"

namespace numerics {

namespace {

// The fatal-order messages are formatted lines on the standard output: each
// line exactly as given, without the leading blank of a list-directed record.
void console_line(const std::string& line) { console_text(line); }

// Right-justified in six columns, so 21 becomes four blanks and "21"; a number wider than six
// characters shows as asterisks.
std::string six_columns(int n) { return format_text("(I6)", {static_cast<long long>(n)}); }

// Copies the tabulated rule of order n into x and w; false when the list has no rule of that order.
bool copy_tabulated_rule(std::span<const gauss_tables::rule_table> rules, int n, std::span<double> x,
                         std::span<double> w) {
    // x and w are written only once the order matches, so a false return leaves them untouched.
    // The spans are indexed unchecked and must hold at least n values.
    for (const auto& table : rules) {
        if (table.order != n) continue;
        for (int i = 0; i < table.order; ++i) {
            x[i] = table.x[i];
            w[i] = table.w[i];
        }
        return true;
    }
    return false;
}

// Newton on p_n with the given recurrence: at most 10 steps, stopping when
// the step is within machine precision of |x| + 1.
template <class Recurrence>
void newton_root(double& x, double& dp2, double& p1, Recurrence recurrence) {
    const double eps = d1mach(4);
    for (int step = 0; step < 10; ++step) {
        double p2 = 0.0;
        recurrence(p2, dp2, p1, x);
        const double d = p2 / dp2;
        x -= d;
        // The + 1 turns the test into an absolute one near a root at 0, where a purely relative
        // tolerance might never be met. On return dp2 and p1 belong to the point before this last
        // correction, which differs from x only by d.
        if (std::abs(d) <= eps * (std::abs(x) + 1.0)) return;
    }
}

// p_n, p_n' and p_(n-1) of the monic three-term recurrence
// p_i = (x - b_i) p_(i-1) - c_i p_(i-2), from p_1 = x - shift.
void monic_recurrence(double& p2, double& dp2, double& p1, double x, int n, double shift,
                      std::span<const double> b, std::span<const double> c) {
    p1 = 1.0;
    double dp1 = 0.0;
    p2 = x - shift;
    dp2 = 1.0;
    // Step i reads b[i - 1] and c[i - 1], so element 0 of both arrays is never used: the first
    // coefficient comes in as shift. With n = 1 the loop does not run and p2 = x - shift stands.
    for (int i = 2; i <= n; ++i) {
        const double p0 = p1, dp0 = dp1;
        p1 = p2;
        dp1 = dp2;
        p2 = (x - b[i - 1]) * p1 - c[i - 1] * p0;
        // The product rule applied to the line above; the extra p1 is the derivative of the factor
        // (x - b_i). It needs p1 and dp1 already moved on to degree i - 1.
        dp2 = (x - b[i - 1]) * dp1 + p1 - c[i - 1] * dp0;
    }
}

}  // namespace

// The orders named in the messages are fixed text and must be kept in step with legendre_rules.
void legendre_set(int n, std::span<double> x, std::span<double> w) {
    if (copy_tabulated_rule(gauss_tables::legendre_rules, n, x, w)) return;
    console_line(" ");
    console_line("LEGENDRE_SET - Fatal error!");
    console_line("  Illegal value of NORDER = " + six_columns(n));
    console_line("  Legal values are 1 to 20, 32 or 64.");
    // The lines above go to the console: the reason is the log's error line.
    stop_program("LEGENDRE_SET - Fatal error! Illegal value of NORDER = " + std::to_string(n) +
                 ", legal values are 1 to 20, 32 or 64");
}

// Chebyshev rule that includes both end points, for the weight 1/sqrt(1 - x^2). n = 3 gives the
// nodes 1, 0, -1 with weights pi/4, pi/2, pi/4, which add up to pi. n = 1 would divide by n - 1 =
// 0.
void cheb_tc_set(int n, std::span<double> x, std::span<double> w) {
    if (n < 2) {
        console_line(" ");
        console_line("CHEB_TC_SET - Fatal error!");
        console_line("  NORDER must be at least 2.");
        console_line("  The input value was NORDER = " + six_columns(n));
        stop_program("CHEB_TC_SET - Fatal error! NORDER must be at least 2, the input value was NORDER = " +
                     std::to_string(n));
    }
    const double pi = get_pi();
    for (int i = 1; i <= n; ++i) {
        x[i - 1] = std::cos((i - 1) * pi / (n - 1));
        w[i - 1] = (i == 1 || i == n) ? pi / (2 * n - 2) : pi / (n - 1);
    }
}

// Weight sqrt(1 - x^2), interior nodes only. n = 1 gives x = 0 and w = pi/2, the whole integral of
// the weight.
void chebyshev_second_kind_rule(int n, std::span<double> x, std::span<double> w) {
    const double pi = get_pi();
    for (int i = 1; i <= n; ++i) {
        const double theta = i * pi / (n + 1);
        const double s = std::sin(theta);
        x[i - 1] = std::cos(theta);
        w[i - 1] = pi * s * s / (n + 1);
    }
}

void hermite_set(int n, std::span<double> x, std::span<double> w) {
    // The one-point rule for the weight exp(-x^2): the node is its centre and w its full integral,
    // sqrt(pi).
    if (n == 1) {
        x[0] = 0.0;
        w[0] = std::sqrt(get_pi());
        return;
    }
    if (copy_tabulated_rule(gauss_tables::hermite_rules, n, x, w)) return;
    console_line(" ");
    console_line("HERMITE_SET - Fatal error!");
    console_line("  Illegal value of NORDER = " + six_columns(n));
    console_line("  Legal values are 1 to 20,");
    console_line("  30, 32, 40, 50, 60 and 64.");
    stop_program("HERMITE_SET - Fatal error! Illegal value of NORDER = " + std::to_string(n) +
                 ", legal values are 1 to 20, 30, 32, 40, 50, 60 and 64");
}

void jacobi_recurrence(double& p2, double& dp2, double& p1, double x, int n, double a, double b_exp,
                       std::span<const double> b, std::span<const double> c) {
    // The shift is the first recurrence coefficient, the mean of the weight (1-x)^a (1+x)^b. It is
    // computed here because the general formula in jacobi_rule becomes 0/0 at i = 1 when a + b =
    // 0; a = -0.5, b = 0.5 gives 0.5.
    monic_recurrence(p2, dp2, p1, x, n, (b_exp - a) / (a + b_exp + 2.0), b, c);
}

// x enters as the starting guess and leaves as the root; dp2 and p1 are what jacobi_rule needs for
// the weight.
void jacobi_root(double& x, int n, double& dp2, double& p1, double a, double b_exp,
                 std::span<const double> b, std::span<const double> c) {
    newton_root(x, dp2, p1, [&](double& p, double& dp, double& pm, double at) {
        jacobi_recurrence(p, dp, pm, at, n, a, b_exp, b, c);
    });
}

void jacobi_rule(int n, std::span<double> x, std::span<double> w, double a, double b) {
    if (n < 1) return;
    const double ab = a + b;
    std::vector<double> bc(n), cc_(n);
    for (int i = 1; i <= n; ++i) {
        // ab * (b - a) is b^2 - a^2, which vanishes in both guarded cases; the guard also avoids
        // 0/0 at i = 1 when a + b = 0.
        bc[i - 1] = (ab == 0.0 || b - a == 0.0) ? 0.0 : ab * (b - a) / ((ab + 2 * i) * (ab + 2 * i - 2));
        if (i == 1) {
            cc_[0] = 0.0;
        } else if (i == 2 && ab + 1.0 == 0.0) {
            // a + b = -1 makes the factor (a + b + i - 1) / (a + b + 2i - 3)
            // 0/0 at i = 2; its limit is 1.
            cc_[1] = 4.0 * (a + 1.0) * (b + 1.0) / ((ab + 3.0) * (ab + 2.0) * (ab + 2.0));
        } else {
            cc_[i - 1] = 4.0 * (i - 1) * (a + i - 1) * (b + i - 1) * (ab + i - 1) /
                         ((ab + 2 * i - 1) * (ab + 2 * i - 2) * (ab + 2 * i - 2) * (ab + 2 * i - 3));
        }
    }
    // Integral of the weight function over [-1, 1], taken through logarithms so that large gamma
    // values do not overflow; a and b must exceed -1. Multiplied by c_2 to c_n it becomes the
    // numerator of every weight. For a = b = 0 and n = 2 it is 2 * 1/3 = 2/3; at x = 1/sqrt(3) the
    // denominator p_2' p_1 = 2x * x is also 2/3, so w = 1.
    double cc = std::pow(2.0, ab + 1.0) * std::exp(std::lgamma(a + 1.0) + std::lgamma(b + 1.0) - std::lgamma(ab + 2.0));
    for (int i = 2; i <= n; ++i) cc *= cc_[i - 1];

    // Roots from the largest down, each Newton iteration started from an
    // empirical guess or an extrapolation of the previous roots.
    const double dn = n, an = a / dn, bn = b / dn;
    double xv = 0.0;
    // The branch order matters for small n: with n = 3 or 4 the third root takes the i == 3
    // branch, so the later branches start at i = 4 and always find the earlier roots they index.
    for (int i = 1; i <= n; ++i) {
        if (i == 1) {
            const double r1 = (1.0 + a) * (2.78 / (4.0 + dn * dn) + 0.768 * an / dn);
            const double r2 = 1.0 + 1.48 * an + 0.96 * bn + 0.452 * an * an + 0.83 * an * bn;
            xv = (r2 - r1) / r2;
        } else if (i == 2) {
            const double r1 = (4.1 + a) / ((1.0 + a) * (1.0 + 0.156 * a));
            const double r2 = 1.0 + 0.06 * (dn - 8.0) * (1.0 + 0.12 * a) / dn;
            const double r3 = 1.0 + 0.012 * b * (1.0 + 0.25 * std::abs(a)) / dn;
            xv -= r1 * r2 * r3 * (1.0 - xv);
        } else if (i == 3) {
            const double r1 = (1.67 + 0.28 * a) / (1.0 + 0.37 * a);
            const double r2 = 1.0 + 0.22 * (dn - 8.0) / dn;
            const double r3 = 1.0 + 8.0 * b / ((6.28 + b) * dn * dn);
            xv -= r1 * r2 * r3 * (x[0] - xv);
        } else if (i < n - 1) {
            // Quadratic extrapolation from the last three roots: 0.9, 0.7, 0.4 have gaps 0.2 and
            // 0.3, so the next gap is taken as 0.4 and the guess is 0.0.
            xv = 3.0 * x[i - 2] - 3.0 * x[i - 3] + x[i - 4];
        } else if (i == n - 1) {
            const double r1 = (1.0 + 0.235 * b) / (0.766 + 0.119 * b);
            const double r2 = 1.0 / (1.0 + 0.639 * (dn - 4.0) / (1.0 + 0.71 * (dn - 4.0)));
            const double r3 = 1.0 / (1.0 + 20.0 * a / ((7.5 + a) * dn * dn));
            xv += r1 * r2 * r3 * (xv - x[i - 3]);
        } else {
            const double r1 = (1.0 + 0.37 * b) / (1.67 + 0.28 * b);
            const double r2 = 1.0 / (1.0 + 0.22 * (dn - 8.0) / dn);
            const double r3 = 1.0 / (1.0 + 8.0 * a / ((6.28 + a) * dn * dn));
            xv += r1 * r2 * r3 * (xv - x[i - 3]);
        }
        double dp2 = 0.0, p1 = 0.0;
        // xv is refined in place, so the next guess builds on the converged root and not on the
        // estimate.
        jacobi_root(xv, n, dp2, p1, a, b, bc, cc_);
        x[i - 1] = xv;
        w[i - 1] = cc / (dp2 * p1);
    }
    // Ascending order; each weight stays with its node.
    reverse_vector(x.first(n));
    // first(n) keeps any surplus elements of a longer caller array out of the reversal.
    reverse_vector(w.first(n));
}

void laguerre_recurrence(double& p2, double& dp2, double& p1, double x, int n, double alpha,
                         std::span<const double> b, std::span<const double> c) {
    monic_recurrence(p2, dp2, p1, x, n, alpha + 1.0, b, c);
}

void laguerre_root(double& x, int n, double& dp2, double& p1, double alpha,
                   std::span<const double> b, std::span<const double> c) {
    newton_root(x, dp2, p1, [&](double& p, double& dp, double& pm, double at) {
        laguerre_recurrence(p, dp, pm, at, n, alpha, b, c);
    });
}

// Weight x^alpha exp(-x) on [0, infinity). The roots are found from the smallest up, so no
// reversal follows. For alpha = 0 and n = 2 the polynomial is (x - 3)(x - 1) - 1, with roots 2 -
// sqrt(2) and 2 + sqrt(2).
void generalized_laguerre_rule(int n, std::span<double> x, std::span<double> w, double alpha) {
    if (n < 1) return;
    std::vector<double> bc(n), cc_(n);
    for (int i = 1; i <= n; ++i) {
        bc[i - 1] = alpha + 2.0 * i - 1.0;
        cc_[i - 1] = (i - 1) * (alpha + i - 1.0);
    }
    // tgamma(alpha + 1) is the integral of the weight function; as in jacobi_rule, the product
    // with c_2 to c_n gives the numerator of the weights.
    double cc = std::tgamma(alpha + 1.0);
    for (int i = 2; i <= n; ++i) cc *= cc_[i - 1];

    const double dn = n;
    double xv = 0.0;
    for (int i = 1; i <= n; ++i) {
        if (i == 1) {
            xv = (1.0 + alpha) * (3.0 + 0.92 * alpha) / (1.0 + 2.4 * dn + 1.8 * alpha);
        } else if (i == 2) {
            xv += (15.0 + 6.25 * alpha) / (1.0 + 0.9 * alpha + 2.5 * dn);
        } else {
            const double r = i - 2;
            // Steps on by the gap between the last two roots times a growth factor. r is at least
            // 1 here, so 1.9 * r cannot be zero.
            xv += ((1.0 + 2.55 * r) / (1.9 * r) + 1.26 * r * alpha / (1.0 + 3.5 * r)) / (1.0 + 0.3 * alpha) *
                  (xv - x[i - 3]);
        }
        double dp2 = 0.0, p1 = 0.0;
        laguerre_root(xv, n, dp2, p1, alpha, bc, cc_);
        x[i - 1] = xv;
        w[i - 1] = cc / (dp2 * p1);
    }
}

void reverse_vector(std::span<double> v) {
    // j stands one past the element to swap, so an empty span ends at once (1 < 0 is false)
    // without an unsigned size going below zero.
    for (std::size_t i = 0, j = v.size(); i + 1 < j; ++i, --j) swap_values(v[i], v[j - 1]);
}

void swap_values(double& a, double& b) { std::swap(a, b); }

void gauss_quadrature_rule(int n, int kind, double alpha, double beta, [[maybe_unused]] int nfix,
                           [[maybe_unused]] std::span<const double> qxfix, std::span<double> x,
                           std::span<double> w) {
    // An unknown kind returns with x, w and the error value unchanged, unlike kind 7, which sets
    // the error to 1.
    if (kind < 1 || kind > 7) return;
    if (kind == 7) {
        set_numerics_error(1);
        return;
    }
    // The rules write n values; never past the caller's arrays.
    if (n > 0 && (x.size() < static_cast<std::size_t>(n) || w.size() < static_cast<std::size_t>(n))) {
        set_numerics_error(1);
        return;
    }
    switch (kind) {
        case 1: legendre_set(n, x, w); break;
        case 2: cheb_tc_set(n, x, w); break;
        case 3: chebyshev_second_kind_rule(n, x, w); break;
        case 4: hermite_set(n, x, w); break;
        // beta goes in as a, the exponent of (1 - x), and alpha as b, the exponent of (1 + x).
        case 5: jacobi_rule(n, x, w, beta, alpha); break;
        // Only kind 6 gets here, as the checks above have returned for the rest.
        default: generalized_laguerre_rule(n, x, w, alpha); break;
    }
    set_numerics_error(0);
}

}  // namespace numerics
