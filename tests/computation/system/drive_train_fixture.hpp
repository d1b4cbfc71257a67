#pragma once
// Small closed-loop fixtures: an open-loop model with a given controller
// wiring, and the rigid drive train closed by the built-in collective
// controller in full load.
#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "computation/system/model_controller_matrices.hpp"
#include "computation/system/model_reduction.hpp"
#include "computation/system/model_total_system.hpp"

namespace computation::testing {

// A model whose open-loop system has n_u inputs, n_y outputs and Ns
// aerodynamic sections, with the given controller wiring.
inline linear_model wired_model(int n_u, int n_y, int ns, std::vector<std::int32_t> in_map,
                                std::vector<std::int32_t> out_map, int ncs) {
    linear_model model;
    linear_model_dimensions& d = model.dimensions;
    d.ndim_u = n_u;
    d.ndim_y = n_y;
    d.naerosections = ns;
    d.ncontroller_inputs = static_cast<int>(in_map.size());
    d.ncontroller_outputs = static_cast<int>(out_map.size());
    d.ncs = ncs;
    model.controller_input_map = std::move(in_map);
    model.controller_output_map = std::move(out_map);
    return model;
}

// The rigid drive train: azimuth and rotor speed, J W' = q_w W + q_t theta +
// Q; inputs the shaft torque Q (positive accelerating the rotor, as the
// model's shaft-bearing input) and the pitch theta (positive towards
// feather, so q_t < 0); outputs the speed and the azimuth. Closed by the
// collective controller in region 3 (pitch from the speed and its integral,
// torque from the speed by the constant-power slope P / W^2, which lowers the
// generator's braking torque as the speed rises) and an integrator of the
// speed.
struct drive_train {
    double J = 4.0e7, q_w = -2.0e6, q_t = -3.0e7, q_v = 1.5e6;
    double power = 5.0e6, speed = 1.2;
    linear_model model = wired_model(2, 2, 0, {1, 2}, {1, 2}, 0);
    openloop_matrices om;
    multibody::korvalin2_input input;
    total_system system;
    run_flags flags;

    drive_train() {
        allocate_openloop_matrices(om, false, 2, 1, model.dimensions);
        input.region_bounds = {1, 1, 1, 1};
        auto& pi_col = input.controller_subsystems[0];
        pi_col.subsystem_kind = pi_col.subsystem_name = "pi_pitch_col";
        pi_col.n_inputs = 4;
        pi_col.n_outputs = 2;
        auto& integ = input.controller_subsystems[1];
        integ.subsystem_kind = "integrator";
        integ.subsystem_name = "speed_integral";
        integ.n_states = integ.n_inputs = integ.n_outputs = 1;
        input.controller_subsystem_count = 2;
        for (std::size_t r = 0; r < 4; ++r) {
            pi_col.input_signal[r] = {1, 1, 2, 1};
            pi_col.input_name[r][1] = "speed_integral";
            pi_col.output_target[r] = {1, 2};
            integ.input_signal[r][0] = 1;
        }
        flags.current_point = 3;
    }

    // The closed loop at pitch theta with the gains, the constant-power term
    // and the rotor-speed scheduling of the controller.
    const Eigen::MatrixXd& close(const multibody::controller_gains& gains, double theta, bool constant_power,
                                 bool rotorspeed_gs) {
        *om.A << 0, 1, 0, q_w / J;
        *om.B << 0, 0, 1 / J, q_t / J;
        *om.Bv << 0, 0, 0, q_v / J, 0, 0;
        *om.C << 0, 1, 1, 0;
        input.controller_gains = gains;
        linear_model_dimensions& d = model.dimensions;
        d.ncs = d.nsi = d.nso = 0;
        number_controller_subsystems(input, 3, d, system.controller.unlinked_inputs_reported);
        update_controller({&input, constant_power, rotorspeed_gs}, d, theta, speed, power, {}, system.controller,
                          flags);
        setup_closedloop_matrices(model, om, system.controller, system.closedloop, flags);
        return *system.closedloop.A_ase;
    }
    // The closed loop at pitch 0 with constant power and the given pitch gains.
    const Eigen::MatrixXd& close(double kp, double ki) {
        multibody::controller_gains gains = input.controller_gains;
        gains.pitch_kp = kp;
        gains.pitch_ki = ki;
        return close(gains, 0.0, true, false);
    }
};

}  // namespace computation::testing
