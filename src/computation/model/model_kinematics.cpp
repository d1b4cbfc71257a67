#include "computation/model/model_kinematics.hpp"

#include <cmath>

namespace computation {

void element_position_rotation(linear_model& model, int iop) {
    const auto point = static_cast<std::size_t>(iop);
    matrix3 running = matrix3::Identity();
    const element_state_type* last_element = nullptr;
    const element_type* last_element_record = nullptr;
    for (int s = 1; s <= 3; ++s) {
        substructure_type& sub = model.substructure(s);
        // The preceding substructure's end triad, in its own coordinates:
        // the chain is not multiplied over all substructures.
        sub.triad = running * sub.relative_triad;
        running.setIdentity();
        vector3 position = vector3::Zero();
        steady_state_type& state = sub.state[point];
        last_element = nullptr;
        for (std::size_t b = 0; b < sub.body.size(); ++b) {
            body_state_type& body_state = state.body[b];
            body_state.position = position;
            body_state.triad = running * body_state.relative_triad;
            running = body_state.triad;
            const body_type& body = sub.body[b];
            for (std::size_t e = 0; e < body.element.size(); ++e) {
                element_state_type& es = body_state.element[e];
                es.position = position;
                es.triad = running * es.relative_triad;
                running = es.triad;
                position += (body.element[e].length + es.elongation) * running.col(2);
                // The next body (and the next substructure) hangs on the end
                // node's cross-section, as the next element of a body does
                // through its relative triad: its deflected triad turns them.
                if (e + 1 == body.element.size()) running = es.triad * es.node2_triad;
                last_element = &es;
                last_element_record = &body.element[e];
            }
        }
    }
    // The tip from the last element of the rotor's last body.
    const substructure_type& rotor = model.substructure(3);
    if (rotor.body.empty() || rotor.body.back().element.empty() || last_element == nullptr) return;
    steady_state_type& rotor_state = model.substructure(3).state[point];
    const vector3 tip = last_element->position +
                        last_element->triad * vector3(0.0, 0.0, last_element_record->length + last_element->elongation);
    rotor_state.tip_position = tip;
    rotor_state.rotor_radius = std::sqrt(tip.x() * tip.x() + tip.z() * tip.z());
}

}  // namespace computation
