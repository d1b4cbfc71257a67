#pragma once
// Number conversions shared by the output step, the sensor families and the
// result writers: whole numbers from the real parameters of a sensor line,
// the output step of a time, and the single precision the result files store.
#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/whole_numbers.hpp"

namespace multibody {

// Whole numbers of sensor parameters: truncated or rounded, clamped to the
// int32 range, NaN 0.
using numerics::round_to_int32;
using numerics::truncate_to_int32;

// The output step of time t: nint(t / dt). False, and no step, when dt is not
// positive or t / dt is not finite.
inline bool output_step_of(double t, double dt, std::int32_t& step) {
    if (!(dt > 0.0)) return false;
    const double steps = t / dt;
    if (!std::isfinite(steps)) return false;
    step = round_to_int32(steps);
    return true;
}

// A value as the result files keep it: rounded to the nearest single; beyond
// the single range it becomes infinite (the overflow the binary writers
// report) instead of an undefined conversion.
inline float to_single(double v) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::fabs(v) > largest) {
        // Halfway between the largest single and the next power of two.
        constexpr double rounds_to_infinity = 0x1.ffffffp127;
        const float capped = std::fabs(v) < rounds_to_infinity ? std::numeric_limits<float>::max()
                                                               : std::numeric_limits<float>::infinity();
        return std::signbit(v) ? -capped : capped;
    }
    return static_cast<float>(v);
}

}  // namespace multibody
