#pragma once
// Copies between the steady states of the linear model.
//
// The deflection state of an element is its first 43 reals: relative triad,
// elongation, the two nodes' angles, the two nodes' triads and the end node's
// previous triad.
#include <array>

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

// Keeps the states of point 0 of the three substructures as they were on
// construction and puts them back on destruction. A computation that uses
// point 0 as its work point (pitching it, deflecting it, loading it, moving
// its speeds) holds one for as long as it uses the point, so that the point
// ends as the translation left it on every way out (finished, cancelled,
// failed, thrown): undeflected, at its own pitch and speeds, unloaded, with
// positions, triads, chord systems and derivative tables of that state.
// Nothing else may hold references into point 0 across the guard's end.
class work_point_guard {
public:
    explicit work_point_guard(linear_model& model);
    ~work_point_guard();
    work_point_guard(const work_point_guard&) = delete;
    work_point_guard& operator=(const work_point_guard&) = delete;

private:
    linear_model& model_;
    std::array<steady_state_type, 3> saved_;
};

}  // namespace computation
