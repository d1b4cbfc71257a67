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

#include "computation/model/kinematic_derivatives.hpp"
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

// The integration points of the blade's steady loads at one state of point
// op, element by element, with what both routines below read at each: the
// shape functions, the deflection, the aerodynamic centre and the loads
// there, and the turns of the end-node rotation columns. A caller that forms
// both at one state collects them once and hands them to both.
struct steady_blade_point {
    double xi = 0.0;                  // normalised position on the element
    double weight = 0.0;              // Gauss weight times the piece's length [m]
    Eigen::Matrix<double, 6, 9> n;    // N_sb at xi
    vector3 u = vector3::Zero();      // deflection from the first node (z included), element frame
    vector3 theta = vector3::Zero();  // cross-section angles
    matrix3 r = matrix3::Identity();  // t_matrix(theta)
    vector3 a = vector3::Zero();      // in-plane offset of the aerodynamic centre, element frame
    vector3 p = vector3::Zero();      // u + R a: the centre from the first node, element frame
    vector3 f = vector3::Zero();      // section force [N/m], rotor frame
    double m = 0.0;                   // section moment [N m/m]
    double s = 0.0;                   // curve position along the blade [m]
    // dT/dtheta applied to the rotation rows of N_sb's end-node columns 4..9.
    std::array<matrix3, 6> end_turn;
};
struct steady_blade_points {
    std::vector<steady_blade_point> points;  // the elements' points in order
    std::vector<std::size_t> element_end;    // per element: one past its last point
};
void collect_steady_blade_points(const linear_model& model, int op, steady_blade_points& out);

// steady_fext: the virtual work of the blade's section loads for a unit
// change of each own rotor DOF up to the element's end node (one blade),
// times nblades / 3; and the point's five rotor loads: pitch moment (rigid
// rotation about the rotor frame's z), flap moment (about x), edge moment
// (about y), each times nblades / 3 as well, and aerodynamic torque (rotation
// about the rotor axis y) and thrust (translation along y), summed over the
// nblades blades. The section triad of the moment term is E R E^T C(s).
void setup_steadyforce_fext(linear_model& model, int op);
// The same on the points collected at the point's current state.
void setup_steadyforce_fext(linear_model& model, int op, const steady_blade_points& points);

// Work storage of setup_steadyforce_tk, grown to the blade's largest DOF
// range on first use; a caller that sets up the stiffness repeatedly keeps
// one so that the calls allocate nothing.
struct steady_force_tk_scratch {
    std::vector<matrix3> inboard_triad;      // inboard DOFs: derivative of the element triad
    std::vector<vector3> inboard_position;   // and of its first node
    std::vector<weighted_element> inboard;   // per element: weights of the inboard pairs
    Eigen::MatrixXd inboard_pairs;           // the inboard pairs of the blade
    std::vector<matrix3> carrier_frame;      // carrier DOFs: blade sums of T^T B_j, three per DOF
    std::vector<matrix3> force_motion;       // own DOFs: sum of w f d^T over the blade
    steady_blade_points points;              // the blade's points, when the caller gives none
    // The blade's second-derivative pair records at the point's generators,
    // when the caller has formed them (may be null).
    const second_derivative_table* second_derivatives = nullptr;
};

// TK_SF: minus the change of the generalised forces of the steady section
// forces (held fixed) when the DOFs move the points where they act, for
// every pair of the DOFs 1 (blade_only: the rotor's first own DOF) up to the
// element's end node, built with sect_steadyforce_tk. Rows of own DOFs
// against carrier columns stay zero; TK_SF is not symmetric in general.
// Pairs of two own DOFs inboard of the element act through second
// derivatives that do not vary along the element, so their integrals are
// taken of the force moments (sum of w f and of w f v^T) once per element.
// The carrier rows are linear in the blade sums of the carrier's frame
// derivative (one set per carrier DOF) and in the sum of w f d_i^T over the
// blade per own DOF i (d_i the motion of the point).
void setup_steadyforce_tk(linear_model& model, int op, bool blade_only, steady_force_tk_scratch& scratch);
void setup_steadyforce_tk(linear_model& model, int op, bool blade_only);
// The same on the points collected at the point's current state, into tk
// (ndofs x ndofs) in place of TK_SF. With blade_only only the rotor's three
// instance blocks (own rows against own columns of each instance) are
// cleared and formed, the rest of tk is left as it was: a caller that keeps
// one matrix for its blade-only steps alone has zeros there.
void setup_steadyforce_tk(const linear_model& model, int op, bool blade_only, steady_force_tk_scratch& scratch,
                          const steady_blade_points& points, Eigen::MatrixXd& tk);

}  // namespace computation

