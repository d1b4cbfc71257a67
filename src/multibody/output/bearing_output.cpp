/*
 * Turns a bearing sensor line into two neighbouring records, angle and then speed, and at each
 * evaluation fills them from the bearing's current values. The reader copies the line's first
 * three words to both records but its numbers only to the first. The evaluator therefore has to
 * meet the angle record first and step over the pair; starting on the speed record, it would look
 * for the unit option where none was stored. Both sides find that option through one table of
 * kinds.
 */
#include "multibody/output/bearing_output.hpp"

#include <cmath>
#include <string>

#include "multibody/aero/aero_numerics.hpp"
#include "multibody/constraint/bearing_sensors.hpp"
#include "multibody/output/sensor_output.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

constexpr std::string_view error_in_line = "*** ERROR ***  in command line ";

struct bearing_kind {
    std::string_view word;
    int numbers;           // numbers read from word 4 on
    // For "bearing4" this is 2, because its first number selects the vector: words 4 and 5 hold
    // vector and unit.
    int unit_parameter;    // parameter holding the unit option
    std::string_view angle_name;
    std::string_view speed_name;
};

constexpr bearing_kind kinds[] = {
    {"bearing1", 1, 1, "bea1 angle", "bea1 angle_speed"},
    {"bearing2", 1, 1, "bea1 angle", "bea1 angle_speed"},
    {"bearing3", 1, 1, "bea1 angle", "bea1 angle_speed"},
    {"bearing4", 2, 2, "bea4 angle", "bea4 angle_speed"},
    {"bearing5", 1, 1, "bea5 angle", "bea5 angle_speed"},
};

const bearing_kind* find_kind(std::string_view word) {
    for (const bearing_kind& kind : kinds)
        if (kind.word == word) return &kind;
    return nullptr;
}

// Rounded to the nearest integer, halves away from zero.
long rounded(double value) { return std::lround(value); }

void log_line_error(const command_file_type& current) {
    numerics::log(error_in_line, current.line_number,
                  " Masterfile name: ", numerics::trim_trailing_blanks(current.name));
}

struct channel_values {
    double angle = 0.0, speed = 0.0;
    std::string_view angle_unit, speed_unit;
};

channel_values convert(const bearing_sensor_type& sensor, long unit, double pi) {
    const double to_degrees = 180.0 / pi;
    channel_values v;
    double degrees = 0.0;
    // Angles smaller than 1e-7 rad in size stay at exactly 0 degrees, so -1e-9 rad reaches the
    // wrapping as 0 and not as a value just below it. The radian option skips this cut.
    if (unit >= 2 && std::abs(sensor.angle) >= 1.0e-7) degrees = sensor.angle * to_degrees;
    // A NaN angle goes through the conversion.
    if (unit >= 2 && std::isnan(sensor.angle)) degrees = sensor.angle * to_degrees;
    switch (unit) {
    case 1:
        v = {sensor.angle, sensor.angle_speed, "rad", "rad/s"};
        break;
    case 2:
        // The factor 30 / pi turns rad/s into revolutions per minute: a speed of pi rad/s gives 30
        // rpm.
        v = {wrap_into_interval(degrees, 0.0, 360.0), sensor.angle_speed * 30.0 / pi, "deg", "rpm"};
        break;
    case 3:
        v = {wrap_into_interval(degrees, 0.0, 360.0), sensor.angle_speed, "deg", "rad/s"};
        break;
    case 4:
        // No wrapping here or in the default case, so full turns add up: 2.5 pi rad reads 450 deg.
        v = {degrees, sensor.angle_speed, "deg", "rad/s"};
        break;
    default:
        // Unit 5 ends here; the reader refuses numbers outside 1 to 5.
        v = {degrees, sensor.angle_speed * to_degrees, "deg", "deg/s"};
        break;
    }
    return v;
}

void write_channel(int index, const output_value_type& value, std::string_view word, output_block_type& set,
                   const output_context& context) {
    // Only the writing is skipped for a switched-off record; the caller still moves the index, so
    // the other channel keeps its place.
    if (set.sensor(index).switched_off == 0) write_sensor_output(index, value, word, set, context);
}

