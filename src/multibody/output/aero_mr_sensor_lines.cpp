// Sensor lines of the "aero_mr" family: the aerodynamics of one rotor of a
// model with several rotors. Word 3 names the rotor (looked up only when the
// sensor is evaluated) and is kept in the record's word 3; the parameters
// start at word 4, so parameter k means what it means for the "aero" family.
// Even a sensor without parameters needs the rotor name. No "only" and no "#"
// option; the boom wind speed alone takes three records.
#include "multibody/output/sensor_lines.hpp"

namespace multibody {

namespace {

constexpr sensor_parameter_read from4(int count) { return {4, count, 1}; }
constexpr std::array<int, 3> rotor_word{3, 0, 0};

constexpr sensor_line_row lines[] = {
    {"time", {from4(0)}, 1, nullptr, rotor_word},
    {"azimuth", {from4(1)}, 1, nullptr, rotor_word},
    {"omega", {from4(0)}, 1, nullptr, rotor_word},
    {"vrel", {from4(2)}, 1, nullptr, rotor_word},
    {"alfa", {from4(2)}, 1, nullptr, rotor_word},
    {"alfadot", {from4(2)}, 1, nullptr, rotor_word},
    {"actuatordiskload", {from4(2)}, 1, nullptr, rotor_word},
    {"cl", {from4(2)}, 1, nullptr, rotor_word},
    {"cd", {from4(2)}, 1, nullptr, rotor_word},
    {"cm", {from4(2)}, 1, nullptr, rotor_word},
    {"lift", {from4(2)}, 1, nullptr, rotor_word},
    {"drag", {from4(2)}, 1, nullptr, rotor_word},
    {"moment", {from4(2)}, 1, nullptr, rotor_word},
    {"secforce", {from4(3)}, 1, nullptr, rotor_word},
    {"secmoment", {from4(3)}, 1, nullptr, rotor_word},
    {"int_force", {from4(4)}, 1, nullptr, rotor_word},
    {"int_moment", {from4(4)}, 1, nullptr, rotor_word},
    {"torque", {from4(0)}, 1, nullptr, rotor_word},
    {"power", {from4(0)}, 1, nullptr, rotor_word},
    {"thrust", {from4(0)}, 1, nullptr, rotor_word},
    {"position", {from4(4)}, 1, nullptr, rotor_word},
    {"rotation", {from4(4)}, 1, nullptr, rotor_word},
    {"velocity", {from4(4)}, 1, nullptr, rotor_word},
    {"acceleration", {from4(4)}, 1, nullptr, rotor_word},
    {"windspeed", {from4(4)}, 1, nullptr, rotor_word},
    {"windspeed_boom", {from4(4)}, 3, nullptr, rotor_word},
    {"induc", {from4(4)}, 1, nullptr, rotor_word},
    {"induc_sector_ct", {from4(2)}, 1, nullptr, rotor_word},
    {"induc_sector_cq", {from4(2)}, 1, nullptr, rotor_word},
    {"induc_sector_a", {from4(2)}, 1, nullptr, rotor_word},
    {"induc_sector_am", {from4(2)}, 1, nullptr, rotor_word},
    {"induc_a_norm", {from4(0)}, 1, nullptr, rotor_word},
    {"induc_am_norm", {from4(1)}, 1, nullptr, rotor_word},
    {"inflow_angle", {from4(2)}, 1, nullptr, rotor_word},
    {"dcldalfa", {from4(2)}, 1, nullptr, rotor_word},
    {"dcddalfa", {from4(2)}, 1, nullptr, rotor_word},
    {"beta", {from4(2)}, 1, nullptr, rotor_word},
    {"gamma", {from4(2)}, 1, nullptr, rotor_word},
    {"lambda", {from4(0)}, 1, nullptr, rotor_word},
};

}  // namespace

std::span<const sensor_line_row> aero_mr_sensor_lines() { return lines; }

}  // namespace multibody
