/*
 * Checks how a constraint record is prepared in two steps. allocate_constraint sizes its arrays
 * from a type code; the caller then sets bodies, nodes and input parameters, and
 * allocate_constraint_jacobian sizes the Jacobian blocks and works out start values from the
 * placement of the bodies. The second step reads what the caller wrote in between, so the order
 * matters. A fixture with one straight and one turned body supplies placements that can be worked
 * out by hand, and a last test covers the table of cross-product matrices.
 */
#include "multibody/constraint/constraint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "numerics/misc_mat_fcn.hpp"
#include "structure_fixture.hpp"

namespace {

using multibody::constraint_type;
using Eigen::Matrix3d;
using Eigen::Vector3d;

// Products of a few exact rotations and unit lengths.
constexpr double constraint_tight = 1e-14;

TEST(AllocateConstraint, SizesByTypeCode) {
    struct size_case {
        int code;
        int neq;
        int nbodies;
        std::size_t nparam;
        bool param_zeroed;
    };
    const std::vector<size_case> cases = {
        {1, 3, 1, 3, true},   {2, 1, 1, 1, true},   {3, 6, 1, 6, true},   {4, 3, 2, 7, true},
        {5, 3, 2, 3, false},  {6, 1, 2, 6, false},  {7, 1, 2, 0, false},  {8, 3, 2, 1, false},
        {9, 3, 1, 4, false},  {10, 1, 1, 1, true},  {11, 3, 2, 8, false}, {12, 1, 2, 16, false},
        {13, 1, 2, 16, false},
    };
    for (const auto& expected : cases) {
        constraint_type c;
        multibody::allocate_constraint(c, expected.code);
        SCOPED_TRACE(expected.code);
        EXPECT_EQ(c.type, expected.code);
        EXPECT_EQ(c.neq, expected.neq);
        EXPECT_EQ(c.nbodies, expected.nbodies);
        EXPECT_EQ(c.param.size(), expected.nparam);
        // A false flag means that the parameter contents are left unchecked, not that they must
        // differ from zero.
        if (expected.param_zeroed) {
            for (double p : c.param) EXPECT_EQ(p, 0.0);
        }
        EXPECT_EQ(c.g.size(), static_cast<std::size_t>(expected.neq));
        EXPECT_EQ(c.body.size(), static_cast<std::size_t>(expected.nbodies));
        // There is one Jacobian entry per body at this stage; the matrices in them get their rows
        // and columns from allocate_constraint_jacobian.
        EXPECT_EQ(c.jac.size(), static_cast<std::size_t>(expected.nbodies));
        EXPECT_EQ(c.jac_fd.size(), static_cast<std::size_t>(expected.nbodies));
        EXPECT_EQ(c.body_force.size(), static_cast<std::size_t>(expected.nbodies));
        // Two node entries exist even for one-body types, which is why the one-body cases further
        // down write node = {1, 0}.
        EXPECT_EQ(c.node.size(), 2u);
    }
}

// The two codes differ: code 0 leaves even the node list empty, while a code that the table lacks
// still gets its two node entries but no equations, bodies or parameters.
TEST(AllocateConstraint, CodeZeroAndCodesOutsideTheTable) {
    constraint_type zero;
    multibody::allocate_constraint(zero, 0);
    EXPECT_EQ(zero.type, 0);
    EXPECT_TRUE(zero.node.empty());
    EXPECT_TRUE(zero.body_force.empty());
    EXPECT_TRUE(zero.g.empty());

    constraint_type unknown;
    multibody::allocate_constraint(unknown, 20);
    EXPECT_EQ(unknown.type, 20);
    EXPECT_EQ(unknown.neq, 0);
    EXPECT_EQ(unknown.nbodies, 0);
    EXPECT_EQ(unknown.node.size(), 2u);
    EXPECT_TRUE(unknown.body_force.empty());
    EXPECT_TRUE(unknown.g.empty());
    EXPECT_TRUE(unknown.param.empty());
    EXPECT_TRUE(unknown.jac.empty());
    multibody::allocate_constraint_jacobian(unknown);  // nothing to do, nothing read
    EXPECT_TRUE(unknown.jac.empty());
}

TEST(AllocateConstraint, PresetBodyCountKeptOnlyByTheDotProductTypes) {
    for (int code : {6, 12, 13}) {
        constraint_type preset;
        preset.nbodies = 1;
        multibody::allocate_constraint(preset, code);
        EXPECT_EQ(preset.nbodies, 1) << code;
    }
    // Type 4 overwrites the preset count of 1 with 2, because a coincidence of nodes needs two
    // bodies.
    constraint_type coincident;
    coincident.nbodies = 1;
    multibody::allocate_constraint(coincident, 4);
    EXPECT_EQ(coincident.nbodies, 2);

    // Code 100 takes its sizes from the caller, so neq, nbodies and nesys must be set before the
    // call. Nodes and Jacobian entries cover bodies and systems together: 0 + 1 = 1 here.
    constraint_type dll;
    dll.neq = 2;
    dll.nbodies = 0;
    dll.nesys = 1;
    multibody::allocate_constraint(dll, 100);
    EXPECT_EQ(dll.neq, 2);
    EXPECT_TRUE(dll.body.empty());
    EXPECT_EQ(dll.esys.size(), 1u);
    EXPECT_EQ(dll.node.size(), 1u);
    EXPECT_EQ(dll.jac.size(), 1u);
    EXPECT_TRUE(dll.param.empty());
}

// Two bodies: A along global z from the origin (2 elements of 1 m), B turned
// by 90 degrees about x, starting at (1, 2, 3) (3 elements of 0.5 m).
struct constraint_two_bodies : k2test::structure_fixture {
    // As a member initializer this is computed before the constructor body uses it. The turn takes
    // z to -y, so an element of (0, 0, 0.5) in body b runs along (0, -0.5, 0) globally.
    Matrix3d turned = numerics::rot1_matrix(std::numbers::pi / 2);
    constraint_two_bodies() {
        add_main_body("a", {2}, Vector3d::Zero());
        add_main_body("b", {3}, Vector3d(1, 2, 3), turned, Vector3d(0, 0, 0.5));
    }
    // Builds an allocated constraint between the two bodies, ready for
    // allocate_constraint_jacobian. It holds pointers into the fixture, so the fixture must
    // outlive it, and it writes body[1] without a check, so the code must be that of a two-body
    // type.
    constraint_type made(int code, int node1, int node2, double p1 = 0.0) {
        constraint_type c;
        multibody::allocate_constraint(c, code);
        c.body[0] = &body(0);
        c.body[1] = &body(1);
        c.node = {node1, node2};
        // Type 7 has no parameters, so the first one may not exist. For type 4 it is the ramp.
        if (!c.param.empty()) c.param[0] = p1;
        return c;
    }
};

// Two nodes that start apart are joined by shifting the held point of body one, in that body's
// frame, onto node two. Body two's point stays at its own node.
TEST(AllocateConstraintJacobian, CoincidentNodesMovesBodyOnePointOntoNodeTwo) {
    constraint_two_bodies f;
    struct ramp_case {
        double ramp;
        bool offset_stored;
    };
    // The middle case shows that a very small positive ramp is treated like none: the offset is
    // stored for 0.5 but not for 1e-6.
    for (const ramp_case& ramp : {ramp_case{0.0, false}, ramp_case{1e-6, false}, ramp_case{0.5, true}}) {
        SCOPED_TRACE(ramp.ramp);
        // Node 3 of body a is the end of its last element, (0, 0, 2); node 2
        // of body b is (1, 2, 3) + Rx(90) (0, 0, 0.5) = (1, 1.5, 3).
        constraint_type c = f.made(4, 3, 2, ramp.ramp);
        multibody::allocate_constraint_jacobian(c);
        const Vector3d d(1.0, 1.5, 1.0);  // A_1^T (x_2 - x_1) with A_1 = I
        EXPECT_TRUE(c.node_pos.col(0).isApprox(Vector3d(0, 0, 2) + d, constraint_tight));
        EXPECT_TRUE(c.node_pos.col(1).isApprox(Vector3d(0, 0, 0.5), constraint_tight));
        // Seen globally, both bodies hold the same point at the start, whichever ramp was given.
        EXPECT_TRUE(k2test::held_point(c, 0).isApprox(k2test::held_point(c, 1), constraint_tight));
        if (ramp.offset_stored) {
            EXPECT_TRUE(Vector3d(c.param[1], c.param[2], c.param[3]).isApprox(d, constraint_tight));
            // Parameters 1 to 3 keep the offset alone and 4 to 6 the shifted point, here (0, 0, 2)
            // + (1, 1.5, 1) = (1, 1.5, 3).
            EXPECT_TRUE(Vector3d(c.param[4], c.param[5], c.param[6]).isApprox(c.node_pos.col(0), constraint_tight));
        } else {
            for (int i = 1; i < 7; ++i) EXPECT_EQ(c.param[i], 0.0);
        }
        ASSERT_EQ(c.jac.size(), 2u);
        // Rows are six per node: 2 elements have 3 nodes, giving 18, and 3 elements have 4 nodes,
        // giving 24. The columns are the 3 equations.
        EXPECT_EQ(c.jac[0].rows(), 18);
        EXPECT_EQ(c.jac[1].rows(), 24);
        EXPECT_EQ(c.jac[1].cols(), 3);
        EXPECT_TRUE(c.jac[0].isZero() && c.jac[1].isZero());
        EXPECT_EQ(c.body_force[1].size(), 24);
        EXPECT_TRUE(c.body_force[1].isZero());
    }
}

TEST(AllocateConstraintJacobian, CoincidentNodesAtFrameOriginsAndCoincidingNodes) {
    constraint_two_bodies f;
    // Node 1 is the frame origin whatever the element table says.
    f.body(0).elements[0].geometry.r1 = Vector3d(7, 7, 7);
    constraint_type origins = f.made(4, 1, 1);
    multibody::allocate_constraint_jacobian(origins);
    EXPECT_TRUE(origins.node_pos.col(0).isApprox(Vector3d(1, 2, 3), constraint_tight));
    // isZero is needed here because isApprox compares relative to the size of the vectors and is
    // of no use against zero.
    EXPECT_TRUE(origins.node_pos.col(1).isZero());

    // Type 1 at node 1 takes the table's first-node position.
    constraint_type fixed;
    multibody::allocate_constraint(fixed, 1);
    fixed.body[0] = &f.body(0);
    fixed.node = {1, 0};
    multibody::allocate_constraint_jacobian(fixed);
    EXPECT_TRUE(fixed.node_pos.col(0).isApprox(Vector3d(7, 7, 7), constraint_tight));
    EXPECT_TRUE(Vector3d(fixed.param[0], fixed.param[1], fixed.param[2]).isApprox(Vector3d(7, 7, 7), constraint_tight));

    // Body b's origin is moved onto body a's last node: nothing to remove.
    f.body(0).elements[0].geometry.r1 = Vector3d::Zero();
    // The first three displacements are the position of the frame origin, so both nodes now lie at
    // (0, 0, 2) and the offset is exactly zero.
    f.body(1).displacements.head<3>() = Vector3d(0, 0, 2);
    constraint_type joined = f.made(4, 3, 1);
    multibody::allocate_constraint_jacobian(joined);
    EXPECT_TRUE(joined.node_pos.col(0).isApprox(Vector3d(0, 0, 2), constraint_tight));
}

TEST(AllocateConstraintJacobian, StartValuesOfTheOtherTypes) {
    constraint_two_bodies f;
    // Entries 3 to 5 follow the origin in the frame's six coordinates. Writing them leaves the
    // stored rotation matrix alone, so the cases below still count on the 90 degree turn.
    f.body(1).displacements.segment<3>(3) = Vector3d(0.1, 0.2, 0.3);
    constraint_type coordinate;
    multibody::allocate_constraint(coordinate, 2);
    coordinate.body[0] = &f.body(1);
    // Directions count from 1, so 2 selects the second coordinate of the origin (1, 2, 3), which
    // is 2.0.
    coordinate.direction = 2;
    multibody::allocate_constraint_jacobian(coordinate);
    EXPECT_EQ(coordinate.param[0], 2.0);

    constraint_type frame;
    multibody::allocate_constraint(frame, 3);
    frame.body[0] = &f.body(1);
    multibody::allocate_constraint_jacobian(frame);
    const std::vector<double> expected_frame = {1, 2, 3, 0.1, 0.2, 0.3};
    EXPECT_EQ(frame.param, expected_frame);

    // Type 6: each global vector in its own body's frame; B^T e_y = -e_z for Rx(90).
    constraint_type dot = f.made(6, 1, 1);
    dot.param = {1, 0, 0, 0, 1, 0};
    multibody::allocate_constraint_jacobian(dot);
    EXPECT_TRUE(dot.axis.col(0).isApprox(Vector3d(1, 0, 0), constraint_tight));
    EXPECT_TRUE(dot.axis.col(1).isApprox(Vector3d(0, 0, -1), constraint_tight));

    // One body: column 2 stays zero, the ground vector stays global.
    constraint_type single;
    multibody::allocate_constraint(single, 6);
    // The count is lowered after the allocation, so the arrays keep two entries; the second
    // Jacobian block stays empty because it belongs to no body.
    single.nbodies = 1;
    single.body[0] = &f.body(1);
    single.node = {1, 0};
    single.param = {0, 0, 1, 0, 1, 0};
    multibody::allocate_constraint_jacobian(single);
    EXPECT_TRUE(single.axis.col(0).isApprox(Vector3d(0, 1, 0), constraint_tight));
    EXPECT_TRUE(single.axis.col(1).isZero());
    EXPECT_EQ(single.jac[1].size(), 0);

    // Types 12 and 13: p(8:10) = A1^T p(5:7), p(11:13) = A2^T p(2:4), p(14:16) = A2^T p(5:7).
    constraint_type angle = f.made(13, 1, 1);
    // p(i) is param[i - 1]: p(2:4) is e_y and p(5:7) is e_z. Body a is not turned, so p(8:10)
    // stays e_z, while body b's frame gives -e_z for e_y and e_y for e_z.
    angle.param = {0.25, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    multibody::allocate_constraint_jacobian(angle);
    const std::vector<double> expected_angle = {0.25, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 1, 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(angle.param[i], expected_angle[i], constraint_tight) << i + 1;
}

TEST(AxisSkewTable, SlicesAreTheCrossProductsOfTheUnitAxes) {
    const auto& table = multibody::axis_skew_table();
    // Three different non-zero components make a swapped index or sign visible: the first slice
    // must give e_x cross x = (0, -2.5, -1.2).
    const Vector3d x(0.3, -1.2, 2.5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE((table[i] * x).isApprox(Vector3d::Unit(i).cross(x), constraint_tight)) << i;
    }
}

}  // namespace
