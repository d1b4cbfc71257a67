#include "multibody/aero/section_loads.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "induction_test_rotor.hpp"

namespace {

TEST(SectionLoads, RampFactor) {
    const struct {
        bool ramp;
        double t, f;
    } cases[] = {{true, 0.0, 0.0}, {true, 4.99, 0.0}, {true, 5.0, 0.0}, {true, 7.5, 0.5},
                 {true, 10.0, 1.0}, {true, 30.0, 1.0}, {false, 0.0, 1.0}, {false, 7.5, 1.0}};
    for (const auto& c : cases) EXPECT_NEAR(multibody::load_ramp_factor(c.ramp, c.t), c.f, 1e-15) << c.t;
}

// One blade of one section, chord 2 m, section axes = aerodynamic axes.
multibody::aero_rotor_type one_section(const Eigen::Vector3d& wind) {
    auto rotor = induction_test::make_rotor(1, {10.0}, 10.0, 0.0);
    auto& s = rotor.blades[0].sections[0];
    s.profile = induction_test::test_profile(2.0f);
    s.profile->half_chord_arm = Eigen::Vector3d(1.0, 0.0, 0.0);
    s.frame = s.frame_t = Eigen::Matrix3d::Identity();
    s.structural_velocity() = Eigen::Vector3d(0.0, 0.0, 0.0);
    s.free_wind = wind;
    return rotor;
}

TEST(SectionLoads, InflowFromTheVelocitiesAtTheSection) {
    auto rotor = one_section(Eigen::Vector3d(-12.0, 1.0, 4.0));
    auto& s = rotor.blades[0].sections[0];
    s.induced_velocity = Eigen::Vector3d(1.0, -1.0, 2.0);
    s.structural_velocity() = Eigen::Vector3d(-1.0, 0.0, 7.0);
    multibody::compute_section_inflow(rotor);
    // w = (-10, 0, -1): along the negative first axis, the spanwise part ignored.
    EXPECT_DOUBLE_EQ(s.relative_speed, 10.0);
    EXPECT_EQ(s.angle_of_attack, 0.0);
    // A turned transformation: v = T w with T a quarter turn about axis 3.
    s.frame_t << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    s.frame = s.frame_t.transpose();
    s.free_wind = Eigen::Vector3d(3.0, 4.0, 0.0) + s.structural_velocity() - s.induced_velocity;
    multibody::compute_section_inflow(rotor);
    EXPECT_DOUBLE_EQ(s.relative_speed, 5.0);
    EXPECT_DOUBLE_EQ(s.angle_of_attack, std::atan2(3.0, 4.0));
}

TEST(SectionLoads, LoadsPerSpanAndSectionForce) {
    const double rho = 1.225, v = 10.0, chord = 2.0, cl = 0.8, cd = 0.02, cm = -0.1;
    const double q = 0.5 * rho * v * v;
    for (const double alpha : {0.0, 0.3, -2.0}) {
        auto rotor = one_section(Eigen::Vector3d(-v * std::cos(alpha), v * std::sin(alpha), 0.0));
        auto& s = rotor.blades[0].sections[0];
        multibody::compute_section_inflow(rotor);
        ASSERT_NEAR(s.angle_of_attack, alpha, 1e-15);
        s.cl = cl;
        s.cd = cd;
        s.cm = cm;
        multibody::compute_section_loads(rotor, true, rho, 7.5);
        // Per span: unramped.
        EXPECT_DOUBLE_EQ(s.lift, q * chord * cl);
        EXPECT_DOUBLE_EQ(s.drag, q * chord * cd);
        EXPECT_DOUBLE_EQ(s.pitching_moment, q * chord * chord * cm);
        // Ramped by 0.5 at 7.5 s: drag along the inflow, lift across it.
        const Eigen::Vector3d along(-std::cos(alpha), std::sin(alpha), 0.0);
        const Eigen::Vector3d across(std::sin(alpha), std::cos(alpha), 0.0);
        EXPECT_NEAR(s.force.dot(along), 0.5 * s.drag, 1e-12);
        EXPECT_NEAR(s.force.dot(across), 0.5 * s.lift, 1e-12);
        EXPECT_EQ(s.force(2), 0.0);
        // Moment: the pitching moment and the force on the half-chord arm.
        EXPECT_NEAR(s.moment(2), 0.5 * s.pitching_moment + 1.0 * s.force(1), 1e-12);
        EXPECT_EQ(s.moment(0), 0.0);
        EXPECT_EQ(s.moment(1), 0.0);
        if (alpha == 0.0) {
            EXPECT_DOUBLE_EQ(s.force(0), -0.5 * s.drag);
            EXPECT_DOUBLE_EQ(s.force(1), 0.5 * s.lift);
            EXPECT_DOUBLE_EQ(s.moment(2), 0.5 * s.pitching_moment + 0.5 * chord / 2.0 * s.lift);
        }
        // Switch off: the whole load at any time; before 5 s nothing with it on.
        multibody::compute_section_loads(rotor, false, rho, 0.0);
        EXPECT_NEAR(s.force.dot(across), s.lift, 1e-12);
        multibody::compute_section_loads(rotor, true, rho, 5.0);
        EXPECT_EQ(s.force.norm(), 0.0);
        // No wind block: density 0, no loads.
        multibody::compute_section_loads(rotor, false, 0.0, 20.0);
        EXPECT_EQ(s.force.norm(), 0.0);
        EXPECT_EQ(s.lift, 0.0);
    }
}

}  // namespace
