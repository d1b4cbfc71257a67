// The body through a Newmark step: residual, corrector, the condensed solve
// of the effective matrix and the difference Jacobian, on a beam body opened
// from a model file.
#include "multibody/body/body_time_step.hpp"

#include <gtest/gtest.h>

#include <string>

#include <Eigen/Dense>

#include "multibody/body/newmark.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/model_text.hpp"

namespace {

using multibody::structure_body_type;

// A free beam of four elements, turned in space and damped, with the given
// symmetry setting of the effective matrix.
k2test::opened_model open_beam(int symmetry) {
    const std::string text = k2test::newmark_text(0.27, 0.51, 0.01, symmetry) + "begin new_kmf_structure ;\n" +
                             k2test::beam_text("beam", 4, 2.0, 1, "    damping 0.0 0.0 0.0 2.0e-3 2.0e-3 2.0e-3 ;\n") +
                             "  begin orientation ;\n    begin base ;\n      body beam ;\n      inipos 1.0 2.0 3.0 ;\n"
                             "      body_eulerang 30.0 20.0 10.0 ;\n    end base ;\n  end orientation ;\n"
                             "end new_kmf_structure ;\nexit ;\n";
    k2test::opened_model opened = k2test::open_model_text(text, {k2test::beam_sections()});
    EXPECT_FALSE(opened.failed);
    return opened;
}

// The effective matrix of the assembly's four blocks as one dense matrix.
Eigen::MatrixXd effective_matrix(const structure_body_type& body, int symmetry) {
    // The two sizes must add up to n_dofs: K starts uninitialised, and only the four block
    // assignments fill it.
    const int r = body.n_reference_dofs, e = body.n_elastic_dofs;
    Eigen::MatrixXd K(body.n_dofs, body.n_dofs);
    K.topLeftCorner(r, r) = body.effective_rr;
    K.bottomLeftCorner(e, r) = body.effective_er;
    // With symmetry 1 the coupling block is taken from effective_er alone, so effective_re is
    // never read. The explicit MatrixXd gives both branches of the conditional the same type.
    K.topRightCorner(r, e) = symmetry == 1 ? Eigen::MatrixXd(body.effective_er.transpose()) : body.effective_re;
    K.bottomRightCorner(e, e) = body.effective_ee;
    return K;
}

// A spinning, deformed, accelerating state: every entry of the three vectors non-zero.
void set_moving_state(structure_body_type& body) {
    // The first six entries are the reference coordinates and get displacements up to 0.1; the
    // elastic ones stay within 1e-3. For example entry 0 is 0.1 sin(1) = 0.084 and entry 6 is 1e-3
    // sin(7) = 6.6e-4. The Euler parameters keep their values from the opened model.
    for (int i = 0; i < body.n_dofs; ++i) {
        body.displacements(i) = (i < 6 ? 0.1 : 1e-3) * std::sin(1.0 + i);
        body.velocities(i) = 0.2 * std::cos(2.0 + i);
        body.accelerations(i) = 0.3 * std::sin(3.0 + 2 * i);
    }
}

// Without displacement, velocity or acceleration there are no stiffness, damping or inertia terms,
// which leaves the two vectors that do not depend on the motion.
TEST(BodyTimeStep, ZeroStateResidualIsWorkVectorMinusLoads) {
    k2test::opened_model opened = open_beam(1);
    structure_body_type& body = opened.model->structure.bodies.front();
    body.displacements.setZero();
    body.velocities.setZero();
    body.accelerations.setZero();
    // Keeps the vector's size and makes its entries all different, so a shifted or dropped entry
    // would show.
    body.step_work_vector.setLinSpaced(-1.0, 2.0);
    multibody::compute_body_residual(body);
    EXPECT_LT((body.residual - (body.step_work_vector - body.load_vector)).norm(), 1e-12);
    // Gravity is in the loads, so the check sees them.
    EXPECT_GT(body.load_vector.norm(), 1.0);
}

TEST(BodyTimeStep, CorrectorAtThePredictionGivesNoAcceleration) {
    k2test::opened_model opened = open_beam(1);
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = opened.model->structure.bodies.front();
    set_moving_state(body);
    multibody::update_body_state(body, newmark);
    const double dt = newmark.deltat;
    // Newmark predictor: the old acceleration enters with weight 1/2 - beta here and 1 - gamma in
    // the velocity. With beta = 0.27 and gamma = 0.51 these are 0.23 and 0.49.
    EXPECT_LT((body.predicted_displacements - (body.displacements + dt * body.velocities +
                                               dt * dt * (0.5 - newmark.beta) * body.accelerations)).norm(), 1e-14);
    EXPECT_LT((body.predicted_velocities - (body.velocities + (1.0 - newmark.gamma) * dt * body.accelerations)).norm(),
              1e-14);
    // The corrector takes the acceleration as (x - prediction) / (beta dt^2), so x must equal the
    // prediction exactly. With beta = 0.27 and dt = 0.01 the factor is about 3.7e4, and a
    // difference of only 1e-15 would already give 3.7e-11, above the tolerance below.
    const Eigen::VectorXd x = body.predicted_displacements;
    multibody::body_step_residual(body, x, newmark);
    EXPECT_LT(body.accelerations.norm(), 1e-12);
    EXPECT_LT((body.velocities - body.predicted_velocities).norm(), 1e-14);
}

TEST(BodyTimeStep, ResidualJacobianIsTheEffectiveMatrixAndRestoresTheBody) {
    k2test::opened_model opened = open_beam(1);
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = opened.model->structure.bodies.front();
    set_moving_state(body);
    multibody::update_body_state(body, newmark);
    multibody::compute_body_residual(body);
    // Copied after compute_body_residual, so that r is the residual of this state and can be
    // compared once the Jacobian has moved the body.
    const Eigen::VectorXd q = body.displacements, v = body.velocities, a = body.accelerations, r = body.residual;

    const Eigen::MatrixXd J = multibody::body_residual_jacobian(body, newmark);
    // Through the corrector a displacement change also changes velocity by gamma / (beta dt) and
    // acceleration by 1 / (beta dt^2) times itself. The derivative therefore collects stiffness,
    // damping and mass with the same factors as the effective matrix.
    const Eigen::MatrixXd K = effective_matrix(body, 1);
    // The residual is linear in the coordinates through the corrector.
    EXPECT_LT((J - K).cwiseAbs().maxCoeff(), 1e-6 * K.cwiseAbs().maxCoeff());
    // Compared without tolerance: stepping a coordinate forth and back could leave round-off, so
    // the saved values themselves have to return.
    EXPECT_EQ(body.displacements, q);
    EXPECT_EQ(body.velocities, v);
    EXPECT_EQ(body.accelerations, a);
    EXPECT_EQ(body.residual, r);
}

struct solve_case {
    int symmetry;
    int columns;
    // A rigid body solves its reference block alone; its elastic rows come out as zero.
    bool rigid;
};

class BodySystemSolve : public testing::TestWithParam<solve_case> {};

TEST_P(BodySystemSolve, EqualsTheDenseSolve) {
    const solve_case c = GetParam();
    k2test::opened_model opened = open_beam(c.symmetry);
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = opened.model->structure.bodies.front();
    body.rigid = c.rigid ? -1 : 0;
    const int n = body.n_dofs, r = body.n_reference_dofs;
    const int lp = n + 2, lq = n + 3;  // leading dimensions beyond the rows
    Eigen::MatrixXd P = Eigen::MatrixXd::Zero(lp, c.columns);
    // The 7 j shift gives each column its own right-hand side, so mixed-up columns cannot pass.
    // The elastic rows are loaded in the rigid cases too, where they must have no effect.
    for (int j = 0; j < c.columns; ++j)
        for (int i = 0; i < n; ++i) P(i, j) = std::sin(1.0 + i + 7.0 * j) * (i < 6 ? 1e3 : 1.0);
    // The filler 99 shows that the solution overwrites Q instead of being added to it, and marks
    // the padding rows.
    Eigen::MatrixXd Q = Eigen::MatrixXd::Constant(lq, c.columns, 99.0);
    multibody::add_body_to_system(body, c.columns, P.data(), lp, Q.data(), lq, newmark);

    const Eigen::MatrixXd K = effective_matrix(body, c.symmetry);
    Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(n, c.columns);
    if (c.rigid) {
        expected.topRows(r) = K.topLeftCorner(r, r).partialPivLu().solve(P.topRows(r));
    } else {
        expected = K.partialPivLu().solve(P.topRows(n));
    }
    const double scale = expected.cwiseAbs().maxCoeff();
    EXPECT_LT((Q.topRows(n) - expected).cwiseAbs().maxCoeff(), 1e-10 * scale);
    EXPECT_EQ(Q.row(n), Eigen::RowVectorXd::Constant(c.columns, 99.0));  // rows beyond n untouched

    // A second call reuses the condensed reference block.
    Eigen::MatrixXd Q2 = Eigen::MatrixXd::Zero(lq, c.columns);
    // Q2 starts from zeros instead of 99, so exact equality also shows that the result does not
    // depend on the old contents.
    multibody::add_body_to_system(body, c.columns, P.data(), lp, Q2.data(), lq, newmark);
    EXPECT_EQ(Q2.topRows(n), Q.topRows(n));
}

// The flexible cases cross both symmetry settings with one and seven columns; the rigid pair
// covers each setting once.
INSTANTIATE_TEST_SUITE_P(Cases, BodySystemSolve,
                         testing::Values(solve_case{1, 1, false}, solve_case{1, 7, false}, solve_case{2, 1, false},
                                         solve_case{2, 7, false}, solve_case{1, 7, true}, solve_case{2, 1, true}));

TEST(BodyTimeStep, SingularCondensedMatrixStops) {
    k2test::opened_model opened = open_beam(1);
    structure_body_type& body = opened.model->structure.bodies.front();
    // The condensed matrix is effective_rr - effective_re effective_ee^-1 effective_er. Zeroing
    // these three blocks makes it exactly zero, while the elastic block and its factor stay
    // usable.
    body.effective_rr.setZero();
    body.effective_er.setZero();
    body.effective_re.setZero();
    // Forces a new condensation; a block kept from before would hide the zeroed matrices.
    body.condensed_ready = 0;
    Eigen::VectorXd p = Eigen::VectorXd::Ones(body.n_dofs), q(body.n_dofs);
    numerics::log_capture capture;
    EXPECT_THROW(multibody::add_body_to_system(body, 1, p.data(), body.n_dofs, q.data(), body.n_dofs,
                                               opened.model->newmark),
                 numerics::model_error);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{" *** ERROR *** Singular effective matrix in structure time step"});
}

