// Sensor lines of the "mbdy" family: section loads, point states and
// cross-section rotations on a beam element of a main body. Every sensor is a
// vector, one record per component; only the first record of a line carries
// the sensor, the others are filled by position by the evaluator.
//
// The reader checks the sensor name, the rotation kind and the numbers'
// syntax; element numbers, node numbers, positions, state kinds and
// coordinate words are judged when the sensor is evaluated.
#include <string_view>

#include "multibody/output/sensor_lines.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// Euler parameters and axis-angle rotations have four components, the other
// rotation kinds three.
int state_rot_records(const command_line_type& line, const result_sensor_type&) {
    const std::string& kind = line.word(3);
    if (kind == "axisangle" || kind == "eulerp") return 4;
    if (kind == "eulerang_xyz" || kind == "eulerang_yxz" || kind == "proj_ang" || kind == "omega" ||
        kind == "omegadot") {
        return 3;
    }
    numerics::log("*** ERROR *** In mbdy output - state_rot state name not understood");
    return 0;
}

// forcevec/momentvec: body (w3), element (w4), signed node (w5), frame (w6).
// state...: kind (w3), body (w4), element (w5), relative position (w6),
// frame (w7), and for state_at/state_at2 the section offsets x, y (w8, w9).
constexpr sensor_line_row lines[] = {
    {"forcevec", {{{4, 2, 1}}}, 3, nullptr, {3, 6, 0}},
    {"momentvec", {{{4, 2, 1}}}, 3, nullptr, {3, 6, 0}},
    {"state", {{{5, 2, 1}}}, 3, nullptr, {3, 4, 7}},
    {"state_at", {{{5, 2, 1}, {8, 2, 3}}}, 3, nullptr, {3, 4, 7}},
    {"state_at2", {{{5, 2, 1}, {8, 2, 3}}}, 3, nullptr, {3, 4, 7}},
    {"state_rot", {{{5, 2, 1}}}, 0, state_rot_records, {3, 4, 7}},
};

}  // namespace

std::span<const sensor_line_row> mbdy_sensor_lines() { return lines; }

}  // namespace multibody
