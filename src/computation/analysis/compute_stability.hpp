#pragma once
// The stability computation: the aeroelastic (open-loop) or aero-servo-elastic
// (closed-loop, with the controller model) modes of the isolated blade or of
// the entire turbine at every operational point, about the point's stored
// steady state, on the worker thread of the shell.
//
// The modes of operational point 1 are tracked against the structural modes
// of the same configuration at point 1 (the reference modes of the
// eigensolution store). When these are not held, a reference step first
// assembles the structural system of point 1 (open loop, no aerodynamic
// states), solves and selects its modes as a structural run versus wind speed
// would, and keeps them; the isolated blade and the entire turbine keep
// separate reference modes.
//
// Per point of the loop: assembly of the total system (open loop, or closed
// loop with its inputs and outputs), eigensol on A or A_ase, sortmodes and
// savemodes ("AEROELASTIC").
//
// State vector: inflow states (dynamic inflow only), dynamic-stall states
// (unless the airfoil aerodynamics are quasi-steady), reduced displacements,
// reduced velocities, then the controller states in closed loop.
//
// The closed-loop flag of the run flags is what the assembly reads: the
// reference step clears it and puts it back on every way out. The reference
// step's selection treats point 1 as an operational point through its own
// mode context; the shell's versus-wind flag is not touched.
#include <Eigen/Dense>

#include "computation/analysis/compute_eigensol.hpp"
#include "computation/analysis/compute_modal.hpp"
#include "computation/analysis/result_stores.hpp"
#include "computation/model/linear_model.hpp"
#include "computation/model/operational_point_table.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/model/worker_port.hpp"
#include "computation/system/model_total_system.hpp"

namespace computation {

// Aerodynamic state counts of a configuration: dynamic-stall states and
// inflow states (the latter as the model counts them, whatever the inflow model).
struct aerodynamic_state_counts {
    int n_ds = 0;
    int n_infl = 0;
};

// State counts of the first-order system after setup_total_system_dims.
struct system_state_counts {
    int open_loop = 0;    // n_states
    int closed_loop = 0;  // n_cl (open-loop states followed by the controller states)
};

// The linear model and its assembly as the stability worker uses them, on
// top of the structural path of the reference step.
class stability_assembly : public structural_assembly {
public:
    // Dynamic-stall and inflow states of one blade (blade_only) or of the rotor.
    virtual aerodynamic_state_counts aerodynamic_states(bool blade_only) const = 0;
    // The entire turbine's counts that size the stability results.
    virtual stability_dimensions result_dimensions() const = 0;
    // setup_total_system_dims (n_red, n_ds, n_infl), closed-loop numbering
    // included when the closed-loop flag is set.
    virtual system_state_counts setup_total_system_dims(int n_red, int n_ds, int n_infl) = 0;
    using structural_assembly::setup_total_system_dims;
    // setup_total_system_matrices_3b (op, n_red, n_dofs, n_ds, n_infl,
    // structural only = false, no_io). A failing step logs its message and
    // sets the abort flag of the run flags.
    virtual void assemble_aeroelastic_system(int op, int n_red, int n_dofs, int n_ds, int n_infl, bool no_io) = 0;
    // The closed-loop state matrix A_ase of the last closed-loop assembly (n_cl x n_cl).
    virtual const Eigen::MatrixXd& closedloop_state_matrix() const = 0;
    // The force matrices and condensation of the point assembled last.
    virtual aeroelastic_record aeroelastic_matrices() const = 0;
    // deallocate_controller_matrices, deallocate_closedloop_matrices.
    virtual void deallocate_controller_matrices() = 0;
    virtual void deallocate_closedloop_matrices() = 0;
};

// The stability worker's assembly over the open linear model. The referenced
// records belong to the open model and outlive the run.
class linear_model_stability_assembly final : public stability_assembly {
public:
    linear_model_stability_assembly(linear_model& model, total_system& system, const total_system_settings& settings,
                                    run_flags& flags)
        : structural_(model, system, settings, flags), model_(model), system_(system), settings_(settings),
          flags_(flags) {}

