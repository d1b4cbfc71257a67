/*
 * Checks the two uses made of a plug-in's mass, damping and stiffness. One places them as blocks
 * in the global matrices; the other combines them into an effective matrix, split into r- and
 * q-parts, and factors the q-part. The systems helper reads one plug-in system per size pair, so
 * init and initcond have already run when a test begins. The plug-in's matrices are diagonal,
 * which lets the expected values be worked out by hand.
 */
#include "multibody/external/esys_linear_matrices.hpp"

#include <gtest/gtest.h>

#include "esys_test_support.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/external/esys_initialise.hpp"
#include "numerics/log.hpp"

namespace {

using namespace multibody;

// Systems of the test plug-in with the given (NR, NQ): M = diag(1..n),
// C = 0.1 M, K = 10 M.
struct systems {
    // Members are built in this order, ahead of the constructor body, so the log is captured and
    // the plug-in's call record cleared before the first system is read.
    numerics::log_capture quiet;
    esystest::plugin plugin;
    esys_list list;
    newmark_type newmark;
    double time_step = 0.0;

    explicit systems(std::initializer_list<std::pair<int, int>> sizes) {
        init_newmark_constants(newmark, time_step);
        for (const auto& [nr, nq] : sizes) {
            esystest::command_text file("  module k2esys ;\n" + esystest::dll_line() + "  ndata 1 ;\n  data " +
                                        std::to_string(nr) + " " + std::to_string(nq) + " ;\nend ext_sys ;\n");
            EXPECT_TRUE(read_ext_sys_sub_block(file.current, list));
        }
    }
};

// Diagonal matrix with entries factor * first, factor * (first + 1) and so on: diagonal(1, 2, e)
// is diag(e, 2e).
Eigen::MatrixXd diagonal(int first, int n, double factor) {
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) d(i, i) = factor * (first + i);
    return d;
}

TEST(EsysLinearMatrices, PlacesMassDampingAndStiffnessAtEachSystemsOffset) {
    systems s({{1, 1}, {2, 2}});  // NDOF 2 and 4
    // The first ndofs_n rows come before the systems, which follow in list order: the second
    // starts at 5 + 2 = 7 and the total is 5 + 2 + 4 = 11.
    const int ndofs_n = 5, n = 11;
    // Filled with 7 so that any entry the call fails to overwrite shows up.
    Eigen::MatrixXd TM = Eigen::MatrixXd::Constant(n, n, 7.0), G = TM, TK = TM, TK_ELAS = TM;
    place_esys_matrices(s.list, s.newmark, ndofs_n, false, {TM, G, TK, TK_ELAS});

    // Offsets 5 and 7; everything else zero, TK zero throughout.
    Eigen::MatrixXd mass = Eigen::MatrixXd::Zero(n, n);
    mass.block(5, 5, 2, 2) = diagonal(1, 2, 1.0);
    mass.block(7, 7, 4, 4) = diagonal(1, 4, 1.0);
    // Masses are placed unchanged and compare exactly; the factors 0.1 and 10 bring rounding,
    // hence the tolerances below.
    EXPECT_EQ(TM, mass);
    EXPECT_TRUE(G.isApprox(0.1 * mass, 1e-15));
    EXPECT_TRUE(TK_ELAS.isApprox(10.0 * mass, 1e-15));
    EXPECT_TRUE(TK.isZero());

    // update saw time 0 and the initial states, once per system.
    const k2_esys_calls& calls = *s.plugin.calls;
    ASSERT_EQ(calls.n_update, 2);
    EXPECT_EQ(calls.update_instance[0], &s.list.systems[0].instance);
    EXPECT_EQ(calls.update_instance[1], &s.list.systems[1].instance);
    EXPECT_EQ(calls.update_time[0], 0.0);
    EXPECT_EQ(calls.update_q0[1], 0.1);
}

TEST(EsysLinearMatrices, IsolatedBladeAndModelsWithoutSystemsAreLeftAlone) {
    systems one({{2, 1}});
    Eigen::MatrixXd TM = Eigen::MatrixXd::Constant(6, 6, 7.0), G = TM, TK = TM, TK_ELAS = TM;
    place_esys_matrices(one.list, one.newmark, 3, true, {TM, G, TK, TK_ELAS});
    EXPECT_EQ(TM, Eigen::MatrixXd::Constant(6, 6, 7.0));
    EXPECT_EQ(one.plugin.calls->n_update, 0);

    // With an empty list the matrices are not even zeroed, so the 7s remain.
    esys_list none;
    place_esys_matrices(none, one.newmark, 3, false, {TM, G, TK, TK_ELAS});
    EXPECT_EQ(TK, Eigen::MatrixXd::Constant(6, 6, 7.0));
}

TEST(EsysLinearMatrices, EffectiveMatrixBlocks) {
    // E = c_m M + c_c C + K = (c_m + 0.1 c_c + 10) M with the default
    // Newmark constants (beta 0.27, gamma 0.51, dt 0.02).
    systems s({{2, 1}, {0, 2}, {2, 0}});
    const double c_m = 1.0 / (0.27 * 0.02 * 0.02), c_c = 0.51 / (0.27 * 0.02);
    // About 9259.26 + 9.44 + 10 = 9278.70.
    const double e = c_m + 0.1 * c_c + 10.0;
    for (esys_type& esys : s.list.systems) esys_linear_matrices(esys, 0.0, s.newmark);

    const esys_type& mixed = s.list.systems[0];  // NR 2, NQ 1
    EXPECT_TRUE(mixed.A_rr.isApprox(diagonal(1, 2, e), 1e-14));
    EXPECT_TRUE(mixed.A_rq.isZero());
    EXPECT_TRUE(mixed.A_qr.isZero());
    // The q-states follow the r-states, so the single q-state here is the third one, with mass 3.
    EXPECT_NEAR(mixed.A_qq(0, 0), 3.0 * e, 1e-9);
    EXPECT_NEAR(mixed.LU_qq(0, 0), 3.0 * e, 1e-9);
    EXPECT_EQ(mixed.factor_pending, 0);

    const esys_type& q_only = s.list.systems[1];  // NR 0: only the q-block, factored
    EXPECT_TRUE(q_only.A_qq.isApprox(diagonal(1, 2, e), 1e-14));
    EXPECT_TRUE(q_only.A_rr.isZero());
    // Pivots are row numbers counted from 1; a diagonal block needs no exchanges.
    EXPECT_EQ(q_only.pivot_q, (std::vector<int>{1, 2}));

    const esys_type& r_only = s.list.systems[2];  // NQ 0: nothing factored
    EXPECT_TRUE(r_only.A_rr.isApprox(diagonal(1, 2, e), 1e-14));
    EXPECT_EQ(r_only.factor_pending, -1);

    // A later call forms A_rr anew but leaves the factored q-block alone.
    esys_type& again = s.list.systems[0];
    again.A_rr.setZero();
    // A marker: forming the q-block again would replace it with 3e.
    again.A_qq(0, 0) = -1.0;
    esys_linear_matrices(again, 0.0, s.newmark);
    EXPECT_TRUE(again.A_rr.isApprox(diagonal(1, 2, e), 1e-14));
    EXPECT_EQ(again.A_qq(0, 0), -1.0);
}

}  // namespace
