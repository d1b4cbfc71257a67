#pragma once
// Gradients of the rotor's aerodynamic torque Q and thrust T with respect to
// pitch, wind speed and rotor speed by central differences of complete steady
// states (induction re-solved and, with elastic deformation, the blade
// deflected again for every perturbed input), and the work-point handling of
// the rotor's reference state (point 0) that they share with the
// optimal-operation search.
//
// Steps: wind speed 0.2 m/s, rotor speed 0.2 rpm, pitch 0.5 deg; each input is
// perturbed by half a step either way. Every perturbed solve starts from the
// undeflected, pitched blade of point 0 with the induction of the previous
// solve as its start.
#include "computation/aerodynamics/compute_bem_eqs.hpp"
#include "computation/model/linear_model.hpp"

namespace computation {

// Puts every body of the rotor at point 0 back to its reference: the blade
// body's orientation B R3(pitch) (B the body's reference orientation, pitch
// in the stored sign), the hub bodies' their reference orientation, and the
// deflection values of each of their elements to the element's reference
// triad, no elongation, zero node angles and identity node triads (the hub
// deflects with the blade in a steady state). Then recomputes the element positions and triads, the tip,
// the derivative tables and the chord systems of point 0, so that they are
// those a translation at that pitch gives.
void reset_work_point(linear_model& model, double pitch);

// The start of a steady-state solution of operational point op as the
// translation gave it, whatever solved the point before: the induction
// factors of its aerodynamic points at zero and, with `deflection`, its rotor
// undeflected, the blade at the point's own pitch (as reset_work_point does for point 0).
void reset_steady_state_start(linear_model& model, int op, bool deflection);

// One steady state on point 0 at wind speed V [m/s], rotor speed Omega
// [rad/s] and pitch [rad, stored sign], from the undeflected blade, the tip
// radius held at `tip_radius`. Returns the solution's outcome; the torque and
// thrust are those point 0 then holds.
steady_state_outcome solve_work_point(linear_model& model, double wind_speed, double rotor_speed, double pitch,
                                      double tip_radius, const steady_state_run& run);

// dQ/d(theta, V, Omega) and dT/d(theta, V, Omega) of operational point op,
// stored in its rotor state's torque_gradients and thrust_gradients
// (N m/rad, N m s/m, N m s/rad; N/rad, N s/m, N s/rad). Six solves on
// point 0, which ends exactly as it was on entry (work_point_guard), also
// when a solve fails or is cancelled. A failed solve sets the error flag (by
// the solution) and the difference uses what point 0 then holds. Returns
// `cancelled` as soon as a solve was cancelled (the gradients of op are then
// left as they were).
steady_state_outcome compute_dc_gradients(linear_model& model, int op, const steady_state_run& run);

}  // namespace computation
