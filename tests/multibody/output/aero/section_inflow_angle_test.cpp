#include "multibody/output/aero/section_inflow_angle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

const double rad_to_deg = 180.0 / std::numbers::pi;

// A rotor with its axis along global y and one blade along the given vector.
multibody::aero_rotor_type rotor_with_blade(const Eigen::Vector3d& blade_direction) {
    multibody::aero_rotor_type rotor;
    rotor.nblades = 1;
    rotor.rotor_frame = Eigen::Matrix3d::Identity();
    rotor.reference_frame = Eigen::Matrix3d::Identity();
    rotor.blades.resize(1);
    rotor.blades[0].reference_vector = blade_direction;
    return rotor;
}

// Global -> section rotation that puts the rotor axis (0, 1, 0) at
// (sin theta, cos theta, 0) in section components: phi = theta.
Eigen::Matrix3d section_turned_by(double theta) {
    Eigen::Matrix3d s;
    s << std::cos(theta), std::sin(theta), 0.0, -std::sin(theta), std::cos(theta), 0.0, 0.0, 0.0, 1.0;
    return s;
}

TEST(SectionInflowAngle, AngleOfAttackLessTheAngleOfTheRotorAxis) {
    struct row {
        double alpha, theta;
        Eigen::Vector3d blade;  // along the rotor axis: azimuth taken as 0
    };
    const row rows[] = {
        {0.3, 0.0, {0.0, 0.0, 1.0}},
        {0.3, 0.1, {0.0, 0.0, 1.0}},
        {-0.2, -0.4, {0.0, 0.0, 1.0}},
        {0.25, 0.1, {0.0, 1.0, 0.0}},
    };
    for (const row& r : rows) {
        const auto rotor = rotor_with_blade(r.blade);
        multibody::aero_section_type section;
        section.frame_t = section_turned_by(r.theta);
        section.frame = section.frame_t.transpose();
        section.angle_of_attack = r.alpha;
        EXPECT_NEAR(multibody::section_inflow_angle(rotor, 1, section, rad_to_deg), (r.alpha - r.theta) * rad_to_deg,
                    1e-12)
            << r.alpha << " " << r.theta;
    }
}

}  // namespace
