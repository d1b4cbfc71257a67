#include "computation/structural/model_bearing_moment.hpp"

namespace computation {

namespace {

void zero_row(Eigen::MatrixXd* a, int q) {
    if (a != nullptr && a->cols() > 0) a->row(q - 1).setZero();
}

// Rows q of every target set to the actuator equation of mass m.
void write_actuator_row(actuator_targets& t, int q, double m, double c, double k) {
    for (Eigen::MatrixXd* a : {t.tk, t.tk_elas, t.g, t.c, t.tm, t.r1, t.r2, t.tk_sf, t.r3}) zero_row(a, q);
    (*t.tm)(q - 1, q - 1) = m;
    (*t.g)(q - 1, q - 1) = c;
    (*t.tk)(q - 1, q - 1) = k;
}

}  // namespace

void second_order_tower_actuator(actuator_targets& t, int d, double omega, double zeta) {
    const double m = (*t.tm)(d - 1, d - 1);
    write_actuator_row(t, d, m, 2.0 * m * zeta * omega, omega * omega * m);
}

void second_order_blade_actuator(actuator_targets& t, int d, int n_instance, double omega, double zeta,
                                 double rotor_speed) {
    const double m = (*t.tm)(d - 1, d - 1);
    const double c = 2.0 * m * zeta * omega;
    const double k = omega * omega * m;
    for (int i = 0; i < 3; ++i) write_actuator_row(t, d + i * n_instance, m, c, k);
    const int a = d + n_instance - 1;      // cosine instance, 0-based
    const int b = d + 2 * n_instance - 1;  // sine instance, 0-based
    const double w = rotor_speed;
    (*t.g)(a, b) = 2.0 * m * w;
    (*t.g)(b, a) = -2.0 * m * w;
    (*t.tk)(a, a) -= m * w * w;
    (*t.tk)(b, b) -= m * w * w;
    (*t.tk)(a, b) = c * w;
    (*t.tk)(b, a) = -c * w;
}

}  // namespace computation
