#include "multibody/aero/bem_induction_update.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "induction_test_rotor.hpp"
#include "multibody/aero/bem_wake.hpp"
#include "multibody/aero/induction_grid.hpp"
#include "multibody/aero/rotor_induction.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

using induction_test::pi;

const std::vector<double> radii{8.0, 16.0, 24.0, 32.0, 39.0};

// A BEM rotor of `blades` blades (plain BEM: no near-wake filter unless
// asked), the grid set up and every point in the axial wind `wind`.
struct bem_rotor {
    multibody::aero_rotor_type rotor;
    multibody::aero_input_type input;
    bem_rotor(int blades, double wind = 10.0, bool near_wake = false, double omega = 1.0) {
        rotor = induction_test::make_rotor(blades, radii, 40.0, omega);
        input.induction_method = 1;
        numerics::log_capture log;
        multibody::init_bem_induction(rotor, input);
        if (!near_wake) input.nw.reset();
        multibody::setup_induction_interpolation(rotor);
        set_wind(Eigen::Vector3d(0.0, wind, 0.0));
    }
    void set_wind(const Eigen::Vector3d& w) {
        for (auto& p : grid().points) {
            p.wind_velocity = w;
            p.wind_speed = std::max(w.norm(), 0.01);
        }
    }
    multibody::induction_grid_type& grid() { return *rotor.induction->grid; }
    void update(double t, bool new_step = true, double dt = 0.1, const Eigen::Vector3d& w = {0.0, 10.0, 0.0}) {
        multibody::update_bem_induction(rotor, input, new_step, w, 1.0, dt, t);
    }
};

TEST(BemInductionUpdate, RampsOfThrustAndTimeConstants) {
    // Before 5 s no thrust: a = k0, no tangential or radial induction.
    bem_rotor early(3);
    early.update(4.9);
    for (const auto& p : early.grid().points) {
        EXPECT_EQ(p.ct, 0.0);
        EXPECT_EQ(p.cq, 0.0);
        EXPECT_EQ(p.a, p.act_coefficients[0]);
        EXPECT_EQ(p.a_tan, 0.0);
        EXPECT_EQ(p.induced_velocity_local(2), 0.0);
    }
    // At 7.5 s half the coefficients of the full thrust (same state, first call).
    bem_rotor half(3), full(3);
    half.update(7.5);
    full.update(12.0);
    for (std::size_t k = 0; k < full.grid().points.size(); ++k) {
        EXPECT_NEAR(half.grid().points[k].ct, 0.5 * full.grid().points[k].ct, 1e-15);
        EXPECT_NEAR(half.grid().points[k].cq, 0.5 * full.grid().points[k].cq, 1e-15);
        EXPECT_GT(full.grid().points[k].ct, 0.0);
    }
    // Filter time constants: the polynomial times R over the axial wind (no
    // induction yet), by 1 - 0.95 sin^2 at 1.5 s, 0.05 at 5 s, 0.525 at 9.5 s.
    for (const auto& [t, factor] : std::vector<std::pair<double, double>>{
             {0.5, 1.0}, {1.5, 0.525}, {5.0, 0.05}, {9.5, 0.525}, {11.0, 1.0}}) {
        bem_rotor r(3);
        r.update(t);
        const auto& fw = *r.input.fw;
        for (int j = 1; j <= 5; ++j) {
            const double x = r.grid().relative_radius[j - 1];
            const auto& c = fw.coefficients;
            const double tau = (c[0] * x * x * x + c[1] * x * x + c[2] * x + c[3]) * 40.0;
            EXPECT_NEAR(r.grid().point(3, j).far_axial.time_constant, tau * factor / 10.0, 1e-12) << t;
        }
    }
}

TEST(BemInductionUpdate, AxialInductionContinuesTheCubicByItsTangent) {
    const std::array<double, 4> k{0.01, 0.24604, 0.058593, 0.088251};
    const double c = 2.5;
    const double value = k[0] + k[1] * c + k[2] * c * c + k[3] * c * c * c;
    const double slope = k[1] + 2.0 * k[2] * c + 3.0 * k[3] * c * c;
    EXPECT_DOUBLE_EQ(multibody::bem_axial_induction(2.5, k), value);
    EXPECT_DOUBLE_EQ(multibody::bem_axial_induction(3.0, k), value + 0.5 * slope);
    EXPECT_DOUBLE_EQ(multibody::bem_axial_induction(1.0, k), k[0] + k[1] + k[2] + k[3]);
}

