/*
 * Checks how the degrees of freedom of a model are numbered and counted. numbered_model builds a
 * small three-part turbine, and number_dofs gives out 1-based numbers through substructures,
 * bodies and elements: a body's bearings come first with one DOF each, then six for every element.
 * Blade instance counts and first aerodynamic sections are set on a model that has already been
 * numbered, and the last test clears matrix blocks laid out by that numbering.
 */
#include "computation/model/dof_numbering.hpp"

#include <set>

#include <gtest/gtest.h>

#include "linear_model_fixture.hpp"

namespace computation {
namespace {

using testing::make_linear_model;

// Tower of one body (2 elements); shaft with one free bearing (1 element);
// rotor: hub (1 element) and a blade with two bearings, one actuated (3
// elements).
linear_model numbered_model() {
    auto model = make_linear_model({{{1.0, 1.0}}, {{1.0}}, {{1.0}, {1.0, 1.0, 1.0}}});
    auto add_bearing = [](body_type& body, int kind, const char* name) {
        bearing_type b;
        // Kind 1 is a free bearing and kind 2 an actuated one; of the three bearings below, the
        // two of kind 1 make up nfree_bearings.
        b.kind = kind;
        b.name = name;
        body.bearing.push_back(b);
        body.nbearings = static_cast<std::int32_t>(body.bearing.size());
    };
    add_bearing(model.substructure(2).body[0], 1, "shaft");
    add_bearing(model.substructure(3).body[1], 2, "pitch");
    add_bearing(model.substructure(3).body[1], 1, "flap hinge");
    // Numbering comes last, because every bearing shifts the numbers of the elements behind it.
    number_dofs(model);
    return model;
}

TEST(DofNumbering, BodyWithTwoBearingsAndThreeElements) {
    const auto model = numbered_model();
    const body_type& blade = model.substructure(3).body[1];
    // Two bearings and three elements of six DOFs give 2 + 18 = 20. The reduced count takes three
    // per element: 2 + 9 = 11.
    EXPECT_EQ(blade.ndofs, 20);
    EXPECT_EQ(blade.nphis, 11);
    // Its bearings take the body's first two DOF numbers.
    EXPECT_EQ(blade.bearing[0].dof_index, blade.first_dof);
    EXPECT_EQ(blade.bearing[1].dof_index, blade.first_dof + 1);
    EXPECT_EQ(blade.element[0].dof[0], blade.first_dof + 2);
    EXPECT_EQ(blade.last_dof, blade.first_dof + 19);
    EXPECT_EQ(blade.bearing[1].reduced_index, blade.first_phi + 1);
    // Bearing numbers run through the whole model, and the shaft bearing already has number 1.
    EXPECT_EQ(blade.bearing[0].bearing_number, 2);
    EXPECT_EQ(blade.bearing[1].bearing_number, 3);
}

TEST(DofNumbering, MapIsABijectionNamingEveryOwner) {
    const auto model = numbered_model();
    const std::int32_t n = model.dimensions.ndofs_one;
    EXPECT_EQ(n, 12 + 7 + 6 + 20);
    ASSERT_EQ(static_cast<std::int32_t>(model.dof_map.size()), n);
    // Collects the DOF numbers. No duplicates, n members, smallest 1 and largest n together prove
    // that each number from 1 to n is used exactly once.
    std::set<std::int32_t> seen;
    for (int s = 1; s <= 3; ++s) {
        const auto& sub = model.substructure(s);
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            for (const auto& bearing : sub.body[b].bearing) {
                EXPECT_TRUE(seen.insert(bearing.dof_index).second);
                const dof_map_entry& entry = model.dof_map[static_cast<std::size_t>(bearing.dof_index - 1)];
                EXPECT_EQ(entry.kind, dof_bearing);
                EXPECT_EQ(entry.substructure, s);
                EXPECT_EQ(entry.body, static_cast<std::int32_t>(b + 1));
                EXPECT_EQ(entry.element, 0);
                // A bearing belongs to no element, hence 0, and turns about the local z axis,
                // component 3.
                EXPECT_EQ(entry.component, 3);
                EXPECT_EQ(entry.first_aero_section, 1);
            }
            for (std::size_t e = 0; e < sub.body[b].element.size(); ++e) {
                for (int c = 1; c <= 6; ++c) {
                    const std::int32_t dof = sub.body[b].element[e].dof[static_cast<std::size_t>(c - 1)];
                    EXPECT_TRUE(seen.insert(dof).second);
                    const dof_map_entry& entry = model.dof_map[static_cast<std::size_t>(dof - 1)];
                    EXPECT_EQ(entry.kind, c <= 3 ? dof_translation : dof_rotation);
                    EXPECT_EQ(entry.substructure, s);
                    EXPECT_EQ(entry.body, static_cast<std::int32_t>(b + 1));
                    EXPECT_EQ(entry.element, static_cast<std::int32_t>(e + 1));
                    // Rotations restart the axis count: c = 5, the second rotation, is stored as
                    // component 2.
                    EXPECT_EQ(entry.component, c <= 3 ? c : c - 3);
                }
            }
        }
    }
    ASSERT_EQ(static_cast<std::int32_t>(seen.size()), n);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), n);
}

