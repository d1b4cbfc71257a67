/*
 * Turns three files of sampled wind, one per velocity component on a polar grid of rings and
 * azimuth positions, into fluctuations at a given point and time. The command reader stores the
 * file names and scaling ratios. Initialisation then checks the files, derives a mean and a scale
 * factor per component from the centre series, and loads the first time window of samples into a
 * shared buffer. Evaluation converts the point to a delay time, an angle and a radius, moves a
 * component's window forward if that time lies beyond it, and interpolates between eight samples.
 * Initialisation must succeed before evaluation gives anything, and the files stay open from then
 * until the closing call.
 */
#include "multibody/wind/tarv_turbulence.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "multibody/command/reader_support.hpp"
#include "numerics/constants.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"

namespace multibody {

namespace {

// Limit on the horizontal correction loop in init_tarv_turbulence; reaching it without settling
// makes the initialisation fail.
constexpr int max_correction_rounds = 100;
// Five 16-bit words (10), the text (40), five 16-bit counts (10) and four 32-bit reals (16) add up
// to 76 bytes. The radii stand between the counts and the reals, so both the size check and
// step_offset add 4 bytes per ring.
constexpr std::streamoff fixed_header_bytes = 76;  // header without the radii

// One file's header as read, before it enters the state.
struct tarv_header {
    // Kept and passed on to the state, but neither checked nor used in a calculation here.
    std::array<std::int16_t, 5> words{};
    std::string text;
    // n_series counts one centre series plus one for each pair of ring and azimuth position.
    // sample_divisor converts the stored 16-bit integers to speeds.
    int n_radial = 0, n_azimuth = 0, n_series = 0, n_steps = 0, sample_divisor = 0;
    std::vector<float> radii;
    float time_step = 0.0f, mean_wind = 0.0f, turbulence_intensity = 0.0f, length_scale = 0.0f;
};

// Cuts or pads the name to exactly word_length characters, so the log line has a fixed width.
std::string padded_name(const std::string& name) {
    std::string text = name.substr(0, word_length);
    text.resize(word_length, ' ');
    return text;
}

void log_bad_file(const std::string& name, std::string_view fault) {
    numerics::log("*** ERROR *** Tarv turbulence file ", trim_right(name), ": ", fault);
}

// Reads and checks the header of an open file; the fault text when the file
// cannot be used. u is the u file's header for the v and w files.
std::optional<std::string> read_header(std::ifstream& in, std::uintmax_t file_size, const tarv_header* u,
                                       tarv_header& h) {
    // The reads follow the byte order of the file, so they cannot be rearranged. On success the
    // stream is left at the first sample of step 1, which the first pass of init_tarv_turbulence
    // relies on.
    std::array<std::int16_t, 5> counts{};
    char text[40];
    if (!read_le_int16s(in, h.words.data(), 5) || !in.read(text, 40) || !read_le_int16s(in, counts.data(), 5)) {
        return "the header is incomplete";
    }
    h.text.assign(text, 40);
    h.n_radial = counts[0];
    h.n_azimuth = counts[1];
    h.n_series = counts[2];
    h.n_steps = counts[3];
    h.sample_divisor = counts[4];
    if (h.n_radial < 1 || h.n_azimuth < 1 || h.n_series < 1 || h.n_steps < 1) {
        return "the counts of rings (" + std::to_string(h.n_radial) + "), azimuth positions (" +
               std::to_string(h.n_azimuth) + "), series (" + std::to_string(h.n_series) + ") and steps (" +
               std::to_string(h.n_steps) + ") must be positive";
    }
    // The centre is stored once per step rather than once per azimuth position: 10 rings and 16
    // positions need 161 series. tarv_series_index depends on this equality to stay inside a step.
    if (h.n_series != 1 + h.n_radial * h.n_azimuth) {
        return "the number of series " + std::to_string(h.n_series) + " is not 1 + rings x azimuth positions = " +
               std::to_string(1 + h.n_radial * h.n_azimuth);
    }
    if (h.sample_divisor == 0) return "the sample divisor is zero";
    // Header, radii and 2 bytes per sample must match the size exactly. This is done before the
    // radii are allocated and lets later code treat a failed sample read as an I/O failure.
    const std::uintmax_t expected = static_cast<std::uintmax_t>(fixed_header_bytes) + 4u * h.n_radial +
                                    2u * static_cast<std::uintmax_t>(h.n_series) * h.n_steps;
    if (file_size != expected) {
        return "the file holds " + std::to_string(file_size) + " bytes, its header promises " +
               std::to_string(expected);
    }
    h.radii.resize(static_cast<std::size_t>(h.n_radial));
    float reals[4];
    if (!read_le_floats(in, h.radii.data(), h.radii.size()) || !read_le_floats(in, reals, 4)) {
        return "the header is incomplete";
    }
    h.time_step = reals[0];
    h.mean_wind = reals[1];
    h.turbulence_intensity = reals[2];
    h.length_scale = reals[3];
    // Written as a negated comparison so that a NaN is refused too; the radius check below does
    // the same.
    if (!(h.time_step > 0.0f) || !std::isfinite(h.time_step)) return "the time step must be positive";
    float previous = 0.0f;
    // Strictly increasing radii above zero give each ring cell a positive width. The centre itself
    // is not in the file; it becomes radius zero in the state.
    for (float r : h.radii) {
        if (!(r > previous) || !std::isfinite(r)) return "the ring radii must increase from above zero";
        previous = r;
    }
    // The three components share one buffer stride and one radius layout, both sized from the u
    // file, so these counts must agree. The number of steps, the radii and the sample divisor may
    // differ, as they are handled per component.
    if (u != nullptr && (h.n_radial != u->n_radial || h.n_azimuth != u->n_azimuth || h.n_series != u->n_series ||
                         h.time_step != u->time_step)) {
        return "its rings, azimuth positions, series or time step differ from the u file";
    }
    return std::nullopt;
}

// Opens component k's file and reads its header; false after the error line.
bool open_file(tarv_turbulence_state& state, int k, const tarv_header* u, tarv_header& h) {
    const std::string& name = state.filename[k];
    state.tarv_unit[k] = numerics::get_free_unit();
    const auto path = numerics::resolve_input_path(trim_right(name));
    if (!path || !std::filesystem::is_regular_file(*path)) {
        numerics::log("*** ERROR ***  opening ", padded_name(name));
        return false;
    }
    std::error_code error;
    // The error code overload does not throw; a failed size query is reported together with a
    // failed open below.
    const auto size = std::filesystem::file_size(*path, error);
    std::ifstream& in = state.files[k];
    if (in.is_open()) in.close();
    in.clear();
    in.open(*path, std::ios::binary);
    if (error || !in.is_open()) {
        numerics::log("*** ERROR ***  opening ", padded_name(name));
        return false;
    }
    if (const auto fault = read_header(in, size, u, h)) {
        log_bad_file(name, *fault);
        in.close();
        return false;
    }
    return true;
}

// Byte position of a 1-based file step. With 2 rings and 4 azimuth positions there are 9 series,
// so step 3 starts at 76 + 8 + 2 * 9 * 2 = 120.
std::streamoff step_offset(const tarv_turbulence_state& state, int k, int step) {
    return fixed_header_bytes + 4 * static_cast<std::streamoff>(state.n_radial[k]) +
           2 * static_cast<std::streamoff>(state.n_series[k]) * (step - 1);
}

void report_file_end(tarv_turbulence_state& state, int k) {
    // One warning per component; init_tarv_turbulence resets the flags. Step 1 lies at time zero,
    // so 1000 steps of 0.1 s end at 99.9 s.
    if (state.end_reported[k]) return;
    state.end_reported[k] = true;
    numerics::log("Warning (end of tarv turbulence file ", trim_right(state.filename[k]),
                  "). Its last step is held from time=",
                  static_cast<double>(state.n_steps[k] - 1) * static_cast<double>(state.time_step[k]));
}

// Reads file steps first .. first + count - 1 of component k into buffer steps
// to .. to + count - 1; steps past the file's end hold its last step.
void load_steps(tarv_turbulence_state& state, int k, int to, int first, int count) {
    if (count <= 0) return;
    const int n_series = state.n_series[k];
    const float divisor = static_cast<float>(state.sample_divisor[k]);
    // Each component owns a block of n_buf steps. The rows inside it are n_series[k] wide, which
    // the header check made equal to n_series[0].
    const std::size_t stride = static_cast<std::size_t>(state.n_series[0]) * state.n_buf;
    float* base = &state.buffer[static_cast<std::size_t>(k) * stride];
    std::vector<std::int16_t> samples(static_cast<std::size_t>(n_series));
    std::ifstream& in = state.files[k];
    int positioned = -1;  // the file step the stream stands at
    for (int i = 0; i < count; ++i) {
        int step = first + i;
        if (step > state.n_steps[k]) {
            report_file_end(state, k);
            step = state.n_steps[k];
        }
        step = std::max(step, 1);
        // Consecutive steps are read without a seek. Past the end the last step is wanted again
        // while the stream stands behind it, so each repeat seeks back.
        if (positioned != step) {
            // A failed read leaves the stream in an error state in which the seek would fail as
            // well.
            in.clear();
            in.seekg(step_offset(state, k, step));
        }
        if (!read_le_int16s(in, samples.data(), samples.size())) {
            // The size was checked: only an I/O failure gets here.
            numerics::log("*** ERROR *** error reading tarv turbulence file ", trim_right(state.filename[k]));
            // The step becomes zeros instead of leftovers from the previous one, and the lost
            // position forces a seek before the next read.
            std::fill(samples.begin(), samples.end(), std::int16_t{0});
            positioned = -1;
        } else {
            positioned = step + 1;
        }
        float* target = base + static_cast<std::size_t>(to - 1 + i) * n_series;
        for (int j = 0; j < n_series; ++j) target[j] = static_cast<float>(samples[j]) / divisor;
    }
}

// Moves component k's window to start at file step new_start, keeping the
// steps it already holds.
void move_window(tarv_turbulence_state& state, int k, int new_start) {
    const int old_start = state.buffer_start[k];
    const int n_buf = state.n_buf;
    // The window moves forward or stays. Steps dropped at its start are not read again, so a point
    // asking for an earlier time gets the first step held, with a warning.
    if (new_start <= old_start) return;
    const int shift = new_start - old_start;
    // With 50 buffer steps starting at file step 1, a move to 40 shifts by 39 and keeps 11 steps.
    // Buffer steps 12 to 50 are then loaded from file steps 51 to 89. A shift of n_buf or more
    // keeps nothing and reloads the whole window.
    const int kept = std::max(0, n_buf - shift);
    const std::size_t n_series = static_cast<std::size_t>(state.n_series[k]);
    float* base = &state.buffer[static_cast<std::size_t>(k) * state.n_series[0] * n_buf];
    // Source and destination overlap when more than half of the window is kept, hence memmove and
    // not memcpy.
    if (kept > 0) std::memmove(base, base + shift * n_series, kept * n_series * sizeof(float));
    state.buffer_start[k] = new_start;
    load_steps(state, k, kept + 1, new_start + kept, n_buf - kept);
}

// Number of steps that survive a refill: the time the wind needs to cross one rotor diameter.
// Points with a larger x ask for earlier times, and these steps keep such times available after
// another point has moved the window.
int keep_steps(const tarv_turbulence_state& state, int k, double wsp, double max_rotor_diameter) {
    // In double with the single-precision time step: 400 m at 10 m/s and
    // 0.1 s keeps 400 steps, not 401.
    const double keep = max_rotor_diameter / (wsp * static_cast<double>(state.time_step[k])) + 1.0;
    const int n_keep = std::isfinite(keep) ? static_cast<int>(std::clamp(std::trunc(keep), 0.0, 1.0e9)) : 0;
    // At most n_buf - 1 steps are kept, so that a refill moves the window by at least one step.
    return std::min(n_keep, state.n_buf - 1);
}

void echo_header(const tarv_turbulence_state& state, int k, const tarv_header& h, double wsp) {
    numerics::log("Filename:               ", trim_right(state.filename[k]));
    numerics::log("Txt:                    ", trim_right(h.text));
    numerics::log("Antal tidsserier:       ", h.n_series);
    numerics::log("Antal step i tidsserier:", h.n_steps);
    numerics::log("Tidsskridt (sek):       ", h.time_step);
    numerics::log("Middelvind i fil (m/s): ", h.mean_wind);
    numerics::log("Middelvind \xc3\xb8nsket (m/s):", wsp);
    numerics::log("Turbulensint:           ", h.turbulence_intensity);
    numerics::log("Laengdescala (m):       ", h.length_scale);
    numerics::log("Skalering af int. vind: ", h.sample_divisor);
    numerics::log("Antal azimuthpos:       ", h.n_azimuth);
    numerics::log("Antal radielle pos:     ", h.n_radial);
    numerics::log("Placeret i radierne (m) ");
    // The centre is listed as radius zero ahead of the rings, because the file does not store it.
    numerics::log(0.0f);
    for (float r : h.radii) numerics::log(r);
}

// Component k's centre series at the scaling times, linear between the steps;
// a file too short for the simulation holds its last step.
std::vector<float> scaling_series(tarv_turbulence_state& state, int k, const std::vector<std::int16_t>& centre,
                                  const turbulence_context& context, int n_t) {
    const float dt = state.time_step[k];
    const float divisor = static_cast<float>(state.sample_divisor[k]);
    const int n_steps = static_cast<int>(centre.size());
    auto sample = [&](long long step) {
        if (step > n_steps) report_file_end(state, k);
        // Times before the first step use step 1 and times after the end use the last one, so the
        // index into centre stays valid.
        const long long s = std::clamp<long long>(step, 1, n_steps);
        return static_cast<float>(centre[static_cast<std::size_t>(s - 1)]) / divisor;
    };
    std::vector<float> series(static_cast<std::size_t>(n_t));
    for (int i = 1; i <= n_t; ++i) {
        const float t = static_cast<float>(context.scale_time_start + (i - 1) * context.deltat);
        // m counts whole steps from time zero while file steps are 1-based. For t = 0.25 s and dt
        // = 0.1 s, m is 2, and steps 3 and 4 at 0.2 s and 0.3 s are interpolated.
        const float m = std::trunc(t / dt);
        // Limits the value so that the conversion to a 64-bit integer stays in range.
        const long long step = static_cast<long long>(std::clamp(m, -1.0e15f, 1.0e15f));
        series[i - 1] = wind_interpolate_linear_single(t, m * dt, (m + 1.0f) * dt, sample(step + 1), sample(step + 2));
    }
    return series;
}

}  // namespace

// Consumes lines up to "end" and succeeds when all three file names were given by then. An unknown
// command is logged and skipped, whereas unreadable std_scaling values end the block at once;
// std_scaling itself is optional.
bool read_tarv_turbulence(command_file_type*& current, tarv_turbulence_state& state) {
    static constexpr std::string_view file_commands[3] = {"filename_u", "filename_v", "filename_w"};
    std::array<bool, 3> given{};
    block_reader_state reader;
    double values[max_words] = {};
    int status = 0;
    while (true) {
        if (!reader.next(current)) return false;
        const std::string& first = reader.word(1);
        if (first.empty()) continue;
        int file_c = -1;
        for (int c = 0; c < 3; ++c) {
            if (first == file_commands[c]) file_c = c;
        }
        if (file_c >= 0) {
            state.filename[file_c] = reader.word(2).substr(0, word_length);
            given[file_c] = true;
        } else if (first == "std_scaling") {
            read_command_parameters(reader.command, 2, 3, values, status);
            if (status != 0) {
                log_turbulence_command_error(current);
                return false;
            }
            state.std_scaling = {values[0], values[1], values[2]};
        } else if (first == "end") {
            const bool complete = given[0] && given[1] && given[2];
            if (complete) {
                numerics::log("Tarv commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed Tarv Turbulence commands present - error");
            }
            return complete;
        } else {
            log_in_unknown_command(current);
        }
    }
}

bool init_tarv_turbulence(tarv_turbulence_state& state, const turbulence_context& context) {
    const double wsp = context.wsp;
    // Cleared first, so that after any failed return compute_tarv_turbulence leaves its output
    // untouched.
    state.ready = false;
    state.end_reported = {false, false, false};
    numerics::log("Initialization of tarv turbulence");
    // The v and w ratios are relative to the scaled u deviation. Ratios 1, 0.8 and 0.5 with
    // intensity 0.1 at 10 m/s give target variances 1, 0.64 and 0.25.
    const double sigma_u = state.std_scaling[0] * context.tint * wsp;
    state.var_target[0] = sigma_u * sigma_u;
    state.var_target[1] = state.std_scaling[1] * state.std_scaling[1] * state.var_target[0];
    state.var_target[2] = state.std_scaling[2] * state.std_scaling[2] * state.var_target[0];
    const double count = (context.time_stop - context.scale_time_start) / context.deltat;
    // Number of scaling samples: from 100 s to 700 s with a step of 0.5 s it is 1200. A negative
    // or non-finite count becomes 0, which the check for fewer than 2 samples refuses.
    const int n_t = std::isfinite(count) && count >= 0.0 ? static_cast<int>(std::min(std::trunc(count), 1.0e9)) : 0;
    auto close_all = [&] {
        for (auto& f : state.files) {
            if (f.is_open()) f.close();
        }
    };

    // First pass: headers, centre series, statistics.
    std::array<tarv_header, 3> headers;
    std::array<std::vector<float>, 3> series;
    for (int k = 0; k < 3; ++k) {
        tarv_header& h = headers[k];
        if (!open_file(state, k, k == 0 ? nullptr : &headers[0], h)) {
            close_all();
            return false;
        }
        // Each component overwrites these two, so the values of the w file remain after the loop.
        state.header_words = h.words;
        state.header_text = h.text;
        state.n_radial[k] = h.n_radial;
        state.n_azimuth[k] = h.n_azimuth;
        state.n_series[k] = h.n_series;
        state.n_steps[k] = h.n_steps;
        state.sample_divisor[k] = h.sample_divisor;
        state.time_step[k] = h.time_step;
        state.file_mean_wind[k] = h.mean_wind;
        state.file_turbulence_intensity[k] = h.turbulence_intensity;
        state.file_length_scale[k] = h.length_scale;
        // Three blocks of n_radial + 1 radii, each starting with a zero for the centre. With 2
        // rings, the first ring of v is at index 1 * 3 + 1 = 4. Sizing the array once is enough
        // because v and w must have the same number of rings as u.
        if (k == 0) state.radii.assign(3 * static_cast<std::size_t>(h.n_radial + 1), 0.0f);
        for (int i = 0; i < h.n_radial; ++i) state.radii[static_cast<std::size_t>(k) * (h.n_radial + 1) + 1 + i] = h.radii[i];
        echo_header(state, k, h, wsp);

        std::vector<std::int16_t> step(static_cast<std::size_t>(h.n_series));
        std::vector<std::int16_t> centre(static_cast<std::size_t>(h.n_steps));
        // Every step is read in full, but only its first sample, the centre series, is kept; the
        // statistics rest on that series alone.
        for (int s = 0; s < h.n_steps; ++s) {
            if (!read_le_int16s(state.files[k], step.data(), step.size())) {
                log_bad_file(state.filename[k], "the samples cannot be read");
                close_all();
                return false;
            }
            centre[static_cast<std::size_t>(s)] = step[0];
        }
        if (n_t < 2) {
            log_bad_file(state.filename[k], "fewer than 2 scaling samples (time_stop - scale_time_start < 2 deltat)");
            close_all();
            return false;
        }
        series[k] = scaling_series(state, k, centre, context, n_t);
        float mean = 0.0f, variance = 0.0f, deviation = 0.0f;
        wind_series_statistics_single(series[k], mean, variance, deviation);
        state.mean[k] = mean;
        // The mean is removed from the series itself, because the horizontal correction below
        // needs the fluctuations without it.
        for (float& x : series[k]) x = x - mean;
        wind_series_statistics_single(series[k], mean, variance, deviation);
        // Brings the centre series to its target: a target variance of 1 and a file variance of
        // 0.25 give a factor of 2. A constant series has variance zero and is refused by the
        // finiteness check.
        state.scale[k] = static_cast<float>(std::sqrt(state.var_target[k] / static_cast<double>(variance)));
        if (!std::isfinite(state.scale[k])) {
            log_bad_file(state.filename[k], "no finite scale factor, the centre series has variance " +
                                                numerics::log_value(variance));
            close_all();
            return false;
        }
    }

    // Horizontal correction in single precision.
    if (context.horizontal_input && state.var_target[0] != 0.0) {
        const float target = static_cast<float>(state.var_target[0]);
        std::vector<float> horizontal(static_cast<std::size_t>(n_t));
        bool settled = false;
        // The horizontal speed is a square root of squares and does not scale linearly with the
        // fluctuations, so the factor is recomputed until it is within 1e-4 of one.
        for (int round = 1; round <= max_correction_rounds && !settled; ++round) {
            for (int i = 0; i < n_t; ++i) {
                const Eigen::Vector3d wind(static_cast<float>(wsp + state.scale[0] * series[0][i]),
                                           state.scale[1] * series[1][i], state.scale[2] * series[2][i]);
                const Eigen::Vector3d g = context.wind_to_global * wind;
                const float g1 = static_cast<float>(g(0)), g2 = static_cast<float>(g(1));
                horizontal[i] = std::sqrt(g1 * g1 + g2 * g2);
            }
            float mean = 0.0f, var_h = 0.0f, deviation = 0.0f;
            wind_series_statistics_single(horizontal, mean, var_h, deviation);
            const float f = std::sqrt(target / var_h);
            if (!std::isfinite(f)) {
                numerics::log("*** ERROR *** Tarv turbulence: the horizontal correction factor is not finite:"
                              " variance of the horizontal speed",
                              var_h);
                close_all();
                return false;
            }
            // One common factor keeps the ratios between the components. A horizontal variance of
            // 1.21 against a target of 1 gives about 0.909, which is applied and followed by
            // another round.
            for (float& s : state.scale) s *= f;
            settled = std::fabs(1.0f - f) <= 1.0e-4f;
        }
        if (!settled) {
            numerics::log("*** ERROR *** Tarv turbulence: the horizontal correction has not settled after ",
                          max_correction_rounds, " rounds");
            close_all();
            return false;
        }
    }
    close_all();

    // Second pass: the first buffer of every component; the files stay open.
    const double steps = state.buffer_factor * context.max_rotor_diameter / wsp / static_cast<double>(state.time_step[0]);
    if (!std::isfinite(steps) || steps < 0.0 || steps > 1.0e8) {
        numerics::log("*** ERROR *** Tarv turbulence: no usable buffer length for wsp ", wsp, " and time step ",
                      state.time_step[0]);
        return false;
    }
    state.n_buf = static_cast<int>(std::round(steps));
    // A refill must advance: keep at least two new steps beyond the kept ones.
    const double keep = context.max_rotor_diameter / (wsp * static_cast<double>(state.time_step[0])) + 1.0;
    state.n_buf = std::max(state.n_buf, static_cast<int>(std::trunc(keep)) + 2);
    // Sized with the u series count for all three components, matching the stride used in
    // load_steps and in the evaluation.
    state.buffer.assign(3 * static_cast<std::size_t>(state.n_series[0]) * state.n_buf, 0.0f);
    for (int k = 0; k < 3; ++k) {
        tarv_header h;
        if (!open_file(state, k, k == 0 ? nullptr : &headers[0], h)) {
            close_all();
            return false;
        }
        for (int i = 0; i < h.n_radial; ++i) state.radii[static_cast<std::size_t>(k) * (h.n_radial + 1) + 1 + i] = h.radii[i];
        state.buffer_start[k] = 1;
        // If the file is shorter than the buffer, the remaining steps repeat its last one and the
        // end warning is logged here already.
        load_steps(state, k, 1, 1, state.n_buf);
    }
    state.ready = true;
    return true;
}

// 1-based position of a sample within one component's block, with b = 1 for the centre and b = 2
// for the first ring. With 4 positions and 2 rings, step 2, a = 3, b = 2 gives 9 + 2 * 2 + 2 = 15.
int tarv_series_index(const tarv_turbulence_state& state, int step, int a, int b, int k) {
    // The position after the last is the first again; one turn is all that is handled, which
    // covers the i_a + 1 of the evaluation.
    if (a > state.n_azimuth[k]) a -= state.n_azimuth[k];
    const int base = (step - 1) * state.n_series[k];
    // The centre has a single sample per step, whatever the azimuth.
    if (b == 1) return base + 1;
    return base + (a - 1) * state.n_radial[k] + b;
}

void refill_tarv_buffer(tarv_turbulence_state& state, int k, double wsp, double max_rotor_diameter) {
    const int n_keep = keep_steps(state, k, wsp, max_rotor_diameter);
    // With 500 buffer steps of which 100 are kept, a window starting at 1 moves to 401 and then
    // covers file steps 401 to 900.
    move_window(state, k, state.buffer_start[k] + state.n_buf - n_keep);
}

void compute_tarv_turbulence(const wind_vector& p, tarv_turbulence_state& state, double time, double wsp,
                             double max_rotor_diameter, wind_vector& fluctuations) {
    if (!state.ready) return;
    constexpr float two_pi = 2.0f * static_cast<float>(numerics::pi_single);
    // The field is carried along unchanged at wsp, so a point 50 m along x at 10 m/s sees at 20 s
    // what passed x = 0 at 15 s.
    const double delay = time - static_cast<double>(p[0]) / wsp;
    const float y = p[1];
    const float z = p[2];
    // The angle is zero along negative z and grows towards positive y; the shift below brings it
    // from atan2's range to one full turn from zero.
    float psi_point = std::atan2(y, -z);
    if (psi_point < 0.0f) psi_point += two_pi;
    const float r = std::sqrt(y * y + z * z);
    const int n_buf = state.n_buf;
    const std::size_t stride = static_cast<std::size_t>(state.n_series[0]) * n_buf;

    for (int k = 0; k < 3; ++k) {
        const float dt = state.time_step[k];
        // Refill until the asked time is covered: the window then starts
        // where as many refills as needed would have moved it.
        const float limit = static_cast<float>(n_buf + state.buffer_start[k] - 3) * dt;
        if (delay > static_cast<double>(limit)) {
            const int n_keep = keep_steps(state, k, wsp, max_rotor_diameter);
            const int advance = n_buf - n_keep;
            const double missing = (delay - static_cast<double>(limit)) / static_cast<double>(dt);
            // Continuing that case with 400 new steps per refill, a delay of 140 s is 902 steps
            // beyond the limit and needs 3 refills. The window then starts at 1201 and covers 120
            // s to 169.9 s, without loading the two windows in between.
            const double refills = std::ceil(missing / advance);
            // Past the file's end every step holds the last one: no need to go further.
            const double target = std::min(static_cast<double>(state.buffer_start[k]) + refills * advance,
                                           static_cast<double>(state.n_steps[k]) + 1.0);
            // A non-finite delay leaves the window where it is.
            if (std::isfinite(refills)) {
                if (refills <= 1.0) {
                    refill_tarv_buffer(state, k, wsp, max_rotor_diameter);
                } else {
                    move_window(state, k, static_cast<int>(std::max(target, 1.0)));
                }
            }
        }
        const float t_e = static_cast<float>(delay);
        // Time since the first buffer step: 140.05 s in a window starting at 1201 gives 20.05 s
        // and buffer step 201. t_l and the step times passed to the interpolation share this
        // origin.
        float t_l = t_e - static_cast<float>(state.buffer_start[k] - 1) * dt;
        int i_s = saturate_to_int(t_l / dt) + 1;
        // Outside the buffer the nearest step is used as it stands (no
        // extrapolation in time): before it the first step, with the
        // warning; beyond it only when the file has ended, whose last step
        // is held in every later buffer step.
        if (i_s < 1) {
            i_s = 1;
            t_l = 0.0f;
            numerics::log("Warning (exceeding turbulence box limits). time=", time);
        } else if (i_s > n_buf - 1) {
            // i_s + 1 must still lie in the buffer, so the last usable pair is n_buf - 1 and
            // n_buf.
            i_s = n_buf - 1;
            t_l = static_cast<float>(n_buf - 1) * dt;
        }

        const int n_az = state.n_azimuth[k];
        const float d_psi = two_pi / static_cast<float>(n_az);
        // The clamp catches an angle that rounds to a full turn, which would give n_az + 1. With 4
        // positions, an angle of 2.0 falls in sector 2.
        const int i_a = std::clamp(saturate_to_int(psi_point * static_cast<float>(n_az) / two_pi) + 1, 1, n_az);

        const int n_r = state.n_radial[k];
        // i_r is the outer ring of the cell and i_r - 1 the inner. Outside the last ring the
        // outermost pair is used with r passed on unchanged, after a warning.
        int i_r = n_r + 1;
        const float r_max = state.radius(k, n_r + 1);
        if (r <= r_max) {
            // For radii 0, 10 and 20, r = 12 stops at index 3, between 10 and 20. The search ends
            // at the last ring at the latest because r does not exceed r_max.
            i_r = 2;
            while (state.radius(k, i_r) < r) ++i_r;
        } else {
            numerics::log("Warning (exceeding turbulence box limits). time=", time, " radius=", r,
                          " max radius=", r_max);
        }

        const float* buffer = &state.buffer[static_cast<std::size_t>(k) * stride];
        auto at = [&](int step, int a, int b) { return buffer[tarv_series_index(state, step, a, b, k) - 1]; };
        // The corners run round the cell: inner and outer at the first azimuth, outer and inner at
        // the next, first for step i_s and then for i_s + 1. In the innermost cell both inner
        // corners are the same centre sample.
        const std::array<float, 8> corners{at(i_s, i_a, i_r - 1),     at(i_s, i_a, i_r),
                                           at(i_s, i_a + 1, i_r),     at(i_s, i_a + 1, i_r - 1),
                                           at(i_s + 1, i_a, i_r - 1), at(i_s + 1, i_a, i_r),
                                           at(i_s + 1, i_a + 1, i_r), at(i_s + 1, i_a + 1, i_r - 1)};
        float psi = psi_point;
        float psi0 = static_cast<float>(i_a - 1) * d_psi;
        const float r0 = state.radius(k, i_r - 1);
        const float v = wind_interpolate_polar(t_l, psi, r, static_cast<float>(i_s - 1) * dt, psi0, r0, dt, d_psi,
                                               state.radius(k, i_r) - r0, corners);
        // The mean and scale found from the centre series apply to the whole plane, so differences
        // between the grid positions are kept in proportion.
        fluctuations[k] = state.scale[k] * (v - state.mean[k]);
    }
}

// Can be called repeatedly. Afterwards evaluations return without writing until
// init_tarv_turbulence has succeeded again.
void close_tarv_turbulence(tarv_turbulence_state& state) {
    for (auto& f : state.files) {
        if (f.is_open()) f.close();
    }
    state.ready = false;
}

}  // namespace multibody
