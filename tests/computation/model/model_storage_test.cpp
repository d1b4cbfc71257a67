/*
 * Exercises the sizing, first-use creation and release of the linear model's work arrays. Most
 * tests start from one helper that builds a turbine-like model, sets the aerodynamic counts,
 * computes the frames of each operational point and then allocates; the frames come first because
 * the derivative tables are evaluated at them. Expected extents are formed from the model's own
 * DOF, body and section counts. The remaining tests cover the optional full-system set, the
 * separate release of matrices and structure, a refused allocation and the growth of memory with
 * refinement.
 */
#include "computation/model/model_storage.hpp"

#include <climits>
#include <cstddef>

#include <gtest/gtest.h>

#include "computation/model/kinematic_derivatives.hpp"
#include "kinematics_fixture.hpp"
#include "numerics/log.hpp"

namespace computation {
namespace {

using testing::make_numbered_model;
using testing::make_turbine_like_model;

// The aerodynamic counts the blade translation would give for 4 sections.
void set_aero_counts(linear_model& model) {
    // Four sections on each of three blades make 12: times 3 forces gives 36, times 4 states gives
    // 48, times 2 inflow values gives 24. The extents test below uses these products as literals.
    auto& d = model.dimensions;
    d.naerosections = 4;
    d.naeroforces = 3 * 4 * 3;
    d.naerostates_ds = 4 * 4 * 3;
    d.ninflow = 2 * 4 * 3;
    d.nflap_inputs = 0;
}

linear_model allocated(int nop) {
    linear_model model = make_turbine_like_model(nop);
    testing::randomise_frames(model, 41);
    set_aero_counts(model);
    // Points run from 0 to nop inclusive, and each needs its frames before allocate_matrices fills
    // the derivative tables from them.
    for (int p = 0; p <= nop; ++p) element_position_rotation(model, p);
    // EXPECT is used because the ASSERT macros need a void function; a failure here is recorded
    // and the calling test still runs on.
    EXPECT_TRUE(allocate_matrices(model));
    return model;
}

::testing::AssertionResult shape(const Eigen::MatrixXd& m, Eigen::Index rows, Eigen::Index cols) {
    if (m.rows() == rows && m.cols() == cols) return ::testing::AssertionSuccess();
    // Returning a message instead of a bool lets a failing EXPECT_TRUE print both the actual and
    // the wanted extents.
    return ::testing::AssertionFailure() << m.rows() << " x " << m.cols() << " instead of " << rows << " x " << cols;
}

TEST(AllocateMatrices, ExtentsOfTheReferencePointAlone) {
    const linear_model model = allocated(0);
    const int nd = model.dimensions.ndofs;
    ASSERT_EQ(model.structural_matrices.size(), 1u);
    // The structural matrices wait for the first run that sets the point up.
    const structural_matrices_type& sm = model.structural_matrices[0];
    for (const Eigen::MatrixXd* m : {&sm.tm, &sm.g, &sm.c, &sm.tk, &sm.tk_elas, &sm.phi}) EXPECT_EQ(m->size(), 0);
    for (int s = 1; s <= 3; ++s) {
        const substructure_type& sub = model.substructure(s);
        ASSERT_EQ(sub.state.size(), 1u);
        const steady_state_type& state = sub.state[0];
        EXPECT_EQ(state.point_force.size(), nd);
        // Six rows for each body and each element, but columns only for the substructure's own
        // DOFs; the DOFs that carry it are covered by the base derivatives below.
        EXPECT_TRUE(shape(state.motion_matrix, 6 * (sub.nbodies + sub.nelements), sub.ndofs));
        // Base motion matrices and carrier tables only where a substructure is carried.
        const Eigen::Index carriers = s == 1 ? 0 : sub.first_dof - 1;
        // The carriers are the DOFs numbered before this substructure's first one, hence first_dof
        // - 1 columns. Three rows hold the derivative of a position and nine that of a 3 x 3
        // triad; the tower has nothing before it and stays empty.
        EXPECT_TRUE(shape(state.base_position_derivatives, s == 1 ? 0 : 3, carriers));
        EXPECT_TRUE(shape(state.base_triad_derivatives, s == 1 ? 0 : 9, carriers));
        EXPECT_EQ(static_cast<Eigen::Index>(sub.first_derivatives.size()), carriers);
        // Second derivatives are kept per packed pair of the carrier DOFs 1 to first_dof - 1, not
        // as a full square.
        EXPECT_EQ(static_cast<std::int64_t>(sub.second_derivatives.size()),
                  s == 1 ? 0 : packed_pair_count(1, sub.first_dof - 1));
        EXPECT_EQ(static_cast<int>(state.dof_generators.dofs.size()), sub.ndofs);
        for (int b = 0; b < sub.nbodies; ++b) {
            const body_type& body = sub.body[b];
            const body_state_type& bs = state.body[b];
            EXPECT_TRUE(shape(bs.linear_motion_matrix, 3 * body.nelem, 6 * body.nelem));
            EXPECT_TRUE(shape(bs.node_motion_matrix, 6 * body.nelem, 6 * body.nelem));
            EXPECT_TRUE(shape(bs.reduction_basis, body.ndofs, body.nphis));
            for (int e = 0; e < body.nelem; ++e) {
                const element_derivative_table& t = bs.element[e].derivatives;
                // Without a bearing, no DOF of the substructure comes before the first element of
                // its first body, so that element's frame has nothing to be differentiated by.
                const bool first = b == 0 && e == 0 && body.nbearings == 0;
                EXPECT_EQ(t.has_first(), !first) << s << " " << b << " " << e;
                // Pair tables: the whole rotor, elsewhere the end of each body.
                const bool pairs = !first && (s == 3 || e + 1 == body.nelem);
                EXPECT_EQ(is_true(t.has_second), pairs) << s << " " << b << " " << e;
            }
        }
    }
    // Three blades, no external systems: no full-system set.
    for (const Eigen::MatrixXd* m : {&model.TM_full, &model.G_full, &model.TK_full, &model.TK_ELAS_full,
                                     &model.esys_constraint_matrix, &model.dependent_dof_selection,
                                     &model.independent_dof_selection, &model.dof_transformation}) {
        EXPECT_EQ(m->size(), 0);
    }
    const linear_aero_matrices& a = model.aero_matrices;
    EXPECT_EQ(model.steady_structural_force.size(), nd);
    EXPECT_EQ(model.steady_aero_force.size(), nd);
    EXPECT_TRUE(shape(model.TK_SF, nd, nd));
    // The literal extents follow from set_aero_counts: 36 is naeroforces, 48 is naerostates_ds and
    // 24 is ninflow, each set against the nd structural DOFs where the matrix touches them.
    EXPECT_TRUE(shape(a.T, nd, 36));
    EXPECT_TRUE(shape(a.R6, nd, 12));
    EXPECT_TRUE(shape(a.R7, nd, 0));
    EXPECT_TRUE(shape(a.R3, nd, 48));
    EXPECT_TRUE(shape(a.R4, nd, 24));
    EXPECT_TRUE(shape(a.Gds1, 48, nd));
    EXPECT_TRUE(shape(a.Gds6, 48, 12));
    EXPECT_TRUE(shape(a.Gin5, 24, 3));
    EXPECT_TRUE(shape(a.Gin7, 24, 0));
    EXPECT_TRUE(shape(a.F3, 36, 48));
    EXPECT_TRUE(shape(a.F4, 36, 24));
    EXPECT_TRUE(shape(a.F5, 36, 3));
    EXPECT_TRUE(shape(model.bearing_moment_tmat, nd, model.dimensions.nbearings));
}

TEST(AllocateMatrices, EveryPointGetsItsArraysAndTables) {
    const linear_model model = allocated(2);
    ASSERT_EQ(model.structural_matrices.size(), 3u);
    for (int p = 0; p <= 2; ++p) {
        const steady_state_type& rotor = model.substructure(3).state[p];
        EXPECT_EQ(rotor.point_force.size(), model.dimensions.ndofs);
        // Evaluated at the point's frames.
        EXPECT_EQ(rotor.body[1].element[1].derivatives.triad, rotor.body[1].element[1].triad);
        EXPECT_FALSE(is_true(model.substructure(1).state[p].update_upstream_derivatives));
    }
}

// A point's structural matrices are made square and zero on first use, only
// for that point, and kept (with what a run wrote) on later uses; a matrix of
// another order is made again, alone.
TEST(PointStructuralMatrices, MadeZeroOnFirstUseAndKeptAfterwards) {
    linear_model model = allocated(2);
    const Eigen::Index nd = model.dimensions.ndofs;
    // Taken before the first use, so that the difference further down measures just what that one
    // call adds.
    const std::size_t before = linear_model_bytes(model);
    structural_matrices_type& sm = point_structural_matrices(model, 1);
    EXPECT_EQ(&sm, &model.structural_matrices[1]);
    for (const Eigen::MatrixXd* m : {&sm.tm, &sm.g, &sm.c, &sm.tk, &sm.tk_elas}) {
        EXPECT_TRUE(shape(*m, nd, nd));
        EXPECT_TRUE(m->isZero(0.0));
    }
    EXPECT_EQ(sm.phi.size(), 0);
    // Five matrices of nd x nd doubles are added; phi is left empty by this call and contributes
    // nothing.
    EXPECT_EQ(linear_model_bytes(model), before + 5 * static_cast<std::size_t>(nd * nd) * sizeof(double));
    for (const int p : {0, 2}) EXPECT_EQ(model.structural_matrices[p].tm.size(), 0) << p;

    sm.tk(1, 2) = 4.0;
    EXPECT_EQ(point_structural_matrices(model, 1).tk(1, 2), 4.0);
    // A wrong order is forced on one matrix while tk holds a written value, so the next call has
    // to rebuild g and leave tk alone. The reference sm is read after that call, which relies on
    // the point's record staying where it is.
    sm.g.resize(nd - 1, nd - 1);
    point_structural_matrices(model, 1);
    EXPECT_TRUE(shape(sm.g, nd, nd));
    EXPECT_EQ(sm.tk(1, 2), 4.0);
}

TEST(AllocateMatrices, FullSystemOnlyForOtherBladeCountsOrExternalSystems) {
    struct full_case {
        const char* name;
        int nblades;
        int nesys;
        int ndofs_esys;
        bool created;
    };
    for (const full_case c : {full_case{"three blades", 3, 0, 0, false}, full_case{"two blades", 2, 0, 0, true},
                              full_case{"one system with 8 DOFs", 3, 1, 8, true}}) {
        SCOPED_TRACE(c.name);
        linear_model model = make_turbine_like_model();
        auto& d = model.dimensions;
        d.nblades = c.nblades;
        // The count for n blades has to follow the changed blade number: the one-blade total plus
        // one more rotor substructure for each further blade.
        d.ndofs_n = d.ndofs_one + (c.nblades - 1) * model.substructure(3).ndofs;
        d.nesys = c.nesys;
        d.ndofs_esys = c.ndofs_esys;
        element_position_rotation(model, 0);
        ASSERT_TRUE(allocate_matrices(model));
        const Eigen::Index n = c.created ? d.ndofs_n + d.ndofs_esys : 0;
        // Each external system brings six constraint equations, so six DOFs become dependent. With
        // one system the constraint matrix is 6 x n and n - 6 columns remain independent; with two
        // blades and no system nc is 0 and the full set still exists.
        const Eigen::Index nc = c.created ? 6 * c.nesys : 0;
        EXPECT_TRUE(shape(model.TM_full, n, n));
        EXPECT_TRUE(shape(model.TK_ELAS_full, n, n));
        EXPECT_TRUE(shape(model.esys_constraint_matrix, nc, n));
        EXPECT_TRUE(shape(model.dependent_dof_selection, n, nc));
        EXPECT_TRUE(shape(model.independent_dof_selection, n, n - nc));
        EXPECT_TRUE(shape(model.dof_transformation, n, n - nc));
    }
}

TEST(DeallocateMatrices, ReleasesTheWorkStorageAndTheDampingFlags) {
    linear_model model = allocated(1);
    model.dimensions.nblades = 2;
    // Allocation does not make phi, so it is given a size by hand; otherwise its release below
    // would be checked on a matrix that was empty all along.
    model.structural_matrices[1].phi.setZero(4, 2);
    ASSERT_TRUE(allocate_matrices(model));  // with the full-system set this time
    // Guards against an empty check: the full-system set must exist before its release can prove
    // anything.
    ASSERT_GT(model.TM_full.size(), 0);
    model.blade_damping_ready = k_true;
    model.turbine_damping_ready = k_true;
    const Eigen::MatrixXd rotor_motion = model.substructure(3).state[1].motion_matrix;
    deallocate_matrices(model);
    for (const auto& sm : model.structural_matrices) {
        for (const Eigen::MatrixXd* m : {&sm.tm, &sm.g, &sm.c, &sm.tk, &sm.tk_elas, &sm.phi}) EXPECT_EQ(m->size(), 0);
    }
    for (const Eigen::MatrixXd* m : {&model.TM_full, &model.dof_transformation, &model.independent_dof_selection,
                                     &model.TK_SF, &model.aero_matrices.T, &model.aero_matrices.Gin6,
                                     &model.bearing_moment_tmat}) {
        EXPECT_EQ(m->size(), 0);
    }
    EXPECT_EQ(model.steady_structural_force.size(), 0);
    EXPECT_FALSE(is_true(model.blade_damping_ready));
    EXPECT_FALSE(is_true(model.turbine_damping_ready));
    // The states and the base tables stay.
    EXPECT_EQ(model.substructure(3).state[1].motion_matrix.size(), rotor_motion.size());
    EXPECT_FALSE(model.substructure(3).first_derivatives.empty());
    // A three-bladed model after it gets no full-system set.
    model.dimensions.nblades = 3;
    // Allocating again straight after the release works because the states and base tables were
    // kept.
    ASSERT_TRUE(allocate_matrices(model));
    EXPECT_EQ(model.TM_full.size(), 0);
}

TEST(DeallocateModel, ReleasesTheStructureButNotTheMatrices) {
    linear_model model = allocated(1);
    deallocate_model(model);
    for (const auto& sub : model.substructures) {
        EXPECT_TRUE(sub.state.empty());
        EXPECT_TRUE(sub.body.empty());
        EXPECT_TRUE(sub.first_derivatives.empty());
        EXPECT_TRUE(sub.second_derivatives.empty());
        EXPECT_EQ(sub.nbodies, 0);
    }
    EXPECT_TRUE(model.dof_map.empty());
    // The two records belong to points 0 and 1. They and the matrices outlive this call, since
    // deallocate_matrices is the one that releases the matrices.
    EXPECT_EQ(model.structural_matrices.size(), 2u);
    EXPECT_GT(model.TK_SF.size(), 0);
}

TEST(AllocateMatrices, AFailedAllocationIsReportedNotFatal) {
    linear_model model = make_numbered_model({{{0, {1.0}}}, {{0, {1.0}}}, {{0, {1.0}}}});
    element_position_rotation(model, 0);
    // A body basis of 2^31 x 2^31 reals cannot be made.
    model.substructure(3).body[0].ndofs = INT_MAX;
    // Each extent is 2^31 - 1, so the product is just under 2^62 reals, or 2^65 bytes. A 64-bit
    // size cannot express that, so the request fails however much memory the machine has.
    model.substructure(3).body[0].nphis = INT_MAX;
    // The capture has to exist before the call, or the error line would be written where the test
    // cannot read it.
    numerics::log_capture log;
    EXPECT_FALSE(allocate_matrices(model));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Error: Not enough memory for the linear model.");
}

TEST(AllocateMatrices, MemoryPerPointGrowsWithTheSquareOfTheDofCount) {
    // Blade refined 1, 2, 4 times: the bytes per operational point grow at
    // most four times per doubling (the square), not eight (the cube of
    // stored pair tables).
    const auto bytes_per_point = [](int refine) {
        // The blade keeps its length of 60 while its elements multiply: 10 of length 6, then 20 of
        // 3, then 40 of 1.5.
        std::vector<double> blade(static_cast<std::size_t>(10 * refine), 6.0 / refine);
        linear_model one = make_numbered_model({{{0, {20.0, 20.0}}}, {{1, {1.0, 1.0}}}, {{0, {1.0}}, {1, blade}}}, 0);
        linear_model two = make_numbered_model({{{0, {20.0, 20.0}}}, {{1, {1.0, 1.0}}}, {{0, {1.0}}, {1, blade}}}, 1);
        for (linear_model* m : {&one, &two}) {
            for (int p = 0; p <= m->nop; ++p) element_position_rotation(*m, p);
            EXPECT_TRUE(allocate_matrices(*m));
        }
        // The two models differ only in having one point or two, so the subtraction cancels all
        // storage that does not depend on the number of points.
        return static_cast<double>(linear_model_bytes(two) - linear_model_bytes(one));
    };
    const double b1 = bytes_per_point(1);
    const double b2 = bytes_per_point(2);
    const double b4 = bytes_per_point(4);
    EXPECT_LT(b2 / b1, 4.2);
    // The second doubling is the stricter look at the trend, because terms of lower order weigh
    // less as the model grows.
    EXPECT_LT(b4 / b2, 4.2);
}

}  // namespace
}  // namespace computation
