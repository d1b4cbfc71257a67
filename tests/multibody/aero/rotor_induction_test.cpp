/*
 * Checks how the induction method number steers the start-up, set-up and update of rotor
 * induction. A small two-bladed rotor is filled with non-default values first, so that a reset, a
 * removal and an untouched field can be told apart afterwards.
 */
#include "multibody/aero/rotor_induction.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/bem_wake.hpp"
#include "numerics/log.hpp"

namespace {

// The velocity (1, 2, 3), the tip loss method 1 and the nw filter are markers: a test sees a
// change only because they start out different from zero or empty.
struct two_blade_rotor {
    multibody::aero_rotor_type rotor;
    multibody::aero_input_type input;
    explicit two_blade_rotor(int method) {
        input.induction_method = method;
        input.tiploss_method = 1;
        input.nw = std::make_shared<multibody::inflow_filter_type>();
        rotor.nblades = 2;
        rotor.blades.resize(2);
        for (auto& blade : rotor.blades) {
            blade.nsec = 3;
            blade.sections.resize(3);
            for (auto& section : blade.sections) section.induced_velocity = Eigen::Vector3d(1, 2, 3);
        }
    }
};

TEST(RotorInduction, DispatchByMethod) {
    numerics::log_capture log;
    two_blade_rotor none(0);
    multibody::init_rotor_induction(none.rotor, none.input);
    EXPECT_FALSE(none.rotor.induction);
    // Method 0 creates no record but still clears the velocities, which would otherwise keep their
    // old values.
    for (const auto& blade : none.rotor.blades) {
        for (const auto& section : blade.sections) EXPECT_EQ(section.induced_velocity, Eigen::Vector3d::Zero());
    }
    EXPECT_TRUE(log.lines().empty());

    // The near wake replaces the tip loss and the near-wake inflow filter.
    two_blade_rotor near_wake(2);
    multibody::init_rotor_induction(near_wake.rotor, near_wake.input);
    ASSERT_TRUE(near_wake.rotor.induction);
    EXPECT_EQ(near_wake.input.tiploss_method, 0);
    EXPECT_FALSE(near_wake.input.nw);
    // A second initialisation keeps the record.
    const auto* record = near_wake.rotor.induction.get();
    multibody::init_rotor_induction(near_wake.rotor, near_wake.input);
    EXPECT_EQ(near_wake.rotor.induction.get(), record);

    two_blade_rotor bem(1);
    multibody::init_rotor_induction(bem.rotor, bem.input);
    EXPECT_TRUE(bem.rotor.induction);
    // The contrast to method 2: here the tip loss and the filter survive.
    EXPECT_EQ(bem.input.tiploss_method, 1);
    EXPECT_TRUE(bem.input.nw);

    // An unknown code creates nothing, changes nothing and writes nothing.
    log.clear();
    two_blade_rotor unknown(7);
    multibody::init_rotor_induction(unknown.rotor, unknown.input);
    multibody::setup_rotor_induction(unknown.rotor, unknown.input);
    multibody::update_rotor_induction(unknown.rotor, unknown.input, Eigen::Vector3d(0, 8, 0), true);
    EXPECT_FALSE(unknown.rotor.induction);
    // Differs from method 0, which would have zeroed this velocity.
    EXPECT_EQ(unknown.rotor.blades[1].sections[2].induced_velocity, Eigen::Vector3d(1, 2, 3));
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
