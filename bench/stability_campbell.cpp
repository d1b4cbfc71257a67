// The open-loop Campbell diagram of the example 5 MW turbine: the stability
// computation over the 22 operational points of its operational-data file as
// the first run after the steady states does it (reference step with the
// structural modes of point 1, then per point assembly, eigen solution,
// residuals, mode selection and tracking, storing), beside the bare eigen
// solutions (solve_real_eigenproblem) of the same 23 state matrices, captured
// from a run in the same process. The steady states are computed once, before
// any timing. Target: the whole computation costs at most 1.15 times the bare
// eigen solutions (the ratio counter; the median of three runs).
//
// Besides the whole, its two parts are timed: the mode handling on the
// captured matrices (eigensol with its residuals and ordering, sortmodes,
// savemodes) and the assemblies of the run alone.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <complex>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "computation/analysis/compute_stability.hpp"
#include "example_translation.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"

namespace {

using namespace computation;

// The assembly of the open model, keeping a copy of every state matrix it
// hands to the eigen solution while `capture` is set: the first `count` of
// `matrices`. A run captured again copies into the matrices of the last one,
// so that the copies of a timed run allocate nothing.
class capturing_assembly final : public stability_assembly {
public:
    explicit capturing_assembly(stability_assembly& inner) : inner_(inner) {}
    bool capture = false;
    std::vector<Eigen::MatrixXd> matrices;
    std::size_t count = 0;

    void keep(const Eigen::MatrixXd& a) {
        if (count < matrices.size()) {
            matrices[count] = a;
        } else {
            matrices.push_back(a);
        }
        ++count;
    }

    structural_configuration configuration(bool blade_only) const override { return inner_.configuration(blade_only); }
    int ndofs() const override { return inner_.ndofs(); }
    int nfree_bearings() const override { return inner_.nfree_bearings(); }
    std::array<int, 2> blade_dof_range() const override { return inner_.blade_dof_range(); }
    int setup_total_system_dims(int n_red) override { return inner_.setup_total_system_dims(n_red); }
    void set_reference_rotor_speed(double rotor_speed) override { inner_.set_reference_rotor_speed(rotor_speed); }
    std::array<double, 3> steady_state_point(int op) const override { return inner_.steady_state_point(op); }
    void assemble_structural_system(int op, int n_red, int n_dofs) override {
        inner_.assemble_structural_system(op, n_red, n_dofs);
        if (capture) keep(inner_.openloop_state_matrix());
    }
    const Eigen::MatrixXd& openloop_state_matrix() const override { return inner_.openloop_state_matrix(); }
    structural_record record(int s) const override { return inner_.record(s); }
    void deallocate_openloop_matrices() override { inner_.deallocate_openloop_matrices(); }

    aerodynamic_state_counts aerodynamic_states(bool blade_only) const override {
        return inner_.aerodynamic_states(blade_only);
    }
    stability_dimensions result_dimensions() const override { return inner_.result_dimensions(); }
    system_state_counts setup_total_system_dims(int n_red, int n_ds, int n_infl) override {
        return inner_.setup_total_system_dims(n_red, n_ds, n_infl);
    }
    void assemble_aeroelastic_system(int op, int n_red, int n_dofs, int n_ds, int n_infl, bool no_io) override {
        inner_.assemble_aeroelastic_system(op, n_red, n_dofs, n_ds, n_infl, no_io);
        if (capture) keep(inner_.openloop_state_matrix());
    }
    const Eigen::MatrixXd& closedloop_state_matrix() const override { return inner_.closedloop_state_matrix(); }
    aeroelastic_record aeroelastic_matrices() const override { return inner_.aeroelastic_matrices(); }
    void deallocate_controller_matrices() override { inner_.deallocate_controller_matrices(); }
    void deallocate_closedloop_matrices() override { inner_.deallocate_closedloop_matrices(); }

private:
    stability_assembly& inner_;
};

struct example_campbell {
    k2bench::example_translation turbine{k2bench::example_operating_points(), k2bench::shape_and_flap_services()};
    total_system system;
    total_system_settings system_settings;
    std::atomic<bool> system_error{false};
    run_flags flags;
    std::unique_ptr<linear_model_stability_assembly> model_assembly;
    std::unique_ptr<capturing_assembly> assembly;
    eigensolution_store store;
    stability_results results;
    k2bench::quiet_worker worker;
    int mode_count = 10;
    const operational_point_table& points = turbine.points;

    example_campbell() {
        // Steady states of every point with the model's own settings.
        if (!turbine.solve_steady_states(turbine.settings)) worker.error = true;
        system_settings.error = &system_error;
        system_settings.verbose = turbine.model.korvalin2.verbose;
        flags.blade_only = false;
        flags.closed_loop = false;
        model_assembly =
            std::make_unique<linear_model_stability_assembly>(*turbine.linear, system, system_settings, flags);
        assembly = std::make_unique<capturing_assembly>(*model_assembly);
    }

    stability_run run() {
        stability_run r;
        r.store = &store;
        r.results = &results;
        r.flags = &flags;
        r.assembly = assembly.get();
        r.worker = &worker;
        r.points = &points;
        r.mode_count = mode_count;
        return r;
    }

    // The state as the steady-state run leaves it: no reference modes, every
    // point's structural matrices still to be formed.
    void reset() {
        store.turbine_reference_valid = false;
        store.blade_reference_valid = false;
        std::vector<structural_matrices_type>& matrices = turbine.linear->structural_matrices;
        for (std::size_t k = 1; k < matrices.size(); ++k) matrices[k].status = 0;
        flags.abort = false;
    }

