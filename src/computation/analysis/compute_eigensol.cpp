#include "computation/analysis/compute_eigensol.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ctime>
#include <limits>
#include <numeric>
#include <vector>

#include "numerics/constants.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/lapack_extensions.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/structured_product.hpp"
#include "numerics/text.hpp"

namespace computation {
namespace {

using cplx = std::complex<double>;

// Key of an eigenpair that mode selection rejects; sorts after every accepted one.
constexpr double rejected_key = 1e15;
// Squared vector norms at or below this count as zero vectors in the pairing.
constexpr double zero_norm = 1e-10;

// Processor time in seconds, single precision: the timing lines take the
// difference of two such readings.
float cpu_seconds() { return static_cast<float>(std::clock()) / static_cast<float>(CLOCKS_PER_SEC); }

void log_formatted(std::string_view format, std::initializer_list<numerics::format_item> items) {
    numerics::log_text(numerics::format_text(format, items));
}

// Index sort: sorts keys in direction id and returns the 1-based original
// positions in sorted order.
std::vector<int> sorted_order(char id, std::vector<double> keys) {
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 1);
    [[maybe_unused]] const int info =
        numerics::sort_with_key(id, static_cast<int>(keys.size()), keys.data(), order.data());
    assert(info == 0);
    return order;
}

// Puts entries order[0..count) (1-based positions) of point `column` into
// positions 1..count: eigenvalues, residual norms and eigenvector columns,
// all read before any is written.
void permute_point(eigensolution_store& store, int column, std::span<const int> order) {
    const auto count = static_cast<Eigen::Index>(order.size());
    Eigen::MatrixXcd& vectors = store.eigenvectors[static_cast<std::size_t>(column)];
    Eigen::VectorXcd values(count);
    Eigen::VectorXd residuals(count);
    Eigen::MatrixXcd columns(vectors.rows(), count);
    for (Eigen::Index j = 0; j < count; ++j) {
        const Eigen::Index from = order[static_cast<std::size_t>(j)] - 1;
        values(j) = store.eigenvalues(from, column);
        residuals(j) = store.residual_norms(from, column);
        columns.col(j) = vectors.col(from);
    }
    store.eigenvalues.col(column).head(count) = values;
    store.residual_norms.col(column).head(count) = residuals;
    vectors.leftCols(count) = columns;
}

// Rows of the configuration's DOF range within the turbine's DOFs (0-based
// first row) and the basis block of the configuration.
Eigen::Index first_dof_row(const mode_context& context) {
    return context.blade_only ? context.blade_first_dof - 1 : 0;
}

// A store, record or result whose size does not fit the run that uses it
// (a configuration changed since, by "Lock DOFs" for instance): the line goes
// to the log and the caller stops before it reads or writes outside it.
bool size_mismatch(const std::string& what) {
    numerics::log_text(" ERROR: " + what + " do not match the degrees of freedom of the run.");
    return false;
}

// The record's reduction basis holds the run's DOFs and reduced coordinates.
bool basis_fits(const structural_record& record, int run_ndofs, int run_nphis) {
    if (record.basis != nullptr && record.basis->rows() >= run_ndofs && record.basis->cols() >= run_nphis) return true;
    return size_mismatch("The reduction basis and the stored modes");
}

// Callers check basis_fits first.
Eigen::MatrixXd configuration_basis(const structural_record& record, int run_ndofs, int run_nphis) {
    return record.basis->topLeftCorner(run_ndofs, run_nphis);
}

// Physical mode shapes Phi * Y of complex reduced-coordinate columns Y.
Eigen::MatrixXcd physical_shapes(const Eigen::MatrixXd& phi, const Eigen::MatrixXcd& reduced) {
    Eigen::MatrixXcd shapes(phi.rows(), reduced.cols());
    if (shapes.size() == 0 || phi.cols() == 0) {
        shapes.setZero();
        return shapes;
    }
    numerics::real_complex_matrix_product(
        'N', 'N', static_cast<int>(phi.rows()), static_cast<int>(reduced.cols()),
        static_cast<int>(phi.cols()), cplx(1.0, 0.0), phi.data(), static_cast<int>(phi.rows()),
        reduced.data(), static_cast<int>(reduced.rows()), cplx(0.0, 0.0), shapes.data(),
        static_cast<int>(shapes.rows()));
    return shapes;
}

// c = a b for real matrices. State matrices and reduction bases are mostly
// exact zeros (the displacement rows of a state matrix hold one 1 each, a
// body's DOFs face only its own coordinates): the product then skips the
// zero blocks, which leaves the sums unchanged but for the order of their
// terms. A nearly dense a takes one plain product.
void product_skipping_zeros(const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::MatrixXd& b, Eigen::MatrixXd& c) {
    c.resize(a.rows(), b.cols());
    const auto zeros = static_cast<std::size_t>((a.array() == 0.0).count());
    if (3 * zeros >= static_cast<std::size_t>(a.size())) {
        numerics::structured_product(a, b, c);
    } else {
        numerics::matrix_product('N', 'N', static_cast<int>(a.rows()), static_cast<int>(b.cols()),
                                 static_cast<int>(a.cols()), a.data(), static_cast<int>(a.outerStride()), b.data(),
                                 static_cast<int>(b.rows()), c.data(), static_cast<int>(c.rows()));
    }
}

// The real and imaginary parts of a mode set's vectors side by side,
// [Re Y | Im Y], where the imaginary parts that are exactly zero (the
// vectors of real eigenvalues) are left out: column j's imaginary part is
// column n + imaginary[j] (imaginary[j] < 0: none). Products of the parts
// keep this layout.
struct mode_parts {
    Eigen::MatrixXd parts;
    std::vector<int> imaginary;
};

// Work arrays of mode selection, kept by the thread between calls: a run
// selects modes of the same orders at every point.
struct pairing_work {
    mode_parts reduced;       // parts of one mode set's reduced coordinates
    mode_parts first;         // parts of the first set's physical shapes
    mode_parts second;        // parts of the second set's physical shapes
    Eigen::MatrixXd inner;    // the products of their parts
    Eigen::MatrixXd w;        // weighted MAC
};

pairing_work& pairing_scratch() {
    thread_local pairing_work work;
    return work;
}

template <class Complex>
void split_parts(const Eigen::MatrixBase<Complex>& y, mode_parts& out) {
    const Eigen::Index n = y.cols();
    out.imaginary.assign(static_cast<std::size_t>(n), -1);
    int k = 0;
    for (Eigen::Index j = 0; j < n; ++j)
        if (!y.col(j).imag().isZero(0.0)) out.imaginary[static_cast<std::size_t>(j)] = k++;
    out.parts.resize(y.rows(), n + k);
    out.parts.leftCols(n) = y.real();
    for (Eigen::Index j = 0; j < n; ++j) {
        const int at = out.imaginary[static_cast<std::size_t>(j)];
        if (at >= 0) out.parts.col(n + at) = y.col(j).imag();
    }
}

// Physical mode shapes Phi * Y of complex reduced-coordinate columns Y, both
// given by their parts.
void physical_shape_parts(const Eigen::MatrixXd& phi, const mode_parts& reduced, mode_parts& shapes) {
    shapes.imaginary = reduced.imaginary;
    product_skipping_zeros(phi, reduced.parts, shapes.parts);
}

// Weighted MAC of two mode sets given by the parts of their vectors (m rows,
// N1 and N2 modes) into w (N1 x N2). Every inner product comes from one real
// product of the parts: with V = A + iB, V1^H V2 = (A1^T A2 + B1^T B2) +
// i (A1^T B2 - B1^T A2), a part left out counting as zero.
void weighted_mac_from_parts(const Eigen::Ref<const Eigen::VectorXcd>& lambda1, const mode_parts& v1,
                             const Eigen::Ref<const Eigen::VectorXcd>& lambda2, const mode_parts& v2, int k,
                             double penalty_factor, Eigen::MatrixXd& inner, Eigen::MatrixXd& w) {
    const Eigen::Index n1 = lambda1.size();
    const Eigen::Index n2 = lambda2.size();
    const Eigen::Index m = v1.parts.rows();
    assert(static_cast<Eigen::Index>(v1.imaginary.size()) == n1 && static_cast<Eigen::Index>(v2.imaginary.size()) == n2 &&
           v2.parts.rows() == m);
    w.setZero(n1, n2);
    if (n1 == 0 || n2 == 0) return;
    const Eigen::RowVectorXd squares1 = v1.parts.colwise().squaredNorm();
    const Eigen::RowVectorXd squares2 = v2.parts.colwise().squaredNorm();
    const auto squared_norms = [](const mode_parts& v, const Eigen::RowVectorXd& squares, Eigen::Index n) {
        Eigen::VectorXd out(n);
        for (Eigen::Index j = 0; j < n; ++j) {
            const int at = v.imaginary[static_cast<std::size_t>(j)];
            out(j) = squares(j) + (at >= 0 ? squares(n + at) : 0.0);
        }
        return out;
    };
    const Eigen::VectorXd a = squared_norms(v1, squares1, n1);
    const Eigen::VectorXd b = squared_norms(v2, squares2, n2);
    const Eigen::Index c1 = v1.parts.cols(), c2 = v2.parts.cols();
    inner.resize(c1, c2);
    if (m > 0) {
        numerics::matrix_product('T', 'N', static_cast<int>(c1), static_cast<int>(c2), static_cast<int>(m),
                                 v1.parts.data(), static_cast<int>(m), v2.parts.data(), static_cast<int>(m),
                                 inner.data(), static_cast<int>(c1));
    } else {
        inner.setZero();
    }

    // A zero vector in either set scores 0: its MAC would be 0/0, and a NaN
    // would make the sorts of the pairing meaningless. So does a pair whose
    // penalty underflows: exp(x) is exactly 0 for x below -750 (the true
    // value lies far below half the smallest subnormal number), and the
    // score with it is 0 or not a number. The bound on the distance that
    // tells such a pair, the larger of the component distances, lies at or
    // below the distance itself (a modulus is at least either component), so
    // the pairs it passes over are those the full formula gives 0; the
    // exponential's slow underflow path and the modulus are then not needed.
    constexpr double underflowing_exponent = -750.0;
    for (Eigen::Index j = 0; j < n2; ++j) {
        if (!(b(j) > zero_norm)) continue;
        const int im2 = v2.imaginary[static_cast<std::size_t>(j)];
        for (Eigen::Index i = 0; i < n1; ++i) {
            if (!(a(i) > zero_norm)) continue;
            const double distance_bound =
                k == 1 ? std::abs(lambda1(i).imag() - lambda2(j).imag())
                       : std::max(std::abs(lambda1(i).real() - lambda2(j).real()),
                                  std::abs(lambda1(i).imag() - lambda2(j).imag()));
            if (-penalty_factor * distance_bound < underflowing_exponent) continue;
            const int im1 = v1.imaginary[static_cast<std::size_t>(i)];
            double re = inner(i, j);
            double im = 0.0;
            if (im1 >= 0 && im2 >= 0) re += inner(n1 + im1, n2 + im2);
            if (im2 >= 0) im += inner(i, n2 + im2);
            if (im1 >= 0) im -= inner(n1 + im1, j);
            const double d = k == 1 ? distance_bound : std::abs(lambda1(i) - lambda2(j));
            const double score = (re * re + im * im) / (a(i) * b(j)) * std::exp(-penalty_factor * d);
            w(i, j) = std::isfinite(score) ? score : 0.0;
        }
    }
}

// The "maxall" pairing on the weighted MAC w (N1 x N2, N2 >= N1): each
// first-set mode takes its best candidate not yet taken (of equal scores the
// first), the first min(N1, 2c) modes walking by decreasing best score.
void pair_by_scores(const Eigen::MatrixXd& w, int c, std::span<int> p) {
    const auto n1 = static_cast<int>(w.rows());
    const auto n2 = static_cast<int>(w.cols());
    if (n1 == 0) return;
    assert(n2 >= n1 && static_cast<int>(p.size()) >= n1);
    // Scores are finite and not negative (weighted_mac_from_parts).
    const Eigen::MatrixXd scores = w.transpose();  // a mode's candidates in one column

    // The best candidate among those not taken, the first of equal scores.
    std::vector<char> taken(static_cast<std::size_t>(n2), 0);
    const auto best_candidate = [&](int i) {
        const double* row = scores.data() + static_cast<std::ptrdiff_t>(i) * n2;
        int best = -1;
        for (int j = 0; j < n2; ++j) {
            if (taken[static_cast<std::size_t>(j)]) continue;
            if (best < 0 || row[j] > row[best]) best = j;
        }
        return best;
    };

    // Walk order: the first min(N1, 2c) modes by decreasing best score, the rest as they come.
    const int ranked = std::clamp(2 * c, 0, n1);
    std::vector<double> best(static_cast<std::size_t>(ranked));
    for (int i = 0; i < ranked; ++i)
        best[static_cast<std::size_t>(i)] = scores(best_candidate(i), i);
    std::vector<int> walk = sorted_order('D', std::move(best));
    for (int i = ranked + 1; i <= n1; ++i) walk.push_back(i);

    for (const int i : walk) {
        const int j = best_candidate(i - 1);
        taken[static_cast<std::size_t>(j)] = 1;
        p[static_cast<std::size_t>(i - 1)] = j + 1;
    }
}

// Pairs the first set with the second-set candidates, columns
// [offset, offset + n2) of point k, and moves candidate p(j) into column j
// for j = 1..run_nphis.
bool pair_and_reorder(eigensolution_store& store, const mode_context& context,
                      const Eigen::VectorXcd& first_values, const Eigen::MatrixXcd& first_reduced,
                      int first_record, int second_record, int offset, int n2, int sorting_count) {
    const int k = context.point;
    const int column = k - 1;
    const int nq = store.run_nphis;
    const int na = store.run_naerostates;
    if (nq == 0) return true;
    // Every first-set mode needs a candidate of its own.
    if (n2 < nq || offset + n2 > store.rows() || na + nq > store.rows()) {
        return size_mismatch("The modes to be paired");
    }
    if (!basis_fits(context.record(first_record), store.run_ndofs, nq) ||
        !basis_fits(context.record(second_record), store.run_ndofs, nq)) {
        return false;
    }

    const Eigen::MatrixXd phi1 = configuration_basis(context.record(first_record), store.run_ndofs, nq);
    const Eigen::MatrixXd phi2 = configuration_basis(context.record(second_record), store.run_ndofs, nq);
    const Eigen::MatrixXcd& vectors = store.eigenvectors[static_cast<std::size_t>(column)];
    const Eigen::VectorXcd second_values = store.eigenvalues.col(column).segment(offset, n2);

    pairing_work& work = pairing_scratch();
    split_parts(first_reduced, work.reduced);
    physical_shape_parts(phi1, work.reduced, work.first);
    split_parts(vectors.block(na, offset, nq, n2), work.reduced);
    physical_shape_parts(phi2, work.reduced, work.second);
    weighted_mac_from_parts(first_values, work.first, second_values, work.second, k, context.penalty_factor,
                            work.inner, work.w);

    std::vector<int> p(static_cast<std::size_t>(nq), 0);
    pair_by_scores(work.w, sorting_count, p);
    for (int& entry : p) entry += offset;
    permute_point(store, column, p);
    return true;
}

// Structural selection: modal stiffness a and mass b of each eigenpair over
// the reduced matrices of the record; rigid-body modes (a = 0 exactly, at most
// one per free bearing) first, then the accepted modes by a/b, then the
// rejected ones; the accepted ones finally by increasing natural frequency.
bool select_structural_modes(eigensolution_store& store, const mode_context& context) {
    const int column = context.point - 1;
    const int n = store.rows();
    const int nq = store.run_nphis;
    const int na = store.run_naerostates;
    const int nd = store.run_ndofs;
    const int record = context.versus_wind ? context.point : 0;
    const structural_record matrices = context.record(record);
    assert(matrices.mass != nullptr && matrices.elastic_stiffness != nullptr);
    const Eigen::Index j0 = first_dof_row(context);
    if (!basis_fits(matrices, nd, nq)) return false;
    if ((context.blade_only && context.blade_last_dof - context.blade_first_dof + 1 != nd) || na + nq > n ||
        j0 + nd > matrices.mass->rows() || j0 + nd > matrices.elastic_stiffness->rows()) {
        return size_mismatch("The structural matrices and the stored modes");
    }

    const Eigen::MatrixXd phi = configuration_basis(matrices, nd, nq);
    const Eigen::MatrixXd stiffness_reduced =
        phi.transpose() * (matrices.elastic_stiffness->block(j0, j0, nd, nd) * phi);
    const Eigen::MatrixXd mass_reduced = phi.transpose() * (matrices.mass->block(j0, j0, nd, nd) * phi);

    const Eigen::MatrixXcd& vectors = store.eigenvectors[static_cast<std::size_t>(column)];
    // Modal stiffness and mass y^H K y, y^H M y of every pair from two
    // products of the reduced matrices with all reduced vectors.
    const Eigen::MatrixXcd y_all = vectors.middleRows(na, nq);
    Eigen::MatrixXcd k_y(nq, n), m_y(nq, n);
    numerics::real_complex_matrix_product('N', 'N', nq, n, nq, cplx(1.0, 0.0), stiffness_reduced.data(), nq,
                                          y_all.data(), nq, cplx(0.0, 0.0), k_y.data(), nq);
    numerics::real_complex_matrix_product('N', 'N', nq, n, nq, cplx(1.0, 0.0), mass_reduced.data(), nq,
                                          y_all.data(), nq, cplx(0.0, 0.0), m_y.data(), nq);
    std::vector<double> keys(static_cast<std::size_t>(n));
    int rigid = 0;
    int accepted = 0;
    for (int i = 0; i < n; ++i) {
        const double a = nq > 0 ? std::abs(y_all.col(i).dot(k_y.col(i))) : 0.0;
        const double b = nq > 0 ? std::abs(y_all.col(i).dot(m_y.col(i))) : 0.0;
        const cplx lambda = store.eigenvalues(i, column);
        double key = rejected_key;
        if (a == 0.0 && rigid < context.nfree_bearings) {
            key = 0.0;
            ++rigid;
        } else if (b > 1e-6 && lambda.imag() > 0.0 && lambda.real() > -100.0) {
            key = a / b;
            // A ratio that is not a number (an eigenvector with non-finite
            // components) would order nothing: such a pair is rejected.
            if (!std::isfinite(key)) key = rejected_key;
        }
        if (key != rejected_key) ++accepted;
        keys[static_cast<std::size_t>(i)] = key;
    }
    permute_point(store, column, sorted_order('I', keys));

    std::vector<double> frequencies(static_cast<std::size_t>(accepted));
    for (int i = 0; i < accepted; ++i) frequencies[static_cast<std::size_t>(i)] = store.eigenvalues(i, column).imag();
    permute_point(store, column, sorted_order('I', std::move(frequencies)));
    return true;
}

bool sort_structural(eigensolution_store& store, const mode_context& context) {
    if (!select_structural_modes(store, context)) return false;
    const int k = context.point;
    if (k < 2) return true;
    const int nq = store.run_nphis;
    const int na = store.run_naerostates;
    const int previous = k - 2;
    const Eigen::VectorXcd first_values = store.eigenvalues.col(previous).head(nq);
    const Eigen::MatrixXcd first_reduced =
        store.eigenvectors[static_cast<std::size_t>(previous)].block(na, 0, nq, nq);
    const int first_record = context.versus_wind ? k - 1 : 0;
    const int second_record = context.versus_wind ? k : 0;
    return pair_and_reorder(store, context, first_values, first_reduced, first_record, second_record, 0, nq,
                            context.mode_count);
}

bool sort_aeroelastic(eigensolution_store& store, const mode_context& context) {
    const int k = context.point;
    const int column = k - 1;
    const int n = store.rows();
    const int nq = store.run_nphis;
    const int na = store.run_naerostates;

    // The conjugates of the oscillating modes sit at the front, most negative
    // frequency first (eigensol orders by Im lambda): drop them.
    int negative = 0;
    while (negative < n && store.eigenvalues(negative, column).imag() < 0.0) ++negative;
    if (context.verbose > 0) {
        numerics::log_text(" ========= Sorting aeroelastic modes ===============================================");
        log_formatted("(A," + numerics::integer_descriptor(3, negative) + ",A)",
                      {std::string("  "), static_cast<long long>(negative),
                       std::string(" eigensolutions with negative frequency are removed.")});
        log_formatted("(A," + numerics::integer_descriptor(3, n - negative) + ",A)",
                      {std::string("  "), static_cast<long long>(n - negative), std::string(" eigensolutions left .")});
    }

    Eigen::VectorXcd first_values;
    Eigen::MatrixXcd first_reduced;
    if (k == 1) {
        const bool valid = context.blade_only ? store.blade_reference_valid : store.turbine_reference_valid;
        if (!valid) {
            numerics::log_text(" ERROR: No structural reference modes for the sorting of the first point.");
            return false;
        }
        first_values = context.blade_only ? store.blade_reference_eigenvalues : store.turbine_reference_eigenvalues;
        first_reduced = context.blade_only ? store.blade_reference_eigenvectors : store.turbine_reference_eigenvectors;
        if (first_values.size() != nq || first_reduced.rows() != nq || first_reduced.cols() != nq) {
            return size_mismatch("The structural reference modes");
        }
    } else {
        first_values = store.eigenvalues.col(column - 1).head(nq);
        first_reduced = store.eigenvectors[static_cast<std::size_t>(column - 1)].block(na, 0, nq, nq);
    }
    const int first_record = k == 1 ? 1 : k - 1;
    return pair_and_reorder(store, context, first_values, first_reduced, first_record, k, negative, n - negative,
                            nq);
}

// Work arrays of eigensol, kept by the thread between calls: a run solves
// one system of the same order per point.
struct eigensol_work {
    Eigen::MatrixXcd vectors;  // the driver's eigenvectors
    Eigen::MatrixXd parts;     // real and imaginary parts of the vectors whose residual is formed
    Eigen::MatrixXd products;  // A times parts
};

eigensol_work& eigensol_scratch() {
    thread_local eigensol_work work;
    return work;
}

// Infinity norms of the residuals A v_j - lambda_j v_j. The vectors of a
// complex pair are conjugates and so are their residuals: a vector of
// negative frequency whose exact conjugate is among the vectors of positive
// frequency takes that one's norm. The others enter one real product of A
// with their real parts (and imaginary parts where these are not zero).
void residual_norms(int n, const double* a, const std::vector<cplx>& lambda, const Eigen::MatrixXcd& v,
                    eigensol_work& work, std::vector<double>& residual) {
    const auto at = [](int j) { return static_cast<std::size_t>(j); };
    // Vectors of positive frequency by eigenvalue, for the conjugate look-up.
    std::vector<int> positive;
    for (int j = 0; j < n; ++j)
        if (lambda[at(j)].imag() > 0.0) positive.push_back(j);
    const auto by_value = [&](int i, int j) {
        const cplx x = lambda[at(i)], y = lambda[at(j)];
        return x.real() < y.real() || (x.real() == y.real() && x.imag() < y.imag());
    };
    std::sort(positive.begin(), positive.end(), by_value);
    std::vector<int> partner(at(n), -1);
    std::vector<bool> taken(at(n), false);
    for (int j = 0; j < n; ++j) {
        const cplx z = std::conj(lambda[at(j)]);
        if (lambda[at(j)].imag() >= 0.0) continue;
        auto it = std::lower_bound(positive.begin(), positive.end(), z, [&](int i, const cplx& value) {
            const cplx x = lambda[at(i)];
            return x.real() < value.real() || (x.real() == value.real() && x.imag() < value.imag());
        });
        for (; it != positive.end() && lambda[at(*it)] == z; ++it) {
            if (!taken[at(*it)] && (v.col(*it).array() == v.col(j).array().conjugate()).all()) {
                partner[at(j)] = *it;
                taken[at(*it)] = true;
                break;
            }
        }
    }

    // Columns of the real product: Re v_j, then Im v_j unless it is zero.
    std::vector<int> re_column(at(n), -1), im_column(at(n), -1);
    int m = 0;
    for (int j = 0; j < n; ++j) {
        if (partner[at(j)] >= 0) continue;
        re_column[at(j)] = m++;
        if (!v.col(j).imag().isZero(0.0)) im_column[at(j)] = m++;
    }
    work.parts.resize(n, m);
    for (int j = 0; j < n; ++j) {
        if (re_column[at(j)] >= 0) work.parts.col(re_column[at(j)]) = v.col(j).real();
        if (im_column[at(j)] >= 0) work.parts.col(im_column[at(j)]) = v.col(j).imag();
    }
    product_skipping_zeros(Eigen::Map<const Eigen::MatrixXd>(a, n, n), work.parts, work.products);

    for (int j = 0; j < n; ++j) {
        if (re_column[at(j)] < 0) continue;
        const double l_re = lambda[at(j)].real(), l_im = lambda[at(j)].imag();
        const auto av_re = work.products.col(re_column[at(j)]);
        // The largest squared modulus, its root once: a modulus per
        // component would cost a hypot each.
        double largest = 0.0;
        for (int i = 0; i < n; ++i) {
            const double av_im = im_column[at(j)] >= 0 ? work.products(i, im_column[at(j)]) : 0.0;
            const double v_re = v(i, j).real(), v_im = v(i, j).imag();
            const double r_re = av_re(i) - (l_re * v_re - l_im * v_im);
            const double r_im = av_im - (l_re * v_im + l_im * v_re);
            largest = std::max(largest, r_re * r_re + r_im * r_im);
        }
        residual[at(j)] = std::sqrt(largest);
    }
    for (int j = 0; j < n; ++j)
        if (partner[at(j)] >= 0) residual[at(j)] = residual[at(partner[at(j)])];
}

}  // namespace

