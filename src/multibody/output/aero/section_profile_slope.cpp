/*
 * Gets both coefficient slopes from two look-ups of the same profile, one on each side of alpha.
 */
#include "multibody/output/aero/section_profile_slope.hpp"

#include "multibody/aero/aero_numerics.hpp"

namespace multibody {

profile_slopes section_profile_slopes(const aero_profile_type& profile, double alpha, double rad_to_deg) {
    const double d = profile_slope_half_step;
    const profile_coefficients above = lookup_profile_coefficients(profile, alpha + d);
    const profile_coefficients below = lookup_profile_coefficients(profile, alpha - d);
    // The step is in radians, so the width 2d is scaled to degrees here.
    const double per_degree = 2.0 * d * rad_to_deg;
    return {(above.cl - below.cl) / per_degree, (above.cd - below.cd) / per_degree};
}

}  // namespace multibody
