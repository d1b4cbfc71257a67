#pragma once
// Bearings as generic constraints between the two bodies that hold their
// nodes, with the bearing sensors that measure the rotation they leave free,
// and the named variables of the prescribed bearing2 angles and bearing3
// speeds.
//
// Per bearing, with a the unit bearing axis (global) and u, w = a x u two unit
// normals (complete_orthonormal_triad):
//   bearing1: coincident_nodes; perpendicular_vectors (u, a), (w, a)        5 equations
//   bearing2: as bearing1, then bearing_at_angle (0; u, w)                  6
//   bearing3: as bearing1, then bearing_at_speed (omegas; u, w)             6
//   bearing4: coincident_nodes; perpendicular_vectors (u, w)                 4
//   bearing5: coincident_nodes                                               3
// In each perpendicular pair the first vector turns with body 1 and the
// second with body 2.
#include <cstdint>
#include <span>
#include <vector>

#include "multibody/constraint/constraint_input.hpp"

namespace multibody {

struct bearing_sensor_registry;
struct main_body_type;
struct named_variable_registry;
struct structure_type;

// Create the bearings of inputs[0 .. count) in order, appending their
// constraints to the structure and their sensors to the registry. bearing2 and
// bearing3 records receive the position (from 1) of their prescribed-value
// constraint. A main-body name that names no main body, a node that lies in
// no body of it, a coordinate system other than 0, 1 or 2, or a zero bearing
// vector stops the model (numerics::model_error, after the message).
void create_bearing1(structure_type& structure, std::span<const main_body_type> main_bodies,
                     const std::vector<bearing1_input_type>& inputs, std::int32_t count,
                     bearing_sensor_registry& sensors);
void create_bearing2(structure_type& structure, std::span<const main_body_type> main_bodies,
                     std::vector<bearing2_input_type>& inputs, std::int32_t count, bearing_sensor_registry& sensors);
void create_bearing3(structure_type& structure, std::span<const main_body_type> main_bodies,
                     std::vector<bearing3_input_type>& inputs, std::int32_t count, bearing_sensor_registry& sensors);
void create_bearing4(structure_type& structure, std::span<const main_body_type> main_bodies,
                     const std::vector<bearing4_input_type>& inputs, std::int32_t count,
                     bearing_sensor_registry& sensors);
void create_bearing5(structure_type& structure, std::span<const main_body_type> main_bodies,
                     const std::vector<bearing5_input_type>& inputs, std::int32_t count,
                     bearing_sensor_registry& sensors);

// Publish param(1) of every bearing2's bearing_at_angle constraint (the
// prescribed angle [rad]) and of every bearing3's bearing_at_speed constraint
// (the prescribed speed [rad/s]) under the bearing's name, unit "NON-DIM".
// Called after create_constraints: the constraint list no longer grows.
void register_bearing2_angles(std::int32_t count, const std::vector<bearing2_input_type>& inputs,
                              structure_type& structure, named_variable_registry& registry);
void register_bearing3_speeds(std::int32_t count, const std::vector<bearing3_input_type>& inputs,
                              structure_type& structure, named_variable_registry& registry);

}  // namespace multibody
