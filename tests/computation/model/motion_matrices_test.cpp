/*
 * Checks motion matrices, which map a substructure's or body's degrees of freedom to the motion of
 * its nodes, against independent results. A numbered three-substructure model is built, its body
 * frames are turned, and positions and derivatives are evaluated before a matrix is requested. The
 * reference for a whole substructure is a central difference of node positions and cross-section
 * triads; body matrices are then compared with blocks of the substructure matrix and with small
 * cases worked by hand. The last test checks the product with complex amplitudes for the shaft and
 * three instances of the substructure after it.
 */
#include "computation/model/motion_matrices.hpp"

#include <cmath>
#include <complex>

#include <gtest/gtest.h>

#include "computation/model/kinematic_derivatives.hpp"
#include "kinematics_fixture.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {
namespace {

using testing::make_numbered_model;

// Brings the kinematic state up to date after relative triads have been edited. Positions and
// triads go first, since the derivatives are taken at that configuration. The flag on substructure
// 1 is set between the two, so it is already in place when the derivative calls run.
void evaluate(linear_model& model) {
    element_position_rotation(model, 0);
    model.substructure(1).state[0].update_upstream_derivatives = k_true;
    element_position_rotation_derivatives(model, 0);
    substructure_position_rotation_derivatives(model);
}

// Straight bodies (element triads = body triad, no elongation) on turned body
// frames: here the node rotations of own DOFs are the identity in body axes,
// as the motion matrices take them.
linear_model straight_turned_model() {
    linear_model model = make_numbered_model({{{0, {3.0, 2.0}}, {1, {1.5, 1.0, 2.0}}},
                                              {{1, {1.2, 0.8}}},
                                              {{0, {1.0}}, {1, {4.0, 3.0, 2.0}}}});
    // The fixed seed gives the same rotations in every run, so a failure can be reproduced. Only
    // the bodies' relative triads are replaced; the elements' own are left as built, which keeps
    // the bodies straight.
    std::mt19937 rng(31);
    for (auto& sub : model.substructures) {
        for (auto& bs : sub.state[0].body) bs.relative_triad = testing::random_rotation(rng, 0.8);
    }
    evaluate(model);
    return model;
}

// Six motion values per node of substructure s, in the frame of each node's
// body: the first node of every body, then each element's second node
// (position, and the cross-section triad E * node2_triad).
Eigen::VectorXd node_positions(const linear_model& model, int s, std::vector<matrix3>& sections) {
    const substructure_type& sub = model.substructure(s);
    const steady_state_type& state = sub.state[0];
    std::vector<vector3> points;
    sections.clear();
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        const body_state_type& bs = state.body[b];
        points.push_back(bs.position);
        // A body without elements has no element triad to read, so its only node takes the body
        // triad. Points and sections are pushed in pairs, so one index serves both.
        sections.push_back(bs.element.empty() ? bs.triad : matrix3(bs.element[0].triad * bs.element[0].node1_triad));
        for (std::size_t e = 0; e < bs.element.size(); ++e) {
            const element_state_type& es = bs.element[e];
            // The second node lies along the element's third axis, at the length plus any
            // elongation from the element's start.
            points.push_back(es.position + (sub.body[b].element[e].length + es.elongation) * es.triad.col(2));
            sections.push_back(es.triad * es.node2_triad);
        }
    }
    Eigen::VectorXd x(3 * static_cast<Eigen::Index>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) x.segment<3>(3 * static_cast<Eigen::Index>(i)) = points[i];
    return x;
}

// Central-difference node motion of DOF k in body axes, rows as in motion_matrix.
Eigen::VectorXd node_motion_difference(const linear_model& model, int s, int k, double h) {
    // Works on a full copy, so the caller's model stays at the undisturbed state that both
    // differences are centred on.
    const auto moved = [&](double delta) {
        linear_model copy = model;
        const dof_map_entry& dof = model.dof_map[static_cast<std::size_t>(k - 1)];
        if (dof.kind == dof_bearing) {
            auto& bs = copy.substructure(s).state[0].body[dof.body - 1];
            // Multiplying on the right turns the body about its own third axis. Only the relative
            // triad changes here, so positions must be recomputed before the nodes are read.
            bs.relative_triad = bs.relative_triad * numerics::rot3_matrix(delta);
            element_position_rotation(copy, 0);
        } else {
            Eigen::VectorXd dq = Eigen::VectorXd::Zero(copy.substructure(s).ndofs);
            // DOF numbers run through the whole model from 1, while dq covers one substructure
            // from 0, hence the shift by first_dof.
            dq(k - copy.substructure(s).first_dof) = delta;
            update_element_systems_and_states(copy, s, 0, dq);
        }
        return copy;
    };
    const linear_model plus = moved(h);
    const linear_model minus = moved(-h);
    std::vector<matrix3> sp, sm, s0;
    const Eigen::VectorXd xp = node_positions(plus, s, sp);
    const Eigen::VectorXd xm = node_positions(minus, s, sm);
    // Only the undisturbed sections are needed here, so the returned positions are dropped.
    node_positions(model, s, s0);
    const substructure_type& sub = model.substructure(s);
    Eigen::VectorXd motion(6 * static_cast<Eigen::Index>(s0.size()));
    std::size_t node = 0;
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        // The undisturbed body triad is used for both signs, so the motion is not mixed with the
        // turning of the frame itself.
        const matrix3& t = model.substructure(s).state[0].body[b].triad;
        // The inclusive bound gives nelem + 1 nodes per body, the same order in which
        // node_positions fills its lists; node keeps counting across bodies.
        for (int n = 0; n <= sub.body[b].nelem; ++n, ++node) {
            const Eigen::Index r = 6 * static_cast<Eigen::Index>(node);
            // Six rows per node against three coordinates: node 2 has r = 12 and reads positions
            // from 3 * 12 / 6 = 6.
            motion.segment<3>(r) = t.transpose() * (xp - xm).segment<3>(3 * r / 6) / (2 * h);
            // Rotation vector of the node's cross-section, in body axes.
            const matrix3 w = (sp[node] - sm[node]) / (2 * h) * s0[node].transpose();
            // The derivative of a rotation times its transpose is skew-symmetric, so these three
            // entries are the x, y and z parts of the rotation rate.
            motion.segment<3>(r + 3) = t.transpose() * vector3(w(2, 1), w(0, 2), w(1, 0));
        }
    }
    return motion;
}