bool state_matrix_fits(const Eigen::MatrixXd& a, int n, int point) {
    if (a.rows() == n && a.cols() == n) return true;
    numerics::log_text(numerics::format_text(
        "(A," + numerics::integer_descriptor(3, point) + ",A," + numerics::integer_descriptor(4, a.rows()) + ",A," +
            numerics::integer_descriptor(4, n) + ")",
        {std::string("*** ERROR *** The state matrix of computation no. "), static_cast<long long>(point),
         std::string(" has order "), static_cast<long long>(a.rows()), std::string(" instead of "),
         static_cast<long long>(n)}));
    return false;
}

int eigensol(eigensolution_store& store, int point, int n, const double* a, int verbose) {
    if (n < 1 || store.rows() != n || point < 1 || point > store.point_count ||
        static_cast<std::size_t>(point) > store.eigenvectors.size()) {
        size_mismatch("The eigensolution store and the state matrix");
        return -1;
    }
    const float start = cpu_seconds();

    eigensol_work& work = eigensol_scratch();
    std::vector<cplx> lambda(static_cast<std::size_t>(n));
    Eigen::MatrixXcd& v = work.vectors;
    v.resize(n, n);
    double balanced_norm = 0.0;
    numerics::solve_real_eigenproblem(n, a, n, lambda.data(), v.data(), n, &balanced_norm);
    const int info = numerics::get_numerics_error();
    if (info != 0) {
        log_formatted("(A," + numerics::integer_descriptor(3, info) + ")",
                      {std::string(" error with LAPack-routine dgeevx, info = "), static_cast<long long>(info)});
        return info;
    }

    std::vector<double> residual(static_cast<std::size_t>(n));
    residual_norms(n, a, lambda, v, work, residual);
    std::vector<double> keys(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) keys[static_cast<std::size_t>(j)] = lambda[static_cast<std::size_t>(j)].imag();

    const std::vector<int> order = sorted_order('I', std::move(keys));
    const int column = point - 1;
    Eigen::MatrixXcd& stored = store.eigenvectors[static_cast<std::size_t>(column)];
    for (int k = 0; k < n; ++k) {
        const int from = order[static_cast<std::size_t>(k)] - 1;
        store.eigenvalues(k, column) = lambda[static_cast<std::size_t>(from)];
        store.residual_norms(k, column) = residual[static_cast<std::size_t>(from)];
        stored.col(k) = v.col(from);
    }
    if (store.state_matrix_norms.size() != store.point_count) {
        store.state_matrix_norms.conservativeResizeLike(Eigen::VectorXd::Zero(store.point_count));
    }
    store.state_matrix_norms(column) = balanced_norm;

    if (verbose > 0) {
        const float elapsed = cpu_seconds() - start;
        log_formatted("(A,F12.5,A)", {std::string("Time used in routine eigensol:"),
                                      static_cast<double>(elapsed * 1000.0f), std::string(" ms")});
        log_formatted("(A," + numerics::integer_descriptor(3, point) + ",A)",
                      {std::string("== The infinity norm of the residuals of all eigenvalue solutions "
                                   "for computation no. "),
                       static_cast<long long>(point), std::string(" ==")});
        for (int k = 0; k < n; ++k) {
            log_formatted("(E14.6,A,F14.3,A)",
                          {store.residual_norms(k, column), std::string(" for eigenvalue with frequency = "),
                           store.eigenvalues(k, column).imag() * 0.5 / numerics::get_pi(), std::string(" Hz")});
        }
        numerics::log_text(std::string(95, '='));
    }
    return 0;
}

