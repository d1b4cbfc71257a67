/*
 * Checks the general sensors, the signals that depend on time, step length and their own
 * parameters, by reading real sensor lines and evaluating them step by step. The helper values_at
 * builds a fresh run for each line and reads the results back from the set's DLL array, while the
 * label test listens through the observer. Stairs and random sensors carry state from one step to
 * the next, so the times of a case must be given in rising order and evaluated on one set. The
 * random generator is also tested on its own, against numbers worked out by hand.
 */
#include "multibody/output/general_sensors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "multibody/output/sensor_lines.hpp"
#include "multibody/output/output_step.hpp"
#include "output_fixture.hpp"
#include "output_run.hpp"

namespace {

using multibody::output_block_type;

// Reads one general sensor line into a DLL output list of one channel and
// returns the values it sends at the given times (dt = 0.5, T = 3.5).
struct general_case {
    std::string line;
    std::vector<double> times;
    std::vector<double> expected;
};

// Evaluates the same set at all the times in turn, so the state of a sensor lives on between them
// but not between two calls. start_flag is passed unchanged at each step.
std::vector<double> values_at(const std::string& line, const std::vector<double>& times, bool start_flag = false) {
    k2test::output_run run(0.5, 3.5);
    const auto read = k2test::read_sensor_lines(multibody::read_general_sensor, {line});
    EXPECT_EQ(read.set.nsensors(), 1) << line;
    output_block_type& set = multibody::append_output_set(run.lists.output_sets);
    set.sensors = read.set.sensors;
    // With this format the value lands in dll_values, which needs its one place before the first
    // evaluation.
    set.data_format = "velk_dll";
    set.dll_capacity = 1;
    set.dll_values.resize(1);
    multibody::number_active_sensors(set);
    std::vector<double> values;
    for (const double t : times) {
        run.clock.time = t;
        multibody::evaluate_general_sensors(run.context, "", set, start_flag);
        values.push_back(set.dll_values[0].value);
    }
    return values;
}

TEST(GeneralSensors, SignalsOfTheTable) {
    const double pi = std::numbers::pi;
    // The times sit on the switching points to fix which side belongs to which value. The impulse
    // is on for 1 < t <= 1.5, and step still gives the old value at t = 1, while step3 with equal
    // times already gives the new one. A ramp is linear: step2 from 10 to 20 over 1 to 2 gives 15
    // at 1.5. The harmonic is 1 + 2 sin(2 pi 0.25 t), thus 3 at t = 1; harmonic2 counts its phase
    // from its start time 1 and is 0 outside 1 to 2, both ends included.
    const std::vector<general_case> cases{
        {"general constant 2.5 # ignored text", {0.0, 3.0}, {2.5, 2.5}},
        {"general impulse 1 0.5 2", {0.5, 1.0, 1.25, 1.5, 2.0}, {0.0, 0.0, 2.0, 2.0, 0.0}},
        {"general step 1 3 7", {0.5, 1.0, 1.5}, {3.0, 3.0, 7.0}},
        {"general step2 1 2 10 20", {1.0, 1.5, 2.0, 2.5}, {10.0, 15.0, 20.0, 20.0}},
        // t1 < t0: the test against t1 comes first.
        {"general step2 2 1 10 20", {0.5, 1.0, 1.5, 2.5}, {10.0, 10.0, 20.0, 20.0}},
        {"general step3 1 2 10 20", {0.5, 1.0, 1.5, 2.0}, {10.0, 10.0, 15.0, 20.0}},
        {"general step3 1 1 10 20", {0.5, 1.0}, {10.0, 20.0}},
        {"general time", {0.5, 3.0}, {0.5, 3.0}},
        {"general deltat", {1.0}, {0.5}},
        {"general harmonic 2 0.25 1", {1.0, 2.0, 3.0}, {3.0, 1.0 + 2.0 * std::sin(pi), -1.0}},
        {"general harmonic2 2 0.25 1 1 2", {0.5, 1.0, 2.0, 2.5}, {0.0, 1.0, 3.0, 0.0}},
        // One stair per step after t0 + k tau, at most n.
        {"general stairs 0 0 1 1 3", {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5}, {1, 1, 2, 2, 3, 3, 3}},
        {"general stairs 0 10 -2 1 2", {0.5, 1.0, 1.5, 2.0}, {8, 8, 6, 6}},
    };
    for (const auto& c : cases) {
        const std::vector<double> got = values_at(c.line, c.times);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // sin of a multiple of pi is not exactly 0 in floating point.
            EXPECT_NEAR(got[i], c.expected[i], 1e-14) << c.line << " at t = " << c.times[i];
        }
    }
}

