#include "multibody/external/esys_time_integration.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include "multibody/body/newmark.hpp"
#include "multibody/external/esys_linear_matrices.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/spring_chain.hpp"

namespace {

using namespace multibody;

// One chain system of NR + NQ masses read from its sub-block, with the
// Newmark constants of (beta, gamma, dt) and its effective matrix formed.
struct chain {
    const k2_chain_calls* calls = k2test::spring_chain_plugin();
    esys_list list;
    newmark_type newmark;
    esys_type* system = nullptr;

    chain(int nr, int nq, double beta = 0.27, double gamma = 0.51, double dt = 0.02) {
        system = &k2test::add_spring_chain(list, nr, nq);
        newmark.beta = beta;
        newmark.gamma = gamma;
        newmark.deltat = dt;
        double global_step = 0.0;
        init_newmark_constants(newmark, global_step);
        esys_linear_matrices(*system, 0.0, newmark);
    }
};

// The chain's matrices built here from the masses and springs.
struct chain_matrices {
    Eigen::MatrixXd M, C, K;
    explicit chain_matrices(int n) : M(Eigen::MatrixXd::Zero(n, n)), K(Eigen::MatrixXd::Zero(n, n)) {
        for (int i = 1; i <= n; ++i) {
            M(i - 1, i - 1) = k2_chain_mass(i);
            K(i - 1, i - 1) += k2_chain_spring(i);
            if (i >= 2) {
                K(i - 2, i - 2) += k2_chain_spring(i);
                K(i - 2, i - 1) -= k2_chain_spring(i);
                K(i - 1, i - 2) -= k2_chain_spring(i);
            }
        }
        C = k2_chain_alpha * M + k2_chain_beta * K;
    }
    Eigen::MatrixXd effective(const newmark_type& nm) const {
        return 1.0 / (nm.beta * nm.deltat * nm.deltat) * M + nm.gamma / (nm.beta * nm.deltat) * C + K;
    }
};

TEST(EsysTimeIntegration, SolveEqualsADenseSolveOfTheEffectiveMatrix) {
    struct solve_case {
        int nr, nq, nrhs, ld;
    };
    // Both kinds of states (block elimination), the work arrays grown past
    // their 6 columns, wider leading dimensions, r-states only, q-states only.
    const std::vector<solve_case> cases = {{2, 3, 1, 5}, {2, 3, 8, 5}, {2, 3, 3, 7}, {0, 3, 2, 3},
                                           {4, 0, 2, 6}, {1, 1, 1, 2}};
    for (const solve_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "NR " << c.nr << " NQ " << c.nq << " nrhs " << c.nrhs);
        chain s(c.nr, c.nq);
        const int n = c.nr + c.nq;
        const Eigen::MatrixXd E = chain_matrices(n).effective(s.newmark);
        Eigen::MatrixXd B = Eigen::MatrixXd::Zero(c.ld, c.nrhs);
        for (int j = 0; j < c.nrhs; ++j)
            for (int i = 0; i < n; ++i) B(i, j) = std::sin(1.0 + i + 3.0 * j) * 1.0e4;
        Eigen::MatrixXd X = Eigen::MatrixXd::Constant(c.ld, c.nrhs, 99.0);
        esys_solve(*s.system, c.nrhs, B.data(), c.ld, X.data(), c.ld);
        const Eigen::MatrixXd expected = E.partialPivLu().solve(B.topRows(n));
        EXPECT_LE((X.topRows(n) - expected).cwiseAbs().maxCoeff(), 1e-12 * expected.cwiseAbs().maxCoeff());
        // Rows past NDOF are not written.
        if (c.ld > n) {
            EXPECT_EQ(X.bottomRows(c.ld - n), Eigen::MatrixXd::Constant(c.ld - n, c.nrhs, 99.0));
        }
        EXPECT_EQ(s.system->nrhs_capacity, c.nr > 0 && c.nq > 0 ? std::max(6, c.nrhs) : 6);
    }
}

TEST(EsysTimeIntegration, SolveKeepsTheSchurComplementButRefactorsAnROnlySystem) {
    // With both kinds of states the first solve's complement is used again
    // after A_rr changes; with r-states only the new A_rr counts at once.
    chain both(2, 3);
    const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(5, 1.0, 5.0);
    Eigen::VectorXd first(5), second(5);
    esys_solve(*both.system, 1, b.data(), 5, first.data(), 5);
    both.system->A_rr *= 2.0;
    esys_solve(*both.system, 1, b.data(), 5, second.data(), 5);
    EXPECT_EQ(first, second);

    chain only_r(3, 0);
    const Eigen::MatrixXd E = chain_matrices(3).effective(only_r.newmark);
    Eigen::VectorXd x(3);
    only_r.system->A_rr = 2.0 * E;
    esys_solve(*only_r.system, 1, b.data(), 3, x.data(), 3);
    EXPECT_TRUE(x.isApprox(0.5 * E.partialPivLu().solve(b.head(3)), 1e-12));

    // Nothing to solve for a system without states.
    chain none(0, 0);
    double y = 7.0;
    esys_solve(*none.system, 1, b.data(), 1, &y, 1);
    EXPECT_EQ(y, 7.0);
}

TEST(EsysTimeIntegration, SolveBeforeTheMatricesAreSetUpStops) {
    // A system with q-states whose A_qq was never factored: the solve stops
    // with its own line instead of reading factors that do not exist.
    esys_list list;
    esys_type& system = k2test::add_spring_chain(list, 1, 2, 3, "pump");
    ASSERT_NE(system.factor_pending, 0);
    const Eigen::VectorXd b = Eigen::VectorXd::Ones(3);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(3);
    numerics::log_capture log;
    EXPECT_THROW(esys_solve(system, 1, b.data(), 3, x.data(), 3), numerics::model_error);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               " *** ERROR *** External system pump solved before its matrices were set up"});
    EXPECT_EQ(x, Eigen::VectorXd::Zero(3));
}

