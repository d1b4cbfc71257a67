// Sensor lines of the "dll" family: one element of the array sent to a
// controller DLL ("outvec") or returned by it ("inpvec"). The DLL is named by
// its position in the dll block ("outvec n e", "inpvec n e") or by its kind
// and name ("velk_dll <name> <vector> e", "type2_dll <name> <vector> e"). One
// channel per line; the words after "#" are its description. n and e are
// rounded to whole numbers when the sensor is evaluated.
#include "multibody/output/sensor_lines.hpp"

namespace multibody {

namespace {

// Numbered forms: n, e from words 3, 4 into params 1, 2. Named forms: e from
// word 5 into params 1; the DLL name (word 3) and the vector word (word 4)
// are kept as words 3 and 4.
constexpr sensor_line_row lines[] = {
    {.name = "outvec", .reads = {{{3, 2, 1}}}},
    {.name = "inpvec", .reads = {{{3, 2, 1}}}},
    {.name = "velk_dll", .reads = {{{5, 1, 1}}}, .kept_words = {3, 4, 0}},
    {.name = "type2_dll", .reads = {{{5, 1, 1}}}, .kept_words = {3, 4, 0}},
};

}  // namespace

std::span<const sensor_line_row> dll_sensor_lines() { return lines; }

}  // namespace multibody
