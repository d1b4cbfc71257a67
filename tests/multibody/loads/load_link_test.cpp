#include "multibody/loads/load_link.hpp"

#include <deque>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loads_test_support.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/body/main_body.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

using namespace multibody;
using loadtest::sections_at;
using loadtest::straight_body;

// One main body of one body: elements of lengths 1, 2, 3 (L = 6).
struct worked_example {
    std::vector<structure_body_type> bodies;
    std::vector<load_section_type> sections;
    link_frame_type frame;
    load_link_type link;

    explicit worked_example(std::initializer_list<double> distances) : sections(sections_at(distances)) {
        bodies.push_back(straight_body({1.0, 2.0, 3.0}));
        build_load_link(link, std::span<load_section_type>(sections), &frame, bodies, 4);
    }
    const beam_element_type* element(int k) const { return &bodies[0].elements[k - 1]; }
};

TEST(LoadLink, WorkedExampleMergesEverySectionWithANode) {
    worked_example w({0.0, 3.0, 6.0});
    const load_link_type& link = w.link;
    ASSERT_EQ(link.structure_point_count, 4);
    ASSERT_EQ(link.load_point_count, 3);
    EXPECT_EQ(link.entry_count, 7);
    EXPECT_EQ(link.merge_count, 3);
    EXPECT_EQ(link.interval_count, 2);
    ASSERT_EQ(link.piece_count, 3);

    // Nodes at 0, 1/6, 1/2 and 1 of the main body, positions summed along it.
    const double node_positions[] = {0.0, 1.0 / 6.0, 0.5, 1.0};
    const int kinds[] = {3, 0, 1, 3, 0, 3, 0};
    for (int j = 0; j < 7; ++j) EXPECT_EQ(link.entries[j].kind, kinds[j]) << "entry " << j + 1;
    EXPECT_DOUBLE_EQ(link.entries[2].relative_position, node_positions[1]);
    EXPECT_EQ(link.structure_points[2].position, vector3(0.0, 0.0, 3.0));
    EXPECT_EQ(link.structure_points[3].position, vector3(0.0, 0.0, 6.0));

    // Load points on element 1 at 0, element 3 at 0 and element 3 at 3.
    const int elements[] = {1, 3, 3};
    const double locals[] = {0.0, 0.0, 3.0};
    for (int i = 0; i < 3; ++i) {
        const load_point_type& p = link.load_points[i];
        EXPECT_EQ(p.index, i + 1);
        EXPECT_EQ(p.body, &w.bodies[0]);
        EXPECT_EQ(p.element, w.element(elements[i])) << "load point " << i + 1;
        EXPECT_DOUBLE_EQ(p.local_coordinate, locals[i]);
        EXPECT_EQ(p.offset, vector3::Zero());
    }

    // Element 1 from 0 to 1 and element 2 from 0 to 2 in interval 1, element
    // 3 from 0 to 3 in interval 2; s = x + offset.
    struct expected_piece { int element; double x_end; int interval; double offset; };
    const expected_piece pieces[] = {{1, 1.0, 1, 0.0}, {2, 2.0, 1, 1.0}, {3, 3.0, 2, 3.0}};
    for (int k = 0; k < 3; ++k) {
        const load_integration_type& p = link.pieces[k];
        EXPECT_EQ(p.element, w.element(pieces[k].element)) << "piece " << k + 1;
        EXPECT_EQ(p.basis, &link.load_bases[pieces[k].interval - 1]);
        EXPECT_DOUBLE_EQ(p.x_start, 0.0);
        EXPECT_DOUBLE_EQ(p.x_end, pieces[k].x_end);
        EXPECT_DOUBLE_EQ(p.offset, pieces[k].offset);
        EXPECT_EQ(p.point_count, 3);
    }
    // Interval samples at the body coordinates of their load points.
    EXPECT_EQ(link.load_bases[0].sample_positions, Eigen::Vector2d(0.0, 3.0));
    EXPECT_EQ(link.load_bases[1].sample_positions, Eigen::Vector2d(3.0, 6.0));
}

// A section near node 2 (relative position 1/6, distance 1 of 6).
TEST(LoadLink, MergeToleranceAroundANode) {
    struct merge_case {
        double distance;
        int merges;
        int element;
        double local;
    };
    // 6 * 0.5e-4 = 3e-4 of distance is half the tolerance, 6 * 2e-4 twice it.
    const merge_case cases[] = {
        {1.0 + 3e-4, 3, 2, 0.0},      // just after the node: merged, element 2 at 0
        {1.0 - 3e-4, 3, 2, 0.0},      // just before it: merged as well
        {1.0 + 12e-4, 2, 2, 12e-4},   // outside: on element 2 at the distance from the node
        {1.0 - 12e-4, 2, 1, 1.0 - 12e-4},  // outside, before: on element 1
    };
    for (const merge_case& c : cases) {
        worked_example w({0.0, c.distance, 6.0});
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(w.link.merge_count, c.merges);
        const load_point_type& p = w.link.load_points[1];
        EXPECT_EQ(p.element, w.element(c.element));
        EXPECT_NEAR(p.local_coordinate, c.local, 1e-12);  // rounding of the relative positions
    }
}

