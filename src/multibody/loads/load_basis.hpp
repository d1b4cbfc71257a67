#pragma once
// The load of one interval between two neighbouring load points of a link as
// a polynomial in the body coordinate s (distance along the main body [m]):
// load(s) = C b(s), with b the basis (kind 1: monomials 1, s, s^2, ...) and C
// the m x n coefficients fitted so that the polynomial passes through the n
// sample loads. Components: force x, y, z, then moment x, y, z, per unit
// length.
#include <cstdint>

#include <Eigen/Core>

namespace multibody {

struct load_basis_type {
    std::int32_t kind = 1;    // 1 monomial basis; any other kind leaves the basis values unchanged
    std::int32_t m = 6;       // load components
    std::int32_t n = 2;       // basis functions = sample points
    std::int32_t degree = 1;  // polynomial degree along the interval; sizes the Gauss rule
    Eigen::VectorXd basis_values;           // n: the basis at the last position evaluated
    Eigen::MatrixXd coefficients;           // m x n: C
    Eigen::VectorXd sample_positions;       // n: body coordinate of each sample [m]
    Eigen::MatrixXd inverse_sample_matrix;  // n x n: inverse of V, V(:, k) = b(s_k)
    std::int32_t factored = 0;              // logical: inverse_sample_matrix is valid
};

// Allocates the arrays for kind, m, n and degree already set: basis values
// 1.0, coefficients 0, sample positions and the inverse uninitialised (0).
void allocate_load_basis(load_basis_type& basis);

// basis_values = b(s) (kind 1: b_1 = 1, b_j = b_(j-1) s).
void evaluate_load_basis(load_basis_type& basis, double s);

// y = C b.
void evaluate_load_polynomial(const load_basis_type& basis, const Eigen::Ref<const Eigen::VectorXd>& b,
                              Eigen::Ref<Eigen::VectorXd> y);

// C = Q V^-1 for the samples Q (m x n, column k the load at sample k). The
// inverse of V is formed at the first fit only (LU factors, then one solve
// per unit vector); later fits repeat the product. The sample positions must
// be distinct: V is not tested for singularity.
void fit_load_basis(load_basis_type& basis, const Eigen::Ref<const Eigen::MatrixXd>& Q);

}  // namespace multibody
