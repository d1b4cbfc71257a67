#pragma once
// Start of one external system: loads its plug-in, binds the eight procedures,
// asks init for the dimensions, allocates the record's arrays and lets
// initcond set the initial states.
//
// Called twice per system when a model is opened: by the structure reader
// right after the `ext_sys` sub-block, and again by the structure start-up for
// every system in list order. The second call repeats every step (the loader
// hands back the same library) and replaces the arrays, so the plug-in sees
// init and initcond twice per system, always with the same `instance` address.
#include "multibody/external/esys_block.hpp"

namespace multibody {

// Missing library or procedures are logged, one line each ("DLL could not be
// loaded (ESYS_INITIALISE)", "Procedure INIT could not be loaded
// (ESYS_INITIALISE)", ...); initialisation goes on and an unbound procedure is
// never called, so without init the system has no states. Nothing is logged
// on success.
void esys_initialise(esys_type& esys);

// esys_initialise for every system of the list, in list order (the structure
// start-up's second initialisation).
void esys_initialise_all(esys_list& list);

}  // namespace multibody
