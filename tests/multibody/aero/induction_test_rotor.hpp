#pragma once
// A synthetic rotor for the induction tests, built by hand without model
// files: rotor axis along global y (rotor_frame = reference_frame = identity,
// centre at the origin), blade b at azimuth psi1 + 2 pi (b - 1) / B with its
// sections on the line from the centre along (sin psi, 0, cos psi), spinning
// so that every section moves along -t (t the tangential column of the azimuth
// frame) at Omega r. The section's aerodynamic frame has x = -t (so -u1 is the
// in-plane inflow), y along the axis, z radial: untwisted blades at zero
// pitch. Profile: Cl = pi sin(2 alpha), Cd = 0.01 on the standard
// one-degree grid; chord 1 m. turn_rotor places the same rigid rotor at
// another azimuth, as a time step of a turning rotor would.
#include <cmath>
#include <memory>
#include <vector>
#include <numbers>

#include "multibody/aero/aero_profile.hpp"
#include "multibody/aero/aero_rotor.hpp"
#include "multibody/aero/bem_induction.hpp"

namespace induction_test {

using std::numbers::pi;

inline std::unique_ptr<multibody::aero_profile_type> test_profile(float chord = 1.0f) {
    auto profile = std::make_unique<multibody::aero_profile_type>(multibody::default_profile_record());
    profile->chord = chord;
    profile->cl.resize(static_cast<std::size_t>(profile->n_alpha));
    profile->cd.assign(static_cast<std::size_t>(profile->n_alpha), 0.01f);
    profile->cm.assign(static_cast<std::size_t>(profile->n_alpha), 0.0f);
    for (int k = 0; k < profile->n_alpha; ++k) {
        const double alpha = k * profile->alpha_step - pi;
        profile->cl[static_cast<std::size_t>(k)] = static_cast<float>(pi * std::sin(2.0 * alpha));
    }
    return profile;
}

// Kinematics of the rigid rotor with blade 1 at azimuth psi1: positions,
// velocities, the inflow and force transformations and the section frames.
// The radii are the sections' distances along the blades.
inline void turn_rotor(multibody::aero_rotor_type& rotor, double psi1) {
    const double omega = rotor.rotation_vector(1);
    for (int b = 1; b <= rotor.nblades; ++b) {
        multibody::aero_blade_type& blade = rotor.blades[static_cast<std::size_t>(b - 1)];
        const double psi = psi1 + 2.0 * pi * (b - 1) / rotor.nblades;
        const Eigen::Vector3d radial(std::sin(psi), 0.0, std::cos(psi));
        const Eigen::Matrix3d f = multibody::rotor_azimuth_frame(rotor, psi);
        blade.reference_vector = radial;
        Eigen::Matrix3d to_section;
        to_section.row(0) = -f.col(0).transpose();
        to_section.row(1) = f.col(1).transpose();
        to_section.row(2) = f.col(2).transpose();
        for (multibody::aero_section_type& s : blade.sections) {
            const double r = s.distance;
            s.global_position() = r * radial;
            s.structural_velocity() = -omega * r * f.col(0);
            s.frame = to_section.transpose();
            s.frame_t = to_section;
        }
    }
}

// `radii` are the section distances from the axis [m] (root to tip); the
// spanwise coordinate of the initial placement equals them; rotor_radius is
// `radius`.
inline multibody::aero_rotor_type make_rotor(int blades, const std::vector<double>& radii, double radius,
                                             double omega, double psi1 = 0.0) {
    multibody::aero_rotor_type rotor;
    rotor.name = "test";
    rotor.nblades = blades;
    rotor.rotor_frame.setIdentity();
    rotor.reference_frame.setIdentity();
    rotor.rotation_vector = Eigen::Vector3d(0.0, omega, 0.0);
    rotor.rotor_radius = radius;
    rotor.blades.resize(static_cast<std::size_t>(blades));
    for (multibody::aero_blade_type& blade : rotor.blades) {
        blade.nsec = static_cast<int>(radii.size());
        blade.sections.resize(radii.size());
        for (std::size_t k = 0; k < radii.size(); ++k) {
            multibody::aero_section_type& s = blade.sections[k];
            s.initial_position = Eigen::Vector3d(0.0, 0.0, radii[k]);
            s.initial_frame.setIdentity();
            s.initial_frame_t.setIdentity();
            s.distance = radii[k];
            s.profile = test_profile();
        }
    }
    turn_rotor(rotor, psi1);
    return rotor;
}

}  // namespace induction_test
