/*
 * Settles the controller side of the linear model in one pass, driven by wire_controller. A
 * default network is put in first if the list is empty, so that its records get their sizes from
 * the same kind table as those read from the model. The active flags are then decided, and only
 * active controllers have their gains converted. The controller channel counts and maps come last
 * because they depend on those flags.
 */
#include "computation/model/controller_wiring.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "numerics/log.hpp"

namespace computation {

namespace {

constexpr double g = translation_deg_to_rad;

// 1 / (factor value), and 0 for a value of 0: a coefficient of 0 in the
// model file means the scheduling term is absent, not infinite.
double reciprocal_gain(double factor, double value) { return value == 0.0 ? 0.0 : 1.0 / (factor * value); }

// One connection of a default sub-system; the input number is one-based, and add_subsystem
// subtracts 1 to find the slot.
struct default_input {
    int number;            // input k of the sub-system
    const char* source;    // feeding sub-system, blank for a controller input
    std::int32_t signal;   // its output, or the controller input
};

// Writes one record at the position given by the count, then raises the count. The same inputs and
// outputs are entered for every controller region, so the default network does not change between
// regions. Outputs fill the target slots from the front in list order.
void add_subsystem(multibody::korvalin2_input& input, const char* kind, std::initializer_list<double> parameters,
                   std::initializer_list<default_input> inputs, std::initializer_list<int> outputs) {
    auto& list = input.controller_subsystems;
    // The list may already be longer than the count, so it grows only when the slot is missing. A
    // slot that exists can hold old values, which is why the record is reset before it is filled.
    if (list.size() < static_cast<std::size_t>(input.controller_subsystem_count + 1)) {
        list.resize(static_cast<std::size_t>(input.controller_subsystem_count + 1));
    }
    multibody::controller_subsystem_type& system = list[static_cast<std::size_t>(input.controller_subsystem_count)];
    system = multibody::controller_subsystem_type{};
    input.controller_subsystem_count += 1;
    system.subsystem_kind = kind;
    system.subsystem_name = kind;
    std::size_t p = 0;
    for (double value : parameters) system.parameters[p++] = value;
    for (int region = 0; region < multibody::controller_region_count; ++region) {
        const auto r = static_cast<std::size_t>(region);
        for (const default_input& in : inputs) {
            const auto k = static_cast<std::size_t>(in.number - 1);
            system.input_name[r][k] = in.source;
            system.input_signal[r][k] = in.signal;
        }
        int j = 0;
        for (int target : outputs) system.output_target[r][static_cast<std::size_t>(j++)] = target;
    }
}

struct subsystem_size {
    const char* kind;
    std::int32_t states, outputs, inputs;
};

// Sizes matched by kind, not by name, since names such as gen_speed_filt_lp2 are free labels. A
// kind that is not in this table keeps the sizes its record already has.
constexpr subsystem_size subsystem_sizes[] = {
    {"pi_pitch_col", 0, 2, 4},    {"integrator", 1, 1, 1},      {"lowpass_filter1", 1, 1, 1},
    {"lowpass_filter2", 2, 1, 1}, {"bandpass_filter", 2, 1, 1}, {"bandstop_filter", 2, 1, 1},
};

// Both counts and maps for a controller needing `needed` signals each way.
void set_controller_io(linear_model& lm, int needed) {
    // The counts are zeroed ahead of the two checks, so they are already 0 when a check fails. The
    // maps become the identity: for 4 needed signals both hold 1, 2, 3, 4, which ties controller
    // channel i to model channel i.
    linear_model_dimensions& d = lm.dimensions;
    d.ncontroller_inputs = 0;
    d.ncontroller_outputs = 0;
    if (d.ndim_y < needed) {
        fail_translation(translation_message("Error: output vector mismatch, needed " + std::to_string(needed) +
                                                 " sensors but got ",
                                             d.ndim_y, "."));
    }
    if (d.ndim_u < needed) {
        fail_translation(translation_message("Error: input vector mismatch, needed " + std::to_string(needed) +
                                                 " sensors but got ",
                                             d.ndim_u, "."));
    }
    d.ncontroller_inputs = needed;
    d.ncontroller_outputs = needed;
    lm.controller_output_map.resize(static_cast<std::size_t>(needed));
    lm.controller_input_map.resize(static_cast<std::size_t>(needed));
    std::iota(lm.controller_output_map.begin(), lm.controller_output_map.end(), 1);
    std::iota(lm.controller_input_map.begin(), lm.controller_input_map.end(), 1);
}

}  // namespace

void append_default_controller(multibody::korvalin2_input& input) {
    if (input.controller_subsystem_count != 0) return;
    // The order of these four calls matters: the count is 0 on entry, so the records land at
    // positions 0 to 3, and the renaming below addresses them by position. The controller itself
    // keeps its kind as its name.
    add_subsystem(input, "pi_pitch_col", {},
                  {{1, "gen_speed_filt_lp2", 1}, {2, "gen_speed_filt_int", 1}, {3, "col_pitch_filt_lp1", 1}, {4, "", 1}},
                  {1, 2});
    add_subsystem(input, "integrator", {}, {{1, "gen_speed_filt_lp2", 1}}, {});
    add_subsystem(input, "lowpass_filter2", {1.0, 10.0, 0.7}, {{1, "", 1}}, {});
    add_subsystem(input, "lowpass_filter1", {1.0, 10.0}, {{1, "", 2}}, {});
    // The kinds above name the records; the network refers to them by these.
    auto& list = input.controller_subsystems;
    list[1].subsystem_name = "gen_speed_filt_int";
    list[2].subsystem_name = "gen_speed_filt_lp2";
    list[3].subsystem_name = "col_pitch_filt_lp1";
}

// Reads and writes separate fields, so a repeated call gives the same result. Example: a
// pitch_gs_k1 of 10 gives 1 / (0.0174533 * 10) = 5.73, and a pitch_gs_k2 of 100 gives 1 /
// (0.00030462 * 100) = 32.8.
void convert_collective_gains(multibody::controller_gains& gains) {
    gains.torque_k = gains.optimal_mode_gain;
    gains.pitch_k1 = reciprocal_gain(g, gains.pitch_gs_k1);
    gains.pitch_k2 = reciprocal_gain(g * g, gains.pitch_gs_k2);
    gains.pitch_kp2 = gains.rotorspeed_gs_gain;
    gains.pitch_ko1 = reciprocal_gain(g, gains.rotorspeed_gs_k1);
    gains.pitch_ko2 = reciprocal_gain(g * g, gains.rotorspeed_gs_k2);
}

void convert_cyclic_gains(multibody::controller_gains& gains) {
    // Example: a c[3] of 30 degrees becomes -0.5236, and a c[4] of 0.2 Hz becomes 1.2566 rad/s.
    const auto& c = gains.cyclic_parameters;
    gains.cyclic_1 = g * c[0];
    gains.cyclic_2 = g * c[1] * 1.0e-6;
    gains.cyclic_3 = g * c[2] * 1.0e-6;
    gains.cyclic_4 = -(g * c[3]);
    gains.cyclic_5 = 2.0 * translation_pi * c[4];
}

void wire_controller(translation_context& context) {
    linear_model& lm = context.result;
    multibody::korvalin2_input& input = context.model.korvalin2;
    append_default_controller(input);

    lm.collective_controller_active = k_false;
    lm.cyclic_controller_active = k_false;
    // Either controller needs both bearings and the model's inputs and outputs; if one of them is
    // absent, both stay inactive even when the input defines them.
    const bool wired = is_true(lm.pitch_bearing_present) && is_true(lm.shaft_bearing_present) &&
                       is_true(lm.model_has_io);
    multibody::controller_gains& gains = input.controller_gains;
    if (is_true(input.controller_defined) && wired) {
        lm.collective_controller_active = k_true;
        convert_collective_gains(gains);
        // The setting is only ever cleared here; a switch other than 0 leaves it as it was.
        if (gains.constant_power_switch == 0) context.settings.constant_power = k_false;
    }
    if (is_true(input.cyclic_controller_defined) && wired) {
        lm.cyclic_controller_active = k_true;
        convert_cyclic_gains(gains);
    }

    // Bounds the loop by the real list length in case the stored count is larger.
    const int count = std::min(input.controller_subsystem_count,
                               static_cast<std::int32_t>(input.controller_subsystems.size()));
    for (int i = 0; i < count; ++i) {
        multibody::controller_subsystem_type& system = input.controller_subsystems[static_cast<std::size_t>(i)];
        for (const subsystem_size& size : subsystem_sizes) {
            if (system.subsystem_kind == size.kind) {
                system.n_states = size.states;
                system.n_outputs = size.outputs;
                system.n_inputs = size.inputs;
            }
        }
    }

    // Emptied first so that an inactive collective controller leaves no maps behind. The counts
    // follow the collective flag; the cyclic flag only raises them from 2 to 4.
    lm.controller_output_map.clear();
    lm.controller_input_map.clear();
    linear_model_dimensions& d = lm.dimensions;
    if (is_true(lm.collective_controller_active)) {
        set_controller_io(lm, is_true(lm.cyclic_controller_active) ? 4 : 2);
    } else {
        d.ncontroller_inputs = 0;
        d.ncontroller_outputs = 0;
    }
    numerics::log_text("");
}

}  // namespace computation
