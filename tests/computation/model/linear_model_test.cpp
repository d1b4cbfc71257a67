#include "computation/model/linear_model.hpp"

#include <gtest/gtest.h>

namespace computation {
namespace {

// The defaults that later stages rely on when a record array is allocated.
TEST(LinearModelRecords, DefaultsOfTheRecords) {
    const bearing_type bearing;
    EXPECT_EQ(bearing.axis, 3);
    EXPECT_EQ(bearing.axis_sign, 1.0);
    EXPECT_TRUE(bearing.actuator_parameters.empty());
    EXPECT_EQ(body_type{}.damping_code, "pos");
    EXPECT_TRUE(is_true(steady_state_type{}.update_upstream_derivatives));
    const element_state_type state;
    EXPECT_TRUE(state.node1_triad.isIdentity(0.0));
    EXPECT_TRUE(state.node2_triad.isIdentity(0.0));
    EXPECT_TRUE(state.previous_node2_triad.isIdentity(0.0));
    EXPECT_EQ(state.elongation, 0.0);
    const body_aero_section_type section;
    EXPECT_EQ(section.induction_poly, (std::array<double, 4>{0.0, 0.24604, 0.058593, 0.088251}));
    EXPECT_EQ(structural_matrices_type{}.status, 0);
    EXPECT_EQ(linear_model_dimensions{}.nblades3, 3);
}

TEST(LinearModelRecords, LogicalsAreMinusOneAndTestedOnBitZero) {
    EXPECT_TRUE(is_true(k_true));
    EXPECT_FALSE(is_true(k_false));
    EXPECT_TRUE(is_true(1));
    EXPECT_FALSE(is_true(-2));
}

TEST(LinearModelRecords, SubstructuresAreNumberedFromOne) {
    linear_model model;
    model.substructure(2).nbodies = 7;
    EXPECT_EQ(model.substructures[1].nbodies, 7);
    EXPECT_EQ(&model.substructure(3), &model.substructures[2]);
}

}  // namespace
}  // namespace computation