TEST(MotionMatrices, SubstructureMotionMatrixIsTheDifferenceOfNodeMotion) {
    linear_model model = straight_turned_model();
    // h = 1e-6 on metre-sized chains: truncation 1e-12, rounding 1e-10.
    for (int s = 1; s <= 3; ++s) {
        create_linear_substructure_motion_matrix(model, s, 0);
        const substructure_type& sub = model.substructure(s);
        const Eigen::MatrixXd& mm = sub.state[0].motion_matrix;
        // Each body adds one first node to the second nodes of its elements. Substructure 1 has 2
        // bodies and 5 elements, so 7 nodes and 42 rows.
        ASSERT_EQ(mm.rows(), 6 * (sub.nbodies + sub.nelements));
        ASSERT_EQ(mm.cols(), sub.ndofs);
        for (int k = sub.first_dof; k <= sub.last_dof; ++k) {
            const Eigen::VectorXd fd = node_motion_difference(model, s, k, 1e-6);
            EXPECT_LT((mm.col(k - sub.first_dof) - fd).cwiseAbs().maxCoeff(), 1e-7)
                << "substructure " << s << " DOF " << k << "\n"
                << mm.col(k - sub.first_dof).transpose() << "\n"
                << fd.transpose();
        }
    }
}

TEST(MotionMatrices, BodyMotionMatricesAreTheBodysBlocks) {
    linear_model model = straight_turned_model();
    for (int s = 1; s <= 3; ++s) {
        create_linear_substructure_motion_matrix(model, s, 0);
        const substructure_type& sub = model.substructure(s);
        Eigen::Index row = 0;
        for (int b = 1; b <= sub.nbodies; ++b) {
            const body_type& body = sub.body[b - 1];
            create_linear_body_motion_matrix(model, s, 0, b);
            const body_state_type& bs = sub.state[0].body[b - 1];
            const Eigen::Index n = 6 * body.nelem;
            // Rows of the second nodes, columns of the body's element DOFs.
            const Eigen::MatrixXd block = sub.state[0].motion_matrix.block(
                row + 6, body.first_dof - sub.first_dof + body.nbearings, n, n);
            EXPECT_LT((bs.node_motion_matrix - block).cwiseAbs().maxCoeff(), 1e-15) << "body " << b;
            for (int e = 0; e < body.nelem; ++e) {
                // Of the six rows per node, the linear matrix keeps x and y translation and
                // rotation about z. For e = 1, rows 3, 4 and 5 are compared with rows 6, 7 and 11.
                EXPECT_EQ(bs.linear_motion_matrix.row(3 * e), bs.node_motion_matrix.row(6 * e));
                EXPECT_EQ(bs.linear_motion_matrix.row(3 * e + 1), bs.node_motion_matrix.row(6 * e + 1));
                EXPECT_EQ(bs.linear_motion_matrix.row(3 * e + 2), bs.node_motion_matrix.row(6 * e + 5));
            }
            // Moves past the first node and all second nodes of this body. In substructure 1 the
            // first body has two elements, so the second starts at row 6 + 12 = 18.
            row += 6 + n;
        }
    }
}

