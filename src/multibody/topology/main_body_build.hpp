#pragma once
// The build of every main body into bodies of two-node Timoshenko beam
// elements: nodes along the centre line, elements shared among the bodies,
// section properties per element, damping, gravity, concentrated masses, and
// the relative orientation and fix1 joint that chain consecutive bodies of one
// main body.
#include <cstdint>
#include <vector>

namespace multibody {

struct structure_type;
struct topology_type;

// Processes the main bodies in order, appending their bodies to the
// structure. For every main body cut into several bodies it appends one
// relative orientation and one fix1 input per body from the second on (after
// the records read from the model file), creating the orientation and
// constraint inputs when the structure block had none.
//
// Stops the model (numerics::model_error, after its messages) when a main body
// has more bodies than elements, or when a main body that is to be cut into
// bodies has no centre line or section data. So it does, with a line naming
// the main body and the section or mass, when a complete centre line has a
// section that is no finite point, two consecutive sections that merge, a
// section so far off the others that sections merge in the line's length, or a
// segment that turns back by more than 90 deg (find_c2_line_fault), and when a
// concentrated mass is negative, not finite or beyond 1e150, or its inertia
// tensor is not positive semi-definite.
void build_main_bodies(structure_type& structure, topology_type& topology);

// Grows a main body's list of body indices by one; the caller stores the value.
void append_body_index(std::vector<std::int32_t>& body_indices, std::int32_t& n_body_indices);

}  // namespace multibody
