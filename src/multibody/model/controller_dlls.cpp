/*
 * Couples external controller DLLs to the model: entries are read from the model file, their
 * libraries opened and bound, called during the time stepping, and unloaded at the end. Each entry
 * holds one of two kinds, told apart by its kind string, and init_dlls, update_dlls and close_dlls
 * walk the same list and branch on it. At a due call the output list supplies the values to send,
 * the procedure fills the received values, and the action list applies them to the model. Both
 * kinds share the sub-block reader, the step counter and the size checks. Reading must come before
 * init_dlls, because binding and the arrays made there depend on names and sizes from the file.
 */
#include "multibody/model/controller_dlls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "multibody/command/reader_support.hpp"
#include "multibody/output/output_block_reader.hpp"
#include "multibody/output/output_step.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace multibody {

namespace {

// Reads `n` numbers from word `first` on and rounds them to counts
// 0..max_dll_array_size. A word that is no number (or none of the int32 range)
// refuses the model at its line (refuse_unless_rounded); another count outside
// that range is refused with the message of an unreadable number. False after
// a failure (messages logged).
bool read_counts(const command_file_type* current, const command_line_type& line, int first, int n,
                 std::int32_t* counts) {
    // All words are checked before the first one is converted, so a refused word is reported at
    // its own line. The buffer below has two places, so n must not exceed 2.
    for (int k = 0; k < n; ++k) refuse_unless_rounded(current, line, first + k, whole_number::round, "array size");
    std::array<double, 2> values{};
    int status = 0;
    read_command_parameters(line, first, n, values.data(), status);
    if (status == -1) return false;
    for (int k = 0; k < n; ++k) {
        const double rounded = std::round(values[static_cast<std::size_t>(k)]);
        // The test is written as a negation so that a value that is not a number fails it too.
        // Rounding comes first: 2.5 becomes 3, and -0.4 still counts as 0.
        if (!(rounded >= 0.0 && rounded <= max_dll_array_size)) {
            numerics::log("*** ERROR *** Error reading parameters in command line: ", line.word(1), " ",
                          line.word(2));
            return false;
        }
        counts[k] = static_cast<std::int32_t>(rounded);
    }
    return true;
}

// Reads word 2 of the line. The target is written only on success, so a failed read leaves the
// earlier value, such as a default, in place.
bool read_real(const command_line_type& line, double& value) {
    int status = 0;
    double read = 0.0;
    read_command_parameters(line, 2, 1, &read, status);
    if (status == -1) return false;
    value = read;
    return true;
}

// More actions than values returned would let the actions read past the
// returned array: the model cannot be run.
void check_action_count(std::int32_t values_received, const action_list_type& actions) {
    // An action of n values takes n places in the list, so the count of actions is also the count
    // of values needed. With 3 values received, "ignore 3" plus one more action gives 4 places and
    // stops the program.
    if (values_received < actions.count()) {
        numerics::stop_program_logged("More sensors in action list than possible due to array size of input vector");
    }
}

// The sub-blocks both kinds of DLL input hold: "begin output" fills the
// DLL's output list, "begin actions" its action list, checked against the
// values_received the DLL returns. Empty for any other line; otherwise whether
// the reading goes on (false: the model file ended inside the actions).
std::optional<bool> read_dll_sub_block(const block_reader_state& state, command_file_type*& current,
                                       output_block_type& output, action_list_type& actions,
                                       std::int32_t values_received, multibody_model& model) {
    // The result has three states, so callers test it twice: first whether the line was a
    // sub-block at all, then whether the file went on. Testing only the first would hide an end of
    // file.
    if (state.word(1) != "begin") return std::nullopt;
    if (state.word(2) == "output") {
        read_output_block(current, output, model.simulation.time_stop, model.global_time_step,
                          {&model.forces, &model.external_loads.external_systems});
        return true;
    }
    if (state.word(2) == "actions") {
        if (!read_actions_block(current, actions, model)) return false;
        // This check uses the receive count known at this moment, which is why the block readers
        // repeat it at their own "end" line.
        check_action_count(values_received, actions);
        return true;
    }
    return std::nullopt;
}

// nint(deltat / time step), halves away from zero. A time step of 0, a
// result that is not a number or below 1 leaves one call per step: the DLL is
// then called at every new time instead of once and never again.
std::int32_t steps_per_call(double deltat, double time_step) {
    // A call interval of 0.05 with a time step of 0.02 gives 2.5, rounded to 3 steps per call. An
    // interval of 0.004 gives 0.2, which rounds to 0 and ends as 1.
    if (deltat == 0.0 || time_step == 0.0) return 1;
    const double steps = std::round(deltat / time_step);
    // The negated comparison also catches a result that is not a number and negative ratios.
    if (!(steps >= 1.0)) return 1;
    // The limit is applied before the cast, because converting a double outside the int32 range is
    // undefined.
    return steps >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                             : static_cast<std::int32_t>(steps);
}

// Advances the step counter at a new time; true when the DLL is due: at its
// first call or when the counter has wrapped to 0.
bool call_due(bool first_call, std::int32_t steps, std::int32_t& counter, double& last_time, double time) {
    // The counter moves only when the time changes, so repeated calls at one time get the same
    // answer once the first call is over. With 3 steps per call and the counter at 0, the next new
    // times give 1, 2 and 0, and the DLL is due at the third. With 1 step the counter wraps at
    // every new time.
    if (time != last_time) {
        ++counter;
        if (counter >= steps) counter = 0;
        last_time = time;
    }
    return first_call || counter == 0;
}

void check_output_capacity(const output_block_type& output) {
    // The capacity comes from the arraysizes line and the channel count from the output block.
    // They may stand in either order in the file, so they are compared only at initialisation,
    // when both are known.
    if (output.dll_capacity < output.nchannels) {
        numerics::stop_program_logged("Too many sensors in DLL outvec compared to array size");
    }
}

// A failed load is logged and handed back as null; it does not stop the program here.
void* open_dll(const std::string& file) {
    numerics::log("External DLL ", file, " is attempted to open");
    void* handle = numerics::load_dll(file);
    if (handle != nullptr) {
        numerics::log("Succes opening external DLL ", file);
    } else {
        numerics::log("*** ERROR *** DLL ", file, " could not be loaded - error!");
    }
    return handle;
}

// The format name marks the list as belonging to a DLL of that kind. Ownership passes to the
// caller, which stores the list in its entry.
std::unique_ptr<output_block_type> dll_output_list(std::string_view format) {
    auto list = std::make_unique<output_block_type>();
    list->data_format = std::string(format);
    return list;
}

}  // namespace

