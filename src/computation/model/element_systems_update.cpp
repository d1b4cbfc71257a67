#include "computation/model/element_systems_update.hpp"

#include <cmath>
#include <cstddef>

#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {

using Eigen::Matrix3d;
using Eigen::Vector3d;

namespace {

// One Newton step of the polar decomposition, R (3 I - R^T R) / 2: the nearest
// rotation to first order. The triads below are products carried from
// increment to increment; without it their rounding drifts away from a
// rotation by about ten machine epsilons per increment.
void keep_orthonormal(Matrix3d& r) { r = 0.5 * r * (3.0 * Matrix3d::Identity() - r.transpose() * r); }

}  // namespace

Matrix3d update_element_deflection(double length, const Vector3d& u, const Vector3d& r, element_state_type& es) {
    // New chord in the old element frame.
    const double z = length + es.elongation + u(2);
    const double chord = std::sqrt(u(0) * u(0) + u(1) * u(1) + z * z);
    Matrix3d e = Matrix3d::Zero();
    e.col(2) = Vector3d(u(0), u(1), z) / chord;
    es.elongation = chord - length;

    const Matrix3d turned_node2 = numerics::t_matrix(r) * es.node2_triad;
    numerics::mean_element_system_from_triads(es.node1_triad, turned_node2, e);

    es.node1_triad = e.transpose() * es.node1_triad;
    keep_orthonormal(es.node1_triad);
    es.node1_angles = numerics::m2ea_xyz(es.node1_triad);
    es.previous_node2_triad = es.node2_triad;
    es.node2_triad = e.transpose() * turned_node2;
    keep_orthonormal(es.node2_triad);
    es.node2_angles = numerics::m2ea_xyz(es.node2_triad);
    return e;
}

void update_element_systems_and_states(linear_model& model, int isub, int iop,
                                       const Eigen::Ref<const Eigen::VectorXd>& dq) {
    const substructure_type& sub = model.substructure(isub);
    steady_state_type& state = model.substructure(isub).state[static_cast<std::size_t>(iop)];
    for (std::size_t b = 0; b < sub.body.size(); ++b) {
        const body_type& body = sub.body[b];
        body_state_type& bs = state.body[b];
        for (std::size_t e = 0; e < body.element.size(); ++e) {
            const element_type& element = body.element[e];
            element_state_type& es = bs.element[e];
            const Eigen::Index k = element.dof[0] - sub.first_dof;
            const Matrix3d turn = update_element_deflection(element.length, dq.segment<3>(k), dq.segment<3>(k + 3), es);
            if (e == 0) {
                es.relative_triad = es.relative_triad * turn;
            } else {
                // The turn of the node shared with the preceding element, in
                // that element's updated frame.
                const element_state_type& pv = bs.element[e - 1];
                const Matrix3d shared = pv.node2_triad * pv.previous_node2_triad.transpose();
                es.relative_triad = shared * es.relative_triad * turn;
            }
            keep_orthonormal(es.relative_triad);
        }
    }
    element_position_rotation(model, iop);
    element_position_rotation_derivatives(model, iop);
}

}  // namespace computation