TEST(LoadLink, OnlyTheNeighbourInSortOrderMerges) {
    // Both 2e-4 of distance (0.33e-4 relative) from node 2: the earlier one
    // merges, the later one stays a load point measured from the merged entry.
    worked_example w({0.0, 1.0 - 2e-4, 1.0 + 2e-4, 6.0});
    EXPECT_EQ(w.link.merge_count, 3);  // first and last sections, and the first near node 2
    EXPECT_EQ(w.link.load_points[1].element, w.element(2));
    EXPECT_DOUBLE_EQ(w.link.load_points[1].local_coordinate, 0.0);
    EXPECT_EQ(w.link.load_points[2].element, w.element(2));
    EXPECT_NEAR(w.link.load_points[2].local_coordinate, 4e-4, 1e-12);
}

TEST(LoadLink, SortIsStableAndNodesComeFirst) {
    load_link_type link;
    link.entry_count = 4;
    link.entries = {{entry_load, 0.5, nullptr, nullptr},
                    {entry_structure, 0.5, nullptr, nullptr},
                    {entry_load, 0.2, nullptr, nullptr},
                    {entry_structure, 0.2, nullptr, nullptr}};
    // Tag the entries by their original position through the load point field.
    std::vector<load_point_type> tags(4);
    for (int j = 0; j < 4; ++j) link.entries[j].load_point = &tags[j];
    sort_link_entries(link);
    // Equal positions keep their original order: 3, 4, then 1, 2.
    const int order[] = {2, 3, 0, 1};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(link.entries[j].load_point, &tags[order[j]]);
}

TEST(LoadLink, NodeAndSectionAtTheSamePosition) {
    // Sorting keeps the node first, so the merged entry is the node's and the
    // section takes the element starting there.
    worked_example w({0.0, 1.0, 6.0});
    EXPECT_EQ(w.link.entries[2].kind, entry_merged);
    EXPECT_NE(w.link.entries[2].structure_point, nullptr);
    EXPECT_EQ(w.link.load_points[1].element, w.element(2));
}

TEST(LoadLink, WithoutLoadPointsThereAreNoIntervalsOrPieces) {
    worked_example w({});
    EXPECT_EQ(w.link.load_point_count, 0);
    EXPECT_EQ(w.link.interval_count, 0);
    EXPECT_EQ(w.link.piece_count, 0);
    EXPECT_TRUE(w.link.pieces.empty());

    worked_example single({6.0});
    EXPECT_EQ(single.link.interval_count, 0);
    EXPECT_EQ(single.link.piece_count, 0);
    EXPECT_EQ(single.link.merge_count, 1);  // with the last node
    EXPECT_EQ(single.link.load_points[0].element, single.element(3));
    EXPECT_DOUBLE_EQ(single.link.load_points[0].local_coordinate, 3.0);
}

TEST(LoadLink, CentreLinePointAndSectionOffsets) {
    // A kinked centre line: element 2 turns towards x.
    std::vector<structure_body_type> bodies;
    bodies.push_back(straight_body({1.0, 2.0, 3.0}));
    bodies[0].elements[1].geometry.r12 = vector3(2.0, 0.0, 0.0);
    std::vector<load_section_type> sections = sections_at({0.0, 4.0, 6.0});
    // Section 2 sits 0.25 beside the centre line along main-body y, with its
    // axes turned 90 degrees about z (section axis 1 = main-body y).
    sections[1].initial_frame << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    link_frame_type frame;
    load_link_type link;
    build_load_link(link, std::span<load_section_type>(sections), &frame, bodies, 4);

    const vector3 node2(0, 0, 1), node3(2, 0, 1), node4(2, 0, 4);
    EXPECT_EQ(link_centre_line_point(link, -0.1), vector3::Zero());
    EXPECT_EQ(link_centre_line_point(link, 0.0), vector3::Zero());
    EXPECT_EQ(link_centre_line_point(link, 1.5), node4);
    EXPECT_TRUE(link_centre_line_point(link, 2.0 / 6.0).isApprox((node2 + node3) / 2, 1e-15));

    // Relative position 4/6 lies a third along element 3.
    const vector3 centre = node3 + (node4 - node3) / 3.0;
    sections[1].initial_position = centre + vector3(0.0, 0.25, 0.0);
    load_link_type offset_link;
    build_load_link(offset_link, std::span<load_section_type>(sections), &frame, bodies, 4);
    EXPECT_TRUE(offset_link.load_points[1].offset.isApprox(vector3(0.25, 0.0, 0.0), 1e-14));
}

}  // namespace

