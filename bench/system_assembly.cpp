// The total system of the example 5 MW turbine at one operational point, each
// assembly from scratch (the point's set-up mark cleared: structural matrices,
// actuators, reduction basis, first-order system), beside one real
// eigen-solution (DGEEVX) of its state matrix, which the modal and stability
// computations do next. Target: the assembly takes less than half of it.
//
// - structural: the structural-only system of the structural modes;
// - closed loop, at the solved point 12 m/s, 3.83 deg, 12.1 rpm (region 3 of
//   the example's controller): the aeroelastic open loop with inputs and
//   outputs, the controller and the closed loop, with the default settings
//   (frozen wake, unsteady airfoils: every aerodynamic state kept) and with
//   every aerodynamic state condensed (quasi-steady inflow and airfoils).
// The structural matrices alone are timed too, for their share.
#include <benchmark/benchmark.h>

#include <atomic>
#include <complex>
#include <vector>

#include "computation/structural/model_structural_assembly.hpp"
#include "computation/system/model_reduction.hpp"
#include "computation/system/model_total_system.hpp"
#include "example_translation.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"

namespace {

struct example_system {
    k2bench::example_translation turbine{{k2bench::pitched_point}, k2bench::shape_and_flap_services()};
    computation::linear_model* linear = turbine.linear.get();
    computation::total_system system;
    computation::total_system_settings system_settings;
    computation::run_flags flags;
    std::atomic<bool> error{false};

    example_system() {
        numerics::log_capture quiet;
        turbine.solve_steady_state(turbine.settings);
        system_settings.error = &error;
        system_settings.controller = &turbine.model.korvalin2;
        system_settings.analysis = &turbine.settings;
        system_settings.points = &turbine.points;
        computation::setup_phi_indices(*linear, flags);
    }

    void structural() {
        linear->structural_matrices[1].status = 0;
        flags.closed_loop = false;
        const auto& d = linear->dimensions;
        computation::setup_total_system_matrices_3b(*linear, system, 1, d.nphis, d.ndofs, 0, 0, true, true,
                                                    system_settings, flags);
    }

    // condensed: quasi-steady inflow and airfoils, else frozen wake and
    // unsteady airfoils.
    void closed_loop(bool condensed) {
        linear->structural_matrices[1].status = 0;
        system_settings.quasi_steady_airfoil = condensed;
        system_settings.inflow_model = condensed ? 1 : 0;
        flags.closed_loop = true;
        flags.current_point = 1;
        const auto& d = linear->dimensions;
        const int n_infl = condensed ? d.ninflow : 0;
        computation::setup_total_system_matrices_3b(*linear, system, 1, d.nphis, d.ndofs, d.naerostates_ds, n_infl,
                                                    false, false, system_settings, flags);
    }
};

example_system& example() {
    static example_system e;
    return e;
}

void eigen_solution(benchmark::State& state, const Eigen::MatrixXd& a) {
    const int n = static_cast<int>(a.rows());
    std::vector<std::complex<double>> w(static_cast<std::size_t>(n));
    std::vector<std::complex<double>> v(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (auto _ : state) {
        numerics::solve_real_eigenproblem(n, a.data(), n, w.data(), v.data(), n);
        benchmark::DoNotOptimize(w.data());
    }
    state.counters["states"] = n;
}

void structural_system_assembly(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    example_system& e = example();
    numerics::log_capture quiet;
    for (auto _ : state) {
        e.structural();
        benchmark::DoNotOptimize(e.system.openloop.A->data());
    }
    state.counters["states"] = static_cast<double>(e.system.openloop.A->rows());
}
BENCHMARK(structural_system_assembly)->Unit(benchmark::kMillisecond)->UseRealTime();

void structural_system_eigen_solution(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    example_system& e = example();
    numerics::log_capture quiet;
    e.structural();
    eigen_solution(state, *e.system.openloop.A);
}
BENCHMARK(structural_system_eigen_solution)->Unit(benchmark::kMillisecond)->UseRealTime();

// The structural matrices of the point alone (their share of an assembly).
void structural_matrices(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    example_system& e = example();
    numerics::log_capture quiet;
    computation::structural_settings structural;
    structural.error = &e.error;
    for (auto _ : state) {
        e.linear->structural_matrices[1].status = 0;
        computation::setup_structural_matrices_3b(*e.linear, 1, structural);
        benchmark::DoNotOptimize(e.linear->structural_matrices[1].tk.data());
    }
}
BENCHMARK(structural_matrices)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0: default settings; 1: every aerodynamic state condensed.
void closed_loop_assembly(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    example_system& e = example();
    numerics::log_capture quiet;
    const bool condensed = state.range(0) != 0;
    for (auto _ : state) {
        e.closed_loop(condensed);
        benchmark::DoNotOptimize(e.system.closedloop.A_ase->data());
    }
    if (e.flags.abort.load()) state.SkipWithError("the assembly failed");
    state.counters["states"] = static_cast<double>(e.system.closedloop.A_ase->rows());
}
BENCHMARK(closed_loop_assembly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void closed_loop_eigen_solution(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    example_system& e = example();
    numerics::log_capture quiet;
    e.closed_loop(state.range(0) != 0);
    eigen_solution(state, *e.system.closedloop.A_ase);
}
BENCHMARK(closed_loop_eigen_solution)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
