/*
 * Checks how integer logicals are read and how one-based substructure numbers map onto the
 * zero-based array.
 */
#include "computation/model/linear_model.hpp"

#include <gtest/gtest.h>

namespace computation {
namespace {

TEST(LinearModelRecords, LogicalsAreMinusOneAndTestedOnBitZero) {
    EXPECT_TRUE(is_true(k_true));
    EXPECT_FALSE(is_true(k_false));
    EXPECT_TRUE(is_true(1));
    // -2 is nonzero but even, so its bit zero is clear and it reads as false.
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
