/*
 * Turns the velocities at the blade sections into section forces in two sweeps.
 * compute_section_inflow writes the relative speed and angle of attack that compute_section_loads
 * reads. Neither sweep sets cl, cd and cm, so these must match the new angle before the loads are
 * computed.
 */
#include "multibody/aero/section_loads.hpp"

#include <cmath>

#include "multibody/aero/aero_numerics.hpp"

namespace multibody {

namespace {
constexpr double pi = 3.141592653589793;
}

void compute_section_inflow(aero_rotor_type& rotor) {
    for (aero_blade_type& blade : rotor.blades) {
        for (aero_section_type& s : blade.sections) {
            const Eigen::Vector3d w = s.free_wind + s.induced_velocity - s.structural_velocity();
            const Eigen::Vector3d v = s.velocity_transform() * w;
            s.relative_speed = std::sqrt(v(0) * v(0) + v(1) * v(1));
            // Flow along negative axis 1 is zero incidence: v = (-10, 1) gives atan2(1, 10), about
            // 0.1 rad.
            s.angle_of_attack = std::atan2(v(1), -v(0));
        }
    }
}

double load_ramp_factor(bool ramp, double t) {
    if (!ramp) return 1.0;
    if (t < load_ramp_start) return 0.0;
    if (t >= load_ramp_end) return 1.0;
    // Halfway, at t = 7.5, sin^2(pi/4) gives 0.5, and the slope is zero at both ends.
    const double x = std::sin(0.5 * pi * (t - load_ramp_start) / (load_ramp_end - load_ramp_start));
    return x * x;
}

void compute_section_loads(aero_rotor_type& rotor, bool ramp, double density, double simulation_time) {
    const double f = load_ramp_factor(ramp, simulation_time);
    for (aero_blade_type& blade : rotor.blades) {
        for (aero_section_type& s : blade.sections) {
            const double c = s.profile ? static_cast<double>(s.profile->chord) : 0.0;
            const double q = 0.5 * density * s.relative_speed * s.relative_speed;
            s.lift = q * c * s.cl;
            s.drag = q * c * s.cd;
            s.pitching_moment = q * c * c * s.cm;
            const double sa = std::sin(s.angle_of_attack);
            const double ca = std::cos(s.angle_of_attack);
            // The ramp scales force and moment, while lift, drag and pitching_moment keep their
            // full values.
            s.force = Eigen::Vector3d(f * (s.lift * sa - s.drag * ca), f * (s.lift * ca + s.drag * sa), 0.0);
            s.moment = Eigen::Vector3d(0.0, 0.0, f * s.pitching_moment);
        }
    }
    // The moment is taken about the point half a chord from where the force
    // acts (the profile's arm).
    for (aero_blade_type& blade : rotor.blades) {
        for (aero_section_type& s : blade.sections) {
            // s.force already carries f, so f is not applied again.
            if (s.profile) s.moment += compute_cross_product(s.profile->half_chord_arm, s.force);
        }
    }
}

}  // namespace multibody
