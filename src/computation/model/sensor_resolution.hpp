#pragma once
// The model outputs (sensors) and model inputs that the controller
// sub-block of the korvalin2 block names, resolved against the linear model:
// the substructure, body, bearing or element each refers to, the
// multi-blade code of its word (0 no or collective, 1 cosine, 2 sine), the
// normalised frame word, the scale factor of bearing outputs and the DOF of
// external forces and moments; then the counts ndim_y and ndim_u.
//
// Names are compared trimmed and exactly; every substructure, body and
// bearing is searched and a later match replaces an earlier one. The words
// as read stay as they are; the translation writes only the fields the
// reader leaves for it.
#include <string>

#include "computation/model/translation_context.hpp"

namespace computation {

// 0 for "no" and "collective", 1 for "cosine", 2 for "sine", -1 otherwise.
int multiblade_code_of(const std::string& word);

// The factor from radians (rad/s) to the unit of a bearing output of
// quantity 1..5 and component 1 (angle) or 2 (speed); 0 for a quantity
// outside 1..5. 180/pi gives degrees, 30/pi rpm.
double bearing_output_scale(int quantity, int component);

// Drops the flap input lines (the model has no flap sections to take them):
// no flap channel is left, and the lines kept are numbered 1..n again in
// their order, so that their input numbers stay columns of the input
// matrices.
void drop_flap_inputs(multibody::controller_input_channels& channels);

// Stage 16. Fails at the first record that names nothing of the model, has
// a wrong multi-blade word or quantity, or addresses an element, node,
// component or flap section the model does not have; and when the controller's operational-data file declares
// other input or output counts than the model has.
void resolve_sensors(translation_context& context);

}  // namespace computation
