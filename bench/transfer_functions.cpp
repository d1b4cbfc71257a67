// The transfer functions of one operational point of the example 5 MW turbine
// (12 m/s, above rated, with its controller) at 100 frequencies up to 3 Hz,
// open and closed loop, as the transfer-function command computes them (the
// point's assembly, the responses and the file), beside one real eigen
// solution (solve_real_eigenproblem) of the same state matrix on the same
// thread. Target: the transfer functions cost at most three eigen solutions.
// The point's assembly, which the run's time includes, is also timed alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <complex>
#include <ctime>
#include <vector>

#include "computation/analysis/compute_transfer_fcn.hpp"
#include "computation/analysis/system_assembly.hpp"
#include "example_translation.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "scratch_folder.hpp"

namespace {

using namespace computation;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct example_point_system {
    k2bench::example_translation turbine{{k2bench::pitched_point}, k2bench::shape_and_flap_services()};
    total_system system;
    total_system_settings settings;
    std::atomic<bool> error{false};
    run_flags flags;
    bool failed = false;

    example_point_system() {
        failed = !turbine.solve_steady_state(turbine.settings);
        settings.error = &error;
        settings.verbose = turbine.model.korvalin2.verbose;
        settings.controller = &turbine.model.korvalin2;
        settings.analysis = &turbine.settings;
        settings.points = &turbine.points;
    }

    // The state matrix of the point as the run assembles it.
    Eigen::MatrixXd state_matrix(bool closed_loop) {
        numerics::log_capture quiet;
        flags.closed_loop = closed_loop;
        flags.abort = false;
        linear_model_system source(*turbine.linear, system, settings, flags);
        const linear_model_dimensions& d = source.dimensions();
        const int n_infl = closed_loop ? d.ninflow : assembly_inflow_count(source);
        source.setup_total_system_matrices(1, d.nphis, d.ndofs, d.naerostates_ds, n_infl, false, false);
        Eigen::MatrixXd a;
        if (closed_loop && source.closedloop().a != nullptr) a = *source.closedloop().a;
        if (!closed_loop && source.openloop().A) a = *source.openloop().A;
        source.deallocate_openloop_matrices();
        source.deallocate_controller_matrices();
        source.deallocate_closedloop_matrices();
        if (a.size() == 0) failed = true;
        return a;
    }
};

example_point_system& example() {
    static example_point_system e;
    return e;
}

void transfer_functions(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    const bool closed_loop = state.range(0) != 0;
    example_point_system& e = example();
    // The point's assembly alone, as the run does it first.
    const double a0 = thread_cpu_seconds();
    const Eigen::MatrixXd a = e.state_matrix(closed_loop);
    const double assembly = thread_cpu_seconds() - a0;
    const int n = static_cast<int>(a.rows());
    std::vector<std::complex<double>> w(static_cast<std::size_t>(n)), v(static_cast<std::size_t>(n) * n);
    k2bench::scratch_folder folder("k2bench_frf_");
    numerics::log_capture quiet;
    k2bench::quiet_worker worker;
    transfer_function_run run;
    linear_model_system source(*e.turbine.linear, e.system, e.settings, e.flags);
    run.assembly = &source;
    run.flags = &e.flags;
    run.worker = &worker;
    run.point = 1;
    run.frequency_count = 100;
    run.max_frequency = 2.0 * k2bench::settings_pi * 3.0;
    run.file_name = "transfer.dat";
    double whole = 0.0, bare = 0.0;
    for (auto _ : state) {
        e.flags.closed_loop = closed_loop;
        e.flags.abort = false;
        const double t0 = thread_cpu_seconds();
        if (closed_loop) {
            compute_closedloop_transfer_fcn(run);
        } else {
            compute_openloop_transfer_fcn(run);
        }
        const double t1 = thread_cpu_seconds();
        numerics::solve_real_eigenproblem(n, a.data(), n, w.data(), v.data(), n);
        benchmark::DoNotOptimize(w.data());
        const double t2 = thread_cpu_seconds();
        whole += t1 - t0;
        bare += t2 - t1;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["transfer_cpu_s"] = whole / runs;
    state.counters["eigen_cpu_s"] = bare / runs;
    state.counters["ratio"] = bare > 0.0 ? whole / bare : 0.0;
    state.counters["assembly_cpu_s"] = assembly;
    state.counters["states"] = n;
    state.counters["failed"] = e.failed || worker.error ? 1 : 0;
}
BENCHMARK(transfer_functions)->Arg(0)->Arg(1)->ArgName("closed_loop")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
