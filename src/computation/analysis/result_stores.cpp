#include "computation/analysis/result_stores.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace computation {
namespace {

std::vector<Eigen::MatrixXd> zero_blocks(int rows, int cols, int count) {
    return std::vector<Eigen::MatrixXd>(static_cast<std::size_t>(count),
                                        Eigen::MatrixXd::Zero(rows, cols));
}

// Asks the system to back the whole 2 MB pages within a freshly allocated,
// not yet touched block by huge pages where it offers them: the eigenvectors
// of a run take hundreds of megabytes, whose first touch would otherwise
// fault in one small page at a time. Only advice; nothing changes where it is
// not followed.
void advise_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (first + bytes) & ~(huge_page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// The machine's memory in bytes; 0 where the system does not tell.
double physical_memory_bytes() {
#if defined(__linux__)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) return static_cast<double>(pages) * static_cast<double>(page_size);
#endif
    return 0.0;
}

// allocate_eigensolution_store; with zero_vectors false, eigenvector
// matrices that already have the order keep what they hold.
void size_eigensolution_store(eigensolution_store& store, int n_rows, int n_points, bool zero_vectors) {
    const int rows = std::max(n_rows, 0);
    const int points = std::max(n_points, 0);
    // The kernel grants a store larger than the machine and ends the program
    // when its pages are first written; such a run fails here, before any
    // store changes, with the worker's out-of-memory line.
    const double bytes = static_cast<double>(sizeof(std::complex<double>)) * rows * (static_cast<double>(rows) + 2.0) * points;
    const double memory = physical_memory_bytes();
    if (memory > 0.0 && bytes > memory) throw std::bad_alloc();
    store.eigenvalues = Eigen::MatrixXcd::Zero(rows, points);
    store.residual_norms = Eigen::MatrixXd::Zero(rows, points);
    store.state_matrix_norms = Eigen::VectorXd::Zero(points);
    // Matrices of the right order are zeroed (or left) where they are, not
    // allocated again.
    store.eigenvectors.resize(static_cast<std::size_t>(points));
    for (Eigen::MatrixXcd& vectors : store.eigenvectors) {
        if (vectors.rows() != rows || vectors.cols() != rows) {
            vectors.resize(rows, rows);
            advise_huge_pages(vectors.data(), sizeof(std::complex<double>) * static_cast<std::size_t>(vectors.size()));
        }
        if (zero_vectors) vectors.setZero();
    }
    store.point_ordered.assign(static_cast<std::size_t>(points), 0);
    store.point_count = points;
}

}  // namespace

void allocate_eigensolution_store(eigensolution_store& store, int n_rows, int n_points) {
    size_eigensolution_store(store, n_rows, n_points, true);
}

run_eigensolution_store::run_eigensolution_store(eigensolution_store& store, int n_rows, int n_points)
    : store_(store) {
    size_eigensolution_store(store, n_rows, n_points, false);
}

run_eigensolution_store::~run_eigensolution_store() {
    for (std::size_t k = static_cast<std::size_t>(std::max(solved_, 0)); k < store_.eigenvectors.size(); ++k)
        store_.eigenvectors[k].setZero();
}

bool fill_reference_modes(eigensolution_store& store, bool blade_only) {
    return fill_reference_modes(store, store, blade_only);
}

bool fill_reference_modes(const eigensolution_store& source, eigensolution_store& store, bool blade_only) {
    const int n = source.run_nphis;
    if (source.point_count < 1 || source.point_ordered.empty() || source.point_ordered[0] != 1) {
        return false;
    }
    if (n > source.rows()) return false;
    Eigen::VectorXcd values = source.eigenvalues.col(0).head(n);
    Eigen::MatrixXcd vectors = source.eigenvectors[0].topLeftCorner(n, n);
    if (blade_only) {
        store.blade_reference_eigenvalues = std::move(values);
        store.blade_reference_eigenvectors = std::move(vectors);
        store.blade_reference_valid = true;
    } else {
        store.turbine_reference_eigenvalues = std::move(values);
        store.turbine_reference_eigenvectors = std::move(vectors);
        store.turbine_reference_valid = true;
    }
    return true;
}

void init_compute_modal(modal_results& results, int nM, int n_points, int ndofs) {
    const int modes = std::max(nM, 0);
    const int points = std::max(n_points, 0);
    const int dofs = std::max(ndofs, 0);
    results.modal_frequencies = Eigen::MatrixXd::Zero(modes, points);
    results.modal_damping = Eigen::MatrixXd::Zero(modes, points);
    results.modal_norms = Eigen::MatrixXd::Zero(modes, points);
    results.modal_shapes_re = zero_blocks(dofs, modes, points);
    results.modal_shapes_im = zero_blocks(dofs, modes, points);
    results.point_count = points;
    results.mode_count = modes;
    results.ndofs = dofs;
}

int init_compute_stability(stability_results& results, const operational_point_table& table,
                           int nA, const stability_dimensions& dimensions) {
    const int modes = std::max(nA, 0);
    const int points = std::max(table.count, 0);
    stability_dimensions d = dimensions;
    d.ndofs = std::max(d.ndofs, 0);
    d.naerostates_ds = std::max(d.naerostates_ds, 0);
    d.ninflow = std::max(d.ninflow, 0);
    d.naeroforces = std::max(d.naeroforces, 0);
    results.stability_frequencies = Eigen::MatrixXd::Zero(modes, points);
    results.stability_damping = Eigen::MatrixXd::Zero(modes, points);
    results.stability_real_parts = Eigen::MatrixXd::Zero(modes, points);
    results.stability_norms = Eigen::MatrixXd::Zero(modes, points);
    results.stability_shapes_re = zero_blocks(d.ndofs, modes, points);
    results.stability_shapes_im = zero_blocks(d.ndofs, modes, points);
    results.stability_ds_re = zero_blocks(d.naerostates_ds, modes, points);
    results.stability_ds_im = zero_blocks(d.naerostates_ds, modes, points);
    results.stability_inflow_re = zero_blocks(d.ninflow, modes, points);
    results.stability_inflow_im = zero_blocks(d.ninflow, modes, points);
    results.stability_forces_re = zero_blocks(d.naeroforces, modes, points);
    results.stability_forces_im = zero_blocks(d.naeroforces, modes, points);
    results.point_count = points;
    results.mode_count = modes;
    results.dimensions = d;
    return points;
}

}  // namespace computation
