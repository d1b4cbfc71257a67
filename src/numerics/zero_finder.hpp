#pragma once
// Bracketing zero finder for a scalar function: the secant rule safeguarded
// by bisection, keeping a sign change inside the bracket.
#include <functional>

namespace numerics {

// Finds a zero of f between a and b, starting from (a + b) / 2. The bracket
// is accepted once it is within 2 tol of b, tol = max(errrel, 2^-51) |b| +
// max(errabs, 0). On return b holds the best estimate and a the other end of
// the final bracket. Stores the status:
//   0 converged with a sign change (or f(b) = 0 exactly);
//   3 converged, but |f(b)| grew beyond the starting values: b is a pole;
//   4 converged without a sign change: b is near a minimum of |f|;
//   5 maxfn evaluations used (at most max(maxfn, 3) are made).
void find_zero(const std::function<double(double)>& f, double errabs, double errrel, double& a,
               double& b, int maxfn);

// The kernel: b and c are the ends of the bracket, r the starting guess (used
// when strictly inside), re and ae the relative and absolute tolerances. On
// return b holds the best estimate and c the other end; iflag as the status
// of find_zero. Stores no status.
void secant_bisection_zero(const std::function<double(double)>& f, double& b, double& c, double r,
                           double re, double ae, int maxfn, int& iflag);

}  // namespace numerics
