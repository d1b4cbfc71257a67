#pragma once
// The constraint sub-block of the structure block and the creation of all
// constraints of a model, kind after kind.
//
// Creation order: fix0, fix1 (the model file's, then the joints between the
// bodies of split main bodies), fix2, fix3, fix4, bearing1 .. bearing5, and
// the DLL constraints last, whatever the order of the sub-blocks in the file;
// within a kind in the order of the sub-blocks.
#include <cstdint>
#include <span>

#include "multibody/constraint/bearing_sensors.hpp"
#include "multibody/constraint/constraint_input.hpp"
#include "multibody/constraint/dll_constraint.hpp"
#include "multibody/constraint/named_variables.hpp"

namespace multibody {

struct command_file_type;
struct esys_list;
struct main_body_type;
struct structure_type;

// The constraint subsystem's data of one open model: the DLL constraint
// inputs (held apart from the structure block's constraint input), the word
// whose address the DLL init calls receive, and the two registries. Other
// records and the plug-ins hold addresses into it, so it lives in place for as
// long as the model is open; a new model starts with a new one.
struct constraint_model_data {
    dll_constraint_list dll_constraints;
    std::int32_t dll_status = 0;
    bearing_sensor_registry bearing_sensors;
    named_variable_registry named_variables;
};

// Reads the constraint sub-block (its "begin constraint" line already read)
// up to and including its "end" line, handing every inner sub-block to its
// kind's reader: fix and bearing records go to `constraint_input`, DLL records
// to `dll_constraints`. `main_bodies` are the main bodies read so far (for
// "last"). Returns false when the model file ended inside the sub-block
// (after the error line), true otherwise.
bool read_constraint_block(command_file_type*& current, constraint_input_type& constraint_input,
                           dll_constraint_list& dll_constraints, std::span<const main_body_type> main_bodies);

// Turns every input record into generic constraints of the structure, whose
// bodies are built and placed: the kinds in the order above, each kind's
// creator only when its list is not empty, the DLL creator always. The DLL
// constraints find their external systems in `external_systems` (none
// without it). Bearing sensors go to data.bearing_sensors. Stops the model
// (numerics::model_error) where a creator cannot find a body.
void create_constraints(structure_type& structure, std::span<const main_body_type> main_bodies,
                        constraint_input_type& constraint_input, constraint_model_data& data,
                        esys_list* external_systems = nullptr);

}  // namespace multibody
