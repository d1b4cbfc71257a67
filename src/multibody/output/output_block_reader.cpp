#include "multibody/output/output_block_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "multibody/output/output_at_aero.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// x / dt as a number of steps. Without a positive time step (no newmark
// settings read yet) no time maps onto steps: 0.
double in_steps(double seconds, double time_step) {
    if (!(time_step > 0.0)) return 0.0;
    const double steps = seconds / time_step;
    return std::isfinite(steps) ? steps : 0.0;
}

// Step counts are kept within +-1e9 so that the int32 window arithmetic
// below cannot overflow, whatever the times of the line are.
constexpr double step_limit = 1.0e9;

long long clamp_steps(double steps) { return static_cast<long long>(std::clamp(steps, -step_limit, step_limit)); }
// Nearest integer, halves away from zero.
long long nint(double steps) { return clamp_steps(std::round(steps)); }
long long trunc_steps(double steps) { return clamp_steps(std::trunc(steps)); }

std::int32_t to_step(long long step) {
    return static_cast<std::int32_t>(std::clamp<long long>(step, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

// The recording window of a "time" line: the steps after t_start up to the
// step at t_stop, cut at the end of the simulation.
void set_time_window(output_block_type& set, double t_start, double t_stop, double simulation_length,
                     double time_step) {
    const double total = in_steps(simulation_length, time_step);
    const long long first = nint(in_steps(t_start, time_step)) + 1;
    long long last = nint(in_steps(t_stop - t_start, time_step)) + first - 1;
    if (static_cast<double>(last) > total) last = trunc_steps(total);
    if (last == first) {
        numerics::log("In output, time stop equals time start - time stop set to simulation length!");
        last = trunc_steps(total);
    }
    set.first_step = to_step(first);
    set.last_step = to_step(last);
}

}  // namespace

void read_output_block(command_file_type*& current, output_block_type& set, double simulation_length,
                       double time_step, const sensor_read_context& context) {
    set.sensors.clear();
    set.last_step = to_step(nint(in_steps(simulation_length, time_step)) + set.first_step - 1);

    block_reader_state state;
    while (state.next(current)) {
        const std::string& command = state.word(1);
        if (command == "filename") {
            set.filename = state.word(2);
        } else if (command == "data_format") {
            set.data_format = state.word(2);
        } else if (command == "time") {
            double times[2] = {0.0, 0.0};
            int status = 0;
            read_command_parameters(state.command, 2, 2, times, status);
            if (status != 0) break;
            set_time_window(set, times[0], times[1], simulation_length, time_step);
        } else if (command == "buffer") {
            double scans = 0.0;
            int status = 0;
            read_command_parameters(state.command, 2, 1, &scans, status);
            if (status != 0) break;
            // The text writer stores the first value of every scan in row 1 of
            // its buffer, so a buffer needs at least one scan; its size is
            // allocated at once when the set opens, so it is bounded.
            const double rounded = std::round(scans);
            if (!(rounded >= 1.0 && rounded <= max_buffer_scans)) {
                log_command_line_error(current);
                continue;
            }
            if (!set.ascii_state) set.ascii_state = std::make_unique<result_buffer_type>();
            set.ascii_state->buffer_scans = static_cast<std::int32_t>(rounded);
        } else if (const sensor_family_row* family = find_sensor_family(command)) {
            read_sensor_line(*family, state.command, *current, set, context);
        } else if (command.empty()) {
            continue;
        } else if (command == "end") {
            numerics::log("output commands read with succes");
            numerics::log("Output commands read");
            break;
        } else {
            log_unknown_command(current);
        }
    }
    // The channels are known once the block is read (the output step numbers
    // them again, with the same result, when the set opens).
    number_active_sensors(set);
}

void read_output_at_time_block(command_file_type*& current, const command_line_type& begin_line,
                               output_block_type& set) {
    const std::string& kind = begin_line.word(3);
    if (kind == "aero") {
        read_output_at_aero(begin_line, current, set);
    } else if (kind.empty()) {
        return;
    } else if (kind == "end") {
        numerics::log("Output_at commands read");
    } else {
        log_unknown_block(current, kind);
    }
}

}  // namespace multibody
