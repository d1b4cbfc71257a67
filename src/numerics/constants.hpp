#pragma once
// Numerical constants of the numerics layer.
//
// Two values of pi live side by side on purpose. The library's routines use the
// double value `get_pi()`. The linear model (phase unwrapping of transfer
// functions, the multi-blade transformation and the rest of the translation)
// was defined with pi rounded to single precision, and its results depend on
// that value: `pi_single`. Do not merge them.
//
// Tolerances that were defined as single-precision literals keep the value of
// that literal widened to double (1e-7 is 1.0000000116860974e-07 as a float).

namespace numerics {

// pi rounded to single precision and widened: the pi of the linear model.
inline constexpr double pi_single = 3.1415927410125732;

// Single-precision 1e-7 widened to double.
inline constexpr double tiny_single_1e_7 = 1.0000000116860974e-07;

// Single-precision 1e-20 widened to double.
inline constexpr double tiny_single_1e_20 = 9.999999682655225e-21;

// The double value of pi used by the library's own routines.
inline constexpr double get_pi() { return 3.141592653589793; }

// Machine constants of IEEE double precision:
//   1 -> 2^-1022, the smallest normal number
//   2 -> (2 - 2^-52) 2^1023, the largest number
//   3 -> 2^-53, the smallest relative spacing
//   4 -> 2^-52, the largest relative spacing (machine epsilon)
//   5 -> log10(2)
// Any other index writes " D1MACH - I OUT OF BOUNDS" with the index in ten
// columns to the standard output and stops the program (model_error).
double d1mach(int i);

}  // namespace numerics
