#include "computation/aerodynamics/compute_steadystate.hpp"

#include <string>
#include <utility>

#include "computation/aerodynamics/finite_difference_gradients.hpp"
#include "computation/aerodynamics/model_aerodynamic_force.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/steady_state_copy.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace computation {

void start_compute_steadystate(const steadystate_run& run) {
    // The banner goes first, so that the worker's lines follow it.
    numerics::log_text("********************* Computing steady states *********************");
    run.worker->start([run] { compute_steadystate(run); });
}

void compute_steadystate(const steadystate_run& run) {
    linear_model& model = *run.model;
    worker_port& worker = *run.worker;
    substructure_type& rotor = model.substructure(3);
    const bool gradients = is_true(run.solution.settings->compute_gradients);

    // New steady states make the stored reference modes of tracking stale.
    if (run.blade_reference_valid != nullptr) *run.blade_reference_valid = false;
    if (run.turbine_reference_valid != nullptr) *run.turbine_reference_valid = false;

    int k = 0;
    if (worker.running()) {
        while (k < model.nop) {
            ++k;
            const auto at = static_cast<std::size_t>(k);
            worker.begin_point(k, progress_title(k, model.nop));
            // What the point held before: put back if the user cancels while
            // this point is under way, or if its solution throws (the
            // gradients keep point 0 themselves).
            steady_state_type before = rotor.state.at(at);
            steady_state_outcome outcome = steady_state_outcome::failed;
            try {
                // The iterations start as on the model as opened, not from
                // what an earlier run left: point 1 undeflected, no induction.
                reset_steady_state_start(model, k, k == 1);
                if (k > 1) {
                    copy_element_states(rotor.state.at(at - 1), rotor.state.at(at), rotor);
                    element_position_rotation(model, k);
                    element_position_rotation_derivatives(model, k);
                    update_chord_systems(model, k);
                }
                model.structural_matrices.at(at).status = 0;
                outcome = compute_steadystate_solution(model, k, run.solution);
                if (gradients && outcome != steady_state_outcome::cancelled && worker.running()) {
                    outcome = compute_dc_gradients(model, k, run.solution);
                    if (outcome != steady_state_outcome::cancelled && worker.running()) compute_qs_gradients(model, k);
                }
            } catch (...) {
                // The run ends here (the worker's guard logs it and raises
                // the error flag); the point is left as a cancel leaves it.
                // A swap allocates nothing, so it holds after a bad_alloc too.
                std::swap(rotor.state.at(at), before);
                throw;
            }
            if (outcome == steady_state_outcome::cancelled || !worker.running()) {
                std::swap(rotor.state.at(at), before);
                break;
            }
            if (run.flags != nullptr) run.flags->current_point.store(k, std::memory_order_release);
            worker.finish_point(k);
        }
    }
    numerics::log_text(
        numerics::list_directed_record({std::string(worker.running() ? "...done" : "...cancelled")}));
    done_compute_steadystate(run);
}

void done_compute_steadystate(const steadystate_run& run) { run.worker->end(); }

}  // namespace computation
