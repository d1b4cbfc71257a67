#pragma once
// Wind ramps: a change of the wind over time between t0 and t1. A "factor"
// ramp scales the whole wind velocity, an "absolute" ramp adds a speed to its
// longitudinal component. The wind block appends one ramp per command; the
// wind velocity applies them in list order at the current simulation time.
#include <string>
#include <vector>

#include "multibody/wind/wind_utilities.hpp"

namespace multibody {

struct wind_ramp_type {
    std::string kind;  // "factor" or "absolute" (16 characters at most)
    double t0 = 0.0;   // start time [s]
    double t1 = 0.0;   // end time [s]
    double f0 = 0.0;   // value at t0 (factor, or speed [m/s] of an absolute ramp)
    double f1 = 0.0;   // value at t1 and after
};

// Grows the list by one default element at its end; earlier ramps keep their
// order and values.
void append_wind_ramp(std::vector<wind_ramp_type>& ramps);

// 1 before t0, f1 from t1 on (and for a time that is not a number), between
// them the straight line from f0 at t0 towards f1 at t1.
double compute_ramp_factor(const wind_ramp_type& ramp, double t);
// The same with 0 before t0.
double compute_ramp_absolute(const wind_ramp_type& ramp, double t);

// Applies the ramps in list order to a wind-frame velocity at time t: a factor
// ramp multiplies all three components (in double, rounded to single), an
// absolute ramp adds to the first component only; other kinds are skipped.
// Later ramps act on what the earlier ones produced.
void apply_wind_ramps(const std::vector<wind_ramp_type>& ramps, double t, wind_vector& u);

}  // namespace multibody
