/*
 * Reads the wake commands and computes what the wakes of upstream sources do to the wind at a
 * point. read_wakes fills the settings, source positions and turbulence inputs. For each source
 * with a positive travel time and a complete profile, compute_wake_deficit finds the meandering
 * wake centre at time t, takes the point's distance from it and interpolates the deficit in the
 * interval that wake_profile_interval picks. The deepest deficit wins; deficits are not added up.
 * Two further functions build the initial profile behind a rotor from its induction and low-pass
 * filter a series of samples.
 */
#include "multibody/wind/wake_model.hpp"

#include <algorithm>
#include <cmath>

#include "multibody/command/reader_support.hpp"
#include "multibody/wind/turbulence_support.hpp"
#include "numerics/constants.hpp"
#include "numerics/fft.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// interpolate_vector: single-precision interpolation of path points, y1 when
// the abscissae are closer than 1e-7.
float interpolate_single(float x, float x1, float x2, float y1, float y2) {
    if (std::fabs(x1 - x2) < static_cast<float>(numerics::tiny_single_1e_7)) return y1;
    return (x - x2) / (x1 - x2) * y1 + (x - x1) / (x2 - x1) * y2;
}

// Two points are the least that form an interval. The vectors are checked against deficit_points
// because later code indexes them up to deficit_points - 1 without further tests.
bool has_profile(const wake_source_type& source) {
    return source.deficit_points >= 2 && source.deficit_radius.size() >= static_cast<std::size_t>(source.deficit_points) &&
           source.deficit.size() >= static_cast<std::size_t>(source.deficit_points) &&
           source.deficit_gradient.size() >= static_cast<std::size_t>(source.deficit_points);
}

}  // namespace

bool read_wakes(command_file_type*& current, wake_type& wake, double deg_to_rad) {
    bool nsource_given = false, position_given = false, op_given = false;
    int positions = 0;
    block_reader_state state;
    double values[max_words] = {};
    int status = 0;
    // values and status are shared by the commands below, so a branch must use its numbers before
    // the next call overwrites them.
    auto numbers = [&](int n) {
        read_command_parameters(state.command, 2, n, values, status);
        return status == 0;
    };
    while (true) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        if (first == "begin") {
            const std::string& kind = state.word(2);
            if (kind == "mann_meanderturb") {
                // A fresh object replaces that of an earlier block, so no settings carry over from
                // it.
                wake.meander_turbulence = std::make_unique<mann_input_type>();
                if (!read_mann(current, *wake.meander_turbulence)) return false;
                const auto& parameters = wake.meander_turbulence->turb_parameters;
                if (parameters && parameters->high_freq_comp == 1) {
                    numerics::log("*** WARNING *** Highfreq compensensation is active in wake meander turbulence");
                }
            } else if (kind == "mann_microturb") {
                // Created only when absent: microturb_factors may have come first, and its factors
                // must survive this block. That command makes the same test, so the two can come
                // in either order.
                if (!wake.micro_turbulence) wake.micro_turbulence = std::make_unique<wake_micro_turbulence_type>();
                wake.micro_turbulence->micro_input = std::make_unique<mann_input_type>();
                if (!read_mann(current, *wake.micro_turbulence->micro_input)) return false;
            } else {
                log_in_unknown_block(current, kind);
            }
        } else if (first == "nsource") {
            // Rounded; a word, nan or a count beyond int32 refuses the model at its line.
            refuse_unless_rounded(current, state.command, 2, whole_number::round, "source count");
            if (!numbers(1)) return false;
            // Rounding comes before truncation, so 2.9999999 counts as 3 sources and not 2.
            const auto n = truncate_to_int(std::round(values[0]));
            if (!n || *n < 0 || *n > 100000) {
                log_turbulence_command_error(current);
                return false;
            }
            wake.nsource = *n;
            wake.sources.assign(static_cast<std::size_t>(*n), wake_source_type{});
            nsource_given = true;
        } else if (first == "source_pos") {
            if (!numbers(3)) return false;
            if (!nsource_given) {
                numerics::log("*** ERROR ***  in wake input - nource not specified before source_pos");
                return false;
            }
            // The k-th source_pos line fills sources[k - 1]. nsource must therefore come first,
            // since it sizes the vector, and the bound is tested before the element is touched.
            ++positions;
            if (positions > wake.nsource) {
                numerics::log("*** ERROR ***  in wake input - more source positions than nsource");
                return false;
            }
            auto& pos = wake.sources[static_cast<std::size_t>(positions - 1)].source_pos;
            for (int i = 0; i < 3; ++i) pos[i] = static_cast<float>(values[i]);
            position_given = true;
        } else if (first == "tint_meander") {
            if (!numbers(1)) return false;
            wake.tint_meander = values[0];
        } else if (first == "op_data") {
            if (!numbers(2)) return false;
            // Only the second value is an angle: with the usual factor pi/180, 90 is stored as
            // 1.5708.
            wake.op_data = std::array<double, 2>{values[0], values[1] * deg_to_rad};
            op_given = true;
        } else if (first == "microturb_factors") {
            if (!numbers(2)) return false;
            if (!wake.micro_turbulence) wake.micro_turbulence = std::make_unique<wake_micro_turbulence_type>();
            wake.micro_turbulence->factor_deficit = values[0];
            wake.micro_turbulence->factor_gradient = values[1];
        } else if (first == "ble_parameters") {
            // The flag is word 4 because the numbers start at word 2; it arrives below as
            // values[2].
            refuse_unless_rounded(current, state.command, 4, whole_number::round, "flag");
            if (!numbers(3)) return false;
            const auto flag = truncate_to_int(std::round(values[2]));
            if (!flag) {
                log_turbulence_command_error(current);
                return false;
            }
            wake.k1 = values[0];
            wake.k2 = values[1];
            wake.delete_deficit_files = *flag;
        } else if (first == "write_ct_cq_file") {
            wake.write_ct_cq_file = state.word(2);
        } else if (first == "write_final_deficits") {
            wake.write_final_deficits = state.word(2);
        } else if (first == "use_specific_deficit_file") {
            wake.use_specific_deficit_file = state.word(2);
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            if (nsource_given && position_given && op_given && positions == wake.nsource) {
                numerics::log("Wake commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed Wake commands present - error");
            }
            return true;
        } else {
            log_in_unknown_command(current);
        }
    }
}

