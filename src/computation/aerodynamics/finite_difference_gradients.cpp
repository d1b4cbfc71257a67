#include "computation/aerodynamics/finite_difference_gradients.hpp"

#include <numbers>

#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/steady_state_copy.hpp"
#include "numerics/misc_mat_fcn.hpp"

namespace computation {

namespace {

// Puts every body of the rotor at point op to its undeflected state as the
// translation built it: the body frames of the records (the blade's turned to
// the pitch) and the elements without deflection. The hub bodies deflect with
// the blade in a steady state, so they are reset too; no kinematics.
void reset_rotor_bodies(linear_model& model, int op, double pitch) {
    substructure_type& rotor = model.substructure(3);
    std::vector<body_state_type>& bodies = rotor.state.at(static_cast<std::size_t>(op)).body;
    const std::size_t nbodies = std::min(rotor.body.size(), bodies.size());
    for (std::size_t b = 0; b < nbodies; ++b) {
        const body_type& body = rotor.body[b];
        body_state_type& body_state = bodies[b];
        body_state.relative_triad = body.relative_triad;
        if (b + 1 == rotor.body.size()) body_state.relative_triad *= numerics::rot3_matrix(pitch);
        const std::size_t nelem = std::min(body.element.size(), body_state.element.size());
        for (std::size_t e = 0; e < nelem; ++e) {
            element_state_type& es = body_state.element[e];
            es.relative_triad = body.element[e].relative_triad;
            es.elongation = 0.0;
            es.node1_angles.setZero();
            es.node2_angles.setZero();
            es.node1_triad.setIdentity();
            es.node2_triad.setIdentity();
            es.previous_node2_triad.setIdentity();
        }
    }
}

// The rotor of point op undeflected, its blade at the pitch, with the
// kinematics of that state.
void reset_point(linear_model& model, int op, double pitch) {
    reset_rotor_bodies(model, op, pitch);
    element_position_rotation(model, op);
    // The first deflection step and the steady forces read the derivative
    // tables: they must be those of the new pitch, not of an earlier one.
    element_position_rotation_derivatives(model, op);
    // The chord systems follow the reset elements (their element-frame values
    // too), so nothing of an earlier deflection stays on the point.
    update_chord_systems(model, op);
}

}  // namespace

void reset_work_point(linear_model& model, double pitch) { reset_point(model, 0, pitch); }

void reset_steady_state_start(linear_model& model, int op, bool deflection) {
    steady_state_type& state = model.substructure(3).state.at(static_cast<std::size_t>(op));
    if (deflection) reset_point(model, op, state.pitch);
    for (std::vector<aero_point_type>& points : state.aero_points) {
        for (aero_point_type& point : points) {
            point.a = 0.0;
            point.a_tan = 0.0;
        }
    }
}

steady_state_outcome solve_work_point(linear_model& model, double wind_speed, double rotor_speed, double pitch,
                                      double tip_radius, const steady_state_run& run) {
    steady_state_type& work = model.substructure(3).state.at(0);
    work.wind_speed = wind_speed;
    work.rotor_speed = rotor_speed;
    reset_work_point(model, pitch);
    // The kinematics recompute the tip; the solution sees the radius held.
    work.rotor_radius = tip_radius;
    return compute_steadystate_solution(model, 0, run);
}

steady_state_outcome compute_dc_gradients(linear_model& model, int op, const steady_state_run& run) {
    substructure_type& rotor = model.substructure(3);
    // Point 0 is the scratch of the six solves; it ends as it was.
    const work_point_guard work_point(model);
    const steady_state_type& point = rotor.state.at(static_cast<std::size_t>(op));
    const double v = point.wind_speed;
    const double omega = point.rotor_speed;
    const double theta = point.pitch;
    const double r0 = rotor.state.at(0).rotor_radius;

    constexpr double pi = std::numbers::pi;
    const double h_v = 0.2;
    const double h_omega = 0.2 * 2.0 * pi / 60.0;
    const double h_theta = 0.5 * pi / 180.0;

    // Torque and thrust at (V, Omega, theta) + s h/2 along one input.
    bool cancelled = false;
    const auto difference = [&](double dv, double domega, double dtheta, double h) {
        double q[2] = {0.0, 0.0};
        double t[2] = {0.0, 0.0};
        for (int i = 0; i < 2 && !cancelled; ++i) {
            const double s = i == 0 ? -0.5 : 0.5;
            if (solve_work_point(model, v + s * dv, omega + s * domega, theta + s * dtheta, r0, run) ==
                steady_state_outcome::cancelled) {
                cancelled = true;
            }
            const steady_state_type& work = rotor.state.at(0);
            q[i] = work.aero_torque;
            t[i] = work.thrust;
        }
        return std::array<double, 2>{(q[1] - q[0]) / h, (t[1] - t[0]) / h};
    };
    const std::array<double, 2> d_v = difference(h_v, 0.0, 0.0, h_v);
    const std::array<double, 2> d_omega = difference(0.0, h_omega, 0.0, h_omega);
    const std::array<double, 2> d_theta = difference(0.0, 0.0, h_theta, h_theta);

    if (cancelled) return steady_state_outcome::cancelled;

    steady_state_type& target = rotor.state.at(static_cast<std::size_t>(op));
    target.torque_gradients = vector3(d_theta[0], d_v[0], d_omega[0]);
    target.thrust_gradients = vector3(d_theta[1], d_v[1], d_omega[1]);
    return steady_state_outcome::converged;
}

}  // namespace computation
