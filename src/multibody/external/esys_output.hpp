#pragma once
// The output and exit procedures of an external system.
#include "multibody/external/esys_block.hpp"

namespace multibody {

// When the system's output procedure is bound and it has outputs, calls it
// with the system's instance word, the simulation time [s] and the system's
// output array (noutputs values, sized here when init did not); otherwise
// does nothing.
void call_esys_output(esys_type& esys, double time);

// Calls the exit procedure with the instance word, when it is bound.
void call_esys_exit(esys_type& esys);

}  // namespace multibody
