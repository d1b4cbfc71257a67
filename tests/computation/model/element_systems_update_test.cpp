/*
 * Checks how a displacement increment changes the element frames. update_element_deflection is
 * tried on a single element with closed results, then update_element_systems_and_states on whole
 * substructures, where a turned node carries the elements and bodies behind it. Each model has its
 * frames evaluated by element_position_rotation before the first increment. A long random run at
 * the end shows that the triads stay orthonormal and agree with the stored angles.
 */
#include "computation/model/element_systems_update.hpp"

#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "kinematics_fixture.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {
namespace {

using testing::make_numbered_model;

// A named check: the table below stores the functions, and ClosedCases runs each under its name.
struct update_case {
    const char* name;
    std::function<void()> check;
};

// One element of length 2 with identity nodal triads.
element_state_type fresh() { return element_state_type{}; }

const std::vector<update_case> cases = {
    {"lengthening adds to the elongation and turns nothing",
     [] {
         element_state_type es = fresh();
         es.elongation = 0.1;
         // The end node moves along the element's axis, so the whole displacement goes into the
         // length: 0.1 + 0.25 = 0.35.
         const matrix3 e = update_element_deflection(2.0, vector3(0, 0, 0.25), vector3::Zero(), es);
         EXPECT_NEAR(es.elongation, 0.35, 1e-15);
         EXPECT_TRUE(e.isIdentity(1e-15));
         EXPECT_TRUE(es.node1_triad.isIdentity(1e-15));
         EXPECT_TRUE(es.node2_triad.isIdentity(1e-15));
         EXPECT_LT(es.node1_angles.norm() + es.node2_angles.norm(), 1e-15);
     }},
    {"twisting by phi turns the frame by phi/2 about its axis",
     [] {
         element_state_type es = fresh();
         const double phi = 0.3;
         const matrix3 e = update_element_deflection(2.0, vector3::Zero(), vector3(0, 0, phi), es);
         // The frame takes the mean of the two end rotations. With 0 and 0.3 it turns by 0.15,
         // which leaves -0.15 at node 1 and +0.15 at node 2, both measured in the new frame.
         EXPECT_TRUE(e.isApprox(numerics::rot3_matrix(phi / 2), 1e-14));
         EXPECT_NEAR(es.elongation, 0.0, 1e-15);
         EXPECT_TRUE(es.node1_angles.isApprox(vector3(0, 0, -phi / 2), 1e-14));
         EXPECT_TRUE(es.node2_angles.isApprox(vector3(0, 0, phi / 2), 1e-14));
         // Holds node 2's triad from before the update, hence the exact comparison with identity.
         EXPECT_TRUE(es.previous_node2_triad.isIdentity(0.0));
     }},
    {"a sideways move of the end node tilts the chord",
     [] {
         element_state_type es = fresh();
         const matrix3 e = update_element_deflection(3.0, vector3(0.4, 0, 0), vector3::Zero(), es);
         // New chord (0.4, 0, 3) of length sqrt(9.16).
         EXPECT_NEAR(es.elongation, std::sqrt(9.16) - 3.0, 1e-15);
         EXPECT_TRUE(e.col(2).isApprox(vector3(0.4, 0, 3.0) / std::sqrt(9.16), 1e-15));
         // Both node triads stay where they were: in the tilted frame they
         // are turned back about y by the tilt.
         const double tilt = std::atan2(0.4, 3.0);
         EXPECT_NEAR(es.node1_angles(1), -tilt, 1e-14);
         EXPECT_NEAR(es.node2_angles(1), -tilt, 1e-14);
     }},
    {"a body with one element takes no shared-node turn",
     [] {
         linear_model model = make_numbered_model({{{0, {2.0}}}, {{0, {1.0}}}, {{0, {2.0}}}});
         element_position_rotation(model, 0);
         Eigen::VectorXd dq = Eigen::VectorXd::Zero(6);
         // Rotation about z of the only end node; half of it goes into the relative triad, as in
         // the twist case.
         dq(5) = 0.2;
         update_element_systems_and_states(model, 3, 0, dq);
         const auto& es = model.substructure(3).state[0].body[0].element[0];
         EXPECT_TRUE(es.relative_triad.isApprox(numerics::rot3_matrix(0.1), 1e-14));
     }},
    {"the next element turns with the shared node, the tip follows",
     [] {
         linear_model model = make_numbered_model({{{0, {2.0}}}, {{0, {1.0}}}, {{0, {2.0, 3.0}}}});
         element_position_rotation(model, 0);
         Eigen::VectorXd dq = Eigen::VectorXd::Zero(12);
         dq(3) = 0.1;  // rotation about x of the first element's end node
         update_element_systems_and_states(model, 3, 0, dq);
         const auto& state = model.substructure(3).state[0];
         // The shared node turns but stays at (0, 0, 2), so the second element of length 3 swings
         // about it by the full 0.1 rad. Its tip moves to y = -0.2995 and z = 4.985.
         EXPECT_TRUE(state.body[0].element[1].triad.isApprox(numerics::rot1_matrix(0.1), 1e-14));
         EXPECT_TRUE(state.tip_position.isApprox(vector3(0, -3.0 * std::sin(0.1), 2.0 + 3.0 * std::cos(0.1)), 1e-14));
         // The radius equals the tip's z coordinate; the sideways part of -0.2995 does not enter.
         EXPECT_NEAR(state.rotor_radius, 2.0 + 3.0 * std::cos(0.1), 1e-14);
     }},
    {"the next body hangs on the turned end node",
     [] {
         linear_model model = make_numbered_model({{{0, {2.0}}}, {{0, {1.0}}}, {{0, {2.0}}, {1, {3.0}}}});
         element_position_rotation(model, 0);
         // The second body adds a bearing, so there are 6 + 1 + 6 = 13 DOFs. Index 3 is still the
         // first body's rotation about x, because that body has no bearing to shift it.
         Eigen::VectorXd dq = Eigen::VectorXd::Zero(model.substructure(3).ndofs);
         dq(3) = 0.1;
         update_element_systems_and_states(model, 3, 0, dq);
         const auto& state = model.substructure(3).state[0];
         EXPECT_TRUE(state.body[1].triad.isApprox(numerics::rot1_matrix(0.1), 1e-14));
         EXPECT_TRUE(state.tip_position.isApprox(vector3(0, -3.0 * std::sin(0.1), 2.0 + 3.0 * std::cos(0.1)), 1e-14));
     }},
};

TEST(ElementSystemsUpdate, ClosedCases) {
    for (const update_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(ElementSystemsUpdate, TriadsStayOrthonormalOverAThousandIncrements) {
    linear_model model = testing::make_turbine_like_model();
    testing::randomise_frames(model, 17);
    element_position_rotation(model, 0);
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> value(-0.01, 0.01);
    for (int step = 0; step < 1000; ++step) {
        // Takes substructures 1, 2 and 3 in turn; dq must have the length of the one being
        // updated.
        const int s = 1 + step % 3;
        Eigen::VectorXd dq(model.substructure(s).ndofs);
        for (Eigen::Index i = 0; i < dq.size(); ++i) dq(i) = value(rng);
        update_element_systems_and_states(model, s, 0, dq);
    }
    // Orthonormal to 1e-12: a thousand updates of products of rotations lose
    // about sqrt(1000) * 10 eps if nothing drifts.
    const auto check = [](const matrix3& m) {
        // The estimate above comes to about 7e-14, so the bound leaves a factor of more than ten.
        EXPECT_LT((m.transpose() * m - matrix3::Identity()).cwiseAbs().maxCoeff(), 1e-12);
        // A reflection would pass the orthonormality check; a determinant of 1 rules it out.
        EXPECT_NEAR(m.determinant(), 1.0, 1e-12);
    };
    for (const auto& sub : model.substructures) {
        for (const auto& bs : sub.state[0].body) {
            check(bs.triad);
            for (const auto& es : bs.element) {
                check(es.triad);
                check(es.relative_triad);
                check(es.node1_triad);
                check(es.node2_triad);
                // The stored angles are those of the stored triads.
                EXPECT_LT((numerics::t_matrix(es.node2_angles) - es.node2_triad).cwiseAbs().maxCoeff(), 1e-12);
            }
        }
    }
}

}  // namespace
}  // namespace computation