Eigen::MatrixXd weighted_mac_matrix(const Eigen::Ref<const Eigen::VectorXcd>& lambda1,
                                    const Eigen::Ref<const Eigen::MatrixXcd>& v1,
                                    const Eigen::Ref<const Eigen::VectorXcd>& lambda2,
                                    const Eigen::Ref<const Eigen::MatrixXcd>& v2, int k,
                                    double penalty_factor) {
    assert(v1.cols() == lambda1.size() && v2.cols() == lambda2.size() && v1.rows() == v2.rows());
    mode_parts parts1, parts2;
    Eigen::MatrixXd inner, w;
    split_parts(v1, parts1);
    split_parts(v2, parts2);
    weighted_mac_from_parts(lambda1, parts1, lambda2, parts2, k, penalty_factor, inner, w);
    return w;
}

void sort_evecs_after_mac(const Eigen::Ref<const Eigen::VectorXcd>& lambda1,
                          const Eigen::Ref<const Eigen::MatrixXcd>& v1,
                          const Eigen::Ref<const Eigen::VectorXcd>& lambda2,
                          const Eigen::Ref<const Eigen::MatrixXcd>& v2, std::string_view method,
                          int c, std::span<int> p, int k, double penalty_factor) {
    assert(method == "maxall");
    (void)method;
    if (lambda1.size() == 0) return;
    assert(lambda2.size() >= lambda1.size() && p.size() >= static_cast<std::size_t>(lambda1.size()));
    pair_by_scores(weighted_mac_matrix(lambda1, v1, lambda2, v2, k, penalty_factor), c, p);
}

