#pragma once
// Fixed constraints: fix0 clamps the first node of a main body to the ground,
// fix1 joins two nodes rigidly, fix2 fixes chosen global translations of a
// main body's first node, fix3 chosen rotations about the global axes at a
// node, fix4 joins two nodes in position with a ramp time.
//
// Readers read one sub-block (its "begin" line already read) up to and
// including its "end" line into the new last record of the kind's list. They
// return false when the model file ended inside the sub-block (after the error
// line), true otherwise, also after a number that could not be read (the rest
// of the sub-block is then read by the constraint sub-block reader). The word
// "last" is resolved when it is read, from the main bodies read so far.
//
// Creators append the kind's generic constraints for inputs[0 .. count), the
// first input first. A main-body name that names no main body, or a node that
// lies in no body of it, stops the model (numerics::model_error).
#include <cstdint>
#include <span>
#include <vector>

#include "multibody/constraint/constraint_input.hpp"

namespace multibody {

struct command_file_type;
struct main_body_type;
struct structure_type;

bool read_fix0(command_file_type*& current, fix0_input_type& input);
bool read_fix1(command_file_type*& current, fix1_input_type& input, std::span<const main_body_type> main_bodies);
bool read_fix2(command_file_type*& current, fix2_input_type& input);
bool read_fix3(command_file_type*& current, fix3_input_type& input, std::span<const main_body_type> main_bodies);
bool read_fix4(command_file_type*& current, fix4_input_type& input, std::span<const main_body_type> main_bodies);

// One fixed_body_frame on the body that holds node 1 of the main body.
void create_fix0(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix0_input_type>& inputs, std::int32_t count);
// Per input: one coincident_nodes and three perpendicular_vectors built from
// the axes of body 1's frame, which lock the relative rotation as created.
void create_fix1(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix1_input_type>& inputs, std::int32_t count);
// Per chosen direction: one fixed_body_coordinate of the main body's first body.
void create_fix2(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix2_input_type>& inputs, std::int32_t count);
// Per chosen axis: one single-body perpendicular_vectors pair normal to it.
void create_fix3(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix3_input_type>& inputs, std::int32_t count);
// Per input: one coincident_nodes whose first parameter is the ramp time.
void create_fix4(structure_type& structure, std::span<const main_body_type> main_bodies,
                 const std::vector<fix4_input_type>& inputs, std::int32_t count);

}  // namespace multibody
