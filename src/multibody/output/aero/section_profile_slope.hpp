#pragma once
// Slopes of a section's lift and drag coefficients over the angle of attack,
// per degree, at its current angle of attack: central differences of the
// profile tables with the half step 1e-10 rad,
//   dCl/dalpha = (Cl(alpha + d) - Cl(alpha - d)) / (2 d rad_to_deg),
// the same for Cd. The step is so small that the slope is that of the table
// segment holding alpha; on a table point the two look-ups straddle it and
// give the mean of the two segments' slopes.
#include "multibody/aero/aero_profile.hpp"

namespace multibody {

inline constexpr double profile_slope_half_step = 1e-10;  // [rad]

struct profile_slopes {
    double lift = 0.0;  // dCl/dalpha [1/deg]
    double drag = 0.0;  // dCd/dalpha [1/deg]
};

// alpha in radians; rad_to_deg the library's 180/pi.
profile_slopes section_profile_slopes(const aero_profile_type& profile, double alpha, double rad_to_deg);

}  // namespace multibody
