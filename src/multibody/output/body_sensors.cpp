/*
 * Evaluates the "body" sensors of an output set by walking its records with one shared cursor. The
 * main loop recognises the sensor at the cursor and hands the walk to the evaluator for that kind,
 * which computes its values from the bodies, bearing sensors or named variables and sends them one
 * channel at a time. Each send also advances the cursor, so an evaluator must send as many
 * channels as its line created records. If it sent more or fewer, the following sensors would be
 * read from the wrong record.
 */
#include "multibody/output/body_sensors.hpp"

#include <array>
#include <optional>
#include <string>

#include "multibody/body/body_kinematics.hpp"
#include "multibody/constraint/bearing_sensors.hpp"
#include "multibody/constraint/named_variables.hpp"
#include "multibody/output/output_numbers.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/output/structure_sensor_support.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// b e n c from word 3; u k from word 3; node_state: q (w3) and the body name
// (w4) kept, e zr c from word 5.
constexpr sensor_line_row lines[] = {
    {"forcevec", {{{3, 4, 1}}}, 3},
    {"momentvec", {{{3, 4, 1}}}, 3},
    {"node_defl", {{{3, 4, 1}}}, 3},
    {"node_rot", {{{3, 4, 1}}}, 3},
    {"pitchangle", {{{3, 2, 1}}}, 1},
    {"pitchspeed", {{{3, 2, 1}}}, 1},
    {"tmp_gen_speed", {}, 1},
    {"tower_reaction", {}, 6},
    {"node_state", {{{5, 3, 1}}}, 3, nullptr, {3, 4, 0}},
};

std::string trimmed(std::string_view text) { return cut(text, text.size()); }

// The state of one pass over the set, passed by reference to every evaluator. The value is reused
// from channel to channel, so its texts keep their last content until an evaluator replaces them.
struct body_walk {
    const output_context& context;
    std::string_view word;
    output_block_type& set;
    bool labels;
    output_value_type value;
    int i = 1;  // the record of the next channel

    // Hands the value over as the channel of record i and moves on.
    void send() {
        // A sensor whose channels would run past the last record writes only those that exist. The
        // cursor still advances, so the main loop ends.
        if (i <= set.nsensors()) write_sensor_output(i, value, word, set, context);
        ++i;
    }
    // Keeps the cursor in step when a sensor has nothing to measure: its channels are still sent,
    // as empty ones.
    void send_empty(int channels) {
        set_empty_value(value, "-");
        for (int j = 0; j < channels; ++j) send();
    }
};

// ---------------------------------------------------------------- vectors

enum class end_quantity { force, moment, deflection, rotation };

// One row per sensor kind. The scale converts the computed value to the printed unit, 1.0e-3 for
// loads and 1.0 for deflections and rotations.
struct vector_sensor {
    std::string_view name;
    end_quantity quantity;
    std::array<std::string_view, 3> components;
    std::string_view lead;
    std::string_view unit;
    double scale;
};

constexpr vector_sensor vector_sensors[] = {
    {"forcevec", end_quantity::force, {"Fx", "Fy", "Fz"}, "Section Force ", "kN", 1.0e-3},
    {"momentvec", end_quantity::moment, {"Mx", "My", "Mz"}, "Section Moment", "kNm", 1.0e-3},
    {"node_defl", end_quantity::deflection, {"ux", "uy", "uz"}, "Node deflection", "m", 1.0},
    {"node_rot", end_quantity::rotation, {"tx", "ty", "tz"}, "Node rotation", "rad", 1.0},
};

