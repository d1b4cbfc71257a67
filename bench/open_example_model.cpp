// Opening the example 5 MW turbine.
//
// open_example_model: the multibody library's open: the model file is read
// and the start-up builds the structure, the rotor, the links and the body
// matrices.
//
// open_example_as_program: the program's open of the same model beside the
// library's, in one run: after the library's open the shell reads the
// operational data, translates the model into the linear model with its work
// storage and prepares the dynamic-stall data. Targets: the program's open
// costs at most three times the library's, and the process's resident memory
// with the model open stays within 60 MB (counters rss_mb, peak_rss_mb,
// measured on the first open of the process).
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "computation/aerodynamics/model_dynamic_stall.hpp"
#include "computation/model/model_translator.hpp"
#include "example_translation.hpp"
#include "numerics/log.hpp"

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0.0;
}

// What the shell keeps of an opened model.
struct program_model {
    multibody::multibody_model multibody;
    multibody::analysis_settings settings;
    computation::operational_point_table points;
    std::unique_ptr<computation::linear_model> linear;
};

// The program's open after the library's: the operational data (as the
// shell stores them: pitch in rad with the file's sign reversed, speed in
// rad/s), the translation with the shell's services, the dynamic-stall data,
// in the model's folder. False when a step failed.
bool open_as_program(program_model& m, const std::filesystem::path& dir) {
    k2bench::open_started_model(m.multibody, m.settings, dir);
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::vector<k2bench::example_point> table = k2bench::example_operating_points();
    m.points.count = static_cast<int>(table.size());
    m.points.points.resize(3, m.points.count);
    for (int k = 0; k < m.points.count; ++k) {
        const k2bench::example_point& p = table[static_cast<std::size_t>(k)];
        m.points.points.col(k) << p.wind, -p.pitch * k2bench::settings_pi / 180.0, p.speed * k2bench::settings_pi / 30.0;
    }
    m.linear = computation::velk2_model_translation(m.multibody, m.points, m.settings,
                                                    k2bench::shape_and_flap_services());
    const bool ok = m.points.count > 0 && m.linear && computation::initial_ds_data(*m.linear);
    std::filesystem::current_path(saved);
    return ok;
}

void open_example_as_program(benchmark::State& state) {
    const std::filesystem::path model_dir = k2bench::example_dir();
    double library = 0.0, program = 0.0, rss = 0.0, peak = 0.0;
    bool failed = false;
    for (auto _ : state) {
        numerics::log_capture quiet;
        const double t0 = thread_cpu_seconds();
        {
            multibody::multibody_model model;
            multibody::analysis_settings settings;
            k2bench::open_started_model(model, settings, model_dir);
            benchmark::DoNotOptimize(model.structure.n_bodies);
        }
        const double t1 = thread_cpu_seconds();
        auto opened = std::make_unique<program_model>();
        failed = !open_as_program(*opened, model_dir) || failed;
        const double t2 = thread_cpu_seconds();
        if (rss == 0.0) {
            rss = status_mb("VmRSS");
            peak = status_mb("VmHWM");
        }
        library += t1 - t0;
        program += t2 - t1;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["library_cpu_s"] = library / runs;
    state.counters["program_cpu_s"] = program / runs;
    state.counters["ratio"] = library > 0.0 ? program / library : 0.0;
    state.counters["rss_mb"] = rss;
    state.counters["peak_rss_mb"] = peak;
    state.counters["failed"] = failed ? 1 : 0;
}
// First, so that its memory is that of a process that has opened nothing else.
BENCHMARK(open_example_as_program)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void open_example_model(benchmark::State& state) {
    const std::filesystem::path model_dir = k2bench::example_dir();
    for (auto _ : state) {
        numerics::log_capture quiet;
        multibody::multibody_model model;
        multibody::analysis_settings settings;
        k2bench::open_started_model(model, settings, model_dir);
        benchmark::DoNotOptimize(model.structure.n_bodies);
    }
}
BENCHMARK(open_example_model)->Unit(benchmark::kMillisecond);

}  // namespace
