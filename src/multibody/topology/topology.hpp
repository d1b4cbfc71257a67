#pragma once
// The structure block (`new_kmf_structure`) of the model file and the record
// it fills: the main bodies, the orientation chain that places them, the
// constraint input that joins them, and the names of the structure
// information files to write after the build.
//
// Order rules of the block: `main_body` sub-blocks come before every
// `orientation` and `constraint` sub-block, `orientation` sub-blocks before
// every `constraint` sub-block; `ext_sys` sub-blocks and the file-name
// commands may stand anywhere.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "multibody/body/main_body.hpp"
#include "multibody/constraint/dll_constraint.hpp"
#include "multibody/topology/orientation.hpp"

namespace multibody {

struct command_file_type;
struct esys_list;
// The constraint input (ten lists, fix0 to fix4 and bearing1 to bearing5) is
// defined with its element records by the constraint subsystem; the topology
// record holds it through a shared pointer so that it needs no definition here.
struct constraint_input_type;

struct topology_type {
    std::int32_t n_main_bodies = 0;
    std::vector<main_body_type> main_bodies;  // in the order of their sub-blocks
    // Created by the first `orientation` sub-block, or by the build when it
    // chains the bodies of one main body.
    std::unique_ptr<orientation_input_type> orientation_input;
    // Created by the first `constraint` sub-block, or by the build when it
    // joins the bodies of one main body.
    std::shared_ptr<constraint_input_type> constraint_input;
    bool beam_output_requested = false;
    std::string beam_output_file;
    bool body_output_requested = false;
    std::string body_output_file;
    bool struct_inertia_output_requested = false;
    std::string struct_inertia_output_file;
    bool body_eigenanalysis_requested = false;
    std::string body_eigenanalysis_file;
    bool constraint_output_requested = false;
    std::string constraint_output_file;
    // Stored request of a structure eigenanalysis; nothing is written for it.
    bool structure_eigenanalysis_requested = false;
    std::string structure_eigenanalysis_file;
    bool structure_eigenanalysis_flag = true;
};

// Appends one main body with its defaults; the new main body is the last
// element. References to main bodies do not survive an append.
void append_main_body(topology_type& topology);

// Reads the structure block (its "begin new_kmf_structure" line already read)
// up to and including its "end" line into `topology_record`, replacing a record
// left by an earlier structure block (reported). Its ext_sys sub-blocks go to
// `external_systems`, the DLL constraints of its constraint sub-blocks to
// `dll_constraints`. Returns 0 when the block was read, -1 when a command
// failed (the rest of the block is then left to the caller) or the model file
// ended inside the block. A main-body name that matches no main body stops the
// program (numerics::model_error), and so does a main body whose name an
// earlier main body of the block has ("*** ERROR *** Main body <name> is given
// twice in the structure, ..." with the lines of both sub-blocks). The model
// record's overload (in
// multibody/model/master_reader.hpp) hands over the model's members.
int read_topology(command_file_type*& current, std::unique_ptr<topology_type>& topology_record,
                  esys_list& external_systems, dll_constraint_list& dll_constraints);

// The main body called `name` among the topology's main bodies (see
// find_main_body in main_body_lookup.hpp for the message when there is none).
main_body_type& find_main_body(topology_type& topology, std::string_view name);

// Start-up: when the model file had a structure block, hands the structure
// record and the topology record to the structure build, `build_structure`
// of the structure record's own module (found by argument-dependent lookup
// with the record's type); otherwise does nothing.
template <class Structure>
void init_structure_topology(Structure& structure, const std::unique_ptr<topology_type>& topology) {
    if (topology) build_structure(structure, *topology);
}

}  // namespace multibody