    // One whole run whose state matrices are kept: the reference step's first.
    const std::vector<Eigen::MatrixXd>& captured() {
        if (assembly->count == 0) {
            numerics::log_capture quiet;
            reset();
            assembly->capture = true;
            compute_stability(run());
            assembly->capture = false;
        }
        return assembly->matrices;
    }
};

example_campbell& example() {
    static example_campbell e;
    return e;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The whole run, then the bare eigen solutions of the state matrices this
// very run assembled (the reference step's and the 22 points'), one after
// the other on the same thread; the counters give the processor times of
// both and their ratio.
void stability_campbell(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    example_campbell& e = example();
    // A run before the timed ones, whose captured matrices the timed runs overwrite.
    e.captured();
    numerics::log_capture quiet;
    double whole = 0.0, bare = 0.0;
    std::vector<std::complex<double>> w, v;
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        e.assembly->count = 0;
        e.assembly->capture = true;
        state.ResumeTiming();
        const double t0 = thread_cpu_seconds();
        compute_stability(e.run());
        const double t1 = thread_cpu_seconds();
        benchmark::DoNotOptimize(e.results.stability_frequencies.data());
        state.PauseTiming();
        e.assembly->capture = false;
        const double t2 = thread_cpu_seconds();
        for (std::size_t i = 0; i < e.assembly->count; ++i) {
            const Eigen::MatrixXd& a = e.assembly->matrices[i];
            const int n = static_cast<int>(a.rows());
            w.resize(static_cast<std::size_t>(n));
            v.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
            numerics::solve_real_eigenproblem(n, a.data(), n, w.data(), v.data(), n);
            benchmark::DoNotOptimize(w.data());
        }
        const double t3 = thread_cpu_seconds();
        whole += t1 - t0;
        bare += t3 - t2;
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["whole_cpu_s"] = whole / runs;
    state.counters["bare_eigen_cpu_s"] = bare / runs;
    state.counters["ratio"] = bare > 0.0 ? whole / bare : 0.0;
    state.counters["points"] = e.points.count;
    state.counters["states"] = static_cast<double>(e.store.rows());
    state.counters["failed"] = e.worker.error ? 1 : 0;
}
BENCHMARK(stability_campbell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The fresh result storage of a run: the eigensolutions of the 22 points
// and the stability results.
void stability_campbell_storage(benchmark::State& state) {
    example_campbell& e = example();
    const int n = static_cast<int>(e.captured().back().rows());
    for (auto _ : state) {
        eigensolution_store store;
        stability_results results;
        allocate_eigensolution_store(store, n, e.points.count);
        init_compute_stability(results, e.points, e.mode_count, e.model_assembly->result_dimensions());
        benchmark::DoNotOptimize(store.eigenvectors.back().data());
    }
}
BENCHMARK(stability_campbell_storage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mode handling of the 22 points on the captured matrices: eigensol
// (solution, residuals, ordering), sortmodes and savemodes, without the
// assembly (the force matrices and condensation of the last point stand in
// for each point's).
void stability_campbell_mode_handling(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    example_campbell& e = example();
    const std::vector<Eigen::MatrixXd>& matrices = e.captured();
    numerics::log_capture quiet;
    // A run that leaves the reference modes and the last point's matrices.
    e.reset();
    compute_stability(e.run());
    const int points = e.points.count;
    const int n = static_cast<int>(matrices.back().rows());
    for (auto _ : state) {
        state.PauseTiming();
        allocate_eigensolution_store(e.store, n, points);
        init_compute_stability(e.results, e.points, e.mode_count, e.assembly->result_dimensions());
        mode_context context = stability_mode_context(*e.assembly, false, e.mode_count, 6.0, 0, false, 0);
        state.ResumeTiming();
        for (int k = 1; k <= points; ++k) {
            eigensol(e.store, k, n, matrices[static_cast<std::size_t>(k)].data(), 0);
            context.point = k;
            sortmodes(e.store, context);
            savemodes(e.store, context, e.results);
        }
        benchmark::DoNotOptimize(e.results.stability_frequencies.data());
    }
}
BENCHMARK(stability_campbell_mode_handling)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The assemblies of the run alone: the reference step's structural system
// of point 1 and the aeroelastic open loop of the 22 points, each point's
// structural matrices formed anew as after the steady states.
void stability_campbell_assembly(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    example_campbell& e = example();
    numerics::log_capture quiet;
    stability_assembly& assembly = *e.model_assembly;
    const structural_configuration configuration = assembly.configuration(false);
    const aerodynamic_state_counts counts = assembly.aerodynamic_states(false);
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
        assembly.setup_total_system_dims(configuration.nphis);
        e.flags.current_point = 1;
        assembly.assemble_structural_system(1, configuration.nphis, configuration.ndofs);
        assembly.setup_total_system_dims(configuration.nphis, counts.n_ds, 0);
        for (int k = 1; k <= e.points.count; ++k) {
            e.flags.current_point = k;
            assembly.assemble_aeroelastic_system(k, configuration.nphis, configuration.ndofs, counts.n_ds, 0, true);
        }
        benchmark::DoNotOptimize(assembly.openloop_state_matrix().data());
    }
    assembly.deallocate_openloop_matrices();
}
BENCHMARK(stability_campbell_assembly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
