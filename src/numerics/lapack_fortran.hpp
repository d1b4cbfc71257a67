#pragma once
// Private to the numerics layer: the Fortran entry points of LAPACK and BLAS
// that the wrappers call. Not to be included outside src/numerics.
//
// Fortran passes every argument by address. Each CHARACTER argument carries a
// hidden length, passed by value after the last regular argument, in the order
// of the character arguments; gfortran uses size_t for it. Integers and
// LOGICALs are the library's 32-bit default kind, COMPLEX*16 is laid out like
// std::complex<double>.
#include <complex>
#include <cstddef>

namespace numerics::detail {
using fortran_int = int;
using fortran_logical = int;
using fortran_len = std::size_t;
using dcomplex = std::complex<double>;
// SELECT argument of DGEES: logical function of the real and imaginary part.
using real_select_function = fortran_logical (*)(const double*, const double*);
}  // namespace numerics::detail

extern "C" {
using numerics::detail::dcomplex;
using numerics::detail::fortran_int;
using numerics::detail::fortran_len;
using numerics::detail::real_select_function;

// Eigenvalue drivers.
void dgeevx_(const char* balanc, const char* jobvl, const char* jobvr, const char* sense,
             const fortran_int* n, double* a, const fortran_int* lda, double* wr, double* wi,
             double* vl, const fortran_int* ldvl, double* vr, const fortran_int* ldvr,
             fortran_int* ilo, fortran_int* ihi, double* scale, double* abnrm, double* rconde,
             double* rcondv, double* work, const fortran_int* lwork, fortran_int* iwork,
             fortran_int* info, fortran_len, fortran_len, fortran_len, fortran_len);
void zgeevx_(const char* balanc, const char* jobvl, const char* jobvr, const char* sense,
             const fortran_int* n, dcomplex* a, const fortran_int* lda, dcomplex* w,
             dcomplex* vl, const fortran_int* ldvl, dcomplex* vr, const fortran_int* ldvr,
             fortran_int* ilo, fortran_int* ihi, double* scale, double* abnrm, double* rconde,
             double* rcondv, dcomplex* work, const fortran_int* lwork, double* rwork,
             fortran_int* info, fortran_len, fortran_len, fortran_len, fortran_len);
void dgees_(const char* jobvs, const char* sort, real_select_function select,
            const fortran_int* n, double* a, const fortran_int* lda, fortran_int* sdim,
            double* wr, double* wi, double* vs, const fortran_int* ldvs, double* work,
            const fortran_int* lwork, numerics::detail::fortran_logical* bwork,
            fortran_int* info, fortran_len, fortran_len);
void dsygv_(const fortran_int* itype, const char* jobz, const char* uplo, const fortran_int* n,
            double* a, const fortran_int* lda, double* b, const fortran_int* ldb, double* w,
            double* work, const fortran_int* lwork, fortran_int* info, fortran_len, fortran_len);

// General LU.
void dgetrf_(const fortran_int* m, const fortran_int* n, double* a, const fortran_int* lda,
             fortran_int* ipiv, fortran_int* info);
void dgetrs_(const char* trans, const fortran_int* n, const fortran_int* nrhs, const double* a,
             const fortran_int* lda, const fortran_int* ipiv, double* b, const fortran_int* ldb,
             fortran_int* info, fortran_len);
void dgetri_(const fortran_int* n, double* a, const fortran_int* lda, const fortran_int* ipiv,
             double* work, const fortran_int* lwork, fortran_int* info);
void dgerfs_(const char* trans, const fortran_int* n, const fortran_int* nrhs, const double* a,
             const fortran_int* lda, const double* af, const fortran_int* ldaf,
             const fortran_int* ipiv, const double* b, const fortran_int* ldb, double* x,
             const fortran_int* ldx, double* ferr, double* berr, double* work,
             fortran_int* iwork, fortran_int* info, fortran_len);
void sgetrf_(const fortran_int* m, const fortran_int* n, float* a, const fortran_int* lda,
             fortran_int* ipiv, fortran_int* info);
void sgetrs_(const char* trans, const fortran_int* n, const fortran_int* nrhs, const float* a,
             const fortran_int* lda, const fortran_int* ipiv, float* b, const fortran_int* ldb,
             fortran_int* info, fortran_len);
void zgetrf_(const fortran_int* m, const fortran_int* n, dcomplex* a, const fortran_int* lda,
             fortran_int* ipiv, fortran_int* info);
void zgetrs_(const char* trans, const fortran_int* n, const fortran_int* nrhs, const dcomplex* a,
             const fortran_int* lda, const fortran_int* ipiv, dcomplex* b,
             const fortran_int* ldb, fortran_int* info, fortran_len);
void zgerfs_(const char* trans, const fortran_int* n, const fortran_int* nrhs, const dcomplex* a,
             const fortran_int* lda, const dcomplex* af, const fortran_int* ldaf,
             const fortran_int* ipiv, const dcomplex* b, const fortran_int* ldb, dcomplex* x,
             const fortran_int* ldx, double* ferr, double* berr, dcomplex* work, double* rwork,
             fortran_int* info, fortran_len);

// Cholesky, band Cholesky, symmetric indefinite.
void dpotrf_(const char* uplo, const fortran_int* n, double* a, const fortran_int* lda,
             fortran_int* info, fortran_len);
void dpotrs_(const char* uplo, const fortran_int* n, const fortran_int* nrhs, const double* a,
             const fortran_int* lda, double* b, const fortran_int* ldb, fortran_int* info,
             fortran_len);
void dpotri_(const char* uplo, const fortran_int* n, double* a, const fortran_int* lda,
             fortran_int* info, fortran_len);
void dpbtrf_(const char* uplo, const fortran_int* n, const fortran_int* kd, double* ab,
             const fortran_int* ldab, fortran_int* info, fortran_len);
void dpbtrs_(const char* uplo, const fortran_int* n, const fortran_int* kd,
             const fortran_int* nrhs, const double* ab, const fortran_int* ldab, double* b,
             const fortran_int* ldb, fortran_int* info, fortran_len);
void dsytrf_(const char* uplo, const fortran_int* n, double* a, const fortran_int* lda,
             fortran_int* ipiv, double* work, const fortran_int* lwork, fortran_int* info,
             fortran_len);
void dsytrs_(const char* uplo, const fortran_int* n, const fortran_int* nrhs, const double* a,
             const fortran_int* lda, const fortran_int* ipiv, double* b, const fortran_int* ldb,
             fortran_int* info, fortran_len);

// Balancing by exact powers of the radix, reduction to upper Hessenberg form
// and its orthogonal factor.
void dgebal_(const char* job, const fortran_int* n, double* a, const fortran_int* lda, fortran_int* ilo,
             fortran_int* ihi, double* scale, fortran_int* info, fortran_len);
void dgehrd_(const fortran_int* n, const fortran_int* ilo, const fortran_int* ihi, double* a,
             const fortran_int* lda, double* tau, double* work, const fortran_int* lwork,
             fortran_int* info);
void dorghr_(const fortran_int* n, const fortran_int* ilo, const fortran_int* ihi, double* a,
             const fortran_int* lda, const double* tau, double* work, const fortran_int* lwork,
             fortran_int* info);

// QR with column pivoting, sorting.
void dgeqp3_(const fortran_int* m, const fortran_int* n, double* a, const fortran_int* lda,
             fortran_int* jpvt, double* tau, double* work, const fortran_int* lwork,
             fortran_int* info);
void dlasrt_(const char* id, const fortran_int* n, double* d, fortran_int* info, fortran_len);

// BLAS.
void zgemv_(const char* trans, const fortran_int* m, const fortran_int* n, const dcomplex* alpha,
            const dcomplex* a, const fortran_int* lda, const dcomplex* x,
            const fortran_int* incx, const dcomplex* beta, dcomplex* y, const fortran_int* incy,
            fortran_len);
void dgemm_(const char* transa, const char* transb, const fortran_int* m, const fortran_int* n,
            const fortran_int* k, const double* alpha, const double* a, const fortran_int* lda,
            const double* b, const fortran_int* ldb, const double* beta, double* c,
            const fortran_int* ldc, fortran_len, fortran_len);
}

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "numerics/numerics_error.hpp"

