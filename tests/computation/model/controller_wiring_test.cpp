/*
 * Runs the translation of a fixture turbine and checks its controller step: the default subsystem
 * network, the gains converted from degrees to radians, and the switching on of the collective and
 * cyclic controllers. add_controller prepares a model with a chosen number of sensors and inputs,
 * translate works on it, and the tests read the outcome from the returned linear model, from the
 * log, and from the fixture's own model and settings, which the translation changes in place. A
 * wrong signal count ends in a null model and one error line.
 */
#include "computation/model/controller_wiring.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "translation_fixture.hpp"

namespace computation {
namespace {

using testing::fixture_turbine;
using testing::translate;

// pi/180 with the single-precision pi.
constexpr double g = 3.1415927410125732 / 180.0;

TEST(ControllerWiring, DefaultNetworkWhenTheModelDefinesNone) {
    fixture_turbine turbine;
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    const auto& k2 = turbine.model().korvalin2;
    // The network is written into the fixture's multibody model, not into result.model. The count
    // is asserted because the loops below index entries 0 to 3.
    ASSERT_EQ(k2.controller_subsystem_count, 4);
    const auto& list = k2.controller_subsystems;
    struct expected_system {
        const char* kind;
        const char* name;
        std::array<double, 4> parameters;
        std::int32_t states, outputs, inputs;
    };
    // Row i belongs to list[i], so the order is checked too. Empty braces for the parameters stand
    // for four zeros.
    const expected_system expected[] = {
        {"pi_pitch_col", "pi_pitch_col", {}, 0, 2, 4},
        {"integrator", "gen_speed_filt_int", {}, 1, 1, 1},
        {"lowpass_filter2", "gen_speed_filt_lp2", {1.0, 10.0, 0.7, 0.0}, 2, 1, 1},
        {"lowpass_filter1", "col_pitch_filt_lp1", {1.0, 10.0, 0.0, 0.0}, 1, 1, 1},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].subsystem_kind, expected[i].kind);
        EXPECT_EQ(list[i].subsystem_name, expected[i].name);
        EXPECT_EQ(list[i].parameters, expected[i].parameters);
        EXPECT_EQ(list[i].n_states, expected[i].states);
        EXPECT_EQ(list[i].n_outputs, expected[i].outputs);
        EXPECT_EQ(list[i].n_inputs, expected[i].inputs);
    }
    for (std::size_t r = 0; r < 4; ++r) {
        const auto& pi = list[0];
        EXPECT_EQ(pi.input_name[r][0], "gen_speed_filt_lp2");
        EXPECT_EQ(pi.input_name[r][1], "gen_speed_filt_int");
        EXPECT_EQ(pi.input_name[r][2], "col_pitch_filt_lp1");
        EXPECT_EQ(pi.input_name[r][3], "");
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(pi.input_signal[r][k], 1);
        EXPECT_EQ(pi.output_target[r][0], 1);
        EXPECT_EQ(pi.output_target[r][1], 2);
        // The integrator takes its input from the filter at index 2, which comes after it in the
        // list: sources are given by name, and list order is not signal order.
        EXPECT_EQ(list[1].input_name[r][0], "gen_speed_filt_lp2");
        EXPECT_EQ(list[2].input_name[r][0], "");
        EXPECT_EQ(list[2].input_signal[r][0], 1);
        EXPECT_EQ(list[3].input_name[r][0], "");
        EXPECT_EQ(list[3].input_signal[r][0], 2);
        EXPECT_EQ(list[3].output_target[r][0], 0);
    }
    const linear_model& lm = *result.model;
    // Writing the default network does not switch a controller on: both flags stay false and no
    // signals are counted or mapped.
    EXPECT_FALSE(is_true(lm.collective_controller_active));
    EXPECT_FALSE(is_true(lm.cyclic_controller_active));
    EXPECT_EQ(lm.dimensions.ncontroller_inputs, 0);
    EXPECT_EQ(lm.dimensions.ncontroller_outputs, 0);
    EXPECT_TRUE(lm.controller_input_map.empty());
    // The controller step ends with an empty line before the summary.
    const auto blank = std::find(result.log.begin(), result.log.end(), "");
    ASSERT_NE(blank, result.log.end());
    EXPECT_EQ(*(blank + 1), "nblades:                3");
}

