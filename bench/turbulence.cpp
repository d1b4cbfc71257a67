// Turbulence evaluation at rotor-disc points with the buffer in memory: a Mann
// box set of three 512 x 32 x 32 boxes (buffered, 500 planes) and Tarv files
// of 10 rings x 16 azimuth positions. The files are written to a scratch
// folder first; the first evaluation (buffer read) is made before timing.
// Target: at least one million evaluations per second per core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "multibody/wind/mann_initialisation.hpp"
#include "multibody/wind/mann_turbulence.hpp"
#include "multibody/wind/tarv_turbulence.hpp"
#include "numerics/log.hpp"

namespace {

namespace fs = std::filesystem;

// The folder's name carries the process id, so two runs at the same time keep apart. Within one
// run every scratch has the same path and its destructor deletes the whole folder, so two of them
// must not be alive together. Each benchmark declares it first, which makes it the last local to
// be destroyed.
struct scratch {
    fs::path path = fs::temp_directory_path() / ("k2_bench_turbulence_" + std::to_string(::getpid()));
    scratch() { fs::create_directories(path); }
    ~scratch() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Adds the value's bytes in the machine's own byte order. The argument's type fixes the field
// width, two bytes for std::int16_t and four for float, so callers cast to the type the file
// needs.
template <class T>
void append(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// 2000 points spread over a rotor disc of 63 m radius (a golden-angle spiral).
std::vector<multibody::wind_vector> disc_points() {
    std::vector<multibody::wind_vector> points;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        // The square root gives each point an equal share of the disc's area; a radius linear in i
        // would crowd the centre. The half step keeps points off the centre and the rim: i = 0
        // gives about 1.0 m and i = 1999 about 62.99 m.
        const double r = 63.0 * std::sqrt((i + 0.5) / n);
        const double a = i * 2.399963229728653;
        points.push_back({0.0f, static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    return points;
}

// Writes bare floats without a header, so a reader has to know the dimensions. A box of 512 x 32 x
// 32 is 524288 values, or 2 MiB. The values are independent normal noise, which costs the same to
// look up as a real field.
void write_mann_box(const fs::path& path, int n_u, int n_v, int n_w, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::string bytes;
    // The cast comes before the multiplications, so the whole product is formed in 64 bits.
    for (long long i = 0; i < static_cast<long long>(n_u) * n_v * n_w; ++i) append(bytes, normal(engine));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the initialisation opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds a header of 116 bytes (10 + 40 + 10 + 40 + 16) followed by 2000 x 161 = 322000 two-byte
// samples. The field order and widths are the file format, so a changed type here shifts
// everything behind it.
void write_tarv_file(const fs::path& path, unsigned seed) {
    const std::int16_t n_radial = 10, n_azimuth = 16, n_series = 1 + 10 * 16, n_steps = 2000, divisor = 1000;
    std::string bytes;
    for (int i = 0; i < 5; ++i) append(bytes, std::int16_t{0});
    bytes += std::string(40, ' ');
    for (std::int16_t v : {n_radial, n_azimuth, n_series, n_steps, divisor}) append(bytes, v);
    for (int r = 1; r <= n_radial; ++r) append(bytes, 7.0f * static_cast<float>(r));
    for (float v : {0.125f, 10.0f, 0.1f, 340.2f}) append(bytes, v);
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> uniform(-2000, 2000);
    // Both 16-bit factors are promoted to int, so the product 322000 does not wrap.
    for (int i = 0; i < n_steps * n_series; ++i) append(bytes, static_cast<std::int16_t>(uniform(engine)));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BM_MannEvaluation(benchmark::State& state) {
    scratch dir;
    multibody::mann_input_type input;
    for (int c = 0; c < 3; ++c) {
        input.filename(c) = (dir.path / ("box_" + std::to_string(c) + ".bin")).string();
        // Each component gets its own seed, so the three boxes differ yet repeat from run to run.
        write_mann_box(input.filename(c), 512, 32, 32, 5u + c);
    }
    // These counts must match the dimensions passed to write_mann_box, since the file does not
    // carry them.
    input.box_points = {512, 32, 32};
    input.box_spacing = {4.0f, 4.0f, 4.0f};
    input.component_used = {true, true, true};
    multibody::mann_state_type box;
    multibody::turbulence_context context;
    context.wsp = 10.0;
    context.tint = 0.1;
    context.deltat = 0.02;
    context.time_stop = 100.0;
    numerics::log_capture quiet;
    multibody::init_mann_turbulence(&input, box, context.tint, context.time_stop, 0.0, context);
    const auto points = disc_points();
    multibody::wind_vector f{};
    multibody::compute_mann_turbulence(points[0], input, box, 50.0, 10.0, 400.0, f);  // reads the buffer
    std::size_t i = 0;
    for (auto _ : state) {
        // Only the point changes between iterations; the other arguments equal those of the
        // untimed call above.
        multibody::compute_mann_turbulence(points[i], input, box, 50.0, 10.0, 400.0, f);
        benchmark::DoNotOptimize(f);
        // The index wraps from 1999 to 0 by a comparison, which spares the timed loop a division.
        i = i + 1 == points.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MannEvaluation);

void BM_TarvEvaluation(benchmark::State& state) {
    scratch dir;
    multibody::tarv_turbulence_state tarv;
    for (int k = 0; k < 3; ++k) {
        // Indexing the literal picks one letter, so k = 0 gives tarv_u.bin.
        tarv.filename[k] = (dir.path / (std::string("tarv_") + "uvw"[k] + ".bin")).string();
        write_tarv_file(tarv.filename[k], 17u + k);
    }
    multibody::turbulence_context context;
    context.wsp = 10.0;
    context.tint = 0.1;
    context.deltat = 0.02;
    context.time_stop = 100.0;
    numerics::log_capture quiet;
    multibody::init_tarv_turbulence(tarv, context);
    const auto points = disc_points();
    multibody::wind_vector f{};
    std::size_t i = 0;
    for (auto _ : state) {
        multibody::compute_tarv_turbulence(points[i], tarv, 50.0, 10.0, 400.0, f);
        benchmark::DoNotOptimize(f);
        i = i + 1 == points.size() ? 0 : i + 1;
    }
    // One iteration is one evaluation, so the reported items per second can be held directly
    // against the target.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TarvEvaluation);

}  // namespace
