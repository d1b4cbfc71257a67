#pragma once
// Nodal loads of a body and the kinematics of points on its beam elements.
//
// Notation for one element: L its length, c1 the position of end 1 and d the
// vector from end 1 to end 2 (body axes), F = element_frame (columns the two
// cross-section axes and the element axis, in body axes). A point on the
// element is given by its distance x from end 1 along the element and two
// offsets (o1, o2) along the first two element axes. Global results include
// the motion of the body frame: origin R0 (global), orientation A, angular
// velocity w and angular acceleration w' (body axes).
//
// Node numbers are 1..n_elements + 1 and element numbers 1..n_elements; the
// callers pass valid numbers.
#include <cstdint>

#include <Eigen/Core>

#include "multibody/body/structure_body.hpp"

namespace multibody {

// A force f (global) at a node: f on the body translation; at node n >= 2 also
// the moment p x (A^T f) about the origin and A^T f on the node's elastic
// translations, p the node's current position in body axes.
void add_node_force(structure_body_type& body, std::int32_t node, const vector3& force);
// A moment m (global): A^T m on the body rotation and, at n >= 2, on the node's
// elastic rotations.
void add_node_moment(structure_body_type& body, std::int32_t node, const vector3& moment);

// Position, velocity and acceleration (global) of the point (x, o1, o2) of
// element `element`; only the outputs given (non-null) are written.
void element_point_motion(const structure_body_type& body, std::int32_t element, double x, double o1, double o2,
                          vector3* position, vector3* velocity, vector3* acceleration);

// Orientation (global) of the cross-section at x: A (I + S(t)) F, t its small
// elastic rotation in body axes.
matrix3 element_point_orientation(const structure_body_type& body, std::int32_t element, double x);

// Euler parameters of the cross-section orientation at x, and its angular
// velocity and angular acceleration (global; only the outputs given). The
// acceleration carries no w x (F y') term.
void element_point_rotation_motion(const structure_body_type& body, std::int32_t element, double x,
                                   Eigen::Vector4d& euler_parameters, vector3* angular_velocity,
                                   vector3* angular_acceleration);

// Frame selector of the element end results.
inline constexpr std::int32_t frame_global = 2;
inline constexpr std::int32_t frame_element = 3;  // any other value: body axes

// Section force and moment at end 1 or 2 of an element, from its stiffness,
// damping and mass matrices and the frame accelerations (the force on the
// element's cut face: negated at end 1).
vector3 element_end_force(const structure_body_type& body, std::int32_t element, std::int32_t end, std::int32_t frame);
vector3 element_end_moment(const structure_body_type& body, std::int32_t element, std::int32_t end, std::int32_t frame);
// Elastic translation and rotation of the end node.
vector3 element_end_deflection(const structure_body_type& body, std::int32_t element, std::int32_t end,
                               std::int32_t frame);
vector3 element_end_rotation(const structure_body_type& body, std::int32_t element, std::int32_t end,
                             std::int32_t frame);
// Acceleration (body axes) of the point with offsets (o1, o2) at an element end.
vector3 element_end_point_acceleration(const structure_body_type& body, std::int32_t element, std::int32_t end,
                                       double o1, double o2);

}  // namespace multibody
