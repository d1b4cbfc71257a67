#pragma once
// The bearing-sensor registry: every bearing measures the rotation it leaves
// free, the angle of body 2 about the bearing axis relative to body 1 and its
// rate, under the bearing's name (a bearing4 under the name with "_r1" and
// "_r2"). Output sensors find a sensor by name.
//
// Records are held in a deque, so their addresses stay valid while the
// registry grows; one registry per open model (constraint_model_data).
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include <Eigen/Core>

namespace multibody {

struct structure_body_type;

inline constexpr std::size_t bearing_sensor_name_length = 256;

struct bearing_sensor_type {
    std::string name;                                           // lookup key, at most 256 characters
    structure_body_type* body1 = nullptr;
    std::int32_t node1 = 0;                                     // node on body1, 1 = its frame origin
    Eigen::Vector3d axis_in_body1 = Eigen::Vector3d::Zero();      // bearing axis, body1 frame
    Eigen::Vector3d reference1_in_body1 = Eigen::Vector3d::Zero();  // normal to the axis, body1 frame
    Eigen::Vector3d reference2_in_body1 = Eigen::Vector3d::Zero();  // axis x reference1, body1 frame
    structure_body_type* body2 = nullptr;
    std::int32_t node2 = 0;
    Eigen::Vector3d reference_in_body2 = Eigen::Vector3d::Zero();   // reference1 in body2's frame
    Eigen::Vector3d bearing_vector = Eigen::Vector3d::UnitZ();      // global; unit after init
    double angle = 0.0;            // [rad], in [-pi, pi]
    double previous_angle = 0.0;   // at the previous time step [rad]
    double cosine_term = 0.0;      // body-2 reference . first body-1 reference (unclamped)
    double sine_term = 0.0;        // body-2 reference . second body-1 reference (unclamped)
    double angle_speed = 0.0;      // [rad/s]
};

struct bearing_sensor_registry {
    std::int32_t bearing_sensor_count = 0;
    std::int32_t bearing_sensor_capacity = 0;   // grows in steps of 10
    std::deque<bearing_sensor_type> sensors;    // in the order added, never removed
};

// Raises the capacity by 10.
void grow_bearing_sensors(bearing_sensor_registry& registry);

// A new default record at the end of the registry. The caller fills name,
// bodies, nodes and the global bearing vector, then calls init_bearing_sensor.
bearing_sensor_type& add_bearing_sensor(bearing_sensor_registry& registry);

// Axis and reference vectors in the two body frames from the (non-zero)
// bearing vector and the bodies' present orientation; normalises the bearing
// vector. A freshly initialised sensor reads angle 0.
void init_bearing_sensor(bearing_sensor_type& sensor);

// Angle and angle speed from the present body state, including the small
// elastic rotations of the two nodes. With new_step the angle first becomes
// the previous angle. deltat is the simulation time step [s]; the speed is
// the change of the angle over it, taken across the +-pi seam the short way.
void update_bearing_sensor(bearing_sensor_type& sensor, bool new_step, double pi, double deltat);

// The first sensor whose name equals `name` (both without trailing blanks,
// case counts); nullptr after "*** ERROR *** Bearing sensor <name> not found".
bearing_sensor_type* find_bearing_sensor(bearing_sensor_registry& registry, std::string_view name);

}  // namespace multibody
