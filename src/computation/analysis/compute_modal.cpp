/*
 * Finds structural modes point by point on a worker thread, with an adapter that serves the open
 * linear model to that loop. A run first checks the requested mode count, then sizes the system
 * and the stores, and only then enters the loop. Each pass assembles a state matrix, solves it,
 * orders the modes and saves them, and each step reads what the one before left in the shared
 * store. The abort flag carries assembly failures back to the loop, since the assembly call
 * returns nothing. Refused, failed, cancelled and completed runs alike release the open-loop
 * matrices and then end the worker.
 */
#include "computation/analysis/compute_modal.hpp"

#include <algorithm>
#include <cassert>
#include <optional>

#include "computation/analysis/growing_roots.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace computation {

structural_configuration linear_model_assembly::configuration(bool blade_only) const {
    if (blade_only) {
        const substructure_type& rotor = model_.substructure(3);
        // Counts of a single rotor instance, not multiplied by the number of blades.
        return {rotor.nphis, rotor.ndofs};
    }
    return {model_.dimensions.nphis, model_.dimensions.ndofs};
}

int linear_model_assembly::ndofs() const { return model_.dimensions.ndofs; }

int linear_model_assembly::nfree_bearings() const { return model_.dimensions.nfree_bearings; }

std::vector<int> linear_model_assembly::free_bearing_coordinates(bool blade_only) const {
    // Reduced coordinates run substructure by substructure, each body's
    // bearings first; the rotor's range repeats for its cosine and sine
    // instances, and the isolated blade has the rotor's first range alone.
    std::vector<int> coordinates;
    const substructure_type& rotor = model_.substructure(3);
    for (int s = blade_only ? 3 : 1; s <= 3; ++s) {
        const int instances = s == 3 && !blade_only ? model_.dimensions.nblades3 : 1;
        // Reduced indices are 1-based over the whole turbine, so subtracting the first one gives
        // 0-based positions. For an isolated blade with first_phi 13, index 13 becomes 0.
        const int offset = blade_only ? rotor.first_phi : 1;
        for (const body_type& body : model_.substructure(s).body) {
            for (const bearing_type& bearing : body.bearing) {
                if (bearing.kind != 1) continue;
                // Instances lie rotor.nphis apart. With nphis 10, three instances and reduced
                // index 13 in the turbine, this adds 12, 22 and 32.
                for (int i = 0; i < instances; ++i) coordinates.push_back(bearing.reduced_index - offset + i * rotor.nphis);
            }
        }
    }
    return coordinates;
}

std::array<int, 2> linear_model_assembly::blade_dof_range() const {
    // The first blade: the rotor's own DOFs of one instance.
    const substructure_type& rotor = model_.substructure(3);
    // Both ends are inclusive: first_dof 7 with 12 DOFs gives 7 to 18.
    return {rotor.first_dof, rotor.first_dof + rotor.ndofs - 1};
}

int linear_model_assembly::setup_total_system_dims(int n_red) {
    // The qualifier is needed: the member of the same name would otherwise hide the free function.
    // The zeros are the dynamic-stall and inflow state counts.
    computation::setup_total_system_dims(model_, system_, n_red, 0, 0, settings_, flags_);
    return model_.dimensions.n_states;
}

void linear_model_assembly::set_reference_rotor_speed(double rotor_speed) {
    model_.substructure(3).state.at(0).rotor_speed = rotor_speed;
}

std::array<double, 3> linear_model_assembly::steady_state_point(int op) const {
    const steady_state_type& state = model_.substructure(3).state.at(static_cast<std::size_t>(op));
    return {state.rotor_speed, state.pitch, state.wind_speed};
}

void linear_model_assembly::assemble_structural_system(int op, int n_red, int n_dofs) {
    setup_total_system_matrices_3b(model_, system_, op, n_red, n_dofs, 0, 0, true, true, settings_, flags_);
}

const Eigen::MatrixXd& linear_model_assembly::openloop_state_matrix() const {
    // An assembly must have formed A before this call. The returned reference points into system_,
    // so it must not be used once the open-loop matrices are deallocated.
    assert(system_.openloop.A.has_value());
    return *system_.openloop.A;
}

structural_record linear_model_assembly::record(int s) const {
    const structural_matrices_type& m = model_.structural_matrices.at(static_cast<std::size_t>(s));
    // The record holds addresses of the model's own matrices, so it is valid only while those stay
    // in place.
    return {&m.tm, &m.tk_elas, &m.phi};
}

void linear_model_assembly::deallocate_openloop_matrices() {
    computation::deallocate_openloop_matrices(system_.openloop);
}

// Leaves context.point to the caller, who sets it before ordering the modes of each point.
mode_context structural_mode_context(structural_assembly& assembly, bool blade_only, bool versus_wind,
                                     int mode_count, double penalty_factor, int verbose) {
    mode_context context;
    context.analysis_type = "STRUCTURAL";
    context.blade_only = blade_only;
    context.versus_wind = versus_wind;
    context.mode_count = mode_count;
    context.penalty_factor = penalty_factor;
    context.verbose = verbose;
    context.ndofs = assembly.ndofs();
    context.nfree_bearings = assembly.nfree_bearings();
    context.free_bearing_coordinates = assembly.free_bearing_coordinates(blade_only);
    const auto blade = assembly.blade_dof_range();
    context.blade_first_dof = blade[0];
    context.blade_last_dof = blade[1];
    // Captures the assembly by reference, so the assembly must outlive the context.
    context.record = [&assembly](int s) { return assembly.record(s); };
    return context;
}

