#include "computation/model/model_kinematics.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "linear_model_fixture.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {
namespace {

using testing::make_linear_model;

// Sums and products of a few exact lengths: 1e-14 covers the rounding.
constexpr double tight = 1e-14;

TEST(ElementPositionRotation, IdentityStatesLineElementsUpTheZAxis) {
    auto model = make_linear_model({{{2.0, 3.0}, {4.0}}, {{1.0}}, {{5.0, 6.0}}});
    element_position_rotation(model, 0);
    const auto& tower = model.substructure(1).state[0];
    EXPECT_NEAR(tower.body[0].element[0].position.norm(), 0.0, tight);
    EXPECT_NEAR((tower.body[0].element[1].position - vector3(0, 0, 2.0)).norm(), 0.0, tight);
    // The second body starts where the first ended.
    EXPECT_NEAR((tower.body[1].position - vector3(0, 0, 5.0)).norm(), 0.0, tight);
    EXPECT_NEAR((tower.body[1].element[0].position - vector3(0, 0, 5.0)).norm(), 0.0, tight);
    for (int s = 1; s <= 3; ++s) {
        for (const auto& body : model.substructure(s).state[0].body) {
            EXPECT_TRUE(body.triad.isIdentity(0.0));
            for (const auto& element : body.element) EXPECT_TRUE(element.triad.isIdentity(0.0));
        }
        EXPECT_TRUE(model.substructure(s).triad.isIdentity(0.0));
    }
    // Each substructure starts at its own origin.
    EXPECT_NEAR(model.substructure(3).state[0].body[0].element[1].position.z(), 5.0, tight);
    EXPECT_NEAR((model.substructure(3).state[0].tip_position - vector3(0, 0, 11.0)).norm(), 0.0, tight);
    EXPECT_NEAR(model.substructure(3).state[0].rotor_radius, 11.0, tight);
}

TEST(ElementPositionRotation, ElongationLengthensTheChord) {
    auto model = make_linear_model({{{2.0}}, {{1.0}}, {{5.0, 6.0}}});
    model.substructure(3).state[0].body[0].element[0].elongation = 0.25;
    element_position_rotation(model, 0);
    EXPECT_NEAR(model.substructure(3).state[0].body[0].element[1].position.z(), 5.25, tight);
    EXPECT_NEAR(model.substructure(3).state[0].rotor_radius, 11.25, tight);
}

TEST(ElementPositionRotation, TurnedFirstRotorBodyMovesTheTipAndRadiusIgnoresY) {
    // Turning the blade's first body by 90 degrees about x lays the blade
    // along -y, the rotor axis: the tip moves to (0, -L, 0) and the radius,
    // measured from the axis, vanishes. 30 degrees leaves L cos 30 in the plane.
    auto model = make_linear_model({{{2.0}}, {{1.0}}, {{5.0, 6.0}}}, 2);
    const double quarter = std::acos(0.0);
    model.substructure(3).state[1].body[0].relative_triad = numerics::t_matrix(vector3(quarter, 0, 0));
    model.substructure(3).state[2].body[0].relative_triad = numerics::t_matrix(vector3(quarter / 3.0, 0, 0));
    for (int p = 0; p <= 2; ++p) element_position_rotation(model, p);
    const auto& turned = model.substructure(3).state[1];
    EXPECT_NEAR((turned.tip_position - vector3(0, -11.0, 0)).norm(), 0.0, 1e-13);
    EXPECT_NEAR(turned.rotor_radius, 0.0, 1e-13);
    const auto& thirty = model.substructure(3).state[2];
    EXPECT_NEAR(thirty.tip_position.y(), -11.0 * 0.5, 1e-13);
    EXPECT_NEAR(thirty.rotor_radius, 11.0 * std::sqrt(3.0) / 2.0, 1e-13);
    // Point 0 is untouched by the other points' triads.
    EXPECT_NEAR(model.substructure(3).state[0].rotor_radius, 11.0, tight);
}

TEST(ElementPositionRotation, SubstructureTriadUsesOnlyThePrecedingEndTriad) {
    auto model = make_linear_model({{{1.0}}, {{1.0}}, {{1.0}}});
    const matrix3 a = numerics::t_matrix(vector3(0.3, 0, 0));
    const matrix3 b = numerics::t_matrix(vector3(0, 0.2, 0));
    model.substructure(1).state[0].body[0].element[0].relative_triad = a;
    model.substructure(2).state[0].body[0].element[0].relative_triad = b;
    model.substructure(2).relative_triad = numerics::t_matrix(vector3(0, 0, 0.1));
    element_position_rotation(model, 0);
    EXPECT_NEAR((model.substructure(2).triad - a * model.substructure(2).relative_triad).norm(), 0.0, tight);
    EXPECT_NEAR((model.substructure(3).triad - b).norm(), 0.0, tight);
}

TEST(ElementPositionRotation, LastBodyWithoutElementsPassesItsTriadOn) {
    auto model = make_linear_model({{{1.0}, {}}, {{1.0}}, {{1.0}}});
    const matrix3 a = numerics::t_matrix(vector3(0, 0, 0.7));
    model.substructure(1).state[0].body[1].relative_triad = a;
    element_position_rotation(model, 0);
    EXPECT_NEAR((model.substructure(2).triad - a).norm(), 0.0, tight);
}

TEST(ElementPositionRotation, NextBodyAndSubstructureHangOnTheDeflectedEndNode) {
    // The end node of the tower's first body is turned 0.2 about x against its
    // element (a deflected cross-section): the second body and, through the
    // tower's last end node turned 0.1 about y, the shaft follow the
    // cross-sections, as the next element of a body would.
    auto model = make_linear_model({{{1.0}, {2.0}}, {{1.0}}, {{1.0}}});
    auto& tower = model.substructure(1).state[0];
    tower.body[0].element[0].node2_triad = numerics::rot1_matrix(0.2);
    tower.body[1].element[0].node2_triad = numerics::rot2_matrix(0.1);
    element_position_rotation(model, 0);
    EXPECT_NEAR((tower.body[1].triad - numerics::rot1_matrix(0.2)).norm(), 0.0, tight);
    EXPECT_NEAR((tower.body[1].element[0].position - vector3(0, 0, 1.0)).norm(), 0.0, tight);
    EXPECT_NEAR((model.substructure(2).triad - numerics::rot1_matrix(0.2) * numerics::rot2_matrix(0.1)).norm(), 0.0,
                tight);
}

}  // namespace
}  // namespace computation
