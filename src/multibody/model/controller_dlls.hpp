#pragma once
// The controller DLLs of the dll block: reading the block and its velk_dll and
// type2_dll sub-blocks, initialising every DLL when the model opens (loading
// it, binding its procedures, the init call), the per-step calls of the
// time stepping and the closing (unloading).
//
// Scheduling of the per-step calls. The caller passes the current simulation
// time through the output context's clock. A DLL with `deltat` d at the time
// step dt is called every n = nint(d / dt) new times (n = 1 when d is 0, dt
// is 0 or n would be below 1): at the first call, then whenever its step
// counter, advanced once per new time, wraps to 0 - at the 1st, (n+1)th,
// (2n+1)th ... new time; a further call at the time of a call is made again.
//
// Stops (numerics::model_error after the message lines): more actions than
// values returned ("*** ERROR *** More sensors in action list than possible
// due to array size of input vector", checked after the actions sub-block
// and again at the sub-block's end); an output list with more channels than
// values sent ("*** ERROR *** Too many sensors in DLL outvec compared to array
// size", at initialisation).
#include <array>
#include <cstdint>
#include <string_view>

#include "multibody/command/command_reader.hpp"
#include "multibody/model/controller_actions.hpp"
#include "multibody/model/multibody_model.hpp"
#include "multibody/output/dll_list.hpp"

namespace multibody {

// Largest count a sub-block accepts for its array sizes (and an action for
// its number of values); a larger or a negative one is refused like an
// unreadable number.
inline constexpr std::int32_t max_dll_array_size = 1000000;

// Reads the dll block, from the line after its begin line up to its "end"
// line ("DLL commands read with succes"), appending one entry per sub-block.
// False when the model file ended inside the block.
bool read_dll_block(command_file_type*& current, multibody_model& model);

// Appends a default entry (blank name and kind, no records).
dll_entry_type& append_dll_entry(dll_list& list);

// The velk_dll sub-block into the entry's name and velk record; the type2_dll
// sub-block into its name and type2 record; the init sub-block of a type2_dll
// into its init record (null: none yet). A number that cannot be read ends the
// sub-block at once (true is returned: the rest is left to the caller). False
// when the model file ended inside the sub-block.
bool read_dll_input(command_file_type*& current, dll_entry_type& entry, multibody_model& model);
bool read_type2_dll_input(command_file_type*& current, dll_entry_type& entry, multibody_model& model);
bool read_type2_init_block(command_file_type*& current, type2_init_type* init);

// Once per model open, after the wind: every entry not initialised yet, in
// list order, by its kind, with the model's time step.
void init_dlls(multibody_model& model);
void init_external_dlls(velk_dll_type& velk, double time_step);
void init_type2_dll(type2_dll_type& type2, double time_step);

// One step of every entry in list order; the step flag goes to the output
// steps of the DLLs' output lists, and a type2_dll calls its DLL only when it
// is true.
void update_dlls(const output_context& output, multibody_model& model, bool step_flag);
void call_external_dll(velk_dll_type& velk, std::array<char, controller_text_length>& message_buffer, bool step_flag,
                       action_context& context);
void call_type2_dll(type2_update_type& update, bool step_flag, action_context& context);

// Unloads every DLL ("Closing of external velk DLL" / "... type2 DLL") and
// drops its handle and bound procedures.
void close_dlls(dll_list& list);
void close_external_dll(velk_dll_type& velk);
void close_type2_dll(type2_dll_type& type2);

// The address of the procedure `name` (trailing blanks removed) of a loaded
// DLL; null when it has none or the handle is null.
void* bind_dll_subroutine(void* handle, std::string_view name);

// a - nint(a / b) b: for b > 0 a value in [-b/2, b/2].
double centred_modulo(double a, double b);

}  // namespace multibody
