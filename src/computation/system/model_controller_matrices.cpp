/*
 * Builds the state-space matrices Ac, Bc, Cc and Dc of the controller at one operational point.
 * setup_controller_matrices either copies them from a column of the controller data table or
 * passes the rotor's steady state to update_controller. There each numbered sub-system writes its
 * own block into joint matrices, the wiring is recorded in matrices of zeros and ones, and one
 * matrix inverse eliminates the signals between sub-systems. Element errors come back as false and
 * end in the abort flag. The region comes from flags.current_point, so that has to name the same
 * point as the steady state before the network is assembled.
 */
#include "computation/system/model_controller_matrices.hpp"

#include <algorithm>
#include <string>

#include "computation/system/compute_controller_input.hpp"
#include "numerics/constants.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/text.hpp"

namespace computation {

namespace {

using Eigen::MatrixXd;
using multibody::controller_subsystem_type;

// Global number (from 1) of row k (from 1) of a (count x 4 regions) index table.
int global_number(const std::vector<std::int32_t>& table, int count, int k, int region) {
    // The table is stored region by region, count entries each. With count = 3, entry k = 2 of
    // region 1 is element 1 + 3 = 4. The value found is itself a number from 1, so users subtract
    // 1 before indexing a matrix.
    return table[static_cast<std::size_t>((k - 1) + region * count)];
}

// Writes the sub-system's own matrix elements at their global positions.
class subsystem_writer {
public:
    subsystem_writer(const controller_subsystem_type& s, int region, subsystem_matrices& joint)
        : s_(s), region_(region), joint_(joint) {}
    // Local numbers i, j, k, m run from 1. Elements are assigned, not added, so one that a kind
    // does not write keeps the zero the joint matrix started with.
    void a(int i, int j, double value) { joint_.A_sub(state(i), state(j)) = value; }
    void b(int i, int k, double value) { joint_.B_sub(state(i), input(k)) = value; }
    void c(int m, int j, double value) { joint_.C_sub(output(m), state(j)) = value; }
    void d(int m, int k, double value) { joint_.D_sub(output(m), input(k)) = value; }

private:
    int state(int i) const { return global_number(s_.state_index, s_.n_states, i, region_) - 1; }
    int input(int k) const { return global_number(s_.input_index, s_.n_inputs, k, region_) - 1; }
    int output(int m) const { return global_number(s_.output_index, s_.n_outputs, m, region_) - 1; }
    const controller_subsystem_type& s_;
    int region_;
    subsystem_matrices& joint_;
};

// Only logs; the caller has to return false itself for the abort flag to be raised.
void report_subsystem_error(const controller_subsystem_type& s, const std::string& what) {
    numerics::log("*** ERROR *** Controller sub-system " +
                  std::string(numerics::trim_trailing_blanks(s.subsystem_name)) + ": " + what);
}

// The second-order kinds share their state matrix: state 1 the position-like
// state, state 2 its derivative.
void second_order_states(subsystem_writer& w, double omega, double zeta) {
    // Together the rows give x1'' = -omega^2 x1 - 2 zeta omega x1' plus whatever the kind feeds in
    // through B.
    w.a(1, 2, 1.0);
    w.a(2, 1, -omega * omega);
    w.a(2, 2, -2.0 * zeta * omega);
}

// The index tables hold the sub-system's rows for the four regions.
bool numbered(const controller_subsystem_type& s) {
    // A negative count needs no entries. This check has to pass before global_number is used,
    // which indexes the table without a bounds check.
    auto covers = [](const std::vector<std::int32_t>& table, int count) {
        return table.size() >= static_cast<std::size_t>(std::max(count, 0)) * multibody::controller_region_count;
    };
    return covers(s.state_index, s.n_states) && covers(s.input_index, s.n_inputs) &&
           covers(s.output_index, s.n_outputs);
}

MatrixXd zero(int rows, int cols) { return MatrixXd::Zero(std::max(rows, 0), std::max(cols, 0)); }

void ensure_zero(std::optional<MatrixXd>& m, int rows, int cols) {
    // A matrix that already has the right size keeps its old values here; they are replaced only
    // when update_controller reaches its final products.
    if (!m || m->rows() != std::max(rows, 0) || m->cols() != std::max(cols, 0)) m = zero(rows, cols);
}

}  // namespace

bool update_collective_controller(const controller_subsystem_type& subsystem, const controller_model& model,
                                  double theta, double omega, double power, const given_pitch_gains& gains,
                                  int region, subsystem_matrices& joint) {
    const multibody::controller_gains& k = model.input->controller_gains;
    subsystem_writer w(subsystem, region, joint);
    // The law is pure feed-through, so only D is written. Output 1 carries the torque terms and
    // output 2 the pitch terms; input 1 takes the proportional gain and input 2 the integral gain.
    switch (region) {
        case 0:
        case 2:
            w.d(1, 1, k.torque_kp);
            w.d(1, 2, k.torque_ki);
            return true;
        case 1:
            // Local slope dQ/dOmega of the torque law Q = K Omega^2.
            w.d(1, 1, 2.0 * k.torque_k * omega);
            return true;
        default:
            break;
    }
    bool ok = true;
    // Gains shrink as the pitch angle grows: with K1 = 5 per rad, K2 = 0 and theta = 0.1 rad the
    // denominator is 1.5 and g is about 0.67. If the denominator is 0, g stays 0 and the scheduled
    // terms drop out while the remaining elements are still written.
    const double denominator = 1.0 + k.pitch_k1 * theta + k.pitch_k2 * theta * theta;
    double g = 0.0;
    if (denominator == 0.0) {
        report_subsystem_error(subsystem, "gain-scheduling denominator 0 at pitch" + numerics::log_record(theta) +
                                              " rad");
        ok = false;
    } else {
        g = 1.0 / denominator;
    }
    double kp = g * k.pitch_kp;
    double ki = g * k.pitch_ki;
    // Given gains replace the scheduled pair as they are, without the factor g. The rotor-speed
    // term below is still added to the proportional gain, and it does use g.
    if (gains.given) {
        kp = gains.gains[0];
        ki = gains.gains[1];
    }
    if (model.rotorspeed_gs) kp += g * k.pitch_kp2 * (1.0 + k.pitch_ko1 * theta + k.pitch_ko2 * theta * theta);
    w.d(2, 1, kp);
    w.d(2, 2, ki);
    // Magnitude of the slope of Q = P / Omega at the point's rotor speed.
    double constant_power_slope = 0.0;
    // The derivative of P / Omega is -P / Omega^2. For P = 2e6 W and Omega = 2 rad/s the magnitude
    // is 5e5 Nm/(rad/s). With constant torque the element is written as 0.
    if (model.constant_power) {
        if (omega == 0.0) {
            report_subsystem_error(subsystem, "rotor speed 0 with constant power");
            ok = false;
        } else {
            constant_power_slope = power / (omega * omega);
        }
    }
    w.d(1, 4, constant_power_slope);
    return ok;
}

bool update_sub_system(const controller_subsystem_type& subsystem, const controller_model& model, double theta,
                       double omega, double power, const given_pitch_gains& gains, int region,
                       subsystem_matrices& joint) {
    const std::string kind(numerics::trim_trailing_blanks(subsystem.subsystem_kind));
    const auto& p = subsystem.parameters;
    // Computed before the kind is known. For the first-order low-pass p[1] is a time constant
    // instead, and w2 goes unused.
    const double w2 = 2.0 * numerics::get_pi() * p[1];   // second-order kinds: omega = 2 pi f
    subsystem_writer w(subsystem, region, joint);
    if (kind == "pi_pitch_col") {
        return update_collective_controller(subsystem, model, theta, omega, power, gains, region, joint);
    }
    // x' = s and z = x; the state matrix element stays 0.
    if (kind == "integrator") {
        w.b(1, 1, 1.0);
        w.c(1, 1, 1.0);
    } else if (kind == "lowpass_filter1") {
        // Checked before the divisions below. The gain is still written, but without A and B
        // elements the state has no input.
        if (p[1] == 0.0) {
            report_subsystem_error(subsystem, "time constant 0");
            w.c(1, 1, p[0]);
            return false;
        }
        // x' = (s - x) / p[1] and z = p[0] x, so a constant input s settles at an output of p[0]
        // s.
        w.a(1, 1, -1.0 / p[1]);
        w.b(1, 1, 1.0 / p[1]);
        w.c(1, 1, p[0]);
    } else if (kind == "lowpass_filter2") {
        second_order_states(w, w2, p[2]);
        // The factor w2^2 makes state 1 settle at the input value, which leaves p[0] as the static
        // gain.
        w.b(2, 1, w2 * w2);
        w.c(1, 1, p[0]);
    } else if (kind == "bandpass_filter") {
        second_order_states(w, w2, p[2]);
        w.b(2, 1, 1.0);
        // The output reads the derivative state, giving 2 p[0] zeta w2 s / (s^2 + 2 zeta w2 s +
        // w2^2). This is 0 for a constant input and exactly p[0] at the centre frequency.
        w.c(1, 2, 2.0 * p[0] * p[2] * w2);
    } else if (kind == "bandstop_filter") {
        second_order_states(w, w2, p[2]);
        w.b(2, 1, 1.0);
        // Feed-through plus derivative state give p[0] (s^2 + 2 p[3] w2 s + w2^2) / (s^2 + 2 p[2]
        // w2 s + w2^2). The gain is p[0] far from the centre frequency and p[0] p[3] / p[2] at it:
        // p[2] = 0.5 and p[3] = 0.1 leave a fifth.
        w.c(1, 2, 2.0 * p[0] * (p[3] - p[2]) * w2);
        w.d(1, 1, p[0]);
    }
    return true;
}

void update_controller(const controller_model& model, const linear_model_dimensions& dims, double theta,
                       double omega, double power, const given_pitch_gains& gains, controller_matrices& cm,
                       run_flags& flags) {
    const int nc = std::max(dims.ncs, 0), nsi = std::max(dims.nsi, 0), nso = std::max(dims.nso, 0);
    const int nci = std::max(dims.ncontroller_inputs, 0), nco = std::max(dims.ncontroller_outputs, 0);
    ensure_zero(cm.Ac, nc, nc);
    ensure_zero(cm.Bc, nc, nci);
    ensure_zero(cm.Cc, nco, nc);
    ensure_zero(cm.Dc, nco, nci);

    const multibody::korvalin2_input& input = *model.input;
    const int r = controller_region(flags.current_point.load(), input.region_bounds);
    cm.controller_region = r;
    const auto ri = static_cast<std::size_t>(r);

    subsystem_matrices joint{zero(nc, nc), zero(nc, nsi), zero(nso, nc), zero(nso, nsi)};
    // k_y feeds sub-system outputs back to sub-system inputs, k_u feeds controller inputs to them,
    // and l_y collects sub-system outputs into controller outputs.
    MatrixXd k_y = zero(nsi, nso), k_u = zero(nsi, nci), l_y = zero(nco, nso);
    const int count = std::min<int>(input.controller_subsystem_count,
                                    static_cast<int>(input.controller_subsystems.size()));
    bool ok = true;
    for (int j = 0; j < count; ++j) {
        const controller_subsystem_type& s = input.controller_subsystems[static_cast<std::size_t>(j)];
        if (!numbered(s)) continue;
        // The call stands left of && so that every numbered sub-system is still written and its
        // errors logged after an earlier one has failed.
        ok = update_sub_system(s, model, theta, omega, power, gains, r, joint) && ok;

        const std::string where = " in region " + std::to_string(r);
        for (int k = 1; k <= s.n_inputs && k <= multibody::max_subsystem_connections; ++k) {
            const int row = global_number(s.input_index, s.n_inputs, k, r) - 1;
            const int source = s.input_source[ri][static_cast<std::size_t>(k - 1)];
            const int channel = s.input_signal[ri][static_cast<std::size_t>(k - 1)];
            // Source 0 means a controller input signal; other values are the number, from 1, of
            // the feeding sub-system.
            if (source == 0) {
                if (channel < 1 || channel > nci) {
                    report_subsystem_error(s, "input " + std::to_string(k) + where + " reads controller input " +
                                                  std::to_string(channel) + "; the controller has " +
                                                  std::to_string(nci) + " inputs");
                    ok = false;
                    continue;
                }
                k_u(row, channel - 1) = 1.0;
            } else {
                const controller_subsystem_type& feeding = input.controller_subsystems[static_cast<std::size_t>(source - 1)];
                // The feeding sub-system needs valid index tables too, because its global output
                // number is looked up below.
                if (channel < 1 || channel > feeding.n_outputs || !numbered(feeding)) {
                    report_subsystem_error(
                        s, "input " + std::to_string(k) + where + " reads output " + std::to_string(channel) +
                               " of sub-system " + std::string(numerics::trim_trailing_blanks(feeding.subsystem_name)) +
                               ", which has " + std::to_string(std::max(feeding.n_outputs, 0)) + " outputs");
                    ok = false;
                    continue;
                }
                k_y(row, global_number(feeding.output_index, feeding.n_outputs, channel, r) - 1) = 1.0;
            }
        }
        for (int k = 1; k <= s.n_outputs && k <= multibody::max_subsystem_connections; ++k) {
            const int target = s.output_target[ri][static_cast<std::size_t>(k - 1)];
            // An output without a target can still feed other sub-systems through k_y. Outputs
            // that share a target are summed, since each sets its own column in the same row of
            // l_y.
            if (target == 0) continue;
            if (target < 0 || target > nco) {
                report_subsystem_error(s, "output " + std::to_string(k) + where + " drives controller output " +
                                              std::to_string(target) + "; the controller has " +
                                              std::to_string(nco) + " outputs");
                ok = false;
                continue;
            }
            l_y(target - 1, global_number(s.output_index, s.n_outputs, k, r) - 1) = 1.0;
        }
    }
    // Assembly carries on after a wiring or element error, so the matrices still hold the terms
    // that could be formed.
    if (!ok) flags.abort.store(true);

    // With s = K_y z + K_u y_c and z = C_sub x_c + D_sub s the sub-system
    // outputs are z = M (C_sub x_c + D_sub K_u y_c), M = (I - D_sub K_y)^-1.
    MatrixXd m = MatrixXd::Identity(nso, nso) - joint.D_sub * k_y;
    int status = -1;
    // A non-finite matrix skips the inversion and keeps status -1. As an example of the loop, a
    // single sub-system with feed-through 0.5 fed by its own output gives M = 1 / (1 - 0.5) = 2;
    // with feed-through 1 there is no inverse.
    if (m.allFinite()) {
        numerics::dlinrg(nso, m.data(), std::max(nso, 1), m.data(), std::max(nso, 1));
        status = nso == 0 ? 0 : numerics::get_numerics_error();
        if (status == 0 && !m.allFinite()) status = -1;
    }
    if (status != 0) {
        numerics::log_text(numerics::format_text(
            "(A," + numerics::integer_descriptor(3, status) + ")",
            {std::string(" ERROR in setup of controller matrices with DLINRG, INFO = "),
             static_cast<long long>(status)}));
        flags.abort.store(true);
        return;
    }
    // c_sub and e give the sub-system outputs per controller state and per controller input with
    // all loops closed. The products below therefore need only one more pass through k_y and l_y.
    const MatrixXd c_sub = m * joint.C_sub;
    const MatrixXd e = m * (joint.D_sub * k_u);
    *cm.Ac = joint.A_sub + joint.B_sub * (k_y * c_sub);
    *cm.Bc = joint.B_sub * (k_u + k_y * e);
    *cm.Cc = l_y * c_sub;
    *cm.Dc = l_y * e;
}

void setup_controller_matrices(const linear_model& model, const controller_model& cmodel,
                               const operational_point_table* points, int op, controller_matrices& cm,
                               run_flags& flags) {
    const linear_model_dimensions& d = model.dimensions;
    const int nc = std::max(d.ncs, 0);
    const int nci = std::max(d.ncontroller_inputs, 0), nco = std::max(d.ncontroller_outputs, 0);
    // Created anew before any check, so an early return leaves zero matrices of the right size
    // rather than those of the previous point.
    cm.Ac = zero(nc, nc);
    cm.Bc = zero(nc, nci);
    cm.Cc = zero(nco, nc);
    cm.Dc = zero(nco, nci);

    if (points && points->from_controller_file) {
        if (points->controller_inputs != nci || points->controller_outputs != nco ||
            points->controller_states != nc) {
            numerics::log("*** ERROR *** The controller data file has", points->controller_states, "states,",
                          points->controller_inputs, "inputs and", points->controller_outputs,
                          "outputs; the controller has", nc, "states,", nci, "inputs and", nco, "outputs");
            flags.abort.store(true);
            return;
        }
        if (op < 1 || op > points->count || points->points.cols() < op) {
            numerics::log("*** ERROR *** The controller data file has no operational point", op);
            flags.abort.store(true);
            return;
        }
        // Column op: wind speed, pitch, rotor speed, then the four matrices
        // column by column.
        const auto column = points->points.col(op - 1);
        // Skips the three leading values. With 2 states, 1 input and 1 output, Ac takes elements 3
        // to 6, Bc 7 and 8, Cc 9 and 10, and Dc 11. The order of the targets in the loop must
        // therefore stay as it is.
        Eigen::Index next = 3;
        for (std::optional<MatrixXd>* target : {&cm.Ac, &cm.Bc, &cm.Cc, &cm.Dc}) {
            MatrixXd& mtx = **target;
            for (Eigen::Index j = 0; j < mtx.cols(); ++j)
                for (Eigen::Index i = 0; i < mtx.rows(); ++i) mtx(i, j) = column(next++);
        }
        return;
    }

    // The states are indexed by op itself, whereas the table columns above use op - 1.
    const steady_state_type& s = model.substructure(3).state[static_cast<std::size_t>(op)];
    // The pitch sign is flipped to that of the operational-data file, which the gain scheduling
    // expects. The empty gains argument selects the scheduled gains.
    update_controller(cmodel, d, -s.pitch, s.rotor_speed, s.power, given_pitch_gains{}, cm, flags);
}

void deallocate_controller_matrices(controller_matrices& cm) {
    cm.Ac.reset();
    cm.Bc.reset();
    cm.Cc.reset();
    cm.Dc.reset();
    // Lets the next computation report unlinked inputs again; controller_region keeps its last
    // value.
    cm.unlinked_inputs_reported = false;
}

}  // namespace computation
