/*
 * Measures how far one body has turned relative to another about a bearing axis, and how fast.
 * Initialisation fixes two perpendicular references in body 1 and one in body 2; an update turns
 * them to global directions and takes the angle from two dot products. The references must
 * therefore be initialised before the first update.
 */
#include "multibody/constraint/bearing_sensors.hpp"

#include <cmath>

#include <Eigen/Dense>

#include "multibody/constraint/body_access.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

using constraint_detail::body_coordinate;
using constraint_detail::body_orientation;
using numerics::trim_trailing_blanks;

void grow_bearing_sensors(bearing_sensor_registry& registry) { registry.bearing_sensor_capacity += 10; }

bearing_sensor_type& add_bearing_sensor(bearing_sensor_registry& registry) {
    // The count is raised before the test, so the 1st record lifts the capacity to 10 and the 11th
    // to 20.
    ++registry.bearing_sensor_count;
    if (registry.bearing_sensor_count > registry.bearing_sensor_capacity) grow_bearing_sensors(registry);
    return registry.sensors.emplace_back();
}

void init_bearing_sensor(bearing_sensor_type& s) {
    const Eigen::Matrix3d S = numerics::skew_matrix(s.bearing_vector);
    // The first column of S = [a]x that is not (nearly) zero: a x e_i, normal
    // to the axis. For a unit axis column 1 or 2 always qualifies.
    Eigen::Vector3d w = Eigen::Vector3d::Zero();
    // For a z axis column 0 is z x x = y and is taken; for an x axis column 0 is zero, so column
    // 1, x x y = z, is used.
    for (int i = 0; i < 3; ++i) {
        if (S.col(i).squaredNorm() > 1.0e-6) {
            w = S.col(i);
            break;
        }
    }
    w /= numerics::dot_norm(3, w.data());
    // Must come before the cross product below, which has unit length only for a unit axis.
    s.bearing_vector /= numerics::dot_norm(3, s.bearing_vector.data());

    const Eigen::Matrix3d& a1 = body_orientation(*s.body1);
    const Eigen::Matrix3d& a2 = body_orientation(*s.body2);
    s.reference1_in_body1 = a1.transpose() * w;
    s.axis_in_body1 = a1.transpose() * s.bearing_vector;
    s.reference2_in_body1 = a1.transpose() * s.bearing_vector.cross(w);
    s.reference_in_body2 = a2.transpose() * w;
}

namespace {

// I + [theta]x with theta the small elastic rotations of the node (none at
// node 1, the frame origin).
Eigen::Matrix3d node_rotation(const structure_body_type& body, std::int32_t node) {
    if (node < 2) return Eigen::Matrix3d::Identity();
    // Node 2 gives 10: entries 1..6 belong to the body frame and 7..9 are the node's translations.
    const std::int32_t first = 6 * (node - 1) + 4;
    const Eigen::Vector3d theta(body_coordinate(body, first), body_coordinate(body, first + 1),
                                body_coordinate(body, first + 2));
    return Eigen::Matrix3d::Identity() + numerics::skew_matrix(theta);
}

}  // namespace

void update_bearing_sensor(bearing_sensor_type& s, bool new_step, double pi, double deltat) {
    // Saved before the angle is overwritten; repeated updates within a step keep the same starting
    // angle.
    if (new_step) s.previous_angle = s.angle;
    const Eigen::Matrix3d& a1 = body_orientation(*s.body1);
    const Eigen::Matrix3d& a2 = body_orientation(*s.body2);
    const Eigen::Matrix3d r1 = node_rotation(*s.body1, s.node1);
    const Eigen::Matrix3d r2 = node_rotation(*s.body2, s.node2);
    const Eigen::Vector3d p1 = a1 * (r1 * s.reference2_in_body1);
    const Eigen::Vector3d c1 = a1 * (r1 * s.reference1_in_body1);
    const Eigen::Vector3d g2 = a2 * (r2 * s.reference_in_body2);
    // After a turn of phi from the initial pose, without elastic rotation, this is sin(phi) and
    // the next product cos(phi).
    double x = g2.dot(p1);
    double y = g2.dot(c1);
    s.cosine_term = y;
    s.sine_term = x;
    // Rounding can push a dot product of unit vectors just past 1.
    if (std::abs(y) > 1.0) y = y >= 0.0 ? 1.0 : -1.0;
    if (std::abs(x) > 1.0) x = x >= 0.0 ? 1.0 : -1.0;
    s.angle = std::atan2(x, y);
    const double d = s.angle - s.previous_angle;
    // From -3.1 to 3.1 d is 6.2, but the change used is 3.1 - 3.183 = -0.083. This presumes less
    // than half a turn per step.
    if (std::abs(d) > pi) {
        // The angle crossed the +-pi seam: the short way round.
        if (s.angle >= s.previous_angle) {
            s.angle_speed = (s.angle - (s.previous_angle + 2.0 * pi)) / deltat;
        } else {
            s.angle_speed = (s.angle + 2.0 * pi - s.previous_angle) / deltat;
        }
    } else {
        s.angle_speed = d / deltat;
    }
}

bearing_sensor_type* find_bearing_sensor(bearing_sensor_registry& registry, std::string_view name) {
    const std::string_view wanted = trim_trailing_blanks(name);
    for (std::int32_t i = 0; i < registry.bearing_sensor_count; ++i) {
        if (trim_trailing_blanks(registry.sensors[i].name) == wanted) return &registry.sensors[i];
    }
    numerics::log("*** ERROR *** Bearing sensor ", wanted, " not found");
    return nullptr;
}

}  // namespace multibody
