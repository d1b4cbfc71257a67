/*
 * Reads the simulation block one line at a time, with the first word of each line choosing the
 * branch that stores its value in `model.simulation`. A number is stored only when its read
 * returns status 0, so a failed read leaves the default or an earlier value in place. The nested
 * newmark block is handed to its own reader, which works on the same `current` position. The end
 * line closes the block and logs whether the one required command, time_stop, was read.
 */
#include "multibody/model/simulation.hpp"

#include <cmath>
#include <limits>

#include "multibody/body/newmark.hpp"
#include "multibody/command/reader_support.hpp"
#include "multibody/model/multibody_model.hpp"
#include "numerics/log.hpp"

namespace multibody {

namespace {

// A whole number read from the file that fits an int32 (a larger or
// non-finite value is not stored).
bool fits_int32(double value) {
    // The finite test comes first to turn away nan and infinities; both int limits are exact in a
    // double, so the bounds themselves still pass and the later cast cannot overflow.
    return std::isfinite(value) && value >= static_cast<double>(std::numeric_limits<int>::min()) &&
           value <= static_cast<double>(std::numeric_limits<int>::max());
}

}  // namespace

void read_simulation_block(command_file_type*& current, multibody_model& model) {
    simulation_settings& sim = model.simulation;
    block_reader_state state;
    // Set only by a successful time_stop read and looked at only on the end line; the other
    // settings have defaults and are not required.
    bool time_stop_given = false;
    double values[max_words] = {};
    int status = 0;

    while (state.next(current)) {
        const std::string& first = state.word(1);
        if (first == "time_stop") {
            // A failed read stores nothing and does not count as given.
            read_command_parameters(state.command, 2, 1, values, status);
            if (status == 0) {
                sim.time_stop = values[0];
                time_stop_given = true;
            }
        } else if (first == "solvertype") {
            // Truncated; a word, nan or a type beyond int32 refuses the model at its line.
            refuse_unless_rounded(current, state.command, 2, whole_number::truncate, "solver type");
            read_command_parameters(state.command, 2, 1, values, status);
            if (status == 0) {
                // Truncation goes towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
                const double whole = std::trunc(values[0]);
                if (fits_int32(whole)) {
                    sim.solver_type = static_cast<int>(whole);
                } else {
                    log_command_line_error(current);
                }
            }
        } else if (first == "solver_relax") {
            read_command_parameters(state.command, 2, 1, values, status);
            if (status == 0) sim.solver_relax = values[0];
        } else if (first == "animation") {
            sim.animation_file = state.word(2);
        } else if (first == "on_no_convergence") {
            const std::string& choice = state.word(2);
            if (choice == "continue") {
                sim.continue_on_no_convergence = -1;
                numerics::log("Continue on no convergence = true");
            } else if (choice == "stop") {
                sim.continue_on_no_convergence = 0;
                numerics::log("Continue on no convergence = false");
            } else {
                // Another word is logged with its position and leaves the setting as it was.
                numerics::log("Error reading on_no_covergence parameter");
                numerics::log("Error in command line ", current->line_number, " Masterfile name: ", current->name);
            }
        } else if (first == "convergence_limits") {
            // The three limits are stored together or not at all: a failed read keeps the whole
            // earlier set.
            read_command_parameters(state.command, 2, 3, values, status);
            if (status == 0) {
                sim.convergence_limits = {values[0], values[1], values[2]};
            } else {
                log_command_line_error(current);
            }
        } else if (first == "max_iterations") {
            // Rounded; a word, nan or a count beyond int32 refuses the model at its line.
            refuse_unless_rounded(current, state.command, 2, whole_number::round, "iteration count");
            read_command_parameters(state.command, 2, 1, values, status);
            // For example 2.5 becomes 3. The rounded value is used only if the status test below
            // passes, since `values` is shared by all commands and may still hold an earlier one's
            // number.
            const double whole = std::round(values[0]);  // halves away from zero
            if (status == 0 && fits_int32(whole)) {
                sim.max_iterations = static_cast<int>(whole);
            } else {
                log_command_line_error(current);
            }
        } else if (first == "begin") {
            if (state.word(2) == "newmark") {
                read_newmark(current, model.newmark, model.global_time_step);
            } else {
                log_unknown_block(current, state.word(2));
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            // Both outcomes end the block normally: a missing time_stop is logged, and its value
            // stays at the default 0.
            if (time_stop_given) {
                numerics::log("Simulation commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed Simulation commands present - error");
            }
            return;
        } else {
            log_unknown_command(current);
        }
    }
}

}  // namespace multibody
