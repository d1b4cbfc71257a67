#pragma once
// The evaluator of the "mbdy" sensor family: section loads, point states and
// cross-section rotations on a beam element of a main body, one channel per
// vector component (the record layout is the one read_mbdy_sensor leaves).
//
//   forcevec, momentvec   section force [kN] / moment [kNm] at an element end
//                         (node 1 or 2; a negative node reverses the sign),
//                         in "global", "local" (element axes) or main-body axes
//   state, state_at,      position [m], velocity [m/s], acceleration [m/s^2]
//   state_at2             ("acg": with gravity taken off in main-body axes)
//                         of a point at a relative position along an element;
//                         state_at takes a cross-section offset in element
//                         axes, state_at2 in centre-line section axes
//   state_rot             orientation of the cross-section as Euler parameters,
//                         axis and angle, Euler angles xyz or yxz, projected
//                         angles [deg], angular velocity [rad/s] or
//                         acceleration [rad/s^2], in global or main-body axes
//
// A main-body coordinate word means the axes (and, for positions, the origin)
// of the body that holds element 1 of that main body. An element outside the
// main body or a relative position outside 0..1 gives " Empty" channels; a
// sensor or coordinate word that names no main body stops the run.
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// Walks the set's records; every "mbdy" sensor consumes its 3 or 4 records and
// sends each component that is not switched off. Switched-off components are
// computed all the same. Labels are built when a writer takes them.
void evaluate_mbdy_sensors(const output_context& context, std::string_view word, output_block_type& set,
                           bool start_flag);

}  // namespace multibody
