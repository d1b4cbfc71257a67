#pragma once
// The total linear system of one operational point: the steps of the
// structural and aerodynamic subsystems and of the reduction run in a fixed
// order, leaving the open-loop matrices (and in closed loop the controller and
// closed-loop matrices) of the point.
//
// Callers (each from its worker thread, once per point; n_struct / n_dof are
// nphis / ndofs, or those of one blade instance with the isolated blade):
//
//   computation                 before the loop                   per point: op; n_ds, n_infl; structural_only, no_io
//   structural modes            dims(n_struct, 0, 0)              the point (0 in a rotor-speed sweep); 0, 0; true, true
//   stability, reference modes  dims(n_struct, 0, 0), open loop   1 (counter 1); 0, 0; true, true
//   stability                   dims(n_struct, n_ds, n_infl)      counter; naerostates_ds (blade: _bld), inflow; false, !closed loop
//   open-loop transfer fcts     none                              counter; naerostates_ds, inflow; false, false
//   closed-loop transfer fcts   none                              counter; naerostates_ds, inflow; false, false
//   structural matrix export    none                              the point (0 in a sweep); naerostates_ds, inflow; true, true
//   open-loop matrix export     dims(n_struct, n_ds, n_infl)      counter; as stability; false, false
//   closed-loop matrix export   none                              counter; naerostates_ds, inflow; false, false
//
// The inflow count is the model's inflow-state count when the inflow model is
// not 0, else 0. After the call the structural-mode, stability and export
// computations test the abort flag of the run flags and stop with their
// error message when it is set; the transfer functions do not test it.
//
// Failure protocol: no step writes a message of its own here and every step
// runs; computeortoevecs clears the abort flag before anything else that can
// fail, a failing step sets it, and nothing later clears it.
#include <atomic>

#include "computation/model/linear_model.hpp"
#include "computation/model/operational_point_table.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "computation/system/compute_controller_input.hpp"
#include "computation/system/model_controller_matrices.hpp"
#include "computation/system/model_input_output.hpp"
#include "computation/system/model_reduction.hpp"
#include "multibody/command/analysis_settings.hpp"
#include "multibody/command/korvalin2.hpp"

namespace computation {

// The settings an assembly reads besides the run flags.
struct total_system_settings {
    bool quasi_steady_airfoil = false;       // quasi-steady airfoil aerodynamics
    int inflow_model = 0;                    // 0 frozen wake, 1 quasi-steady inflow, 2 dynamic inflow
    int verbose = 0;                         // verbosity level of the korvalin2 block
    std::atomic<bool>* error = nullptr;      // error flag of the run control (damping set-up)
    multibody::esys_list* esys = nullptr;    // external systems, with the Newmark constants
    const multibody::newmark_type* newmark = nullptr;
    // The korvalin2 block: the model's input channels and output sensors
    // (none without it) and, in closed loop, the controller sub-systems,
    // gains and region bounds; the settings whose rated values the
    // controller regions write and whose constant-power and rotor-speed
    // scheduling switches the controller reads; the operational points with
    // the per-point controller data.
    multibody::korvalin2_input* controller = nullptr;
    multibody::analysis_settings* analysis = nullptr;
    const operational_point_table* points = nullptr;
};

// The system layer's data of the open linear model: the input, open-loop,
// controller and closed-loop matrices of the point assembled last, the
// controller regions and the controller region of the point numbered last.
struct total_system {
    input_matrices inputs;
    openloop_matrices openloop;
    quasi_steady_states quasi_steady;
    controller_matrices controller;
    closedloop_matrices closedloop;
    controller_regions regions;
    int region = 0;
};

// The controller numbering of one region: the states, inputs and outputs of
// the sub-systems in use get consecutive global numbers (from 1) in array
// order, written into column `region` of their index tables (re-created at
// every call), and ncs, nsi, nso count them. Each input of the region is
// linked to the first sub-system whose name equals its input name as a
// blank-padded string (trailing blanks do not count; leading blanks and
// letter case do); an input that names no sub-system keeps input_source 0
// and reads the controller input of its signal number. Such inputs are
// reported once: when `unlinked_reported` is clear, one warning per input is
// logged and the flag is set.
void number_controller_subsystems(multibody::korvalin2_input& input, int region, linear_model_dimensions& dims,
                                  bool& unlinked_reported);

// Steps 2 and 3 alone: n_states = 2 n_struct, plus n_ds unless the airfoil
// aerodynamics are quasi-steady, plus n_infl with dynamic inflow; ncs, nsi,
// nso = 0. With the closed-loop flag: at the first point (counter 1) the
// controller regions, then the point's region and the controller numbering;
// with per-point controller data ncs is the data file's state count;
// n_cl = n_states + ncs and n_ci_co = nci + nco.
void setup_total_system_dims(linear_model& model, total_system& system, int n_struct, int n_ds, int n_infl,
                             const total_system_settings& settings, run_flags& flags);

// TB in the system DOFs of external systems (or of a rotor of other than
// three blades): rows 1..ndofs_n of TB are copied into TB3, then TB = T^T TB3
// with T the DOF transformation (x_full = T x_system), so that every input
// does the same virtual work on a system motion as on the full motion it
// stands for. Without external systems and with three blades TB stays as
// formed. TB3 of a size T cannot take (another blade count, whose reduction
// basis the assembly refuses) leaves TB as it is.
void transform_input_matrix(const linear_model& model, input_matrices& inputs);

// One point, in this order: damping set-up of the configuration while it is
// not set up; state count (and in closed loop the controller numbering);
// structural matrices; unless structural_only the linear aerodynamic
// matrices; second-order actuators of the ground-fixed and rotor bearings;
// reduction basis; unless no_io the input matrices (in system DOFs); the
// first-order open-loop system; unless no_io the output matrices; the
// condensation of the quasi-steady aerodynamic states; in closed loop the
// controller matrices of the point and the closed loop. Every step runs; a
// failing step logs its line and raises the abort flag, which the reduction
// basis clears when it starts and nothing later clears.
void setup_total_system_matrices_3b(linear_model& model, total_system& system, int op, int n_struct, int n_dof,
                                    int n_ds, int n_infl, bool structural_only, bool no_io,
                                    const total_system_settings& settings, run_flags& flags);

}  // namespace computation
