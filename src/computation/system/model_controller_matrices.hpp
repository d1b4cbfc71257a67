#pragma once
// The linear model of the pitch and torque controller at one operational
// point, in first-order form
//   x_c' = Ac x_c + Bc y_c,   u_c = Cc x_c + Dc y_c,
// y_c the controller input signals (selected model outputs), u_c the
// controller output signals (added to model inputs).
//
// The matrices come either from the per-point controller data of the
// controller's operational-data file, copied as they stand, or from the
// sub-system network of the korvalin2 block: every sub-system (PI pitch and
// torque controller, integrator, low-pass, band-pass and band-stop filters)
// has its own small state-space model, placed as blocks into joint matrices
// at the global numbers the total-system assembly gave its states, inputs and
// outputs for the point's region; the wiring between sub-systems and to the
// controller signals is then eliminated, algebraic loops through the
// feed-through terms included.
//
// Units: pitch in rad (sign of the operational-data file), rotor speed in
// rad/s, power in W; sub-system frequencies in Hz (omega = 2 pi f).
//
// Failures (an element without a value, wiring that points outside the
// controller's signals or a sub-system's outputs, a singular loop) are logged
// and raise the abort flag of the run flags; the matrices keep the terms that
// could be formed.
#include <array>
#include <optional>

#include <Eigen/Core>

#include "computation/model/linear_model.hpp"
#include "computation/model/operational_point_table.hpp"
#include "computation/model/run_flags.hpp"
#include "multibody/command/korvalin2.hpp"

namespace computation {

// The controller matrices of the point assembled last.
struct controller_matrices {
    std::optional<Eigen::MatrixXd> Ac;   // ncs x ncs
    std::optional<Eigen::MatrixXd> Bc;   // ncs x nci
    std::optional<Eigen::MatrixXd> Cc;   // nco x ncs
    std::optional<Eigen::MatrixXd> Dc;   // nco x nci
    int controller_region = 0;           // region 0..3 of the point assembled last
    // Inputs whose name matches no sub-system have been reported in the
    // running computation (cleared with the matrices at its end).
    bool unlinked_inputs_reported = false;
};

// What the controller model reads besides the sub-system records.
struct controller_model {
    const multibody::korvalin2_input* input = nullptr;   // sub-systems, gains, region bounds
    bool constant_power = false;   // constant power rather than constant torque above rated
    bool rotorspeed_gs = false;    // the additional rotor-speed gain-scheduling term
};

// The joint matrices of all sub-systems, indexed by the global numbers of
// their states, inputs and outputs.
struct subsystem_matrices {
    Eigen::MatrixXd A_sub;   // ncs x ncs
    Eigen::MatrixXd B_sub;   // ncs x nsi
    Eigen::MatrixXd C_sub;   // nso x ncs
    Eigen::MatrixXd D_sub;   // nso x nsi
};

// Region-3 pitch gains given by the caller (the tuning): proportional,
// integral. Without them the scheduled gains are used.
struct given_pitch_gains {
    bool given = false;
    std::array<double, 2> gains{};
};

// Writes the sub-system's own matrices, by its kind, into the joint matrices
// at its global numbers of `region` (each listed element by assignment); a
// "pi_pitch_col" goes through update_collective_controller, an unknown kind
// writes nothing. False (logged with the sub-system's name) when an element
// has no value: a first-order low-pass filter with time constant 0.
bool update_sub_system(const multibody::controller_subsystem_type& subsystem, const controller_model& model,
                       double theta, double omega, double power, const given_pitch_gains& gains, int region,
                       subsystem_matrices& joint);

// The feed-through of one "pi_pitch_col" in `region`: the torque PI law in
// regions 0 and 2, the slope 2 K Omega of Q = K Omega^2 in region 1, the
// scheduled pitch PI law and the constant-power term P / Omega^2 in region 3.
// False (logged) when a term has no value: Omega = 0 with constant power, or
// a gain-scheduling denominator of 0.
bool update_collective_controller(const multibody::controller_subsystem_type& subsystem,
                                  const controller_model& model, double theta, double omega, double power,
                                  const given_pitch_gains& gains, int region, subsystem_matrices& joint);

// The controller matrices of the sub-system network at the point being
// computed (flags.current_point selects the region), its pitch theta (sign of
// the operational-data file), rotor speed omega and aerodynamic power. Sizes
// from dims (ncs, nsi, nso, ncontroller_inputs, ncontroller_outputs); the
// sub-systems must have been numbered for the region. Ac..Dc are (re)created
// zero when they do not have these sizes.
void update_controller(const controller_model& model, const linear_model_dimensions& dims, double theta,
                       double omega, double power, const given_pitch_gains& gains, controller_matrices& cm,
                       run_flags& flags);

// Ac..Dc of operational point op: from the point's column of a table read from
// the controller's operational-data file (after wind speed, pitch and rotor
// speed: Ac, Bc, Cc, Dc, each column by column), else from the sub-system
// network at the rotor's steady state of op. A file whose input or output
// count differs from the controller's is logged and raises the abort flag.
void setup_controller_matrices(const linear_model& model, const controller_model& cmodel,
                               const operational_point_table* points, int op, controller_matrices& cm,
                               run_flags& flags);

// Releases Ac..Dc (those that exist) and ends the running computation's
// reports.
void deallocate_controller_matrices(controller_matrices& cm);

}  // namespace computation
