#pragma once
// Two kernels that the linear-algebra library of the target platform offered
// beside LAPACK and BLAS and that reference LAPACK/OpenBLAS lack. They follow
// the LAPACK/BLAS conventions (column-major, 1-based index values) and do not
// touch the numerics status word: like the library routines they stand for,
// they are building blocks of the wrappers and of the analyses.
#include <complex>

namespace numerics {

// Sorts d(1:n) into increasing (id 'I' or 'i') or decreasing ('D' or 'd') order
// and applies the same permutation to key(1:n): after the call key(k) is the
// value that key held at the position, before sorting, of the value now in
// d(k). Filled with 1..n beforehand, key(k) is the original position of d(k).
// Equal values keep their relative order; NaN sorts above every number.
// Returns INFO: 0, -1 for an illegal id, -2 for n < 0 (nothing is changed).
int sort_with_key(char id, int n, double* d, int* key);

// C := alpha op(A) op(B) + beta C for a real matrix A and complex B and C, the
// product of a real basis with complex vectors. op(A) is A ('N') or A^T ('T',
// 'C'); op(B) is B ('N'), B^T ('T') or B^H ('C'); op(A) is m x k, op(B) k x n.
// With beta = 0, C need not be set on entry. Formed as two real products.
void real_complex_matrix_product(char transa, char transb, int m, int n, int k,
                                 std::complex<double> alpha, const double* a, int lda,
                                 const std::complex<double>* b, int ldb,
                                 std::complex<double> beta, std::complex<double>* c, int ldc);

}  // namespace numerics