bool sortmodes(eigensolution_store& store, const mode_context& context) {
    const int column = context.point - 1;
    if (column < 0 || column >= store.point_count || static_cast<std::size_t>(column) >= store.point_ordered.size() ||
        static_cast<std::size_t>(column) >= store.eigenvectors.size()) {
        return size_mismatch("The eigensolution store and the point");
    }
    if (store.point_ordered[static_cast<std::size_t>(column)] == 1) return true;
    const std::string_view type = numerics::trim_trailing_blanks(context.analysis_type);
    bool ok = true;
    if (type == "STRUCTURAL") {
        ok = sort_structural(store, context);
    } else if (type == "AEROELASTIC") {
        ok = sort_aeroelastic(store, context);
    }
    if (ok) store.point_ordered[static_cast<std::size_t>(column)] = 1;
    return ok;
}

double zero_root_bound(double balanced_norm) {
    return zero_root_margin * std::numeric_limits<double>::epsilon() * std::max(balanced_norm, 0.0);
}

bool is_rigid_body_root(cplx lambda, const Eigen::Ref<const Eigen::VectorXcd>& vector, int na, int nq,
                        std::span<const int> free_bearings, double zero_bound) {
    if (free_bearings.empty() || !(std::abs(lambda) <= zero_bound)) return false;
    const double length = vector.squaredNorm();
    if (!(length > 0.0)) return false;
    double share = 0.0;
    for (const int j : free_bearings) {
        if (j < 0 || j >= nq || na + nq + j >= vector.size()) return false;
        share += std::norm(vector(na + j)) + std::norm(vector(na + nq + j));
    }
    return share >= rigid_body_share * length;
}

