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

}  // namespace application