// The state moves to 69069 * state + 1 modulo 2^32, and the draw is its upper 24 bits divided by
// 2^24, which a float holds exactly. From 0 the state becomes 1, whose upper bits are 0; then
// 69070, and 69070 / 256 gives 269.
TEST(GeneralSensors, RandomDrawsOfSeedZeroAndEqualSeeds) {
    std::int32_t state = 0;
    EXPECT_EQ(multibody::draw_random(state), 0.0f);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(multibody::draw_random(state), 269.0f / 16777216.0f);
    EXPECT_EQ(state, 69070);
    // 69069 * 69070 + 1 = 4770595831, modulo 2^32 = 475628535.
    EXPECT_EQ(multibody::draw_random(state), static_cast<float>(475628535u >> 8) / 16777216.0f);
    // Wrap-around through the sign bit of the int32 state.
    state = -1;
    // The new state is 2^32 - 69068, so the draw is 16776946 / 16777216, just below 1. Unsigned
    // arithmetic makes the wrap well defined.
    EXPECT_EQ(multibody::draw_random(state), static_cast<float>((0xffffffffu * 69069u + 1u) >> 8) / 16777216.0f);

    const auto a = values_at("general random -1 3 0", {0.5, 1.0, 1.5});
    EXPECT_EQ(a[0], -1.0);  // the first draw of seed 0 is exactly the lower bound
    // The draw is scaled to the bounds: lower bound -1 plus the width 4 times the second draw.
    EXPECT_EQ(a[1], -1.0 + 4.0 * (269.0 / 16777216.0));
    // The state belongs to the sensor's record, so a new run with the same seed repeats the same
    // values.
    EXPECT_EQ(values_at("general random -1 3 0", {0.5, 1.0, 1.5}), a);
    EXPECT_NE(values_at("general random -1 3 7", {0.5, 1.0, 1.5}), a);
}

// The flag is 0 only when start_flag is set and the run is at its first step, t = dt = 0.5: with
// start_flag still set, t = 1 gives 1. At the end time 3.5 it is -1 in both cases.
TEST(GeneralSensors, StatusFlag) {
    EXPECT_EQ(values_at("general status", {0.5, 1.0, 3.5}, true), (std::vector<double>{0.0, 1.0, -1.0}));
    EXPECT_EQ(values_at("general status", {0.5, 3.5}, false), (std::vector<double>{1.0, -1.0}));
}

TEST(GeneralSensors, LabelsAndUnitsAreSentAtEveryStep) {
    struct label_case {
        const char* line;
        const char* description;
        const char* name;
        const char* unit;
    };
    for (const auto& c : {label_case{"general constant 1", "Constant value", "Constant", "-"},
                          label_case{"general impulse 1 1 1", "Impulse value", "impulse", "-"},
                          label_case{"general time", "Time", "Time", "s"},
                          label_case{"general deltat", "Deltat", "Deltat", "s"},
                          label_case{"general harmonic2 1 1 1 0 1", "Harmonic2 sinus function", "Harmonic", "-"},
                          label_case{"general random 0 1 3", "Random function", "Random", "-"},
                          label_case{"general stairs 0 0 1 1 1", "Stair value", "Stairs", "-"},
                          label_case{"general status", "Status flag", "Status", "-"}}) {
        k2test::output_run run(0.5, 3.5);
        std::vector<multibody::output_value_type> sent;
        run.context.observer = [&](int, const multibody::output_value_type& v, std::string_view,
                                   const output_block_type&) { sent.push_back(v); };
        output_block_type set = k2test::read_sensor_lines(multibody::read_general_sensor, {c.line}).set;
        // No output array is needed for this format; the observer is still called for each
        // channel.
        set.data_format = "none";
        run.clock.time = 1.0;
        numerics::log_capture capture;
        multibody::evaluate_general_sensors(run.context, "", set, false);
        // The second evaluation at the same time shows that the labels are sent again and not just
        // at the first step.
        multibody::evaluate_general_sensors(run.context, "", set, false);
        ASSERT_EQ(sent.size(), 2u) << c.line;
        for (const auto& v : sent) {
            EXPECT_EQ(v.description, c.description);
            EXPECT_EQ(v.name, c.name);
            EXPECT_EQ(v.unit, c.unit);
        }
    }
}

}  // namespace