root_frequency_damping frequency_and_damping(cplx lambda, bool rigid_body, bool real_roots_fully_damped) {
    if (rigid_body) return {};
    root_frequency_damping out;
    out.frequency = lambda.imag() * 0.5 / numerics::get_pi();
    const double modulus = std::abs(lambda);
    if (real_roots_fully_damped && lambda.imag() <= 0.0) {
        out.damping = 100.0;
    } else if (modulus > 0.0) {
        out.damping = -100.0 * lambda.real() / modulus;
    }
    return out;
}

namespace {

// Frequency and damping of mode m of point `column` (its eigenvalue and
// eigenvector as stored), a rigid-body root told by is_rigid_body_root over
// the point's state matrix.
root_frequency_damping stored_frequency_and_damping(const eigensolution_store& store, const mode_context& context,
                                                    int column, int m, bool real_roots_fully_damped) {
    const cplx lambda = store.eigenvalues(m, column);
    const double norm = column < store.state_matrix_norms.size() ? store.state_matrix_norms(column) : 0.0;
    const bool rigid = is_rigid_body_root(lambda, store.eigenvectors[static_cast<std::size_t>(column)].col(m),
                                          store.run_naerostates, store.run_nphis, context.free_bearing_coordinates,
                                          zero_root_bound(norm));
    return frequency_and_damping(lambda, rigid, real_roots_fully_damped);
}

}  // namespace