// Blades told apart by their chord (b m for blade b): before any induction the
// coefficient of a blade is proportional to its chord.
TEST(BemInductionUpdate, BladesBehindAndAheadOfAPoint) {
    auto chords = [](bem_rotor& r) {
        for (int b = 1; b <= r.rotor.nblades; ++b)
            for (auto& s : r.rotor.blades[b - 1].sections) s.profile = induction_test::test_profile(static_cast<float>(b));
    };
    // Reference: a one-bladed rotor of chord 1 gives the unit coefficient; it
    // fills both slots at every azimuth.
    bem_rotor one(1);
    one.update(12.0);
    auto unit = [&](int j) { return one.grid().point(1, j).ct_blade[0]; };
    for (int i = 1; i <= 16; ++i) {
        const auto& p = one.grid().point(i, 3);
        EXPECT_EQ(p.ct_blade[0], p.ct_blade[1]);
        EXPECT_NEAR(p.ct, unit(3), 1e-15);
    }
    // Two blades: slot k is blade k wherever they stand (here both at 0 and pi/2).
    bem_rotor two(2);
    chords(two);
    two.update(12.0);
    for (int i = 1; i <= 16; ++i) {
        const auto& p = two.grid().point(i, 2);
        EXPECT_NEAR(p.ct_blade[0], unit(2) * 2.0, 1e-12);  // B = 2, chord 1
        EXPECT_NEAR(p.ct_blade[1], unit(2) * 2.0 * 2.0, 1e-12);  // B = 2, chord 2
    }
    // Three blades with blades 2 and 3 both at 120 degrees: for a point ahead of
    // them (180 degrees, index 9) both are behind by 60 degrees and the later
    // (blade 3) is slot 1; for a point at 90 degrees (index 5) both are ahead by
    // 30 degrees and blade 3 is slot 2; blade 1 at 0 fills the other slot.
    bem_rotor three(3);
    chords(three);
    {
        auto& b3 = three.rotor.blades[2];
        const auto& b2 = three.rotor.blades[1];
        for (std::size_t k = 0; k < b3.sections.size(); ++k) {
            b3.sections[k].global_position() = b2.sections[k].global_position();
            b3.sections[k].structural_velocity() = b2.sections[k].structural_velocity();
            b3.sections[k].frame = b2.sections[k].frame;
            b3.sections[k].frame_t = b2.sections[k].frame_t;
        }
        b3.reference_vector = b2.reference_vector;
    }
    three.update(12.0);
    const double u = unit(4) * 3.0;
    const auto& ahead = three.grid().point(9, 4);
    EXPECT_NEAR(ahead.ct_blade[0], 3.0 * u, 1e-12);
    EXPECT_NEAR(ahead.ct_blade[1], 1.0 * u, 1e-12);
    const auto& behind = three.grid().point(5, 4);
    EXPECT_NEAR(behind.ct_blade[0], 1.0 * u, 1e-12);
    EXPECT_NEAR(behind.ct_blade[1], 3.0 * u, 1e-12);
    // Linear in azimuth between the two: at 90 degrees a quarter of the way
    // from blade 1 (0) to the blades at 120.
    EXPECT_NEAR(behind.ct, u + 0.75 * (3.0 * u - u), 1e-12);
}

