#include "multibody/output/aero/section_profile_slope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A profile on the default grid with Cl = 2 pi alpha (a thin airfoil) and
// Cd = alpha^2, both as the single-precision tables keep them.
multibody::aero_profile_type thin_airfoil() {
    multibody::aero_profile_type profile = multibody::default_profile_record();
    for (int k = 1; k <= profile.n_alpha; ++k) {
        const double alpha = (k - 1) * profile.alpha_step - std::numbers::pi;
        profile.cl.push_back(static_cast<float>(2.0 * std::numbers::pi * alpha));
        profile.cd.push_back(static_cast<float>(alpha * alpha));
        profile.cm.push_back(0.0f);
    }
    return profile;
}

const double section_profile_slope_rad_to_deg = 180.0 / std::numbers::pi;

// The slope of the table segment k..k+1 per degree, from the stored values.
double segment_slope(const std::vector<float>& table, int k, double step) {
    return (static_cast<double>(table[static_cast<std::size_t>(k)]) - table[static_cast<std::size_t>(k - 1)]) / step /
           section_profile_slope_rad_to_deg;
}

TEST(SectionProfileSlope, SlopeOfTheSegmentPerDegree) {
    const auto profile = thin_airfoil();
    const double step = profile.alpha_step;
    // Inside segment 190..191 (alpha about 0.166 rad): the segment's slope.
    // The difference of two lookups 2e-10 apart loses about 1e-5 of the
    // slope to the rounding of values near 1, hence the tolerance.
    const double alpha = (189 + 0.3) * step - std::numbers::pi;
    const auto slopes = multibody::section_profile_slopes(profile, alpha, section_profile_slope_rad_to_deg);
    EXPECT_NEAR(slopes.lift, segment_slope(profile.cl, 190, step), 1e-5 * std::fabs(slopes.lift));
    EXPECT_NEAR(slopes.lift, 2.0 * std::numbers::pi / section_profile_slope_rad_to_deg, 1e-4);  // 0.1097 per degree
    EXPECT_NEAR(slopes.drag, segment_slope(profile.cd, 190, step), 1e-4 * std::fabs(slopes.drag));
    // On the table point 200 the lookups straddle it: the mean of the slopes
    // of segments 199..200 and 200..201 (they differ for the quadratic Cd).
    const double on_point = 199 * step - std::numbers::pi;
    const auto mean = multibody::section_profile_slopes(profile, on_point, section_profile_slope_rad_to_deg);
    const double expected = 0.5 * (segment_slope(profile.cd, 199, step) + segment_slope(profile.cd, 200, step));
    EXPECT_NEAR(mean.drag, expected, 1e-4 * std::fabs(expected));
    EXPECT_GT(std::fabs(segment_slope(profile.cd, 199, step) - segment_slope(profile.cd, 200, step)),
              1e-2 * std::fabs(expected));
}

}  // namespace
