#pragma once
// Gauss quadrature rules: nodes and weights of N-point rules for six classical
// weight functions. Every rule writes exactly n nodes to x and n weights to w
// (entries beyond n are untouched), so that sum w_i f(x_i) approximates the
// weighted integral of f.
//
// Node order: ascending for Legendre, Hermite, Jacobi and Laguerre;
// descending (from +1 towards -1) for the two Chebyshev rules.
#include <span>

namespace numerics {

// The rule of the given kind, storing the numerics status:
//   1 Gauss-Legendre, weight 1 on [-1, 1] (orders 1..20, 32, 64)
//   2 Chebyshev-Gauss-Lobatto, weight 1/sqrt(1 - x^2), both ends included (n >= 2)
//   3 Chebyshev second kind, weight sqrt(1 - x^2) on [-1, 1]
//   4 Gauss-Hermite, weight exp(-x^2) (orders 1..20, 30, 32, 40, 50, 60, 64)
//   5 Gauss-Jacobi, weight (1 - x)^beta (1 + x)^alpha on [-1, 1]
//   6 generalised Gauss-Laguerre, weight x^alpha exp(-x) on [0, inf)
// Kinds 1 to 6 store status 0; kind 7 stores 1 and writes nothing; any other
// kind writes and stores nothing. An order that kinds 1, 2 or 4 do not offer
// stops the program (model_error) after the rule's message on the standard
// output. Arrays shorter than n are not written and status 1 is stored.
// nfix and qxfix (fixed nodes) are part of the interface and not used.
void gauss_quadrature_rule(int n, int kind, double alpha, double beta, int nfix,
                           std::span<const double> qxfix, std::span<double> x, std::span<double> w);

// The rules themselves (no status). x and w hold at least n values.
void legendre_set(int n, std::span<double> x, std::span<double> w);
void cheb_tc_set(int n, std::span<double> x, std::span<double> w);
void chebyshev_second_kind_rule(int n, std::span<double> x, std::span<double> w);
void hermite_set(int n, std::span<double> x, std::span<double> w);
// a is the exponent of (1 - x), b that of (1 + x); both > -1.
void jacobi_rule(int n, std::span<double> x, std::span<double> w, double a, double b);
// alpha > -1.
void generalized_laguerre_rule(int n, std::span<double> x, std::span<double> w, double alpha);

// Steps of the iterative rules as stand-alone routines. b and c hold the
// recurrence coefficients b_1..b_n and c_1..c_n in b[0..n-1], c[0..n-1].
//
// Monic Jacobi recurrence at x: p_n (p2), p_n' (dp2) and p_(n-1) (p1).
void jacobi_recurrence(double& p2, double& dp2, double& p1, double x, int n, double a, double b_exp,
                       std::span<const double> b, std::span<const double> c);
// At most 10 Newton steps on p_n from the guess x; returns p_n' and p_(n-1)
// of the last evaluation for the weight.
void jacobi_root(double& x, int n, double& dp2, double& p1, double a, double b_exp,
                 std::span<const double> b, std::span<const double> c);
// Monic generalised Laguerre recurrence at x.
void laguerre_recurrence(double& p2, double& dp2, double& p1, double x, int n, double alpha,
                         std::span<const double> b, std::span<const double> c);
void laguerre_root(double& x, int n, double& dp2, double& p1, double alpha,
                   std::span<const double> b, std::span<const double> c);
// Reverses the values in place.
void reverse_vector(std::span<double> v);
void swap_values(double& a, double& b);

}  // namespace numerics
