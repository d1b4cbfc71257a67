/*
 * Moves geometry and deflections between the steady states of a substructure in two ways: one
 * rebuilds the destination from defaults, the other writes into a destination already sized. Both
 * go through one helper for the deflection fields, so a field added there reaches both. The guard
 * takes whole records by copy on entry and gives them back by swap on exit.
 */
#include "computation/model/steady_state_copy.hpp"

#include <utility>

namespace computation {

namespace {

void copy_deflection(element_state_type& dst, const element_state_type& src) {
    dst.relative_triad = src.relative_triad;
    dst.elongation = src.elongation;
    dst.node1_angles = src.node1_angles;
    dst.node2_angles = src.node2_angles;
    dst.node1_triad = src.node1_triad;
    dst.node2_triad = src.node2_triad;
    dst.previous_node2_triad = src.previous_node2_triad;
}

}  // namespace

void copy_steady_state(steady_state_type& dst, const steady_state_type& src, const substructure_type& sub) {
    // The reset runs before anything is read from src, so dst and src must be different records,
    // or the state would be lost.
    dst = steady_state_type{};
    dst.head_values = src.head_values;
    dst.body.resize(sub.body.size());
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        body_state_type& to = dst.body[b];
        const body_state_type& from = src.body[b];
        to.relative_triad = from.relative_triad;
        to.triad = from.triad;
        to.position = from.position;
        to.element.resize(sub.body[b].element.size());
        for (std::size_t e = 0; e < to.element.size(); ++e) {
            copy_deflection(to.element[e], from.element[e]);
            to.element[e].triad = from.element[e].triad;
            to.element[e].position = from.element[e].position;
        }
    }
}

void copy_element_states(const steady_state_type& src, steady_state_type& dst, const substructure_type& sub) {
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        for (std::size_t e = 0; e < sub.body[b].element.size(); ++e) {
            copy_deflection(dst.body[b].element[e], src.body[b].element[e]);
        }
    }
}

work_point_guard::work_point_guard(linear_model& model) : model_(model) {
    for (std::size_t s = 0; s < saved_.size(); ++s) {
        const substructure_type& sub = model.substructures[s];
        // An empty state list has no front() to read. The destructor repeats the test, so a list
        // must not change between empty and filled while the guard lives.
        if (!sub.state.empty()) saved_[s] = sub.state.front();
    }
}

work_point_guard::~work_point_guard() {
    // A swap moves no element and allocates nothing: the copy taken on entry
    // becomes point 0 again.
    for (std::size_t s = 0; s < saved_.size(); ++s) {
        substructure_type& sub = model_.substructures[s];
        if (!sub.state.empty()) std::swap(sub.state.front(), saved_[s]);
    }
}

}  // namespace computation
