#pragma once
// Copies between the steady states of the linear model.
//
// The deflection state of an element is its first 43 reals: relative triad,
// elongation, the two nodes' angles, the two nodes' triads and the end node's
// previous triad.
#include "computation/model/linear_model.hpp"

namespace computation {

// dst := a fresh copy of src's geometry and deflection for substructure
// `sub` (its body and element counts): the head values, and per body its
// relative triad, triad and position, per element the 43 state reals, triad
// and position. Every other field of dst (rotor fields, results, motion
// matrices, aerodynamic points, derivative tables) keeps the default record's
// value.
void copy_steady_state(steady_state_type& dst, const steady_state_type& src, const substructure_type& sub);

// Copies the 43 state reals of every element of `src` into `dst` (note the
// order: source first); everything else of dst stays. Both states belong to
// substructure `sub` and have its sizes.
void copy_element_states(const steady_state_type& src, steady_state_type& dst, const substructure_type& sub);

}  // namespace computation