// Gives the centre of wake s, counted from 1. Without a path the wake stays at the source's
// wind_offset, and with a single point or no positive time step it stays at the path's first
// point. Otherwise the centre is interpolated linearly between the two path points around t.
std::array<double, 3> compute_wake_meander_position(double t, const wake_type& wake, int s) {
    const wake_source_type& source = wake.sources[static_cast<std::size_t>(s - 1)];
    const auto& path = source.meander_path;
    if (path.empty()) return {source.wind_offset[0], source.wind_offset[1], source.wind_offset[2]};
    if (path.size() == 1 || !(wake.meander_time_step > 0.0)) return {path[0][0], path[0][1], path[0][2]};
    // The path covers 0 .. time_stop; other times take its end points.
    t = std::clamp(t, 0.0, std::max(wake.time_stop, 0.0));
    const double dt = wake.meander_time_step;
    const std::size_t last = path.size() - 2;
    // The cap keeps i + 1 inside the path. With 5 points, a step of 1 and t = 4, the quotient 4 is
    // cut to 3, and interpolating from point 3 to point 4 gives point 4 exactly.
    const std::size_t i = std::min(static_cast<std::size_t>(std::trunc(t / dt)), last);
    const float x = static_cast<float>(t);
    const float x1 = static_cast<float>(static_cast<double>(i) * dt);
    const float x2 = static_cast<float>(static_cast<double>(i + 1) * dt);
    std::array<double, 3> c{};
    for (int k = 0; k < 3; ++k) c[k] = interpolate_single(x, x1, x2, path[i][k], path[i + 1][k]);
    return c;
}

// Returns the upper index i of the interval from i - 1 to i in which r is to be interpolated. It
// needs at least two points, as the final clamp is undefined when its upper bound n - 1 is below
// 1; has_profile ensures this for compute_wake_deficit.
int wake_profile_interval(const wake_source_type& source, double r) {
    const int n = source.deficit_points;
    int i = 0;
    if (source.radial_step) {
        // The first row of a run's profile lies at the centre: count the steps
        // from it (equal to r / step when it lies one step out).
        const double steps = std::floor((r - source.deficit_radius[0]) / *source.radial_step);
        // With radii 0, 2, 4, 6 and a step of 2, r = 5 gives 2 whole steps and i = 3, the interval
        // from 4 to 6. Clamping first keeps the added 1 from overflowing, and a NaN ends up at
        // index 1 through saturate_to_int and the last clamp.
        i = saturate_to_int(std::clamp(steps, -1.0, static_cast<double>(n))) + 1;
    } else {
        while (i < n - 1 && r > source.deficit_radius[static_cast<std::size_t>(i)]) ++i;
    }
    return std::clamp(i, 1, n - 1);
}

