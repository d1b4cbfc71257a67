/*
 * Checks that quasi-steady aerodynamic states can be eliminated from an open-loop state-space
 * model without changing its steady behaviour. The tests build a seeded random system with
 * make_open_loop, keep a copy of it, let reduce_aero_states_openloop_matrices rewrite the matrices
 * in place, and compare the result with the copy. The comparisons use steady gains, a dense
 * formation of the partitioned equations, and eigenvalues in the limit of fast aerodynamics. The
 * remaining tests cover outputs that see kept states only, a model without inputs and outputs, and
 * an eliminated block that cannot be inverted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include "computation/model/linear_model_fixture.hpp"
#include "computation/system/model_reduction.hpp"
#include "computation/system/model_total_system.hpp"
#include "numerics/log.hpp"
#include "support/random_matrix.hpp"

namespace computation {
namespace {

using Eigen::MatrixXd;

// Each structural degree of freedom gives two states, a position and a velocity, so n_struct = 3
// adds six. The local wind matrices have three columns per section, here 3 * 2 = 6.
constexpr int n_struct = 3, n_ds = 8, n_u = 2, n_y = 3, n_sections = 2;

// A stable open-loop system over inflow, dynamic-stall and structural states
// filled from a seeded generator: aerodynamic lags of time constants 0.3 .. 1
// (rows of the aerodynamic states divided by eps_aero), three lightly damped
// structural modes and weak couplings. Input 1 is a load on the structure
// only, input 2 a flap acting on the inflow states (or the dynamic-stall ones
// without inflow states).
struct open_loop {
    openloop_matrices om;
    linear_model_dimensions dims;
    int n_infl = 0;
    // States are ordered inflow, dynamic stall, structural positions, structural velocities. With
    // 4 inflow states n() is 4 + 8 + 6 = 18, without them 14.
    int n() const { return n_infl + n_ds + 2 * n_struct; }
};

// The same arguments give the same system, which lets tests build two equal models or vary
// eps_aero alone.
open_loop make_open_loop(int n_infl, double eps_aero = 1.0, unsigned seed = 2718) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // All draws share one generator, so reordering or inserting a draw changes the matrices filled
    // after it.
    const auto random = [&](Eigen::Index r, Eigen::Index c) { return k2test::random_matrix(rng, r, c); };
    open_loop s;
    s.n_infl = n_infl;
    s.dims.ndim_u = n_u;
    s.dims.ndim_y = n_y;
    s.dims.naerosections = n_sections;
    // na counts the aerodynamic states and ov is the first velocity row: 12 and 15 with four
    // inflow states.
    const int na = n_infl + n_ds, n = s.n(), ov = na + n_struct;
    allocate_openloop_matrices(s.om, false, n, n_struct, s.dims);
    MatrixXd& a = *s.om.A;
    a.topLeftCorner(na, na) = 0.05 * random(na, na);
    // A draw u in [-1, 1) gives a diagonal between -1 and -3.3; u = 0 gives -2.15, a time constant
    // of about 0.47.
    for (int i = 0; i < na; ++i) a(i, i) = -(1.0 + 2.3 * (u(rng) + 1.0) / 2.0);
    a.topRightCorner(na, 2 * n_struct) = 0.5 * random(na, 2 * n_struct);
    // Scales the coupling to the structure together with the aerodynamic block. In A_ee^-1 A_ek
    // the factor 1/eps_aero cancels, so the condensed A does not depend on it.
    a.topRows(na) /= eps_aero;
    for (int i = 0; i < n_struct; ++i) {
        a(na + i, ov + i) = 1.0;
        // Frequencies are 2, 5 and 8. The damping entry -0.1 w equals -2 zeta w with zeta = 0.05,
        // and the position row only passes on the velocity.
        const double w = 2.0 + 3.0 * i;
        a(ov + i, na + i) = -w * w;
        a(ov + i, ov + i) = -0.1 * w;
    }
    a.block(ov, 0, n_struct, na) = 0.1 * random(n_struct, na);
    // Added, not assigned: the diagonal of this block already holds the stiffness -w^2.
    a.block(ov, na, n_struct, n_struct) += 0.2 * random(n_struct, n_struct);
    // Only velocity rows are filled. The recovery check of the first test relies on this load
    // having no entry in an aerodynamic row.
    s.om.B->block(ov, 0, n_struct, 1) = random(n_struct, 1);
    s.om.B->block(0, 1, n_infl > 0 ? n_infl : n_ds, 1) = random(n_infl > 0 ? n_infl : n_ds, 1) / eps_aero;
    *s.om.Bv = random(n, 3);
    *s.om.Bv_loc_v = random(n, 3 * n_sections);
    *s.om.C = random(n_y, n);
    *s.om.D = random(n_y, n_u);
    *s.om.Dv = random(n_y, 3);
    *s.om.Dv_loc_v = random(n_y, 3 * n_sections);
    *s.om.VtMtotV = random(n_struct, n_struct);
    *s.om.VtCtotV = random(n_struct, n_struct);
    *s.om.VtKtotV = random(n_struct, n_struct);
    return s;
}

// Computes eigenvalues only (the false skips the eigenvectors) and sorts them by magnitude, so the
// slow ones come first.
std::vector<std::complex<double>> eigenvalues(const MatrixXd& a) {
    Eigen::EigenSolver<MatrixXd> es(a, false);
    std::vector<std::complex<double>> w(es.eigenvalues().data(), es.eigenvalues().data() + a.rows());
    std::sort(w.begin(), w.end(), [](auto x, auto y) { return std::abs(x) < std::abs(y); });
    return w;
}

// The steady response y = (D - C A^-1 X) u of each input family.
std::vector<MatrixXd> static_gains(const openloop_matrices& om) {
    // Setting dx/dt = 0 gives x = -A^-1 X u, which needs an invertible A. One factorisation serves
    // the three input families.
    const Eigen::PartialPivLU<MatrixXd> lu(*om.A);
    return {*om.D - *om.C * lu.solve(*om.B), *om.Dv - *om.C * lu.solve(*om.Bv),
            *om.Dv_loc_v - *om.C * lu.solve(*om.Bv_loc_v)};
}

// Both ends are included: range(1, 4) is 1, 2, 3, 4. The lists use the 1-based state numbers that
// the reduction reports.
std::vector<int> range(int first, int last) {
    std::vector<int> r;
    for (int p = first; p <= last; ++p) r.push_back(p);
    return r;
}

// Appends to its own copy of a and keeps the order, so range(1, 4) + range(13, 18) stays ascending
// across the gap left by eliminated states.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(aero_state_condensation_test, elimination_over_inflow_model_and_airfoil_flag) {
    struct row {
        int inflow_model;
        bool qs_airfoil;
        int n_infl;
        std::vector<int> eliminated, kept;
    };
    const int ns = 2 * n_struct;
    // Inflow model 1 eliminates the inflow states and the airfoil flag the dynamic-stall states.
    // The rows that eliminate nothing must follow the others, because they check that earlier
    // lists survive; their kept list is never compared.
    const std::vector<row> table = {
        {1, true, 4, range(1, 12), range(13, 12 + ns)},
        {1, false, 4, range(1, 4), range(5, 12 + ns)},
        {2, true, 4, range(5, 12), range(1, 4) + range(13, 12 + ns)},
        {0, true, 0, range(1, 8), range(9, 8 + ns)},
        {2, false, 4, {}, {}},
        {0, false, 0, {}, {}},
    };
    // Shared by all rows on purpose, so that a call with nothing to eliminate meets the lists of
    // the previous elimination.
    quasi_steady_states qs;
    for (const row& r : table) {
        SCOPED_TRACE("inflow model " + std::to_string(r.inflow_model) + (r.qs_airfoil ? ", quasi-steady airfoil" : ""));
        open_loop s = make_open_loop(r.n_infl);
        const openloop_matrices full = s.om;
        // The steady response compared below describes a settled state only if all poles lie in
        // the left half-plane; this also rules out a singular A.
        for (const auto& p : eigenvalues(*full.A)) ASSERT_LT(p.real(), 0.0);
        const quasi_steady_states before = qs;
        run_flags flags;
        numerics::log_capture capture;
        reduce_aero_states_openloop_matrices(s.om, qs, n_struct, n_ds, r.n_infl, false, r.qs_airfoil, r.inflow_model,
                                             s.dims, flags);
        EXPECT_FALSE(flags.abort.load());
        EXPECT_TRUE(capture.lines().empty());
        // The two counts are refreshed even when nothing is eliminated, unlike the index lists and
        // the recovery matrix.
        EXPECT_EQ(qs.naerostates_qs, static_cast<int>(r.eliminated.size()));
        EXPECT_EQ(qs.nstates_kept, s.n() - qs.naerostates_qs);

        linear_model model = testing::make_linear_model({{}, {}, {}});
        total_system_settings settings;
        settings.quasi_steady_airfoil = r.qs_airfoil;
        settings.inflow_model = r.inflow_model;
        total_system system;
        // The dimensions of the total system are derived separately from the same settings and
        // must arrive at the state count the reduction leaves.
        setup_total_system_dims(model, system, n_struct, n_ds, r.n_infl, settings, flags);
        EXPECT_EQ(s.om.A->rows(), model.dimensions.n_states);

        // These products are sized by structural degrees of freedom, not by states, so the
        // elimination must leave them bit for bit equal.
        for (const auto* m : {&s.om.VtMtotV, &s.om.VtCtotV, &s.om.VtKtotV}) ASSERT_TRUE(m->has_value());
        EXPECT_EQ(*s.om.VtMtotV, *full.VtMtotV);
        EXPECT_EQ(*s.om.VtCtotV, *full.VtCtotV);
        EXPECT_EQ(*s.om.VtKtotV, *full.VtKtotV);

        if (r.eliminated.empty()) {
            // Nothing to do: the matrices and the last elimination's lists stay.
            EXPECT_EQ(*s.om.A, *full.A);
            EXPECT_EQ(*s.om.C, *full.C);
            EXPECT_EQ(*s.om.D, *full.D);
            EXPECT_EQ(qs.qs_state_index, before.qs_state_index);
            EXPECT_EQ(qs.kept_state_index, before.kept_state_index);
            EXPECT_EQ(qs.qs_state_recovery, before.qs_state_recovery);
            continue;
        }
        EXPECT_EQ(qs.qs_state_index, r.eliminated);
        EXPECT_EQ(qs.kept_state_index, r.kept);

        // The steady response to every input family is that of the full model.
        const auto g_full = static_gains(full), g = static_gains(s.om);
        for (std::size_t f = 0; f < g.size(); ++f) {
            EXPECT_LE((g[f] - g_full[f]).norm(), 1e-10 * g_full[f].norm()) << "input family " << f;
        }
        EXPECT_GT((*s.om.Dv - *full.Dv).norm(), 1e-3);  // the eliminated outputs moved into the feed-through

        // Input 1 acts on kept states only: the recovery gives the eliminated
        // part of the full steady state from its kept part.
        const Eigen::VectorXd x = -Eigen::PartialPivLU<MatrixXd>(*full.A).solve(full.B->col(0));
        Eigen::VectorXd xe(qs.naerostates_qs), xk(qs.nstates_kept);
        // The lists are 1-based and Eigen indices 0-based, hence the - 1.
        for (int i = 0; i < qs.naerostates_qs; ++i) xe(i) = x(r.eliminated[static_cast<std::size_t>(i)] - 1);
        for (int i = 0; i < qs.nstates_kept; ++i) xk(i) = x(r.kept[static_cast<std::size_t>(i)] - 1);
        ASSERT_EQ(qs.qs_state_recovery.rows(), qs.naerostates_qs);
        ASSERT_EQ(qs.qs_state_recovery.cols(), qs.nstates_kept);
        // The recovery matrix is A_ee^-1 A_ek without the minus sign, so x_e = -R x_k and the sum
        // vanishes up to rounding.
        EXPECT_LE((xe + qs.qs_state_recovery * xk).norm(), 1e-10 * x.norm());
    }
}

// The eliminated block of the turbine falls apart into small groups of
// coupled states (a section's states); the condensation inverts it group by
// group and forms only the rows the eliminated states drive. Against the
// condensed matrices formed straight from the partitioned full matrices with
// a dense inverse, for groups scattered over the eliminated states, a dense
// block, and a kept structural row that no eliminated state drives.
TEST(aero_state_condensation_test, grouped_elimination_equals_the_dense_formation) {
    // Eliminated positions 0..11 (inflow 0..3, dynamic stall 4..11).
    const std::vector<std::vector<int>> scattered{{0, 5, 9}, {1}, {2, 3, 11}, {4, 6}, {7, 8, 10}};
    std::vector<int> all(12);
    for (int i = 0; i < 12; ++i) all[static_cast<std::size_t>(i)] = i;
    for (const auto& groups : {scattered, std::vector<std::vector<int>>{all}}) {
        open_loop s = make_open_loop(4);
        MatrixXd& a = *s.om.A;
        std::vector<int> group_of(12);
        // Inverts the group lists into a group number per state, so the next loop can tell whether
        // two states belong together.
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (const int i : groups[g]) group_of[static_cast<std::size_t>(i)] = static_cast<int>(g);
        // Removes couplings between different groups: state 5 keeps those with 0 and 9 but loses
        // the one with 4. The single group of all twelve states loses nothing and stays dense.
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 12; ++i)
                if (group_of[static_cast<std::size_t>(i)] != group_of[static_cast<std::size_t>(j)]) a(i, j) = 0.0;
        const int ov = 12 + n_struct;
        a.block(ov + 1, 0, 1, 12).setZero();  // the second velocity row sees no eliminated state
        const openloop_matrices full = s.om;

        quasi_steady_states qs;
        run_flags flags;
        // Inflow model 1 with the quasi-steady airfoil eliminates the first twelve states, so the
        // reference below can cut the matrices at one row and column.
        reduce_aero_states_openloop_matrices(s.om, qs, n_struct, n_ds, 4, false, true, 1, s.dims, flags);
        ASSERT_FALSE(flags.abort.load());

        const Eigen::Index ne = 12, nk = full.A->rows() - ne;
        // From 0 = A_ee x_e + A_ek x_k + B_e u follows x_e = -A_ee^-1 (A_ek x_k + B_e u).
        // Inserting this into the kept rows and the outputs gives the expected expressions below.
        const MatrixXd inv = full.A->topLeftCorner(ne, ne).inverse();
        const auto e = [&](const MatrixXd& m) { return MatrixXd(m.topRows(ne)); };
        const auto k = [&](const MatrixXd& m) { return MatrixXd(m.bottomRows(nk)); };
        const MatrixXd a_ek = full.A->topRightCorner(ne, nk), a_ke = full.A->bottomLeftCorner(nk, ne);
        const MatrixXd c_e = full.C->leftCols(ne), c_k = full.C->rightCols(nk);
        const std::vector<std::pair<MatrixXd, MatrixXd>> pairs{
            {*s.om.A, full.A->bottomRightCorner(nk, nk) - a_ke * inv * a_ek},
            {*s.om.B, k(*full.B) - a_ke * inv * e(*full.B)},
            {*s.om.Bv, k(*full.Bv) - a_ke * inv * e(*full.Bv)},
            {*s.om.Bv_loc_v, k(*full.Bv_loc_v) - a_ke * inv * e(*full.Bv_loc_v)},
            {*s.om.C, c_k - c_e * inv * a_ek},
            {*s.om.D, *full.D - c_e * inv * e(*full.B)},
            {*s.om.Dv, *full.Dv - c_e * inv * e(*full.Bv)},
            {*s.om.Dv_loc_v, *full.Dv_loc_v - c_e * inv * e(*full.Bv_loc_v)},
            {qs.qs_state_recovery, inv * a_ek}};
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto& [got, expected] = pairs[i];
            // Shapes are asserted first because the subtraction below needs equal sizes.
            ASSERT_EQ(got.rows(), expected.rows()) << i;
            ASSERT_EQ(got.cols(), expected.cols()) << i;
            EXPECT_LE((got - expected).norm(), 1e-12 * expected.norm()) << "matrix " << i;
        }
        // The undriven row is the full model's row.
        EXPECT_EQ(MatrixXd(s.om.A->row(ov + 1 - ne)), MatrixXd(full.A->block(ov + 1, ne, 1, nk)));
    }
}

TEST(aero_state_condensation_test, condensed_eigenvalues_approach_the_slow_ones_of_the_full_model) {
    // Aerodynamic lags of time constant O(eps): the condensed system does not
    // depend on eps; the slow eigenvalues of the full model tend to its
    // eigenvalues with an error O(eps).
    std::vector<std::complex<double>> condensed;
    std::vector<double> error_over_eps;
    for (const double eps : {1e-2, 1e-3, 1e-4}) {
        open_loop s = make_open_loop(4, eps);
        // With eps = 1e-2 the aerodynamic diagonal is already -100 to -330 against structural
        // frequencies up to 8, so the first six sorted values are the structural ones.
        const auto full = eigenvalues(*s.om.A);
        run_flags flags;
        quasi_steady_states qs;
        reduce_aero_states_openloop_matrices(s.om, qs, n_struct, n_ds, 4, false, true, 1, s.dims, flags);
        ASSERT_EQ(s.om.A->rows(), 2 * n_struct);
        const auto w = eigenvalues(*s.om.A);
        // The result for the first eps is the reference that the later ones must reproduce.
        if (condensed.empty()) condensed = w;
        double err = 0.0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_NEAR(std::abs(w[i] - condensed[i]), 0.0, 1e-9 * std::abs(condensed[i]));
            double nearest = INFINITY;
            for (std::size_t j = 0; j < 2 * n_struct; ++j) nearest = std::min(nearest, std::abs(full[j] - w[i]));
            err = std::max(err, nearest);
        }
        error_over_eps.push_back(err / eps);
    }
    // An error proportional to eps gives a constant ratio. One growing like sqrt(eps) would give
    // 10 at 1e-2 against 100 at 1e-4, a factor 0.1 that fails the lower bound; one like eps^2
    // would exceed the upper bound.
    for (const double c : error_over_eps) {
        EXPECT_GT(c, 0.2 * error_over_eps.back());
        EXPECT_LT(c, 5.0 * error_over_eps.back());
        EXPECT_LT(c, 100.0);
    }
}

TEST(aero_state_condensation_test, outputs_of_kept_states_only_keep_c_and_d) {
    open_loop s = make_open_loop(4);
    // With C_e = 0 the corrections to C and to the feed-through matrices are exactly zero, which
    // is why the checks compare without a tolerance.
    s.om.C->leftCols(12).setZero();
    const openloop_matrices full = s.om;
    run_flags flags;
    quasi_steady_states qs;
    reduce_aero_states_openloop_matrices(s.om, qs, n_struct, n_ds, 4, false, true, 1, s.dims, flags);
    EXPECT_EQ(*s.om.C, full.C->rightCols(2 * n_struct));
    EXPECT_EQ(*s.om.D, *full.D);
    EXPECT_EQ(*s.om.Dv, *full.Dv);
    EXPECT_EQ(*s.om.Dv_loc_v, *full.Dv_loc_v);
}

TEST(aero_state_condensation_test, without_inputs_and_outputs_only_a_is_condensed) {
    open_loop with_io = make_open_loop(4), s = make_open_loop(4);
    // Allocates again with the flag that leaves out inputs and outputs, then takes over the other
    // model's A so that both reductions start from the same matrix.
    allocate_openloop_matrices(s.om, true, s.n(), n_struct, s.dims);
    *s.om.A = *with_io.om.A;
    run_flags flags;
    quasi_steady_states qs;
    // The airfoil flag is off here, so only the four inflow states are eliminated.
    reduce_aero_states_openloop_matrices(with_io.om, qs, n_struct, n_ds, 4, false, false, 1, with_io.dims, flags);
    reduce_aero_states_openloop_matrices(s.om, qs, n_struct, n_ds, 4, true, false, 1, s.dims, flags);
    EXPECT_FALSE(flags.abort.load());
    EXPECT_EQ(*s.om.A, *with_io.om.A);
    for (const auto* m : {&s.om.B, &s.om.Bv, &s.om.Bv_loc_v, &s.om.C, &s.om.D, &s.om.Dv, &s.om.Dv_loc_v})
        EXPECT_FALSE(m->has_value());
}

TEST(aero_state_condensation_test, singular_eliminated_block_leaves_the_system_uncondensed) {
    // Two ways to fail: a zero column is reported as INFO 1, a NaN column as INFO -1.
    for (const double bad : {0.0, std::nan("")}) {
        open_loop s = make_open_loop(4);
        // The first inflow state's column of A_ee: zero makes the block singular.
        s.om.A->col(0).head(12).setConstant(bad);
        const openloop_matrices full = s.om;
        quasi_steady_states qs;
        run_flags flags;
        numerics::log_capture capture;
        reduce_aero_states_openloop_matrices(s.om, qs, n_struct, n_ds, 4, false, true, 1, s.dims, flags);
        EXPECT_TRUE(flags.abort.load());
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0],
                  std::string(" ERROR in condensation of quasi-steady aerodynamic states with DLINRG, INFO = ") +
                      (bad == 0.0 ? "  1" : " -1"));
        ASSERT_EQ(s.om.A->rows(), full.A->rows());
        // NaN differs from itself, so a plain comparison would fail in the second case; entries
        // also count as unchanged when both are NaN.
        const Eigen::ArrayXXd a = *s.om.A, a0 = *full.A;
        EXPECT_TRUE(((a == a0) || (a.isNaN() && a0.isNaN())).all());
        EXPECT_EQ(*s.om.B, *full.B);
        EXPECT_EQ(*s.om.C, *full.C);
        EXPECT_EQ(*s.om.D, *full.D);
        // After the failure the counts describe the full system, in agreement with the matrices
        // left in place.
        EXPECT_EQ(qs.naerostates_qs, 0);
        EXPECT_EQ(qs.nstates_kept, full.A->rows());
        EXPECT_TRUE(qs.qs_state_index.empty());
    }
}

}  // namespace
}  // namespace computation
