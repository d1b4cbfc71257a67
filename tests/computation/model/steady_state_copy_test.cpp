/*
 * Checks the two ways of copying deflection between steady states. copy_steady_state fills a fresh
 * state with geometry and element deflections and leaves the rotor results at their defaults,
 * while copy_element_states overwrites only the deflection part of a state that already exists.
 * Both tests of deflected elements use deflect to give source and target recognisable values.
 */
#include "computation/model/steady_state_copy.hpp"

#include <gtest/gtest.h>

#include "linear_model_fixture.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {
namespace {

using testing::make_linear_model;

// Every field is derived from v but by a different pattern, so for a nonzero v a field copied into
// the wrong place shows up. Two calls with different v give elements that differ in all these
// fields.
void deflect(element_state_type& es, double v) {
    es.relative_triad = numerics::t_matrix(vector3(v, 0, 0));
    es.elongation = v;
    es.node1_angles = vector3(v, 2 * v, 3 * v);
    es.node2_angles = vector3(-v, 0, v);
    es.node1_triad = numerics::t_matrix(vector3(0, v, 0));
    es.node2_triad = numerics::t_matrix(vector3(0, 0, v));
    es.previous_node2_triad = numerics::t_matrix(vector3(v, v, 0));
    es.triad = numerics::t_matrix(vector3(v, v, v));
    es.position = vector3(v, -v, 1.0);
}

TEST(CopySteadyState, DeepCopiesGeometryAndDeflectionOnly) {
    auto model = make_linear_model({{{1.0}}, {{1.0}}, {{1.0, 2.0}, {3.0}}}, 1);
    auto& sub = model.substructure(3);
    auto& src = sub.state[0];
    src.head_values = {1.0, 2.0, 3.0};
    // These three values differ from the defaults of a new state, so the checks below can tell
    // that they were not copied.
    src.rotor_speed = 1.2;
    src.thrust = 5.0;
    src.update_upstream_derivatives = k_false;
    src.body[1].relative_triad = numerics::t_matrix(vector3(0.1, 0.2, 0.3));
    src.body[1].position = vector3(0, 0, 3);
    deflect(src.body[0].element[1], 0.05);
    src.body[0].element[1].derivatives.last_dof = 4;
    // Starts with no sizes set, so the copy itself has to create two bodies with two and one
    // elements.
    steady_state_type dst;
    copy_steady_state(dst, src, sub);
    EXPECT_EQ(dst.head_values, src.head_values);
    EXPECT_EQ(dst.rotor_speed, 0.0);
    EXPECT_EQ(dst.thrust, 0.0);
    EXPECT_TRUE(is_true(dst.update_upstream_derivatives));
    ASSERT_EQ(dst.body.size(), 2u);
    ASSERT_EQ(dst.body[0].element.size(), 2u);
    ASSERT_EQ(dst.body[1].element.size(), 1u);
    EXPECT_EQ(dst.body[1].relative_triad, src.body[1].relative_triad);
    EXPECT_EQ(dst.body[1].position, src.body[1].position);
    const auto& a = dst.body[0].element[1];
    const auto& b = src.body[0].element[1];
    EXPECT_EQ(a.relative_triad, b.relative_triad);
    EXPECT_EQ(a.elongation, b.elongation);
    EXPECT_EQ(a.node1_angles, b.node1_angles);
    EXPECT_EQ(a.node2_angles, b.node2_angles);
    EXPECT_EQ(a.node1_triad, b.node1_triad);
    EXPECT_EQ(a.node2_triad, b.node2_triad);
    EXPECT_EQ(a.previous_node2_triad, b.previous_node2_triad);
    EXPECT_EQ(a.triad, b.triad);
    EXPECT_EQ(a.position, b.position);
    EXPECT_FALSE(a.derivatives.has_first());
    // A deep copy: changing the source afterwards leaves the copy alone.
    deflect(src.body[0].element[1], 0.5);
    // The elongation equals v, so the copy still holds 0.05 while the source now holds 0.5.
    EXPECT_NE(a.elongation, src.body[0].element[1].elongation);
}

TEST(CopySteadyState, BodiesWithoutElementsGiveEmptyElementArrays) {
    // Substructure 1 has two bodies without elements; the copy must keep both bodies.
    auto model = make_linear_model({{{}, {}}, {{1.0}}, {{1.0}}});
    steady_state_type dst;
    copy_steady_state(dst, model.substructure(1).state[0], model.substructure(1));
    ASSERT_EQ(dst.body.size(), 2u);
    EXPECT_TRUE(dst.body[0].element.empty());
    EXPECT_TRUE(dst.body[1].element.empty());
}

TEST(CopyElementStates, CopiesTheDeflectionAndKeepsEverythingElse) {
    auto model = make_linear_model({{{1.0}}, {{1.0}}, {{1.0, 2.0}}}, 3);
    auto& sub = model.substructure(3);
    deflect(sub.state[2].body[0].element[0], 0.1);
    deflect(sub.state[3].body[0].element[0], 0.3);
    sub.state[3].rotor_speed = 0.9;
    // Saved by value before the copy, since a reference would follow any overwrite and the later
    // comparison could not fail.
    const vector3 position = sub.state[3].body[0].element[0].position;
    const matrix3 triad = sub.state[3].body[0].element[0].triad;
    // The source comes first and the target second, the reverse of copy_steady_state.
    copy_element_states(sub.state[2], sub.state[3], sub);
    const auto& to = sub.state[3].body[0].element[0];
    const auto& from = sub.state[2].body[0].element[0];
    EXPECT_EQ(to.relative_triad, from.relative_triad);
    EXPECT_EQ(to.elongation, from.elongation);
    EXPECT_EQ(to.node2_angles, from.node2_angles);
    EXPECT_EQ(to.previous_node2_triad, from.previous_node2_triad);
    EXPECT_EQ(to.position, position);
    EXPECT_EQ(to.triad, triad);
    EXPECT_EQ(sub.state[3].rotor_speed, 0.9);
}

}  // namespace
}  // namespace computation
