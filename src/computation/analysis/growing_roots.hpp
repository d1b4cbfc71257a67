#pragma once
// Roots that grow and that the shown modes do not show.
//
// Mode selection keeps of every point the roots that pair with the structural
// modes of the point before (of the structural reference at the first point),
// and the results show the first of them. The roots of controller and filter
// states, and any root the pairing passed over, have no column among them: a
// controller that destabilises the turbine would leave every shown damping
// ratio positive. So, per point, every root of the state matrix whose real
// part lies above the rounding of that matrix (zero_root_bound of its
// balanced norm, the bound that tells the rigid-body roots) is noted as the
// eigensolution leaves it, and after storing the modes the ones that the
// shown modes do not show are logged. A shown mode with negative damping
// shows its root. In a structural run a real root counts as 100 % damped when
// shown, which hides its growth, so it is logged too; there a growing root at
// rest is a fault of the model data (a structure alone does not feed energy
// into its motion), while a rotating structure can grow by itself, at a
// rotor speed far beyond its range for instance.
//
// The check reads the eigenvalues the run already has: it solves nothing
// and changes no result.
#include <complex>
#include <vector>

#include "computation/analysis/result_stores.hpp"

namespace computation {

// Notes the growing roots of point `point` (1-based) of the store, as eigensol
// left them: one of each complex pair (the one of positive imaginary part)
// and every real root, each with a real part above zero_root_bound of the
// point's state_matrix_norms. Call it after eigensol and before sortmodes,
// which overwrites the columns it does not keep. Point 1 starts the run's
// list afresh.
void note_growing_roots(eigensolution_store& store, int point);

// The noted growing roots of point `point` that the first `shown` modes of the
// point, as mode selection ordered them, do not show: not among them, or (in
// a structural run) shown with no imaginary part, as 100 % damped. Empty for
// a point without noted roots and for a point not ordered in the run.
std::vector<std::complex<double>> hidden_growing_roots(const eigensolution_store& store, int point, int shown,
                                                       bool structural);

// Writes one log line for each hidden growing root of the point and returns
// their number. Stability runs name the operational point and its wind speed
// [m/s] from `points` (0 for a point the table does not hold):
//   "*** WARNING *** Operational point  k (  V m/s): a root with positive
//   real part is not among the shown modes: sigma +- i omega 1/s (f Hz,
//   damping d %)"
// (one line; a real root without "+- i omega"). k is written in two places
// after a blank, so points 1-9 get two blanks before the number and points
// from 10 on one, however many digits they have. V (F6.2), sigma and omega
// (ES11.4), f (F9.4) and d (F8.2) keep those fields while a blank is left
// before the number in them; a number too large for its field is written
// whole after one blank, never as asterisks. Structural runs name the
// computation number and its rotor speed [rad/s, written in rpm: F7.2, whole
// in the same way, "(rotor speed 1000.00 rpm)"], and say that the model data
// are at fault, or, at a rotor speed other than 0, the rotor speed or the
// model data.
int log_hidden_growing_roots(const eigensolution_store& store, int point, int shown,
                             const operational_point_table& points);
int log_hidden_structural_roots(const eigensolution_store& store, int point, int shown, double rotor_speed);

// The points (1-based, rising) among the first `points` of the store with
// hidden growing roots: the box after a run counts them.
std::vector<int> points_with_hidden_growing_roots(const eigensolution_store& store, int points, int shown,
                                                  bool structural);

}  // namespace computation
