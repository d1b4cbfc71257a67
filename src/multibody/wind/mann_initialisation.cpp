/*
 * Prepares a turbulence box for use, from checked dimensions to scale factors and an empty plane
 * buffer. init_mann_turbulence runs the steps in a fixed order: check the box, have missing files
 * generated, derive scales and means from the centre line, then fill the state. The statistics
 * rest on copy_centre_lines, which reads the files once, and centre_series, which turns the kept
 * values into time series. Results stay in locals until the last stop has been passed, so a
 * refused box leaves the state as it was. No planes enter the buffer here; first_read leaves that
 * to the first compute_mann_turbulence call.
 */
#include "multibody/wind/mann_initialisation.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "multibody/wind/mann_generator_interface.hpp"
#include "numerics/file_units.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"

namespace multibody {

namespace {

// The horizontal correction needs a bound because the horizontal speed is not linear in the
// scales, so one rescaling rarely hits the target exactly.
constexpr int max_correction_rounds = 100;
constexpr char open_stop_text[] = "Error opening file Mann turbulence file";

// A generator text argument: the trimmed name, one NUL, blanks to 256.
std::vector<char> generator_text(std::string_view name) {
    // The name is cut to 255 characters so that the NUL still fits. A name of 5 characters gives
    // the NUL at index 5 and 250 blanks after it.
    std::vector<char> text(mann_file_name_length, ' ');
    const std::string_view trimmed = trim_right(name).substr(0, mann_file_name_length - 1);
    std::memcpy(text.data(), trimmed.data(), trimmed.size());
    text[trimmed.size()] = '\0';
    return text;
}

// The four central values of each plane of a used box (lateral indices n_v/2,
// n_v/2 + 1, vertical indices n_w/2, n_w/2 + 1), plane after plane.
struct centre_lines {
    // [c][4 (i - 1) + q], q: 0 (j = n_v/2, k = n_w/2), 1 (n_v/2, n_w/2 + 1),
    // 2 (n_v/2 + 1, n_w/2), 3 (n_v/2 + 1, n_w/2 + 1).
    std::array<std::vector<float>, 3> values;
};

// Reads the used boxes plane by plane but keeps four floats of each plane: a box of 1024 x 32 x 32
// points leaves 4096 values instead of 1048576. The vector of an unused component stays empty, so
// callers must test component_used before indexing it.
centre_lines copy_centre_lines(mann_input_type& input, const mann_state_type& state) {
    const int n_u = input.box_points[0];
    const int n_v = input.box_points[1];
    const int n_w = input.box_points[2];
    centre_lines lines;
    // The plane buffer is allocated once a box file has been opened, that is
    // once its size has been found to match the box dimensions.
    std::vector<float> record;
    // Zero-based index of the lower central line: n_v = 32 gives jm = 15, which is lateral index
    // 16, with 17 next to it. The dimensions must be at least 2, as init_mann_turbulence checks
    // first; with 1 the difference would be -1 and wrap to a huge size_t.
    const std::size_t jm = static_cast<std::size_t>(n_v / 2 - 1);
    const std::size_t km = static_cast<std::size_t>(n_w / 2 - 1);
    for (int c = 0; c < 3; ++c) {
        if (!input.component_used[c]) continue;
        input.box_unit[c] = numerics::get_free_unit();
        std::ifstream file;
        mann_detail::open_box_file(input, c, file, state.sleep, open_stop_text, true);
        record.resize(static_cast<std::size_t>(n_v) * n_w);
        std::vector<float>& kept = lines.values[c];
        kept.resize(4 * static_cast<std::size_t>(n_u));
        for (int r = 1; r <= n_u; ++r) {
            // An unreadable record leaves the work array as it was.
            if (!mann_detail::read_box_record(file, input, r, record.data())) {
                numerics::log("*** ERROR *** error reading mann turbulence");
            }
            float* q = &kept[4 * static_cast<std::size_t>(r - 1)];
            // The vertical index runs fastest within a plane, so value (j, k) sits at (j - 1) n_w
            // + k - 1.
            q[0] = record[jm * n_w + km];
            q[1] = record[jm * n_w + km + 1];
            q[2] = record[(jm + 1) * n_w + km];
            q[3] = record[(jm + 1) * n_w + km + 1];
        }
    }
    return lines;
}

// The mean of the four central values along the box centre line at the
// scaling times t_i = s + (i - 1) deltat, linear in x between the planes; the
// box repeats with period n_u dx.
std::vector<double> centre_series(const std::vector<float>& kept, const mann_input_type& input, double start,
                                  double deltat, double wsp, int n_t) {
    // n_u is the number of planes, so the values in kept must cover 4 n_u floats; the wrapping
    // below keeps both plane indices within them.
    const int n_u = input.box_points[0];
    const float dx = input.box_spacing[0];
    const float dy = input.box_spacing[1];
    const float dz = input.box_spacing[2];
    std::vector<double> series(static_cast<std::size_t>(n_t));
    for (int i = 1; i <= n_t; ++i) {
        const double t = start + (i - 1) * deltat;
        const float x = static_cast<float>(t * wsp);
        // One-based index of the plane at or below x: x = 25 with dx = 10 gives g = 3, the cell
        // between plane 3 at 20 and plane 4 at 30.
        const int g = saturate_to_int(x / dx) + 1;
        int lo = g, hi = g + 1;
        // Beyond the last full cell the planes are taken from the repeated box. With n_u = 1024, g
        // = 1024 pairs plane 1024 with plane 1, and g = 1025 pairs planes 1 and 2.
        if (g < 1 || g > n_u - 1) {
            lo = wind_wrap_index(g, 1, n_u);
            hi = wind_wrap_index(g + 1, 1, n_u);
        }
        const float* a = &kept[4 * static_cast<std::size_t>(lo - 1)];
        const float* b = &kept[4 * static_cast<std::size_t>(hi - 1)];
        // Corners (x, y, z offsets) in the trilinear order; y offset 0 is
        // y = -dy/2 (lateral index n_v/2 + 1), z offset 0 is z = -dz/2.
        const std::array<float, 8> corners{a[2], a[3], a[1], a[0], b[2], b[3], b[1], b[0]};
        // The point y = z = 0 lies midway between the central lines, so the four values of a plane
        // weigh the same. The plane origin uses the unwrapped g, because x is not wrapped either;
        // with lo in its place the x weight would be wrong from the second pass through the box
        // on.
        series[i - 1] = wind_interpolate_trilinear(x, 0.0f, 0.0f, static_cast<float>(g - 1) * dx, -dy / 2.0f,
                                                   -dz / 2.0f, dx, dy, dz, corners);
    }
    return series;
}

// A series without variance makes the quotient infinite, or NaN when the target is zero too.
// Stopping here keeps such a factor out of the horizontal correction and out of the state.
void check_scale(int c, double scale, int n_t, double variance, double wsp) {
    if (std::isfinite(scale)) return;
    numerics::stop_program_after_line("Mann turbulence scale factor not finite",
                                      "*** ERROR *** In mann module: Turbulence factor for komp=", c, " is not finite:",
                                      n_t, " scaling samples with variance", variance, " at wsp", wsp);
}

}  // namespace

// The first missing file ends the search, because one Simulate call is given all three names; box
// files already present are named to it as well. A DLL or entry that cannot be loaded is logged
// and the function returns normally, so the missing box is then met by open_box_file, which stops
// the program.
void generate_mann_boxes(mann_input_type& input) {
    bool missing = false;
    for (int c = 0; c < 3 && !missing; ++c) {
        if (!input.component_used[c]) continue;
        const std::string name(trim_right(input.filename(c)));
        numerics::log("Opening turbulence file ", name);
        if (numerics::resolve_input_path(name)) continue;
        numerics::log("Turbulence file ", name, " does not exist");
        // Without generator parameters the plain line is all the log holds:
        // the catcher logs the reason as the error line.
        if (!input.turb_parameters) numerics::stop_program("Turbulence file " + name + " does not exist");
        numerics::log("Turbulence files are generated by qorb.dll");
        missing = true;
    }
    if (!missing) return;

    // The parameters are present here: a missing file without them has already stopped the program
    // in the loop above.
    mann_parameters_type& p = *input.turb_parameters;
    const std::string dll(trim_right(p.dll_name));
    p.dll_handle = numerics::load_dll(dll);
    if (p.dll_handle == nullptr) {
        numerics::log("*** ERROR *** Mann simulation DLL ", dll, " could not be loaded - error!");
        return;
    }
    // Each lookup overwrites p.dll_proc, so an entry has to be called before the next one is
    // resolved.
    auto resolve = [&](const char* entry) {
        p.dll_proc = numerics::get_dll_procedure(p.dll_handle, entry);
        if (p.dll_proc == nullptr) {
            numerics::log("*** ERROR *** In Mann simulation. The DLL subroutine", entry, " could not be loaded - error!");
        }
        return p.dll_proc;
    };
    // The generator is released once the generation ends, whether it ran to
    // Simulate or stopped at a missing entry; the entry address goes with it.
    auto release = [&] {
        p.dll_proc = nullptr;
        numerics::unload_dll(p.dll_handle);
    };

    if (resolve("SetParam1") == nullptr) return release();
    float lengths[3];
    // The length counts n spacings, not n - 1, to match the period with which the box repeats:
    // 1024 points at 4 m give 4096 m.
    for (int c = 0; c < 3; ++c) lengths[c] = static_cast<float>(input.box_points[c]) * input.box_spacing[c];
    // The cast must agree with the entry's real signature, since a lookup by name checks no types.
    // Arguments go through local copies because the entry takes writable pointers and could
    // otherwise change the input record.
    reinterpret_cast<mann_set_param1_proc*>(p.dll_proc)(&lengths[0], &lengths[1], &lengths[2]);

    if (resolve("SetParam2") == nullptr) return release();
    std::int32_t points[3] = {input.box_points[0], input.box_points[1], input.box_points[2]};
    reinterpret_cast<mann_set_param2_proc*>(p.dll_proc)(&points[0], &points[1], &points[2]);

    if (resolve("SetParam3") == nullptr) return release();
    float alpha_eps = p.alpha_eps, length_scale = p.length_scale, gamma = p.gamma;
    std::int32_t seed = p.seed;
    reinterpret_cast<mann_set_param3_proc*>(p.dll_proc)(&alpha_eps, &length_scale, &gamma, &seed);

    if (resolve("SetFileName") == nullptr) return release();
    numerics::create_output_directories(trim_right(input.filename_u));
    std::vector<char> u = generator_text(input.filename_u);
    std::vector<char> v = generator_text(input.filename_v);
    std::vector<char> w = generator_text(input.filename_w);
    reinterpret_cast<mann_set_file_name_proc*>(p.dll_proc)(u.data(), v.data(), w.data(), mann_file_name_length,
                                                           mann_file_name_length, mann_file_name_length);

    if (resolve("Simulate") == nullptr) return release();
    std::int32_t high_freq_comp = p.high_freq_comp;
    reinterpret_cast<mann_simulate_proc*>(p.dll_proc)(&high_freq_comp);
    release();
}

bool init_mann_turbulence(mann_input_type* input_record, mann_state_type& state, double I, double T, double s0,
                          const turbulence_context& context) {
    // The wind block names a Mann model but no sub-block gave its input.
    if (input_record == nullptr) return false;
    mann_input_type& input = *input_record;
    const double wsp = context.wsp;
    const int n_u = input.box_points[0];
    const int n_v = input.box_points[1];
    const int n_w = input.box_points[2];
    const float dx = input.box_spacing[0];
    const float dy = input.box_spacing[1];
    const float dz = input.box_spacing[2];

    numerics::log("Initialization of Mann turbulence");
    for (int c = 0; c < 3; ++c) {
        const int n = input.box_points[c];
        const float d = input.box_spacing[c];
        // A power of 2 shares no bit with its predecessor: 32 & 31 is 0, while 48 & 47 is 32. The
        // negated comparison also rejects a NaN spacing, which d <= 0 would let through.
        if (n < 2 || (n & (n - 1)) != 0 || !(d > 0.0f) || !std::isfinite(d)) {
            numerics::stop_program_after_line("Mann turbulence box dimensions", "*** ERROR *** Mann turbulence box of ",
                                              input.box_points[0], " x ", input.box_points[1], " x ",
                                              input.box_points[2], " points with spacings ", input.box_spacing[0],
                                              ", ", input.box_spacing[1], ", ", input.box_spacing[2],
                                              " m cannot be used");
        }
    }
    // Has to run before copy_centre_lines, which stops at a missing file.
    generate_mann_boxes(input);

    const float box_length = static_cast<float>(n_u) * dx;
    // A box of 4096 m at 8 m/s lasts 512 s. A longer simulation is allowed and just logged, since
    // the planes wrap around.
    const double box_duration = static_cast<double>(box_length) / wsp;
    if (T > box_duration) {
        numerics::log(" Mann turb. box shorter than required - turbulence is reused after every",
                      numerics::format_text("(F10.2)", {box_duration}), " seconds");
    }

    // With dont_scale set these defaults stay, so the file values are used unchanged.
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    std::array<double, 3> mean{0.0, 0.0, 0.0};
    std::array<double, 3> var_target{};
    if (input.dont_scale == 0) {
        const double sigma_u = I * wsp;
        if (!input.std_scaling) {
            var_target[0] = sigma_u * sigma_u;
            numerics::log("In mann, var_target(1)=", var_target[0]);
        } else {
            const auto& r = *input.std_scaling;
            // The second and third ratios are relative to the scaled first target: I = 0.1, wsp =
            // 10 and ratios 1, 0.8, 0.5 give targets 1, 0.64 and 0.25.
            var_target[0] = (r[0] * sigma_u) * (r[0] * sigma_u);
            var_target[1] = r[1] * r[1] * var_target[0];
            var_target[2] = r[2] * r[2] * var_target[0];
        }

        const centre_lines lines = copy_centre_lines(input, state);
        // n_t = trunc((T - s0) / deltat); no finite statistics below 2 samples.
        const double count = (T - s0) / context.deltat;
        // A zero time step or a negative span ends up as 0 samples and so meets the stop below
        // instead of a nonsensical allocation.
        const int n_t = std::isfinite(count) && count >= 0.0 ? saturate_to_int(count) : 0;
        std::array<std::vector<double>, 3> series;
        std::array<double, 3> variance{};
        // Zero now marks a factor as not derived: it stays for unused components and tells the
        // loop below that there is no u factor to borrow.
        scale = {0.0, 0.0, 0.0};
        for (int c = 0; c < 3; ++c) {
            if (!input.component_used[c]) continue;
            if (n_t < 2) {
                numerics::stop_program_after_line("Mann turbulence scaling series too short",
                       "*** ERROR *** In mann module: Turbulence factor for komp=", c + 1, " is not finite:", n_t,
                       " scaling samples");
            }
            series[c] = centre_series(lines.values[c], input, context.scale_time_start, context.deltat, wsp, n_t);
            double m = 0.0, var = 0.0, deviation = 0.0;
            wind_series_statistics(series[c], m, var, deviation);
            mean[c] = m;
            // The series is centred and kept, because the horizontal correction below adds it to
            // wsp and must not count the box's own mean.
            for (double& x : series[c]) x -= m;
            wind_series_statistics(series[c], m, var, deviation);
            variance[c] = var;
        }
        for (int c = 0; c < 3; ++c) {
            if (!input.component_used[c]) continue;
            if (input.std_scaling) {
                // A measured variance of 4 against a target of 1 gives 0.5, as the factor applies
                // to speeds and not to variances.
                scale[c] = std::sqrt(var_target[c] / variance[c]);
            } else if (c == 0) {
                scale[0] = std::sqrt(var_target[0] / variance[0]);
            } else if (scale[0] != 0.0) {
                // Sharing the u factor preserves the ratios between the components in the box.
                // This relies on c running upwards, so that scale[0] is already set and checked.
                scale[c] = scale[0];
            } else {
                numerics::stop_program_after_line("Mann turbulence factor not defined",
                       "*** ERROR *** In mann module: Turbulence factor for komp=", c + 1,
                       " not defined and u-box does not exist");
            }
            check_scale(c + 1, scale[c], n_t, variance[c], wsp);
        }

        if (context.horizontal_input && var_target[0] != 0.0) {
            // Scale all components together until the horizontal speed has
            // the target variance of the longitudinal component.
            const double threshold = static_cast<double>(1.0e-4f);
            std::vector<double> horizontal(static_cast<std::size_t>(n_t));
            bool settled = false;
            for (int round = 1; round <= max_correction_rounds && !settled; ++round) {
                for (int i = 0; i < n_t; ++i) {
                    // The mean wind has to be included, as the horizontal speed is the length of
                    // the whole vector and not a sum of fluctuations.
                    Eigen::Vector3d wind(wsp, 0.0, 0.0);
                    for (int c = 0; c < 3; ++c) {
                        if (input.component_used[c]) wind(c) += scale[c] * series[c][i];
                    }
                    const Eigen::Vector3d g = context.wind_to_global * wind;
                    horizontal[i] = std::sqrt(g(0) * g(0) + g(1) * g(1));
                }
                double m = 0.0, var_h = 0.0, deviation = 0.0;
                wind_series_statistics(horizontal, m, var_h, deviation);
                // A horizontal variance of 1.21 against a target of 1 gives f = 0.909. The common
                // factor keeps the component ratios, and the next round measures again with the
                // new scales.
                const double f = std::sqrt(var_target[0] / var_h);
                if (!std::isfinite(f)) {
                    numerics::stop_program_after_line("Mann horizontal correction not finite",
                           "*** ERROR *** In mann module: horizontal turbulence correction factor is not finite:"
                           " variance of the horizontal speed",
                           var_h);
                }
                for (int c = 0; c < 3; ++c) {
                    if (input.component_used[c]) scale[c] *= f;
                }
                settled = std::fabs(1.0 - f) <= threshold;
            }
            if (!settled) {
                numerics::stop_program_after_line("Mann horizontal correction not settled",
                       "*** ERROR *** In mann module: horizontal turbulence correction not settled after ",
                       max_correction_rounds, " rounds");
            }
        }
    }

    // Buffer set-up; the buffer is allocated before the state changes.
    const double planes = state.buffer_factor * context.max_rotor_diameter / dx;
    bool whole_box = false;
    int n_buf = 0;
    if (planes <= n_u) {
        n_buf = std::max(1, saturate_to_int(planes));
    } else {
        n_buf = n_u;
        whole_box = true;
    }
    std::vector<float> buffer;
    try {
        // The cast comes first so that the product is formed in size_t: 3 x 8192 x 512 x 512 is
        // beyond a 32-bit int.
        buffer.assign(3 * static_cast<std::size_t>(n_buf) * n_v * n_w, 0.0f);
    } catch (const std::bad_alloc&) {
        numerics::stop_program_after_line("Mann turbulence buffer cannot be allocated",
                                          "*** ERROR *** In mann module: no memory for a buffer of ", n_buf,
                                          " planes of ", n_v, " x ", n_w, " points");
    }

    numerics::log("In Mann module:");
    numerics::log("Scale factor u=", scale[0]);
    numerics::log("Scale factor v=", scale[1]);
    numerics::log("Scale factor w=", scale[2]);

    state.scale = scale;
    state.mean = mean;
    state.var_target = var_target;
    state.n_buf = n_buf;
    state.whole_box = whole_box;
    state.n_v = n_v;
    state.n_w = n_w;
    state.buffer = std::move(buffer);
    for (int c = 0; c < 3; ++c) {
        if (input.component_used[c]) input.box_unit[c] = numerics::get_free_unit();
    }
    // Only sized here; open_mann_box fills in the plane coordinates with each refill.
    state.x_grid.assign(static_cast<std::size_t>(n_buf), 0.0f);
    state.y_grid.resize(static_cast<std::size_t>(n_v));
    state.z_grid.resize(static_cast<std::size_t>(n_w));
    const float half_y = static_cast<float>(n_v - 1) / 2.0f * dy;
    const float half_z = static_cast<float>(n_w - 1) / 2.0f * dz;
    for (int j = 1; j <= n_v; ++j) state.y_grid[j - 1] = half_y - static_cast<float>(j - 1) * dy;
    for (int k = 1; k <= n_w; ++k) state.z_grid[k - 1] = -half_z + static_cast<float>(k - 1) * dz;
    // Places the buffer just before plane 1: with 50 planes it would cover -49 to 0. The first
    // query refills it in any case because first_read is set.
    state.buffer_offset = 1 - n_buf;
    state.first_read = true;
    state.buffer_reads = 0;
    return true;
}

}  // namespace multibody
