#pragma once
// The menu commands of the aeroelastic and aero-servo-elastic results: the
// three stability computations (entire turbine, isolated blade, closed loop),
// "Set number of modes" of the stability results, opening a binary stability
// results file, and the four aeroelastic result files.
namespace application {

class program;

// Registers the handlers 30045, 30046, 30069, 30109, 30044, 30041, 30042,
// 30043 and 30106 with the program.
void install_stability_commands(program& shell);

// After a structural (`structural`) or stability run, or after its modes were
// stored again: when points of the run have growing roots that the shown
// modes do not show (their lines are in the log), a box says how many, with
// the caption "Korvalin2", a warning icon, system-modal, OK.
void growing_roots_box(program& shell, bool structural);

}  // namespace application