// The returned reference is for filling the new entry; read_dll_block finishes with it before it
// appends another one.
dll_entry_type& append_dll_entry(dll_list& list) { return list.entries.emplace_back(); }

// Returns false only when the model file ends inside the block. Unknown blocks and commands are
// logged and the reading goes on with the next line.
bool read_dll_block(command_file_type*& current, multibody_model& model) {
    block_reader_state state;
    for (;;) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        if (first == "begin") {
            const std::string& kind = state.word(2);
            if (kind == "velk_dll") {
                // The entry joins the list before its lines are read, so it stays there even when
                // its block turns out incomplete.
                dll_entry_type& entry = append_dll_entry(model.dlls);
                entry.kind = "velk_dll";
                entry.velk = std::make_unique<velk_dll_type>();
                entry.velk->output = dll_output_list("velk_dll");
                entry.velk->exchange = std::make_unique<dll_exchange_type>();
                if (!read_dll_input(current, entry, model)) return false;
            } else if (kind == "type2_dll") {
                dll_entry_type& entry = append_dll_entry(model.dlls);
                entry.kind = "type2_dll";
                // Only the outer object is made here; read_type2_dll_input makes the update part,
                // and the init part only if the file asks for one.
                entry.type2 = std::make_unique<type2_dll_type>();
                if (!read_type2_dll_input(current, entry, model)) return false;
            } else {
                log_unknown_block(current, kind);
            }
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            numerics::log("DLL commands read with succes");
            return true;
        } else {
            log_unknown_command(current);
        }
    }
}

