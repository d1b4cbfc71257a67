// Sensor lines of the "aero" family: the aerodynamics of the first rotor, its
// blades, sections and induction grid. Parameters start at word 3 (the line
// names no rotor). Blade numbers count from 1, radii are metres along the
// blade, angles on the line are degrees; the reader stores the numbers as read
// and leaves their meaning to the evaluator. The family has no "only" and no
// "#" option; words after the last parameter are ignored.
//
// Sensors with several channels (the boom wind speed, the spinner lidar and
// the grid sensors) get their further records directly after the first, as
// default records without family word.
#include <cmath>

#include "multibody/output/sensor_lines.hpp"

namespace multibody {

namespace {

// trunc(x) as a record count, or 0 when it is below 1 or beyond the limit
// (a huge or non-finite number never reaches the integer conversion).
int truncated_count(double x) {
    if (!(x >= 1.0) || !(x < static_cast<double>(max_sensor_line_records) + 1.0)) return 0;
    return static_cast<int>(x);
}

// One channel per grid value: trunc(p1).
int grid_value_records(const command_line_type&, const result_sensor_type& first) {
    return truncated_count(first.param(1));
}

// Wind speed at the grid points: kind trunc(p2) = 1 gives three global
// components per point, 3 trunc(p1); kind 2 gives two polar components,
// trunc(2 p1) (of the real p1). Any other kind is refused.
int grid_wind_records(const command_line_type&, const result_sensor_type& first) {
    const double kind = first.param(2);
    if (kind >= 1.0 && kind < 2.0) {
        const int points = truncated_count(first.param(1));
        return points <= max_sensor_line_records / 3 ? 3 * points : 0;
    }
    if (kind >= 2.0 && kind < 3.0) return truncated_count(2.0 * first.param(1));
    return 0;
}

constexpr sensor_parameter_read from3(int count) { return {3, count, 1}; }

constexpr sensor_line_row lines[] = {
    {"time", {}, 1, nullptr, {}},
    {"azimuth", {from3(1)}, 1, nullptr, {}},             // blade
    {"omega", {}, 1, nullptr, {}},
    {"vrel", {from3(2)}, 1, nullptr, {}},                // blade, radius
    {"vrel_3d", {from3(2)}, 1, nullptr, {}},
    {"alfa", {from3(2)}, 1, nullptr, {}},
    {"alfadot", {from3(2)}, 1, nullptr, {}},
    {"sideslip", {from3(2)}, 1, nullptr, {}},
    {"actuatordiskload", {from3(2)}, 1, nullptr, {}},    // component 1 tangential 2 axial 3 radial, radius
    {"cl", {from3(2)}, 1, nullptr, {}},
    {"cd", {from3(2)}, 1, nullptr, {}},
    {"cm", {from3(2)}, 1, nullptr, {}},
    {"lift", {from3(2)}, 1, nullptr, {}},
    {"drag", {from3(2)}, 1, nullptr, {}},
    {"moment", {from3(2)}, 1, nullptr, {}},
    {"secforce", {from3(3)}, 1, nullptr, {}},            // blade, component, radius
    {"secmoment", {from3(3)}, 1, nullptr, {}},
    {"int_force", {from3(4)}, 1, nullptr, {}},           // frame, blade, component, radius
    {"int_moment", {from3(4)}, 1, nullptr, {}},
    {"torque", {}, 1, nullptr, {}},
    {"power", {}, 1, nullptr, {}},
    {"thrust", {}, 1, nullptr, {}},
    {"position", {from3(4)}, 1, nullptr, {}},            // frame, blade, component, radius
    {"rotation", {from3(4)}, 1, nullptr, {}},            // blade, component, radius, frame (1 or 2)
    {"velocity", {from3(4)}, 1, nullptr, {}},
    {"acceleration", {from3(4)}, 1, nullptr, {}},
    {"tors_ang", {from3(2)}, 1, nullptr, {}},
    {"windspeed", {from3(4)}, 1, nullptr, {}},
    {"windspeed_boom", {from3(4)}, 3, nullptr, {}},      // blade, radius, boom offsets; three components
    {"induc", {from3(4)}, 1, nullptr, {}},
    {"induc_sector_ct", {from3(2)}, 1, nullptr, {}},     // radius, azimuth
    {"induc_sector_cq", {from3(2)}, 1, nullptr, {}},
    {"induc_sector_a", {from3(2)}, 1, nullptr, {}},
    {"induc_sector_am", {from3(2)}, 1, nullptr, {}},
    {"induc_a_norm", {}, 1, nullptr, {}},
    {"induc_am_norm", {from3(1)}, 1, nullptr, {}},       // radius
    {"inflow_angle", {from3(2)}, 1, nullptr, {}},
    {"dcldalfa", {from3(2)}, 1, nullptr, {}},
    {"dcddalfa", {from3(2)}, 1, nullptr, {}},
    {"beta", {from3(2)}, 1, nullptr, {}},                // blade, flap
    {"gamma", {from3(2)}, 1, nullptr, {}},
    {"lambda", {}, 1, nullptr, {}},
    {"grid_radius_nd", {from3(1)}, 0, grid_value_records, {}},
    {"grid_all_ct", {from3(1)}, 0, grid_value_records, {}},
    {"grid_all_wsp", {from3(2)}, 0, grid_wind_records, {}},
    {"grid_all_induc_u", {from3(1)}, 0, grid_value_records, {}},
    // mode, pattern, focus distance, cone half-angle, scan frequency or
    // azimuth, frequency ratio, beam radius, points along the beam,
    // wavelength; three velocity components
    {"spinner_lidar", {from3(9)}, 3, nullptr, {}},
    {"vawt_induc_x", {from3(2)}, 1, nullptr, {}},        // level, azimuth position
    {"vawt_induc_y", {from3(2)}, 1, nullptr, {}},
};

}  // namespace

std::span<const sensor_line_row> aero_sensor_lines() { return lines; }

}  // namespace multibody