namespace numerics::detail {

// Length of a workspace from the first element of a LWORK = -1 query: the
// optimum rounded to the nearest integer, halves away from zero.
inline fortran_int workspace_length(double optimum) {
    return static_cast<fortran_int>(std::lround(optimum));
}

// Stores the INFO of the LAPACK call that decides a routine's outcome. A
// negative INFO names an illegal argument: with arguments that the caller got
// right it can only be a wrong call in this layer (a broken contract), with
// arguments that the caller got wrong it is the reported status.
inline void store_lapack_status(fortran_int info, bool caller_arguments_valid) {
    assert(info >= 0 || !caller_arguments_valid);
    (void)caller_arguments_valid;
    set_numerics_error(info);
}

// True when the order and a leading dimension are acceptable to LAPACK.
inline bool valid_order(fortran_int n, fortran_int ld) { return n >= 0 && ld >= std::max(1, n); }

// INFO that ?GETRS gives for one right-hand side with these arguments (TRANS
// is always one of ours). The installed OpenBLAS replaces ?GETRS and, on an
// illegal argument, only prints its complaint and leaves INFO at 0, which would
// report a solve that never ran as a success; the wrappers therefore compute
// that INFO themselves and call ?GETRS only when it is 0.
inline fortran_int getrs_argument_info(fortran_int n, fortran_int lda, fortran_int ldb) {
    if (n < 0) return -2;
    if (lda < std::max(1, n)) return -5;
    if (ldb < std::max(1, n)) return -8;
    return 0;
}

// Moves the rows x cols data block of src (leading dimension ldsrc) into dst
// (leading dimension lddst), column by column. Passing the same array as
// source and destination with equal leading dimensions is a copy onto itself.
template <class T>
void copy_block(fortran_int rows, fortran_int cols, const T* src, fortran_int ldsrc, T* dst,
                fortran_int lddst) {
    if (rows <= 0 || cols <= 0 || (src == dst && ldsrc == lddst)) return;
    for (fortran_int j = 0; j < cols; ++j) {
        std::memmove(dst + static_cast<std::ptrdiff_t>(j) * lddst,
                     src + static_cast<std::ptrdiff_t>(j) * ldsrc,
                     static_cast<std::size_t>(rows) * sizeof(T));
    }
}

// Number of elements of a column-major array with leading dimension ld and
// cols columns, never negative.
inline std::size_t array_size(fortran_int ld, fortran_int cols) {
    return static_cast<std::size_t>(std::max(ld, 1)) * static_cast<std::size_t>(std::max(cols, 0));
}

}  // namespace numerics::detail
