// Peak resident memory of structural modal runs of the example 5 MW turbine
// over three rotor speeds (0 to 12.1 rpm): a run of 20 modes, and the same
// run followed by one of 32767 modes, more than the example's reduced
// coordinates can give, which is refused. A refused run must not size its
// stores for the count it asked for. Target: the refused run's peak lies
// within 60 MB of the 20-mode run's.
//
// Each case runs in a process of its own, forked before anything is
// allocated, so that its peak (the kernel's high-water mark of the resident
// set, ru_maxrss) is its own and not that of an earlier case. The counters
// are in MB: `peak_MB` of the case, and for the refused case also
// `refused_added_MB`, what the refused run added to the peak of the run before it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "computation/analysis/compute_modal.hpp"
#include "example_translation.hpp"
#include "numerics/log.hpp"

namespace {

using namespace computation;

double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

// What a case's process reports: its peak after the 20-mode run, its peak at
// the end, and whether every run went as it should.
struct memory_report {
    double after_first = 0.0;
    double at_end = 0.0;
    int ok = 0;
};

// In this process: the example translated, a 20-mode run over three rotor
// speeds, then (when `refused_modes` > 0) a run of that many modes.
memory_report run_case(int refused_modes) {
    memory_report report;
    k2bench::example_translation turbine;
    total_system system;
    total_system_settings settings;
    std::atomic<bool> system_error{false};
    settings.error = &system_error;
    run_flags flags;
    linear_model_assembly assembly(*turbine.linear, system, settings, flags);
    eigensolution_store store;
    modal_results results;
    k2bench::quiet_worker worker;

    modal_run run;
    run.store = &store;
    run.results = &results;
    run.flags = &flags;
    run.assembly = &assembly;
    run.worker = &worker;
    run.point_count = 3;
    run.versus_wind = false;
    run.mode_count = 20;
    run.max_rotor_speed = 12.1 * k2bench::settings_pi / 30.0;

    numerics::log_capture quiet;
    compute_modal(run);
    bool ok = !worker.error && results.mode_count == 20;
    report.after_first = peak_resident_mb();
    if (refused_modes > 0) {
        run.mode_count = refused_modes;
        compute_modal(run);
        // Refused, and the results of the run before are still there.
        ok = ok && worker.error && results.mode_count == 20;
    }
    report.at_end = peak_resident_mb();
    report.ok = ok ? 1 : 0;
    return report;
}

// run_case in a child process; nothing when the child failed.
std::optional<memory_report> run_case_in_child(int refused_modes) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(pipe_ends[0]);
        const memory_report report = run_case(refused_modes);
        const bool written = write(pipe_ends[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
        _exit(written ? 0 : 1);
    }
    close(pipe_ends[1]);
    memory_report report;
    const bool read_all = read(pipe_ends[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.ok != 1) return std::nullopt;
    return report;
}

void measure(benchmark::State& state, int refused_modes) {
    std::optional<memory_report> report;
    for (auto _ : state) report = run_case_in_child(refused_modes);
    if (!report) {
        state.SkipWithError("the case's process failed");
        return;
    }
    state.counters["peak_MB"] = report->at_end;
    if (refused_modes > 0) state.counters["refused_added_MB"] = report->at_end - report->after_first;
}

void BM_structural_run_20_modes(benchmark::State& state) { measure(state, 0); }
void BM_structural_run_20_modes_then_refused_32767_modes(benchmark::State& state) { measure(state, 32767); }

}  // namespace

BENCHMARK(BM_structural_run_20_modes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_structural_run_20_modes_then_refused_32767_modes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