TEST(BodyTimeStep, FailedElasticFactorStops) {
    k2test::opened_model opened = open_beam(2);
    structure_body_type& body = opened.model->structure.bodies.front();
    // Only the status is changed, the matrix stays regular, so the stop has to come from reading
    // the status.
    body.effective_factor_status = 3;  // as the assembly keeps a zero pivot of its LU factor
    body.condensed_ready = 0;
    Eigen::VectorXd p = Eigen::VectorXd::Ones(body.n_dofs), q(body.n_dofs);
    numerics::log_capture capture;
    EXPECT_THROW(multibody::add_body_to_system(body, 1, p.data(), body.n_dofs, q.data(), body.n_dofs,
                                               opened.model->newmark),
                 numerics::model_error);
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(BodyTimeStep, LoadStiffnessOfGravity) {
    k2test::opened_model opened = open_beam(1);
    const multibody::newmark_type& newmark = opened.model->newmark;
    structure_body_type& body = opened.model->structure.bodies.front();
    // Starting from zero lets the last check show that loads added during the differencing are
    // gone again.
    body.load_vector.setZero();
    const Eigen::VectorXd q = body.displacements;
    const Eigen::Vector4d e = body.euler_parameters;
    Eigen::MatrixXd stiffness;
    multibody::body_load_stiffness(body, stiffness, newmark);
    // Fatal on mismatch, because the column checks below need a filled matrix.
    ASSERT_EQ(stiffness.rows(), body.n_dofs);
    // Gravity does not change when the body moves: translation columns zero.
    EXPECT_LT(stiffness.leftCols(3).cwiseAbs().maxCoeff(), 1e-6);
    // Turning the body turns the gravity force into body axes of the
    // elastic rows (their loads are in body axes): rotation columns non-zero.
    EXPECT_GT(stiffness.middleCols(3, 3).cwiseAbs().maxCoeff(), 1.0);
    EXPECT_EQ(body.displacements, q);
    // The Euler parameters are checked separately because the turned orientation is held in them,
    // outside the displacement vector.
    EXPECT_EQ(body.euler_parameters, e);
    EXPECT_EQ(body.load_vector, Eigen::VectorXd::Zero(body.n_dofs));
}

}  // namespace
