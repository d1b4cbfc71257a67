/*
 * Stores one wake position sensor as three consecutive records and later writes a source's wake
 * centre through them. The reader puts the sensor name, source number and description on the first
 * record only, and the evaluator finds a sensor by that first record and handles the next two with
 * it. Both sides therefore depend on the three records staying adjacent and in x, y, z order.
 */
#include "multibody/output/wake_sensors.hpp"

#include <cmath>
#include <vector>

#include "multibody/output/sensor_output.hpp"
#include "multibody/wind/wake_model.hpp"
#include "multibody/wind/wind_block.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace multibody {

void read_wake_pos_output(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    const int first = grow_sensor_list(set, 1);
    set.sensor(first).word(1) = line.word(1);
    bool accepted = false;
    if (line.word(2) == "wake_pos") {
        int status = 0;
        read_command_parameters(line, 3, 1, &set.sensor(first).param(1), status);
        grow_sensor_list(set, 2);
        std::vector<int> switched_off(3, 0);
        read_only_option(line, switched_off, status);
        if (status == 0) {
            accepted = true;
            for (int j = 0; j < 3; ++j) set.sensor(first + j).switched_off = switched_off[static_cast<std::size_t>(j)];
            // The reference is taken only after the list has reached its full size, so no later
            // growth can move the record under it.
            result_sensor_type& record = set.sensor(first);
            read_description_text(line, record.description, sensor_description_length);
            record.word(2) = line.word(2);
        }
    }
    if (accepted) return;
    numerics::log("*** ERROR ***  in command line ", current.line_number, " Masterfile name: ", current.name);
    numerics::log("Output sensor neglected");
    // Removes the records from first to the end, which is one for an unknown sensor name and three
    // when a parameter or the option failed.
    shrink_sensor_list(set, set.nsensors() - first + 1);
}

void compute_wind_wake_sensor(wake_type* wake, double t, std::string_view word, output_block_type& set,
                              const output_context& context) {
    static constexpr const char* components[3] = {"pos_x", "pos_y", "pos_z"};
    std::string blank_unit;
    // The unit is a reference into the wake, so an "m" set by a valid source carries over to later
    // sensors and calls.
    std::string& unit = wake != nullptr ? wake->sensor_unit : blank_unit;
    output_value_type value;
    for (int i = 1; i <= set.nsensors(); ++i) {
        const result_sensor_type& first = set.sensor(i);
        if (first.word(1) != "wind_wake" || first.word(2) != "wake_pos") continue;
        const double parameter = std::trunc(first.param(1));
        // Converting NaN or a value beyond int is undefined, so those become source 0, which fails
        // the range test. A parameter of 2.9 gives source 2.
        const int s = std::isfinite(parameter) && std::fabs(parameter) < 1.0e9 ? static_cast<int>(parameter) : 0;
        const bool valid = wake != nullptr && s >= 1 && s <= wake->nsource &&
                           wake->sources[static_cast<std::size_t>(s - 1)].travel_time > 0.0;
        std::array<double, 3> c{};
        if (valid) {
            c = compute_wake_meander_position(t, *wake, s);
            c[0] = 0.0;
            unit = 'm';
        }
        const std::string number = numerics::format_text("(I2)", {static_cast<long long>(s)});
        for (int k = 0; k < 3 && i + k <= set.nsensors(); ++k) {
            const result_sensor_type& record = set.sensor(i + k);
            if (valid) {
                value.value = c[static_cast<std::size_t>(k)];
                value.description = std::string("Wake ") + components[k] + " of source " + number + ", Met. coo. " +
                                    record.description;
                value.name = "wake " + number + " gl. pos " + components[k];
            } else {
                value.value = 0.0;
                value.description = numerics::list_directed_record({std::string("Empty")});
                value.name = value.description;
            }
            value.unit = unit;
            // A switched-off channel is skipped, but the others keep their index i + k, so channel
            // numbers do not shift.
            if (record.switched_off == 0) write_sensor_output(i + k, value, word, set, context);
        }
        // Together with the loop's own increment this steps over all three records.
        i += 2;
    }
}

void evaluate_wind_wake_sensors(const output_context& context, std::string_view word, output_block_type& set,
                                bool /*start_flag*/) {
    wake_type* wake = context.wind != nullptr ? context.wind->wake.get() : nullptr;
    compute_wind_wake_sensor(wake, context.clock.time, word, set, context);
}

}  // namespace multibody
