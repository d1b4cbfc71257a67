/*
 * Checks the numerical data of a single body after the build: its sizes, the element views into
 * its vectors, its rotating frame and its concentrated masses. Most tests start from one_body,
 * which builds a uniform beam, then set state on the body by hand and call an update function that
 * derives matrices or positions from it. The first six entries of the body vectors belong to the
 * reference frame and the elastic entries follow from node 2 on, a layout on which the expected
 * indices rest. The last test covers the lookup of a body by name.
 */
#include "multibody/body/structure_body.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "build_test_support.hpp"
#include "multibody/topology/main_body_build.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace {

using namespace buildtest;

// A chain of n elements has n + 1 nodes, hence the node count passed on. The structure is returned
// by value and used after the local topology is gone.
structure_type one_body(int n_elements) {
    topology_type topology = topology_of({uniform_main_body("beam", n_elements + 1, 1)});
    structure_type s;
    build_main_bodies(s, topology);
    return s;
}

// With n elements there are 6n elastic entries and 6 + 6n in total, because the first node adds
// none of its own. The band is 12, two nodes of six entries coupled by an element, except for a
// single element, where only one elastic node leaves 6.
TEST(DimensionBody, CountsAndBandWidth) {
    struct table_case {
        int elements, elastic, dofs, band;
    };
    for (const auto& c : {table_case{1, 6, 12, 6}, table_case{2, 12, 18, 12}, table_case{5, 30, 36, 12}}) {
        const structure_type s = one_body(c.elements);
        const auto& body = s.bodies[0];
        EXPECT_EQ(body.n_reference_dofs, 6);
        EXPECT_EQ(body.n_elastic_dofs, c.elastic);
        EXPECT_EQ(body.n_dofs, c.dofs);
        EXPECT_EQ(body.band_width, c.band);
        EXPECT_EQ(body.displacements.size(), c.dofs);
        EXPECT_EQ(body.stiffness_ee.rows(), c.elastic);
        EXPECT_EQ(body.mass_er.rows(), c.elastic);
        EXPECT_EQ(body.mass_er.cols(), 6);
        EXPECT_EQ(body.rotation_coordinate_map, Eigen::MatrixXd::Identity(3, 3));
        EXPECT_FALSE(body.external_stiffness || body.external_damping || body.external_mass || body.added_mass);
        // Element numbers start at 1, so the last one equals the element count.
        EXPECT_EQ(body.elements.back().element_number, c.elements);
        EXPECT_EQ(body.elements.back().element_id, c.elements);
    }
}

TEST(DimensionBody, ElementEndViewsShareTheNodeEntries) {
    structure_type s = one_body(3);
    auto& body = s.bodies[0];
    // Each vector gets its own hundred, so a value read through a view tells both the vector and
    // the entry: 212 is entry 12 of the velocities.
    for (int i = 0; i < body.n_dofs; ++i) {
        body.displacements(i) = 100 + i;
        body.velocities(i) = 200 + i;
        body.accelerations(i) = 300 + i;
        body.load_vector(i) = 400 + i;
    }
    const auto& e1 = body.elements[0];
    const auto& e2 = body.elements[1];
    for (int j = 0; j < 6; ++j) {
        // The first node is fixed in the body frame, so its views give zero although entries 0 to
        // 5 now hold 100 to 105, which belong to the reference frame.
        EXPECT_EQ(e1.end1_displacements[j], 0.0);
        EXPECT_EQ(e1.end1_velocities[j], 0.0);
        EXPECT_EQ(e1.end1_accelerations[j], 0.0);
        EXPECT_EQ(e1.end1_loads[j], 0.0);
        EXPECT_EQ(e1.end2_displacements[j], 106 + j);  // node 2: entries 7..12
        EXPECT_EQ(e1.end2_loads[j], 406 + j);
        EXPECT_EQ(e2.end2_velocities[j], 212 + j);      // node 3
        EXPECT_EQ(e2.end2_accelerations[j], 312 + j);
    }
    // Compares addresses: the end of one element and the start of the next are the same storage,
    // not equal copies.
    EXPECT_EQ(e2.end1_displacements, e1.end2_displacements);
    // The zeros at the fixed node are kept apart for loads and displacements, so the two views do
    // not begin at the same address.
    EXPECT_NE(e1.end1_loads, e1.end1_displacements);
    // The views live in the body's heap arrays: moving the body keeps them valid.
    multibody::append_body(s);
    // Goes through s.bodies again, because the append may have moved the bodies and left the
    // earlier references dangling. The offset 6 is the first entry of node 2.
    EXPECT_EQ(s.bodies[0].elements[1].end1_displacements, s.bodies[0].displacements.data() + 6);
}

