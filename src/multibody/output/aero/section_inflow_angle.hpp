#pragma once
// The inflow angle of a blade section against the rotor axis: the angle of
// attack minus the angle phi of the rotor axis in the section's aerodynamic
// frame, in degrees. With Q the blade's azimuth frame (azimuth 0 when the
// blade lies along the rotor axis) and S the section's global-to-aerodynamic
// rotation, T = S Q and phi = atan2(T(1,2), T(2,2)) (1-based): the rotor
// axis, Q's second column, in section components, its x part over its y part.
#include "multibody/aero/aero_rotor.hpp"

namespace multibody {

// b the blade (1-based); rad_to_deg the library's 180/pi.
double section_inflow_angle(const aero_rotor_type& rotor, int b, const aero_section_type& section,
                            double rad_to_deg);

}  // namespace multibody
