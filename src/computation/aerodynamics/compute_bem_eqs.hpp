#pragma once
// Blade-element momentum solution of the rotor's steady state at one
// operational point, on the blade as currently deflected: induction factors,
// inflow angle, angle of attack and section loads of every aerodynamic point,
// stored in the point's aero_point_type.
//
// Frame: the rotor substructure's, y the rotor axis and the wind direction,
// z along the undeflected blade. Wind (0, V, 0), rotation (0, Omega, 0).
// The axial induction follows the section's cubic relation to the local
// thrust coefficient (divided by the tip-loss factor); the tangential
// induction the local torque. Both are relaxed towards their new values and
// start from the values the records hold, so successive calls continue from
// the last solution.
#include <atomic>

#include "computation/model/linear_model.hpp"
#include "multibody/command/analysis_settings.hpp"
#include "multibody/command/korvalin2.hpp"

namespace multibody {
struct esys_list;
struct newmark_type;
}  // namespace multibody

namespace computation {

// Solves every point of operational point op; sets the state's mean axial
// induction. Uses the BEM tolerance, iteration limit and relaxation of
// `limits` and the induction and tip-correction switches of `settings`.
// Returns false (error flag) when a point exceeds the iteration limit: that
// point and the later ones keep the previous pass, and the mean induction is
// not updated.
bool compute_bem_solution(linear_model& model, int op, const multibody::steady_state_limits& limits,
                          const multibody::analysis_settings& settings);

// What a steady-state solution reads of the model file and the dialogs and
// shares with the shell's run control. The referenced objects outlive the
// call; the flag pointers may be null (nothing to report or to test).
struct steady_state_run {
    const multibody::steady_state_limits* limits = nullptr;   // steady_state_convergence_limits
    const multibody::analysis_settings* settings = nullptr;   // elastic deformation, tip loss, induction, gradients
    int verbose = 0;                                          // verbosity of the korvalin2 block
    std::atomic<bool>* error = nullptr;       // error flag: set on failure
    std::atomic<bool>* abort = nullptr;       // abort flag: set when the model cannot be solved
    const std::atomic<bool>* run = nullptr;   // run flag: cleared by Cancel
    bool* blade_only = nullptr;               // isolated-blade flag: set, and left set
    // External systems and the Newmark constants, for the structural matrices.
    multibody::esys_list* esys = nullptr;
    const multibody::newmark_type* newmark = nullptr;
};

enum class steady_state_outcome { converged, failed, cancelled };

// The steady state of operational point op (0..nop) of the rotor, solved in
// place: outer passes of the blade-element momentum solution on the current
// chord systems until the point forces change by at most the force tolerance
// tol = force_tolerance 150 L^2 (L the blade length) summed over the points;
// with elastic blade deformation, inside each pass Newton steps of the
// isolated blade's deflection, A x = b with A = TK + TK_ELAS + TK_SF and
// b = 3 (steady structural force + steady_fext) over one blade's DOFs (bearing
// DOFs held), until the force balance |b| is within tol or the step is at
// most 1e-8. The inner iterations of the point share one limit. Afterwards:
// power = torque times rotor speed, the steady_fext copy, the flap gradients
// and the section model of every point.
//
// Failures log one line and set the error flag: " ERROR in steady state
// computation. No convergence, outer iteration" / "inner iteration" with the
// count; " ERROR in steady state computation with DLSARG, INFO = " with the
// solver's code; " ERROR in steady state computation. Non-finite value, outer
// iteration" with the outer count when a norm is not finite. A rotor of other
// than three blades is refused at the start when elastic deformation or the
// gradients are on (" ERROR: The linear model is formulated for three blades;
// the rotor has N blades.", error and abort flags). A cleared run flag,
// tested in every inner iteration, returns `cancelled` without the error
// flag. A failing BEM pass sets the error flag and the iteration goes on.
// The deflection steps form their stiffness (TK, TK_ELAS and TK_SF) in
// matrices the thread keeps from solve to solve: the point's structural
// matrices and the model's TK_SF are left alone.
steady_state_outcome compute_steadystate_solution(linear_model& model, int op, const steady_state_run& run);

}  // namespace computation
