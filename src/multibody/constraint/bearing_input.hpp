#pragma once
// Readers of the bearing sub-blocks ("begin bearing1" .. "begin bearing5").
// Each reads one sub-block (its "begin" line already read) up to and
// including its "end" line into the new last record of the kind's list; the
// records are defined with the constraint input (constraint_input.hpp).
//
// They return false when the model file ended inside the sub-block (after
// the error line), true otherwise, also after a number that could not be read
// (the rest of the sub-block is then read by the constraint sub-block
// reader). "last" is resolved when it is read; a main-body name that names no
// main body then stops the model (numerics::model_error).
#include <span>

#include "multibody/constraint/constraint_input.hpp"

namespace multibody {

struct command_file_type;
struct main_body_type;

bool read_bearing1(command_file_type*& current, bearing1_input_type& input,
                   std::span<const main_body_type> main_bodies);
bool read_bearing2(command_file_type*& current, bearing2_input_type& input,
                   std::span<const main_body_type> main_bodies);
bool read_bearing3(command_file_type*& current, bearing3_input_type& input,
                   std::span<const main_body_type> main_bodies);
bool read_bearing4(command_file_type*& current, bearing4_input_type& input,
                   std::span<const main_body_type> main_bodies);
bool read_bearing5(command_file_type*& current, bearing5_input_type& input,
                   std::span<const main_body_type> main_bodies);

}  // namespace multibody
