#pragma once
// The model translation: turns an opened and started multibody model into
// the linear model of three substructures (tower and nacelle, shaft, one
// blade) with the undeformed state of every operational point, bearings,
// numbered DOFs and counts.
//
// Stages, in order (each a routine of its own):
//   1 banner; 2 one base orientation; 3 three substructure definitions;
//   4 records; 5 substructures, bodies, bearings and elements; 6 positions
//   of point 0; 7 concentrated masses; 8 operational points; 9 DOF
//   numbering and map; 10 target log decrements; 11 one aerodynamic rotor;
//   12 blade-instance counts, then the blade's aerodynamic sections;
//   13 rotor operating points and element lists; 14 aerodynamic index of
//   the DOF map and node tables; 15 external systems, ground fixation,
//   work storage, external-system selections, bearing roles; 16 sensors;
//   17 controller wiring; 18 dimension summary.
#include <memory>

#include "computation/model/translation_context.hpp"

namespace computation {

// The log's first line of a translation.
inline constexpr const char* translation_banner = "******************* Korvalin2 output *******************";

// Runs every stage on a new linear model, calling `services` for the shape
// functions and the flap gradients. Returns it when all stages pass;
// otherwise the failing stage's one error line is in the log and no model
// is returned (nothing half-built can be installed; the next open starts
// from scratch). Values the model file gave are not changed. Runs on the
// GUI thread with no worker alive.
std::unique_ptr<linear_model> velk2_model_translation(multibody::multibody_model& model,
                                                      const operational_point_table& points,
                                                      multibody::analysis_settings& settings,
                                                      const translation_services& services = {});

// The stages the driver runs inline, for the tests of their failures.
void check_base_orientation(const multibody::multibody_model& model);       // stage 2
void check_substructure_definitions(const multibody::multibody_model& model);  // stage 3
const multibody::aero_rotor_type& single_aero_rotor(const multibody::multibody_model& model);  // stage 11

}  // namespace computation