// Expects entry.velk with its output and exchange already made, as read_dll_block does. False
// means the model file ended; a number that cannot be read leaves the block at once with true,
// without the checks of the "end" line.
bool read_dll_input(command_file_type*& current, dll_entry_type& entry, multibody_model& model) {
    velk_dll_type& velk = *entry.velk;
    bool file_given = false;
    bool procedure_given = false;
    bool sizes_given = false;
    velk.output->sensors.clear();
    block_reader_state state;
    for (;;) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        const command_line_type& line = state.command;
        if (first == "filename") {
            velk.dll_file = state.word(2);
            file_given = true;
        } else if (first == "name") {
            entry.name = state.word(2);
        } else if (first == "dll_subroutine") {
            velk.procedure_name = state.word(2);
            procedure_given = true;
        } else if (first == "deltat") {
            if (!read_real(line, velk.deltat)) return true;
        } else if (first == "arraysizes") {
            std::array<std::int32_t, 2> sizes{};
            if (!read_counts(current, line, 2, 2, sizes.data())) return true;
            velk.n_to = sizes[0];
            velk.n_from = sizes[1];
            // The values sent come from the output list, so its capacity is the size of the array
            // sent, not of the one received.
            velk.output->dll_capacity = velk.n_to;
            sizes_given = true;
        } else if (first == "init_string") {
            velk.init_string = state.word(2);
        } else if (const auto sub_block = read_dll_sub_block(state, current, *velk.output, velk.exchange->actions,
                                                             velk.n_from, model)) {
            // The sub-block has been consumed by now, through its own end. A "begin" of another
            // kind gives an empty result instead and falls through to the unknown command message.
            if (!*sub_block) return false;
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            // Sizes read after the actions are checked here again.
            check_action_count(velk.n_from, velk.exchange->actions);
            // Missing input is reported but the entry is kept, and init_dlls will still process
            // it.
            if (file_given && procedure_given && sizes_given) {
                numerics::log("Dll input commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed DLL input commands present - error");
            }
            return true;
        } else {
            log_unknown_command(current);
        }
    }
}

// Works like read_dll_input, but with separate names and sizes for the init call and the update
// call. The update part is made here if the entry has none yet.
bool read_type2_dll_input(command_file_type*& current, dll_entry_type& entry, multibody_model& model) {
    type2_dll_type& type2 = *entry.type2;
    if (!type2.update) {
        type2.update = std::make_unique<type2_update_type>();
        type2.update->output = dll_output_list("type2_dll");
        type2.update->exchange = std::make_unique<dll_exchange_type>();
    }
    type2_update_type& update = *type2.update;
    update.output->data_format = "type2_dll";
    update.output->sensors.clear();
    bool file_given = false;
    bool sizes_given = false;
    // The init part comes into being with the first command that names it, whichever of the two
    // that is. Its mere presence makes init_type2_dll consider an init call, so it must not be
    // created for files without such commands.
    auto init_call = [&type2]() -> type2_init_type& {
        if (!type2.init) type2.init = std::make_unique<type2_init_type>();
        return *type2.init;
    };
    block_reader_state state;
    for (;;) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        const command_line_type& line = state.command;
        if (first == "filename") {
            type2.dll_file = state.word(2);
            file_given = true;
        } else if (first == "name") {
            entry.name = state.word(2);
        } else if (first == "deltat") {
            if (!read_real(line, update.deltat)) return true;
        } else if (first == "dll_subroutine_init") {
            init_call().procedure_name = state.word(2);
        } else if (first == "arraysizes_init") {
            std::array<std::int32_t, 2> sizes{};
            if (!read_counts(current, line, 2, 2, sizes.data())) return true;
            type2_init_type& init = init_call();
            init.n_in = sizes[0];
            init.n_out = sizes[1];
            // Assigning clears the array, so constants are kept only if they are read after this
            // line; a second arraysizes_init sets them back to 0.
            init.inputs.assign(static_cast<std::size_t>(init.n_in), 0.0);
            init.outputs.assign(static_cast<std::size_t>(init.n_out), 0.0);
            // A flag is needed because sizes of 0 are allowed, and an empty array would not show
            // whether the line was given.
            init.arrays_given = true;
        } else if (first == "dll_subroutine_update") {
            update.procedure_name = state.word(2);
        } else if (first == "arraysizes_update") {
            std::array<std::int32_t, 2> sizes{};
            if (!read_counts(current, line, 2, 2, sizes.data())) return true;
            update.n_send = sizes[0];
            update.n_recv = sizes[1];
            update.output->dll_capacity = update.n_send;
            sizes_given = true;
        } else if (first == "begin" && state.word(2) == "init") {
            // The pointer is null when no init command came before this block; the block is then
            // still read to its end, with its constants refused.
            if (!read_type2_init_block(current, type2.init.get())) return false;
        } else if (const auto sub_block = read_dll_sub_block(state, current, *update.output,
                                                             update.exchange->actions, update.n_recv, model)) {
            if (!*sub_block) return false;
        } else if (first.empty()) {
            continue;
        } else if (first == "end") {
            check_action_count(update.n_recv, update.exchange->actions);
            if (file_given && sizes_given) {
                numerics::log("Dll type2 input commands read with succes");
            } else {
                numerics::log("*** ERROR *** Not all needed DLL type2 input commands present - error");
            }
            return true;
        } else {
            log_unknown_command(current);
        }
    }
}

