/*
 * Builds a small turbine structure from a command file and compares it with numbers worked out by
 * hand: element counts, joints, placements and mass matrices. The built_turbine fixture reads the
 * topology block first and then derives the bodies from it, because the build step takes its input
 * from the topology that was read. Its constructor runs again for each test, so a test may change
 * its model without touching the others. Two further tests leave the fixture aside: one builds a
 * single body from text written on the spot, the other appends default records to an empty
 * structure.
 */
#include "multibody/topology/structure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "multibody/body/body_matrices.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/constraint/constraint_input.hpp"
#include "multibody/topology/topology.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using multibody::structure_body_type;

// Reads the structure block of the fixture turbine (tower of three bodies,
// shaft, hub, blade) and builds its structure.
struct built_turbine {
    multibody::multibody_model model;
    // Kept as a member so that a test can still query the lines logged during reading and building
    // after the constructor has returned.
    numerics::log_capture capture;
    built_turbine() {
        // The command file is opened by its bare name, so the working directory has to be the
        // fixture folder until the build is done.
        k2test::cwd_guard in_fixtures(k2test::fixtures_dir() / "structure_build");
        multibody::command_file_type master;
        master.name = "turbine.kmf";
        EXPECT_TRUE(master.open());
        multibody::command_file_type* current = &master;
        multibody::block_reader_state begin_line;
        // Stops with the first begin line already consumed, which is the state in which
        // read_topology takes over. The end of the file also ends the loop.
        while (begin_line.next(current) && begin_line.word(1) != "begin") {
        }
        EXPECT_EQ(multibody::read_topology(current, model), 0);
        multibody::init_structure_topology(model.structure, model.topology);
    }
    // Takes body numbers from 1, while the underlying vector counts from 0.
    const structure_body_type& body(int i) const { return model.structure.bodies[i - 1]; }
};

TEST(StructureBuild, FixtureTurbineBodiesElementsAndNodes) {
    const built_turbine t;
    const auto& s = t.model.structure;
    ASSERT_EQ(s.n_bodies, 6);
    const std::vector<std::string> names{"tower_1", "tower_2", "tower_3", "shaft", "hub", "blade1"};
    const std::vector<int> elements{3, 3, 4, 2, 1, 4};
    int total_elements = 0;
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.body(i).name, names[i - 1]);
        EXPECT_EQ(t.body(i).n_elements, elements[i - 1]);
        // A body of n elements has n + 1 nodes with six degrees of freedom each: tower_3 with 4
        // elements has 30.
        EXPECT_EQ(t.body(i).n_dofs, 6 + 6 * elements[i - 1]);
        total_elements += elements[i - 1];
    }
    // Element numbers run over the whole model.
    EXPECT_EQ(t.body(6).elements.back().element_id, total_elements);
    // The numbering has no gaps and starts at 1, so the last number equals the count: 3 + 3 + 4 +
    // 2 + 1 + 4 = 17.
    EXPECT_EQ(s.element_counter, total_elements);

    const auto& tower = t.model.topology->main_bodies[0];
    ASSERT_EQ(tower.node_parameters.size(), 11u);
    // The tower's 10 elements are equally long, giving steps of 0.1. Tenths have no exact binary
    // form, hence the tolerance; the blade's quarters below are exact.
    for (int n = 0; n < 11; ++n) EXPECT_NEAR(tower.node_parameters[n], 0.1 * n, 1e-15);
    // These indices count from 0, unlike the argument of body().
    EXPECT_EQ(tower.body_indices, (std::vector<std::int32_t>{0, 1, 2}));
    const auto& blade = t.model.topology->main_bodies[3];
    EXPECT_EQ(blade.nnodes, 5);
    EXPECT_EQ(blade.node_parameters, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));

    // Elements of 6 m along the tower, positions from each body's first node.
    EXPECT_NEAR(t.body(2).elements[0].geometry.r1.norm(), 0.0, 1e-9);
    // The third element starts after two elements of 6 m, measured from the body's own first node
    // and not from the tower's foot.
    EXPECT_NEAR(t.body(2).elements[2].geometry.r1.z(), -12.0, 1e-9);
    EXPECT_NEAR(t.body(3).elements[3].geometry.length, 6.0, 1e-9);

    // Gravity and damping kind by main body; the node-4 mass sits once, on tower_1.
    EXPECT_EQ(t.body(1).body_gravity, static_cast<double>(9.816f));
    EXPECT_EQ(t.body(5).body_gravity, 9.81);
    EXPECT_EQ(t.body(1).damping_kind, "pos");
    EXPECT_EQ(t.body(5).damping_kind, "");
    EXPECT_EQ(t.body(6).damping_kind, "jtp");
    // Tower node 4 is both the last node of tower_1 and the first of tower_2. Attaching the mass
    // to both would count it twice.
    ASSERT_EQ(t.body(1).n_body_concentrated_masses, 1);
    EXPECT_EQ(t.body(1).concentrated_masses[0].node, 4);
    EXPECT_EQ(t.body(2).n_body_concentrated_masses, 0);
}

