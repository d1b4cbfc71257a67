/*
 * Turns the sample loads of an interval into polynomial coefficients and evaluates the result. The
 * arrays must be allocated and the sample positions set before the first fit; basis_values is a
 * scratch column that the next evaluation overwrites.
 */
#include "multibody/loads/load_basis.hpp"

#include <vector>

#include "numerics/linear_solvers.hpp"

namespace multibody {

void allocate_load_basis(load_basis_type& basis) {
    basis.basis_values = Eigen::VectorXd::Ones(basis.n);
    basis.coefficients = Eigen::MatrixXd::Zero(basis.m, basis.n);
    basis.sample_positions = Eigen::VectorXd::Zero(basis.n);
    basis.inverse_sample_matrix = Eigen::MatrixXd::Zero(basis.n, basis.n);
}

void evaluate_load_basis(load_basis_type& basis, double s) {
    if (basis.kind != 1 || basis.n < 1) return;
    basis.basis_values(0) = 1.0;
    for (Eigen::Index j = 1; j < basis.n; ++j) basis.basis_values(j) = basis.basis_values(j - 1) * s;
}

void evaluate_load_polynomial(const load_basis_type& basis, const Eigen::Ref<const Eigen::VectorXd>& b,
                              Eigen::Ref<Eigen::VectorXd> y) {
    y.noalias() = basis.coefficients * b;
}

void fit_load_basis(load_basis_type& basis, const Eigen::Ref<const Eigen::MatrixXd>& Q) {
    const int n = basis.n;
    // The sample positions are read in this branch alone, so positions changed after a fit have no
    // effect until factored is 0 again.
    if (basis.factored == 0) {
        Eigen::MatrixXd V(n, n);
        for (int k = 0; k < n; ++k) {
            evaluate_load_basis(basis, basis.sample_positions(k));
            // Samples at s = 2 and 5 give V = [1 1; 2 5]; loads of 10 and 40 there fit to C = [-10
            // 10], that is -10 + 10 s.
            V.col(k) = basis.basis_values;
        }
        std::vector<int> pivots(static_cast<std::size_t>(n));
        numerics::lu_factor(n, V.data(), n, V.data(), n, pivots.data());
        Eigen::VectorXd unit = Eigen::VectorXd::Zero(n);
        for (int k = 0; k < n; ++k) {
            unit.setZero();
            unit(k) = 1.0;
            numerics::lu_solve(n, V.data(), n, pivots.data(), unit.data(), 1,
                               basis.inverse_sample_matrix.col(k).data());
        }
        basis.factored = -1;
    }
    basis.coefficients.noalias() = Q * basis.inverse_sample_matrix;
}

}  // namespace multibody
