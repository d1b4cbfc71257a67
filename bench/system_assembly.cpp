// The structural-only total system of the example 5 MW turbine at one
// operational point (the point's set-up mark cleared before every assembly:
// structural matrices, actuators, reduction basis, first-order system) beside
// one real eigen-solution (DGEEVX) of its state matrix A, which the modal
// computation does next. Target: the assembly takes less than half of it.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "computation/system/model_reduction.hpp"
#include "computation/system/model_total_system.hpp"
#include "example_translation.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"

extern "C" void openblas_set_num_threads(int threads);

namespace {

struct example_system {
    k2bench::example_translation example;
    computation::linear_model* linear = example.linear.get();
    computation::total_system system;
    computation::total_system_settings system_settings;
    computation::run_flags flags;

    example_system() {
        numerics::log_capture quiet;
        computation::setup_phi_indices(*linear, flags);
    }

    void assemble() {
        linear->structural_matrices[1].status = 0;
        const auto& d = linear->dimensions;
        computation::setup_total_system_matrices_3b(*linear, system, 1, d.nphis, d.ndofs, 0, 0, true, true,
                                                    system_settings, flags);
    }
};

example_system& example() {
    static example_system e;
    return e;
}

void structural_system_assembly(benchmark::State& state) {
    openblas_set_num_threads(1);
    example_system& e = example();
    numerics::log_capture quiet;
    for (auto _ : state) {
        e.assemble();
        benchmark::DoNotOptimize(e.system.openloop.A->data());
    }
    state.counters["states"] = static_cast<double>(e.system.openloop.A->rows());
}
BENCHMARK(structural_system_assembly)->Unit(benchmark::kMillisecond)->UseRealTime();

void structural_system_eigen_solution(benchmark::State& state) {
    openblas_set_num_threads(1);
    example_system& e = example();
    numerics::log_capture quiet;
    e.assemble();
    const Eigen::MatrixXd a = *e.system.openloop.A;
    const int n = static_cast<int>(a.rows());
    std::vector<std::complex<double>> w(static_cast<std::size_t>(n));
    std::vector<std::complex<double>> v(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (auto _ : state) {
        numerics::solve_real_eigenproblem(n, a.data(), n, w.data(), v.data(), n);
        benchmark::DoNotOptimize(w.data());
    }
    state.counters["states"] = n;
}
BENCHMARK(structural_system_eigen_solution)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
