#include "multibody/wind/iec_gusts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "multibody/wind/wind_block.hpp"

namespace {

using multibody::wind_vector;

multibody::wind_settings gust(double amplitude, double angle, double start, double duration, double wsp = 10.0) {
    multibody::wind_settings w;
    w.wsp = wsp;
    w.gust_amplitude = amplitude;
    w.gust_angle = angle;
    w.gust_start = start;
    w.gust_duration = duration;
    return w;
}

// Increments of a few m/s added to a float of order 10: single-precision rounding.
constexpr float tol = 1e-5f;

TEST(IecGusts, OperatingGustShapeAtTheCentre) {
    const auto w = gust(5.0, 0.0, 20.0, 10.5);
    struct eog_case {
        double t;
        float change;
    };
    const double T = 10.5;
    const auto dip = [&](double tau) {
        return static_cast<float>(-0.37f * 5.0 * std::sin(3 * std::numbers::pi * tau / T) *
                                  (1 - std::cos(2 * std::numbers::pi * tau / T)));
    };
    const eog_case cases[] = {
        {19.0, 0.0f}, {20.0, 0.0f},                       // before and at the start
        {20.0 + T / 2, 3.7f},                             // largest change, 0.74 A
        {20.0 + T / 6, dip(T / 6)}, {20.0 + 5 * T / 6, dip(5 * T / 6)},
        {20.0 + T, 0.0f}, {40.0, 0.0f},                   // end and after
    };
    for (const auto& c : cases) {
        wind_vector u{10.0f, 0.0f, 0.0f};
        multibody::compute_eog_gust(w, c.t, {0.0f, 0.0f, 0.0f}, u);
        EXPECT_NEAR(u[0] - 10.0f, c.change, tol) << c.t;
    }
    // The speed first dips before it rises.
    EXPECT_LT(dip(T / 6), 0.0f);
    EXPECT_LT(dip(5 * T / 6), 0.0f);
}

TEST(IecGusts, OperatingGustIsConvectedWithTheMeanWind) {
    const auto w = gust(5.0, 0.0, 20.0, 10.5, 10.0);
    // 100 m downstream at 10 m/s: the gust arrives 10 s later.
    wind_vector centre{0, 0, 0};
    multibody::compute_eog_gust(w, 25.25, {0, 0, 0}, centre);
    wind_vector downstream{0, 0, 0};
    multibody::compute_eog_gust(w, 35.25, {100.0f, 0, 0}, downstream);
    EXPECT_NEAR(downstream[0], 3.7f, tol);
    EXPECT_NEAR(centre[0], 3.7f, tol);
    wind_vector early{0, 0, 0};
    multibody::compute_eog_gust(w, 25.25, {100.0f, 0, 0}, early);
    EXPECT_EQ(early[0], 0.0f);
    // Without a mean wind the convection time is undefined: no gust.
    wind_vector still{0, 0, 0};
    multibody::compute_eog_gust(gust(5.0, 0.0, 20.0, 10.5, 0.0), 25.25, {0, 0, 0}, still);
    EXPECT_EQ(still[0], 0.0f);
}

TEST(IecGusts, DirectionChangeAndCoherentGust) {
    const double theta = 90.0 * std::numbers::pi / 180.0;
    const auto w = gust(15.0, theta, 10.0, 8.0);
    struct step_case {
        double t;
        double angle;
        float added;
    };
    const step_case cases[] = {{9.0, 0.0, 0.0f},
                               {10.0, 0.0, 0.0f},
                               {14.0, theta / 2, 7.5f},
                               {18.0, theta, 15.0f},
                               {100.0, theta, 15.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(multibody::compute_edc_gust(w, c.t), c.angle, 1e-12) << c.t;
        wind_vector u{0.0f, 1.0f, 2.0f};
        multibody::compute_ecg_gust(w, c.t, u);
        EXPECT_NEAR(u[0], c.added, tol) << c.t;
        EXPECT_EQ(u[1], 1.0f);
        EXPECT_EQ(u[2], 2.0f);
    }
}

TEST(IecGusts, ExtremeWindShearAcrossTheRotorPlane) {
    const double A = 0.2;  // (m/s)/m
    struct ews_case {
        double theta;
        double t;
        wind_vector p;
        float added;
    };
    const double pi = std::numbers::pi;
    const ews_case cases[] = {
        {pi, 15.0, {0, 0, 10}, static_cast<float>(A * 10 * 2)},   // 10 m above, theta = pi: gains
        {0.0, 15.0, {0, 0, 10}, static_cast<float>(-A * 10 * 2)}, // theta = 0: loses the same
        {pi / 2, 15.0, {0, 10, 0}, static_cast<float>(A * 10 * 2)}, // +y side, theta = pi/2
        {pi, 20.0, {0, 0, 10}, 0.0f},                              // tau = T: back to zero
        {pi, 9.0, {0, 0, 10}, 0.0f},                               // before the start
        {pi, 15.0, {5, 0, 0}, 0.0f},                               // on the centre line
    };
    for (const auto& c : cases) {
        const auto w = gust(A, c.theta, 10.0, 10.0);
        wind_vector u{0, 0, 0};
        multibody::compute_ews_gust(w, c.t, c.p, u);
        EXPECT_NEAR(u[0], c.added, tol) << c.theta << " " << c.t;
    }
}

}  // namespace
