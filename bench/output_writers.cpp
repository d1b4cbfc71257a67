// The result writers of the output sets: one output step of 300 channels into
// the text writer (the buffer flushes every 3000 steps, amortised over the
// steps), and the close of a 300 x 3000 window by the binary and Tarv writers
// (scaling to 16 bits and writing both files).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.hpp"
#include "multibody/wind/wind_model.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"
#include "multibody/output/sensor_output.hpp"

namespace {

using namespace multibody;

constexpr int channels = 300;
// Serves both as the last_step given to a set and as the number of steps close_window writes, so
// the two stay equal.
constexpr int scans = 3000;

// Appends a set to the list and returns a reference into it, which is dead once output_sets is
// cleared. The format doubles as the file name. The sensors are numbered last, after the list has
// grown to its 300 entries.
output_block_type& make_set(output_lists& lists, const std::string& format, int last_step) {
    output_block_type& set = append_output_set(lists.output_sets);
    grow_sensor_list(set, channels);
    set.data_format = format;
    set.filename = format;
    set.last_step = last_step;
    number_active_sensors(set);
    return set;
}

output_value_type value_of(int k, double v) { return {"channel description", "ch" + std::to_string(k), "kN", v}; }

void BM_AsciiStep300Channels(benchmark::State& state) {
    // Declared before the lists and the context, so it is destroyed after them and its files are
    // removed last.
    k2bench::scratch_folder folder("k2_bench_output_");
    wind_clock clock;
    clock.time_step = 0.02;
    output_lists lists;
    output_context context(clock, lists);
    output_block_type& set = make_set(lists, "velk_ascii", 0);
    const output_value_type blank{};
    // The call order is open, then newstep before each step's values, then close. The first step
    // passes "1" with each channel, unlike the later ones, so it is written here, ahead of the
    // timing.
    write_sensor_output(1, blank, "open", set, context);
    write_sensor_output(1, blank, "newstep", set, context);
    for (int k = 1; k <= channels; ++k) write_sensor_output(k, value_of(k, k), "1", set, context);
    // Values of 64 steps, prepared outside the timed loop and used in turn.
    std::vector<double> values(64 * channels);
    // Element i belongs to row i / 300: row 1, channel 1 is i = 300, giving 1000 sin(2.1), about
    // 863. All values stay within +-1000.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0e3 * std::sin(0.001 * static_cast<double>(i * 7));
    // One object is reused and only its number changes, which keeps string building out of the
    // timed loop. Its name therefore stays "ch1" for every channel.
    output_value_type v = value_of(1, 0.0);
    std::size_t step = 0;
    for (auto _ : state) {
        // Rows run from 0 to 63 and then repeat: the 65th step reads row 0 again, and the last row
        // ends at element 19199 of 19200.
        const double* row = values.data() + (step++ % 64) * channels;
        write_sensor_output(1, blank, "newstep", set, context);
        for (int k = 1; k <= channels; ++k) {
            v.value = row[k - 1];
            write_sensor_output(k, v, "", set, context);
        }
    }
    write_sensor_output(1, blank, "close", set, context);
    state.SetItemsProcessed(state.iterations() * channels);
}
BENCHMARK(BM_AsciiStep300Channels)->Unit(benchmark::kMicrosecond);

// Each iteration builds and fills a new set with the timer stopped and times the close call alone.
// The file names repeat, so every iteration writes under the same names in the one folder.
void close_window(benchmark::State& state, const std::string& format) {
    k2bench::scratch_folder folder("k2_bench_output_");
    wind_clock clock;
    clock.time_step = 0.02;
    for (auto _ : state) {
        state.PauseTiming();
        output_lists lists;
        output_context context(clock, lists);
        output_block_type& set = make_set(lists, format, scans);
        const output_value_type blank{};
        write_sensor_output(1, blank, "open", set, context);
        output_value_type v = value_of(1, 0.0);
        for (int s = 1; s <= scans; ++s) {
            write_sensor_output(1, blank, "newstep", set, context);
            for (int k = 1; k <= channels; ++k) {
                v.value = 1.0e3 * std::sin(0.001 * static_cast<double>(s * k));
                write_sensor_output(k, v, s == 1 ? "1" : "", set, context);
            }
        }
        state.ResumeTiming();
        write_sensor_output(1, blank, "close", set, context);
        state.PauseTiming();
        // Frees the set's storage while the timer is still stopped; left to the end of the scope,
        // that would fall in the timed part. The reference `set` must not be used after this.
        lists.output_sets.clear();
        // The timer has to run again here, since the next iteration begins with PauseTiming.
        state.ResumeTiming();
    }
}

void BM_BinaryClose300x3000(benchmark::State& state) { close_window(state, "velk_binary"); }
void BM_TarvClose300x3000(benchmark::State& state) { close_window(state, "tarv_int"); }
// The count is fixed because the timed part says nothing of the untimed filling, 900000 channel
// writes per iteration.
BENCHMARK(BM_BinaryClose300x3000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TarvClose300x3000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