// Reads lines "constant index value" into the input array of the init call. The pointer is
// borrowed and may be null.
bool read_type2_init_block(command_file_type*& current, type2_init_type* init) {
    block_reader_state state;
    for (;;) {
        if (!state.next(current)) return false;
        const std::string& first = state.word(1);
        if (first.empty()) continue;
        if (first == "end") return true;
        if (first != "constant") {
            log_unknown_command(current);
            continue;
        }
        std::array<double, 2> values{};
        int status = 0;
        // Only the index must round to a whole number; the value in word 3 may be any real.
        refuse_unless_rounded(current, state.command, 2, whole_number::round, "constant index");
        read_command_parameters(state.command, 2, 2, values.data(), status);
        if (status == -1) return true;
        // The constants go into the input array that arraysizes_init made;
        // without it, or outside it, the line is refused.
        std::int32_t index = 0;
        // The order of the tests matters: the pointer is checked before it is used, and the
        // conversion sets index before its range is tested.
        if (init == nullptr || !init->arrays_given || !to_whole_number(values[0], whole_number::round, index) ||
            index < 1 || index > init->n_in) {
            log_command_line_error(current);
            continue;
        }
        // Indices in the file start at 1: with "constant 3 0.5" the third input, element 2,
        // becomes 0.5.
        init->inputs[static_cast<std::size_t>(index - 1)] = values[1];
    }
}

// Gives an untyped address, or null when the callers are to treat the procedure as absent. The
// callers cast it to the signature they expect, and nothing can check that the library's procedure
// really has it.
void* bind_dll_subroutine(void* handle, std::string_view name) {
    return numerics::get_dll_procedure(handle, std::string(numerics::trim_trailing_blanks(name)));
}

void init_dlls(multibody_model& model) {
    for (dll_entry_type& entry : model.dlls.entries) {
        // Makes repeated calls harmless to entries already opened: only entries added since are
        // initialised.
        if (entry.initialised) continue;
        const std::string kind(numerics::trim_trailing_blanks(entry.kind));
        if (kind == "velk_dll" && entry.velk) {
            // Set before the work is done, so an entry whose library fails to load is not tried
            // again.
            entry.initialised = true;
            init_external_dlls(*entry.velk, model.global_time_step);
        } else if (kind == "type2_dll" && entry.type2) {
            entry.initialised = true;
            init_type2_dll(*entry.type2, model.global_time_step);
        }
    }
}