TEST(MotionMatrices, ClosedCases) {
    {
        SCOPED_TRACE("one-element body: diag(T^T E, I)");
        linear_model model = make_numbered_model({{{0, {2.0}}}, {{0, {1.0}}}, {{0, {2.0}}}});
        model.substructure(3).state[0].body[0].relative_triad = numerics::rot2_matrix(0.4);
        model.substructure(3).state[0].body[0].element[0].relative_triad = numerics::rot1_matrix(0.2);
        evaluate(model);
        create_linear_body_motion_matrix(model, 3, 0, 1);
        const body_state_type& bs = model.substructure(3).state[0].body[0];
        Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(6, 6);
        expected.topLeftCorner<3, 3>() = bs.triad.transpose() * bs.element[0].triad;
        expected.bottomRightCorner<3, 3>().setIdentity();
        EXPECT_LT((bs.node_motion_matrix - expected).cwiseAbs().maxCoeff(), 1e-15);
        // The body's own turn of 0.4 cancels in T^T E, leaving just the element's relative
        // rotation of 0.2 about x.
        EXPECT_TRUE((expected.topLeftCorner<3, 3>().isApprox(numerics::rot1_matrix(0.2), 1e-15)));
        EXPECT_EQ(bs.linear_motion_matrix.rows(), 3);
    }
    {
        SCOPED_TRACE("rotation about x of node 1 moves node 2 by -L2 in y and turns it by 1 about x");
        linear_model model = make_numbered_model({{{0, {2.0}}}, {{0, {1.0}}}, {{0, {2.0, 3.0}}}});
        evaluate(model);
        create_linear_body_motion_matrix(model, 3, 0, 1);
        const auto& node = model.substructure(3).state[0].body[0].node_motion_matrix;
        Eigen::VectorXd expected = Eigen::VectorXd::Zero(6);
        // A unit rotation about x acting on the arm (0, 0, 3) gives (0, -3, 0). The first
        // element's length of 2 does not enter, because the rotation is applied at its far end.
        expected << 0, -3.0, 0, 1, 0, 0;
        EXPECT_LT((node.col(3).segment<6>(6) - expected).cwiseAbs().maxCoeff(), 1e-15);
    }
    {
        SCOPED_TRACE("first body's first node moves only with its bearings");
        linear_model model = straight_turned_model();
        create_linear_substructure_motion_matrix(model, 2, 0);
        const substructure_type& shaft = model.substructure(2);
        const Eigen::MatrixXd first = shaft.state[0].motion_matrix.topRows<6>();
        const Eigen::Index bearings = shaft.body[0].nbearings;
        // Exact zero is expected, not a small number: every column after the bearings must leave
        // these six rows empty.
        EXPECT_EQ(first.rightCols(first.cols() - bearings).cwiseAbs().maxCoeff(), 0.0);
    }
    {
        SCOPED_TRACE("base motion matrices: substructure 1 untouched, 2 and 3 from the base tables");
        linear_model model = straight_turned_model();
        create_linear_substructure_base_motion_matrix(model, 1, 0);
        EXPECT_EQ(model.substructure(1).state[0].base_position_derivatives.size(), 0);
        for (int s = 2; s <= 3; ++s) {
            create_linear_substructure_base_motion_matrix(model, s, 0);
            const auto& state = model.substructure(s).state[0];
            // One column for each DOF numbered before this substructure's first, so DOF k is found
            // in column k - 1.
            ASSERT_EQ(state.base_position_derivatives.cols(), model.substructure(s).first_dof - 1);
            for (int k = 1; k < model.substructure(s).first_dof; ++k) {
                const derivative_record d = substructure_first_derivative(model, s, k);
                EXPECT_EQ(vector3(state.base_position_derivatives.col(k - 1)), vector3(position_part(d)));
                EXPECT_EQ(state.base_triad_derivatives(8, k - 1), d[8]);
            }
        }
    }
}

TEST(MotionMatrices, MotionOfSubstructuresMultipliesEachInstance) {
    linear_model model = straight_turned_model();
    const int n2 = model.substructure(2).ndofs;
    const int n3 = model.substructure(3).ndofs;
    // The shaft's DOFs come first, followed by three blocks of n3, starting at n2, n2 + n3 and n2
    // + 2 * n3.
    const Eigen::Index rows = n2 + 3 * n3;
    Eigen::MatrixXcd x = Eigen::MatrixXcd::Random(rows, 2);
    Eigen::MatrixXcd y = Eigen::MatrixXcd::Zero(rows, 2);
    // No motion matrix is created beforehand in this test; the ones read below are those present
    // after this call. Starting at substructure 2 also has to fill the rows of substructure 3.
    linear_motion_of_substructure(model, 2, 0, x, y);
    for (int i = 0; i < 3; ++i) {
        const Eigen::Index offset = n2 + i * n3;
        const Eigen::VectorXcd product =
            model.substructure(3).state[0].motion_matrix.cast<std::complex<double>>() * x.col(1).segment(offset, n3);
        // The product has six rows per node, but y holds only n3 rows per instance, so the
        // comparison covers the first n3. Column 1 is used here and column 0 for the shaft, so
        // both columns of x take part.
        EXPECT_LT((y.col(1).segment(offset, n3) - product.head(n3)).cwiseAbs().maxCoeff(), 1e-12);
    }
    const Eigen::VectorXcd shaft =
        model.substructure(2).state[0].motion_matrix.cast<std::complex<double>>() * x.col(0).head(n2);
    EXPECT_LT((y.col(0).head(n2) - shaft.head(n2)).cwiseAbs().maxCoeff(), 1e-12);
}

}  // namespace
}  // namespace computation