    structural_configuration configuration(bool blade_only) const override { return structural_.configuration(blade_only); }
    int ndofs() const override { return structural_.ndofs(); }
    int nfree_bearings() const override { return structural_.nfree_bearings(); }
    std::vector<int> free_bearing_coordinates(bool blade_only) const override {
        return structural_.free_bearing_coordinates(blade_only);
    }
    std::array<int, 2> blade_dof_range() const override { return structural_.blade_dof_range(); }
    int setup_total_system_dims(int n_red) override { return structural_.setup_total_system_dims(n_red); }
    void set_reference_rotor_speed(double rotor_speed) override { structural_.set_reference_rotor_speed(rotor_speed); }
    std::array<double, 3> steady_state_point(int op) const override { return structural_.steady_state_point(op); }
    void assemble_structural_system(int op, int n_red, int n_dofs) override {
        structural_.assemble_structural_system(op, n_red, n_dofs);
    }
    const Eigen::MatrixXd& openloop_state_matrix() const override { return structural_.openloop_state_matrix(); }
    structural_record record(int s) const override { return structural_.record(s); }
    void deallocate_openloop_matrices() override { structural_.deallocate_openloop_matrices(); }

    aerodynamic_state_counts aerodynamic_states(bool blade_only) const override;
    stability_dimensions result_dimensions() const override;
    system_state_counts setup_total_system_dims(int n_red, int n_ds, int n_infl) override;
    void assemble_aeroelastic_system(int op, int n_red, int n_dofs, int n_ds, int n_infl, bool no_io) override;
    const Eigen::MatrixXd& closedloop_state_matrix() const override;
    aeroelastic_record aeroelastic_matrices() const override;
    void deallocate_controller_matrices() override;
    void deallocate_closedloop_matrices() override;

private:
    linear_model_assembly structural_;
    linear_model& model_;
    total_system& system_;
    const total_system_settings& settings_;
    run_flags& flags_;
};

// Everything one stability run reads and writes. The referenced objects
// belong to the open model and the shell and outlive the worker.
struct stability_run {
    eigensolution_store* store = nullptr;
    stability_results* results = nullptr;
    run_flags* flags = nullptr;  // blade-only and closed-loop flags, abort flag, current point
    stability_assembly* assembly = nullptr;
    worker_port* worker = nullptr;
    const operational_point_table* points = nullptr;

    int mode_count = 10;               // aeroelastic mode count nA
    double penalty_factor = 6.0;       // eigenvalue-distance penalty of the pairing
    int verbose = 0;                   // the korvalin2 block's verbose setting
    bool quasi_steady_airfoil = false; // the dynamic-stall states are condensed away
    int inflow_model = 0;              // 0 frozen wake, 1 quasi-steady inflow, 2 dynamic inflow
};

// The inputs of aeroelastic mode selection and storing over the assembly's
// model: the configuration's aerodynamic state counts (inflow states only
// with an inflow model) and the point's force matrices and condensation.
mode_context stability_mode_context(stability_assembly& assembly, bool blade_only, int mode_count,
                                    double penalty_factor, int verbose, bool quasi_steady_airfoil, int inflow_model);

// GUI thread: starts the worker running compute_stability and logs the banner
// "******************* Computing closed_loop properties *******************"
// with the closed-loop flag set, else
// "******************* Computing stability properties *******************".
void start_compute_stability(const stability_run& run);

// The worker's body (also callable directly, on one thread, by tests). A
// mode count the configuration cannot give, and a failed reference step, are
// refused (worker_port::refuse) before the stores or results are sized or
// written; the results are sized and reset only when the loop begins.
void compute_stability(const stability_run& run);

// The end of a run as the worker performs it: redraw, repaint, run flag
// cleared, progress dialog ended with OK.
void done_compute_stability(const stability_run& run);

// "Set number of modes" for the aeroelastic results, in the GUI thread: the
// results are allocated again with run.mode_count modes and every point the
// last stability run ordered is assembled again as the run assembled it (its
// blade-only and closed-loop flags, airfoil and inflow options, which the
// results keep; the run flags are put back afterwards), then selected (the
// point is ordered: nothing moves) and stored. No eigenproblem is solved. The
// force matrices and condensation are those of the point itself. Returns
// false when an assembly failed (its message is in the log); the points
// before it are stored, the others stay 0.
bool restore_stability_modes(const stability_run& run);

}  // namespace computation