TEST(StructureBuild, FixtureTurbineJointsAndPlacement) {
    const built_turbine t;
    const auto& topology = *t.model.topology;
    ASSERT_TRUE(topology.constraint_input);
    const auto& fix1 = topology.constraint_input->fix1;
    ASSERT_EQ(topology.constraint_input->n_fix1, 2);
    EXPECT_EQ(fix1[0].mbdy1, "tower");
    EXPECT_EQ(fix1[0].node1, 4);
    // Tower node 7 is where tower_2 ends: 1 + 3 + 3.
    EXPECT_EQ(fix1[1].node2, 7);
    EXPECT_EQ(fix1[1].next_body1, 0);
    EXPECT_EQ(fix1[1].next_body2, 1);
    EXPECT_EQ(topology.orientation_input->n_relative_orientations, 5);
    for (const auto& relative : topology.orientation_input->relative_orientations) EXPECT_TRUE(relative.applied);
    EXPECT_EQ(t.capture.count("unused relative orientations"), 0);

    // Tower bodies stacked up the negative z axis; the shaft turned 90 degrees
    // about x points along -y, and the hub and blade follow it.
    const std::vector<Eigen::Vector3d> origins{{0, 0, 0}, {0, 0, -18}, {0, 0, -36}, {0, 0, -60}, {0, -5, -60}, {0, -6.5, -60}};
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT((t.body(i).displacements.head<3>() - origins[i - 1]).norm(), 1e-9);
    }
    // Euler parameters hold the half angle: 90 degrees about x gives (cos 45, sin 45, 0, 0), and
    // both entries equal c.
    const double c = std::cos(std::numbers::pi / 4);
    for (int i = 4; i <= 6; ++i) {
        EXPECT_LT((t.body(i).euler_parameters - Eigen::Vector4d(c, c, 0, 0)).norm(), 1e-12);
        EXPECT_LT((t.body(i).body_rotation_matrix.col(2) - Eigen::Vector3d(0, -1, 0)).norm(), 1e-12);
    }
}

TEST(StructureBuild, FixtureTurbineBodiesAssemble) {
    built_turbine t;
    multibody::newmark_type newmark;
    double dt = 0.0;
    multibody::init_newmark_constants(newmark, dt);
    for (auto& body : t.model.structure.bodies) {
        SCOPED_TRACE(body.name);
        multibody::assemble_body_matrices(body, false, true, newmark);
        // The factorisation below reads one triangle only, so symmetry needs its own check.
        EXPECT_LT((body.mass_ee - body.mass_ee.transpose()).norm(), 1e-9 * body.mass_ee.norm());
        EXPECT_EQ(Eigen::LLT<Eigen::MatrixXd>(body.mass_ee).info(), Eigen::Success);
        EXPECT_EQ(Eigen::LLT<Eigen::MatrixXd>(body.stiffness_ee).info(), Eigen::Success);
        // The body's mass is that of its elements and its concentrated masses.
        double mass = 0.0;
        for (const auto& e : body.elements) mass += e.section.m * e.geometry.length;
        for (const auto& c : body.concentrated_masses) mass += c.mass;
        EXPECT_NEAR(body.mass_rr(0, 0), mass, 1e-9 * mass);
        EXPECT_NEAR(body.mass_rr(2, 2), mass, 1e-9 * mass);
    }
}

TEST(StructureBuild, SingleBodyWithoutConstraintInputIsNotPlaced) {
    k2test::scratch_dir dir;
    k2test::cwd_guard cwd(dir.path());
    std::filesystem::copy_file(k2test::fixtures_dir() / "structure_build" / "turbine_st.dat", dir.path() / "turbine_st.dat");
    // The text gives a base position of 1 2 3 but has no constraint block, which is the case under
    // test.
    dir.write("m.kmf",
              "begin new_kmf_structure ;\n begin main_body ;\n name shaft ;\n nbodies 1 ;\n node_distribution c2_def ;\n"
              " begin timoschenko_input ;\n filename turbine_st.dat ;\n set 1 2 ;\n end timoschenko_input ;\n"
              " begin c2_def ;\n nsec 2 ;\n sec 1 0 0 0 0 ;\n sec 2 0 0 5 0 ;\n end c2_def ;\n end main_body ;\n"
              " begin orientation ;\n begin base ;\n body shaft ;\n inipos 1 2 3 ;\n body_eulerang 0 0 0 ;\n end base ;\n"
              " end orientation ;\nend new_kmf_structure ;\n");
    numerics::log_capture capture;
    multibody::command_file_type master;
    master.name = "m.kmf";
    ASSERT_TRUE(master.open());
    multibody::command_file_type* current = &master;
    multibody::block_reader_state begin_line;
    ASSERT_TRUE(begin_line.next(current));
    multibody::multibody_model model;
    multibody::read_topology(current, model);
    multibody::build_structure(model.structure, *model.topology);
    ASSERT_EQ(model.structure.n_bodies, 1);
    EXPECT_EQ(model.structure.bodies[0].name, "shaft");
    EXPECT_EQ(model.structure.n_constraints, 0);
    EXPECT_FALSE(model.topology->constraint_input);
    EXPECT_EQ(model.structure.bodies[0].displacements.head<3>().norm(), 0.0);  // base orientation not applied
}

TEST(StructureLists, AppendsGrowByOneDefaultRecord) {
    multibody::structure_type s;
    for (int i = 0; i < 5; ++i) multibody::append_body(s);
    ASSERT_EQ(s.n_bodies, 5);
    EXPECT_EQ(s.bodies.size(), 5u);
    EXPECT_EQ(s.bodies.back().body_gravity, static_cast<double>(9.816f));
    EXPECT_EQ(s.bodies.back().damping_kind, "pos");
    multibody::append_constraint(s);
    ASSERT_EQ(s.n_constraints, 1);
    // An active value of -1 marks a constraint that is switched on; 0 would mean switched off.
    EXPECT_EQ(s.constraints[0].active, -1);
    EXPECT_EQ(s.constraints[0].disable_at, -1.0);
}

}  // namespace
