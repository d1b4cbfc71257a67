#pragma once
// The "body" sensor family: the structure seen through its bodies and beam
// elements, and a few values other parts of the model publish by name.
//
//   forcevec, momentvec b e n c   section force [kN] / moment [kNm] at end n of
//                                 element e of body b (n 1 the first end, any
//                                 other the second), frame c: 1 body,
//                                 2 global, 3 element (others: body)
//   node_defl, node_rot b e n c   elastic translation [m] / rotation [rad] of
//                                 that end node
//   pitchangle, pitchspeed u k    angle / speed of the bearing sensor
//                                 "spitch<k>", u = 2 in degrees, else radians
//   tmp_gen_speed                 speed of the bearing sensor "tmp_gen_speed"
//   tower_reaction                minus the named values "Tower base reaction
//                                 force" and "... moment" [kN, kNm]
//   node_state q body e zr c      global position, velocity or acceleration
//                                 (q: pos, vel, acc) of the point at zr of
//                                 element e of the named body
//
// Every record of a line is a channel; nothing to measure gives " Empty"
// (or "empty"/"not found" for the pitch and generator sensors) channels.
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// Walks the set's records and sends every channel of every "body" sensor.
// Labels are built when a writer takes them.
void evaluate_body_sensors(const output_context& context, std::string_view word, output_block_type& set,
                           bool start_flag);

}  // namespace multibody
