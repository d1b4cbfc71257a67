#pragma once
// What the turbulence models (Mann boxes, Tarv files) share: the values of the
// wind module they read, the sub-block readers' error line, the guarded
// real-to-integer conversions and the little-endian reads of the binary files.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include <Eigen/Core>

#include "multibody/command/command_reader.hpp"

namespace multibody {

// The wind module's values that a turbulence model reads at initialisation.
struct turbulence_context {
    double wsp = 0.0;                 // mean wind speed U along the wind axis 1 [m/s]
    double tint = 0.0;                // turbulence intensity
    double scale_time_start = 0.0;    // first time of the scaling series [s]
    double time_stop = 0.0;           // simulation length [s]
    double deltat = 0.0;              // simulation time step [s]
    double max_rotor_diameter = 400.0;  // [m]
    bool horizontal_input = false;    // the intensity refers to the horizontal wind
    // Wind-frame components to global components (global axis 3 vertical).
    Eigen::Matrix3d wind_to_global = Eigen::Matrix3d::Identity();
};

// "*** ERROR ***  in command line <n> Masterfile name: <file>" (two blanks
// after the stars), the wind models' line for an unknown or unreadable command.
void log_turbulence_command_error(const command_file_type* current);

// A real truncated toward zero; nullopt when it is not a number or lies
// outside the int32 range.
std::optional<int> truncate_to_int(double value);
// The same for a value that only has to be kept in range: NaN gives lo,
// values beyond the int32 range saturate. For indices computed from positions.
int saturate_to_int(double value);

// Text without its trailing blanks (and NUL characters of C buffers).
std::string_view trim_right(std::string_view text);

// Little-endian reads of the binary turbulence files; false at end of file.
bool read_le_int16(std::istream& in, std::int16_t& value);
bool read_le_float(std::istream& in, float& value);
// n little-endian 32-bit reals into values.
bool read_le_floats(std::istream& in, float* values, std::size_t n);
// n little-endian 16-bit integers into values.
bool read_le_int16s(std::istream& in, std::int16_t* values, std::size_t n);

}  // namespace multibody