TEST(ControllerWiring, GainConversions) {
    multibody::controller_gains gains;
    gains.optimal_mode_gain = 2.5;
    gains.pitch_gs_k1 = 6.0;
    gains.pitch_gs_k2 = 0.0;
    gains.rotorspeed_gs_gain = 0.3;
    gains.rotorspeed_gs_k1 = 0.0;
    gains.rotorspeed_gs_k2 = 400.0;
    convert_collective_gains(gains);
    // The coefficient is in degrees and enters as a reciprocal: 6 * g = 0.10472 gives 9.5493.
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so a conversion with the
    // double-precision pi, which differs by about 3e-8 relative, would fail.
    EXPECT_DOUBLE_EQ(gains.pitch_k1, 1.0 / (6.0 * g));
    EXPECT_NEAR(gains.pitch_k1, 9.5493, 1e-4);
    EXPECT_EQ(gains.pitch_k2, 0.0);
    // A coefficient of 0 is no scheduling term, not an infinite one.
    EXPECT_EQ(gains.pitch_ko1, 0.0);
    // A quadratic coefficient carries degrees squared and needs g twice: 400 * g * g = 0.12185,
    // reciprocal 8.207.
    EXPECT_DOUBLE_EQ(gains.pitch_ko2, 1.0 / (400.0 * g * g));
    EXPECT_EQ(gains.torque_k, 2.5);
    EXPECT_EQ(gains.pitch_kp2, 0.3);
    // The values as read stay in degrees.
    EXPECT_EQ(gains.pitch_gs_k1, 6.0);
    // The second conversion must overwrite the 9.5493 of the first with 0; merely skipping a zero
    // coefficient would leave the old value behind.
    gains.pitch_gs_k1 = 0.0;
    convert_collective_gains(gains);
    EXPECT_EQ(gains.pitch_k1, 0.0);

    gains.cyclic_parameters = {30.0, 2.0, 3.0, 10.0, 0.5, 0.7};
    convert_cyclic_gains(gains);
    EXPECT_DOUBLE_EQ(gains.cyclic_1, 30.0 * g);
    EXPECT_DOUBLE_EQ(gains.cyclic_2, 2.0 * g * 1e-6);
    EXPECT_DOUBLE_EQ(gains.cyclic_3, 3.0 * g * 1e-6);
    // The fourth value changes sign as well as unit, 10 becoming -0.17453. The fifth is multiplied
    // by 2 pi and not by g, so 0.5 becomes 3.14159.
    EXPECT_DOUBLE_EQ(gains.cyclic_4, -10.0 * g);
    EXPECT_DOUBLE_EQ(gains.cyclic_5, 2.0 * 3.1415927410125732 * 0.5);
}

// A fixture turbine with a collective controller and `outputs` bearing
// outputs and `inputs` bearing inputs.
void add_controller(multibody::multibody_model& m, int outputs, int inputs, bool cyclic) {
    auto& k2 = m.korvalin2;
    k2.controller_defined = -1;
    k2.cyclic_controller_defined = cyclic ? -1 : 0;
    // Serves as a marker: after a conversion pitch_k1 is 1 / (6 g), without one it stays 0.
    k2.controller_gains.pitch_gs_k1 = 6.0;
    auto& out = k2.output_sensors;
    out.bearing_outputs.resize(static_cast<std::size_t>(outputs));
    for (int i = 0; i < outputs; ++i) {
        auto& s = out.bearing_outputs[static_cast<std::size_t>(i)];
        s.bearing_name = "shaft_rot";
        s.multiblade_form = "no";
        s.units_code = 1;
        s.component = 2;
        s.sensor_number = i + 1;
    }
    // The count is kept apart from the vector's size, so both must be set to the same number.
    out.bearing_output_count = outputs;
    auto& in = k2.input_channels;
    in.bearing_inputs.resize(static_cast<std::size_t>(inputs));
    for (int i = 0; i < inputs; ++i) {
        auto& c = in.bearing_inputs[static_cast<std::size_t>(i)];
        c.bearing_name = "pitch1";
        c.multiblade_form = "collective";
        c.input_number = i + 1;
    }
    in.bearing_input_count = inputs;
}

