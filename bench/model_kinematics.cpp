// The linear model of the example 5 MW turbine with 25 operational points:
// translation with its work storage (structural matrices of every point,
// motion matrices, derivative storage), and one deflection update of the
// rotor with its derivatives, as the steady-state iteration does it.
//
// The argument is the blade refinement: 1 is the example as written (18 blade
// elements), 2 and 4 split every blade element into two and four.
//
// Counters: bytes_held = the arrays of the linear model; peak_rss = the
// process's peak resident memory after the run (all benchmarks before it
// included, so run one refinement at a time for its own peak).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "computation/model/element_systems_update.hpp"
#include "computation/model/model_storage.hpp"
#include "computation/model/model_translator.hpp"
#include "example_model.hpp"
#include "numerics/log.hpp"

namespace {

namespace fs = std::filesystem;

using k2bench::example_dir;

// The example's model file with blade1's nodes on a uniform distribution of
// 18 * refine elements, in a scratch folder that links the example's data.
fs::path refined_model(int refine) {
    if (refine == 1) return example_dir() / "turbine_5mw.kmf";
    const fs::path dir = fs::temp_directory_path() / ("k2_bench_blade_x" + std::to_string(refine));
    fs::create_directories(dir);
    fs::remove(dir / "data");
    fs::create_directory_symlink(example_dir() / "data", dir / "data");
    std::ifstream in(example_dir() / "turbine_5mw.kmf");
    std::ostringstream text;
    std::string line;
    bool blade = false;
    while (std::getline(in, line)) {
        if (line.find("name        blade1") != std::string::npos) blade = true;
        if (blade && line.find("node_distribution c2_def") != std::string::npos) {
            line = "    node_distribution uniform " + std::to_string(18 * refine + 1) + " ;";
            blade = false;
        }
        text << line << '\n';
    }
    std::ofstream(dir / "turbine_5mw.kmf") << text.str();
    return dir / "turbine_5mw.kmf";
}

// 25 points from 3 to 27 m/s: rated speed 12.1 rpm from 11.4 m/s, pitched
// above it (pitch stored in rad with the sign reversed).
computation::operational_point_table points_25() {
    computation::operational_point_table table;
    table.count = 25;
    table.points.setZero(3, 25);
    const double pi = 3.1415927410125732;
    for (int i = 0; i < 25; ++i) {
        const double wind = 3.0 + i;
        const double pitch_deg = wind > 11.4 ? 0.8 * (wind - 11.4) + 0.1 * (wind - 11.4) * (wind - 11.4) : 0.0;
        const double rpm = wind > 11.4 ? 12.1 : 6.9 + (12.1 - 6.9) * (wind - 3.0) / 8.4;
        table.points(0, i) = wind;
        table.points(1, i) = -pitch_deg * pi / 180.0;
        table.points(2, i) = rpm * pi / 30.0;
    }
    return table;
}

struct opened_example {
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    computation::operational_point_table points = points_25();

    explicit opened_example(int refine) {
        const fs::path file = refined_model(refine);
        k2bench::open_started_model(model, settings, file.parent_path(), file.filename().string());
    }
};

double peak_rss_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0.0;
            status >> kib;
            return kib * 1024.0;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0.0;
}

void translate_with_work_storage(benchmark::State& state) {
    numerics::log_capture quiet;
    opened_example example(static_cast<int>(state.range(0)));
    std::size_t held = 0;
    int dofs = 0;
    for (auto _ : state) {
        std::unique_ptr<computation::linear_model> lm =
            computation::velk2_model_translation(example.model, example.points, example.settings);
        if (!lm) {
            state.SkipWithError("translation failed");
            return;
        }
        held = computation::linear_model_bytes(*lm);
        dofs = lm->dimensions.ndofs;
        benchmark::DoNotOptimize(lm.get());
    }
    state.counters["ndofs"] = dofs;
    state.counters["bytes_held"] = benchmark::Counter(static_cast<double>(held), benchmark::Counter::kDefaults,
                                                      benchmark::Counter::kIs1024);
    state.counters["peak_rss"] =
        benchmark::Counter(peak_rss_bytes(), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(translate_with_work_storage)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

void rotor_update_with_derivatives(benchmark::State& state) {
    numerics::log_capture quiet;
    opened_example example(static_cast<int>(state.range(0)));
    std::unique_ptr<computation::linear_model> lm =
        computation::velk2_model_translation(example.model, example.points, example.settings);
    if (!lm) {
        state.SkipWithError("translation failed");
        return;
    }
    // Small increments, as near convergence of the steady-state iteration.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-1e-4, 1e-4);
    Eigen::VectorXd dq(lm->substructure(3).ndofs);
    for (Eigen::Index i = 0; i < dq.size(); ++i) dq(i) = value(rng);
    for (auto _ : state) {
        computation::update_element_systems_and_states(*lm, 3, 1, dq);
        benchmark::DoNotOptimize(lm->substructure(3).state[1].tip_position.data());
    }
    state.counters["blade_dofs"] = lm->substructure(3).ndofs;
}
BENCHMARK(rotor_update_with_derivatives)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
