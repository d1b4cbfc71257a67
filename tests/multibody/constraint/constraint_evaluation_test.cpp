// Constraint equations and their Jacobian blocks on turned, deformed beam
// bodies: every type's blocks against forward differences of its equations,
// the switch-off, the coincident-nodes ramp and the dump.
#include "multibody/constraint/constraint_evaluation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/body/body_matrices.hpp"
#include "multibody/body/body_time_step.hpp"
#include "multibody/constraint/constraint_solver.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/vector_algebra.hpp"
#include "support/model_text.hpp"

namespace {

using multibody::constraint_type;
using multibody::structure_body_type;

// Two free beams of three elements each.
k2test::opened_model open_two_beams() {
    const double deltat = 0.01;
    const std::string text = k2test::newmark_text(0.27, 0.51, deltat) + "begin new_kmf_structure ;\n" +
                             k2test::beam_text("a", 3, 1.5, 1) + k2test::beam_text("b", 3, 1.5, 1) +
                             "  begin orientation ;\n    begin base ;\n      body a ;\n      inipos 0.0 0.0 0.0 ;\n"
                             "      body_eulerang 0.0 0.0 0.0 ;\n    end base ;\n    begin base ;\n      body b ;\n"
                             "      inipos 1.0 0.0 0.0 ;\n      body_eulerang 0.0 0.0 0.0 ;\n    end base ;\n"
                             "  end orientation ;\nend new_kmf_structure ;\nexit ;\n";
    // The returned object holds the model, so callers keep it alive for as long as they use
    // references to its bodies or Newmark parameters.
    k2test::opened_model opened = k2test::open_model_text(text, {k2test::beam_sections()});
    EXPECT_FALSE(opened.failed);
    return opened;
}

// At rest in a turned, deformed state; predicted state = present state.
void place(structure_body_type& body, double seed, const multibody::newmark_type& newmark) {
    Eigen::Vector4d e(1.0, 0.3 * std::sin(seed), 0.2 * std::cos(seed), -0.25);
    // Euler parameters describe a rotation only at unit length, so they are normalised before the
    // body frame is updated from them.
    e.normalize();
    body.euler_parameters = e;
    multibody::update_body_frame(body);
    // The six body frame coordinates get values up to 0.5 and the elastic ones up to 0.02, which
    // keeps the deformation small while the body itself is moved well away from its start.
    for (int i = 0; i < body.n_dofs; ++i) body.displacements(i) = (i < 6 ? 0.5 : 0.02) * std::sin(seed + 1.3 * i);
    body.velocities.setZero();
    body.accelerations.setZero();
    body.euler_parameter_rates.setZero();
    body.euler_parameter_accelerations.setZero();
    // Comes last because the state is derived from the displacements, velocities and accelerations
    // set above.
    multibody::update_body_state(body, newmark);
}

// The constraint sees its multipliers through a span into the vector beside it. Returning or
// moving the pair keeps that buffer; a copy would leave the copied constraint looking at the
// original's multipliers.
struct built_constraint {
    constraint_type c;
    std::vector<double> multipliers;
};

// A record of the given type on the given bodies and nodes, its vectors and
// parameters filled with unremarkable values.
built_constraint make(int type, int neq, const std::vector<structure_body_type*>& bodies,
                      const std::vector<int>& nodes) {
    built_constraint b;
    constraint_type& c = b.c;
    c.type = type;
    c.neq = neq;
    c.nbodies = static_cast<int>(bodies.size());
    c.body = bodies;
    c.node = nodes;
    // One Jacobian block per body, with a row for each coordinate of the body and a column for
    // each equation.
    for (structure_body_type* body : bodies) c.jac.push_back(Eigen::MatrixXd::Zero(body->n_dofs, neq));
    c.g.assign(neq, 0.0);
    c.param.resize(16);
    // The values lie between 0.2 and 0.4, so no parameter is zero and a term that depends on one
    // cannot drop out unnoticed.
    for (int i = 0; i < 16; ++i) c.param[i] = 0.3 + 0.1 * std::sin(2.0 * i);
    c.node_pos.col(0) = Eigen::Vector3d(0.1, -0.2, 0.3);
    c.node_pos.col(1) = Eigen::Vector3d(0.05, 0.2, -0.1);
    // Both axes have unit length: 0.36 + 0.64 = 1 for the first.
    c.axis.col(0) = Eigen::Vector3d(0.6, 0.0, 0.8);
    c.axis.col(1) = Eigen::Vector3d(0.0, 1.0, 0.0);
    b.multipliers.assign(neq, 0.0);
    c.lambda = std::span<double>(b.multipliers);
    return b;
}

// One row of the Jacobian test. A constraint on a single body leaves node2 at 0, and the test then
// never reads it.
struct type_case {
    const char* name;
    int type, neq, bodies, node1, node2;
};

class ConstraintJacobian : public testing::TestWithParam<type_case> {};

// Places two bodies in different turned and deformed states, evaluates the constraint once for its
// analytic blocks, then compares them with blocks found by differencing the equations. The bodies
// are at rest, with the predicted state equal to the present one, so both are taken at the same
// point.
TEST_P(ConstraintJacobian, BlocksEqualTheDifferenceJacobian) {
    const type_case tc = GetParam();
    k2test::opened_model opened = open_two_beams();
    const multibody::newmark_type& newmark = opened.model->newmark;
    auto& bodies = opened.model->structure.bodies;
    place(bodies[0], 0.4, newmark);
    place(bodies[1], 1.7, newmark);
    std::vector<structure_body_type*> list{&bodies[0]};
    std::vector<int> nodes{tc.node1};
    if (tc.bodies == 2) {
        list.push_back(&bodies[1]);
        nodes.push_back(tc.node2);
    }
    built_constraint b = make(tc.type, tc.neq, list, nodes);
    constraint_type& c = b.c;
    // Set before the first evaluation, so both Jacobians are computed with the same settings.
    c.direction = 5;
    c.direction2 = 2;
    c.index = 11;
    // This type reads a rotation axis and a set of Euler parameters from its parameter list. The
    // general filling from make has unit length for neither, so both are replaced.
    if (tc.type == multibody::rotation_about_axis_at_speed) {
        // The length of (1, 2, 2) is 3, so the division gives a unit vector.
        const Eigen::Vector3d axis = Eigen::Vector3d(1.0, 2.0, 2.0) / 3.0;
        const Eigen::Vector4d e0 = Eigen::Vector4d(0.9, 0.1, -0.3, 0.2).normalized();
        for (int i = 0; i < 3; ++i) c.param[1 + i] = axis(i);
        for (int i = 0; i < 4; ++i) c.param[4 + i] = e0(i);
    }
    const double t = 0.3;
    multibody::update_constraint(c, t, t);
    // Copied before the differencing, so the comparison does not depend on whether that call
    // evaluates the constraint again and rewrites c.jac.
    const std::vector<Eigen::MatrixXd> jac = c.jac;
    multibody::finite_difference_constraint_jacobian(c, t, t, newmark);
    ASSERT_EQ(c.jac_fd.size(), jac.size());
    double largest = 0.0;
    for (std::size_t k = 0; k < jac.size(); ++k) {
        // Forward differences carry a truncation error, so the bound is far wider than rounding
        // error would need.
        EXPECT_LT((c.jac_fd[k] - jac[k]).cwiseAbs().maxCoeff(), 1e-5) << tc.name << " block " << k;
        largest = std::max(largest, jac[k].cwiseAbs().maxCoeff());
    }
    EXPECT_GT(largest, 0.05) << tc.name;  // the blocks hold something to compare
}

// The columns after the name are type, number of equations, number of bodies and the two nodes.
// The name also becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. Types 4 and 6 appear twice to cover another choice of nodes or a single
// body.
INSTANTIATE_TEST_SUITE_P(
    Types, ConstraintJacobian,
    testing::Values(type_case{"fixed_node_position", 1, 3, 1, 3, 0}, type_case{"fixed_body_coordinate", 2, 1, 1, 1, 0},
                    type_case{"fixed_body_frame", 3, 6, 1, 1, 0}, type_case{"coincident_nodes", 4, 3, 2, 3, 2},
                    type_case{"coincident_nodes_first_node", 4, 3, 2, 4, 1},
                    type_case{"equal_node_vectors", 5, 3, 2, 4, 2}, type_case{"perpendicular_ground", 6, 1, 1, 3, 0},
                    type_case{"perpendicular_vectors", 6, 1, 2, 2, 3},
                    type_case{"coupled_node_coordinates", 7, 1, 2, 3, 4},
                    type_case{"rotation_about_y_at_speed", 8, 3, 2, 1, 1},
                    type_case{"fixed_body_orientation", 9, 3, 1, 1, 0},
                    type_case{"fixed_indexed_coordinate", 10, 1, 1, 1, 0},
                    type_case{"rotation_about_axis_at_speed", 11, 3, 2, 1, 1},
                    type_case{"bearing_at_speed", 12, 1, 2, 4, 2}, type_case{"bearing_at_angle", 13, 1, 2, 4, 1}),
    [](const testing::TestParamInfo<type_case>& info) { return std::string(info.param.name); });

// Once switched off, a constraint returns its own multipliers as equation values, and it stays off
// even when a later call passes an earlier time.
TEST(ConstraintEvaluation, SwitchOffAtDisableTimeForGood) {
    k2test::opened_model opened = open_two_beams();
    auto& bodies = opened.model->structure.bodies;
    built_constraint b = make(multibody::fixed_body_frame, 6, {&bodies[0]}, {1});
    constraint_type& c = b.c;
    c.disable_at = 5.0;
    // Six values go into a vector that already holds six, so its buffer, and with it the
    // constraint's view of it, is kept.
    b.multipliers = {1, 2, 3, 4, 5, 6};
    multibody::update_constraint(c, 4.9, 4.9);
    EXPECT_EQ(c.active, -1);
    // While the constraint is active the fourth value comes from the body frame and not from the
    // multiplier 4.
    EXPECT_NE(c.g[3], 4.0);
    multibody::update_constraint(c, 5.0, 5.0);
    // The limit itself counts as switched off: 4.9 is still active, 5.0 is not.
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(c.g, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    multibody::update_constraint(c, 1.0, 1.0);
    EXPECT_EQ(c.active, 0);

    built_constraint from_start = make(multibody::fixed_body_frame, 6, {&bodies[0]}, {1});
    from_start.c.disable_at = 0.0;
    // A disable time of zero takes effect in the evaluation at the start, before any time step.
    multibody::update_constraint_at_start(from_start.c);
    EXPECT_EQ(from_start.c.active, 0);
}

TEST(ConstraintEvaluation, CoincidentNodesRampFollowsTheSimulationClock) {
    k2test::opened_model opened = open_two_beams();
    auto& bodies = opened.model->structure.bodies;
    built_constraint b = make(multibody::coincident_nodes, 3, {&bodies[0], &bodies[1]}, {2, 3});
    constraint_type& c = b.c;
    c.param[0] = 2.0;
    // Saved before the updates. Parameters 4 to 6 hold the starting offset, 1 to 3 the shift, and
    // parameter 0 the length of the ramp.
    const Eigen::Vector3d start(c.param[4], c.param[5], c.param[6]), shift(c.param[1], c.param[2], c.param[3]);
    // The time argument does not drive the ramp; the clock's time does.
    multibody::update_constraint(c, 10.0, 1.0);
    // At clock time 1.0 of a ramp of 2.0 half the shift has been subtracted; at 2.0 all of it has.
    EXPECT_LT((c.node_pos.col(0) - (start - 0.5 * shift)).norm(), 1e-15);
    multibody::update_constraint(c, 0.0, 2.0);
    EXPECT_LT((c.node_pos.col(0) - (start - shift)).norm(), 1e-15);

    c.param[0] = 1.0e-6;  // no ramp
    // Easily recognised values that the update must leave exactly as they are, hence the
    // comparison without a tolerance.
    c.node_pos.col(0) = Eigen::Vector3d(7.0, 8.0, 9.0);
    multibody::update_constraint(c, 0.0, 0.5);
    EXPECT_EQ(c.node_pos.col(0), Eigen::Vector3d(7.0, 8.0, 9.0));
}

TEST(ConstraintEvaluation, BearingAtAngleTurnsTheSecondVector) {
    k2test::opened_model opened = open_two_beams();
    auto& bodies = opened.model->structure.bodies;
    built_constraint b = make(multibody::bearing_at_angle, 1, {&bodies[0], &bodies[1]}, {1, 1});
    // After a quarter turn the second axis must equal minus the vector kept in parameters 13 to
    // 15.
    b.c.param[0] = std::numbers::pi / 2;
    multibody::update_constraint(b.c, 0.0, 0.0);
    const Eigen::Vector3d p14(b.c.param[13], b.c.param[14], b.c.param[15]);
    EXPECT_LT((b.c.axis.col(1) + p14).norm(), 1e-15);
    EXPECT_EQ(b.c.target_value, 0.0);
}

// No type has code 20. The values put in beforehand must survive, and the Jacobian must keep the
// zeros it got from make.
TEST(ConstraintEvaluation, UnknownCodeWritesNothing) {
    k2test::opened_model opened = open_two_beams();
    built_constraint b = make(20, 2, {&opened.model->structure.bodies[0]}, {1});
    b.c.g = {3.0, 4.0};
    multibody::update_constraint(b.c, 1.0, 1.0);
    EXPECT_EQ(b.c.g, (std::vector<double>{3.0, 4.0}));
    EXPECT_EQ(b.c.jac[0], Eigen::MatrixXd::Zero(b.c.jac[0].rows(), 2));
}

TEST(ConstraintEvaluation, ForcesOfTheMultipliers) {
    k2test::opened_model opened = open_two_beams();
    auto& bodies = opened.model->structure.bodies;
    built_constraint b = make(multibody::coincident_nodes, 3, {&bodies[0], &bodies[1]}, {2, 3});
    // One entry per body is provided, but left empty: the force calculation gives each vector its
    // size.
    b.c.body_force = {Eigen::VectorXd(), Eigen::VectorXd()};
    b.multipliers = {1.0, -2.0, 0.5};
    // The update has to run first because the forces are the product of its Jacobian blocks and
    // the multipliers.
    multibody::update_constraint(b.c, 0.0, 0.0);
    multibody::compute_constraint_forces(b.c);
    const Eigen::Vector3d lambda(1.0, -2.0, 0.5);
    EXPECT_LT((b.c.body_force[0] - b.c.jac[0] * lambda).norm(), 1e-15);
    // Equal and opposite forces on the two origins.
    EXPECT_LT((b.c.body_force[0].head<3>() + b.c.body_force[1].head<3>()).norm(), 1e-15);
}

TEST(ConstraintEvaluation, DumpLines) {
    k2test::opened_model opened = open_two_beams();
    built_constraint b = make(multibody::fixed_body_coordinate, 1, {&opened.model->structure.bodies[0]}, {1});
    // No update is made, so the dump shows exactly the value stored here.
    b.c.g = {0.25};
    numerics::log_capture capture;
    multibody::dump_constraint(b.c);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{" ***CONSTRAINT DUMP BEGIN****", "    TYPE     : 2",
                                                         "    VALUE(S) : 0.25"}));
}

