// Sensor lines of the "general" family: test signals, the simulation time and
// time step, and the status flag. One channel per line; the parameters are
// read from word 3 on into params 1..5. The family has no "only" and no "#"
// option: words after the parameters are ignored.
//
// Two sensors keep run-time state in their record, started when the line is
// accepted: "random" its generator state (the seed, params 3), "stairs" the
// number of stairs climbed (params 10, from 0).
#include "multibody/output/output_numbers.hpp"
#include "multibody/output/sensor_lines.hpp"

namespace multibody {

namespace {

void seed_random(result_sensor_type& record) { record.random_state = truncate_to_int32(record.param(3)); }
void start_stairs(result_sensor_type& record) { record.param(10) = 0.0; }

constexpr sensor_line_row lines[] = {
    {.name = "constant", .reads = {{{3, 1, 1}}}},
    {.name = "impulse", .reads = {{{3, 3, 1}}}},
    {.name = "step", .reads = {{{3, 3, 1}}}},
    {.name = "step2", .reads = {{{3, 4, 1}}}},
    {.name = "step3", .reads = {{{3, 4, 1}}}},
    {.name = "time"},
    {.name = "deltat"},
    {.name = "harmonic", .reads = {{{3, 3, 1}}}},
    {.name = "harmonic2", .reads = {{{3, 5, 1}}}},
    {.name = "random", .reads = {{{3, 3, 1}}}, .after_read = seed_random},
    {.name = "stairs", .reads = {{{3, 5, 1}}}, .after_read = start_stairs},
    {.name = "status"},
};

}  // namespace

std::span<const sensor_line_row> general_sensor_lines() { return lines; }

}  // namespace multibody