TEST(DofNumbering, SubstructureRangesAndCounts) {
    const auto model = numbered_model();
    const auto& s1 = model.substructure(1);
    const auto& s2 = model.substructure(2);
    const auto& s3 = model.substructure(3);
    EXPECT_EQ(s1.first_dof, 1);
    EXPECT_EQ(s1.last_dof, 12);
    EXPECT_EQ(s2.first_dof, 13);
    EXPECT_EQ(s2.last_dof, 19);
    EXPECT_EQ(s3.first_dof, 20);
    EXPECT_EQ(s3.last_dof, 45);
    EXPECT_EQ(s3.ndofs, 26);
    EXPECT_EQ(s3.nphis, 3 + 11);
    // Six reduced numbers of the tower and four of the shaft (one for the bearing, three for the
    // element) come before the rotor's first.
    EXPECT_EQ(s3.first_phi, 6 + 4 + 1);
    EXPECT_EQ(s3.nelements, 4);
    EXPECT_EQ(s3.nbearings, 2);
    EXPECT_EQ(model.dimensions.nbearings, 3);
    EXPECT_EQ(model.dimensions.nfree_bearings, 2);
}

TEST(DofNumbering, SubstructureWithoutBodiesHasAnEmptyRange) {
    auto model = make_linear_model({{{1.0}}, {}, {{1.0}}});
    number_dofs(model);
    // An empty range has its last number one below its first, so a loop from first to last runs
    // zero times.
    EXPECT_EQ(model.substructure(2).first_dof, model.substructure(2).last_dof + 1);
    EXPECT_EQ(model.substructure(2).ndofs, 0);
}

TEST(DofNumbering, BladeInstanceCountsForTwoAndThreeBlades) {
    for (const int blades : {2, 3}) {
        auto model = numbered_model();
        set_blade_instance_counts(model, blades);
        const auto& d = model.dimensions;
        EXPECT_EQ(d.nblades, blades);
        EXPECT_EQ(d.nblades_real, blades);
        // ndofs3 and nphis3 count three blades whatever the real number, ndofs_n and nphis_n the
        // real ones. For two blades ndofs3 is 45 + 52 = 97 and ndofs_n is 45 + 26 = 71.
        EXPECT_EQ(d.ndofs3, 45 + 2 * 26);
        EXPECT_EQ(d.ndofs_n, 45 + (blades - 1) * 26);
        EXPECT_EQ(d.nphis3, 6 + 4 + 3 * 14);
        EXPECT_EQ(d.nphis_n, 6 + 4 + blades * 14);
        // nbearings now follows the three-blade count: the three numbered bearings and two extra
        // blades with two each make 7.
        EXPECT_EQ(d.nbearings, 1 + 2 + 2 * 2);
        EXPECT_EQ(d.nbearings_n, 1 + 2 + (blades - 1) * 2);
        EXPECT_EQ(model.substructure(3).nextra_blades, 2);
        EXPECT_EQ(model.substructure(1).nextra_blades, 0);
    }
}

TEST(DofNumbering, FirstAeroSectionLooksOutwards) {
    // Blade of five elements; sections 1, 2 on element 2 and 3 on element 4;
    // elements 3 and 5 carry none.
    auto model = make_linear_model({{{1.0}}, {{1.0}}, {{1.0, 1.0, 1.0, 1.0, 1.0}}});
    number_dofs(model);
    auto& blade = model.substructure(3).body[0];
    blade.element[1].naero_sections = 2;
    blade.element[1].aero_section = {1, 2};
    blade.element[3].naero_sections = 1;
    blade.element[3].aero_section = {3};
    set_first_aero_sections(model, 3);
    // Each element gets the first section found on itself or further out. Element 3 has none and
    // takes 3 from element 4; beyond the last section the value is the section count plus one, 4
    // for element 5.
    const std::int32_t expected[5] = {1, 1, 3, 3, 4};
    for (int e = 0; e < 5; ++e) {
        for (const std::int32_t dof : blade.element[static_cast<std::size_t>(e)].dof) {
            EXPECT_EQ(model.dof_map[static_cast<std::size_t>(dof - 1)].first_aero_section, expected[e]) << e + 1;
        }
    }
    // The tower's DOFs keep 1.
    EXPECT_EQ(model.dof_map[0].first_aero_section, 1);
}

// The three blade instances follow the first at the rotor's stride: their
// diagonal blocks, and nothing else, are cleared (the carrier rows and
// columns and the blocks coupling two instances keep their values).
TEST(DofNumbering, BladeInstanceBlocksAreTheOnlyOnesCleared) {
    const auto model = numbered_model();
    const substructure_type& rotor = model.substructure(3);
    const int r0 = rotor.first_dof - 1, n = rotor.ndofs;
    const int size = r0 + 3 * n;
    Eigen::MatrixXd m = Eigen::MatrixXd::Constant(size, size, 1.0);
    clear_blade_instance_blocks(rotor, m);
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            // Integer division gives the blade index, here with r0 = 19 and n = 26. The tests
            // against r0 are needed: i = 18 would give -1 / 26 = 0 and pass for the first blade.
            const bool own = i >= r0 && j >= r0 && (i - r0) / n == (j - r0) / n;
            EXPECT_EQ(m(i, j), own ? 0.0 : 1.0) << i << ", " << j;
        }
    }
}

}  // namespace
}  // namespace computation
