#pragma once
// Turbulence files written by the tests: Mann boxes and Tarv polar files in
// their little-endian binary layouts.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace k2test {

inline void put_bytes(std::string& out, const void* data, std::size_t n) {
    // The machine is little-endian (checked by the box reader tests through
    // known values), so the in-memory bytes are the file's bytes.
    out.append(static_cast<const char*>(data), n);
}

// A box of n_u records of n_v n_w reals, value(plane, j, k) (1-based), vertical
// index fastest.
inline void write_mann_box(const std::filesystem::path& path, int n_u, int n_v, int n_w,
                           const std::function<float(int, int, int)>& value) {
    std::string bytes;
    bytes.reserve(4 * static_cast<std::size_t>(n_u) * n_v * n_w);
    for (int i = 1; i <= n_u; ++i) {
        for (int j = 1; j <= n_v; ++j) {
            for (int k = 1; k <= n_w; ++k) {
                const float v = value(i, j, k);
                put_bytes(bytes, &v, 4);
            }
        }
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct tarv_file_spec {
    int n_radial = 2;
    int n_azimuth = 8;
    int n_series = 17;            // 1 + n_radial n_azimuth for a valid file
    int n_steps = 100;
    int divisor = 1;
    std::vector<float> radii{2.0f, 4.0f};
    float time_step = 0.125f;
    float mean_wind = 10.0f;
    float intensity = 0.1f;
    float length_scale = 340.2f;
    std::string text = "test turbulence";
    // sample(step, series), both 1-based
    std::function<std::int16_t(int, int)> sample = [](int step, int series) {
        return static_cast<std::int16_t>(step + series);
    };
    long long cut_bytes = 0;      // bytes left off the end (a truncated file)
};

inline void write_tarv_file(const std::filesystem::path& path, const tarv_file_spec& s) {
    std::string bytes;
    const std::int16_t words[5] = {1, 2, 3, 4, 5};
    put_bytes(bytes, words, sizeof words);
    std::string text = s.text;
    text.resize(40, ' ');
    bytes += text;
    const std::int16_t counts[5] = {static_cast<std::int16_t>(s.n_radial), static_cast<std::int16_t>(s.n_azimuth),
                                    static_cast<std::int16_t>(s.n_series), static_cast<std::int16_t>(s.n_steps),
                                    static_cast<std::int16_t>(s.divisor)};
    put_bytes(bytes, counts, sizeof counts);
    for (float r : s.radii) put_bytes(bytes, &r, 4);
    const float reals[4] = {s.time_step, s.mean_wind, s.intensity, s.length_scale};
    put_bytes(bytes, reals, sizeof reals);
    for (int step = 1; step <= s.n_steps; ++step) {
        for (int j = 1; j <= s.n_series; ++j) {
            const std::int16_t v = s.sample(step, j);
            put_bytes(bytes, &v, 2);
        }
    }
    bytes.resize(bytes.size() - static_cast<std::size_t>(s.cut_bytes));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace k2test
