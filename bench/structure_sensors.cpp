// The structural sensor families on the example turbine: one later output
// step (blank protocol word) of 300 mbdy and body channels, that is the two
// evaluators' walks, the body lookups, the element kinematics and section
// loads, with and without the text writer's storage of the values.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "example_model.hpp"
#include "scratch_folder.hpp"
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

// The example turbine opened, and a set of the sensors above.
struct sensor_step {
    numerics::log_capture quiet;
    multibody_model model;
    analysis_settings settings;
    // Found from the working folder the benchmark starts in, before the
    // scratch folder becomes the working folder.
    std::filesystem::path example = k2bench::example_dir();
    k2bench::scratch_folder folder{"k2_bench_sensors_"};
    wind_clock clock;
    output_lists lists;
    output_context context{clock, lists};
    output_block_type* set = nullptr;

    sensor_step() {
        k2bench::open_started_model(model, settings, example);
        clock.time_step = 0.02;
        clock.time = 0.02;
        context.structure = &model.structure;
        context.topology = model.topology.get();
        context.bearing_sensors = &model.constraints.bearing_sensors;
        context.named_variables = &model.constraints.named_variables;
        set = &append_output_set(lists.output_sets);
        set->filename = "sensors";
        add_sensors(*set);
        number_active_sensors(*set);
    }
    void evaluate(std::string_view word) {
        evaluate_body_sensors(context, word, *set, false);
        evaluate_mbdy_sensors(context, word, *set, false);
    }
};

// Into an open text writer (its buffer is written every 3000 steps).
void BM_StructureSensorStep(benchmark::State& state) {
    sensor_step step;
    if (step.set->nchannels != 300) state.SkipWithError("the sensor lines did not give 300 channels");
    const output_value_type blank{};
    write_sensor_output(1, blank, "open", *step.set, step.context);
    write_sensor_output(1, blank, "newstep", *step.set, step.context);
    step.evaluate("1");
    for (auto _ : state) {
        write_sensor_output(1, blank, "newstep", *step.set, step.context);
        step.evaluate("");
    }
    write_sensor_output(1, blank, "close", *step.set, step.context);
    state.SetItemsProcessed(state.iterations() * step.set->nchannels);
}
BENCHMARK(BM_StructureSensorStep)->Unit(benchmark::kMicrosecond);

// The evaluators alone: the set's writer is not open, so it keeps nothing.
void BM_StructureSensorEvaluation(benchmark::State& state) {
    sensor_step step;
    if (step.set->nchannels != 300) state.SkipWithError("the sensor lines did not give 300 channels");
    for (auto _ : state) step.evaluate("");
    state.SetItemsProcessed(state.iterations() * step.set->nchannels);
}
BENCHMARK(BM_StructureSensorEvaluation)->Unit(benchmark::kMicrosecond);

}  // namespace
