#pragma once
// Model start-up: turns what open_main_command_file read into a ready
// multibody model - the structure with its bodies and constraints, the
// aerodynamic rotors and the wind, the links between the structure and the
// loads, every body's matrices and, last, the structure information files the
// structure block asked for.
//
// Everything it builds belongs to the model record it is given; a model that
// is opened again starts from an empty structure, new rotor blades and new
// links. Errors are logged by the routines called; an input error that leaves
// no usable model throws numerics::model_error (after its lines), which ends
// the open.
#include "multibody/model/multibody_model.hpp"
#include "multibody/topology/structure_info_files.hpp"

namespace multibody {

// init_structure, then init_aero_and_links. `clock` gives the instant written
// into the information files' headers. A failed allocation ends the open
// through stop_without_memory (master_reader.hpp).
void init_model(multibody_model& model, const info_file_clock& clock = local_clock);

// Newmark constants, external systems, the structure build (bodies placed,
// constraints created).
void init_structure(multibody_model& model);

// Animation file, constraint equation count, rotors, wind, controller DLLs, the links of the
// structure to the loads, body matrices, information files.
void init_aero_and_links(multibody_model& model, const info_file_clock& clock = local_clock);

// The hydro step of init_aero_and_links, for a model that has hydro blocks:
// "Creating link between structure and hydrodynamics", every body matrix made
// general (newmark symmetry 2, no band storage), the water frame and the
// sections placed, one link per hydro element over its main body's bodies,
// the link kinematics, then the added mass of every element whose
// `update_states` is on added to its bodies. Links of an earlier run are
// dropped first.
void init_hydro_links(multibody_model& model);

// The soil step of init_aero_and_links, for a model that has soil blocks:
// "Creating link between structure and soil", the sections placed, one link
// per soil element over its main body's bodies, the link kinematics, the
// sections' reference state, then every soil link's stiffness and damping
// couplings (with the newmark symmetry setting) added to its bodies'
// external matrices. Links of an earlier run are dropped first.
void init_soil_loads(multibody_model& model);

// The aerodrag step, for a model that has aerodrag blocks: "Creating link
// between structure and aerodrag", the sections placed with their drag
// coefficients and diameters, one link per aerodrag element and its
// kinematics. No coupling matrices.
void init_aerodrag_loads(multibody_model& model);

}  // namespace multibody
