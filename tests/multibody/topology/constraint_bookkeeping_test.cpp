/*
 * Checks how a structure's lists grow and how one shared multiplier vector is divided among its
 * constraints. A helper builds constraints with chosen equation counts; counting then sizes the
 * vector and gives each constraint its section, and allocation sizes the matrix and right-hand
 * side used with it. The sections are views into the vector, so values written on either side show
 * on the other. Counting has to come after the equation counts are set.
 */
#include "multibody/topology/constraint_bookkeeping.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "multibody/constraint/structure.hpp"

namespace {

using multibody::structure_type;

// Sets only the equation counts; the sections do not exist until the caller runs
// count_constraint_equations.
structure_type with_constraints(const std::vector<int>& equations) {
    structure_type s;
    for (int n : equations) {
        multibody::append_constraint(s);
        s.constraints.back().neq = n;
    }
    return s;
}

// Offset of each section in the multiplier vector and its length.
std::vector<std::pair<long, std::size_t>> sections(const structure_type& s) {
    std::vector<std::pair<long, std::size_t>> out;
    // The pointer difference gives the start as an index, 4 for the third section of {3, 1, 6}. It
    // means something only while the section points into constraint_multipliers, so it also
    // detects a section with storage of its own.
    for (const auto& c : s.constraints) out.emplace_back(c.lambda.data() - s.constraint_multipliers.data(), c.lambda.size());
    return out;
}

TEST(ConstraintBookkeeping, SectionsFollowTheListAndCoverTheVector) {
    struct table_case {
        std::vector<int> equations;
        int total;
        std::vector<std::pair<long, std::size_t>> sections;  // 0-based start, length
    };
    const std::vector<table_case> cases{
        {{3, 1, 6}, 10, {{0, 3}, {3, 1}, {4, 6}}},  // entries 1-3, 4, 5-10
        {{2, 0, 4}, 6, {{0, 2}, {2, 0}, {2, 4}}},   // an empty section starts where the next one does
        {{}, 0, {}},
    };
    for (const auto& c : cases) {
        structure_type s = with_constraints(c.equations);
        multibody::count_constraint_equations(s);
        multibody::allocate_constraint_matrices(s);
        EXPECT_EQ(s.n_constraint_equations, c.total);
        EXPECT_EQ(s.constraint_multipliers.size(), c.total);
        EXPECT_EQ(s.multiplier_increments.size(), c.total);
        EXPECT_EQ(s.multiplier_matrix.rows(), c.total);
        EXPECT_EQ(s.multiplier_matrix.cols(), c.total);
        EXPECT_EQ(s.multiplier_rhs.size(), c.total);
        EXPECT_EQ(sections(s), c.sections);
    }
}

TEST(ConstraintBookkeeping, SectionsAreViewsAndARecountClearsThem) {
    structure_type s = with_constraints({3, 1, 6});
    multibody::count_constraint_equations(s);
    // Index 0 of the third section is entry 4 of the vector, after 3 + 1 entries of the sections
    // before it.
    s.constraints[2].lambda[0] = 7.0;
    EXPECT_EQ(s.constraint_multipliers(4), 7.0);
    s.constraint_multipliers(3) = 5.0;
    EXPECT_EQ(s.constraints[1].lambda[0], 5.0);
    // The second count zeroes the 7.0 and 5.0 written above but lays out the same sections.
    multibody::count_constraint_equations(s);
    EXPECT_EQ(s.constraint_multipliers.norm(), 0.0);
    EXPECT_EQ(sections(s), (std::vector<std::pair<long, std::size_t>>{{0, 3}, {3, 1}, {4, 6}}));
}

TEST(StructureLists, PushGrowsByFiveAndDimensionNumbersBodies) {
    structure_type s;
    s.n_bodies = 3;
    multibody::dimension_structure(s);
    ASSERT_EQ(s.bodies.size(), 3u);
    EXPECT_EQ(s.bodies[2].body_number, 3);
    EXPECT_TRUE(s.constraints.empty());
    EXPECT_TRUE(s.extra_records.empty());
    // Dimensioning reserves exactly the three bodies, so the next push has to grow the list: 3 + 5
    // = 8.
    EXPECT_EQ(s.bodies.capacity(), 3u);

    auto& fourth = multibody::push_body(s);
    EXPECT_EQ(s.n_bodies, 4);
    EXPECT_EQ(&fourth, &s.bodies.back());
    EXPECT_EQ(s.bodies.capacity(), 8u);
    // Taken with four bodies in eight places; four more pushes fill it, and the ninth body moves
    // the records and raises the capacity to 13.
    const auto* storage = s.bodies.data();
    for (int i = 0; i < 4; ++i) multibody::push_body(s);
    EXPECT_EQ(s.bodies.data(), storage);  // pushes into spare capacity move nothing
    multibody::push_body(s);
    EXPECT_EQ(s.n_bodies, 9);
    EXPECT_EQ(s.bodies.capacity(), 13u);
    EXPECT_EQ(s.bodies[1].body_number, 2);  // copied records keep their numbers

    auto& constraint = multibody::push_constraint(s);
    EXPECT_EQ(s.n_constraints, 1);
    EXPECT_EQ(constraint.disable_at, -1.0);
}

}  // namespace
