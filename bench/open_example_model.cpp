// Opening the example 5 MW turbine the way the shell does: the model file is
// read and the start-up builds the structure, the rotor, the links and the
// body matrices.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "numerics/log.hpp"

namespace {

void open_example_model(benchmark::State& state) {
    const std::filesystem::path model_dir =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "turbine_5mw";
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(model_dir);
    for (auto _ : state) {
        numerics::log_capture quiet;
        multibody::multibody_model model;
        multibody::analysis_settings settings;
        multibody::open_main_command_file(model, settings, "turbine_5mw.kmf", "bench");
        multibody::init_model(model);
        benchmark::DoNotOptimize(model.structure.n_bodies);
    }
    std::filesystem::current_path(saved);
}
BENCHMARK(open_example_model)->Unit(benchmark::kMillisecond);

}  // namespace
