#pragma once
// Steady point data of the blade between its aerodynamic points: section
// force and moment, chord system and aerodynamic-centre position at any
// spanwise position s [m] (curve coordinate along the blade body) of the
// rotor's steady state at operational point op.
//
// Bracket rule of all three: below the first point the first point's
// values, at or above the last point the last point's; otherwise the
// interval k with s_k < s <= s_(k+1), weight w = (s - s_k) / (s_(k+1) - s_k),
// so that an interior point's own position gives exactly its values.
#include <array>

#include "computation/model/linear_model.hpp"

namespace computation {

// (force (3, N/m, rotor frame), pitching moment (N m/m)), linear in s.
std::array<double, 4> steady_local_force_moment(const linear_model& model, int op, double s);

// Chord system (columns = chord axes, rotor frame): the first point's turned
// towards the next by the fraction w of their relative rotation.
matrix3 interpolated_subloc_chord_system(const linear_model& model, int op, double s);

// Aerodynamic-centre offset from the element axis at s, in the coordinates
// of blade element e: interpolated in the system of the interval's first
// element and turned into that of e (at the first point itself: its offset
// turned into e). Below the first point and at or above the last point the
// point's own offset, as stored in the system of its own element.
vector3 local_ac_pos(const linear_model& model, int op, int e, double s);

}  // namespace computation
