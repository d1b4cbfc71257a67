#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include "computation/system/drive_train_fixture.hpp"
#include "numerics/log.hpp"
#include "support/random_matrix.hpp"

namespace computation {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using cplx = std::complex<double>;

using k2test::random_matrix;

using testing::drive_train;
using testing::wired_model;

TEST(closedloop_matrices_test, rigid_drive_train) {
    drive_train t;
    const double kp = 0.02, ki = 0.01;
    const MatrixXd& a = t.close(kp, ki);
    EXPECT_FALSE(t.flags.abort.load());
    ASSERT_EQ(a.rows(), 3);
    // det(sI - A_cl) = s (J s^2 - a1 s - a0) / J with a1 = q_w + q_t Kp + P/W^2
    // and a0 = q_t Ki.
    const double a1 = t.q_w + t.q_t * kp + t.power / (t.speed * t.speed), a0 = t.q_t * ki;
    for (cplx s : {cplx(0.0, 0.3), cplx(1.0, 2.0), cplx(-0.5, 0.1)}) {
        const cplx det = (s * Eigen::MatrixXcd::Identity(3, 3) - a.cast<cplx>()).determinant();
        const cplx expected = s * (t.J * s * s - a1 * s - a0) / t.J;
        EXPECT_NEAR(std::abs(det - expected), 0.0, 1e-10 * std::abs(expected)) << s;
    }
    // The wind reaches the speed only through the open loop.
    EXPECT_DOUBLE_EQ((*t.system.closedloop.Bv_ase)(1, 0), t.q_v / t.J);

    // No path from the controller's outputs to its inputs (D = 0): W = I, the
    // signal rows are [C_in, 0] and [Dc C_in, Cc].
    const auto& cl = t.system.closedloop;
    const controller_matrices& cm = t.system.controller;
    MatrixXd c_ase(4, 3);
    c_ase << t.om.C->row(0), 0, t.om.C->row(1), 0, *cm.Dc * *t.om.C, *cm.Cc;
    EXPECT_EQ(*cl.C_ase, c_ase);
    EXPECT_EQ(*cl.D_ase, MatrixXd::Zero(4, 2));

    // Gains placed for the pole pair (w, zeta): roots 0 and -zeta w +- i w sqrt(1 - zeta^2).
    const double w = 0.6, zeta = 0.7;
    const double kp_placed = (-2.0 * zeta * w * t.J - t.q_w - t.power / (t.speed * t.speed)) / t.q_t;
    const double ki_placed = -w * w * t.J / t.q_t;
    Eigen::EigenSolver<MatrixXd> eig(t.close(kp_placed, ki_placed));
    std::vector<cplx> roots(eig.eigenvalues().begin(), eig.eigenvalues().end());
    std::sort(roots.begin(), roots.end(), [](cplx x, cplx y) { return x.imag() < y.imag(); });
    const std::vector<cplx> expected{{-zeta * w, -w * std::sqrt(1 - zeta * zeta)}, {0.0, 0.0},
                                     {-zeta * w, w * std::sqrt(1 - zeta * zeta)}};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(roots[i] - expected[i]), 0.0, 1e-9) << roots[i];
}

