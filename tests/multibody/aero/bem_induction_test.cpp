#include "multibody/aero/bem_induction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "induction_test_rotor.hpp"
#include "multibody/aero/aero_numerics.hpp"
#include "multibody/aero/blade_loads.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "numerics/log.hpp"

namespace {

using induction_test::pi;

// Annulus thrust coefficient of section s of blade 1 (3 blades, chord 1 m) at
// radius r with the given global induced velocity in the flow.
double annulus_ct(const multibody::aero_rotor_type& rotor, const multibody::aero_section_type& s, double r,
                  const Eigen::Vector3d& wind, const Eigen::Vector3d& induced) {
    const Eigen::Vector3d u = s.velocity_transform() * (wind + induced - s.structural_velocity());
    const double alpha = std::atan2(u(1), -u(0));
    const auto c = multibody::lookup_profile_coefficients(*s.profile, alpha);
    const Eigen::Vector3d f(c.cl * std::sin(alpha) - c.cd * std::cos(alpha),
                            c.cl * std::cos(alpha) + c.cd * std::sin(alpha), 0.0);
    Eigen::Matrix3d t, tt;
    multibody::compute_blade_azimuth_frame(rotor, 1, 1, t, tt);
    const Eigen::Vector3d m = tt * (s.force_transform() * f);
    const double v0 = wind(1);
    return (u(0) * u(0) + u(1) * u(1)) * m(1) * 1.0 * 3 / (2.0 * pi * r * v0 * v0);
}

TEST(BemInduction, AxialInductionFromThrust) {
    const std::array<double, 4> k{0.0, 0.24604, 0.058593, 0.088251};
    // CT = 6 is cut to 4 and takes the tangent line: 2.3606622 + 2.1962793 * 1.5
    // in the single-precision constants.
    const double ct = multibody::limit_thrust_coefficient(6.0);
    EXPECT_EQ(ct, 4.0);
    EXPECT_DOUBLE_EQ(multibody::steady_axial_induction(ct, k), 5.655081152915955);
    EXPECT_EQ(multibody::steady_axial_induction(2.5, k), static_cast<double>(2.3606622f));
    // CT = -6 is cut to -4 and stays on the cubic.
    EXPECT_EQ(multibody::limit_thrust_coefficient(-6.0), -4.0);
    EXPECT_DOUBLE_EQ(multibody::steady_axial_induction(-4.0, k),
                     0.24604 * -4.0 + 0.058593 * 16.0 + 0.088251 * -64.0);
    // No skew: factor 1; above CT 0.9 the factor is that of 0.9.
    EXPECT_EQ(multibody::skew_factor(0.0, 0.7), 1.0);
    EXPECT_EQ(multibody::skew_factor(0.3, 1.5), multibody::skew_factor(0.3, static_cast<double>(0.9f)));
    EXPECT_NE(multibody::skew_factor(0.3, 0.5), 1.0);
}

// Three blades, axial wind, no tip loss: the fixed point must satisfy the
// momentum balance recomputed here from the final induced velocities.
TEST(BemInduction, ConvergesOnThreeBladedRotor) {
    const double omega = 1.0, wind = 10.0, radius = 40.0;
    const std::vector<double> radii{8.0, 16.0, 24.0, 32.0, 39.0};
    auto rotor = induction_test::make_rotor(3, radii, radius, omega);
    multibody::aero_input_type input;
    numerics::log_capture log;
    multibody::init_bem_induction(rotor, input);
    multibody::setup_induction_interpolation(rotor);
    auto& grid = *rotor.induction->grid;
    for (auto& p : grid.points) {
        p.wind_velocity = Eigen::Vector3d(0.0, wind, 0.0);
        p.wind_speed = wind;
    }
    multibody::compute_rotor_induction(rotor, input, Eigen::Vector3d(0.0, wind, 0.0), 0.02);

    EXPECT_DOUBLE_EQ(rotor.tip_speed_ratio, omega * radius / wind);
    EXPECT_DOUBLE_EQ(grid.wind_speed, wind);
    for (int j = 1; j <= 5; ++j) {
        const auto& p = grid.point(1, j);
        const auto& s = rotor.blades[0].sections[static_cast<std::size_t>(j - 1)];
        const double r = radii[static_cast<std::size_t>(j - 1)];
        // a is the a-CT cubic at the stored CT (no skew, CT < 2.5).
        const auto& k = p.act_coefficients;
        EXPECT_NEAR(p.a, k[0] + k[1] * p.ct + k[2] * p.ct * p.ct + k[3] * p.ct * p.ct * p.ct, 1e-15);
        EXPECT_GT(p.a, 0.0);
        EXPECT_LT(p.a, 0.5);
        // Independent balance from the final state. The iteration stops when
        // the relaxed axial value moves by at most 1e-6 m/s per pass with
        // kappa = exp(-0.2): what is left is below about 5e-6 m/s, which the
        // tolerances below bound with room.
        const double ct = annulus_ct(rotor, s, r, p.wind_velocity, p.induced_velocity);
        EXPECT_NEAR(p.ct, ct, 1e-5) << j;
        const double a = k[0] + k[1] * ct + k[2] * ct * ct + k[3] * ct * ct * ct;
        EXPECT_NEAR(p.induced_velocity_local(1), -a * wind, 1e-4) << j;
        EXPECT_EQ(p.induced_velocity_local(2), 0.0);
        EXPECT_DOUBLE_EQ(grid.rotational_speed[static_cast<std::size_t>(j - 1)], omega * r);
    }
    // Every section: no radial component in its own azimuth frame, and the
    // station's tangential and axial values.
    for (int b = 1; b <= 3; ++b) {
        const double psi = 2.0 * pi * (b - 1) / 3.0;
        const Eigen::Matrix3d f = multibody::rotor_azimuth_frame(rotor, psi);
        for (int j = 1; j <= 5; ++j) {
            const auto& s = rotor.blades[static_cast<std::size_t>(b - 1)].sections[static_cast<std::size_t>(j - 1)];
            const Eigen::Vector3d local = f.transpose() * s.induced_velocity;
            const auto& station = grid.point(1, j).induced_velocity_local;
            EXPECT_NEAR(local(2), 0.0, 1e-12) << b << " " << j;
            EXPECT_NEAR(local(0), station(0), 1e-12);
            EXPECT_NEAR(local(1), station(1), 1e-12);
        }
    }

    // A second call continues the same balance: nothing moves.
    std::vector<double> before;
    for (int j = 1; j <= 5; ++j) before.push_back(grid.point(1, j).induced_velocity_local(1));
    multibody::compute_rotor_induction(rotor, input, Eigen::Vector3d(0.0, wind, 0.0), 0.02);
    for (int j = 1; j <= 5; ++j) EXPECT_NEAR(grid.point(1, j).induced_velocity_local(1), before[j - 1], 1e-4);
}

// With deltat = 0 the relaxation holds the first pass; Prandtl's tip loss
// raises the annulus thrust at the outer stations.
TEST(BemInduction, TipLossAndZeroTimeStep) {
    const double wind = 10.0;
    auto run = [&](int tiploss, double deltat) {
        auto rotor = induction_test::make_rotor(3, {10.0, 20.0, 30.0, 39.5}, 40.0, 1.0);
        multibody::aero_input_type input;
        input.tiploss_method = tiploss;
        numerics::log_capture log;
        multibody::init_bem_induction(rotor, input);
        multibody::setup_induction_interpolation(rotor);
        for (auto& p : rotor.induction->grid->points) {
            p.wind_velocity = Eigen::Vector3d(0.0, wind, 0.0);
            p.wind_speed = wind;
        }
        multibody::compute_rotor_induction(rotor, input, Eigen::Vector3d(0.0, wind, 0.0), deltat);
        return rotor;
    };
    // deltat = 0: kappa = 1 keeps the first pass, which saw no induction.
    const auto frozen = run(0, 0.0);
    const auto& p = frozen.induction->grid->point(1, 2);
    const double ct0 = annulus_ct(frozen, frozen.blades[0].sections[1], 20.0, p.wind_velocity, Eigen::Vector3d::Zero());
    const auto& k = p.act_coefficients;
    EXPECT_NEAR(p.induced_velocity_local(1), -(k[0] + k[1] * ct0 + k[2] * ct0 * ct0 + k[3] * ct0 * ct0 * ct0) * wind,
                1e-12);

    const auto plain = run(0, 0.02);
    const auto tip = run(1, 0.02);
    const auto& g0 = *plain.induction->grid;
    const auto& g1 = *tip.induction->grid;
    EXPECT_GT(g1.point(1, 4).a, g0.point(1, 4).a);
    EXPECT_NEAR(g1.point(1, 1).a, g0.point(1, 1).a, 0.02 * g0.point(1, 1).a);  // far from the tip F is close to 1
}

// The balance does not depend on where blade 1 stands: the tangential induced
// velocity acts along each section's own tangent.
TEST(BemInduction, SameInductionAtEveryBladeAzimuth) {
    const double wind = 10.0;
    const std::vector<double> radii{8.0, 16.0, 24.0, 32.0, 39.0};
    auto solve = [&](double psi1) {
        auto rotor = induction_test::make_rotor(3, radii, 40.0, 1.0, psi1);
        multibody::aero_input_type input;
        numerics::log_capture log;
        multibody::init_bem_induction(rotor, input);
        multibody::setup_induction_interpolation(rotor);
        for (auto& p : rotor.induction->grid->points) {
            p.wind_velocity = Eigen::Vector3d(0.0, wind, 0.0);
            p.wind_speed = wind;
        }
        multibody::compute_rotor_induction(rotor, input, Eigen::Vector3d(0.0, wind, 0.0), 0.02);
        return rotor;
    };
    const auto reference = solve(0.0);
    for (double degrees : {50.0, 90.0, 180.0}) {
        const auto turned = solve(degrees * pi / 180.0);
        for (int j = 1; j <= 5; ++j) {
            const auto& p = turned.induction->grid->point(1, j);
            const auto& q = reference.induction->grid->point(1, j);
            // The passes stop when the axial velocity moves by 1e-6 m/s: a
            // agrees to about that over the wind speed, a' likewise relatively.
            EXPECT_NEAR(p.a, q.a, 1e-6) << degrees << " " << j;
            EXPECT_NEAR(p.a_tan, q.a_tan, 1e-5 * std::abs(q.a_tan)) << degrees << " " << j;
            // The section sees the station's induction in its own frame.
            const auto& s = turned.blades[0].sections[static_cast<std::size_t>(j - 1)];
            const Eigen::Vector3d local =
                multibody::rotor_azimuth_frame(turned, degrees * pi / 180.0).transpose() * s.induced_velocity;
            EXPECT_NEAR((local - p.induced_velocity_local).norm(), 0.0, 1e-12);
        }
    }
}

}  // namespace