// Opens the library, then binds the main, init and message procedures, whose names all derive from
// the main one. Only after that are the arrays sized. A missing procedure is logged and left null,
// and call_external_dll tests for that at each use.
void init_external_dlls(velk_dll_type& velk, double time_step) {
    numerics::log("Initialization of external DLLs");
    velk.steps_per_call = steps_per_call(velk.deltat, time_step);
    const std::string file(numerics::trim_trailing_blanks(velk.dll_file));
    velk.handle = open_dll(file);
    const std::string procedure(numerics::trim_trailing_blanks(velk.procedure_name));
    velk.procedure = reinterpret_cast<velk_dll_procedure>(bind_dll_subroutine(velk.handle, procedure));
    if (velk.procedure == nullptr) {
        numerics::log("*** ERROR *** The DLL subroutine", procedure, " could not be loaded - error!");
    }
    const std::string init_string(numerics::trim_trailing_blanks(velk.init_string));
    if (!init_string.empty()) {
        // For a main procedure "control" the library must export "control_init". Without an init
        // string the name is not even looked up.
        const std::string init_name = procedure + "_init";
        velk.init_procedure = reinterpret_cast<velk_dll_init_procedure>(bind_dll_subroutine(velk.handle, init_name));
        if (velk.init_procedure != nullptr) {
            numerics::log("DLL subroutine init called");
            // The whole field, blank-padded; plug-ins expect one less than the
            // trimmed length.
            std::array<char, controller_text_length> text{};
            text.fill(' ');
            std::copy_n(init_string.begin(), std::min(init_string.size(), text.size()), text.begin());
            // The text "abc" has length 3 and is passed as 2; a single character gives 0. Longer
            // texts are cut to the size of the field.
            const auto length = static_cast<std::int32_t>(std::min(init_string.size(), text.size()));
            velk.init_procedure(text.data(), std::max(length - 1, 0));
        } else {
            numerics::log("*** ERROR *** The DLL subroutine ", init_name, " could not be found - not used");
        }
    }
    const std::string message_name = procedure + "_message";
    velk.message_procedure =
        reinterpret_cast<velk_dll_message_procedure>(bind_dll_subroutine(velk.handle, message_name));
    // The message procedure is optional, so its absence is logged as information and not as an
    // error.
    if (velk.message_procedure == nullptr) {
        numerics::log("*** INFO *** The DLL subroutine ", message_name, " could not be loaded - bypassed!");
    }
    check_output_capacity(*velk.output);
    velk.output->dll_values.assign(static_cast<std::size_t>(std::max(velk.n_to, 0)), output_value_type{});
    velk.exchange->received_values.assign(static_cast<std::size_t>(std::max(velk.n_from, 0)), 0.0);
    // At least one element is kept even for a count of 0, so the DLL gets a usable address. The
    // exchange with this kind is in single precision, while received_values holds doubles.
    velk.values_sent.assign(static_cast<std::size_t>(std::max(velk.n_to, 1)), 0.0f);
    velk.values_returned.assign(static_cast<std::size_t>(std::max(velk.n_from, 1)), 0.0f);
}

// Makes the optional init call at once, with the constants read from the file, and then prepares
// the update call. The array sent is not sized here; call_type2_dll makes it at its first call.
void init_type2_dll(type2_dll_type& type2, double time_step) {
    numerics::log("Initialization of external type2 DLL");
    const std::string file(numerics::trim_trailing_blanks(type2.dll_file));
    type2.handle = open_dll(file);
    if (type2.init) {
        type2_init_type& init = *type2.init;
        const std::string name(numerics::trim_trailing_blanks(init.procedure_name));
        if (!init.arrays_given) {
            // The call needs the two arrays that only arraysizes_init makes.
            numerics::log("*** ERROR *** No arraysizes_init for DLL subroutine ", name, " - not used");
        } else {
            init.procedure = reinterpret_cast<type2_dll_procedure>(bind_dll_subroutine(type2.handle, name));
            if (init.procedure != nullptr) {
                numerics::log("DLL subroutine init ", name, " is called");
                // Cleared first so that the value logged below is 0, not a leftover, when the DLL
                // writes nothing.
                std::fill(init.outputs.begin(), init.outputs.end(), 0.0);
                // An empty array still gets an address.
                double none_in = 0.0;
                double none_out = 0.0;
                init.procedure(init.inputs.empty() ? &none_in : init.inputs.data(),
                               init.outputs.empty() ? &none_out : init.outputs.data());
                const std::string text = "In initialization call of " + file + " Output is";
                if (init.outputs.empty()) {
                    numerics::log(text);
                } else {
                    // Only the first output value is logged.
                    numerics::log(text, init.outputs.front());
                }
            } else {
                numerics::log("*** ERROR *** The DLL subroutine ", name, " could not be found - not used");
            }
        }
    } else {
        numerics::log("No initialization of DLL ", file);
    }
    // Without an update part there is nothing to call later, and update_dlls skips such an entry.
    if (!type2.update) return;
    type2_update_type& update = *type2.update;
    update.steps_per_call = steps_per_call(update.deltat, time_step);
    const std::string name(numerics::trim_trailing_blanks(update.procedure_name));
    update.procedure = reinterpret_cast<type2_dll_procedure>(bind_dll_subroutine(type2.handle, name));
    if (update.procedure == nullptr) {
        numerics::log("*** ERROR *** The DLL subroutine", name, " could not be loaded - error!");
    }
    check_output_capacity(*update.output);
    update.output->dll_values.assign(static_cast<std::size_t>(std::max(update.n_send, 0)), output_value_type{});
    update.exchange->received_values.assign(static_cast<std::size_t>(std::max(update.n_recv, 0)), 0.0);
}

