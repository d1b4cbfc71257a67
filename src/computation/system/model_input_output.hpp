#pragma once
// Model inputs and outputs of the open-loop system of one operational point.
//
// Inputs u (the lines of the controller's input sub-block, numbered 1, 2, ...
// in file order across all families) act on the structure through TB: column
// c of TB holds the generalised forces on the nodal DOFs of a unit u_c. A
// bearing input is a moment about the bearing axis [Nm] (or, on an actuator
// bearing, its reference angle [rad]) taken from the bearing-moment
// transformation; a body force or moment is a unit load on one DOF; a flap
// input is a flap angle [rad] through the aerodynamic flap forces R7. Forces
// of external systems go into TB3, whose rows are the three-blade nodal DOFs
// followed by the external systems' DOFs; the total-system assembly carries
// them into TB.
//
// Outputs y = C x + D u + Dv v + Dv_loc_v v_loc, one row per controller output
// sensor (its sensor number), over the open-loop states of the layout of
// setup_openloop_matrices: aerodynamic states (inflow, then dynamic stall),
// reduced positions, reduced velocities. Rows:
//   bearing outputs: the bearing's reduced coordinate or its rate, times the
//     unit factor (rad, deg, rpm, ...);
//   force and moment vectors: one component of the elastic force [kN] or
//     moment [kNm] of an element's stiffness block, in element ("local"),
//     body or substructure axes; rotor sensors are multi-blade averages
//     (1/Nb collective, 2/Nb cosine and sine);
//   state outputs (tower and nacelle only): position [m], velocity [m/s],
//     acceleration [m/s^2] or small rotation [rad] of an element node in
//     element ("local"), body or substructure axes; acceleration rows are the
//     sensor's Jacobian times the acceleration rows of A, B, Bv, Bv_loc_v, so
//     they must be formed after the open-loop matrices.
// A multi-blade code c (0 collective, 1 cosine, 2 sine) shifts reduced
// coordinates by c times those of one rotor instance and DOFs by c times the
// DOFs of one rotor instance, whatever the sensor's substructure.
#include <Eigen/Core>

#include "computation/model/linear_model.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/system/model_reduction.hpp"
#include "multibody/command/korvalin2.hpp"

namespace computation {

// The input matrices of the point formed last.
struct input_matrices {
    Eigen::MatrixXd TB;   // ndofs x ndim_u
    Eigen::MatrixXd TB3;  // (ndofs3 + ndofs_esys) x ndim_u; here only the external-system rows
};

// Forms the bearing-moment transformation of point op (setup_bearing_moment_tmat),
// then TB and TB3 afresh (zero) and writes each input's column by assignment:
// bearing input b with multi-blade code m: column m nb + b of the
// transformation (nb the rotor instance's bearings); body force or moment on
// DOF d: a 1 in row d; external-system force on system DOF e: a 1 in row
// ndofs3 + e of TB3; flap input: column flap_column of R7. An input whose
// number lies outside 1..ndim_u, or whose resolved bearing column, DOF, system
// DOF or flap column does not exist, is logged with its family and number,
// raises the abort flag and writes nothing.
void setup_input_matrices(linear_model& model, input_matrices& inputs, int op,
                          const multibody::controller_input_channels& channels, run_flags& flags);

// Fills C, D, Dv (and, for acceleration rows, Dv_loc_v) of om for point op
// from the structural matrices, PHI and steady state of op; om holds the
// open-loop matrices of setup_openloop_matrices (not condensed). n_struct is
// the number of reduced coordinates (nphis); inflow_model 0 means no inflow
// states. With an inflow model C is made afresh with ndim_y rows and n_a +
// 2 n_struct columns, n_a = naerostates_ds + ninflow; otherwise
// n_a = naerostates_ds. A state sensor outside the tower and nacelle
// logs "*** ERROR *** Only isubs = 1 output sensors supported" and keeps a
// zero row. With the isolated blade the model-wide aerodynamic offset does
// not fit the blade's A: C, D, Dv are cleared and, when the model has output
// sensors, "*** WARNING *** Output sensors are not formed for the isolated
// blade" is logged once. (Log lines are list-directed records: one leading
// blank.)
void setup_output_matrices(const linear_model& model, openloop_matrices& om, int op, int n_struct,
                           const multibody::controller_output_sensors& sensors, int inflow_model,
                           const run_flags& flags);

}  // namespace computation
