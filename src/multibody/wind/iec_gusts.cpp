/*
 * Adds deterministic gusts to the wind at a given time: each function compares t with the gust's
 * start and duration and shapes the change with cosine terms. Two of them return to the
 * undisturbed wind afterwards, the other two keep their full change. Phases are divided by
 * gust_duration, which must be positive.
 */
#include "multibody/wind/iec_gusts.hpp"

#include <cmath>

#include "multibody/wind/wind_block.hpp"
#include "numerics/constants.hpp"

namespace multibody {

namespace {
constexpr double pi = numerics::get_pi();
// The gust's shape constant, held in single precision.
constexpr double eog_factor = static_cast<double>(0.37f);
}  // namespace

void compute_eog_gust(const wind_settings& wind, double t, const wind_vector& p, wind_vector& u) {
    const double t0 = wind.gust_start;
    const double duration = wind.gust_duration;
    // The gust travels with the wind: at p[0] = 50 and wsp 10 it arrives 5 s after gust_start.
    const double delay = static_cast<double>(p[0]) / wind.wsp;
    // Written as two comparisons so that an undefined delay (wsp 0) keeps the
    // gust off.
    if (t - delay >= t0 && t <= t0 + delay + duration) {
        const double tau = (t - t0) - delay;
        // Dips, rises, then dips again. Halfway the sine is -1 and the bracket 2, so u[0] gains
        // 0.74 times the amplitude.
        u[0] = static_cast<float>(u[0] - eog_factor * wind.gust_amplitude * std::sin(3.0 * pi * tau / duration) *
                                             (1.0 - std::cos(2.0 * pi * tau / duration)));
    }
}

// Returns the direction change instead of altering a wind vector; halfway it is half of
// gust_angle.
double compute_edc_gust(const wind_settings& wind, double t) {
    const double t0 = wind.gust_start;
    if (t < t0) return 0.0;
    if (t <= t0 + wind.gust_duration) {
        return 0.5 * wind.gust_angle * (1.0 - std::cos(pi * (t - t0) / wind.gust_duration));
    }
    return wind.gust_angle;
}

void compute_ecg_gust(const wind_settings& wind, double t, wind_vector& u) {
    const double t0 = wind.gust_start;
    if (t < t0) return;
    if (t <= t0 + wind.gust_duration) {
        u[0] = static_cast<float>(u[0] +
                                  0.5 * wind.gust_amplitude * (1.0 - std::cos(pi * (t - t0) / wind.gust_duration)));
    } else {
        // The rise ends at the full amplitude, so the speed does not jump here.
        u[0] = static_cast<float>(u[0] + wind.gust_amplitude);
    }
}

void compute_ews_gust(const wind_settings& wind, double t, const wind_vector& p, wind_vector& u) {
    const double t0 = wind.gust_start;
    if (!(t >= t0 && t <= t0 + wind.gust_duration)) return;
    const float r = std::sqrt(p[1] * p[1] + p[2] * p[2]);
    if (r < 1e-6f) return;  // on the centre line the shear has no direction
    // Zero points along negative p[2]. With gust_angle 0, speed increases there and decreases
    // equally on the opposite side, in proportion to r.
    const float phi = std::atan2(p[1], -p[2]);
    u[0] = static_cast<float>(u[0] + wind.gust_amplitude * r *
                                         (1.0 - std::cos(2.0 * pi * (t - t0) / wind.gust_duration)) *
                                         std::cos(static_cast<double>(phi) - wind.gust_angle));
}

}  // namespace multibody
