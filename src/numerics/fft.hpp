#pragma once
// One-dimensional discrete Fourier transform of real double sequences.
//
// Unnormalised: forward C_k = sum_j x_j exp(-2 pi i j k / N), backward
// x_j = sum_k C_k exp(+2 pi i j k / N) over the full conjugate-symmetric
// spectrum, so that backward(forward(x)) = N x; callers divide by N.
//
// Coefficient layout, N doubles (the half spectrum, by conjugate symmetry):
//   coef(1) = C_0, coef(2k) = Re C_k, coef(2k + 1) = Im C_k for 1 <= k < N/2,
//   and for even N the real C_(N/2) last, in coef(N).
// A low-pass filter keeps coef(1:2m), i.e. C_0 .. C_(m-1) plus Re C_m, and
// zeroes the rest before the backward transform.
//
// init_fft selects the transform of length N; the transforms use the length of
// the last init_fft, not their N argument. The set-up is process-wide: a
// caller that changes the length changes it for every caller. Set-ups of each
// length are planned once and kept, so switching back is cheap. Planning is
// serialised; transforms may run on any thread. The work arguments are the
// caller's work arrays of the interface and are never touched. The numerics
// status word is not used.

namespace numerics {

// Prepares the transforms of length n (n >= 1). A length below 1 leaves no
// transform prepared; the transforms then write nothing.
void init_fft(int n, double* work);

// Forward transform of seq(1:N) into coef(1:N) in the layout above.
void fft_forward(int n, const double* seq, double* coef, double* work);

// Backward transform of coef(1:N) in the layout above into seq(1:N); coef is
// not changed.
void fft_backward(int n, const double* coef, double* seq, double* work);

}  // namespace numerics
