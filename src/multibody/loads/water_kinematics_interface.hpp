#pragma once
// The calling interface of a water-kinematics plug-in: four C procedures
// looked up by their exact names "init", "set_new_time", "get_sea_elevation"
// and "get_kinematics". Every argument is passed by reference except the
// text length of init, an int32 passed by value at the end of its list.
//
// Positions are in the water frame (x along the wave direction's axis, z
// upwards); velocities and accelerations are returned in the water frame,
// without the current.
#include <cstdint>

namespace multibody {

extern "C" {

// text: the init string with trailing blanks removed, not NUL-terminated;
// zero: eight zero bytes; simulation_length and time_step [s]; text_length:
// the number of characters of text (0 for a blank init string).
using water_init_procedure = void (*)(const char* text, const double* zero, const double* simulation_length,
                                      const double* time_step, std::int32_t text_length);

// The new simulation time [s].
using water_set_new_time_procedure = void (*)(const double* time);

// position: three reals, water frame, the third component not shifted by the
// mean water level. elevation (out): the wave elevation above the mean water
// level, positive upwards [m].
using water_sea_elevation_procedure = void (*)(const double* position, double* elevation);

// position: three reals, water frame, the third component the height above
// the mean water level. velocity, acceleration (out, three reals each, water
// frame, no current); pressure (out): the dynamic pressure at the point [Pa].
using water_kinematics_procedure = void (*)(const double* position, double* velocity, double* acceleration,
                                            double* pressure);

}  // extern "C"

}  // namespace multibody