namespace computation {

// ---------------------------------------------------------------------------
// The linear aerodynamic matrices of an operational point (linear_aero_matrices).
//
// Point forces of the linear model: three components per aerodynamic point in
// the point's chord frame (force along the chord, force normal to it,
// pitching moment), numbered 3 (p - 1) + c + 3 Ns (b - 1) (0-based: minus
// one) for point p, component c and rotor instance b (1 collective, 2 cosine,
// 3 sine). Dynamic-stall and inflow states, local-wind and flap inputs are
// numbered instance by instance in the same way.

// The table U (3 x n, column k at position y_k) interpolated linearly at x:
// the first interval k with y_k <= x <= y_(k+1); outside the grid the end
// column nearest to x.
vector3 force_interpolate(double x, const std::vector<double>& y, const Eigen::Matrix<double, 3, Eigen::Dynamic>& u);

// T (ndofs x naeroforces): the generalised forces on the structural DOFs of a
// unit point force. Column (p, c, b) is the load of component c spread along
// the blade as a hat that is one at point p and zero at the neighbouring
// points (the blade root before the first point, the tip after the last; a
// single point spreads over the whole blade), integrated with the 3-point
// Gauss rule over the pieces of the elements between their aerodynamic
// points, at the deflected aerodynamic centre of the steady state of op; a
// carrier DOF row takes the instances' loads weighted by 1, cos and sin of
// the azimuth (sect_aero_force kind 1), the own DOFs of instance b take
// instance b. blade_only: the rows of the first instance's own DOFs and the
// first instance's columns only. The rotation of the section per unit DOF
// (the moment's work) is the DOF's rotation in rotor coordinates: the
// carrier's rotation of the rotor frame, an inboard DOF's axis, and the
// shape functions' rotation for the end node of the element itself.
// The carrier rows and those of the DOFs that move an element as a whole are
// linear in a point's chord axes a_c and in a_c x^T (x its position, or its
// offset from the element's first node), so the points enter through their
// hat-weighted sums.
void setup_aero_force_tmat(linear_model& model, int op, bool blade_only);

// F1..F7 and the state-input matrices Gds1, Gds2, Gds5, Gds6, Gin1, Gin2,
// Gin5, Gin6, Gin7 of op from the section models of its aerodynamic points;
// all sixteen are zeroed first. inflow_model 0 (frozen wake) forms no inflow
// couplings. The cosine and sine columns of a blade DOF are copies of its
// collective column; the rotation of the multi-blade coordinates adds, for
// a blade rate (q_c' + w q_s) cos psi + (q_s' - w q_c) sin psi, the terms
//   F1(block 3, j + N) = -w F2(block 1, j),  F1(block 2, j + 2N) = w F2(block 1, j),
// and Gds1, Gin1 from Gds2, Gin2 alike.
void setup_aero_fmat(linear_model& model, int op, bool blade_only, int inflow_model);

// The aerodynamic side of the linear model at op: TK_SF, T, F1..F7 and the
// state inputs, then R_i = T F_i (BLAS products) for i = 1, 2, 5, 6, 3, 7, and
// R4 = T F4 only with an inflow model (frozen wake leaves R4 as it was).
void setup_aerodynamic_matrices_3b(linear_model& model, int op, bool blade_only, int inflow_model);

// The frozen-wake gradients of the aerodynamic torque Q (the generalised
// force on the generator DOF) and the thrust (on the shaft's axial DOF) with
// respect to pitch, wind speed and rotor speed at point k, quasi-steady
// section response: torque_gradients_fw and thrust_gradients_fw of the
// rotor's steady state of k. T is left built for the whole turbine. Bearing
// search: the pitch DOF is the blade body's first bearing about its z axis
// (warnings and fall-backs to the hub's outer or the blade's first end node),
// the generator DOF the shaft body's; a rotor of one body without a blade
// bearing logs an error line and leaves the gradients zero.
void compute_qs_gradients(linear_model& model, int k);

}  // namespace computation
