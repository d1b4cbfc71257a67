#pragma once
// Small linear models built by hand for the tests: every substructure gets
// bodies with elements of given lengths, and states 0..nop with identity
// relative triads and zero elongations (the records' defaults).
#include <initializer_list>
#include <vector>

#include "computation/model/linear_model.hpp"

namespace computation::testing {

// lengths[s][b] = element lengths of body b + 1 of substructure s + 1.
inline linear_model make_linear_model(const std::vector<std::vector<std::vector<double>>>& lengths, int nop = 0) {
    linear_model model;
    model.nop = nop;
    for (std::size_t s = 0; s < lengths.size() && s < 3; ++s) {
        substructure_type& sub = model.substructures[s];
        sub.nbodies = static_cast<std::int32_t>(lengths[s].size());
        sub.body.resize(lengths[s].size());
        sub.state.resize(static_cast<std::size_t>(nop) + 1);
        for (auto& state : sub.state) state.body.resize(lengths[s].size());
        for (std::size_t b = 0; b < lengths[s].size(); ++b) {
            body_type& body = sub.body[b];
            body.nelem = static_cast<std::int32_t>(lengths[s][b].size());
            body.element.resize(lengths[s][b].size());
            double s_curve = 0.0;
            for (std::size_t e = 0; e < lengths[s][b].size(); ++e) {
                body.element[e].length = lengths[s][b][e];
                s_curve += lengths[s][b][e];
                body.element[e].curve_s = s_curve;
            }
            for (auto& state : sub.state) state.body[b].element.resize(lengths[s][b].size());
        }
    }
    model.structural_matrices.resize(static_cast<std::size_t>(nop) + 1);
    return model;
}

}  // namespace computation::testing
