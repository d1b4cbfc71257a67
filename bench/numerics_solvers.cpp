// Timing of the numerics layer's dense eigenvalue solvers and linear solves at
// the sizes of reduced turbine models (100) up to full structural models
// (1000 degrees of freedom).
#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <vector>

#include "numerics/eigen_solvers.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/numerics_error.hpp"

namespace {

using cd = std::complex<double>;

std::vector<double> random_matrix(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(std::size_t(n) * n);
    for (double& x : a) x = u(rng);
    return a;
}

void check_status(benchmark::State& state) {
    if (numerics::get_numerics_error() != 0) state.SkipWithError("numerics status not 0");
}

void real_eigenproblem(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<double> a = random_matrix(n, 1);
    std::vector<cd> w(n), vr(std::size_t(n) * n);
    for (auto _ : state) {
        numerics::solve_real_eigenproblem(n, a.data(), n, w.data(), vr.data(), n);
        benchmark::DoNotOptimize(w.data());
    }
    check_status(state);
}

void complex_eigenproblem(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<double> re = random_matrix(n, 2), im = random_matrix(n, 3);
    std::vector<cd> a(re.size());
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = cd(re[i], im[i]);
    std::vector<cd> w(n), vr(std::size_t(n) * n);
    for (auto _ : state) {
        numerics::solve_complex_eigenproblem(n, a.data(), n, w.data(), vr.data());
        benchmark::DoNotOptimize(w.data());
    }
    check_status(state);
}

void dense_solve(benchmark::State& state) {
    // Factor and solve of a general system, as solve_linear_system does it.
    const int n = int(state.range(0));
    std::vector<double> a = random_matrix(n, 4);
    for (int i = 0; i < n; ++i) a[std::size_t(i) * n + i] += n;  // well conditioned
    const std::vector<double> b(n, 1.0);
    std::vector<double> x(n);
    for (auto _ : state) {
        numerics::solve_linear_system(n, a.data(), n, b.data(), 1, x.data());
        benchmark::DoNotOptimize(x.data());
    }
    check_status(state);
}

void band_solve(benchmark::State& state) {
    // Band Cholesky factor and solve of an SPD matrix with 11 codiagonals, the
    // half-bandwidth of a chain of beam elements with six coordinates per node.
    const int n = int(state.range(0)), ncoda = 11, ld = ncoda + 1;
    std::vector<double> band(std::size_t(ld) * n, -0.1);
    for (int j = 0; j < n; ++j) band[std::size_t(j) * ld + ncoda] = 4.0;
    std::vector<double> fac(band.size());
    const std::vector<double> b(n, 1.0);
    std::vector<double> x(n);
    for (auto _ : state) {
        numerics::band_cholesky_factor(n, band.data(), ld, ncoda, fac.data(), ld);
        numerics::band_cholesky_solve(n, fac.data(), ld, ncoda, b.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
    check_status(state);
}

}  // namespace

BENCHMARK(real_eigenproblem)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(complex_eigenproblem)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(dense_solve)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(band_solve)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMicrosecond);
