#pragma once
// The operating regions of the built-in controller and what the controller
// tuning needs from them.
//
// Every operational point k belongs to one of four regions, bounded by the
// operational-point numbers R1..R4 of the model's korvalin2 record
// (`region_bounds`, 0 = not set):
//   region 0: k < R1, the points before the variable-speed range;
//   region 1: R1 <= k < R2, variable speed, variable power (torque law);
//   region 2: R2 <= k < R3, constant speed, variable power (torque PI);
//   region 3: k >= R3, constant speed, constant power or torque (pitch PI).
// R4 is the last point of the pitch-controller tuning and takes no part in the
// region of a point.
#include <array>
#include <cstdint>
#include <vector>

#include "computation/model/linear_model.hpp"
#include "multibody/command/analysis_settings.hpp"

namespace computation {

using region_bound_array = std::array<std::int32_t, 4>;

// What compute_controller_regions prepares for the tuning besides the bounds.
struct controller_regions {
    // Element i - 1 belongs to operational point R1 + i (i = 1 .. R2 - R1 - 1):
    // the slope b of the least-squares fit P ~ a + b V^3 over the points
    // R1 + 1 .. R1 + i + 1 [W/(m/s)^3].
    std::vector<double> region1_power_slope;
    // Mean of R Omega / V over the points R1 + 1 .. R2 - 1 (0 when none).
    double region1_tip_speed_ratio = 0.0;
};

// The controller region 0..3 of operational point `point` (see above). The
// assignments run in the order k < R3 -> 2, k < R2 -> 1, k < R1 -> 0,
// k >= R3 -> 3, the last that applies winning, so that bounds out of order
// still give one region.
int controller_region(int point, const region_bound_array& bounds);

// Fixes the region bounds and the region-1 fits from the steady states of the
// rotor (substructure 3) at the operational points 1..nop.
//
// With R1 = R4 = 0 the four bounds are detected from the power, rotor speed
// and wind speed of the points; otherwise the given bounds are kept as they
// are. Then the region-1 fits, the log line "iregions:", the rated power
// (`rated_power`, kW) and generator speed (`max_generator_speed`, rad/s, the
// mean rotor speed times `gear_ratio`) as the means over the points
// R3 + 1 .. R4 (kept when there are none) and their two log lines.
//
// Only the points 1..nop are read: a bound above nop is logged as a warning
// and the fits and means stop at nop; without operational points nothing is
// computed (one warning line). A power fit whose 2x2 normal equations cannot
// be solved leaves its slope 0 with a warning.
void compute_controller_regions(const linear_model& model, region_bound_array& bounds, controller_regions& regions,
                                multibody::analysis_settings& settings);

}  // namespace computation