// Reads the parameters from the first of the three records and computes the vector once, then
// sends its components as three channels.
void evaluate_vector(body_walk& walk, const vector_sensor& sensor) {
    const result_sensor_type& record = walk.set.sensor(walk.i);
    const std::int32_t b = truncate_to_int32(record.param(1));
    const std::int32_t e = truncate_to_int32(record.param(2));
    const std::int32_t n = truncate_to_int32(record.param(3));
    const std::int32_t c = truncate_to_int32(record.param(4));
    const std::span<structure_body_type> bodies = context_bodies(walk.context);
    // The body number is tested before it is used as an index; the order of these conditions
    // matters, because the element test reads that body.
    if (b < 1 || static_cast<std::size_t>(b) > bodies.size() || e < 1 ||
        e > bodies[static_cast<std::size_t>(b - 1)].n_elements) {
        walk.send_empty(3);
        return;
    }
    const structure_body_type& body = bodies[static_cast<std::size_t>(b - 1)];
    // Any n other than 1 selects the second end, while the label shows n as it was given: n = 5
    // measures end 2 and prints 5.
    const std::int32_t end = n == 1 ? 1 : 2;
    vector3 v;
    switch (sensor.quantity) {
        case end_quantity::force: v = element_end_force(body, e, end, c); break;
        case end_quantity::moment: v = element_end_moment(body, e, end, c); break;
        case end_quantity::deflection: v = element_end_deflection(body, e, end, c); break;
        case end_quantity::rotation: v = element_end_rotation(body, e, end, c); break;
    }
    // The three frame texts have equal length so that the labels line up. A c other than 2 or 3 is
    // labelled as the body frame.
    const std::string_view frame = c == 2 ? "Global " : c == 3 ? "Element" : "Body   ";
    // Force and moment channels carry body, element and frame in their short name; deflections and
    // rotations use the component alone.
    const bool loads = sensor.quantity == end_quantity::force || sensor.quantity == end_quantity::moment;
    std::string numbers;
    std::string body_element;
    if (walk.labels) {
        numbers = " B " + integer_field(4, b) + " E " + integer_field(4, e) + " N " + integer_field(4, n);
        body_element = "B" + integer_field(2, b) + "E" + integer_field(2, e);
    }
    for (int m = 0; m < 3; ++m) {
        // Reported once per component, so three lines at each evaluation. The values are sent all
        // the same.
        if (sensor.quantity == end_quantity::force && c != 1 && c != 2 && c != 3) {
            numerics::log("*** ERROR ***  in coordinates system, output body forcevec");
        }
        // A section force of 12500 with scale 1.0e-3 is sent as 12.5 kN.
        walk.value.value = v(m) * sensor.scale;
        if (walk.labels) {
            const std::string_view component = sensor.components[static_cast<std::size_t>(m)];
            walk.value.description = cut(std::string(sensor.lead) + std::string(component) + " " +
                                             std::string(frame) + numbers,
                                         value_description_length);
            walk.value.name = loads ? cut(body_element + std::string(component) + "Coo:" + std::string(frame),
                                          value_name_length)
                                    : std::string(component);
            walk.value.unit = sensor.unit;
        }
        walk.send();
    }
}

// ---------------------------------------------------------------- bearings

// The bearing sensor of that name; without a registry the lookup fails the
// same way (with its message).
bearing_sensor_type* bearing_sensor(const output_context& context, std::string_view name) {
    if (context.bearing_sensors != nullptr) return find_bearing_sensor(*context.bearing_sensors, name);
    bearing_sensor_registry none;
    return find_bearing_sensor(none, name);
}

void evaluate_pitch(body_walk& walk, bool speed) {
    const result_sensor_type& record = walk.set.sensor(walk.i);
    const std::int32_t u = round_to_int32(record.param(1));
    const std::int32_t k = round_to_int32(record.param(2));
    // The name has room for one digit: k = 3 looks up "spitch3", while k = 12 or a negative k
    // looks up "spitch*".
    const std::string name = std::string("spitch") + (k >= 0 && k <= 9 ? static_cast<char>('0' + k) : '*');
    const bearing_sensor_type* sensor = bearing_sensor(walk.context, name);
    const std::string_view what = speed ? "speed" : "angle";
    if (sensor == nullptr) {
        // These texts are set whether or not labels are wanted, so the channel is marked as not
        // found at every call.
        walk.value.value = 0.0;
        walk.value.description = "Pitch " + std::string(what) + " sensor " + integer_field(2, k) + " not found";
        walk.value.name = "empty";
        walk.value.unit = "empty";
    } else {
        // Degrees for the unit code 2; any other code gives radians.
        const double factor = u == 2 ? 180.0 / walk.context.pi : 1.0;
        walk.value.value = (speed ? sensor->angle_speed : sensor->angle) * factor;
        if (walk.labels) {
            walk.value.description = "Pitch " + std::string(what) + integer_field(2, k);
            walk.value.name = "pitch " + std::string(what);
            walk.value.unit = u == 2 ? (speed ? "deg/s" : "deg") : (speed ? "rad/s" : "rad");
        }
    }
    walk.send();
}

// Sends a single channel in rad/s, with no unit choice. Its texts are filled at every call,
// without regard to the label flag.
void evaluate_generator_speed(body_walk& walk) {
    if (const bearing_sensor_type* sensor = bearing_sensor(walk.context, "tmp_gen_speed")) {
        walk.value.value = sensor->angle_speed;
        walk.value.description = "Tmp_gen_speed";
        walk.value.name = "tmp_gen_speed";
        walk.value.unit = "rad/s";
    } else {
        walk.value.value = 0.0;
        walk.value.description = "tmp_gen_speed sensor not found";
        walk.value.name = "empty";
        walk.value.unit = "empty";
    }
    walk.send();
}

// ---------------------------------------------------------------- tower base

