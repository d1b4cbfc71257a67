#include "multibody/wind/wind_utilities.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using multibody::wind_vector;

// Float results of a handful of operations on values of order 1-10: a few
// single-precision ulps.
constexpr float float_tol = 2e-5f;

TEST(WindWrap, IndexIsPeriodicInLoHi) {
    struct index_case {
        int i, lo, hi, expected;
    };
    const index_case cases[] = {{8, 1, 8, 8},  {9, 1, 8, 1},  {0, 1, 8, 8}, {-7, 1, 8, 1},
                                {17, 1, 8, 1}, {5, 3, 3, 3},  {-4, 3, 3, 3}, {2, -2, 2, 2}, {3, -2, 2, -2}};
    for (const auto& c : cases) {
        EXPECT_EQ(multibody::wind_wrap_index(c.i, c.lo, c.hi), c.expected)
            << c.i << " in [" << c.lo << "," << c.hi << "]";
    }
}

TEST(WindWrap, RealIsPeriodicInHalfOpenInterval) {
    EXPECT_EQ(multibody::wind_wrap_real(10.0, 0.0, 10.0), 0.0);
    EXPECT_DOUBLE_EQ(multibody::wind_wrap_real(-0.5, 0.0, 10.0), 9.5);
    EXPECT_DOUBLE_EQ(multibody::wind_wrap_real(23.25, 0.0, 10.0), 3.25);
}

TEST(WindInterpolation, LinearHitsEndsAndExtrapolates) {
    EXPECT_DOUBLE_EQ(multibody::wind_interpolate_linear(2.0, 2.0, 4.0, 10.0, 20.0), 10.0);
    EXPECT_DOUBLE_EQ(multibody::wind_interpolate_linear(4.0, 2.0, 4.0, 10.0, 20.0), 20.0);
    EXPECT_DOUBLE_EQ(multibody::wind_interpolate_linear(6.0, 2.0, 4.0, 10.0, 20.0), 30.0);
    EXPECT_FLOAT_EQ(multibody::wind_interpolate_linear_single(3.0f, 2.0f, 4.0f, 10.0f, 20.0f), 15.0f);
}

TEST(WindInterpolation, BilinearCornersCentreAndLinearField) {
    // Corners counter-clockwise from (1, 2) in a 2 x 4 rectangle.
    const float f00 = 1.0f, f10 = 3.0f, f11 = 7.0f, f01 = 5.0f;
    auto at = [&](float x, float y) {
        return multibody::wind_interpolate_bilinear(x, y, 1.0f, 2.0f, 2.0f, 4.0f, f00, f10, f11, f01);
    };
    EXPECT_FLOAT_EQ(at(1.0f, 2.0f), f00);
    EXPECT_FLOAT_EQ(at(3.0f, 2.0f), f10);
    EXPECT_FLOAT_EQ(at(3.0f, 6.0f), f11);
    EXPECT_FLOAT_EQ(at(1.0f, 6.0f), f01);
    EXPECT_FLOAT_EQ(at(2.0f, 4.0f), (f00 + f10 + f11 + f01) / 4.0f);
    // A bilinear field g = 1 + x + 2y + xy is reproduced inside and outside
    // the cell, and the same rectangle given from its opposite corner with
    // negative sizes gives the same values.
    auto g = [](float x, float y) { return 1.0f + x + 2.0f * y + x * y; };
    for (const auto& [x, y] : {std::array{1.5f, 2.5f}, std::array{2.7f, 5.1f}, std::array{4.0f, 1.0f}}) {
        const float forward = multibody::wind_interpolate_bilinear(x, y, 1.0f, 2.0f, 2.0f, 4.0f, g(1, 2), g(3, 2),
                                                                   g(3, 6), g(1, 6));
        const float backward = multibody::wind_interpolate_bilinear(x, y, 3.0f, 6.0f, -2.0f, -4.0f, g(3, 6), g(1, 6),
                                                                    g(1, 2), g(3, 2));
        EXPECT_NEAR(forward, g(x, y), float_tol * 10);
        EXPECT_NEAR(backward, g(x, y), float_tol * 10);
    }
}

