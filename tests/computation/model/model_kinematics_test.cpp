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

// The blade (the rotor's last body) of a hand-made model with one section
// on its second element and the aerodynamic points of point 0.
linear_model model_with_one_section(double zrel) {
    auto model = make_linear_model({{{1.0}}, {{1.0}}, {{0.5}, {2.0, 3.0}}});
    auto& rotor = model.substructure(3);
    rotor.body_aero.resize(2);
    auto& aero = rotor.body_aero.back();
    aero.nsections = 1;
    aero.section.resize(1);
    auto& section = aero.section[0];
    section.element = 2;
    section.zrel = zrel;
    section.chord_point = vector3(0.3, -0.1, 7.0);  // the third component never enters
    section.section_triad = numerics::t_matrix(vector3(0.0, 0.0, 0.4));
    rotor.state[0].aero_points.resize(2);
    rotor.state[0].aero_points[1].resize(1);
    return model;
}

TEST(SteadyStateDeflection, NodalDofsAndTheUndeflectedShape) {
    element_state_type es;
    es.node1_angles = vector3(0.1, 0.2, 0.3);
    es.node2_angles = vector3(0.4, 0.5, 0.6);
    es.elongation = 0.01;
    const element_deflection q = steady_state_nodal_dofs(es);
    EXPECT_EQ(q, (element_deflection() << 0.1, 0.2, 0.3, 0.0, 0.0, 0.01, 0.4, 0.5, 0.6).finished());

    const element_shape_matrix n = element_shape_matrix::Random();
    Eigen::Matrix<double, 6, 1> d;
    matrix3 r;
    Eigen::Matrix<double, 6, 6> nq;
    steady_state_deflection(n, 1.25, element_deflection::Zero(), d, r, nq);
    EXPECT_EQ(d, (Eigen::Matrix<double, 6, 1>() << 0.0, 0.0, 1.25, 0.0, 0.0, 0.0).finished());
    EXPECT_TRUE(r.isIdentity(0.0));
    EXPECT_EQ(nq, n.rightCols<6>());
}

TEST(ChordSystems, AnUndeflectedSectionSitsAtItsChordPoint) {
    auto model = model_with_one_section(0.0);
    model.substructure(3).body_aero.back().section[0].shape = element_shape_matrix::Random();
    element_position_rotation(model, 0);
    update_chord_systems(model, 0);
    const auto& point = model.substructure(3).state[0].aero_points[1][0];
    EXPECT_EQ(point.chord_position_local, vector3(0.3, -0.1, 0.0));
    const auto& section = model.substructure(3).body_aero.back().section[0];
    EXPECT_EQ(point.chord_triad_local, section.section_triad);
    // The blade's second element starts 0.5 + 2 m up the rotor's z axis.
    EXPECT_NEAR((point.chord_position - vector3(0.3, -0.1, 2.5)).norm(), 0.0, tight);
    EXPECT_NEAR((point.chord_triad - section.section_triad).norm(), 0.0, tight);
}

// A deflection that only stretches the element (elongation 0.02 of its 3 m):
// the axial row of a beam shape matrix carries the end node's axial
// displacement linearly (N(3,6) = zrel), and the point lies where the
// stretched element puts it, (L + elongation) zrel from the first node, not
// twice as far out; at zrel 1 it is the element's end node, where the next
// element starts.
TEST(ChordSystems, AnElongatedElementCarriesItsSectionAlong) {
    for (const double zrel : {0.25, 0.5, 1.0}) {
        auto model = model_with_one_section(zrel);
        model.substructure(3).body_aero.back().section[0].shape(2, 5) = zrel;
        auto& es = model.substructure(3).state[0].body[1].element[1];
        es.elongation = 0.02;
        element_position_rotation(model, 0);
        update_chord_systems(model, 0);
        const auto& point = model.substructure(3).state[0].aero_points[1][0];
        EXPECT_NEAR(point.chord_position_local.z(), zrel * 3.02, tight) << zrel;
        EXPECT_NEAR((point.chord_position - vector3(0.3, -0.1, 2.5 + zrel * 3.02)).norm(), 0.0, tight) << zrel;
        const matrix3 t = point.chord_triad;
        EXPECT_NEAR((t.transpose() * t - matrix3::Identity()).norm(), 0.0, tight);

        element_shape_matrix n = element_shape_matrix::Zero();
        n(2, 5) = zrel;
        Eigen::Matrix<double, 6, 1> d;
        matrix3 r;
        Eigen::Matrix<double, 6, 6> nq;
        steady_state_deflection(n, (3.0 + es.elongation) * zrel, steady_state_nodal_dofs(es), d, r, nq);
        EXPECT_NEAR(d(2), zrel * 3.02, tight) << zrel;
        if (zrel == 1.0) {
            const vector3 end = es.position + es.triad * d.head<3>();
            EXPECT_NEAR((end - model.substructure(3).state[0].tip_position).norm(), 0.0, tight);
            EXPECT_NEAR(end.z(), 2.5 + 3.02, tight);
        }
    }
}

TEST(ChordSystems, ARotorWithoutSectionsKeepsItsPoints) {
    auto model = make_linear_model({{{1.0}}, {{1.0}}, {{2.0}}});
    model.substructure(3).body_aero.resize(1);
    model.substructure(3).state[0].aero_points.resize(1);
    element_position_rotation(model, 0);
    update_chord_systems(model, 0);
    EXPECT_TRUE(model.substructure(3).state[0].aero_points[0].empty());
}

}  // namespace
}  // namespace computation
