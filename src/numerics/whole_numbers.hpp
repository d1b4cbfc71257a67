#pragma once
// Whole numbers from reals that a model or sensor line may hold in any size:
// the conversions clamp to the int32 range instead of overflowing, and NaN
// gives 0.
#include <cmath>
#include <cstdint>
#include <limits>

namespace numerics {

// x truncated toward zero to an int32, clamped to the int32 range first; NaN
// gives 0.
inline std::int32_t truncate_to_int32(double x) {
    if (std::isnan(x)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    if (x <= low) return std::numeric_limits<std::int32_t>::min();
    if (x >= high) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(x);
}

// x rounded to the nearest int32, halves away from zero, clamped; NaN gives 0.
inline std::int32_t round_to_int32(double x) { return truncate_to_int32(std::isnan(x) ? x : std::round(x)); }

}  // namespace numerics