TEST(BodyFrame, RotationMatrixAndDerivatives) {
    structure_type s = one_body(1);
    auto& body = s.bodies[0];
    // Called without setting any parameters, so the identity below also shows that a built body
    // starts unrotated.
    update_body_frame(body);
    EXPECT_EQ(body.body_rotation_matrix, Eigen::Matrix3d::Identity());
    for (int k = 0; k < 3; ++k) {
        const Eigen::Matrix3d Sk = numerics::skew_matrix(Eigen::Vector3d::Unit(k));
        EXPECT_EQ(body.body_rotation_derivatives[k], Sk);
        // Starts at k, so only the pairs with l >= k are compared. The order of the product
        // matters, as skew matrices do not commute.
        for (int l = k; l < 3; ++l)
            EXPECT_EQ(body.body_rotation_second_derivatives[k][l],
                      Eigen::Matrix3d(numerics::skew_matrix(Eigen::Vector3d::Unit(l)) * Sk));
    }
    // The scalar part comes first, so this is a half turn about z, which reverses x and y and
    // keeps z.
    body.euler_parameters = Eigen::Vector4d(0, 0, 0, 1);
    update_body_frame(body);
    EXPECT_EQ(body.body_rotation_matrix, Eigen::Vector3d(-1, -1, 1).asDiagonal().toDenseMatrix());

    // A general rotation: A S(e_k) is the derivative of A (I + S(theta)) along theta_k.
    const Eigen::Vector4d e = Eigen::Vector4d(0.9, 0.1, -0.3, 0.2).normalized();
    body.euler_parameters = e;
    update_body_frame(body);
    EXPECT_LT((body.body_rotation_matrix - numerics::euler_parameters_to_matrix(e)).norm(), 1e-14);
    EXPECT_LT((body.body_rotation_derivatives[1] - body.body_rotation_matrix * numerics::skew_matrix(Eigen::Vector3d::UnitY()))
                  .norm(),
              1e-14);
}

TEST(BodyFrame, NewmarkCorrectorKeepsUnitParametersAndMatchesTheRate) {
    structure_type s = one_body(1);
    auto& body = s.bodies[0];
    newmark_type newmark;
    double dt = 0.0;
    // Must run before the step, which uses the derived factors. The default step of 0.02 s at 2
    // rad/s turns the body by 0.04 rad.
    init_newmark_constants(newmark, dt);
    // Spin about z at 2 rad/s from the identity: predicted parameters one step on.
    const double w = 2.0;
    // Entry 5 is the rotation about z among the six reference entries, three translations followed
    // by three rotations.
    body.velocities(5) = w;
    body.predicted_euler_parameters = Eigen::Vector4d(1, 0, 0, 0);
    body.predicted_euler_parameter_rates = Eigen::Vector4d(0, 0, 0, 0.5 * w);
    update_body_frame_step(body, newmark);
    const Eigen::Vector4d& e = body.euler_parameters;
    EXPECT_NEAR(e.norm(), 1.0, 1e-15);
    // The corrected rates satisfy e' = 1/2 W(w) e to the accuracy of the step.
    Eigen::Vector4d expected(-0.5 * w * e(3), 0, 0, 0.5 * w * e(0));
    EXPECT_LT((body.euler_parameter_rates - expected).norm(), 1e-2 * w);
}