TEST(ControllerWiring, ActiveControllersAndTheirSignalCounts) {
    {
        fixture_turbine turbine;
        add_controller(turbine.model(), 2, 2, false);
        turbine.model().korvalin2.controller_gains.constant_power_switch = 0;
        const auto result = translate(turbine.model(), turbine.settings());
        ASSERT_NE(result.model, nullptr);
        EXPECT_TRUE(is_true(result.model->collective_controller_active));
        EXPECT_FALSE(is_true(result.model->cyclic_controller_active));
        // The collective controller alone works with two sensors and two inputs; together with the
        // cyclic one it takes four of each.
        EXPECT_EQ(result.model->dimensions.ncontroller_inputs, 2);
        EXPECT_EQ(result.model->controller_output_map, (std::vector<std::int32_t>{1, 2}));
        EXPECT_DOUBLE_EQ(turbine.model().korvalin2.controller_gains.pitch_k1, 1.0 / (6.0 * g));
        EXPECT_FALSE(is_true(turbine.settings().constant_power));
    }
    {
        // A fresh fixture is needed, since the first translation has changed the model's gains and
        // the settings.
        fixture_turbine turbine;
        add_controller(turbine.model(), 4, 4, true);
        turbine.model().korvalin2.controller_gains.constant_power_switch = 1;
        const auto result = translate(turbine.model(), turbine.settings());
        ASSERT_NE(result.model, nullptr);
        EXPECT_TRUE(is_true(result.model->cyclic_controller_active));
        EXPECT_EQ(result.model->dimensions.ncontroller_outputs, 4);
        EXPECT_EQ(result.model->controller_input_map, (std::vector<std::int32_t>{1, 2, 3, 4}));
        EXPECT_TRUE(is_true(turbine.settings().constant_power));
    }
}

TEST(ControllerWiring, MismatchLines) {
    struct mismatch {
        int outputs, inputs;
        bool cyclic;
        std::string line;
    };
    // In each row one count is too small by one: two signals are needed without the cyclic
    // controller, four with it. The count found is printed in three columns, hence the wide gap.
    const mismatch cases[] = {
        {1, 2, false, "Error: output vector mismatch, needed 2 sensors but got   1."},
        {2, 1, false, "Error: input vector mismatch, needed 2 sensors but got   1."},
        {3, 4, true, "Error: output vector mismatch, needed 4 sensors but got   3."},
        {4, 3, true, "Error: input vector mismatch, needed 4 sensors but got   3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fixture_turbine turbine;
        add_controller(turbine.model(), c.outputs, c.inputs, c.cyclic);
        const auto result = translate(turbine.model(), turbine.settings());
        EXPECT_EQ(result.model, nullptr);
        ASSERT_FALSE(result.log.empty());
        // Exactly one error line may appear, and it must close the log: nothing is logged after
        // the mismatch.
        EXPECT_EQ(testing::error_lines(result.log), std::vector<std::string>{c.line});
        EXPECT_EQ(testing::last_line(result.log), c.line);
    }
}

TEST(ControllerWiring, NoShaftBearingLeavesTheControllerInactive) {
    fixture_turbine turbine;
    // Two signals would be a mismatch with the cyclic controller, which needs four. That a model
    // is still returned shows that the counts are not enforced once the shaft bearing is gone.
    add_controller(turbine.model(), 2, 2, true);
    turbine.model().topology->constraint_input->n_bearing1 = 0;
    // Both sensors move to pitch1, so that none names shaft_rot after its bearing has been
    // removed.
    turbine.model().korvalin2.output_sensors.bearing_outputs[0].bearing_name = "pitch1";
    turbine.model().korvalin2.output_sensors.bearing_outputs[1].bearing_name = "pitch1";
    const auto result = translate(turbine.model(), turbine.settings());
    ASSERT_NE(result.model, nullptr);
    EXPECT_FALSE(is_true(result.model->shaft_bearing_present));
    EXPECT_FALSE(is_true(result.model->collective_controller_active));
    EXPECT_FALSE(is_true(result.model->cyclic_controller_active));
    EXPECT_EQ(result.model->dimensions.ncontroller_inputs, 0);
    // Unconverted: the per-radian gains stay as they were.
    EXPECT_EQ(turbine.model().korvalin2.controller_gains.pitch_k1, 0.0);
    EXPECT_EQ(turbine.model().korvalin2.controller_gains.pitch_gs_k1, 6.0);
}

}  // namespace
}  // namespace computation
