#pragma once
// The structural modal computation: the modes of the isolated blade or of the
// entire turbine (no aerodynamic states, no controller, no inputs or outputs)
// at a series of points, on the worker thread of the shell.
//
//   versus wind speed:  at every operational point, about its stored steady
//                       state (deflected structure, rotor speed and pitch);
//   versus rotor speed: about the undeflected reference state (record 0) at
//                       rotor speeds (k - 1) Omega_max / (n - 1), k = 1..n,
//                       so from 0 to Omega_max inclusive; a single point is
//                       computed at rest.
//
// Per point: assembly of the structural first-order system, eigensol,
// sortmodes, savemodes. A run versus wind speed also leaves the reference
// modes of its configuration for the stability computation.
//
// The worker talks to two neighbours through the interfaces below: the
// linear model with its assembly (structural_assembly) and the shell's run
// protocol (worker_port: thread start, progress title, repaint, end of the
// progress dialog, error flag). The program's assembly is
// linear_model_assembly over the open linear model. Cancel is cooperative:
// the run flag is read between points, so the loop ends at a point boundary.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "computation/analysis/compute_eigensol.hpp"
#include "computation/analysis/result_stores.hpp"
#include "computation/model/linear_model.hpp"
#include "computation/system/model_total_system.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/model/worker_port.hpp"

namespace computation {

// Sizes of one configuration of the linear model.
struct structural_configuration {
    int nphis = 0;  // reduced structural coordinates
    int ndofs = 0;  // structural DOFs
};

// The linear model and its assembly as the structural modal worker uses them.
class structural_assembly {
public:
    virtual ~structural_assembly() = default;
    // Reduced coordinates and DOFs of one instance of the rotating
    // three-bladed substructure (blade_only), or nphis and ndofs of the turbine.
    virtual structural_configuration configuration(bool blade_only) const = 0;
    // DOFs of the entire turbine, free bearings, and the first and last DOF
    // (1-based) of the first blade, as mode selection reads them.
    virtual int ndofs() const = 0;
    virtual int nfree_bearings() const = 0;
    virtual std::array<int, 2> blade_dof_range() const = 0;
    // The reduced coordinates (0-based, among those of the configuration) of
    // the free bearings' angles: the coordinates of the rigid-body motions.
    // The default suits an assembly without free bearings.
    virtual std::vector<int> free_bearing_coordinates(bool blade_only) const {
        (void)blade_only;
        return {};
    }
    // setup_total_system_dims (n_red, no dynamic-stall, no inflow states):
    // returns the open-loop state count, 2 n_red.
    virtual int setup_total_system_dims(int n_red) = 0;
    // Writes the rotor speed [rad/s] of steady state 0 of the rotating
    // three-bladed substructure.
    virtual void set_reference_rotor_speed(double rotor_speed) = 0;
    // Rotor speed [rad/s], pitch [rad] and wind speed [m/s] of steady state op
    // of the rotating three-bladed substructure.
    virtual std::array<double, 3> steady_state_point(int op) const = 0;
    // setup_total_system_matrices_3b (op, n_red, n_dofs, 0, 0, structural
    // only, no inputs and outputs). A failing step logs its message and sets
    // the abort flag of the run flags.
    virtual void assemble_structural_system(int op, int n_red, int n_dofs) = 0;
    // The open-loop state matrix A of the last assembly (n x n).
    virtual const Eigen::MatrixXd& openloop_state_matrix() const = 0;
    // Mass, elastic stiffness and reduction basis of record s (0 = reference state).
    virtual structural_record record(int s) const = 0;
    // deallocate_openloop_matrices.
    virtual void deallocate_openloop_matrices() = 0;
};

// The structural modal worker's assembly over the open linear model: the
// total-system assembly on its structural path, the per-point structural
// matrices, and the rotor steady states the points are computed about. The
// referenced records belong to the open model and outlive the run.
class linear_model_assembly final : public structural_assembly {
public:
    linear_model_assembly(linear_model& model, total_system& system, const total_system_settings& settings,
                          run_flags& flags)
        : model_(model), system_(system), settings_(settings), flags_(flags) {}

    structural_configuration configuration(bool blade_only) const override;
    int ndofs() const override;
    int nfree_bearings() const override;
    std::array<int, 2> blade_dof_range() const override;
    std::vector<int> free_bearing_coordinates(bool blade_only) const override;
    int setup_total_system_dims(int n_red) override;
    void set_reference_rotor_speed(double rotor_speed) override;
    std::array<double, 3> steady_state_point(int op) const override;
    void assemble_structural_system(int op, int n_red, int n_dofs) override;
    const Eigen::MatrixXd& openloop_state_matrix() const override;
    structural_record record(int s) const override;
    void deallocate_openloop_matrices() override;

private:
    linear_model& model_;
    total_system& system_;
    const total_system_settings& settings_;
    run_flags& flags_;
};

// A sweep over rotor speeds sets the rotor speed of the undeflected
// reference point 0; the scope puts back the speed it found on every way out,
// so that the point keeps the translation's speed for whatever runs next.
// Assembly: anything with steady_state_point(0) and set_reference_rotor_speed.
template <class Assembly>
class reference_rotor_speed_scope {
public:
    explicit reference_rotor_speed_scope(Assembly& assembly)
        : assembly_(assembly), saved_(assembly.steady_state_point(0)[0]) {}
    ~reference_rotor_speed_scope() { assembly_.set_reference_rotor_speed(saved_); }
    reference_rotor_speed_scope(const reference_rotor_speed_scope&) = delete;
    reference_rotor_speed_scope& operator=(const reference_rotor_speed_scope&) = delete;

private:
    Assembly& assembly_;
    double saved_;
};

// Everything one structural modal run reads and writes. The referenced
// objects belong to the open model and the shell and outlive the worker.
struct modal_run {
    eigensolution_store* store = nullptr;
    modal_results* results = nullptr;
    run_flags* flags = nullptr;              // blade-only flag, abort flag, current point
    structural_assembly* assembly = nullptr;
    worker_port* worker = nullptr;

    int point_count = 0;            // result point count n_points of the dialog
    bool versus_wind = false;       // points are operational points (else a rotor-speed sweep)
    int mode_count = 10;            // structural mode count nM
    double max_rotor_speed = 0.0;   // Omega_max [rad/s] of the sweep
    double penalty_factor = 6.0;    // eigenvalue-distance penalty of the pairing
    int verbose = 0;                // the korvalin2 block's verbose setting
};

// The inputs of mode selection and storing of a structural run over the
// assembly's model.
mode_context structural_mode_context(structural_assembly& assembly, bool blade_only, bool versus_wind,
                                     int mode_count, double penalty_factor, int verbose);

// A run can give at most `available` modes, the reduced structural
// coordinates of its configuration. False, after the log line "ERROR: Too
// many modes requested <requested>, but maximum is <available>" (I3 fields,
// widened for counts that do not fit them), when `requested` is more.
bool mode_count_fits(int requested, int available);

// GUI thread: starts the worker
// running compute_modal, and logs the banner
// "********************* Computing modal properties *********************".
void start_compute_modal(const modal_run& run);

// The worker's body (also callable directly, on one thread, by tests). A
// mode count the configuration cannot give is refused (worker_port::refuse)
// before any store, reference mode or result changes; otherwise the results
// and modal_points (3 x n_points) are sized for the run and filled point by point.
void compute_modal(const modal_run& run);

// The end of a run as the worker performs it: redraw, repaint, run flag
// cleared, progress dialog ended with OK.
void done_compute_modal(const modal_run& run);


}  // namespace computation
