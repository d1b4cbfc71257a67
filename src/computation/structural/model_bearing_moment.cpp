/*
 * Replaces the equation of motion of an actuated bearing DOF by a second-order actuator equation,
 * and fills the matrix that maps bearing inputs to generalised forces. The model-level setup
 * functions collect pointers to one point's matrices and pass them to the numeric routines, which
 * edit those matrices in place. Mass entries are read from TM, so it must be assembled first. An
 * actuator row gets its own mass back on the diagonal, so the input matrix comes out the same
 * whether it is filled before or after the rows are rewritten.
 */
#include "computation/structural/model_bearing_moment.hpp"

#include "computation/model/model_storage.hpp"

namespace computation {

namespace {

void zero_row(Eigen::MatrixXd* a, int q) {
    if (a != nullptr && a->cols() > 0) a->row(q - 1).setZero();
}

// Rows q of every target set to the actuator equation of mass m.
void write_actuator_row(actuator_targets& t, int q, double m, double c, double k) {
    // The whole row is cleared first, so the diagonals set below are its only entries. TM, G and
    // TK must therefore be non-null, while the other targets may be null.
    for (Eigen::MatrixXd* a : {t.tk, t.tk_elas, t.g, t.c, t.tm, t.r1, t.r2, t.tk_sf, t.r3}) zero_row(a, q);
    (*t.tm)(q - 1, q - 1) = m;
    (*t.g)(q - 1, q - 1) = c;
    (*t.tk)(q - 1, q - 1) = k;
}

}  // namespace

void second_order_tower_actuator(actuator_targets& t, int d, double omega, double zeta) {
    // Copied by value because the row rewrite clears this entry before storing it again.
    const double m = (*t.tm)(d - 1, d - 1);
    write_actuator_row(t, d, m, 2.0 * m * zeta * omega, omega * omega * m);
}

void second_order_blade_actuator(actuator_targets& t, int d, int n_instance, double omega, double zeta,
                                 double rotor_speed) {
    const double m = (*t.tm)(d - 1, d - 1);
    const double c = 2.0 * m * zeta * omega;
    const double k = omega * omega * m;
    for (int i = 0; i < 3; ++i) write_actuator_row(t, d + i * n_instance, m, c, k);
    // With d = 5 and n_instance = 20 this rewrites rows 5, 25 and 45, and the 0-based a and b
    // below are 24 and 44.
    const int a = d + n_instance - 1;      // cosine instance, 0-based
    const int b = d + 2 * n_instance - 1;  // sine instance, 0-based
    // The off-diagonal entries are zero after the rewrite and can be assigned, but the TK
    // diagonals already hold k and must be reduced, giving m (omega^2 - w^2).
    const double w = rotor_speed;
    (*t.g)(a, b) = 2.0 * m * w;
    (*t.g)(b, a) = -2.0 * m * w;
    (*t.tk)(a, a) -= m * w * w;
    (*t.tk)(b, b) -= m * w * w;
    (*t.tk)(a, b) = c * w;
    (*t.tk)(b, a) = -c * w;
}

namespace {

actuator_targets model_targets(linear_model& model, int op) {
    structural_matrices_type& sm = point_structural_matrices(model, op);
    linear_aero_matrices& am = model.aero_matrices;
    // The order must follow the members of actuator_targets, R3 before TK_SF: all are the same
    // pointer type, so a swap would still compile.
    return {&sm.tm, &sm.g, &sm.c, &sm.tk, &sm.tk_elas, &am.R1, &am.R2, &am.R3, &model.TK_SF};
}

}  // namespace

void setup_bearing_moment_tmat(linear_model& model, int op) {
    Eigen::MatrixXd& t = model.bearing_moment_tmat;
    t.setZero();
    const Eigen::MatrixXd& tm = point_structural_matrices(model, op).tm;
    const double nb_real = model.dimensions.nblades_real;
    for (int s = 1; s <= 3; ++s) {
        const substructure_type& sub = model.substructure(s);
        for (const body_type& body : sub.body) {
            for (const bearing_type& bearing : body.bearing) {
                const int d = bearing.dof_index - 1;
                const int r = bearing.bearing_number - 1;
                const double sign = bearing.axis_sign;
                const bool actuator = bearing.kind == 2 && bearing.actuator_parameters.size() >= 1;
                const double w = actuator ? bearing.actuator_parameters[0] : 0.0;
                // For an actuator this equals the stiffness k of its row times the sign, so a
                // constant unit reference angle balances a unit deflection in a tower or
                // collective row.
                const double v = actuator ? sign * w * w * tm(d, d) : sign;
                if (s < 3) {
                    t(d, r) = v;
                    continue;
                }
                const int n = sub.ndofs;
                const int nb = sub.nbearings;
                // With three blades a plain bearing gets 3, 1.5 and 1.5 times the sign. Actuator
                // rows are written per instance without a blade factor, so their input has none
                // either.
                t(d, r) = actuator ? v : sign * nb_real;
                t(d + n, r + nb) = actuator ? v : sign * (0.5 * nb_real);
                t(d + 2 * n, r + 2 * nb) = actuator ? v : sign * (0.5 * nb_real);
            }
        }
    }
}

void setup_second_order_tower_actuator(linear_model& model, int op, const bearing_type& bearing) {
    actuator_targets t = model_targets(model, op);
    // Parameter 0 is the frequency and 1 the damping ratio; at() throws if either is absent.
    second_order_tower_actuator(t, bearing.dof_index, bearing.actuator_parameters.at(0),
                                bearing.actuator_parameters.at(1));
}

void setup_second_order_blade_actuator(linear_model& model, int op, const bearing_type& bearing) {
    actuator_targets t = model_targets(model, op);
    const substructure_type& rotor = model.substructure(3);
    second_order_blade_actuator(t, bearing.dof_index, rotor.ndofs, bearing.actuator_parameters.at(0),
                                bearing.actuator_parameters.at(1), rotor.state[static_cast<std::size_t>(op)].rotor_speed);
}

}  // namespace computation
