#pragma once
// The "general" sensor family: test signals, the simulation time and time
// step, and a status flag. t, dt and T are the simulation clock's current
// time, time step and simulation length [s].
//
//   constant  c                         c
//   impulse   t0 d a                    a for t0 < t <= t0 + d, else 0
//   step      t0 y0 y1                  y1 for t > t0, else y0
//   step2     t0 t1 y0 y1               y1 for t > t1, y0 for t <= t0, linear between
//   step3     t0 t1 y0 y1               y0 for t < t0, y1 for t >= t1, between
//                                       y0 + (y1 - y0) sin^2(pi/2 (t - t0)/(t1 - t0))
//   time, deltat                        t, dt [s]
//   harmonic  a f c                     a sin(2 pi f t) + c            (f in Hz)
//   harmonic2 a f c t0 t1               a sin(2 pi f (t - t0)) + c for t0 <= t <= t1, else 0
//   random    lower upper seed          lower + r (upper - lower), r in [0, 1) from
//                                       the linear congruential generator
//                                       s := 69069 s + 1 (mod 2^32), r = (s >> 8) / 2^24
//   stairs    t0 y0 h tau n             y0 + h k; k climbs by one at the first step
//                                       after t0 + k tau, at most to n
//   status                              0 at t = dt with the start flag, -1 at t = T, else 1
#include <cstdint>
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// Sends the value of every "general" record of the set, with its labels, at
// every step.
void evaluate_general_sensors(const output_context& context, std::string_view word, output_block_type& set,
                              bool start_flag);

// One draw of the generator of a "random" sensor: advances the state and
// returns r in [0, 1 - 2^-24] (single precision).
float draw_random(std::int32_t& state);

}  // namespace multibody
