#pragma once
// The controller DLLs of a model's dll block: one entry per velk_dll or
// type2_dll sub-block, in file order.
//
// The records sit with the output sets because every DLL owns an output list
// (the sensors whose values it is sent) and the "dll" output sensors read the
// arrays exchanged with the DLLs. The routines that read, initialise, call and
// close the DLLs are in multibody/model/controller_dlls.hpp.
//
// Storage never moves: the list is a deque and every record, output list and
// exchange is held by unique_ptr, because the per-step calls hand the arrays
// to the plug-in by address. Array indices: element i of a 1-based array of
// the DLL interface is [i - 1].
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "multibody/external/action_list.hpp"
#include "multibody/external/controller_dll_interface.hpp"
#include "multibody/output/output_sets.hpp"

namespace multibody {

inline constexpr std::size_t controller_text_length = 256;  // file, procedure and init-string fields

// A velk_dll: one procedure called with single-precision arrays.
struct velk_dll_type {
    bool first_call = true;          // cleared by the first per-step call
    std::string dll_file;            // `filename`
    std::string init_string;         // `init_string`; blank: no init call
    std::string procedure_name;      // `dll_subroutine`
    double deltat = 0.0;             // simulation time between calls [s]; 0: every step
    std::int32_t steps_per_call = 1; // nint(deltat / time step), set at initialisation
    std::int32_t step_counter = -1;  // new times since the last call
    double last_time = 0.0;          // time at which the counter last advanced [s]
    std::int32_t n_to = 0;           // values sent (first `arraysizes` value)
    std::int32_t n_from = 0;         // values received (second `arraysizes` value)
    std::unique_ptr<output_block_type> output;      // data format "velk_dll"
    std::unique_ptr<dll_exchange_type> exchange;    // received values and actions
    void* handle = nullptr;
    velk_dll_procedure procedure = nullptr;
    velk_dll_init_procedure init_procedure = nullptr;
    velk_dll_message_procedure message_procedure = nullptr;
    // Work arrays of the call (sized at initialisation, at least one element
    // each so that an empty array still has an address).
    std::vector<float> values_sent;
    std::vector<float> values_returned;
};

// The init call of a type2_dll.
struct type2_init_type {
    std::string procedure_name = "Initialize";  // `dll_subroutine_init`
    type2_dll_procedure procedure = nullptr;
    std::int32_t n_in = 0;                       // first `arraysizes_init` value
    std::int32_t n_out = 0;                      // second `arraysizes_init` value
    bool arrays_given = false;                   // `arraysizes_init` created the arrays
    std::vector<double> inputs;                  // set by the `constant` lines
    std::vector<double> outputs;                 // filled by the DLL at the init call
};

// The update call of a type2_dll.
struct type2_update_type {
    std::string procedure_name = "Update";      // `dll_subroutine_update`
    type2_dll_procedure procedure = nullptr;
    bool first_call = true;
    double deltat = 0.0;
    std::int32_t steps_per_call = 1;
    std::int32_t step_counter = -1;
    double last_time = 0.0;
    std::int32_t n_send = 0;                     // first `arraysizes_update` value
    std::int32_t n_recv = 0;                     // second `arraysizes_update` value
    std::unique_ptr<output_block_type> output;   // data format "type2_dll"
    std::unique_ptr<dll_exchange_type> exchange;
    // The values passed at the last call; created by the first per-step call
    // with one element per value of the output list's capacity.
    std::vector<double> values_sent;
    bool sent_created = false;
};

// A type2_dll: an init and an update procedure with double-precision arrays.
struct type2_dll_type {
    std::string dll_file;
    std::unique_ptr<type2_init_type> init;      // created by `dll_subroutine_init` or `arraysizes_init`
    std::unique_ptr<type2_update_type> update;  // created when the sub-block is read
    void* handle = nullptr;
};

struct dll_entry_type {
    std::string name;   // `name` of the sub-block; blank by default
    std::string kind;   // "velk_dll" or "type2_dll"
    std::unique_ptr<velk_dll_type> velk;
    std::unique_ptr<type2_dll_type> type2;
    bool initialised = false;  // an entry is initialised once
};

struct dll_list {
    std::deque<dll_entry_type> entries;
    // The one message buffer of all velk_dll entries: 256 NULs at the start and
    // never cleared between calls (plug-ins may rely on its last content).
    std::array<char, controller_text_length> message_buffer{};

    std::int32_t count() const { return static_cast<std::int32_t>(entries.size()); }
    dll_entry_type& entry(int i) { return entries[static_cast<std::size_t>(i - 1)]; }
    const dll_entry_type& entry(int i) const { return entries[static_cast<std::size_t>(i - 1)]; }
};

// The position (1-based) of the first entry whose name, trailing blanks
// removed, equals `name` (exact letters); -1 when none does.
std::int32_t find_dll_by_name(const dll_list& list, std::string_view name);

}  // namespace multibody
