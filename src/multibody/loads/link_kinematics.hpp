#pragma once
// The link between the moving structure and a load model: section motion from
// the deflected beam elements, and the loads of the sections brought onto the
// bodies and element nodes. A load evaluation runs, in this order:
// update_link_kinematics, the load model's section loads,
// distribute_link_loads, apply_link_point_loads. The two load operations add
// to the bodies' load vectors; clearing them is the caller's business.
#include "multibody/loads/load_link.hpp"

namespace multibody {

// Every section's global position, velocity, acceleration (of the point at its
// offset), angular velocity and acceleration, and its current frame
// A_b (I + skew(theta)) initial_frame, theta the elastic rotation of the
// cross-section at the section in body axes; then the link's frame block from
// the first body's orientation.
void update_link_kinematics(load_link_type& link);

// Section loads (per unit length, section axes) turned global at the load
// points, with the moment of the force about the centre line (offset x force);
// then every interval's load basis is fitted and every piece integrated into
// the body and element loads.
void distribute_link_loads(load_link_type& link);

// Concentrated section loads at the nearer node of the section's element (the
// first node at exactly half the length). A section whose concentrated force
// has a norm not above 1e-8 applies nothing, not even its concentrated moment.
void apply_link_point_loads(load_link_type& link);

// The rotor frame F = X(tilt) Z(yaw) (global to rotor coordinates) from the
// hub body's axis column, the rotor centre at the hub node and the rotor's
// angular velocity F w. A hub without body, an axis outside +-1..3 or a node
// beyond the hub body writes nothing.
void update_rotor_hub_frame(rotor_hub_link_type& hub);

}  // namespace multibody