bool savemodes(const eigensolution_store& store, const mode_context& context, modal_results& modal) {
    const float start = cpu_seconds();
    if (numerics::trim_trailing_blanks(context.analysis_type) == "STRUCTURAL") {
        const int column = context.point - 1;
        const int nq = store.run_nphis;
        const int nd = store.run_ndofs;
        const int modes = modal.mode_count;
        const int record = context.versus_wind ? context.point : 0;
        const Eigen::Index first = first_dof_row(context);
        if (column < 0 || column >= modal.point_count || column >= store.point_count || modes > store.rows() ||
            modes > nq || nq > store.rows() || first + nd > modal.ndofs ||
            static_cast<std::size_t>(column) >= modal.modal_shapes_re.size()) {
            return size_mismatch("The stored modes and the modal results");
        }
        if (!basis_fits(context.record(record), nd, nq)) return false;
        const Eigen::MatrixXcd& vectors = store.eigenvectors[static_cast<std::size_t>(column)];

        Eigen::MatrixXcd reduced(nq, modes);
        for (int m = 0; m < modes; ++m) {
            // A real eigenvalue (overdamped) counts as 100 % damped.
            const root_frequency_damping fd = stored_frequency_and_damping(store, context, column, m, true);
            modal.modal_frequencies(m, column) = fd.frequency;
            modal.modal_damping(m, column) = fd.damping;
            double norm = 0.0;
            for (int i = 0; i < nq; ++i) {
                const cplx vi = vectors(i, m);
                norm += std::abs(vi * vi);
            }
            modal.modal_norms(m, column) += norm;
            reduced.col(m) = vectors.col(m).head(nq);
        }

        const Eigen::MatrixXcd shapes =
            physical_shapes(configuration_basis(context.record(record), nd, nq), reduced);
        modal.modal_shapes_re[static_cast<std::size_t>(column)].block(first, 0, nd, modes) = shapes.real();
        modal.modal_shapes_im[static_cast<std::size_t>(column)].block(first, 0, nd, modes) = shapes.imag();
    }
    if (context.verbose > 0) {
        const float elapsed = cpu_seconds() - start;
        numerics::log("Time used in routine sortmodes:", static_cast<double>(elapsed * 1000.0f), " ms");
    }
    return true;
}

