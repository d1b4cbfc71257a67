/*
 * Samples the wind model at the fixed points named by the "wind" sensors and writes the result as
 * velocity components or as horizontal speed and direction. Reading goes through the shared sensor
 * line reader, guided by a small table, while evaluation walks the record list. The sensor name,
 * frame code and point come from a sensor's first record; its other records supply only their
 * description and switch. Each point is evaluated once, turned into rotor axes if asked for, and
 * then spread over the sensor's channels.
 */
#include "multibody/output/wind_sensors.hpp"

#include <array>
#include <cmath>
#include <string>

#include <Eigen/Core>

#include "multibody/aero/aero_rotor.hpp"
#include "multibody/output/output_numbers.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/output/structure_sensor_support.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// c x y z from word 3.
constexpr sensor_line_row lines[] = {
    {"free_wind", {{{3, 4, 1}}}, 3},
    {"free_wind_shadow", {{{3, 4, 1}}}, 3},
    {"free_wind_hor", {{{3, 4, 1}}}, 2},
};

std::string trimmed(std::string_view text) { return cut(text, text.size()); }

}  // namespace

std::span<const sensor_line_row> wind_sensor_lines() { return lines; }

void read_wind_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    read_sensor_line(*find_sensor_family("wind"), line, current, set);
}

// The walk moves one record at a time over foreign records and by a whole sensor once a known name
// is found. One value object is reused for all channels, so its unit and number are set anew for
// each.
void evaluate_wind_sensors(const output_context& context, std::string_view word, output_block_type& set, bool) {
    const bool labels = labels_wanted(word, set);
    const aero_rotor_type* rotor =
        context.aero != nullptr && !context.aero->rotors.empty() ? &context.aero->rotors.front() : nullptr;
    const double deg = 180.0 / context.pi;
    output_value_type value;
    int i = 1;
    while (i <= set.nsensors()) {
        const result_sensor_type& record = set.sensor(i);
        if (trimmed(record.word(1)) != "wind") {
            ++i;
            continue;
        }
        const std::string sensor = trimmed(record.word(2));
        const bool horizontal = sensor == "free_wind_hor";
        if (!horizontal && sensor != "free_wind" && sensor != "free_wind_shadow") {
            ++i;
            continue;
        }
        // This is also the step to the next sensor, so it has to equal the number of records the
        // line occupies; otherwise the walk would land inside a sensor.
        const int channels = horizontal ? 2 : 3;
        const std::int32_t c = truncate_to_int32(record.param(1));
        const std::array<double, 3> x{record.param(2), record.param(3), record.param(4)};

        // Stays zero without a wind model, and the channels are then still written, with zeros.
        std::array<double, 3> v{};
        if (context.wind != nullptr) {
            compute_wind_velocity(*context.wind, context.clock.time, x, v, sensor == "free_wind_shadow");
        }
        // Must come before the rotation below, which uses the rotor pointer unchecked. The
        // sensor's records are stepped over whole, and the message is logged once for the
        // horizontal sensor and three times for the others, switched off or not.
        if (c == 2 && rotor == nullptr) {
            if (horizontal) {
                numerics::log("*** ERROR *** Rotor coordinates requested in free_wind_hor output, but rotor not defined");
            } else {
                for (int j = 0; j < 3; ++j) {
                    numerics::log("*** ERROR *** Rotor coordinates requested in free_wind output, but rotor not defined");
                }
            }
            i += channels;
            continue;
        }
        // The rotor's non-rotating axes; any frame code but 2 keeps the global
        // components (a code other than 1 after its error line).
        Eigen::Vector3d wind(v[0], v[1], v[2]);
        // The matrix takes global components to rotor axes, so the horizontal speed and direction
        // below are also formed from the first two rotor components when c is 2.
        if (c == 2) wind = rotor->rotor_frame * wind;
        const bool rotor_axes = c == 2;

        std::string position;
        if (labels) {
            position = fixed_point_field(7, 2, x[0]) + "," + fixed_point_field(7, 2, x[1]) + "," +
                       fixed_point_field(7, 2, x[2]);
        }
        static constexpr std::array<std::string_view, 3> components{"Vx", "Vy", "Vz"};
        for (int j = 0; j < channels && i + j <= set.nsensors(); ++j) {
            const result_sensor_type& channel = set.sensor(i + j);
            // Logged per channel and before the switch is looked at, so a free_wind line with
            // frame 3 gives three messages in each call.
            if (c != 1 && c != 2) numerics::log("*** ERROR ***  in coordinates system, output windspeed");
            std::string component;
            bool direction = false;
            if (horizontal) {
                direction = j == 1;
                // The swapped, negated arguments measure the angle from +y towards -x: wind (0, 5)
                // gives 0, (-5, 0) gives 90 and (5, 0) gives -90 degrees. The speed for (3, 4) is
                // 5.
                value.value = direction ? std::atan2(-wind(0), wind(1)) * deg : std::sqrt(wind(0) * wind(0) + wind(1) * wind(1));
                component = direction ? "Vdir_hor" : "Abs_vhor";
            } else {
                value.value = wind(j);
                component = components[static_cast<std::size_t>(j)];
            }
            // The flag is fixed for the whole call, so without labels the description and name
            // keep their initial contents, and the string work is saved.
            if (labels) {
                value.description = cut("Free wind speed " + component +
                                            (rotor_axes ? ", nonr. rotor coo, of gl. pos " : ", gl. coo, of gl. pos ") +
                                            position + " " + channel.description,
                                        value_description_length);
                value.name = cut((rotor_axes ? "WSP nonr. rot coo.," : "WSP gl. coo.,") + component,
                                 value_name_length);
            }
            value.unit = direction ? "deg" : "m/s";
            if (channel.switched_off == 0) write_sensor_output(i + j, value, word, set, context);
        }
        i += channels;
    }
}

}  // namespace multibody