bool mode_count_fits(int requested, int available) {
    if (requested <= available) return true;
    numerics::log_text(numerics::format_text(
        "(A," + numerics::integer_descriptor(3, requested) + ",A," + numerics::integer_descriptor(3, available) + ")",
        {std::string("ERROR: Too many modes requested "), static_cast<long long>(requested),
         std::string(", but maximum is "), static_cast<long long>(available)}));
    return false;
}

void start_compute_modal(const modal_run& run) {
    // The points table is sized by the worker, once the run is known to go
    // ahead: a refused run leaves the results shown as they were.
    run.worker->start([run] { compute_modal(run); });
    numerics::log_text("********************* Computing modal properties *********************");
}

void compute_modal(const modal_run& run) {
    eigensolution_store& store = *run.store;
    modal_results& results = *run.results;
    run_flags& flags = *run.flags;
    structural_assembly& assembly = *run.assembly;
    worker_port& worker = *run.worker;
    const bool blade_only = flags.blade_only;
    // A dialog or file may leave no points: the run then computes nothing and
    // leaves empty stores.
    const int n_points = std::max(run.point_count, 0);

    // Configuration. A count it cannot give is refused before anything
    // changes: the stores, the reference modes and the results shown stay as
    // they were, and nothing is sized for the count.
    const structural_configuration configuration = assembly.configuration(blade_only);
    if (!mode_count_fits(run.mode_count, configuration.nphis)) {
        worker.refuse();
        assembly.deallocate_openloop_matrices();
        worker.end();
        return;
    }
    // Its reference modes are out of date from here on until a completed run
    // versus wind speed fills them again.
    if (blade_only) {
        store.blade_reference_valid = false;
    } else {
        store.turbine_reference_valid = false;
    }
    store.run_nphis = configuration.nphis;
    store.run_ndofs = configuration.ndofs;
    store.run_naerostates = 0;
    // State count of the first-order system, two per reduced coordinate; every matrix solved below
    // must be n by n.
    const int n = assembly.setup_total_system_dims(configuration.nphis);

    init_compute_modal(results, run.mode_count, n_points, assembly.ndofs());
    results.blade_only = blade_only;
    results.versus_wind = run.versus_wind;
    results.max_rotor_speed = run.versus_wind ? 0.0 : run.max_rotor_speed;
    // One column per point, holding rotor speed, pitch and wind speed; columns of points not
    // reached stay zero.
    results.modal_points = Eigen::MatrixXd::Zero(3, n_points);

    bool failed = false;
    {
        run_eigensolution_store vectors(store, n, n_points);
        store.openloop_state_count = n;
        store.blade_only = blade_only;
        store.versus_wind = run.versus_wind;

        mode_context context = structural_mode_context(assembly, blade_only, run.versus_wind, run.mode_count,
                                                       run.penalty_factor, run.verbose);

        // Filled only for a rotor-speed sweep. It is destroyed when this block closes, so the
        // saved speed is back in place before the worker is ended below.
        std::optional<reference_rotor_speed_scope<structural_assembly>> reference_speed;
        if (!run.versus_wind) reference_speed.emplace(assembly);
        flags.current_point.store(0, std::memory_order_release);
        int k = 0;
        while (worker.running() && k < n_points) {
            ++k;
            flags.current_point.store(k, std::memory_order_release);
            worker.begin_point(k, progress_title(k, n_points));

            int op = k;
            if (!run.versus_wind) {
                op = 0;
                // With a maximum of 2.0 and five points the speeds are 0, 0.5, 1.0, 1.5 and 2.0.
                // The single-point case avoids dividing by zero.
                const double speed =
                    n_points == 1 ? 0.0 : (k - 1) * run.max_rotor_speed / (n_points - 1);
                assembly.set_reference_rotor_speed(speed);
            }
            // Read after the sweep has written its speed, so the stored column shows the speed
            // this point is assembled at.
            const std::array<double, 3> state = assembly.steady_state_point(op);
            results.modal_points.col(k - 1) = Eigen::Vector3d(state[0], state[1], state[2]);

            assembly.assemble_structural_system(op, configuration.nphis, configuration.ndofs);
            if (flags.abort.load(std::memory_order_acquire)) {
                failed = true;
                break;
            }
            const Eigen::MatrixXd& a = assembly.openloop_state_matrix();
            // The size check must come first: eigensol receives only a bare pointer and n, and
            // short-circuiting keeps it from reading a matrix of another size.
            if (!state_matrix_fits(a, n, k) || eigensol(store, k, n, a.data(), run.verbose) != 0) {
                failed = true;
                break;
            }
            vectors.solved(k);
            note_growing_roots(store, k);
            // The context is shared by all points, so its index must move on before sortmodes and
            // savemodes use it.
            context.point = k;
            if (!sortmodes(store, context) || !savemodes(store, context, results)) {
                failed = true;
                break;
            }
            log_hidden_structural_roots(store, k, results.mode_count, state[0]);
            worker.finish_point(k);
        }
        // After a failure the reference modes stay invalid, as marked at the start, and a later
        // stability run then computes its own.
        if (!failed) {
            numerics::log_text(worker.running() ? " ...done" : " ...cancelled");
            // A cancelled run leaves reference modes only when its first
            // point was ordered; never from the zeros of an unsolved point.
            if (run.versus_wind) fill_reference_modes(store, blade_only);
        }
    }

    // The error is set before end() so that it is already in place when the run closes.
    if (failed) worker.set_error();
    assembly.deallocate_openloop_matrices();
    worker.end();
}

void done_compute_modal(const modal_run& run) { run.worker->end(); }

}  // namespace computation