namespace {

// Rows [first, first + rows) of x into rows [0, rows) of the real and
// imaginary result blocks, x holding the real parts of the modes in its
// first `modes` columns and the imaginary parts in the next ones; rows past
// the block's end are dropped.
void store_rows(const Eigen::MatrixXd& x, Eigen::Index first, Eigen::Index rows, Eigen::MatrixXd& re,
                Eigen::MatrixXd& im, Eigen::Index modes) {
    rows = std::min<Eigen::Index>(rows, re.rows());
    if (rows <= 0 || modes == 0) return;
    re.topLeftCorner(rows, modes) = x.block(first, 0, rows, modes);
    im.topLeftCorner(rows, modes) = x.block(first, modes, rows, modes);
}

bool store_aeroelastic(const eigensolution_store& store, const mode_context& context, stability_results& out) {
    const int column = context.point - 1;
    const int nq = store.run_nphis;
    const int na = store.run_naerostates;
    const int nd = store.run_ndofs;
    const int modes = out.mode_count;
    const int nr = na + 2 * nq;  // retained states
    if (column < 0 || column >= out.point_count || column >= store.point_count || modes > store.rows() ||
        nr > store.rows() || static_cast<std::size_t>(column) >= out.stability_shapes_re.size()) {
        return size_mismatch("The stored modes and the stability results");
    }
    const Eigen::MatrixXcd& vectors = store.eigenvectors[static_cast<std::size_t>(column)];

    // Frequency, damping, real part, norm and the retained state vector of
    // every mode: real parts in columns [0, modes), imaginary parts in
    // [modes, 2 modes).
    const Eigen::Index mcount = modes;
    Eigen::MatrixXd s = Eigen::MatrixXd::Zero(nr, 2 * mcount);
    for (int m = 0; m < modes; ++m) {
        const cplx lambda = store.eigenvalues(m, column);
        const double omega = lambda.imag();
        out.stability_real_parts(m, column) = lambda.real();
        const root_frequency_damping fd = stored_frequency_and_damping(store, context, column, m, false);
        out.stability_frequencies(m, column) = fd.frequency;
        out.stability_damping(m, column) = fd.damping;
        double norm = 0.0;
        for (int i = 0; i < nq; ++i) {
            const cplx vi = vectors(na + i, m);
            norm += std::abs(vi * vi);
        }
        out.stability_norms(m, column) += norm;
        for (int i = 0; i < na + nq; ++i) {
            s(i, m) = vectors(i, m).real();
            s(i, mcount + m) = vectors(i, m).imag();
        }
        for (int i = 0; i < nq; ++i) {
            const cplx vi = vectors(na + i, m);
            s(na + nq + i, m) = -omega * vi.imag();
            s(na + nq + i, mcount + m) = omega * vi.real();
        }
    }

    // The unreduced state vector: inflow states (with an inflow model),
    // dynamic-stall states, displacements, velocities.
    const aeroelastic_record& aero = context.aero;
    assert(aero.F1 != nullptr && aero.F2 != nullptr && aero.F3 != nullptr && aero.F4 != nullptr);
    const int n_ds = context.n_ds;
    const int n_infl = context.inflow_model != 0 ? context.n_infl : 0;
    const int e = n_infl;
    const int u = e + n_ds + 2 * nq;
    const Eigen::Index first = first_dof_row(context);
    if (aero.F1->cols() < first + nd || aero.F2->cols() < first + nd || aero.F3->cols() < n_ds ||
        aero.F4->cols() < n_infl || (nq > 0 && aero.F2->rows() != aero.F1->rows()) ||
        (n_ds > 0 && aero.F3->rows() != aero.F1->rows()) || (n_infl > 0 && aero.F4->rows() != aero.F1->rows()) ||
        first + nd > out.stability_shapes_re[static_cast<std::size_t>(column)].rows()) {
        return size_mismatch("The aerodynamic force matrices and the stored modes");
    }
    if (!basis_fits(context.record(context.point), nd, nq)) return false;

    // States the reduction eliminated follow from the retained ones x_r as
    // -qs_state_recovery x_r; the groups are then maps of the whole vector.
    Eigen::MatrixXd full;
    const quasi_steady_states* qs = aero.condensation;
    if (qs != nullptr && qs->naerostates_qs > 0) {
        const auto in_range = [u](const std::vector<int>& positions) {
            return std::all_of(positions.begin(), positions.end(), [u](int i) { return i >= 1 && i <= u; });
        };
        const bool fits = static_cast<int>(qs->qs_state_index.size()) + static_cast<int>(qs->kept_state_index.size()) == u &&
                          static_cast<int>(qs->kept_state_index.size()) == nr &&
                          qs->qs_state_recovery.rows() == static_cast<Eigen::Index>(qs->qs_state_index.size()) &&
                          qs->qs_state_recovery.cols() == nr && in_range(qs->qs_state_index) &&
                          in_range(qs->kept_state_index);
        if (!fits) return size_mismatch("The condensation of the quasi-steady states and the stored modes");
        const Eigen::MatrixXd eliminated = qs->qs_state_recovery * s;
        full.setZero(u, 2 * mcount);
        for (std::size_t j = 0; j < qs->kept_state_index.size(); ++j)
            full.row(qs->kept_state_index[j] - 1) = s.row(static_cast<Eigen::Index>(j));
        for (std::size_t j = 0; j < qs->qs_state_index.size(); ++j)
            full.row(qs->qs_state_index[j] - 1) = -eliminated.row(static_cast<Eigen::Index>(j));
    } else if (u != nr) {
        return size_mismatch("The aerodynamic states and the stored modes");
    } else {
        full = std::move(s);
    }

    // Shapes Phi v of the displacements and velocities, then the forces
    // F1 Phi v + F2 Phi v' + F3 x_ds + F4 x_infl.
    const Eigen::Index n_f = aero.F1->rows();
    Eigen::MatrixXd shapes = Eigen::MatrixXd::Zero(nd, 2 * mcount);
    Eigen::MatrixXd forces = Eigen::MatrixXd::Zero(n_f, 2 * mcount);
    if (nq > 0) {
        const Eigen::MatrixXd phi = configuration_basis(context.record(context.point), nd, nq);
        // The force matrices' columns are the turbine's DOFs; the basis rows
        // are those of the configuration's DOF range.
        const Eigen::MatrixXd velocity_shapes = phi * full.middleRows(e + n_ds + nq, nq);
        shapes.noalias() = phi * full.middleRows(e + n_ds, nq);
        forces.noalias() += aero.F1->middleCols(first, nd) * shapes;
        forces.noalias() += aero.F2->middleCols(first, nd) * velocity_shapes;
    }
    if (n_ds > 0) forces.noalias() += aero.F3->leftCols(n_ds) * full.middleRows(e, n_ds);
    if (n_infl > 0) forces.noalias() += aero.F4->leftCols(n_infl) * full.topRows(n_infl);

    const auto p = static_cast<std::size_t>(column);
    out.stability_forces_re[p].leftCols(mcount).setZero();
    out.stability_forces_im[p].leftCols(mcount).setZero();
    out.stability_inflow_re[p].leftCols(mcount).setZero();
    out.stability_inflow_im[p].leftCols(mcount).setZero();
    out.stability_ds_re[p].leftCols(mcount).setZero();
    out.stability_ds_im[p].leftCols(mcount).setZero();
    store_rows(forces, 0, n_f, out.stability_forces_re[p], out.stability_forces_im[p], mcount);
    store_rows(full, 0, n_infl, out.stability_inflow_re[p], out.stability_inflow_im[p], mcount);
    store_rows(full, e, n_ds, out.stability_ds_re[p], out.stability_ds_im[p], mcount);
    if (mcount > 0) {
        out.stability_shapes_re[p].block(first, 0, nd, mcount) = shapes.leftCols(mcount);
        out.stability_shapes_im[p].block(first, 0, nd, mcount) = shapes.rightCols(mcount);
    }
    return true;
}

}  // namespace

bool savemodes(const eigensolution_store& store, const mode_context& context, stability_results& stability) {
    const float start = cpu_seconds();
    bool ok = true;
    if (numerics::trim_trailing_blanks(context.analysis_type) == "AEROELASTIC") {
        ok = store_aeroelastic(store, context, stability);
    }
    if (context.verbose > 0) {
        const float elapsed = cpu_seconds() - start;
        numerics::log("Time used in routine sortmodes:", static_cast<double>(elapsed * 1000.0f), " ms");
    }
    return ok;
}

}  // namespace computation