// The differencing disturbs the bodies' coordinates and must put everything back, including what
// is derived from them.
TEST(ConstraintSolver, DifferenceJacobianLeavesTheBodiesAsFound) {
    k2test::opened_model opened = open_two_beams();
    const multibody::newmark_type& newmark = opened.model->newmark;
    auto& bodies = opened.model->structure.bodies;
    structure_body_type& body = bodies[0];
    place(body, 0.4, newmark);
    // Nonzero rates are used so that a velocity or acceleration reset to zero would be noticed.
    for (int i = 0; i < body.n_dofs; ++i) {
        body.velocities(i) = 0.1 * std::cos(i);
        body.accelerations(i) = 0.2 * std::sin(i);
    }
    multibody::update_body_state(body, newmark);
    body.load_vector.setZero();
    multibody::assemble_body_matrices(body, false, true, newmark);
    // These are copies, not references, so they keep the state from before the call.
    const Eigen::VectorXd q = body.displacements, v = body.velocities, a = body.accelerations, L = body.load_vector;
    const Eigen::MatrixXd M = body.mass_rr, S = body.effective_rr;
    const Eigen::Vector4d e = body.euler_parameters;
    built_constraint b = make(multibody::coincident_nodes, 3, {&body, &bodies[1]}, {3, 2});
    multibody::finite_difference_constraint_jacobian(b.c, 0.0, 0.0, newmark);
    EXPECT_EQ(body.displacements, q);
    EXPECT_EQ(body.velocities, v);
    EXPECT_EQ(body.accelerations, a);
    EXPECT_EQ(body.euler_parameters, e);
    EXPECT_EQ(body.load_vector, L);
    // Coordinates and loads must come back exactly, while the matrices may differ by rounding,
    // measured against their largest entry.
    EXPECT_LT((body.mass_rr - M).cwiseAbs().maxCoeff(), 1e-12 * M.cwiseAbs().maxCoeff());
    EXPECT_LT((body.effective_rr - S).cwiseAbs().maxCoeff(), 1e-12 * S.cwiseAbs().maxCoeff());
}

// Each invalid parameter must be refused with a thrown model_error and a single log line that
// names it.
TEST(ConstraintSolver, DifferenceJacobianNeedsAPositiveTimeStep) {
    struct bad_case {
        double deltat, beta;
        const char* line;
    };
    // Each case spoils one parameter and keeps the other valid, so only the check in question can
    // fail.
    for (const bad_case& bad : {bad_case{0.0, 0.27, " *** ERROR *** Time step must be positive: deltat = 0"},
                                bad_case{0.01, -0.5, " *** ERROR *** Newmark beta must be positive: beta = -0.5"}}) {
        k2test::opened_model opened = open_two_beams();
        // Changed after the model has been opened, so opening still works with valid values.
        opened.model->newmark.deltat = bad.deltat;
        opened.model->newmark.beta = bad.beta;
        auto& bodies = opened.model->structure.bodies;
        built_constraint b = make(multibody::fixed_body_frame, 6, {&bodies[0]}, {1});
        numerics::log_capture capture;
        EXPECT_THROW(multibody::finite_difference_constraint_jacobian(b.c, 0.0, 0.0, opened.model->newmark),
                     numerics::model_error);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{bad.line});
    }
}

}  // namespace
