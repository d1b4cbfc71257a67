/*
 * Runs an output set through one time step and ends the output of a run. The clock is turned into
 * a step number, which decides whether the writers get their open, newstep and close calls and
 * whether the family evaluators run in table order; both kinds of call go through
 * write_sensor_output. Stopping a run shortens the recording windows and then goes through the
 * ordinary end of a run, which takes one more step of each output set before the radial tables are
 * written.
 */
#include "multibody/output/output_step.hpp"

#include <filesystem>
#include <fstream>

#include "multibody/wind/wind_model.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/external/esys_output.hpp"
#include "multibody/output/aero_sensors.hpp"
#include "multibody/output/bearing_output.hpp"
#include "multibody/output/body_sensors.hpp"
#include "multibody/output/dll_sensors.hpp"
#include "multibody/output/force_esys_sensors.hpp"
#include "multibody/output/general_sensors.hpp"
#include "multibody/output/hydro_sensors.hpp"
#include "multibody/output/mbdy_sensors.hpp"
#include "multibody/output/output_numbers.hpp"
#include "multibody/output/radial_output_table.hpp"
#include "multibody/output/result_files.hpp"
#include "multibody/output/sensor_output.hpp"
#include "multibody/output/wake_sensors.hpp"
#include "multibody/output/wind_sensors.hpp"
#include "multibody/topology/animation_file.hpp"
#include "multibody/constraint/structure.hpp"
#include "numerics/log.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

constexpr output_family_row families[] = {
    {"aero", evaluate_aero_sensors},
    {"aero_mr", evaluate_aero_mr_sensors},
    {"wind", evaluate_wind_sensors},
    {"wind_wake", evaluate_wind_wake_sensors},
    {"general", evaluate_general_sensors},
    {"dll", evaluate_dll_family},
    {"hydro", evaluate_hydro_sensors},
    {"body", evaluate_body_sensors},
    {"constraint", evaluate_bearing_output},
    {"mbdy", evaluate_mbdy_sensors},
    {"force", evaluate_force_output_sensor},
    {"esys", evaluate_esys_output_sensor},
};

// A protocol call: sensor index 1, blank labels, value 0.
void send(std::string_view word, output_block_type& set, const output_context& context) {
    static const output_value_type blank{};
    write_sensor_output(1, blank, word, set, context);
}

// True while a writer of the set holds open files or unwritten values.
bool writer_open(const output_block_type& set) {
    return (set.ascii_state && set.ascii_state->opened != 0) || (set.binary_state && set.binary_state->opened != 0) ||
           (set.tarv_state && set.tarv_state->opened != 0);
}

// The frame of the end of the run, appended to the file that the model's
// start-up wrote and closed.
void append_animation_frame(const output_context& context) {
    const std::string name(numerics::trim_trailing_blanks(*context.animation_file));
    // Append mode would create a missing file, so the name has to resolve to an existing one
    // first; a blank or unresolved name leaves the stream closed and ends in the logged error.
    const auto existing = name.empty() ? std::nullopt : numerics::resolve_input_path(name);
    std::ofstream out;
    if (existing) out.open(*existing, std::ios::binary | std::ios::app);
    if (!out.is_open()) {
        numerics::log("*** ERROR *** opening animation file ", name);
        return;
    }
    static const structure_type no_structure{};
    write_animation_frame(out, context.structure != nullptr ? *context.structure : no_structure,
                          context.external_systems);
    // Closing flushes what is still buffered, so the test after it also catches a write that fails
    // only at that point.
    out.close();
    if (out.fail()) numerics::log("*** ERROR *** writing animation file ", name);
}

}  // namespace

std::span<const output_family_row> output_families() { return families; }

void output_step(output_block_type& set, bool start_flag, const output_context& context) {
    std::int32_t step = 0;
    if (!output_step_of(context.clock.time, context.clock.time_step, step)) return;
    if (set.last_step != 0 && step > set.last_step) return;
    if (step == 1) {
        // Numbering comes before the open call because the writers take their column count from
        // nchannels when they open.
        number_active_sensors(set);
        send("open", set, context);
    }
    send("newstep", set, context);
    // With first_step 5, step 5 sends the word 1 and step 6 a blank one; steps 1 to 4 send newstep
    // but no values.
    const std::string_view word = step == set.first_step ? "1" : "";
    if (step >= set.first_step) {
        for (const output_family_row& family : families) {
            if (family.evaluate != nullptr) family.evaluate(context, word, set, start_flag);
        }
    }
    if (set.last_step != 0 && step == set.last_step) send("close", set, context);
}

void stop_output(const output_context& context) {
    std::int32_t step = 0;
    if (output_step_of(context.clock.time, context.clock.time_step, step)) {
        for (output_block_type& set : context.outputs.output_sets) {
            // With last step 1000 and a stop at step 400 the last step becomes 400, so the step
            // that finish_output takes is still inside the window and sends the close call. Left
            // at 1000, the set would get no close there, since the later check closes only sets
            // without a last step.
            if (set.last_step != 0 && set.last_step > step) set.last_step = step;
        }
    }
    finish_output(context);
}

void finish_output(const output_context& context) {
    if (context.animation_file) append_animation_frame(context);
    if (context.external_systems != nullptr) {
        for (esys_type& esys : context.external_systems->systems) call_esys_output(esys, context.clock.time);
    }
    for (output_block_type& set : context.outputs.output_sets) {
        output_step(set, false, context);
        // A set without last step is never closed by its steps: close it now,
        // or the rows it holds and its channel list are lost.
        if (set.last_step == 0 && writer_open(set)) send("close", set, context);
    }
    write_output_at_time(context);
}

}  // namespace multibody