// Calls the entries in list order, so actions of a later DLL are applied after those of an earlier
// one. The message buffer belongs to the list and is shared by all velk entries.
void update_dlls(const output_context& output, multibody_model& model, bool step_flag) {
    action_context context{model, output};
    for (dll_entry_type& entry : model.dlls.entries) {
        const std::string kind(numerics::trim_trailing_blanks(entry.kind));
        if (kind == "velk_dll" && entry.velk) {
            call_external_dll(*entry.velk, model.dlls.message_buffer, step_flag, context);
        } else if (kind == "type2_dll" && entry.type2 && entry.type2->update) {
            call_type2_dll(*entry.type2->update, step_flag, context);
        }
    }
}

// Does nothing between due calls: no output, no call and no actions. At a due call the order is
// output, send, receive, actions, message.
void call_external_dll(velk_dll_type& velk, std::array<char, controller_text_length>& message_buffer, bool step_flag,
                       action_context& context) {
    const double time = context.output.clock.time;
    if (!call_due(velk.first_call, velk.steps_per_call, velk.step_counter, velk.last_time, time)) return;
    velk.first_call = false;
    // Runs before the copy from dll_values below, so the values sent belong to this call. The
    // type2 kind does this differently.
    output_step(*velk.output, step_flag, context.output);
    // The arrays of the call (an entry not initialised gets them here).
    const auto n_to = static_cast<std::size_t>(std::max(velk.n_to, 0));
    const auto n_from = static_cast<std::size_t>(std::max(velk.n_from, 0));
    if (velk.values_sent.size() < std::max<std::size_t>(n_to, 1)) velk.values_sent.assign(std::max<std::size_t>(n_to, 1), 0.0f);
    if (velk.values_returned.size() < std::max<std::size_t>(n_from, 1))
        velk.values_returned.assign(std::max<std::size_t>(n_from, 1), 0.0f);
    std::vector<double>& received = velk.exchange->received_values;
    if (received.size() != n_from) received.assign(n_from, 0.0);
    const std::vector<output_value_type>& values = velk.output->dll_values;
    for (std::size_t i = 0; i < n_to; ++i) {
        // Places beyond the available values are sent as 0, so the DLL never sees leftovers from
        // an earlier call.
        velk.values_sent[i] = i < values.size() ? static_cast<float>(values[i].value) : 0.0f;
    }
    if (velk.procedure != nullptr) {
        // The DLL gets copies of the counts.
        std::int32_t to = velk.n_to;
        std::int32_t from = velk.n_from;
        velk.procedure(&to, velk.values_sent.data(), &from, velk.values_returned.data());
        // Copied only after a real call. Without a procedure the received values keep their
        // contents, 0 after initialisation, and the actions below are applied with those.
        for (std::size_t j = 0; j < n_from; ++j) received[j] = static_cast<double>(velk.values_returned[j]);
    }
    apply_actions(velk.exchange->actions, received, context);
    if (velk.message_procedure != nullptr) {
        // The buffer is handed over as the previous message call left it, whichever entry made
        // that call.
        velk.message_procedure(message_buffer.data(), static_cast<std::int32_t>(message_buffer.size()));
        // Trailing NULs become blanks, up to the last character written.
        for (std::size_t k = message_buffer.size(); k > 0 && message_buffer[k - 1] == '\0'; --k) {
            message_buffer[k - 1] = ' ';
        }
        const std::string text(
            numerics::trim_trailing_blanks(std::string_view(message_buffer.data(), message_buffer.size())));
        // A text of a single character is treated as no message.
        if (text.size() >= 2) numerics::log(text);
    }
}

