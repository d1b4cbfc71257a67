#pragma once
// The "wind" sensor family: the free wind of the wind model at fixed global
// points.
//
//   free_wind c x y z          (Vx, Vy, Vz) at the point, without tower shadow
//   free_wind_shadow c x y z   the same with the tower shadow
//   free_wind_hor c x y z      horizontal magnitude and direction [deg]
//                              (0 for wind along +y, 90 along -x)
//
// Frame c: 1 global, 2 the non-rotating axes of the first aero rotor. The wind
// model is asked once per sensor and step.
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// Walks the set's records and sends every channel of every "wind" sensor that
// is not switched off. Rotor axes without an aero rotor send nothing for the
// sensor (after the error line); another frame code gives global values after
// its error line. Labels are built when a writer takes them.
void evaluate_wind_sensors(const output_context& context, std::string_view word, output_block_type& set,
                           bool start_flag);

}  // namespace multibody
