/*
 * Narrows a bracket around a zero of f by secant steps, falling back on bisection. Each pass makes
 * b the end with the smaller |f|, tests for the end of the search, moves b, and then picks the c
 * that keeps the sign change. The variable a holds the previous b, which serves both the next
 * secant and the choice of c. find_zero wraps this kernel and stores its status.
 */
#include "numerics/zero_finder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/constants.hpp"
#include "numerics/numerics_error.hpp"

namespace numerics {

namespace {

// Sign with zero counted as positive.
double sign_of(double v) { return v < 0.0 ? -1.0 : 1.0; }

}  // namespace

void secant_bisection_zero(const std::function<double(double)>& f, double& b, double& c, double r,
                           double re, double ae, int maxfn, int& iflag) {
    const double er = 2.0 * d1mach(4);
    const double rw = std::max(re, er);
    const double aw = std::max(ae, 0.0);

    // Start from r when it lies strictly inside the bracket.
    double z = (std::min(b, c) < r && r < std::max(b, c)) ? r : c;
    double fz = f(z);
    double fc = fz;
    double fb = f(b);
    int kount = 2;
    // Keeps the part where the sign changes, trying b to z first and then z to c. If neither shows
    // a change, the whole bracket stays.
    if (sign_of(fz) != sign_of(fb)) {
        c = z;
    } else if (z != c) {
        fc = f(c);
        kount = 3;
        if (sign_of(fz) != sign_of(fc)) {
            b = z;
            fb = fz;
        }
    }
    double a = c, fa = fc;
    double acbs = std::abs(b - c);
    const double fx = std::max(std::abs(fb), std::abs(fc));
    int ic = 0;

    for (;;) {
        // Keep b the point with the smaller |f|.
        if (std::abs(fc) < std::abs(fb)) {
            a = b;
            fa = fb;
            b = c;
            fb = fc;
            c = a;
            fc = fa;
        }
        const double cmb = 0.5 * (c - b);
        const double acmb = std::abs(cmb);
        const double tol = rw * std::abs(b) + aw;

        if (acmb <= tol) {
            if (sign_of(fb) == sign_of(fc)) iflag = 4;
            else if (std::abs(fb) > fx) iflag = 3;
            else iflag = 0;
            return;
        }
        if (fb == 0.0) {
            iflag = 0;
            return;
        }
        if (kount >= maxfn) {
            iflag = 5;
            return;
        }

        // Secant step written as b + p/q with p >= 0, to avoid overflow.
        double p = (b - a) * fb;
        double q = fa - fb;
        if (p < 0.0) {
            p = -p;
            q = -q;
        }
        a = b;
        fa = fb;
        ++ic;
        bool bisect = false;
        if (ic >= 4) {
            // Four steps that did not shrink the bracket eightfold: bisect.
            if (8.0 * acmb >= acbs) bisect = true;
            else {
                // Only this branch resets the count, so bisection, once begun, repeats until the
                // half-width drops below an eighth of acbs.
                ic = 0;
                acbs = acmb;
            }
        }
        // The secant step is used only if it is longer than tol and stops short of the midpoint.
        // With b = 1, a = c = 3, f(b) = -1 and f(c) = 5, p/q = 2/6 is below cmb = 1, so b becomes
        // 1.333.
        if (bisect) b += cmb;
        else if (p <= std::abs(q) * tol) b += cmb < 0.0 ? -tol : tol;
        else if (p < cmb * q) b += p / q;
        else b += cmb;

        fb = f(b);
        ++kount;
        if (sign_of(fb) == sign_of(fc)) {
            c = a;
            fc = fa;
        }
    }
}

void find_zero(const std::function<double(double)>& f, double errabs, double errrel, double& a,
               double& b, int maxfn) {
    int iflag = 0;
    secant_bisection_zero(f, a, b, 0.5 * (a + b), errrel, errabs, maxfn, iflag);
    set_numerics_error(iflag);
    // The kernel leaves its best estimate in its first end, here a, while callers expect it in b.
    std::swap(a, b);
}

}  // namespace numerics
