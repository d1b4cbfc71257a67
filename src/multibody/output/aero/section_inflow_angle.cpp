/*
 * Subtracts the angle of the rotor axis from the section's angle of attack, both in radians, and
 * scales the difference.
 */
#include "multibody/output/aero/section_inflow_angle.hpp"

#include <cmath>

#include "multibody/aero/blade_loads.hpp"

namespace multibody {

double section_inflow_angle(const aero_rotor_type& rotor, int b, const aero_section_type& section,
                            double rad_to_deg) {
    Eigen::Matrix3d q;
    Eigen::Matrix3d qt;
    compute_blade_azimuth_frame_guarded(rotor, b, q, qt);
    const Eigen::Matrix3d t = section.velocity_transform() * q;
    // Eigen counts from 0: these are the header's T(1,2) and T(2,2).
    const double phi = std::atan2(t(0, 1), t(1, 1));
    return (section.angle_of_attack - phi) * rad_to_deg;
}

}  // namespace multibody
