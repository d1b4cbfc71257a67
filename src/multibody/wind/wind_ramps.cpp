#include "multibody/wind/wind_ramps.hpp"

#include <string_view>

#include "numerics/text.hpp"

namespace multibody {

namespace {

// Shared by both kinds: `before` is the value before the ramp starts. The test
// "t < t1" (rather than "t >= t1") sends a time that is not a number to f1,
// and a ramp with t1 <= t0 straight from `before` to f1 at t0.
double ramp_value(const wind_ramp_type& ramp, double t, double before) {
    if (t < ramp.t0) return before;
    if (t < ramp.t1) return wind_interpolate_linear(t, ramp.t0, ramp.t1, ramp.f0, ramp.f1);
    return ramp.f1;
}


}  // namespace

void append_wind_ramp(std::vector<wind_ramp_type>& ramps) { ramps.emplace_back(); }

double compute_ramp_factor(const wind_ramp_type& ramp, double t) { return ramp_value(ramp, t, 1.0); }

double compute_ramp_absolute(const wind_ramp_type& ramp, double t) { return ramp_value(ramp, t, 0.0); }

void apply_wind_ramps(const std::vector<wind_ramp_type>& ramps, double t, wind_vector& u) {
    for (const wind_ramp_type& ramp : ramps) {
        const std::string_view kind = numerics::trim_trailing_blanks(ramp.kind);
        if (kind == "factor") {
            const double f = compute_ramp_factor(ramp, t);
            for (float& c : u) c = static_cast<float>(c * f);
        } else if (kind == "absolute") {
            u[0] = static_cast<float>(u[0] + compute_ramp_absolute(ramp, t));
        }
    }
}

}  // namespace multibody
