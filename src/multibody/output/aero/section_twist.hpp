#pragma once
// The twist of a blade's centre line at one of its aerodynamic sections: the
// centre line of the main body that the aero block links the blade to,
// evaluated at the curve parameter s = distance of the section / distance of
// the blade's last section (0 at the root section, 1 at the tip section).
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/topology/topology.hpp"

namespace multibody {

// Twist [rad] at section i (1-based) of blade b (1-based). A link target that
// names no main body (a blade given by "blade_c2_def") logs
// "*** ERROR *** Main body not found, name: <target>" and stops the run
// (model_error). A blade or section outside the records, or a main body
// without centre line, gives 0.
double section_centre_line_twist(topology_type& topology, const aero_input_type& input, const aero_blade_type& blade,
                                 int b, int i);

}  // namespace multibody
