// The structural matrices of the example 5 MW turbine at one operational point
// (rated rotor speed, point marked incomplete before every assembly) beside
// one real eigen-solution (DGEEVX) of its first-order structural system of
// 2 ndofs states, which every modal computation does at that point. Target:
// the assembly takes less than a tenth of the eigen-solution.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include <Eigen/Dense>

#include "computation/structural/model_structural_assembly.hpp"
#include "example_translation.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"

namespace {

k2bench::example_translation& example() {
    static k2bench::example_translation e;
    return e;
}

void structural_assembly(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    computation::linear_model& lm = *example().linear;
    computation::structural_settings settings;
    numerics::log_capture quiet;
    computation::init_struct_damp_rayleigh(lm, settings);
    for (auto _ : state) {
        lm.structural_matrices[1].status = 0;
        computation::setup_structural_matrices_3b(lm, 1, settings);
        benchmark::DoNotOptimize(lm.structural_matrices[1].tm.data());
    }
    state.counters["ndofs"] = lm.dimensions.ndofs;
}
BENCHMARK(structural_assembly)->Unit(benchmark::kMillisecond)->UseRealTime();

void structural_eigen_solution(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    computation::linear_model& lm = *example().linear;
    computation::structural_settings settings;
    numerics::log_capture quiet;
    computation::init_struct_damp_rayleigh(lm, settings);
    lm.structural_matrices[1].status = 0;
    computation::setup_structural_matrices_3b(lm, 1, settings);
    const computation::structural_matrices_type& sm = lm.structural_matrices[1];
    const Eigen::Index n = sm.tm.rows();
    const Eigen::MatrixXd minv = sm.tm.inverse();
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2 * n, 2 * n);
    a.topRightCorner(n, n).setIdentity();
    a.bottomLeftCorner(n, n) = -minv * (sm.tk + sm.tk_elas);
    a.bottomRightCorner(n, n) = -minv * sm.g;
    std::vector<std::complex<double>> w(static_cast<std::size_t>(2 * n));
    std::vector<std::complex<double>> v(static_cast<std::size_t>(4 * n * n));
    for (auto _ : state) {
        numerics::solve_real_eigenproblem(static_cast<int>(2 * n), a.data(), static_cast<int>(2 * n), w.data(), v.data(),
                                          static_cast<int>(2 * n));
        benchmark::DoNotOptimize(w.data());
    }
    state.counters["states"] = static_cast<double>(2 * n);
}
BENCHMARK(structural_eigen_solution)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
