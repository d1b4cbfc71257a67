// Frames per second the movie recorder writes at the view's default size,
// 640 x 912, with the options the view uses: Cinepak ("CVID"), 30 frames per
// second, every frame a key frame. One iteration is a whole movie of 24
// frames, from the first frame to the closed file. The frames are a
// view-like picture (background colour, a shaded grey tower and a moving
// disk) in the read-back layout, so the figure is the coding and writing cost without the OpenGL read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "application/view/avi_recorder.hpp"

namespace {

constexpr int width = 640;
constexpr int height = 912;
constexpr int frames_per_movie = 24;

std::vector<std::uint8_t> view_like_frame(int k, int stride) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = frame.data() + static_cast<std::size_t>(y) * stride + 3 * x;
            const int dx = x - 320;
            const int dy = y - 700 - 4 * k;
            const bool body = (x > 290 && x < 350 && y < 700) || dx * dx + dy * dy < 120 * 120;
            p[0] = static_cast<std::uint8_t>(body ? 120 + x / 8 : 142);   // blue
            p[1] = static_cast<std::uint8_t>(body ? 120 + x / 8 : 115);   // green
            p[2] = static_cast<std::uint8_t>(body ? 125 + x / 8 : 94);    // red
        }
    }
    return frame;
}

void recorder_frames(benchmark::State& state) {
    const int stride = (3 * width + 3) / 4 * 4;
    const auto folder = std::filesystem::temp_directory_path() / "k2_bench_avi_recorder";
    std::filesystem::create_directories(folder);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < frames_per_movie; ++k) frames.push_back(view_like_frame(k, stride));
    for (auto _ : state) {
        application::avi_recorder_reference movie;
        application::avi_create_movie(movie, (folder / "bench").string(), "CVID", 30, height, width);
        for (const auto& frame : frames) {
            if (application::avi_add_frame_pixels(movie, frame.data(), stride) != 0) {
                state.SkipWithError("a frame was not written");
                break;
            }
        }
        application::avi_close_movie(movie);
    }
    std::filesystem::remove_all(folder);
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frames_per_movie, benchmark::Counter::kIsRate);
}

BENCHMARK(recorder_frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