TEST(EsysTimeIntegration, PredictorResidualAndIncrement) {
    chain s(2, 3, 0.25, 0.5, 0.01);
    esys_type& e = *s.system;
    e.q << 1, 2, 3, 4, 5;
    e.qdot << -1, 0, 1, 2, 3;
    e.qddot << 10, 20, 30, 40, 50;
    esys_predict_states(e, s.newmark);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(e.q_pred(i), e.q(i) + 0.01 * e.qdot(i) + 0.0001 * 0.25 * e.qddot(i));
        EXPECT_DOUBLE_EQ(e.qdot_pred(i), e.qdot(i) + 0.005 * e.qddot(i));
    }

    // The plug-in receives the constraint forces and returns M a + C v + K q.
    e.constraint_force.setConstant(-3.5);
    esys_residual(e);
    EXPECT_EQ(s.calls->residual_entry0, -3.5);
    const chain_matrices m(5);
    EXPECT_TRUE(e.residual_vector.isApprox(m.M * e.qddot + m.C * e.qdot + m.K * e.q, 1e-14));

    // Without a residual procedure the constraint forces stay.
    e.residual_proc = nullptr;
    esys_residual(e);
    EXPECT_EQ(e.residual_vector, Eigen::VectorXd::Constant(5, -3.5));

    const Eigen::VectorXd q0 = e.q;
    e.dq << 1, -1, 2, -2, 4;
    esys_advance_states(e, 0.0);
    EXPECT_EQ(e.q, q0);
    esys_advance_states(e, 0.5);
    EXPECT_EQ(e.q, q0 + 0.5 * e.dq);
}

// Free vibration of the chain (NR 2, NQ 3) from its initial displacements,
// integrated to t_end by predict, residual, solve and advance; the largest
// deviation from the modal solution at the times of the coarsest step.
double free_vibration_error(double beta, double gamma, double dt, double t_end, double coarse_dt) {
    chain s(2, 3, beta, gamma, dt);
    esys_type& e = *s.system;
    const chain_matrices m(5);
    // Start from rest at the initial displacements with their accelerations.
    const Eigen::VectorXd q0 = e.q;
    e.qdot.setZero();
    e.qddot = -m.M.ldlt().solve(m.K * q0);

    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> modes(m.K, m.M);
    const Eigen::MatrixXd& phi = modes.eigenvectors();  // M-orthonormal
    const Eigen::VectorXd eta0 = phi.transpose() * m.M * q0;
    const auto exact = [&](double t) {
        Eigen::VectorXd eta(5);
        for (int i = 0; i < 5; ++i) {
            const double w = std::sqrt(modes.eigenvalues()(i));
            const double zeta = 0.5 * (k2_chain_alpha / w + k2_chain_beta * w);
            const double wd = w * std::sqrt(1.0 - zeta * zeta);
            eta(i) = std::exp(-zeta * w * t) * eta0(i) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
        }
        return Eigen::VectorXd(phi * eta);
    };

    const int steps = static_cast<int>(std::lround(t_end / dt));
    const int stride = static_cast<int>(std::lround(coarse_dt / dt));
    double error = 0.0;
    for (int step = 1; step <= steps; ++step) {
        esys_predict_states(e, s.newmark);
        e.q = e.q_pred;
        e.qdot = e.qdot_pred;
        e.qddot.setZero();
        for (int iteration = 0; iteration < 2; ++iteration) {
            e.constraint_force.setZero();
            esys_residual(e);
            e.rhs = e.constraint_force + e.residual_vector;
            esys_solve(e, 1, e.rhs.data(), e.NDOF, e.solution.data(), e.NDOF);
            e.dq = -e.solution;
            esys_advance_states(e, 1.0);
            e.qddot = (e.q - e.q_pred) * s.newmark.inv_beta_dt2;
            e.qdot = e.qdot_pred + s.newmark.gamma_dt * e.qddot;
        }
        if (step % stride == 0) error = std::max(error, (e.q - exact(step * dt)).cwiseAbs().maxCoeff());
    }
    // The second iteration of a linear system changes nothing: converged.
    esys_residual(e);
    EXPECT_LE(e.residual_vector.cwiseAbs().maxCoeff(), 1e-9 * (m.K * q0).cwiseAbs().maxCoeff());
    return error;
}

TEST(EsysTimeIntegration, FreeVibrationOfTheChainConvergesToTheModalSolution) {
    const double t_end = 0.5, dt = 0.004;
    // Average acceleration: second order.
    const double e1 = free_vibration_error(0.25, 0.5, dt, t_end, dt);
    const double e2 = free_vibration_error(0.25, 0.5, dt / 2, t_end, dt);
    const double e3 = free_vibration_error(0.25, 0.5, dt / 4, t_end, dt);
    EXPECT_LT(e1, 0.1 * 0.05);  // small against the initial displacements (0.01 .. 0.05 m)
    EXPECT_NEAR(e1 / e2, 4.0, 0.4);
    EXPECT_NEAR(e2 / e3, 4.0, 0.4);
    // The damped defaults (gamma 0.51, beta 0.27): at least first order.
    const double d1 = free_vibration_error(0.27, 0.51, dt, t_end, dt);
    const double d2 = free_vibration_error(0.27, 0.51, dt / 2, t_end, dt);
    const double d3 = free_vibration_error(0.27, 0.51, dt / 4, t_end, dt);
    EXPECT_GE(d1 / d2, 2.0);
    EXPECT_GE(d2 / d3, 2.0);
}

}  // namespace