TEST(WindInterpolation, TrilinearReproducesTrilinearFieldForEitherSign) {
    auto g = [](float x, float y, float z) { return 2.0f + x - y + 0.5f * z + 0.25f * x * y * z; };
    static constexpr int corner[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                         {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    auto values_for = [&](float x0, float y0, float z0, float dx, float dy, float dz) {
        std::array<float, 8> v{};
        for (int c = 0; c < 8; ++c) v[c] = g(x0 + corner[c][0] * dx, y0 + corner[c][1] * dy, z0 + corner[c][2] * dz);
        return v;
    };
    const auto up = values_for(0.0f, 1.0f, 2.0f, 1.0f, 2.0f, 3.0f);
    const auto down = values_for(1.0f, 3.0f, 5.0f, -1.0f, -2.0f, -3.0f);
    // Centre: the mean of the eight values; corner (1,0,1): its value.
    float mean = 0.0f;
    for (float v : up) mean += v / 8.0f;
    EXPECT_NEAR(multibody::wind_interpolate_trilinear(0.5f, 2.0f, 3.5f, 0.0f, 1.0f, 2.0f, 1.0f, 2.0f, 3.0f, up), mean,
                float_tol);
    EXPECT_NEAR(multibody::wind_interpolate_trilinear(1.0f, 1.0f, 5.0f, 0.0f, 1.0f, 2.0f, 1.0f, 2.0f, 3.0f, up), up[5],
                float_tol);
    for (const auto& [x, y, z] : {std::array{0.2f, 1.7f, 4.1f}, std::array{0.9f, 2.9f, 2.2f}}) {
        EXPECT_NEAR(multibody::wind_interpolate_trilinear(x, y, z, 0.0f, 1.0f, 2.0f, 1.0f, 2.0f, 3.0f, up), g(x, y, z),
                    float_tol * 10);
        EXPECT_NEAR(multibody::wind_interpolate_trilinear(x, y, z, 1.0f, 3.0f, 5.0f, -1.0f, -2.0f, -3.0f, down),
                    g(x, y, z), float_tol * 10);
    }
}

TEST(WindInterpolation, PolarCellAcrossTheSeamIsShifted) {
    const float deg = static_cast<float>(std::numbers::pi / 180.0);
    // Values depend on the angle only: 10 at phi0 (350 deg), 30 at phi0 + dphi (10 deg).
    const std::array<float, 8> values{10.0f, 10.0f, 30.0f, 30.0f, 10.0f, 10.0f, 30.0f, 30.0f};
    struct polar_case {
        float phi_deg;
        float expected;  // linear in the angle across the 20-degree cell
    };
    for (const polar_case c : {polar_case{355.0f, 15.0f}, polar_case{5.0f, 25.0f}}) {
        float phi = c.phi_deg * deg;
        float phi0 = 350.0f * deg;
        const float phi_in = phi;
        const float result =
            multibody::wind_interpolate_polar(0.5f, phi, 2.0f, 0.0f, phi0, 1.0f, 1.0f, 20.0f * deg, 2.0f, values);
        EXPECT_NEAR(result, c.expected, 1e-3f) << c.phi_deg;
        EXPECT_NEAR(phi0, 350.0f * deg - std::numbers::pi_v<float>, 1e-5f);
        const float shifted = phi_in - std::numbers::pi_v<float>;
        EXPECT_NEAR(phi, shifted < 0 ? shifted + 2 * std::numbers::pi_v<float> : shifted, 1e-5f);
        EXPECT_GT(phi, phi0);
    }
}

TEST(WindInterpolation, PolarWeightsAreCylindricalVolumes) {
    // Values 0 on the inner radius and 1 on the outer: the result is the share
    // of the annulus area inside the point's radius, (rho^2 - r0^2)/(r1^2 - r0^2).
    const std::array<float, 8> values{0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    float phi = 0.5f, phi0 = 0.0f;
    const float r = multibody::wind_interpolate_polar(0.3f, phi, 2.0f, 0.0f, phi0, 1.0f, 1.0f, 1.0f, 2.0f, values);
    EXPECT_NEAR(r, (4.0f - 1.0f) / (9.0f - 1.0f), 1e-6f);
    EXPECT_EQ(phi, 0.5f);  // no seam: nothing shifted
}

TEST(WindInterpolation, HermiteReproducesLinesAndCubics) {
    // Straight line with its own slope.
    EXPECT_NEAR(multibody::wind_interpolate_hermite(2.5f, 2.0f, 4.0f, 1.0f, 5.0f, 2.0f, 2.0f), 2.0f, float_tol);
    EXPECT_NEAR(multibody::wind_interpolate_hermite(2.0f, 2.0f, 4.0f, 1.0f, 5.0f, 2.0f, 2.0f), 1.0f, float_tol);
    EXPECT_NEAR(multibody::wind_interpolate_hermite(4.0f, 2.0f, 4.0f, 1.0f, 5.0f, 2.0f, 2.0f), 5.0f, float_tol);
    // x^3 on [1, 2]: values 1, 8, slopes 3, 12.
    EXPECT_NEAR(multibody::wind_interpolate_hermite(1.5f, 1.0f, 2.0f, 1.0f, 8.0f, 3.0f, 12.0f), 3.375f, 1e-4f);
    EXPECT_FLOAT_EQ(multibody::wind_central_difference(1.0f, 5.0f, 2.0f), 1.0f);
}

TEST(WindInterpolation, CubicCellReproducesQuadraticField) {
    // Central differences are exact for quadratics and the Hermite steps then
    // reproduce them; a stencil whose neighbour lines sat on the wrong side
    // would give the slopes the wrong sign and miss these values.
    auto g = [](float x, float y, float z) {
        return 1.0f + x + 2.0f * y - z + 0.5f * x * x + 0.3f * y * y + 0.2f * z * z + 0.1f * y * z;
    };
    const float gx = 1.0f, gy = 2.0f, gz = 3.0f, dx = 0.5f, dy = 1.0f, dz = 0.8f;
    // (y, z) of the lines L0 .. L11 in the layout of the header.
    const float line_y[12] = {gy,          gy - dy, gy - dy, gy,      gy,      gy - dy,
                              gy - 2 * dy, gy - 2 * dy, gy - dy, gy, gy + dy, gy + dy};
    const float line_z[12] = {gz,      gz,      gz - dz,     gz - dz,     gz + dz, gz + dz,
                              gz,      gz - dz, gz - 2 * dz, gz - 2 * dz, gz - dz, gz};
    std::array<float, 48> stencil{};
    for (int l = 0; l < 12; ++l) {
        for (int i = 0; i < 4; ++i) stencil[4 * l + i] = g(gx + (i - 1) * dx, line_y[l], line_z[l]);
    }
    // Inside the cell [gx, gx+dx] x [gy-dy, gy] x [gz-dz, gz], one point at its corner.
    for (const auto& [x, y, z] :
         {std::array{1.2f, 1.3f, 2.5f}, std::array{1.45f, 1.9f, 2.3f}, std::array{1.0f, 2.0f, 3.0f}}) {
        // The Hermite systems are solved in single precision with abscissae
        // up to 3 (cubes up to 27): a few 1e-4 on values near 10.
        EXPECT_NEAR(multibody::wind_interpolate_cubic_cell(x, y, z, gx, gy, gz, dx, dy, dz, stencil), g(x, y, z),
                    2e-3f)
            << x << " " << y << " " << z;
    }
}

TEST(WindStatistics, SampleMeanVarianceDeviation) {
    const std::vector<double> d{1.0, 2.0, 3.0, 4.0};
    double mean = 0, variance = 0, deviation = 0;
    multibody::wind_series_statistics(d, mean, variance, deviation);
    EXPECT_DOUBLE_EQ(mean, 2.5);
    EXPECT_DOUBLE_EQ(variance, 5.0 / 3.0);
    EXPECT_NEAR(deviation, 1.2910, 5e-5);
    const std::vector<float> s{1.0f, 2.0f, 3.0f, 4.0f};
    float fm = 0, fv = 0, fd = 0;
    multibody::wind_series_statistics_single(s, fm, fv, fd);
    EXPECT_EQ(fm, 2.5f);
    EXPECT_EQ(fv, static_cast<float>(5.0 / 3.0));
    EXPECT_NEAR(fd, 1.2910f, 5e-5f);
}

TEST(WindVectors, CrossProductDeterminantAndTransform) {
    EXPECT_EQ(multibody::compute_wind_cross_product({1, 0, 0}, {0, 1, 0}), (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ(multibody::compute_wind_cross_product({0, 1, 0}, {1, 0, 0}), (std::array<double, 3>{0, 0, -1}));
    EXPECT_EQ(multibody::compute_wind_cross_product({1, 2, 3}, {4, 5, 6}), (std::array<double, 3>{-3, 6, -3}));
    EXPECT_EQ(multibody::wind_determinant_2x2(1, 2, 3, 4), -2.0);
    Eigen::Matrix3d m;
    m << 0, 1, 0, 1, 0, 0, 0, 0, -1;
    float u = 0, v = 0, w = 0;
    multibody::wind_transform_vector(m, 1.0f, 2.0f, 3.0f, u, v, w);
    EXPECT_EQ(u, 2.0f);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(w, -3.0f);
}

TEST(WindFilters, SecondOrderStartsAtRestAndSettlesAfterAStep) {
    multibody::wind_filter2_state state;
    state.frequency = 0.5;
    state.zeta = 0.7;
    const double dt = 0.05;  // 2 pi f dt = 0.157 < 1
    const wind_vector x{2.0f, -1.0f, 0.5f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(multibody::wind_filter_second_order(true, dt, state, x), x);
    EXPECT_FALSE(state.initialise);
    const wind_vector target{3.0f, 0.0f, 1.5f};
    wind_vector y{};
    for (int i = 0; i < 2000; ++i) y = multibody::wind_filter_second_order(true, dt, state, target);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], target[i], 1e-4f);
    // Without new_step the same step is recomputed.
    const wind_vector again = multibody::wind_filter_second_order(false, dt, state, target);
    EXPECT_EQ(again, multibody::wind_filter_second_order(false, dt, state, target));
}

TEST(WindFilters, FirstOrderTustinStep) {
    multibody::wind_filter1_state state;
    state.tau = 2.0;
    const double dt = 0.1;
    const wind_vector zero{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(multibody::wind_filter_first_order(true, dt, state, zero), zero);
    // First step of the bilinear rule from rest: y = dt x / (dt + 2 tau).
    const wind_vector one{1.0f, 1.0f, 1.0f};
    const wind_vector y1 = multibody::wind_filter_first_order(true, dt, state, one);
    EXPECT_FLOAT_EQ(y1[0], static_cast<float>(dt / (dt + 2.0 * 2.0)));
    wind_vector y{};
    for (int i = 0; i < 2000; ++i) y = multibody::wind_filter_first_order(true, dt, state, one);
    EXPECT_NEAR(y[0], 1.0f, 1e-5f);
    // An input equal to the end-of-step output passes unchanged.
    multibody::wind_filter1_state rest;
    rest.tau = 5.0;
    const wind_vector x{4.0f, 5.0f, 6.0f};
    multibody::wind_filter_first_order(true, dt, rest, x);
    EXPECT_EQ(multibody::wind_filter_first_order(true, dt, rest, x), x);
}

}  // namespace
