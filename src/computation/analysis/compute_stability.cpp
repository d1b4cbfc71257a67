#include "computation/analysis/compute_stability.hpp"

#include <algorithm>
#include <string>

#include "computation/analysis/growing_roots.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace computation {

aerodynamic_state_counts linear_model_stability_assembly::aerodynamic_states(bool blade_only) const {
    const linear_model_dimensions& d = model_.dimensions;
    if (blade_only) return {d.naerostates_ds_bld, d.ninflow_bld};
    return {d.naerostates_ds, d.ninflow};
}

stability_dimensions linear_model_stability_assembly::result_dimensions() const {
    const linear_model_dimensions& d = model_.dimensions;
    return {d.ndofs, d.naerostates_ds, d.ninflow, d.naeroforces};
}

system_state_counts linear_model_stability_assembly::setup_total_system_dims(int n_red, int n_ds, int n_infl) {
    computation::setup_total_system_dims(model_, system_, n_red, n_ds, n_infl, settings_, flags_);
    const linear_model_dimensions& d = model_.dimensions;
    return {d.n_states, flags_.closed_loop ? d.n_cl : d.n_states};
}

void linear_model_stability_assembly::assemble_aeroelastic_system(int op, int n_red, int n_dofs, int n_ds, int n_infl,
                                                                  bool no_io) {
    setup_total_system_matrices_3b(model_, system_, op, n_red, n_dofs, n_ds, n_infl, false, no_io, settings_, flags_);
}

const Eigen::MatrixXd& linear_model_stability_assembly::closedloop_state_matrix() const {
    // Until a closed-loop assembly has formed A_ase there is no matrix, and
    // the worker stops.
    static const Eigen::MatrixXd none;
    return system_.closedloop.A_ase ? *system_.closedloop.A_ase : none;
}

aeroelastic_record linear_model_stability_assembly::aeroelastic_matrices() const {
    const linear_aero_matrices& am = model_.aero_matrices;
    return {&am.F1, &am.F2, &am.F3, &am.F4, &system_.quasi_steady};
}

void linear_model_stability_assembly::deallocate_controller_matrices() {
    computation::deallocate_controller_matrices(system_.controller);
}

void linear_model_stability_assembly::deallocate_closedloop_matrices() {
    computation::deallocate_closedloop_matrices(system_.closedloop);
}

namespace {

// Clears the closed-loop flag for the structural reference step and puts it
// back on every way out.
class open_loop_scope {
public:
    explicit open_loop_scope(run_flags& flags) : flags_(flags), saved_(flags.closed_loop) { flags.closed_loop = false; }
    ~open_loop_scope() { flags_.closed_loop = saved_; }
    open_loop_scope(const open_loop_scope&) = delete;
    open_loop_scope& operator=(const open_loop_scope&) = delete;

private:
    run_flags& flags_;
    bool saved_;
};

// The structural modes of operational point 1, selected as in a structural
// run versus wind speed, become the reference modes of the configuration.
// False on failure (logged); the reference modes then stay invalid.
bool reference_step(const stability_run& run, const structural_configuration& configuration, bool blade_only) {
    stability_assembly& assembly = *run.assembly;
    run_flags& flags = *run.flags;
    // The step solves in a store of its own: the run's store keeps the
    // eigenvector storage of its points for the run (a one-point store in
    // its place would free it, and the run would allocate and fault it in
    // again), and only the reference modes pass into it.
    eigensolution_store store;
    store.run_nphis = configuration.nphis;
    store.run_ndofs = configuration.ndofs;

    const open_loop_scope open_loop(flags);
    store.run_naerostates = 0;
    const int n = assembly.setup_total_system_dims(configuration.nphis);
    allocate_eigensolution_store(store, n, 1);
    store.openloop_state_count = n;
    store.blade_only = blade_only;
    store.versus_wind = true;
    flags.current_point.store(1, std::memory_order_release);
    numerics::log_text("Computing the structural modes for the first operational point for the sorting");
    assembly.assemble_structural_system(1, configuration.nphis, configuration.ndofs);
    if (flags.abort.load(std::memory_order_acquire)) return false;

    const Eigen::MatrixXd& a = assembly.openloop_state_matrix();
    if (!state_matrix_fits(a, n, 1)) return false;
    if (eigensol(store, 1, n, a.data(), run.verbose) != 0) return false;
    mode_context context =
        structural_mode_context(assembly, blade_only, true, run.mode_count, run.penalty_factor, run.verbose);
    context.point = 1;
    if (!sortmodes(store, context)) return false;
    fill_reference_modes(store, *run.store, blade_only);
    assembly.deallocate_openloop_matrices();
    return true;
}

// Valid reference modes of the configuration held from an earlier run. Modes
// of another size (the DOFs were locked or unlocked since) are not this
// configuration's: they are dropped, and the reference step runs again.
bool reference_modes_held(eigensolution_store& store, bool blade_only, int nphis) {
    bool& valid = blade_only ? store.blade_reference_valid : store.turbine_reference_valid;
    if (!valid) return false;
    const Eigen::VectorXcd& values = blade_only ? store.blade_reference_eigenvalues : store.turbine_reference_eigenvalues;
    const Eigen::MatrixXcd& vectors =
        blade_only ? store.blade_reference_eigenvectors : store.turbine_reference_eigenvectors;
    if (values.size() == nphis && vectors.rows() == nphis && vectors.cols() == nphis) return true;
    numerics::log_text(" The held structural reference modes belong to another set of degrees of freedom;"
                       " they are computed again.");
    valid = false;
    return false;
}

// Dynamic-stall and inflow states passed to the assembly: inflow states only
// with an inflow model.
aerodynamic_state_counts assembly_counts(const stability_assembly& assembly, bool blade_only, int inflow_model) {
    aerodynamic_state_counts c = assembly.aerodynamic_states(blade_only);
    if (inflow_model == 0) c.n_infl = 0;
    return c;
}

// Aerodynamic states ahead of the reduced coordinates in the state vector.
int leading_aero_states(const aerodynamic_state_counts& c, bool quasi_steady_airfoil, int inflow_model) {
    return (quasi_steady_airfoil ? 0 : c.n_ds) + (inflow_model == 2 ? c.n_infl : 0);
}

void record_options(stability_results& results, bool blade_only, bool closed_loop, const stability_run& run) {
    results.blade_only = blade_only;
    results.closed_loop = closed_loop;
    results.quasi_steady_airfoil = run.quasi_steady_airfoil;
    results.inflow_model = run.inflow_model;
}

}  // namespace

