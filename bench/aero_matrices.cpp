// The aerodynamic side of the linear model of the example 5 MW turbine at one
// solved operational point (12 m/s, 12.1 rpm): steady-force stiffness, force
// transformation, force and state-input matrices and the products R_i = T F_i,
// beside one real eigen-solution of the point's first-order system over all
// 2 ndofs structural states (M q'' + (G + R2) q' + (TK + TK_ELAS + R1 +
// TK_SF) q = 0). Target: the aerodynamic matrices take less than 20 % of the
// eigen-solution.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "computation/aerodynamics/model_aerodynamic_force.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "example_translation.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"

namespace {

struct solved_example {
    k2bench::example_translation turbine{{k2bench::pitched_point}, k2bench::shape_and_flap_services()};
    computation::linear_model* linear = turbine.linear.get();
    Eigen::MatrixXd a;  // the first-order system

    solved_example() {
        numerics::log_capture quiet;
        turbine.solve_steady_state(multibody::analysis_settings{});

        computation::structural_settings structural;
        linear->structural_matrices[1].status = 0;
        computation::setup_structural_matrices_3b(*linear, 1, structural);
        computation::setup_aerodynamic_matrices_3b(*linear, 1, false, 0);
        const computation::structural_matrices_type& sm = linear->structural_matrices[1];
        const auto& am = linear->aero_matrices;
        const Eigen::Index n = sm.tm.rows();
        const Eigen::MatrixXd minv = sm.tm.inverse();
        a = Eigen::MatrixXd::Zero(2 * n, 2 * n);
        a.topRightCorner(n, n).setIdentity();
        a.bottomLeftCorner(n, n) = -minv * (sm.tk + sm.tk_elas + am.R1 + linear->TK_SF);
        a.bottomRightCorner(n, n) = -minv * (sm.g + am.R2);
    }
};

solved_example& example() {
    static solved_example e;
    return e;
}

void aerodynamic_matrices(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    solved_example& e = example();
    for (auto _ : state) {
        computation::setup_aerodynamic_matrices_3b(*e.linear, 1, false, 0);
        benchmark::DoNotOptimize(e.linear->aero_matrices.R1.data());
    }
    state.counters["dofs"] = static_cast<double>(e.linear->dimensions.ndofs);
    state.counters["points"] = static_cast<double>(e.linear->dimensions.naerosections);
}
BENCHMARK(aerodynamic_matrices)->Unit(benchmark::kMillisecond)->UseRealTime();

void first_order_eigen_solution(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    solved_example& e = example();
    const int n = static_cast<int>(e.a.rows());
    std::vector<std::complex<double>> w(static_cast<std::size_t>(n));
    std::vector<std::complex<double>> vr(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (auto _ : state) {
        numerics::solve_real_eigenproblem(n, e.a.data(), n, w.data(), vr.data(), n);
        benchmark::DoNotOptimize(w.data());
    }
    state.counters["states"] = n;
}
BENCHMARK(first_order_eigen_solution)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

