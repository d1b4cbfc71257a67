/*
 * Checks how the eigensolution, modal and stability stores take their sizes and zeros from mode,
 * state and point counts, and what outlives a second allocation. An eigensolution store is sized
 * first, then filled by hand or inside the scope of a run_eigensolution_store, and its first point
 * can at last be turned into reference modes. Several tests put marker values into a store before
 * using it again, since fresh memory that happens to be zero would hide a missing reset.
 * Comparisons with zero use a tolerance of 0.0, so a tiny leftover also fails.
 */
#include "computation/analysis/result_stores.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <new>
#include <stdexcept>

namespace computation {
namespace {

TEST(result_stores_test, eigensolution_store_is_allocated_zero_and_keeps_reference_modes) {
    eigensolution_store store;
    // Set before the allocation on purpose: the reference modes must outlive it, while the results
    // of the points are reset.
    store.turbine_reference_eigenvalues = Eigen::VectorXcd::Constant(2, {1.0, 2.0});
    store.turbine_reference_valid = true;
    allocate_eigensolution_store(store, 4, 3);
    EXPECT_EQ(store.rows(), 4);
    EXPECT_EQ(store.point_count, 3);
    ASSERT_EQ(store.eigenvectors.size(), 3u);
    EXPECT_TRUE(store.eigenvalues.isZero(0.0));
    EXPECT_TRUE(store.residual_norms.isZero(0.0));
    for (const auto& v : store.eigenvectors) {
        EXPECT_EQ(v.rows(), 4);
        EXPECT_EQ(v.cols(), 4);
        EXPECT_TRUE(v.isZero(0.0));
    }
    // One flag per point, where 0 means that the point's modes are not ordered yet.
    EXPECT_EQ(store.point_ordered, std::vector<std::int32_t>(3, 0));
    EXPECT_TRUE(store.turbine_reference_valid);
    EXPECT_EQ(store.turbine_reference_eigenvalues.size(), 2);
}

// A run's store leaves the eigenvectors of a run before in place while the
// run solves its points, and ends, however the run ends, as a zeroed store
// holding only what the run solved.
TEST(result_stores_test, a_run_store_ends_with_the_unsolved_points_zero) {
    eigensolution_store store;
    allocate_eigensolution_store(store, 4, 3);
    // Nonzero everywhere, so that whatever the run fails to clear shows up in the checks below.
    for (Eigen::MatrixXcd& v : store.eigenvectors) v.setConstant({3.0, -1.0});
    store.eigenvalues.setConstant({1.0, 1.0});
    store.point_ordered.assign(3, 1);
    {
        // Same order and point count as before. The eigenvalues and the ordered flags are cleared
        // at once, the large eigenvector matrices only when the scope ends.
        run_eigensolution_store vectors(store, 4, 3);
        EXPECT_TRUE(store.eigenvalues.isZero(0.0));
        EXPECT_EQ(store.point_ordered, std::vector<std::int32_t>(3, 0));
        ASSERT_EQ(store.eigenvectors.size(), 3u);
        store.eigenvectors[0].setConstant({2.0, 0.5});
        // Points are numbered from 1, so this marks eigenvectors[0] as solved. Without the call
        // the end of the scope would zero that matrix too.
        vectors.solved(1);
    }
    EXPECT_TRUE(store.eigenvectors[0].isConstant({2.0, 0.5}));
    EXPECT_TRUE(store.eigenvectors[1].isZero(0.0));
    EXPECT_TRUE(store.eigenvectors[2].isZero(0.0));

    // Another order, a run that throws before its first point.
    try {
        run_eigensolution_store vectors(store, 2, 2);
        // Written but never reported through solved(), so it counts as unsolved. The cleanup has
        // to happen in the destructor while the exception unwinds.
        store.eigenvectors[1].setConstant({9.0, 9.0});
        throw std::runtime_error("assembly failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(store.eigenvectors.size(), 2u);
    for (const Eigen::MatrixXcd& v : store.eigenvectors) {
        EXPECT_EQ(v.rows(), 2);
        EXPECT_TRUE(v.isZero(0.0));
    }
}

TEST(result_stores_test, store_larger_than_the_machine_is_refused_and_the_old_one_kept) {
    eigensolution_store store;
    allocate_eigensolution_store(store, 4, 3);
    store.eigenvalues(1, 2) = {5.0, 6.0};
    // 16 bytes * 20000^2 states * 32767 points: 2e14 bytes.
    EXPECT_THROW(allocate_eigensolution_store(store, 20000, 32767), std::bad_alloc);
    // The refusal must come before any member changes: the count, the marker at mode 2 of point 3
    // and the three matrices are all as they were.
    EXPECT_EQ(store.point_count, 3);
    EXPECT_EQ(store.eigenvalues(1, 2), std::complex<double>(5.0, 6.0));
    EXPECT_EQ(store.eigenvectors.size(), 3u);
}

TEST(result_stores_test, no_points_give_empty_stores) {
    // A negative count is treated like zero: -3 gives a stored point_count of 0, not -3.
    for (const int points : {0, -3}) {
        eigensolution_store store;
        allocate_eigensolution_store(store, 4, points);
        EXPECT_EQ(store.point_count, 0);
        EXPECT_EQ(store.eigenvalues.cols(), 0);
        EXPECT_TRUE(store.eigenvectors.empty());

        modal_results modal;
        init_compute_modal(modal, 3, points, 12);
        EXPECT_EQ(modal.point_count, 0);
        EXPECT_EQ(modal.modal_frequencies.cols(), 0);
        EXPECT_TRUE(modal.modal_shapes_re.empty());

        operational_point_table table;
        table.count = points;
        stability_results stability;
        // The return value is the point count actually used, so a table count of -3 comes back as
        // 0.
        EXPECT_EQ(init_compute_stability(stability, table, 2, {12, 8, 4, 6}), 0);
        EXPECT_TRUE(stability.stability_forces_im.empty());
    }
}

TEST(result_stores_test, reference_modes_come_only_from_an_ordered_first_point) {
    eigensolution_store store;
    // Set before the allocation, which must leave it alone; it later limits the reference to 2 of
    // the 4 modes and 2 of the 4 rows.
    store.run_nphis = 2;
    allocate_eigensolution_store(store, 4, 2);
    for (int j = 0; j < 4; ++j) {
        store.eigenvalues(j, 0) = {-0.1 * j, 1.0 + j};
        // Each entry encodes its row and column, so a swapped index is seen. Entry (1, 1) is 1 + 1
        // + 10 = 12 with imaginary part -1.
        for (int i = 0; i < 4; ++i) store.eigenvectors[0](i, j) = {1.0 + i + 10.0 * j, -1.0 * j};
    }
    // A run that never ordered point 1 (cancelled, failed) leaves no reference.
    EXPECT_FALSE(fill_reference_modes(store, false));
    EXPECT_FALSE(store.turbine_reference_valid);
    EXPECT_EQ(store.turbine_reference_eigenvalues.size(), 0);

    store.point_ordered[0] = 1;
    // True asks for the blade reference; the turbine reference has to stay invalid.
    EXPECT_TRUE(fill_reference_modes(store, true));
    EXPECT_TRUE(store.blade_reference_valid);
    EXPECT_FALSE(store.turbine_reference_valid);
    ASSERT_EQ(store.blade_reference_eigenvalues.size(), 2);
    ASSERT_EQ(store.blade_reference_eigenvectors.rows(), 2);
    ASSERT_EQ(store.blade_reference_eigenvectors.cols(), 2);
    EXPECT_EQ(store.blade_reference_eigenvalues(1), std::complex<double>(-0.1, 2.0));
    EXPECT_EQ(store.blade_reference_eigenvectors(1, 1), std::complex<double>(12.0, -1.0));

    // Never allocated, so there is no first point to look at. The call must return false without
    // reading an element.
    eigensolution_store empty;
    empty.run_nphis = 2;
    EXPECT_FALSE(fill_reference_modes(empty, false));
}

TEST(result_stores_test, modal_results_are_reallocated_zero_without_touching_the_point_table) {
    modal_results modal;
    modal.modal_points = Eigen::MatrixXd::Constant(3, 5, 7.0);
    init_compute_modal(modal, 4, 5, 6);
    modal.modal_frequencies(3, 4) = 1.0;
    // The last row and column of the last point. The next call goes from 4 modes to 2 and must not
    // carry this value over.
    modal.modal_shapes_im[4](5, 3) = 2.0;
    init_compute_modal(modal, 2, 5, 6);
    EXPECT_EQ(modal.mode_count, 2);
    EXPECT_EQ(modal.modal_frequencies.rows(), 2);
    EXPECT_TRUE(modal.modal_frequencies.isZero(0.0));
    EXPECT_TRUE(modal.modal_damping.isZero(0.0));
    EXPECT_TRUE(modal.modal_norms.isZero(0.0));
    ASSERT_EQ(modal.modal_shapes_im.size(), 5u);
    EXPECT_EQ(modal.modal_shapes_re[4].rows(), 6);
    EXPECT_EQ(modal.modal_shapes_re[4].cols(), 2);
    EXPECT_TRUE(modal.modal_shapes_im[4].isZero(0.0));
    // The point table is filled apart from the results, so resizing them must leave its sevens in
    // place.
    EXPECT_TRUE(modal.modal_points.isConstant(7.0));
}

TEST(result_stores_test, stability_results_take_the_operational_point_count) {
    operational_point_table table;
    table.count = 3;
    table.points = Eigen::MatrixXd::Zero(3, 3);
    stability_results stability;
    EXPECT_EQ(init_compute_stability(stability, table, 2, {12, 8, 4, 6}), 3);
    EXPECT_EQ(stability.point_count, 3);
    EXPECT_EQ(stability.mode_count, 2);
    EXPECT_EQ(stability.stability_real_parts.rows(), 2);
    EXPECT_EQ(stability.stability_real_parts.cols(), 3);
    ASSERT_EQ(stability.stability_ds_re.size(), 3u);
    // The four sizes {12, 8, 4, 6} become the rows of the shapes, ds, inflow and forces, in that
    // order; the columns are the 2 modes.
    EXPECT_EQ(stability.stability_shapes_re[2].rows(), 12);
    EXPECT_EQ(stability.stability_ds_re[2].rows(), 8);
    EXPECT_EQ(stability.stability_inflow_im[2].rows(), 4);
    EXPECT_EQ(stability.stability_forces_re[2].rows(), 6);
    EXPECT_EQ(stability.stability_forces_re[2].cols(), 2);
    EXPECT_TRUE(stability.stability_forces_re[2].isZero(0.0));
}

}  // namespace
}  // namespace computation