// Every closed-loop matrix against the open loop and the controller solved
// together for random states and inputs, with algebraic loops through D and Dc
// and wiring in a shuffled order.
TEST(closedloop_matrices_test, loop_equations) {
    std::mt19937 rng(4711);
    const int n = 4, nc = 2, nu = 3, ny = 3, ns = 2, nl = 3 * ns;
    linear_model model = wired_model(nu, ny, ns, {3, 1}, {2, 3}, nc);
    openloop_matrices om;
    allocate_openloop_matrices(om, false, n, 2, model.dimensions);
    for (auto* m : {&om.A, &om.B, &om.Bv, &om.Bv_loc_v, &om.C, &om.D, &om.Dv, &om.Dv_loc_v})
        **m = random_matrix(rng, (*m)->rows(), (*m)->cols());
    controller_matrices cm;
    cm.Ac = random_matrix(rng, nc, nc);
    cm.Bc = random_matrix(rng, nc, 2);
    cm.Cc = random_matrix(rng, 2, nc);
    cm.Dc = 0.5 * random_matrix(rng, 2, 2);
    closedloop_matrices cl;
    run_flags flags;
    setup_closedloop_matrices(model, om, cm, cl, flags);
    ASSERT_FALSE(flags.abort.load());

    const VectorXd x = random_matrix(rng, n, 1), xc = random_matrix(rng, nc, 1), u = random_matrix(rng, nu, 1),
                   v = random_matrix(rng, 3, 1), vl = random_matrix(rng, nl, 1);
    // Unknowns y (model outputs) and u_c (controller outputs):
    //   y - D S^T u_c = C x + D u + Dv v + Dvl vl,  u_c - Dc y_c = Cc xc.
    MatrixXd s = MatrixXd::Zero(2, nu);
    s(0, 1) = s(1, 2) = 1.0;
    MatrixXd pick = MatrixXd::Zero(2, ny);
    pick(0, 2) = pick(1, 0) = 1.0;
    MatrixXd lhs(ny + 2, ny + 2);
    lhs << MatrixXd::Identity(ny, ny), -*om.D * s.transpose(), -*cm.Dc * pick, MatrixXd::Identity(2, 2);
    VectorXd rhs(ny + 2);
    rhs << *om.C * x + *om.D * u + *om.Dv * v + *om.Dv_loc_v * vl, *cm.Cc * xc;
    const VectorXd sol = lhs.partialPivLu().solve(rhs);
    const VectorXd y = sol.head(ny), uc = sol.tail(2), yc = pick * y;

    VectorXd xcl(n + nc);
    xcl << x, xc;
    VectorXd xdot(n + nc), signals(4);
    xdot << *om.A * x + *om.B * (u + s.transpose() * uc) + *om.Bv * v + *om.Bv_loc_v * vl, *cm.Ac * xc + *cm.Bc * yc;
    signals << yc, uc;
    const double tol = 1e-12;
    EXPECT_LT((*cl.A_ase * xcl + *cl.B_ase * u + *cl.Bv_ase * v + *cl.Bv_loc_v_ase * vl - xdot).norm(), tol);
    EXPECT_LT((*cl.C_ase * xcl + *cl.D_ase * u + *cl.Dv_ase * v + *cl.Dv_loc_v_ase * vl - signals).norm(), tol);
    EXPECT_LT((*cl.E_ase * xcl + *cl.F_ase * u + *cl.Fv_ase * v + *cl.Fv_loc_v_ase * vl - y).norm(), tol);

    // Dc = 0 and the first two model inputs driven: K = 0, Q1 the first two
    // columns of B.
    linear_model direct = wired_model(nu, ny, ns, {3, 1}, {1, 2}, nc);
    cm.Dc->setZero();
    setup_closedloop_matrices(direct, om, cm, cl, flags);
    MatrixXd c_in(2, n);
    c_in << om.C->row(2), om.C->row(0);
    MatrixXd q2(2, 2);
    q2 << om.D->row(2).head(2), om.D->row(0).head(2);
    MatrixXd a_ase(n + nc, n + nc);
    a_ase << *om.A, om.B->leftCols(2) * *cm.Cc, *cm.Bc * c_in, *cm.Ac + *cm.Bc * q2 * *cm.Cc;
    EXPECT_LT((*cl.A_ase - a_ase).norm(), tol);
    EXPECT_EQ(*cl.F_ase, *om.D);
    MatrixXd e_ase(ny, n + nc);
    e_ase << *om.C, om.D->leftCols(2) * *cm.Cc;
    EXPECT_LT((*cl.E_ase - e_ase).norm(), tol);
}

TEST(closedloop_matrices_test, singular_loop_and_release) {
    // The controller output feeds its own input with gain 1 (D = 1, Dc = 1).
    linear_model model = wired_model(1, 1, 1, {1}, {1}, 0);
    openloop_matrices om;
    allocate_openloop_matrices(om, false, 2, 1, model.dimensions);
    om.A->setIdentity();
    (*om.D)(0, 0) = 1.0;
    controller_matrices cm;
    cm.Ac = MatrixXd(0, 0);
    cm.Bc = MatrixXd(0, 1);
    cm.Cc = MatrixXd(1, 0);
    cm.Dc = MatrixXd::Ones(1, 1);
    closedloop_matrices cl;
    run_flags flags;
    numerics::log_capture capture;
    setup_closedloop_matrices(model, om, cm, cl, flags);
    EXPECT_TRUE(flags.abort.load());
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{" ERROR in setup of closed loop matrices with DLINRG, INFO =   1"}));
    EXPECT_EQ(*cl.A_ase, MatrixXd::Zero(2, 2));
    EXPECT_EQ(cl.Bv_loc_v_ase->cols(), 3);
    EXPECT_EQ(cl.C_ase->rows(), 2);

    deallocate_closedloop_matrices(cl);
    deallocate_closedloop_matrices(cl);
    EXPECT_FALSE(cl.A_ase || cl.Fv_loc_v_ase);
}

}  // namespace
}  // namespace computation
