/*
 * Checks the step that turns main bodies of the model input into structure bodies with elements,
 * joints, masses and damping. Each test makes a topology with the shared helpers, runs
 * build_main_bodies and then inspects both arguments, since the build fills the structure and also
 * writes node parameters and generated joint records back into the topology. Log lines are
 * compared as text, so their wording and order are part of what is held fixed here. Input that
 * cannot be built has to throw model_error after its log lines.
 */
#include "multibody/topology/main_body_build.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../body/build_test_support.hpp"
#include "multibody/constraint/constraint_input.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"

namespace {

using namespace buildtest;

// Lists the counts in body order, so a comparison checks the number of bodies as well as the
// split.
std::vector<int> element_counts(const structure_type& s) {
    std::vector<int> out;
    for (const auto& body : s.bodies) out.push_back(body.n_elements);
    return out;
}

TEST(MainBodyBuild, UniformSplitsAutoAndAutoOld) {
    struct table_case {
        int nbodies;
        std::string distribution;
        std::vector<int> elements;
        std::vector<int> joints;  // main-body nodes of the generated joints
    };
    // Eleven nodes make ten elements. Over three bodies that is three each with one left over:
    // auto gives it to the last body, auto_old to the first. A joint sits at the node where one
    // body ends and the next begins, so 3, 3, 4 gives nodes 1 + 3 = 4 and 4 + 3 = 7, while 4, 3, 3
    // gives 5 and 8.
    const std::vector<table_case> cases{
        {1, "auto", {10}, {}},
        {3, "auto", {3, 3, 4}, {4, 7}},
        {3, "auto_old", {4, 3, 3}, {5, 8}},
        {10, "auto", std::vector<int>(10, 1), {2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distribution + " " + std::to_string(c.nbodies));
        topology_type topology = topology_of({uniform_main_body("tower", 11, c.nbodies, 10.0, c.distribution)});
        structure_type s;
        // The capture has to exist before the build, or lines logged during it would be missed.
        numerics::log_capture capture;
        build_main_bodies(s, topology);
        EXPECT_EQ(element_counts(s), c.elements);
        EXPECT_TRUE(capture.lines().empty());
        const auto& main_body = topology.main_bodies[0];
        ASSERT_EQ(main_body.node_parameters.size(), 11u);
        for (int n = 0; n < 10; ++n) EXPECT_DOUBLE_EQ(main_body.node_parameters[n], 0.1 * n);
        // The last parameter is compared exactly, while the inner ones may differ from 0.1 n by
        // rounding.
        EXPECT_EQ(main_body.node_parameters[10], 1.0);
        EXPECT_EQ(main_body.n_body_indices, c.nbodies);
        // A main body built as a single body keeps its plain name; the number suffix, counted from
        // 1, appears only when it is split.
        EXPECT_EQ(s.bodies[0].name, c.nbodies == 1 ? "tower" : "tower_1");
        EXPECT_EQ(s.bodies.back().name, c.nbodies == 1 ? "tower" : "tower_" + std::to_string(c.nbodies));

        // Every body's first node is its origin; its elements follow on from it.
        double along = 0.0;
        for (const auto& body : s.bodies) {
            EXPECT_LT(body.elements[0].geometry.r1.norm(), 1e-12);
            for (const auto& e : body.elements) EXPECT_NEAR(e.geometry.length, 1.0, 1e-12);
            along += body.n_elements;
        }
        // The bodies share nodes but not elements, so their element counts must add up to the ten
        // of the main body.
        EXPECT_EQ(along, 10.0);

        const auto joints = c.joints.size();
        if (joints == 0) {
            // Without a split there is nothing to join, and the input blocks stay unallocated.
            // Code that follows the build therefore has to test these pointers before using them.
            EXPECT_FALSE(topology.constraint_input);
            EXPECT_FALSE(topology.orientation_input);
            continue;
        }
        ASSERT_TRUE(topology.constraint_input && topology.orientation_input);
        ASSERT_EQ(topology.constraint_input->n_fix1, static_cast<int>(joints));
        ASSERT_EQ(topology.orientation_input->n_relative_orientations, static_cast<int>(joints));
        for (std::size_t j = 0; j < joints; ++j) {
            const auto& fix = topology.constraint_input->fix1[j];
            EXPECT_EQ(fix.mbdy1, "tower");
            EXPECT_EQ(fix.mbdy2, "tower");
            EXPECT_EQ(fix.node1, c.joints[j]);
            EXPECT_EQ(fix.node2, c.joints[j]);
            // Both sides of the joint name the same main body and node, which two bodies hold. The
            // values 0 and 1 are what tells the two sides apart.
            EXPECT_EQ(fix.next_body1, 0);
            EXPECT_EQ(fix.next_body2, 1);
            EXPECT_EQ(fix.disable_at, -1.0);
            const auto& rel = topology.orientation_input->relative_orientations[j];
            EXPECT_EQ(rel.body1_name, "tower");
            EXPECT_EQ(rel.node1, c.joints[j]);
            EXPECT_EQ(rel.node2, c.joints[j]);
            // The identity rotation: the next body continues in the direction of the one before
            // it.
            EXPECT_EQ(rel.euler_parameters, (std::array<double, 4>{1, 0, 0, 0}));
            // Generated records start as not applied, since the build only creates them and
            // placement comes later.
            EXPECT_FALSE(rel.applied);
        }
    }
}

TEST(MainBodyBuild, GeneratedJointsFollowTheRecordsRead) {
    // Four elements over two bodies give two each, so the generated joint lies at node 3.
    topology_type topology = topology_of({uniform_main_body("tower", 5, 2)});
    topology.orientation_input = std::make_unique<orientation_input_type>();
    append_relative_orientation(topology.orientation_input->relative_orientations);
    // The count is kept beside the vector and has to be raised by hand when a record is appended.
    topology.orientation_input->n_relative_orientations = 1;
    topology.orientation_input->relative_orientations[0].body1_name = "read";
    structure_type s;
    build_main_bodies(s, topology);
    ASSERT_EQ(topology.orientation_input->n_relative_orientations, 2);
    EXPECT_EQ(topology.orientation_input->relative_orientations[0].body1_name, "read");
    EXPECT_EQ(topology.orientation_input->relative_orientations[1].node1, 3);
}

TEST(MainBodyBuild, MoreBodiesThanElementsStops) {
    // Eleven nodes give ten elements, one too few for eleven bodies.
    topology_type topology = topology_of({uniform_main_body("tower", 11, 11)});
    structure_type s;
    numerics::log_capture capture;
    EXPECT_THROW(build_main_bodies(s, topology), numerics::model_error);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" *** ERROR *** ERROR - More bodies than elements on main_body: tower",
                                        " *** ERROR *** The model is not opened"}));
}

