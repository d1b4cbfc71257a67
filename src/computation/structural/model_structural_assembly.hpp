#pragma once
// The structural matrices of the whole linear model at one operational point:
// mass TM, gyroscopic G (plus the structural damping C), damping C, stiffness
// TK (terms in the square of the rotor speed, and the rotating damping of the
// blades) and elastic stiffness TK_ELAS, in structural_matrices[op], and the
// rotor's steady structural force.
//
// Call order of one point (the total-system assembly): init_struct_damp_rayleigh
// while the damping of the configuration is not set up, then
// setup_structural_matrices_3b. Both run in one thread at a time (the worker,
// or the GUI thread while no worker runs); each thread keeps the integration
// points' work arrays between calls.
//
// The configuration is the whole turbine, or the isolated blade (only the
// rotor is visited; the DOF loops start at its first own DOF).
#include <atomic>

#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/linear_model.hpp"

namespace multibody {
struct esys_list;
struct newmark_type;
}  // namespace multibody

namespace computation {

// What the caller's run control and model file give a structural set-up.
struct structural_settings {
    bool blade_only = false;                       // the isolated-blade flag
    // With blade_only, only what a static deflection step of the blade reads:
    // TK (the rotor's collective instance), TK_ELAS and the steady
    // structural force. TM, G and C are not formed (they keep what they
    // held), a pending damping tuning waits for a full assembly.
    bool static_stiffness = false;
    // Where a static step (static_stiffness with blade_only) puts its TK and
    // TK_ELAS when not null, in place of the point's record, which is then
    // left alone: a caller that repeats the step keeps one record (sized to
    // the model on first use) instead of making every point's matrices. Only
    // the rotor's three instance blocks of the record are written (and
    // cleared first); the rest stays as sizing left it, zero.
    structural_matrices_type* static_target = nullptr;
    // The rotor's second-derivative pair records at the point's generators,
    // when the caller has formed them (see tabulate_second_derivatives).
    const second_derivative_table* second_derivatives = nullptr;
    int verbose = 0;                               // verbosity level of the korvalin2 block
    std::atomic<bool>* error = nullptr;            // error flag of the run control (may be null)
    // The external systems and the Newmark constants their plug-ins are
    // linearised with; needed only when the model has external systems.
    multibody::esys_list* esys = nullptr;
    const multibody::newmark_type* newmark = nullptr;
};

// The ground-frame orientation of each substructure frame (index s - 1) in
// the undeflected reference state: substructure 1 by its relative triad,
// each further one hung on the end node of the one that carries it.
std::array<matrix3, 3> substructure_orientations(const linear_model& model);

// N_sb of an element of the linear model at the relative position zrel (0 at
// its first node, 1 at its end node): the shape-function service the model
// translation takes for the aerodynamic sections and drawing nodes.
void element_shape_function(const element_type& element, double zrel, Eigen::Matrix<double, 6, 9>& shape);

// Assembles point op (0..nop). For the entire turbine it returns at once when
// bit 0 of its status is set; the isolated blade is always assembled afresh
// (and clears the status: the turbine's kept matrices are overwritten; a
// static step into the settings' static_target touches neither). Marks
// the point complete (status -1) for op > 0 outside the isolated blade, so
// that no result depends on which configuration assembled the point before.
// An element whose length, area, shear modulus or a shear factor is
// zero or not finite is left out with the logged line
// " ERROR: Element <e> of body <name> has a zero length, area, shear modulus
// or shear factor." and the error flag.
void setup_structural_matrices_3b(linear_model& model, int op, const structural_settings& settings);

// Sets up the structural damping of the current configuration on point 0:
// clears the error flag, logs the banner, rebuilds point 0 with its element
// damping blocks and body damping, and keeps C(0) as the configuration's
// reference. A failure (the error flag set by the assembly, or a body of the
// configuration whose damping tuning failed) logs
// "Error in initiating the strucutral daming model.", sets the error flag and
// clears both configurations' flags.
void init_struct_damp_rayleigh(linear_model& model, const structural_settings& settings);

}  // namespace computation
