// The structural sensor families on the example turbine: one later output
// step (blank protocol word) of 300 mbdy and body channels into an open text
// writer, that is the two evaluators' walks, the body lookups, the element
// kinematics and section loads, and the values' storage.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "example_model.hpp"
#include "multibody/output/body_sensors.hpp"
#include "multibody/output/mbdy_sensors.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"

namespace {

using namespace multibody;

struct bench_folder {
    std::filesystem::path path;
    std::filesystem::path saved = std::filesystem::current_path();
    bench_folder() {
        path = std::filesystem::temp_directory_path() / ("k2_bench_sensors_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }
    ~bench_folder() {
        std::filesystem::current_path(saved);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

command_line_type line_of(const std::string& text) {
    command_line_type line;
    split_into_words(text, line);
    return line;
}

// 100 sensors of three channels: tower loads, blade point states and
// cross-section rotations (mbdy), and body section loads and node states.
void add_sensors(output_block_type& set) {
    command_file_type file;
    file.name = "bench.kmf";
    const auto mbdy = [&](const std::string& text) { read_mbdy_sensor(line_of(text), file, set); };
    const auto body = [&](const std::string& text) { read_body_sensor(line_of(text), file, set); };
    for (int e = 1; e <= 10; ++e) {
        mbdy("mbdy forcevec tower " + std::to_string(e) + " 1 tower");
        mbdy("mbdy momentvec tower " + std::to_string(e) + " 2 global");
    }
    for (int e = 1; e <= 18; ++e) {
        mbdy("mbdy state pos blade1 " + std::to_string(e) + " 0.5 hub1");
        mbdy("mbdy state_rot eulerang_xyz blade1 " + std::to_string(e) + " 1.0 hub1");
    }
    for (int e = 1; e <= 18; ++e) {
        body("body momentvec 8 " + std::to_string(e) + " 1 2");
        body("body forcevec 9 " + std::to_string(e) + " 2 3");
    }
    for (int e = 1; e <= 8; ++e) body("body node_state vel blade2 " + std::to_string(e) + " 0.5 2");
}

void BM_StructureSensorStep(benchmark::State& state) {
    numerics::log_capture quiet;
    multibody_model model;
    analysis_settings settings;
    k2bench::open_started_model(model, settings, k2bench::example_dir());
    bench_folder folder;

    wind_clock clock;
    clock.time_step = 0.02;
    clock.time = 0.02;
    output_lists lists;
    output_context context(clock, lists);
    context.structure = &model.structure;
    context.topology = model.topology.get();
    context.bearing_sensors = &model.constraints.bearing_sensors;
    context.named_variables = &model.constraints.named_variables;

    output_block_type& set = append_output_set(lists.output_sets);
    set.filename = "sensors";
    add_sensors(set);
    number_active_sensors(set);
    if (set.nchannels != 300) state.SkipWithError("the sensor lines did not give 300 channels");
    const output_value_type blank{};
    write_sensor_output(1, blank, "open", set, context);
    write_sensor_output(1, blank, "newstep", set, context);
    evaluate_body_sensors(context, "1", set, false);
    evaluate_mbdy_sensors(context, "1", set, false);
    for (auto _ : state) {
        write_sensor_output(1, blank, "newstep", set, context);
        evaluate_body_sensors(context, "", set, false);
        evaluate_mbdy_sensors(context, "", set, false);
    }
    write_sensor_output(1, blank, "close", set, context);
    state.SetItemsProcessed(state.iterations() * set.nchannels);
}
BENCHMARK(BM_StructureSensorStep)->Unit(benchmark::kMicrosecond);

}  // namespace