mode_context stability_mode_context(stability_assembly& assembly, bool blade_only, int mode_count,
                                    double penalty_factor, int verbose, bool quasi_steady_airfoil, int inflow_model) {
    mode_context context =
        structural_mode_context(assembly, blade_only, true, mode_count, penalty_factor, verbose);
    context.analysis_type = "AEROELASTIC";
    const aerodynamic_state_counts counts = assembly_counts(assembly, blade_only, inflow_model);
    context.n_ds = counts.n_ds;
    context.n_infl = counts.n_infl;
    context.inflow_model = inflow_model;
    context.quasi_steady_airfoil = quasi_steady_airfoil;
    context.aero = assembly.aeroelastic_matrices();
    return context;
}

void start_compute_stability(const stability_run& run) {
    const bool closed_loop = run.flags->closed_loop;
    run.worker->start([run] { compute_stability(run); });
    numerics::log_text(closed_loop
                           ? "******************* Computing closed_loop properties *******************"
                           : "******************* Computing stability properties *******************");
}

void compute_stability(const stability_run& run) {
    eigensolution_store& store = *run.store;
    stability_results& results = *run.results;
    run_flags& flags = *run.flags;
    stability_assembly& assembly = *run.assembly;
    worker_port& worker = *run.worker;
    const bool blade_only = flags.blade_only;
    const bool closed_loop = flags.closed_loop;
    const structural_configuration configuration = assembly.configuration(blade_only);

    // A count the configuration cannot give is refused before anything
    // changes, and so is a run whose reference step fails: until the loop
    // sizes the stores, the results shown stay as they were.
    const bool refused = !mode_count_fits(run.mode_count, configuration.nphis) ||
                         (!reference_modes_held(store, blade_only, configuration.nphis) &&
                          !reference_step(run, configuration, blade_only));
    bool failed = false;

    if (!refused) {
        const aerodynamic_state_counts counts = assembly_counts(assembly, blade_only, run.inflow_model);
        store.run_nphis = configuration.nphis;
        store.run_ndofs = configuration.ndofs;
        store.run_naerostates = leading_aero_states(counts, run.quasi_steady_airfoil, run.inflow_model);
        const system_state_counts states = assembly.setup_total_system_dims(configuration.nphis, counts.n_ds, counts.n_infl);

        const int n_points = init_compute_stability(results, *run.points, run.mode_count, assembly.result_dimensions());
        record_options(results, blade_only, closed_loop, run);
        {
            const int n = closed_loop ? states.closed_loop : states.open_loop;
            run_eigensolution_store vectors(store, n, n_points);
            store.openloop_state_count = states.open_loop;
            store.blade_only = blade_only;
            store.versus_wind = true;
            mode_context context = stability_mode_context(assembly, blade_only, run.mode_count, run.penalty_factor,
                                                          run.verbose, run.quasi_steady_airfoil, run.inflow_model);

            flags.current_point.store(0, std::memory_order_release);
            int k = 0;
            while (worker.running() && k < n_points) {
                ++k;
                flags.current_point.store(k, std::memory_order_release);
                worker.begin_point(k, progress_title(k, n_points));
                assembly.assemble_aeroelastic_system(k, configuration.nphis, configuration.ndofs, counts.n_ds,
                                                     counts.n_infl, !closed_loop);
                if (flags.abort.load(std::memory_order_acquire)) {
                    failed = true;
                    break;
                }
                const Eigen::MatrixXd& a =
                    closed_loop ? assembly.closedloop_state_matrix() : assembly.openloop_state_matrix();
                // The counts of the dimensioning hold for every point; a
                // system of another size is not this run's.
                if (!state_matrix_fits(a, n, k)) {
                    failed = true;
                    break;
                }
                if (eigensol(store, k, n, a.data(), run.verbose) != 0) {
                    failed = true;
                    break;
                }
                vectors.solved(k);
                note_growing_roots(store, k);
                context.point = k;
                if (!sortmodes(store, context) || !savemodes(store, context, results)) {
                    failed = true;
                    break;
                }
                log_hidden_growing_roots(store, k, results.mode_count, *run.points);
                worker.finish_point(k);
            }
            if (!failed) numerics::log_text(worker.running() ? " ...done" : " ...cancelled");
        }
    }

    if (refused) {
        worker.refuse();
    } else if (failed) {
        worker.set_error();
    }
    assembly.deallocate_openloop_matrices();
    if (closed_loop) {
        assembly.deallocate_controller_matrices();
        assembly.deallocate_closedloop_matrices();
    }
    worker.end();
}

