#pragma once
// Placement of the bodies along the orientation chain: each base orientation
// fixes the first body of a main body in global coordinates, and a depth-first
// walk along the relative orientations places every body reachable from it.
// Relative orientations that the walk never applied are reported at the end.
//
// Frames: A maps body components to global ones; e(B2) = e(B1) (x) e_rel, so a
// relative rotation is expressed in body 1's axes. The placement writes unit
// Euler parameters: a record whose parameters are not of unit length (an
// axis-angle command with an axis that is not a unit vector, Euler parameters
// given unnormalised) places its body with their direction only.
//
// Rotation velocities of bodies are stored in body axes. The initial rotation
// velocity of a base orientation is given in global axes (like its position);
// that of a relative orientation in body 2's axes.
#include <cstdint>
#include <memory>
#include <vector>

#include "multibody/topology/orientation.hpp"

namespace multibody {

struct structure_type;
struct structure_body_type;
struct topology_type;

// One node of the placement tree of one base orientation.
struct placement_node_type {
    std::vector<std::unique_ptr<placement_node_type>> children;  // in the order placed
    std::int32_t n_children = 0;
    structure_body_type* body = nullptr;
    placement_node_type* parent = nullptr;                       // none for the root
};

// Places the bodies of every base orientation and of the relative orientations
// reachable from them, then reports the relative orientations never applied.
// A base orientation whose main body has no first body ends the placement
// ("*** ERROR *** Base node not defined - error!"): later base orientations and
// the report are skipped.
void place_base_bodies(structure_type& structure, topology_type& topology);

// Applies the first relative orientation, in list order, not yet applied whose
// body 1 is `current`; returns the body it placed, or nullptr when none.
// `rejected` marks records whose nodes no body holds (rejected_body1_node,
// rejected_body2_node): they are never applied and stay unused. The lookups
// log nothing for them; check_unused_relative_orientations names them.
inline constexpr char rejected_body1_node = 1;
inline constexpr char rejected_body2_node = 2;
structure_body_type* apply_next_relative_orientation(structure_type& structure, const topology_type& topology,
                                                     std::vector<relative_orientation_type>& relative,
                                                     std::vector<char>& rejected, const structure_body_type& current);

// Appends a child node for `body` to `node` and returns it.
placement_node_type& append_placement_child(placement_node_type& node, structure_body_type& body);

// One "*** ERROR *** There are unused relative orientations in the input file
// - error" line when a relative orientation was not applied, then one line for
// each of them that names its two main bodies and nodes and why: a node that
// no body holds (`rejected`, by record, as apply_next_relative_orientation
// marks it) or a body 1 that no orientation from the base reaches.
void check_unused_relative_orientations(const std::vector<relative_orientation_type>& relative,
                                        const std::vector<char>& rejected);

}  // namespace multibody
