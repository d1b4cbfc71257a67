// Frames per second the movie recorder writes at the view's default size,
// 640 x 912, with the options the view uses: Cinepak ("CVID"), 30 frames per
// second, every frame a key frame. The frames are synthetic (a moving colour
// pattern in the read-back layout), so the figure is the encoder's and the
// muxer's cost without the OpenGL read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "application/view/avi_recorder.hpp"

namespace {

void recorder_frames(benchmark::State& state) {
    const int width = 640;
    const int height = 912;
    const int stride = (3 * width + 3) / 4 * 4;
    const auto folder = std::filesystem::temp_directory_path() / "k2_bench_avi_recorder";
    std::filesystem::create_directories(folder);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride) * height);
    application::avi_recorder_reference movie;
    application::avi_create_movie(movie, (folder / "bench").string(), "CVID", 30, height, width);
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = frame.data() + static_cast<std::size_t>(y) * stride + 3 * x;
                p[0] = static_cast<std::uint8_t>(94 + (y > height / 2 ? 60 : 0));
                p[1] = static_cast<std::uint8_t>((x + 4 * k) & 0xff);
                p[2] = static_cast<std::uint8_t>((x * y / 64 + k) & 0xff);
            }
        }
        ++k;
        state.ResumeTiming();
        if (application::avi_add_frame_pixels(movie, frame.data(), stride) != 0) {
            state.SkipWithError("the frame was not written");
            break;
        }
    }
    application::avi_close_movie(movie);
    std::filesystem::remove_all(folder);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(recorder_frames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
