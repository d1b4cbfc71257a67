#pragma once
// Reduction of the linear model to body modes and its first-order open-loop
// system.
//
// Reduced coordinates (setup_phi_indices): substructure by substructure and
// body by body, each body's bearings first, then 3 nelem elastic coordinates
// unless its substructure is rigid; the blade's range repeats for the cosine
// and sine instances; the external systems' own DOFs follow one to one.
//
// Reduction basis PHI of a point (setup_phi_matrix): x = PHI q, block
// diagonal, each body's block made of +-1 in its bearing rows and its lowest
// elastic modes (M z = mu K z on its elastic DOFs, bearings held), the
// largest component of each mode positive.
//
// Open-loop system (setup_openloop_matrices): x' = A x + B u + Bv v +
// Bv_loc_v v_loc over the states: inflow states, dynamic-stall states (blade
// component, then section, then state of the section), reduced positions,
// reduced velocities.
//
// Failures go to the log and set the abort flag of the run flags; the caller
// (the total-system assembly's caller) tests it after the assembly.
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "computation/model/linear_model.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/system/model_controller_matrices.hpp"

namespace computation {

// The open-loop matrices of the point assembled last. A matrix that is not
// allocated holds no value.
struct openloop_matrices {
    std::optional<Eigen::MatrixXd> A;         // n x n
    std::optional<Eigen::MatrixXd> B;         // n x n_u
    std::optional<Eigen::MatrixXd> Bv;        // n x 3
    std::optional<Eigen::MatrixXd> Bv_loc_v;  // n x 3 Ns
    std::optional<Eigen::MatrixXd> C;         // n_y x n
    std::optional<Eigen::MatrixXd> D;         // n_y x n_u
    std::optional<Eigen::MatrixXd> Dv;        // n_y x 3
    std::optional<Eigen::MatrixXd> Dv_loc_v;  // n_y x 3 Ns
    // m x m; after setup_openloop_matrices: the inverse reduced mass, and the
    // reduced damping and stiffness multiplied by it from the left.
    std::optional<Eigen::MatrixXd> VtMtotV;
    std::optional<Eigen::MatrixXd> VtCtotV;
    std::optional<Eigen::MatrixXd> VtKtotV;
};

// Sizes A (n x n, zero) and the three reduced matrices (m x m, contents
// undefined) and, unless no_io, B .. Dv_loc_v (zero) with n_u = ndim_u,
// n_y = ndim_y, Ns = naerosections of dims; with no_io B .. Dv_loc_v are
// released. A matrix that exists keeps its storage (the next point of a
// sweep has the same sizes). Negative counts are taken as 0.
void allocate_openloop_matrices(openloop_matrices& om, bool no_io, int n, int m, const linear_model_dimensions& dims);
void deallocate_openloop_matrices(openloop_matrices& om);

// Numbers the reduced coordinates for the current rigid flags: per
// substructure and body nphis and first_phi, per bearing reduced_index,
// nphis3 and nphis. No coordinate left: logs " ERROR: There are no
// structural DOFs left. Please unlock a substructure." and sets the abort flag.
void setup_phi_indices(linear_model& model, run_flags& flags);

// Clears the abort flag, then fills the body reduction blocks
// (body_state_type::reduction_basis) of point op: substructure 3 only for the
// isolated blade. A failed eigen-solution logs " ERROR in ComputeOrtoEvecs
// with LAPACK routine dsygv, info = " (I3), sets the abort flag and stops.
void computeortoevecs(linear_model& model, int op, run_flags& flags);

// Prepares the point's structural matrices (the base block of G, TK, TK_ELAS
// cleared without a fix0 constraint; with external systems the transformation
// to system DOFs, once per assembly of the point) and builds PHI (n_dof x
// n_struct) from new body reduction blocks. A rotor of other than three
// blades, or arguments that do not cover a body block, log their line and set
// the abort flag; nothing is written outside PHI.
void setup_phi_matrix(linear_model& model, int op, int n_struct, int n_dof, run_flags& flags);

// Rebuilds PHI of point op from the stored body reduction blocks.
void loadortoevecs(linear_model& model, int op, bool blade_only);

// A model input that drives a flap: its input number (column of B) and flap
// number (column of Gin7), both from 1.
struct flap_input_channel {
    int input = 0;
    int flap = 0;
};

// What the open-loop set-up reads besides the linear model.
struct openloop_inputs {
    const Eigen::MatrixXd* tb = nullptr;           // TB, ndofs x ndim_u (needed unless no_io)
    std::vector<flap_input_channel> flap_channels;
    int inflow_model = 0;                          // 0 frozen wake, 1 quasi-steady, 2 dynamic inflow
};

// The first-order open-loop system of point op from its structural matrices,
// PHI, the linear aerodynamic matrices (unless structural_only) and TB
// (unless no_io). A singular or non-finite reduced mass matrix logs
// " ERROR in setup of first order aeroelastic matrices with DLINRG, INFO = "
// (I3; -1 for a non-finite matrix), sets the abort flag and leaves A zero.
void setup_openloop_matrices(const linear_model& model, openloop_matrices& om, int op, int n_struct, int n_ds,
                             int n_infl, bool structural_only, bool no_io, const openloop_inputs& inputs,
                             run_flags& flags);

// What the condensation of the quasi-steady aerodynamic states leaves for
// the expansion of mode shapes: the eliminated (e) and kept (k) positions of
// the open-loop state vector (from 1, ascending) and A_ee^-1 A_ek, so that
// a mode with kept part x_k has the eliminated part x_e = -qs_state_recovery x_k.
struct quasi_steady_states {
    int naerostates_qs = 0;   // n_e
    int nstates_kept = 0;     // n_k = n - n_e
    std::vector<int> qs_state_index;     // n_e entries
    std::vector<int> kept_state_index;   // n_k entries
    Eigen::MatrixXd qs_state_recovery;   // n_e x n_k
};

// Static condensation of the quasi-steady aerodynamic states of the open-loop
// system (their derivatives set to zero): the dynamic-stall states with
// quasi-steady airfoil aerodynamics, the inflow states with quasi-steady
// inflow (inflow_model 1). A, and unless no_io B, Bv, Bv_loc_v, C, D, Dv,
// Dv_loc_v, are replaced by the condensed matrices; the three reduced
// structural matrices keep their values. Nothing to eliminate: only the two
// counts are written (0 and n), the lists and the recovery keep the last
// elimination's values. A singular or non-finite A_ee logs " ERROR in
// condensation of quasi-steady aerodynamic states with DLINRG, INFO = " (I3;
// -1 for a non-finite matrix), sets the abort flag and leaves the matrices and
// the lists uncondensed with the counts 0 and n.
void reduce_aero_states_openloop_matrices(openloop_matrices& om, quasi_steady_states& qs, int n_struct, int n_ds,
                                          int n_infl, bool no_io, bool quasi_steady_airfoil, int inflow_model,
                                          const linear_model_dimensions& dims, run_flags& flags);

// The closed-loop (aero-servo-elastic) first-order system of the point
// assembled last: states x_cl = [x; x_c], the open-loop states in their order
// followed by the controller states; external inputs u (n_u), uniform wind v
// (3) and local wind v_loc (3 Ns). The first family gives x_cl', the second
// [y_c; u_c] (the controller's input signals, then its output signals), the
// third the model outputs y.
struct closedloop_matrices {
    std::optional<Eigen::MatrixXd> A_ase;          // n_cl x n_cl
    std::optional<Eigen::MatrixXd> B_ase;          // n_cl x n_u
    std::optional<Eigen::MatrixXd> Bv_ase;         // n_cl x 3
    std::optional<Eigen::MatrixXd> Bv_loc_v_ase;   // n_cl x 3 Ns
    std::optional<Eigen::MatrixXd> C_ase;          // n_ci + n_co x n_cl
    std::optional<Eigen::MatrixXd> D_ase;          // n_ci + n_co x n_u
    std::optional<Eigen::MatrixXd> Dv_ase;         // n_ci + n_co x 3
    std::optional<Eigen::MatrixXd> Dv_loc_v_ase;   // n_ci + n_co x 3 Ns
    std::optional<Eigen::MatrixXd> E_ase;          // n_y x n_cl
    std::optional<Eigen::MatrixXd> F_ase;          // n_y x n_u
    std::optional<Eigen::MatrixXd> Fv_ase;         // n_y x 3
    std::optional<Eigen::MatrixXd> Fv_loc_v_ase;   // n_y x 3 Ns
};

// Couples the controller (Ac..Dc) with the condensed open-loop system: the
// controller reads the model outputs controller_input_map(i) and adds its
// outputs to the model inputs controller_output_map(k), so the model input
// is u + S^T u_c; a negative feedback sign lies inside the controller. The
// algebraic loop through D and Dc is closed with W = (I - D_in S^T Dc)^-1. All
// twelve matrices are created at their sizes (n = the rows of A, n_c = ncs)
// by every call. A singular or non-finite I - D_in S^T Dc logs " ERROR in
// setup of closed loop matrices with DLINRG, INFO = " (I3; -1 for a
// non-finite matrix), raises the abort flag and leaves the matrices zero.
void setup_closedloop_matrices(const linear_model& model, const openloop_matrices& om,
                               const controller_matrices& cm, closedloop_matrices& cl, run_flags& flags);
void deallocate_closedloop_matrices(closedloop_matrices& cl);

}  // namespace computation