TEST(ConcentratedMass, BlocksOfAMassOnItsNode) {
    structure_type s = one_body(2);
    auto& body = s.bodies[0];
    append_body_concentrated_mass(body.concentrated_masses, body.n_body_concentrated_masses);
    // Both masses are appended before a reference to either is taken, since growing the list may
    // move its elements.
    append_body_concentrated_mass(body.concentrated_masses, body.n_body_concentrated_masses);
    EXPECT_EQ(body.n_body_concentrated_masses, 2);
    auto& at_origin = body.concentrated_masses[0];
    at_origin.node = 1;
    at_origin.mass = 3.0;
    at_origin.inertia = Eigen::Vector3d(1, 2, 3).asDiagonal();
    auto& offset = body.concentrated_masses[1];
    offset.node = 2;
    offset.mass = 2.0;
    offset.offset = Eigen::Vector3d(0, 0, 1);
    update_body_concentrated_masses(body);

    EXPECT_EQ(at_origin.point_position.norm(), 0.0);
    EXPECT_EQ(at_origin.mass_translation_rotation.norm(), 0.0);
    EXPECT_EQ(at_origin.mass_rotation, at_origin.inertia);

    // These indices count from 1: node 2 has its translations from entry 7 and its rotations from
    // 10, which are the zero-based 6 and 9 used further down.
    EXPECT_EQ(offset.translation_index, 7);
    EXPECT_EQ(offset.rotation_index, 10);
    EXPECT_LT((offset.node_position - Eigen::Vector3d(0, 0, 5)).norm(), 1e-12);  // elements of 5 m
    const Eigen::Matrix3d rotation_block = offset.node_mass_matrix.bottomRightCorner<3, 3>();
    // A mass of 2 at distance 1 along z adds 2 * 1 * 1 = 2 about x and y and nothing about z.
    EXPECT_EQ(rotation_block, Eigen::Matrix3d(Eigen::Vector3d(2, 2, 0).asDiagonal()));
    const Eigen::Matrix3d upper = offset.node_mass_matrix.topRightCorner<3, 3>();
    const Eigen::Matrix3d lower = offset.node_mass_matrix.bottomLeftCorner<3, 3>();
    // The coupling blocks must mirror each other, or the mass matrix of the node would not be
    // symmetric.
    EXPECT_EQ(upper, Eigen::Matrix3d(lower.transpose()));

    // A deflected node moves the mass with its translation and rotation: u + t x o.
    body.displacements.segment<3>(6) = Eigen::Vector3d(0.1, 0, 0);
    body.displacements.segment<3>(9) = Eigen::Vector3d(0.2, 0, 0);
    update_body_concentrated_masses(body);
    // The rotation is applied in linear form: (0.2, 0, 0) x (0, 0, 1) = (0, -0.2, 0). Added to the
    // node at z = 5, the offset of 1 and the shift of 0.1, this gives (0.1, -0.2, 6).
    EXPECT_LT((offset.point_position - Eigen::Vector3d(0.1, -0.2, 6)).norm(), 1e-12);
    // Later changes of the offset do not reach the prepared data.
    offset.offset = Eigen::Vector3d(5, 5, 5);
    update_body_concentrated_masses(body);
    EXPECT_LT((offset.point_position - Eigen::Vector3d(0.1, -0.2, 6)).norm(), 1e-12);
}

// Names match by case and by leading blanks, while trailing blanks are ignored. Of two bodies
// called tower the first in the list is returned.
TEST(FindBody, FirstMatchTrailingBlanksAndMessage) {
    structure_type s;
    for (const char* name : {"tower", "blade", "tower"}) {
        multibody::append_body(s);
        s.bodies.back().name = name;
    }
    s.bodies[2].body_number = 3;
    numerics::log_capture capture;
    EXPECT_EQ(find_body(s.bodies, "tower"), &s.bodies[0]);
    EXPECT_EQ(find_body(s.bodies, "blade   "), &s.bodies[1]);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(find_body(s.bodies, "Tower"), nullptr);
    EXPECT_EQ(find_body(s.bodies, " tower"), nullptr);
    // A failed lookup returns null and logs one line with the name as it was asked for, including
    // its leading blank. The successful lookups before it log nothing.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" *** ERROR *** Body Tower not found",
                                                         " *** ERROR *** Body  tower not found"}));
}

}  // namespace