namespace {

using namespace multibody;

// A structure of three main bodies (tower, shaft, blade1), one body each, and
// one aero rotor of two blades on blade1 whose sections lie at 0, 3 and 6.
struct rotor_model {
    structure_type structure;
    std::vector<main_body_type> main_bodies;
    aero_lists aero;
    std::deque<rotor_load_link_type> links;

    rotor_model() {
        structure.bodies.push_back(loadtest::straight_body({5.0, 5.0}));
        structure.bodies.push_back(loadtest::straight_body({2.0}));
        structure.bodies.push_back(loadtest::straight_body({1.0, 2.0, 3.0}));
        const char* names[] = {"tower", "shaft", "blade1"};
        const std::int32_t nodes[] = {3, 2, 4};
        for (int k = 0; k < 3; ++k) {
            main_body_type& m = main_bodies.emplace_back();
            m.name = names[k];
            m.nnodes = nodes[k];
            m.n_body_indices = 1;
            m.body_indices = {k};
        }
        aero_input_type& input = append_aero_input(aero);
        input.nblades = 2;
        input.blade_links = {{1, "blade1"}, {1, "blade1"}};
        input.hub_vec = {"shaft", -3, 0};
        aero_rotor_type& rotor = append_aero_rotor(aero);
        rotor.blades.resize(2);
        for (aero_blade_type& blade : rotor.blades) {
            for (double d : {0.0, 3.0, 6.0}) {
                aero_section_type& s = blade.sections.emplace_back();
                s.initial_position = vector3(0, 0, d);
                s.initial_frame = matrix3::Identity();
                s.distance = d;
            }
        }
    }
    void build() { build_rotor_load_links(links, aero, main_bodies, structure); }
};

TEST(RotorLoadLinks, BladeLinksAndHubRecord) {
    rotor_model m;
    numerics::log_capture capture;
    m.build();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{" Creating link between structure and aerodynamics"});
    ASSERT_EQ(m.links.size(), 1u);
    const rotor_load_link_type& r = m.links[0];
    ASSERT_EQ(r.blade_links.size(), 2u);
    aero_blade_type& blade2 = m.aero.rotors[0].blades[1];
    const load_link_type& link = r.blade_links[1];
    EXPECT_EQ(link.frame, &r.blade_frames[1]);
    EXPECT_EQ(link.body_count, 1);
    EXPECT_EQ(link.bodies.data(), &m.structure.bodies[2]);
    // The translation's view: body, element and local coordinate per section.
    EXPECT_EQ(link.load_points[1].section, &blade2.sections[1]);
    EXPECT_EQ(link.load_points[1].body, &m.structure.bodies[2]);
    EXPECT_EQ(link.load_points[1].element, &m.structure.bodies[2].elements[2]);
    EXPECT_EQ(link.load_points[2].local_coordinate, 3.0);

    EXPECT_EQ(r.hub.hub_body, &m.structure.bodies[1]);
    EXPECT_EQ(r.hub.hub_axis, -3);
    EXPECT_EQ(r.hub.hub_node, 0);
    EXPECT_EQ(r.hub.spare, 1);
    EXPECT_EQ(r.hub.rotor, &m.aero.rotors[0]);
}

TEST(RotorLoadLinks, OldInputHubAndNames) {
    {
        rotor_model m;
        m.aero.inputs[0].hub_vec = {"old_input", 1, 2};
        m.build();
        EXPECT_EQ(m.links[0].hub.hub_body, &m.structure.bodies[1]);  // the structure's second body
        EXPECT_EQ(m.links[0].hub.hub_axis, 2);
        EXPECT_EQ(m.links[0].hub.hub_node, 2);
    }
    {
        // A blade on a main body that does not exist stops the model.
        rotor_model m;
        m.aero.inputs[0].blade_links[1].link = "blade9";
        numerics::log_capture capture;
        EXPECT_THROW(m.build(), numerics::model_error);
        EXPECT_TRUE(capture.contains("*** ERROR *** Main body not found, name: blade9"));
    }
    {
        // Without aero rotors nothing is built and nothing is logged.
        rotor_model m;
        m.aero.rotors.clear();
        m.aero.inputs.clear();
        numerics::log_capture capture;
        m.build();
        EXPECT_TRUE(m.links.empty());
        EXPECT_TRUE(capture.lines().empty());
    }
}

}  // namespace