void done_compute_stability(const stability_run& run) { run.worker->end(); }

bool restore_stability_modes(const stability_run& run) {
    eigensolution_store& store = *run.store;
    stability_results& results = *run.results;
    run_flags& flags = *run.flags;
    stability_assembly& assembly = *run.assembly;
    const bool blade_only = results.blade_only;
    const bool closed_loop = results.closed_loop;
    const bool quasi_steady_airfoil = results.quasi_steady_airfoil;
    const int inflow_model = results.inflow_model;
    const stability_dimensions dimensions = results.dimensions;

    // The run flags as the run had them, put back afterwards.
    const bool saved_blade_only = flags.blade_only;
    const bool saved_closed_loop = flags.closed_loop;
    flags.blade_only = blade_only;
    flags.closed_loop = closed_loop;

    const int points = std::min(store.point_count, static_cast<int>(store.point_ordered.size()));
    operational_point_table table;
    table.count = points;
    init_compute_stability(results, table, run.mode_count, dimensions);
    results.blade_only = blade_only;
    results.closed_loop = closed_loop;
    results.quasi_steady_airfoil = quasi_steady_airfoil;
    results.inflow_model = inflow_model;

    const structural_configuration configuration = assembly.configuration(blade_only);
    const aerodynamic_state_counts counts = assembly_counts(assembly, blade_only, inflow_model);
    // The system is numbered as the run numbered it: a run refused since
    // (a failed reference step) may have left the structural numbering.
    assembly.setup_total_system_dims(configuration.nphis, counts.n_ds, counts.n_infl);
    mode_context context = stability_mode_context(assembly, blade_only, run.mode_count, run.penalty_factor,
                                                  run.verbose, quasi_steady_airfoil, inflow_model);
    bool ok = true;
    // A cancelled or failed run has ordered its first points only.
    for (int k = 1; k <= std::min(points, results.point_count) &&
                    store.point_ordered[static_cast<std::size_t>(k - 1)] == 1;
         ++k) {
        flags.current_point.store(k, std::memory_order_release);
        flags.abort.store(false, std::memory_order_release);
        assembly.assemble_aeroelastic_system(k, configuration.nphis, configuration.ndofs, counts.n_ds, counts.n_infl,
                                             !closed_loop);
        if (flags.abort.load(std::memory_order_acquire)) {
            ok = false;
            break;
        }
        context.point = k;
        if (!sortmodes(store, context) || !savemodes(store, context, results)) {
            ok = false;
            break;
        }
    }
    assembly.deallocate_openloop_matrices();
    if (closed_loop) {
        assembly.deallocate_controller_matrices();
        assembly.deallocate_closedloop_matrices();
    }
    flags.blade_only = saved_blade_only;
    flags.closed_loop = saved_closed_loop;
    return ok;
}

}  // namespace computation