// Differs from call_external_dll in two ways: the procedure is called only when step_flag is set,
// and the output step comes last. When step_flag is not set, a due call still applies the actions,
// with the values of the latest DLL call.
void call_type2_dll(type2_update_type& update, bool step_flag, action_context& context) {
    const double time = context.output.clock.time;
    if (!call_due(update.first_call, update.steps_per_call, update.step_counter, update.last_time, time)) return;
    // Later calls send what the output step at the end of the previous due call left in
    // dll_values. The first call has no predecessor, so the output step is run here once in
    // advance.
    if (update.first_call) output_step(*update.output, step_flag, context.output);
    update.first_call = false;
    // The flag, not the size, tells whether the array was made, since a capacity of 0 leaves it
    // empty for good.
    if (!update.sent_created) {
        update.values_sent.assign(static_cast<std::size_t>(std::max(update.output->dll_capacity, 0)), 0.0);
        update.sent_created = true;
    }
    std::vector<double>& received = update.exchange->received_values;
    const auto n_recv = static_cast<std::size_t>(std::max(update.n_recv, 0));
    if (received.size() != n_recv) received.assign(n_recv, 0.0);
    if (step_flag) {
        const std::vector<output_value_type>& values = update.output->dll_values;
        for (std::size_t i = 0; i < update.values_sent.size(); ++i) {
            update.values_sent[i] = i < values.size() ? values[i].value : 0.0;
        }
        if (update.procedure != nullptr) {
            double none_in = 0.0;
            double none_out = 0.0;
            // This signature carries no counts, so the DLL must itself know the sizes given in
            // arraysizes_update. It writes straight into the received values in double precision,
            // without the copy the velk kind needs.
            update.procedure(update.values_sent.empty() ? &none_in : update.values_sent.data(),
                             received.empty() ? &none_out : received.data());
        }
    }
    apply_actions(update.exchange->actions, received, context);
    // Comes after the actions and prepares the values for the next due call. Moving it before the
    // call would change which time the DLL sees.
    output_step(*update.output, step_flag, context.output);
}

// Entries stay in the list and keep their initialised mark, so a later init_dlls does not open
// them again.
void close_dlls(dll_list& list) {
    for (dll_entry_type& entry : list.entries) {
        const std::string kind(numerics::trim_trailing_blanks(entry.kind));
        if (kind == "velk_dll" && entry.velk) {
            close_external_dll(*entry.velk);
        } else if (kind == "type2_dll" && entry.type2) {
            close_type2_dll(*entry.type2);
        }
    }
}

void close_external_dll(velk_dll_type& velk) {
    numerics::log("Closing of external velk DLL");
    // The pointers lead into the library and would dangle after the unload, so they are cleared
    // first. A later call_external_dll then finds null and skips the procedures.
    velk.procedure = nullptr;
    velk.init_procedure = nullptr;
    velk.message_procedure = nullptr;
    numerics::unload_dll(velk.handle);
}

void close_type2_dll(type2_dll_type& type2) {
    numerics::log("Closing of external type2 DLL");
    // The init and update parts are both optional, so each is tested before its pointer is
    // cleared.
    if (type2.init) type2.init->procedure = nullptr;
    if (type2.update) type2.update->procedure = nullptr;
    numerics::unload_dll(type2.handle);
}

// Subtracts the nearest whole multiple of b, which leaves a result between -b/2 and b/2: with b =
// 360, 350 gives -10. Halves round away from zero, so 180 gives -180 and -180 gives 180. A b of 0
// gives a result that is not a number.
double centred_modulo(double a, double b) { return a - std::round(a / b) * b; }

}  // namespace multibody
