/*
 * Computes test signals and clock values for the "general" records of a set and writes each as a
 * channel. One function picks the formula by the sensor name and fills in value and labels, and
 * the evaluator copies them into the output value. Most signals depend only on the clock and the
 * parameters, but "random" and "stairs" update their record, so evaluating a set twice in a step
 * changes what they give.
 */
#include "multibody/output/general_sensors.hpp"

#include <cmath>
#include <cstring>

#include "multibody/wind/wind_model.hpp"
#include "multibody/output/sensor_output.hpp"
#include "numerics/vector_algebra.hpp"

namespace multibody {

namespace {

// The text members are views of string literals, which outlive them. Lists of three items below
// leave the unit at "-".
struct general_value {
    double value = 0.0;
    std::string_view description;
    std::string_view name;
    std::string_view unit = "-";
};

// The value of one general record at time t; false for a name the reader
// never stores.
bool general_sensor_value(result_sensor_type& record, const output_context& context, bool start_flag,
                          general_value& out) {
    const double t = context.clock.time;
    const double dt = context.clock.time_step;
    const double pi = context.pi;
    const std::string& name = record.word(2);
    auto p = [&](int i) { return record.param(i); };
    if (name == "constant") {
        out = {p(1), "Constant value", "Constant"};
    } else if (name == "impulse") {
        // With t0 = 1 and d = 0.5 the impulse is on for 1 < t <= 1.5.
        out = {p(1) < t && t <= p(1) + p(2) ? p(3) : 0.0, "Impulse value", "impulse"};
    } else if (name == "step") {
        out = {t > p(1) ? p(3) : p(2), "Step value", "Step"};
    } else if (name == "step2") {
        // The test against t1 comes first: with t1 < t0 the value jumps at t1.
        double v = 0.0;
        if (t > p(2)) {
            v = p(4);
        } else if (t <= p(1)) {
            v = p(3);
        } else {
            // Reached only for t0 < t <= t1, so the two times differ and the interpolation has a
            // real interval.
            v = numerics::interpolate_between_points(t, p(1), p(2), p(3), p(4));
        }
        out = {v, "Step2 value", "Step2"};
    } else if (name == "step3") {
        double v = 0.0;
        if (t < p(1)) {
            v = p(3);
        } else if (t >= p(2)) {
            v = p(4);
        } else {
            // Here t0 <= t < t1, so the divisor is positive. Halfway between them sin^2(pi/4) =
            // 0.5 gives the mean of y0 and y1.
            const double s = std::sin(0.5 * pi * (t - p(1)) / (p(2) - p(1)));
            v = p(3) + (p(4) - p(3)) * s * s;
        }
        out = {v, "Step3 value", "Step3"};
    } else if (name == "time") {
        out = {t, "Time", "Time", "s"};
    } else if (name == "deltat") {
        out = {dt, "Deltat", "Deltat", "s"};
    } else if (name == "harmonic") {
        out = {p(1) * std::sin(2.0 * pi * p(2) * t) + p(3), "Harmonic sinus function", "Harmonic"};
    } else if (name == "harmonic2") {
        const bool inside = p(4) <= t && t <= p(5);
        out = {inside ? p(1) * std::sin(2.0 * pi * p(2) * (t - p(4))) + p(3) : 0.0, "Harmonic2 sinus function",
               "Harmonic"};
    } else if (name == "random") {
        const double r = draw_random(record.random_state);
        out = {p(1) + r * (p(2) - p(1)), "Random function", "Random"};
    } else if (name == "stairs") {
        double k = p(10);
        // Climbs at most one stair per evaluation. With t0 = 1 and tau = 2 the climbs come at the
        // first steps after t = 1, 3 and 5, and the new k already counts in this step's value.
        if (t > p(1) + k * p(4) && k < p(5)) k += 1.0;
        record.param(10) = k;
        out = {p(2) + p(3) * k, "Stair value", "Stairs"};
    } else if (name == "status") {
        double v = 1.0;
        // Both status tests compare times exactly, so a time that differs by rounding leaves the
        // flag at 1.
        if (t == dt && start_flag) {
            v = 0.0;
        } else if (t == context.clock.simulation_length) {
            v = -1.0;
        }
        out = {v, "Status flag", "Status"};
    } else {
        return false;
    }
    return true;
}

}  // namespace

float draw_random(std::int32_t& state) {
    std::uint32_t s = 0;
    // Copying the bits lets the step run in unsigned arithmetic, where wrap-around is defined.
    // From state 0 the next states are 1 and 69070, giving r = 0 and 269 / 2^24.
    std::memcpy(&s, &state, sizeof s);
    s = s * 69069u + 1u;  // modulo 2^32 by unsigned wrap-around
    std::memcpy(&state, &s, sizeof s);
    // The 24 bits kept fit a float exactly, so r cannot round up to 1.
    return static_cast<float>(s >> 8) / 16777216.0f;
}

void evaluate_general_sensors(const output_context& context, std::string_view word, output_block_type& set,
                              bool start_flag) {
    output_value_type value;
    for (int i = 1; i <= set.nsensors(); ++i) {
        result_sensor_type& record = set.sensor(i);
        if (record.word(1) != "general") continue;
        general_value v;
        if (!general_sensor_value(record, context, start_flag, v)) continue;
        value.value = v.value;
        value.description.assign(v.description);
        value.name.assign(v.name);
        value.unit.assign(v.unit);
        write_sensor_output(i, value, word, set, context);
    }
}

}  // namespace multibody
