#include "computation/model/node_tables.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "computation/model/model_kinematics.hpp"
#include "linear_model_fixture.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "translation_fixture.hpp"

namespace computation {
namespace {

using testing::make_linear_model;

// Sums of a few exact lengths and quarter turns: 1e-12 covers the rounding.
constexpr double node_tables_rounding = 1e-12;

struct node_tables_bare_context {
    multibody::multibody_model model;
    operational_point_table points;
    multibody::analysis_settings settings;
    linear_model result;
    translation_services services;
    translation_context context{model, points, settings, result, services};
};

// Tower 10 m, nacelle 2 m turned a quarter turn about x (its axis along
// -y), shaft 3 m continuing the nacelle: the tower top is at (0, 0, 10), the
// nacelle ends at (0, -2, 10), the shaft at (0, -5, 10).
TEST(DrawingScales, ANacelleTurnedFromTheTowerEndsTheTower) {
    linear_model lm = make_linear_model({{{10.0}, {2.0}}, {{3.0}}, {{1.0}}});
    lm.substructure(1).state[0].body[1].relative_triad = numerics::t_matrix(vector3(translation_pi / 2, 0.0, 0.0));
    element_position_rotation(lm, 0);
    compute_drawing_scales(lm);
    EXPECT_EQ(lm.tower_top_body, 1);
    EXPECT_NEAR(lm.hub_distance, 5.0, node_tables_rounding);
    EXPECT_NEAR(lm.nacelle_extent, 2.0, node_tables_rounding);
}

TEST(DrawingScales, BodiesAlongTheTowerAxisMakeItRunToTheEnd) {
    linear_model lm = make_linear_model({{{10.0}, {2.0}}, {{3.0}}, {{1.0}}});
    // 19 degrees stays within the tower.
    lm.substructure(1).state[0].body[1].relative_triad = numerics::t_matrix(vector3(19.0 * translation_deg_to_rad, 0, 0));
    element_position_rotation(lm, 0);
    compute_drawing_scales(lm);
    EXPECT_EQ(lm.tower_top_body, 0);
    // The top is the end of the last body, where the shaft starts.
    EXPECT_NEAR(lm.hub_distance, 3.0, node_tables_rounding);
    EXPECT_NEAR(lm.nacelle_extent, 0.0, node_tables_rounding);
}

// A first tower body of three elements (curve_s 10, 20, 30) and a hub
// distance of 5 narrows from 0.8 to 0.6 hub distances.
TEST(NodeTables, TowerNarrowsAlongItsFirstBody) {
    node_tables_bare_context c;
    c.result = make_linear_model({{{10.0, 10.0, 10.0}, {4.0}}, {{1.0, 1.0}}, {}});
    c.result.hub_distance = 5.0;
    build_node_tables(c.context);
    const auto& tower = c.result.substructure(1).node_table;
    ASSERT_EQ(tower.size(), 2u);
    ASSERT_EQ(tower[0].nnodes, 4);
    const double expected[] = {4.0, 11.0 / 3.0, 10.0 / 3.0, 3.0};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(tower[0].node[i].width, expected[i], node_tables_rounding) << i;
    // Node 1 at the start of element 1, the others at the ends of theirs.
    EXPECT_EQ(tower[0].node[0].element, 1);
    EXPECT_EQ(tower[0].node[0].z, 0.0);
    EXPECT_EQ(tower[0].node[3].element, 3);
    EXPECT_EQ(tower[0].node[3].z, 10.0);
    EXPECT_EQ(tower[0].node[1].thickness, 1.0);
    EXPECT_TRUE(tower[0].node[1].section_triad.isIdentity(0.0));
    // A body of one element: two nodes, 0.6 hub distances beyond the first body.
    ASSERT_EQ(tower[1].nnodes, 2);
    EXPECT_NEAR(tower[1].node[0].width, 3.0, node_tables_rounding);
    EXPECT_NEAR(tower[1].node[1].width, 3.0, node_tables_rounding);
    const auto& shaft = c.result.substructure(2).node_table;
    ASSERT_EQ(shaft[0].nnodes, 3);
    for (const auto& node : shaft[0].node) EXPECT_NEAR(node.width, 0.8, node_tables_rounding);
}

TEST(NodeTables, BladeNodesAtTheSectionsBetweenRootAndTip) {
    testing::fixture_turbine turbine;
    translation_services services;
    // A recording shape function: entry (0, 0) is the relative position.
    services.shape_function = [](const element_type&, double zrel, Eigen::Matrix<double, 6, 9>& shape) {
        shape.setZero();
        shape(0, 0) = zrel;
    };
    const auto result = testing::translate(turbine.model(), turbine.settings(), {}, services);
    ASSERT_NE(result.model, nullptr);
    const linear_model& lm = *result.model;
    const auto& rotor = lm.substructure(3);
    const auto& aero = rotor.body_aero.back();
    const auto& table = rotor.node_table.back();
    const std::size_t ns = aero.section.size();
    ASSERT_EQ(table.nnodes, static_cast<std::int32_t>(ns + 2));
    ASSERT_EQ(table.node.size(), ns + 2);
    const double c1 = aero.section.front().chord;
    EXPECT_EQ(table.node.front().width, c1);
    EXPECT_EQ(table.node.front().z, 0.0);
    EXPECT_EQ(table.node.front().offset, table.node[1].offset);
    EXPECT_EQ(table.node.front().section_triad, table.node[1].section_triad);
    EXPECT_EQ(table.node.back().width, 0.0001);
    EXPECT_EQ(table.node.back().element, rotor.body.back().nelem);
    EXPECT_EQ(table.node.back().shape(0, 0), 1.0);
    for (std::size_t k = 0; k < ns; ++k) {
        const auto& s = aero.section[k];
        const auto& node = table.node[k + 1];
        EXPECT_EQ(node.element, s.element);
        EXPECT_EQ(node.width, s.chord);
        EXPECT_EQ(node.thickness, s.thickness);
        EXPECT_EQ(node.offset, s.chord_point);
        EXPECT_EQ(node.section_triad, s.section_triad);
        EXPECT_EQ(node.shape(0, 0), s.zrel);
        EXPECT_EQ(s.shape(0, 0), s.zrel);
    }
    // Hub arms are as wide as the first section's chord.
    for (const auto& node : rotor.node_table.front().node) EXPECT_EQ(node.width, c1);
    // The fixture's shaft starts at the tower top: no nacelle.
    EXPECT_NEAR(lm.nacelle_extent, 0.0, node_tables_rounding);
    EXPECT_NEAR(lm.hub_distance, 1.0, node_tables_rounding);
    EXPECT_EQ(lm.tower_base_ratio, 0.4);
}

}  // namespace
}  // namespace computation
