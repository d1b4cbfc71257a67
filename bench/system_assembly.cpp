// The structural-only total system of the example 5 MW turbine at one
// operational point (the point's set-up mark cleared before every assembly:
// structural matrices, actuators, reduction basis, first-order system) beside
// one real eigen-solution (DGEEVX) of its state matrix A, which the modal
// computation does next. Target: the assembly takes less than half of it.
#include <benchmark/benchmark.h>

#include <complex>
#include <filesystem>
#include <memory>
#include <vector>

#include "computation/model/model_translator.hpp"
#include "computation/system/model_reduction.hpp"
#include "computation/system/model_total_system.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"

extern "C" void openblas_set_num_threads(int threads);

namespace {

namespace fs = std::filesystem;

struct example_system {
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    std::unique_ptr<computation::linear_model> linear;
    computation::total_system system;
    computation::total_system_settings system_settings;
    computation::run_flags flags;

    example_system() {
        const fs::path dir = fs::absolute(fs::path(__FILE__).parent_path().parent_path() / "examples" / "turbine_5mw");
        numerics::log_capture quiet;
        const fs::path saved = fs::current_path();
        fs::current_path(dir);
        multibody::open_main_command_file(model, settings, "turbine_5mw.kmf", "bench");
        multibody::init_model(model);
        computation::operational_point_table points;
        points.count = 1;
        points.points.resize(3, 1);
        points.points << 11.4, 0.0, 12.1 * 3.1415927410125732 / 30.0;
        linear = computation::velk2_model_translation(model, points, settings);
        fs::current_path(saved);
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