void evaluate_reaction(body_walk& walk, std::string_view variable, std::string_view description,
                       std::string_view unit) {
    // The variable is looked up once by its published name and then serves all three components.
    // Without a registry it counts as not found.
    const named_variable_type* found =
        walk.context.named_variables != nullptr ? find_named_variable(*walk.context.named_variables, variable)
                                                : nullptr;
    for (std::int32_t m = 1; m <= 3; ++m) {
        // A published array shorter than three values has no component m.
        if (found == nullptr || found->values.base == nullptr || m > found->values.extent) {
            set_empty_value(walk.value, "-");
        } else {
            // The sign is reversed and the value divided by 1000: 250000 becomes -250. Adding m -
            // 1 to the lower bound makes m = 1 the first element whatever index the array starts
            // at.
            walk.value.value = -found->values(found->values.lower_bound + m - 1) / 1000.0;
            walk.value.description = std::string(description) + integer_field(2, m);
            // Cleared because the shared value may still hold the name of the channel sent before.
            walk.value.name.clear();
            walk.value.unit = unit;
        }
        walk.send();
    }
}

// ---------------------------------------------------------------- node_state

void evaluate_node_state(body_walk& walk) {
    const result_sensor_type& record = walk.set.sensor(walk.i);
    // Only the first three letters count, so "position" is accepted as "pos".
    const std::string quantity = trimmed(record.word(3)).substr(0, 3);
    const std::string body_name = trimmed(record.word(4));
    const std::int32_t e = truncate_to_int32(record.param(1));
    const double zr = record.param(2);
    const bool known = quantity == "pos" || quantity == "vel" || quantity == "acc";
    const structure_body_type* body = find_body(context_bodies(walk.context), body_name);
    // The range test on zr is written in negated form so that a NaN fails it too. The body pointer
    // is tested before its element count is read.
    if (!known || body == nullptr || e < 1 || e > body->n_elements || !(zr >= 0.0 && zr <= 1.0)) {
        walk.send_empty(3);
        return;
    }
    // Turns the relative position into a distance along the element: zr = 0.25 on an element of
    // length 8 gives s = 2.
    const double s = zr * body->elements[static_cast<std::size_t>(e - 1)].geometry.length;
    vector3 v;
    // Only the requested quantity gets an address; the other two are passed as null, and the
    // result lands in the same vector in each case.
    element_point_motion(*body, e, s, 0.0, 0.0, quantity == "pos" ? &v : nullptr, quantity == "vel" ? &v : nullptr,
                         quantity == "acc" ? &v : nullptr);
    static constexpr std::array<std::string_view, 3> components{"x ", "y ", "z "};
    for (int m = 0; m < 3; ++m) {
        walk.value.value = v(m);
        if (walk.labels) {
            const std::string component(components[static_cast<std::size_t>(m)]);
            walk.value.description = cut("Node state " + quantity + "-" + component + " " + padded(body_name, 15) +
                                             " E:" + integer_field(4, e) + " Zr:" + fixed_point_field(7, 2, zr),
                                         value_description_length);
            walk.value.name = cut(quantity + "-" + component, value_name_length);
            walk.value.unit = quantity == "pos" ? "m" : quantity == "vel" ? "m/s" : "m/s^2";
        }
        walk.send();
    }
}

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const sensor_line_row> body_sensor_lines() { return lines; }

void read_body_sensor(const command_line_type& line, const command_file_type& current, output_block_type& set) {
    // The result of the lookup is dereferenced at once, so a family named "body" must be
    // registered before a line is read.
    read_sensor_line(*find_sensor_family("body"), line, current, set);
}

void evaluate_body_sensors(const output_context& context, std::string_view word, output_block_type& set, bool) {
    // Whether labels are built is decided once here, from the protocol word and the set, and holds
    // for the whole pass.
    body_walk walk{context, word, set, labels_wanted(word, set), {}};
    while (walk.i <= set.nsensors()) {
        const result_sensor_type& record = set.sensor(walk.i);
        // Records of other families share the set and are stepped over one at a time.
        if (trimmed(record.word(1)) != "body") {
            ++walk.i;
            continue;
        }
        const std::string sensor = trimmed(record.word(2));
        const vector_sensor* vector = nullptr;
        for (const vector_sensor& row : vector_sensors) {
            if (row.name == sensor) vector = &row;
        }
        // Every branch must move the cursor, by sending or by stepping; one that did not would
        // keep this loop running forever.
        if (vector != nullptr) {
            evaluate_vector(walk, *vector);
        } else if (sensor == "pitchangle" || sensor == "pitchspeed") {
            evaluate_pitch(walk, sensor == "pitchspeed");
        } else if (sensor == "tmp_gen_speed") {
            evaluate_generator_speed(walk);
        } else if (sensor == "tower_reaction") {
            // The force fills channels 1 to 3 of the line and the moment channels 4 to 6, so these
            // two calls must keep their order.
            evaluate_reaction(walk, "Tower base reaction force", "Reaction force", "kN");
            evaluate_reaction(walk, "Tower base reaction moment", "Reaction moment", "kNm");
        } else if (sensor == "node_state") {
            evaluate_node_state(walk);
        } else {
            // An unrecognised sensor name sends nothing and costs one record, after which the walk
            // tries the next.
            ++walk.i;
        }
    }
}

}  // namespace multibody