TEST(BemInductionUpdate, FarAndNearWakeWeights) {
    for (bool near_wake : {false, true}) {
        SCOPED_TRACE(near_wake);
        bem_rotor r(3, 10.0, near_wake);
        for (int n = 0; n < 3; ++n) r.update(12.0 + 0.1 * n);
        for (const auto& p : r.grid().points) {
            const Eigen::Vector3d far(p.far_tangential.value, p.far_axial.value, p.far_radial.value);
            if (!near_wake) {
                // The far-wake output unweighted.
                EXPECT_EQ(p.induced_velocity_local, far);
            } else {
                const Eigen::Vector3d near(p.near_tangential.value, p.near_axial.value, p.near_radial.value);
                const Eigen::Vector3d mix = 0.4 * far + 0.6 * near;
                EXPECT_NEAR((p.induced_velocity_local - mix).norm(), 0.0, 1e-14);
                EXPECT_NE(p.far_axial.value, p.near_axial.value);
            }
            EXPECT_NEAR((p.induced_velocity - p.frame * p.induced_velocity_local).norm(), 0.0, 1e-14);
        }
    }
}

// Wind in the rotor plane (no axial flow): the filters stay bounded.
TEST(BemInductionUpdate, CrossFlowKeepsTheStatesFinite) {
    for (bool near_wake : {false, true}) {
        bem_rotor r(3, 10.0, near_wake);
        const Eigen::Vector3d cross(10.0, 0.0, 0.0);
        r.set_wind(cross);
        for (int n = 0; n < 50; ++n) r.update(12.0 + 0.1 * n, true, 0.1, cross);
        for (const auto& p : r.grid().points) {
            EXPECT_TRUE(p.induced_velocity.allFinite());
            EXPECT_LT(p.induced_velocity.norm(), 100.0);
            EXPECT_GE(p.far_axial.time_constant, 0.0);
            EXPECT_GE(p.near_axial.time_constant, 0.0);
        }
        for (const auto& b : r.rotor.blades)
            for (const auto& s : b.sections) EXPECT_TRUE(s.induced_velocity.allFinite());
    }
}

TEST(BemInductionUpdate, BladeWithOtherSectionCountIsRefused) {
    bem_rotor r(2);
    r.rotor.blades[1].sections.pop_back();
    r.rotor.blades[1].nsec = 4;
    numerics::log_capture log;
    EXPECT_THROW(r.update(12.0), numerics::model_error);
    EXPECT_EQ(log.lines().front(), " *** ERROR *** Blade 2 of rotor test has 4 sections, the induction grid 5 stations");
}

// Sections take their station's values at their own azimuth; the dispatch of
// induction method 1 runs the update on a new step only, silently.
TEST(BemInductionUpdate, SectionsAndDispatch) {
    bem_rotor r(3);
    numerics::log_capture log;
    multibody::update_rotor_induction(r.rotor, r.input, Eigen::Vector3d(0.0, 10.0, 0.0), false, 0.1, 12.0);
    EXPECT_EQ(r.grid().point(1, 1).ct, 0.0);
    multibody::update_rotor_induction(r.rotor, r.input, Eigen::Vector3d(0.0, 10.0, 0.0), true, 0.1, 12.0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_GT(r.grid().point(1, 1).ct, 0.0);
    // Blade 1 stands at grid azimuth 0: its sections get point (1, j) exactly.
    for (int j = 1; j <= 5; ++j) {
        const auto& s = r.rotor.blades[0].sections[j - 1];
        EXPECT_NEAR((s.induced_velocity - r.grid().point(1, j).induced_velocity).norm(), 0.0, 1e-14);
        EXPECT_EQ(s.azimuth, 0.0);
    }
    // Blade 2 at 120 degrees: two thirds of the way from point 6 (112.5) to 7 (135).
    const auto& s = r.rotor.blades[1].sections[2];
    EXPECT_NEAR(s.azimuth, 2.0 * pi / 3.0, 1e-14);
    const Eigen::Vector3d local = (1.0 - 1.0 / 3.0) * r.grid().point(6, 3).induced_velocity_local +
                                  (1.0 / 3.0) * r.grid().point(7, 3).induced_velocity_local;
    EXPECT_NEAR((s.induced_velocity - multibody::rotor_azimuth_frame(r.rotor, s.azimuth) * local).norm(), 0.0, 1e-12);
    // The mean induced velocity of the grid, in rotor coordinates.
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const auto& p : r.grid().points) sum += p.induced_velocity;
    EXPECT_NEAR((multibody::mean_induced_velocity(r.rotor) - sum / 80.0).norm(), 0.0, 1e-14);
}

}  // namespace
