#pragma once
// The step protocol of the output sets.
//
// output_step drives one set through a simulation. At the output step
// k = nint(t / dt) (halves away from zero) of the current time t:
//   - nothing when the set has a last step and k is beyond it;
//   - at k = 1 the channels are numbered and "open" is sent;
//   - "newstep" at every step it handles, also before the first output step;
//   - from first_step on the twelve family evaluators run in the fixed order
//     aero, aero_mr, wind, wind_wake, general, dll, hydro, body, constraint,
//     mbdy, force, esys, sending their values with "1" at first_step and with
//     a blank word later;
//   - at k = last_step (a set with a last step) "close" is sent.
// No step (nothing at all) when dt is not positive or t / dt is not finite.
//
// Callers: the per-step call of a controller DLL for its output list, and
// finish_output for the model's output sets.
#include <span>
#include <string_view>

#include "multibody/output/output_context.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

// A family evaluator: walks the set's records of its family and sends one
// value per record it outputs through write_sensor_output. The start flag is
// the one output_step was given.
using family_evaluator = void (*)(const output_context& context, std::string_view word, output_block_type& set,
                                  bool start_flag);

struct output_family_row {
    std::string_view word;        // the family word of its records
    family_evaluator evaluate;    // null while the family has no evaluator
};

// The twelve families in the order output_step evaluates them.
std::span<const output_family_row> output_families();

void output_step(output_block_type& set, bool start_flag, const output_context& context);

// Ends the output when a run is stopped: every output set whose last step
// lies beyond the current step gets the current step as its last step
// (a set without last step keeps none), then finish_output.
void stop_output(const output_context& context);

// The end of a run: one more animation frame appended to the animation file
// (when the model asked for one), the output procedure of every external
// system, one more output step of every output set (start flag false), after
// which a set without last step that is still open is closed so that the rows
// and channel list it holds are written.
void finish_output(const output_context& context);

}  // namespace multibody
