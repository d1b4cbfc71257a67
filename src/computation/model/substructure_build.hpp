#pragma once
// The structural stages of the model translation: the three substructures
// with their bodies and elements and the undeformed states of point 0
// (stage 5), the concentrated masses on the elements (stage 7), the states
// of the operational points (stage 8) and the target logarithmic decrements
// (stage 10).
//
// Frames: T = diag(-1, 1, -1) turns the multibody global frame into the
// linear model's. A running frame M holds, in the linear model's global
// frame, the frame of the last element built; each relative orientation is
// taken against it: a body's against the end frame of the preceding body (a
// first body's after the substructure frame S), an element's against the
// preceding element of its body.
#include "computation/model/translation_context.hpp"

namespace computation {

// Stage 4: the records of the new model: three substructures, states
// 0..nop each, structural matrices 0..nop, head values of point 0 zero.
void create_model_records(translation_context& context);

// Stage 5. Fails on a substructure frame that is no rotation of the frame it
// starts from, a shaft not going upwind, a rotor y axis not going downwind,
// a bearing not along z, a shaft element that is not axisymmetric.
void build_substructures(translation_context& context);

// After stage 5: a warning for every main body of the structure that no
// substructure names and the linear model therefore leaves out, saying which
// main bodies of the substructures a constraint joins it to, if any. The
// rotor's other blades, and the bodies left out that join them to the rest
// (their hubs), are the blade the linear model repeats: no warning for them.
void warn_main_bodies_left_out(const translation_context& context);

// Stage 7 (after element_position_rotation of point 0). Fails on a mass at
// a node the main body does not have, and on shaft masses off the axis or
// not axisymmetric; warns once per mass on the rotor.
void place_concentrated_masses(translation_context& context);

// Stage 8: points 1..nop start as copies of point 0, the blade (the rotor's
// last body) turned about its z axis by the point's pitch.
void create_operational_point_states(translation_context& context);

// Stage 10: every body of a substructure gets its definition's log
// decrements; a body with any has damping_matrix (6 nelem square) and
// waits for the damping tuning.
void copy_log_decrements(translation_context& context);

}  // namespace computation
