#pragma once
// Adaptive Gauss-Kronrod quadrature of a scalar function over a finite
// interval: the interval with the largest error estimate is bisected until
// the summed error estimate meets max(epsabs, epsrel |integral|).
//
// Status codes (ier): 0 converged; 1 the subinterval limit was reached;
// 2 rounding error prevents the requested accuracy; 3 bad integrand
// behaviour at a point (the subinterval reached the resolution of the number
// format); 6 invalid input (both tolerances too small, limit < 1, or a work
// array shorter than stated). The result and error hold the best values
// reached (0 for 6).
//
// Subinterval numbers in iord, maxerr and nrmax count from 1.
#include <functional>
#include <span>

namespace numerics {

using integrand = std::function<double(double)>;

// The integral of f over [a, b] with the 21-point rule and at most 1000
// subintervals. Stores ier as the numerics status.
void integrate_adaptive(const integrand& f, double a, double b, double errabs, double errrel,
                        double& result, double& errest);

// The adaptive integrator. key selects the rule (clamped to 1..6: 15, 21, 31,
// 41, 51 or 61 points). work holds four lists of `limit` doubles (left ends,
// right ends, integrals, errors of the subintervals), iwork the `limit`
// subinterval numbers in decreasing order of error. neval counts the
// integrand evaluations, last the subintervals used.
void gauss_kronrod_integrate(const integrand& f, double a, double b, double epsabs, double epsrel,
                             int key, double& result, double& abserr, int& neval, int& ier,
                             int limit, int lenw, int& last, std::span<int> iwork,
                             std::span<double> work);

// The same on explicit lists (each at least `limit` long).
void gauss_kronrod_integrate_lists(const integrand& f, double a, double b, double epsabs,
                                   double epsrel, int key, int limit, double& result,
                                   double& abserr, int& neval, int& ier, std::span<double> alist,
                                   std::span<double> blist, std::span<double> rlist,
                                   std::span<double> elist, std::span<int> iord, int& last);

// Keeps iord in decreasing order of elist after a bisection, over the part of
// the list that can still be bisected; returns in maxerr the next subinterval
// to bisect (iord[nrmax]) and in ermax its error.
void order_subinterval_errors(int limit, int last, int& maxerr, double& ermax,
                              std::span<const double> elist, std::span<int> iord, int& nrmax);

// The Gauss-Kronrod pairs 7/15, 10/21, 15/31, 20/41, 25/51 and 30/61 over
// [a, b]: result the Kronrod estimate, abserr the error estimate, resabs the
// integral of |f| and resasc the integral of |f - mean|.
void gauss_kronrod_15(const integrand& f, double a, double b, double& result, double& abserr,
                      double& resabs, double& resasc);
void gauss_kronrod_21(const integrand& f, double a, double b, double& result, double& abserr,
                      double& resabs, double& resasc);
void gauss_kronrod_31(const integrand& f, double a, double b, double& result, double& abserr,
                      double& resabs, double& resasc);
void gauss_kronrod_41(const integrand& f, double a, double b, double& result, double& abserr,
                      double& resabs, double& resasc);
void gauss_kronrod_51(const integrand& f, double a, double b, double& result, double& abserr,
                      double& resabs, double& resasc);
void gauss_kronrod_61(const integrand& f, double a, double b, double& result, double& abserr,
                      double& resabs, double& resasc);

}  // namespace numerics