void compute_wake_deficit(double t, wake_type& wake, const wind_vector& p, wind_vector& v) {
    if (wake.nsource < 1) return;
    // Starting from zero means that only a negative deficit can be selected; a profile value above
    // the free wind is ignored.
    double d_min = 0.0;
    wind_vector m_sel{0.0f, 0.0f, 0.0f};
    for (int s = 1; s <= wake.nsource; ++s) {
        const wake_source_type& source = wake.sources[static_cast<std::size_t>(s - 1)];
        if (!(source.travel_time > 0.0) || !has_profile(source)) continue;
        const std::array<double, 3> c = compute_wake_meander_position(t, wake, s);
        // Only the two lateral components are taken relative to the wake centre; the coordinate
        // along the wind stays that of the point, and c[0] is not used.
        const wind_vector q{p[0], static_cast<float>(p[1] - static_cast<float>(c[1])),
                            static_cast<float>(p[2] - static_cast<float>(c[2]))};
        const double r = std::sqrt(q[1] * q[1] + q[2] * q[2]);
        const std::size_t n = static_cast<std::size_t>(source.deficit_points);
        // Points on or beyond the outermost radius get nothing from this source. The negated form
        // also drops a NaN distance, which would otherwise reach the interpolation.
        if (!(r < source.deficit_radius[n - 1])) continue;
        const std::size_t i = static_cast<std::size_t>(wake_profile_interval(source, r));
        const double r1 = source.deficit_radius[i - 1], r2 = source.deficit_radius[i];
        const double d = numerics::interpolate_between_points(r, r1, r2, source.deficit[i - 1], source.deficit[i]);
        wind_vector m{0.0f, 0.0f, 0.0f};
        if (wake.micro_turbulence && wake.micro_turbulence->micro_input) {
            wake_micro_turbulence_type& micro = *wake.micro_turbulence;
            // Passing q rather than p makes the small-scale turbulence follow the meandering wake
            // centre. It is evaluated for each source that covers the point, and dropped later if
            // another source has the deeper deficit.
            compute_mann_turbulence(q, *micro.micro_input, micro.micro_state, t, wake.wsp, wake.max_rotor_diameter, m);
            const double g = numerics::interpolate_between_points(r, r1, r2, source.deficit_gradient[i - 1],
                                                                  source.deficit_gradient[i]);
            // The turbulence grows with both the depth and the slope of the profile. With factors
            // 0.5 and 0.25, d = -2, wsp = 10 and g = 0.08 the scale is 0.5 * 0.2 + 0.25 * 0.08 =
            // 0.12.
            const double factor = micro.factor_deficit * std::fabs(d / wake.wsp) + micro.factor_gradient * std::fabs(g);
            for (float& component : m) component = static_cast<float>(component * factor);
        }
        // Deficit and turbulence are taken together, so both come from the same source. On equal
        // deficits the earlier source stays.
        if (d < d_min) {
            d_min = d;
            m_sel = m;
        }
    }
    // The deficit acts along the wind axis alone, the turbulence on all three components. If no
    // source was selected, both additions are zero.
    v[0] = static_cast<float>(static_cast<double>(v[0]) + d_min);
    for (int k = 0; k < 3; ++k) v[k] = v[k] + m_sel[k];
}

// Widens each rotor annulus so that it carries the same flow in the wake, where the speed has
// dropped from (1 - a) U to (1 - 2a) U. An induction of 0.25 from the centre to 50 m gives
// sqrt(2500 * 0.75 / 0.5) = 61.2 m, before expansion, and at wsp 10 a deficit of -5 m/s.
void compute_initial_wake_profile(wake_type& wake, std::span<const double> relative_radius,
                                  std::span<const double> induction, double rotor_radius, double wsp,
                                  double expansion) {
    const std::size_t n = std::min(relative_radius.size(), induction.size());
    wake.initial_points = static_cast<std::int32_t>(n);
    wake.initial_radius.assign(n, 0.0);
    wake.initial_deficit.assign(n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The cap holds 1 - 2a at 0.06 or more; an induction of 0.5 would divide by zero, and a
        // larger one would make the annulus area negative.
        const double a = std::min(induction[i], 0.47);
        const double r1 = relative_radius[i] * rotor_radius;
        const double r2 = relative_radius[i + 1] * rotor_radius;
        // Squared radii add up from ring to ring, so this must be the radius without expansion.
        // That is why expansion is applied in a loop of its own at the end.
        const double previous = wake.initial_radius[i];
        wake.initial_radius[i + 1] = std::sqrt((r2 * r2 - r1 * r1) * (1.0 - a) / (1.0 - 2.0 * a) + previous * previous);
        wake.initial_deficit[i + 1] = -2.0 * wsp * a;
    }
    // The centre is copied before the edge is zeroed. With two points, entry 1 is both the source
    // of the copy and the edge, and the reverse order would lose the deficit.
    if (n >= 2) wake.initial_deficit[0] = wake.initial_deficit[1];
    if (n >= 1) wake.initial_deficit[n - 1] = 0.0;
    for (std::size_t k = 1; k < n; ++k) wake.initial_radius[k] *= expansion;
}

// Removes the frequencies from cutoff_index upward, replacing samples in place. spectrum is work
// space of at least the same length and is overwritten; if it is shorter, or samples is empty,
// nothing is changed.
void low_pass_meander_component(std::span<double> samples, std::span<double> spectrum, int cutoff_index) {
    const int n = static_cast<int>(samples.size());
    if (n < 1 || spectrum.size() < samples.size()) return;
    numerics::init_fft(n, nullptr);
    numerics::fft_forward(n, samples.data(), spectrum.data(), nullptr);
    // The half spectrum holds C_0, then Re C_k, Im C_k: C_0 .. C_(m_c - 1) are
    // the first 2 m_c - 1 values.
    const long long keep = std::max(0LL, 2LL * cutoff_index - 1);
    for (long long k = keep; k < n; ++k) spectrum[static_cast<std::size_t>(k)] = 0.0;
    std::fill(samples.begin(), samples.end(), 0.0);
    numerics::fft_backward(n, spectrum.data(), samples.data(), nullptr);
    // The forward and backward transforms together scale the series by n; dividing restores its
    // size.
    for (double& x : samples) x /= n;
}

}  // namespace multibody
