#pragma once
// Flap gradients of the trailing-edge flap model: for every flap section the
// slopes d(cl)/d(beta), d(cd)/d(beta), d(cm)/d(beta) of its flap data over a
// grid of 400 angles of attack, each a least-squares straight line through
// the data at a row of flap angles over the korvalin2 block's
// `beta_lin_range` [deg]; slopes per degree of flap angle. Built once when a
// model with the flap model is translated, read by the steady-state solution
// at the steady angle of attack of every point on a flap.
#include <cstdint>
#include <ostream>
#include <span>

#include "computation/model/linear_model.hpp"
#include "multibody/aero/dynstall_parameters.hpp"
#include "multibody/command/korvalin2.hpp"

namespace computation {

// The angle grid's end points lie delta inside +-pi (1e-4 in single precision).
inline constexpr double flap_grid_end_offset = 9.999999747378752e-5;

// Fills `gradients` (flap_gradients) from the flap model: one entry per flap
// section with the range of `input`. Logs "Vantrel model is active. Number
// of flap sections: " and one line per section; with save_gradflaps
// positive writes the file "vantrel_grad_flap" + the section number (two
// digits at least) + ".log" of each section into the current folder. A file
// that cannot be written is logged ("*** ERROR *** Error writing file: ")
// and the gradients are kept.
void init_vtrl_inp(const multibody::dynstall_vantrel_type& flap_input, const multibody::korvalin2_input& input,
                   flap_gradient_table& gradients);

// The gradients of one flap section for a table whose beta_min, beta_max and
// naoa are set: the angle grid (equidistant over [-pi, pi], the ends moved
// inwards by flap_grid_end_offset) and the slopes over nb flap angles,
// nb = int((beta_max - beta_min) * 1.2 in single precision), at least 2.
void init_vtrl_lin_coeff(flap_gradient_type& table, const multibody::flap_section_type& flap_data);

// Least-squares straight line y = coef[0] + coef[1] x through n points, from
// the 2x2 normal equations (dense LU solve, its status not examined).
void linear_lsq_fit(int n, std::span<const double> x, std::span<const double> y, std::array<double, 2>& coef);

// The table (xtab, ytab) of n points at the angle of attack aoa [rad],
// wrapped into [-pi, pi): the bracket from the mean spacing of the table,
// limited to the table, and the straight line through that pair.
double intpol_aoa2y(int n, double aoa, std::span<const double> xtab, std::span<const double> ytab);
// The same lookup at x without wrapping.
double y_intpolvect(int n, double x, std::span<const double> xtab, std::span<const double> ytab);

// Header and naoa rows of the gradient file of one table; false when the
// stream failed.
bool writeout_flap_prof_grad(const flap_gradient_type& table, std::ostream& out);

}  // namespace computation