TEST(MainBodyBuild, NoBodiesOrNoDistributionGiveNoBodies) {
    // Two ways to get no bodies: a body count of zero with a node distribution, and a count of
    // zero with the distribution name cleared.
    main_body_type no_distribution = uniform_main_body("b", 11, 0);
    no_distribution.node_distribution.clear();
    topology_type topology = topology_of({uniform_main_body("a", 11, 0), std::move(no_distribution)});
    structure_type s;
    numerics::log_capture capture;
    build_main_bodies(s, topology);
    EXPECT_EQ(s.n_bodies, 0);
    // Node parameters depend on the distribution and not on the body count, so the first main body
    // has all eleven although it yields no body.
    EXPECT_EQ(topology.main_bodies[0].node_parameters.size(), 11u);
    EXPECT_TRUE(topology.main_bodies[1].node_parameters.empty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST(MainBodyBuild, CentreLineNodeParameters) {
    // Sections at 0, 3 and 4 along z; shifted by one they keep their
    // parameters: the first node is the first section.
    for (const double shift : {0.0, 1.0}) {
        const Eigen::Vector3d d(0, 0, shift);
        topology_type topology =
            topology_of({c2_main_body("blade", {d, d + Eigen::Vector3d(0, 0, 3), d + Eigen::Vector3d(0, 0, 4)})});
        structure_type s;
        build_main_bodies(s, topology);
        EXPECT_EQ(topology.main_bodies[0].nnodes, 3);
        // Each parameter is the length along the centre line up to the section divided by the
        // total, so the middle one is 3 / 4 = 0.75.
        EXPECT_EQ(topology.main_bodies[0].node_parameters, (std::vector<double>{0.0, 0.75, 1.0}));
        ASSERT_EQ(s.n_bodies, 1);
        EXPECT_NEAR(s.bodies[0].elements[0].geometry.length, 3.0, 1e-9);
        EXPECT_NEAR(s.bodies[0].elements[1].geometry.length, 1.0, 1e-9);
        // Here the first node keeps the offset of the first section, so a shift of the centre line
        // carries over into the element coordinates.
        EXPECT_LT((s.bodies[0].elements[0].geometry.r1 - d).norm(), 1e-9);
    }
}

// The node is numbered along the whole main body. Offset and moments of inertia are fixed,
// non-zero and different from each other, so that swapped components would show.
concentrated_mass_type mass_at(int node, double m, std::array<double, 3> products = {}) {
    concentrated_mass_type c;
    c.node = node;
    c.mass = m;
    c.offset = {0.1, 0.2, 0.3};
    c.inertia = {1, 2, 3};
    c.products = products;
    return c;
}

TEST(MainBodyBuild, ConcentratedMassesPlacedOnceInNodeOrder) {
    main_body_type tower = uniform_main_body("tower", 11, 3);  // bodies on nodes 1-4, 4-7, 7-11
    // The list is out of node order and names node 7 twice, so the result shows both the sorting
    // by node and the order kept within one node.
    tower.concentrated_masses = {mass_at(7, 3.0), mass_at(1, 1.0, {0.4, 0.5, 0.6}), mass_at(4, 2.0), mass_at(2, 5.0),
                                 mass_at(7, 4.0)};
    tower.n_concentrated_masses = 5;
    topology_type topology = topology_of({std::move(tower)});
    structure_type s;
    numerics::log_capture capture;
    build_main_bodies(s, topology);
    // Takes a 0-based body index and returns local node numbers, which start again at 1 on each
    // body.
    auto placed = [&](int body) {
        std::vector<std::pair<int, double>> out;
        for (const auto& c : s.bodies[body].concentrated_masses) out.emplace_back(c.node, c.mass);
        return out;
    };
    // The node shared by two bodies holds its masses on the body that ends there.
    EXPECT_EQ(placed(0), (std::vector<std::pair<int, double>>{{1, 1.0}, {2, 5.0}, {4, 2.0}}));
    // Node 7 is local node 4 of body 2; masses on one node in command order.
    EXPECT_EQ(placed(1), (std::vector<std::pair<int, double>>{{4, 3.0}, {4, 4.0}}));
    // The third body also touches node 7, as its first node, but must not receive the masses a
    // second time, or their weight would count double.
    EXPECT_EQ(placed(2).size(), 0u);
    EXPECT_EQ(s.bodies[0].n_body_concentrated_masses, 3);

    const auto& first = s.bodies[0].concentrated_masses[0];
    Eigen::Matrix3d J;
    // The products of inertia enter the tensor with a minus sign. They are given in the order xy,
    // xz, yz, so 0.4 lands in row 1, column 2 as -0.4, and 0.6 in row 2, column 3 as -0.6.
    J << 1, -0.4, -0.5, -0.4, 2, -0.6, -0.5, -0.6, 3;
    EXPECT_EQ(first.inertia, J);
    EXPECT_EQ(first.offset, Eigen::Vector3d(0.1, 0.2, 0.3));
    // Interior nodes of a uniform main body warn (nodes 2, 4, 7, 7), node 1 does not.
    EXPECT_EQ(capture.count("*** WARNING *** Concentrated mass on body with uniform node distribution"), 4);
    EXPECT_EQ(capture.count("                Position might be uncertain - continuing"), 4);
}

// A centre line that folds back or stands still, and a concentrated mass that
// is negative, not finite or has an indefinite inertia tensor describe no
// turbine: the build refuses them with a line naming the main body and the
// section or mass. A point mass (no inertia) and a zero mass are sound.
TEST(MainBodyBuild, CentreLinesAndMassesThatDescribeNoBeamAreRefused) {
    using V = Eigen::Vector3d;
    const double inf = std::numeric_limits<double>::infinity();
    // A sound mass stands first, so the mass under test is number 2 and the expected line proves
    // that masses are counted from 1 in the order given.
    auto tower_with = [](concentrated_mass_type m) {
        main_body_type tower = uniform_main_body("tower", 11, 1);
        tower.concentrated_masses = {mass_at(2, 1.0), m};
        tower.n_concentrated_masses = 2;
        return tower;
    };
    // The mass sits at node 11, the end of the tower, where no warning about an interior node
    // applies.
    auto with_inertia = [](std::array<double, 3> inertia, std::array<double, 3> products) {
        concentrated_mass_type m = mass_at(11, 100.0, products);
        m.inertia = inertia;
        return m;
    };
    struct table_case {
        std::string what;
        main_body_type body;
        std::string line;  // empty: built without a line
    };
    const std::string tower_mass = " *** ERROR *** Concentrated mass 2 of main body tower: ";
    const std::string blade_line = " *** ERROR *** Centre line (c2_def) of main body blade, section ";
    // The angles follow from the segment directions. In the sharp kink, (0, 0, 10) is followed by
    // (0, 1, -1), whose cosine is -1 / sqrt 2, hence 135 degrees; exactly 90 degrees still passes.
    // For the tensor with moments 1, 1, 1 and Ixy 3 the principal moments are 1 - 3 = -2, 1 and 1
    // + 3 = 4, and the smallest one is reported. The rod has a principal moment of exactly zero,
    // which is allowed.
    const std::vector<table_case> cases{
        {"a tower section moved back to the ground",
         c2_main_body("blade", {V(0, 0, 0), V(0, 0, 21.9), V(0, 0, 0), V(0, 0, 65.7), V(0, 0, 87.6)}),
         blade_line + "3: the segment from section 2 turns back against the segment before it (180.0 deg apart) - "
                      "at most 90 deg is expected"},
        {"a sharp kink", c2_main_body("blade", {V(0, 0, 0), V(0, 0, 10), V(0, 1, 9)}),
         blade_line + "3: the segment from section 2 turns back against the segment before it (135.0 deg apart) - "
                      "at most 90 deg is expected"},
        {"two sections at one point", c2_main_body("blade", {V(0, 0, 0), V(0, 0, 3), V(0, 0, 3), V(0, 0, 5)}),
         blade_line + "3: it lies at the point of section 2 - consecutive sections must be apart"},
        {"a section at infinity", c2_main_body("blade", {V(0, 0, 0), V(0, 0, inf), V(0, 0, 5)}),
         blade_line + "2: the position is not a finite point"},
        {"a right angle", c2_main_body("blade", {V(0, 0, 0), V(0, 0, 3), V(0, 2, 3)}), ""},
        {"a negative mass", tower_with(mass_at(5, -2000.0)),
         tower_mass + "the mass -2000 is negative - a mass of 0 or more is expected"},
        {"a mass of 1e308", tower_with(mass_at(5, 1e308)),
         tower_mass + "mass 1e+308 - a mass of finite size (at most 1e150) is expected"},
        {"a mass that is no number", tower_with(mass_at(5, std::nan(""))),
         tower_mass + "mass nan - a mass of finite size (at most 1e150) is expected"},
        {"an infinite offset", tower_with([] {
             concentrated_mass_type m = mass_at(5, 1.0);
             m.offset[1] = -std::numeric_limits<double>::infinity();
             return m;
         }()),
         tower_mass + "offset y -inf - an offset of finite size (at most 1e150) is expected"},
        {"a negative moment of inertia", tower_with(with_inertia({-1, 2, 3}, {})),
         tower_mass + "the inertia tensor of Ixx -1, Iyy 2, Izz 3 is not positive semi-definite - its smallest "
                      "principal moment is -1"},
        {"products larger than the moments", tower_with(with_inertia({1, 1, 1}, {3, 0, 0})),
         tower_mass + "the inertia tensor of Ixx 1, Iyy 1, Izz 1 with the products Ixy 3, Ixz 0, Iyz 0 is not "
                      "positive semi-definite - its smallest principal moment is -2"},
        {"a point mass", tower_with(with_inertia({0, 0, 0}, {})), ""},
        {"a zero mass", tower_with(mass_at(5, 0.0)), ""},
        {"a rod about its axis", tower_with(with_inertia({10, 10, 0}, {})), ""},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.what);
        topology_type topology = topology_of({c.body});
        structure_type s;
        numerics::log_capture capture;
        if (c.line.empty()) {
            EXPECT_NO_THROW(build_main_bodies(s, topology));
            // Only errors are counted, because a mass on an interior node of a uniform main body
            // still logs a warning.
            EXPECT_EQ(capture.count("*** ERROR ***"), 0);
        } else {
            EXPECT_THROW(build_main_bodies(s, topology), numerics::model_error);
            // Comparing the whole log shows that the build stops at the first fault and adds just
            // the closing line.
            EXPECT_EQ(capture.lines(), (std::vector<std::string>{c.line, " *** ERROR *** The model is not opened"}));
        }
    }
}

TEST(MainBodyBuild, ShearCentreClearedOnlyForProportionalDamping) {
    struct table_case {
        std::string kind;
        std::string distribution;
        double x_sh;
        double expected;
        std::vector<std::string> lines;  // per element
    };
    const std::string note = "                To avoid this limitation use DAMPING_POSDEF instead!";
    // The values 1e-9 and 2e-8 lie on either side of the limit below which an offset is left
    // alone. Above it the offset is cleared only for the damping kind jtp, with an INFO line on a
    // uniform main body and a WARNING plus a hint on a centre line.
    const std::vector<table_case> cases{
        {"jtp", "uniform", 1e-9, 1e-9, {}},
        {"jtp", "uniform", 2e-8, 0.0,
         {" *** INFO *** Shear center x location not in elastic center, set to zero internally!"}},
        {"jtp", "c2_def", 2e-8, 0.0,
         {" *** WARNING *** Shear center x location not in elastic center, set to zero internally!", " " + note}},
        {"pos", "uniform", 2e-8, 2e-8, {}},
        {"", "uniform", 2e-8, 2e-8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.distribution);
        // Both shapes have two nodes and so a single element, which makes the expected lines those
        // of one element.
        main_body_type body = c.distribution == "uniform" ? uniform_main_body("b", 2, 1)
                                                          : c2_main_body("b", {{0, 0, 0}, {0, 0, 2}});
        body.damping_kind = c.kind;
        // Setting the same offset in each row keeps it constant along the beam, so the section
        // value does not depend on where the table is read.
        for (auto& row : body.timoshenko_input->rows) row.x_sh = c.x_sh;
        topology_type topology = topology_of({std::move(body)});
        structure_type s;
        numerics::log_capture capture;
        build_main_bodies(s, topology);
        // The tolerance is far below 1e-9, so a small offset that was wrongly cleared would fail.
        EXPECT_NEAR(s.bodies[0].elements[0].section.x_sh, c.expected, 1e-20);
        EXPECT_EQ(capture.lines(), c.lines);
    }
}

TEST(MainBodyBuild, DampingGravityAndDimensions) {
    main_body_type tower = uniform_main_body("tower", 5, 2);
    tower.damping = {1, 2, 3, 4, 5, 6};
    tower.damping_kind = "jtp";
    tower.gravity = 9.81;
    topology_type topology = topology_of({std::move(tower)});
    structure_type s;
    build_main_bodies(s, topology);
    for (const auto& body : s.bodies) {
        EXPECT_EQ(body.damping_kind, "jtp");
        EXPECT_EQ(body.body_gravity, 9.81);
        // Each body has two elements: six degrees of freedom for the body itself and six for each
        // element, 6 + 2 * 6 = 18.
        EXPECT_EQ(body.n_dofs, 6 + 12);
        // The coefficients are regrouped in pairs, input k beside input k + 3: 1 with 4, 2 with 5,
        // 3 with 6.
        EXPECT_EQ(body.elements[0].element_damping_coefficients, (std::array<double, 6>{1, 4, 2, 5, 3, 6}));
    }
    // Element numbers run on through the bodies of a main body: the first body holds 1 and 2, so
    // the second element of the second body is 4.
    EXPECT_EQ(s.bodies[1].elements[1].element_id, 4);
}

}  // namespace
