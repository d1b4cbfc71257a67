/*
 * Runs the lookups of main bodies and of their bodies by name, node and element on small
 * hand-built data. One fixture holds two main bodies whose index lists point into a single shared
 * body list, so a lookup has to go from name to main body, then through its indices to a body and
 * a local number. Results are compared by address, which shows that the caller gets the stored
 * object and not a copy. Two kinds of failure are kept apart: an unknown main body name throws,
 * while a node or element outside the main body logs one line and gives nullptr.
 */
#include "multibody/body/main_body_lookup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multibody/topology/topology.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

using multibody::main_body_type;

// Stands in for a structure body: the lookups read only its element count.
struct test_body {
    std::string name;
    // A body of n elements has n + 1 nodes, and neighbouring bodies of a main body share the node
    // where they meet.
    int n_elements = 0;
};

// Main body "tower" cut into three bodies of 3, 3 and 4 elements (nodes 1 to
// 11), preceded in the structure's body list by the one body of "shaft".
struct tower_structure {
    std::vector<main_body_type> main_bodies;
    // The order matters: body_indices count from 0 into this list, and the tests expect tower_1 at
    // index 1 because shaft comes first.
    std::vector<test_body> bodies{{"shaft", 5}, {"tower_1", 3}, {"tower_2", 3}, {"tower_3", 4}};

    tower_structure() {
        main_bodies.resize(2);
        main_bodies[0].name = "shaft";
        main_bodies[0].n_body_indices = 1;
        main_bodies[0].body_indices = {0};
        main_bodies[1].name = "tower";
        // 3 + 3 + 4 elements give 11 nodes, as the two shared nodes count once.
        main_bodies[1].nnodes = 11;
        main_bodies[1].n_body_indices = 3;
        main_bodies[1].body_indices = {1, 2, 3};
    }
};

TEST(MainBodyLookup, FindsTheFirstMainBodyOfAName) {
    std::vector<main_body_type> main_bodies(3);
    main_bodies[0].name = "tower";
    main_bodies[1].name = "blade1";
    main_bodies[2].name = "blade1";
    main_bodies[2].type = "second";
    EXPECT_EQ(&multibody::find_main_body(main_bodies, "blade1"), &main_bodies[1]);
    // Trailing blanks in the requested name do not prevent a match.
    EXPECT_EQ(&multibody::find_main_body(main_bodies, "tower   "), &main_bodies[0]);

    multibody::topology_type topology;
    topology.main_bodies = main_bodies;
    // The topology holds its own copy of the vector, so the address must lie in that copy and not
    // in the local one.
    EXPECT_EQ(&multibody::find_main_body(topology, "blade1"), &topology.main_bodies[1]);
}

TEST(MainBodyLookup, UnknownNameStopsTheProgram) {
    std::vector<main_body_type> main_bodies(1);
    main_bodies[0].name = "tower";
    // "Tower" differs from the stored name only in case, so the match is case-sensitive.
    for (const char* name : {"Tower", "towr", ""}) {
        numerics::log_capture capture;
        EXPECT_THROW(multibody::find_main_body(main_bodies, name), numerics::model_error) << name;
        EXPECT_EQ(capture.lines(), std::vector<std::string>{std::string(" *** ERROR *** Main body not found, name: ") + name});
    }
}

TEST(MainBodyLookup, BodyByNode) {
    tower_structure s;
    struct node_case {
        int node, side;
        const char* body;  // nullptr: none
        int local;
    };
    // The bodies cover nodes 1 to 4, 4 to 7 and 7 to 11. At a shared node side 0 picks the body
    // that ends there and side 1 or 2 the one that starts there: node 7 is local 7 - 3 = 4 in
    // tower_2 or 7 - 6 = 1 in tower_3. Inside a body the side has no effect, as node 5 shows. Node
    // 11 with side 1 finds nothing, since no body follows the last.
    const std::vector<node_case> cases = {
        {1, 0, "tower_1", 1},  {4, 0, "tower_1", 4},  {4, 1, "tower_2", 1},  {5, 0, "tower_2", 2},
        {5, 1, "tower_2", 2},  {7, 0, "tower_2", 4},  {7, 2, "tower_3", 1},  {11, 0, "tower_3", 5},
        {11, 1, nullptr, 0},   {12, 0, nullptr, 0},   {0, 0, nullptr, 0},    {-3, 1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " side " << c.side);
        numerics::log_capture capture;
        // No valid local number is negative, so an unchanged -99 proves that a failed lookup
        // leaves the output alone.
        int local = -99;
        test_body* body =
            multibody::find_body_by_node<test_body>(s.main_bodies, s.bodies, "tower", c.node, c.side, local);
        if (c.body == nullptr) {
            EXPECT_EQ(body, nullptr);
            EXPECT_EQ(local, -99);
            EXPECT_EQ(capture.lines(),
                      std::vector<std::string>{" *** ERROR *** Error finding body based on main body name and node "
                                               "number, name: tower node: " + std::to_string(c.node)});
        } else {
            // Stops the test here on nullptr, before the body is dereferenced below.
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->name, c.body);
            EXPECT_EQ(local, c.local);
            EXPECT_TRUE(capture.lines().empty());
        }
    }
    // A main body of one body: every node with side 0 is its own.
    for (int node = 1; node <= 6; ++node) {
        int local = 0;
        EXPECT_EQ(multibody::find_body_by_node<test_body>(s.main_bodies, s.bodies, "shaft", node, 0, local),
                  &s.bodies[0]);
        EXPECT_EQ(local, node);
    }
}

TEST(MainBodyLookup, BodyByElement) {
    tower_structure s;
    // Each entry is element, index in s.bodies, local element. Elements are not shared, so no side
    // is needed: 10 lies past the 3 + 3 of the first two bodies and is local 4 in the third.
    const std::vector<std::array<int, 3>> found = {{1, 1, 1}, {3, 1, 3}, {4, 2, 1}, {6, 2, 3}, {7, 3, 1}, {10, 3, 4}};
    for (const auto& [element, body, local_expected] : found) {
        int local = 0;
        EXPECT_EQ(multibody::find_body_by_element<test_body>(s.main_bodies, s.bodies, "tower", element, local),
                  &s.bodies[body])
            << element;
        EXPECT_EQ(local, local_expected) << element;
    }
    for (int element : {11, 0}) {
        numerics::log_capture capture;
        int local = 0;
        EXPECT_EQ(multibody::find_body_by_element<test_body>(s.main_bodies, s.bodies, "tower", element, local),
                  nullptr);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{" *** ERROR *** Error finding body based on main body "
                                                            "name and element number, name: tower " +
                                                            std::to_string(element)});
    }
    EXPECT_THROW(
        {
            int local = 0;
            multibody::find_body_by_element<test_body>(s.main_bodies, s.bodies, "mast", 1, local);
        },
        numerics::model_error);
}

}  // namespace