// One line's two channels; index is the angle record and moves past both.
void evaluate_line(const bearing_kind& kind, int& index, std::string_view word, output_block_type& set,
                   const output_context& context) {
    static bearing_sensor_registry no_sensors;
    bearing_sensor_registry& registry = context.bearing_sensors != nullptr ? *context.bearing_sensors : no_sensors;
    const result_sensor_type& first = set.sensor(index);
    const long unit = rounded(first.param(kind.unit_parameter));
    std::string name(numerics::trim_trailing_blanks(first.word(3)));
    std::string lookup = name;
    // The suffix goes into the lookup key only: a bearing "main" with vector 1 is sought as
    // "main_r1", while the labels keep "main".
    if (kind.word == "bearing4") lookup += rounded(first.param(1)) == 1 ? "_r1" : "_r2";
    const bearing_sensor_type* sensor = find_bearing_sensor(registry, lookup);

    output_value_type value;
    if (sensor == nullptr) {
        value.description = "Bearing not found";
        value.name = "empty";
        value.unit = "empty";
        value.value = 0.0;
        // Both records are used up even without a bearing; stopping after one would leave the walk
        // on the speed record, which carries the same words.
        for (int j = 0; j < 2; ++j) {
            write_channel(index, value, word, set, context);
            ++index;
        }
        return;
    }
    const channel_values v = convert(*sensor, unit, context.pi);
    value.description = name + " angle";
    value.name = kind.angle_name;
    value.unit = v.angle_unit;
    value.value = v.angle;
    write_channel(index, value, word, set, context);
    ++index;
    value.description = std::string(numerics::trim_trailing_blanks(set.sensor(index).word(3))) + " angle speed";
    value.name = kind.speed_name;
    value.unit = v.speed_unit;
    value.value = v.speed;
    write_channel(index, value, word, set, context);
    ++index;
}

}  // namespace

void read_bearing_output(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    const bearing_kind* kind = find_kind(line.word(2));
    if (kind == nullptr) {
        numerics::log(error_in_line, current.line_number,
                      " Masterfile name: ", numerics::trim_trailing_blanks(current.name),
                      line.word(2).empty() ? "" : " - unknown sensor: ", line.word(2));
        return;
    }
    // The records are added before the line is checked, because the numbers are read straight into
    // the first; a refused line has to take both off again.
    const int i = grow_sensor_list(set, 2);
    for (int j = 0; j < 2; ++j)
        for (int w = 1; w <= 3; ++w) set.sensor(i + j).word(w) = line.word(w);
    int status = 0;
    read_command_parameters(line, 4, kind->numbers, &set.sensor(i).param(1), status);
    int switched_off[2] = {set.sensor(i).switched_off, set.sensor(i + 1).switched_off};
    read_only_option(line, switched_off, status);
    set.sensor(i).switched_off = switched_off[0];
    set.sensor(i + 1).switched_off = switched_off[1];
    if (kind->word == "bearing4") {
        const long vector = rounded(set.sensor(i).param(1));
        if (vector != 1 && vector != 2) {
            numerics::log("*** ERROR *** In bea4 output. Output vector number must be 1 or 2");
            status = -1;
        }
    }
    // The evaluator rounds the same way, so a unit of 1.6 passes as 2 here and is converted as 2
    // there.
    const long unit = rounded(set.sensor(i).param(kind->unit_parameter));
    if (unit < 1 || unit > 5) status = -1;
    if (status == -1) {
        log_line_error(current);
        numerics::log("Output sensor neglected");
        shrink_sensor_list(set, 2);
    }
}

void evaluate_bearing_output(const output_context& context, std::string_view word, output_block_type& set,
                             bool /*start_flag*/) {
    int index = 1;
    while (index <= set.nsensors()) {
        const result_sensor_type& record = set.sensor(index);
        const bearing_kind* kind = record.word(1) == "constraint" ? find_kind(record.word(2)) : nullptr;
        if (kind != nullptr) {
            // Moves index past both records itself, through the reference.
            evaluate_line(*kind, index, word, set, context);
        } else {
            ++index;
        }
    }
}

}  // namespace multibody
