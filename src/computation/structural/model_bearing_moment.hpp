#pragma once
// Second-order actuators in the bearings of the linear model.
//
// The DOF of an actuator bearing obeys m q'' + 2 zeta omega m q' + omega^2 m q
// = input, with m the DOF's own entry of the mass matrix: its row in the
// structural matrices and in the aerodynamic coupling matrices is replaced by
// that equation. Only rows are rewritten: the columns keep their entries, so
// the rest of the structure still feels the actuator's motion while the
// actuator no longer feels the structure's forces.
//
// On the rotor the actuator equation is written in the three multi-blade
// instances (collective, cosine, sine; DOFs d, d + N, d + 2N). Transforming
// q_b'' + 2 zeta omega q_b' + omega^2 q_b of blade b, q_b = q_0 + q_c cos(psi)
// + q_s sin(psi), psi' = Omega, adds to the cyclic pair the gyroscopic terms
// +-2 m Omega, the softening -m Omega^2 and the rotating damping +-c Omega.
//
// DOF indices are 1-based, as the linear model numbers them.
#include <Eigen/Core>

#include "computation/model/linear_model.hpp"

namespace computation {

// The matrices one actuator rewrites. Null pointers are skipped; r3 (the
// dynamic-stall columns) is skipped as well when it has no columns.
struct actuator_targets {
    Eigen::MatrixXd* tm = nullptr;
    Eigen::MatrixXd* g = nullptr;
    Eigen::MatrixXd* c = nullptr;
    Eigen::MatrixXd* tk = nullptr;
    Eigen::MatrixXd* tk_elas = nullptr;
    Eigen::MatrixXd* r1 = nullptr;
    Eigen::MatrixXd* r2 = nullptr;
    Eigen::MatrixXd* r3 = nullptr;
    Eigen::MatrixXd* tk_sf = nullptr;
};

// Actuator of a ground-fixed bearing with DOF d, natural angular frequency
// omega [rad/s] and damping ratio zeta. The damping is held in G; C(d, d)
// stays 0.
void second_order_tower_actuator(actuator_targets& t, int d, double omega, double zeta);

// Actuator of a rotor bearing with DOF d of the first instance, instance
// stride n_instance, at rotor speed rotor_speed [rad/s]. Every instance gets
// the m of the first instance, read before anything changes.
void second_order_blade_actuator(actuator_targets& t, int d, int n_instance, double omega, double zeta,
                                 double rotor_speed);

// ---------------------------------------------------------------------------
// On the linear model at point op (the total-system assembly: after the
// structural and aerodynamic matrices of the point, before the reduction).

// bearing_moment_tmat (ndofs x nbearings) := the generalised forces of a unit
// input of each bearing: the axis sign s in the bearing's DOF row, on the
// rotor s Nb in the collective and s Nb / 2 in the cosine and sine rows (their
// columns r, r + nb, r + 2 nb); an actuator bearing's input is its reference
// angle, s omega^2 TM(d, d) in every row it has.
void setup_bearing_moment_tmat(linear_model& model, int op);

// The actuator of a kind-2 bearing of the ground-fixed substructure, and of
// the rotor, on TM, G, C, TK, TK_ELAS of the point and R1, R2, R3, TK_SF.
void setup_second_order_tower_actuator(linear_model& model, int op, const bearing_type& bearing);
void setup_second_order_blade_actuator(linear_model& model, int op, const bearing_type& bearing);

}  // namespace computation
