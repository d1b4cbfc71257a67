#include "computation/model/model_kinematics.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/misc_mat_fcn.hpp"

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

element_deflection steady_state_nodal_dofs(const element_state_type& es) {
    element_deflection q;
    q << es.node1_angles, 0.0, 0.0, es.elongation, es.node2_angles;
    return q;
}

void steady_state_deflection(const element_shape_matrix& n, double z, const element_deflection& q,
                             Eigen::Matrix<double, 6, 1>& d, matrix3& r, Eigen::Matrix<double, 6, 6>& nq) {
    d = n * q;
    // z is the point's axial position on the stretched element, (L + Delta)
    // times its relative position: it already holds the elongation's share,
    // which the axial row of N carries again (column 6, the end node's axial
    // displacement). Counted twice, a point would move twice as far as the
    // element stretches and the end node would lie at L + 2 Delta.
    d(2) += z - n(2, 5) * q(5);
    r = numerics::t_matrix(d.tail<3>());
    nq = n.rightCols<6>();
}

namespace {

// The blade's sections and the aerodynamic points of its body at iop; null
// when the rotor's last body has none.
struct blade_points {
    const body_aero_type* aero = nullptr;
    const body_type* body = nullptr;
    body_state_type* state = nullptr;
    std::vector<aero_point_type>* points = nullptr;
};

blade_points blade_points_at(linear_model& model, int iop) {
    substructure_type& rotor = model.substructure(3);
    if (rotor.body.empty() || rotor.body_aero.size() != rotor.body.size()) return {};
    const std::size_t last = rotor.body.size() - 1;
    steady_state_type& state = rotor.state[static_cast<std::size_t>(iop)];
    if (state.aero_points.size() <= last) return {};
    return {&rotor.body_aero[last], &rotor.body[last], &state.body[last], &state.aero_points[last]};
}

}  // namespace

void update_chord_systems(linear_model& model, int iop) {
    const blade_points blade = blade_points_at(model, iop);
    if (blade.aero == nullptr) return;
    const std::size_t n = std::min(blade.aero->section.size(), blade.points->size());
    for (std::size_t i = 0; i < n; ++i) {
        const body_aero_section_type& section = blade.aero->section[i];
        const auto e = static_cast<std::size_t>(section.element - 1);
        const element_state_type& es = blade.state->element[e];
        const double length = blade.body->element[e].length;
        const element_deflection q = steady_state_nodal_dofs(es);
        Eigen::Matrix<double, 6, 1> d;
        matrix3 r;
        Eigen::Matrix<double, 6, 6> nq;
        steady_state_deflection(section.shape, (length + es.elongation) * section.zrel, q, d, r, nq);
        aero_point_type& point = (*blade.points)[i];
        point.chord_position_local = d.head<3>() + r * vector3(section.chord_point(0), section.chord_point(1), 0.0);
        point.chord_triad_local = r * section.section_triad;
    }
    chord_position_rotation(model, iop);
}

void chord_position_rotation(linear_model& model, int iop) {
    const blade_points blade = blade_points_at(model, iop);
    if (blade.aero == nullptr) return;
    const std::size_t n = std::min(blade.aero->section.size(), blade.points->size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto e = static_cast<std::size_t>(blade.aero->section[i].element - 1);
        const element_state_type& es = blade.state->element[e];
        aero_point_type& point = (*blade.points)[i];
        point.chord_position = es.position + es.triad * point.chord_position_local;
        point.chord_triad = es.triad * point.chord_triad_local;
    }
}

}  // namespace computation
