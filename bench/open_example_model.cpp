// Opening the example 5 MW turbine the way the shell does: the model file is
// read and the start-up builds the structure, the rotor, the links and the
// body matrices.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "example_model.hpp"
#include "numerics/log.hpp"

namespace {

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
