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
#include <vector>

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
// The aerodynamic centre is the origin of the section's chord system
// (`chord_point`), a quarter chord behind the leading edge, where the
// blade-element solution places the section; the section's `point` lies
// half a chord behind it, and a load put there would twist the blade the
// wrong way.
vector3 local_ac_pos(const linear_model& model, int op, int e, double s);

// ---------------------------------------------------------------------------
// Steady aerodynamic forces on the structure.
//
// Both routines integrate the steady section loads along every element of
// the blade body with the 4-point Gauss-Legendre rule on each piece of the
// element between its aerodynamic points (so that no integration point lies
// on one), at the deflected aerodynamic centre: p = u + R a relative to the
// element's first node, u and R the steady deflection there, a the in-plane
// offset of the aerodynamic centre (local_ac_pos, axial part 0).
//
// Names used elsewhere: `steady_fext` = linear_model::steady_aero_force,
// `tk_steadyforce` = linear_model::TK_SF.

// steady_fext: the virtual work of the blade's section loads for a unit
// change of each own rotor DOF up to the element's end node (one blade),
// times nblades / 3; and the point's five rotor loads: pitch moment (rigid
// rotation about the rotor frame's z), flap moment (about x), edge moment
// (about y), each times nblades / 3 as well, and aerodynamic torque (rotation
// about the rotor axis y) and thrust (translation along y), summed over the
// nblades blades. The section triad of the moment term is E R E^T C(s).
void setup_steadyforce_fext(linear_model& model, int op);

// Work storage of setup_steadyforce_tk, grown to the blade's largest DOF
// range on first use; a caller that sets up the stiffness repeatedly keeps
// one so that the calls allocate nothing.
struct steady_force_tk_scratch {
    std::vector<vector3> slot;               // column slot: derivative of the point per DOF
    std::vector<vector3> end_offset;         // end-node DOFs: n_t + dR a (element frame)
    std::vector<matrix3> inboard_triad;      // inboard DOFs: derivative of the element triad
    std::vector<vector3> inboard_position;   // and of its first node
    std::vector<matrix3> pair_triad;         // inboard pairs, packed j <= i: second derivatives
    std::vector<vector3> pair_position;
    std::vector<matrix3> carrier_frame;      // carrier DOFs: T^T B_j
};

// TK_SF: minus the change of the generalised forces of the steady section
// forces (held fixed) when the DOFs move the points where they act, for
// every pair of the DOFs 1 (blade_only: the rotor's first own DOF) up to the
// element's end node, built with sect_steadyforce_tk. Rows of own DOFs
// against carrier columns stay zero; TK_SF is not symmetric in general.
// Pairs of two own DOFs inboard of the element act through second
// derivatives that do not vary along the element, so their integrals are
// taken of the force moments (sum of w f and of w f v^T) once per element.
void setup_steadyforce_tk(linear_model& model, int op, bool blade_only, steady_force_tk_scratch& scratch);
void setup_steadyforce_tk(linear_model& model, int op, bool blade_only);

}  // namespace computation
