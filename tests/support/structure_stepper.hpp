#pragma once
// A small driver of the structure time step for tests: implicit Newmark steps
// of a constrained structure with Newton iterations, the clock taken from a
// wind clock and the Newmark settings of the model.
//
// One step: clock.time += deltat; prediction; start from the predicted
// coordinates; then per iteration: clear the loads, set up every body (the
// assembly adds gravity), add the test's loads, evaluate every constraint at
// the clock's time, form the residuals, and stop when the constraint
// residuals and the total residuals are small; otherwise the constrained
// Newton correction, its full increment and the Newmark corrector. The
// structure's external systems are predicted and corrected with the bodies.
#include <cmath>
#include <functional>

#include "multibody/body/body_time_step.hpp"
#include "multibody/body/newmark.hpp"
#include "multibody/constraint/constraint_evaluation.hpp"
#include "multibody/constraint/structure.hpp"
#include "multibody/external/esys_block.hpp"
#include "multibody/external/esys_time_integration.hpp"
#include "multibody/topology/structure_time_step.hpp"
#include "multibody/wind/wind_model.hpp"

namespace k2test {

struct structure_stepper {
    multibody::structure_type& structure;
    const multibody::newmark_type& newmark;
    multibody::wind_clock clock{};
    multibody::constraint_dll_access dll{};
    std::function<void()> add_loads{};   // called after the assemblies of every iteration
    double residual_tolerance = 1.0e-9;  // root sum of squares of the total residuals [N]
    double constraint_tolerance = 1.0e-12;
    int max_iterations = 20;
    int last_iterations = 0;
    bool converged = false;

    double constraint_norm() const {
        double sum = 0.0;
        for (const auto& c : structure.constraints)
            for (double g : c.g) sum += g * g;
        return std::sqrt(sum);
    }

    double residual_norm() const {
        double sum = 0.0;
        for (const auto& body : structure.bodies) sum += body.system_step_vector_2.squaredNorm();
        if (structure.external_systems != nullptr)
            for (const auto& system : structure.external_systems->systems) sum += system.rhs.squaredNorm();
        return std::sqrt(sum);
    }

    // Loads, body matrices, constraints and residuals at the present state.
    void evaluate() {
        for (auto& body : structure.bodies) body.load_vector.setZero();
        for (auto& body : structure.bodies) multibody::setup_body_step_matrices(body, newmark);
        if (add_loads) add_loads();
        for (auto& c : structure.constraints) multibody::update_constraint(c, clock.time, clock.time, dll);
        multibody::compute_structure_residual(structure);
    }

    void correct() {
        for (auto& body : structure.bodies) {
            body.accelerations = newmark.inv_beta_dt2 * (body.displacements - body.predicted_displacements);
            body.velocities = body.predicted_velocities + newmark.gamma_dt * body.accelerations;
        }
        if (structure.external_systems == nullptr) return;
        for (auto& system : structure.external_systems->systems) {
            system.qddot = newmark.inv_beta_dt2 * (system.q - system.q_pred);
            system.qdot = system.qdot_pred + newmark.gamma_dt * system.qddot;
        }
    }

    void step() {
        clock.time += newmark.deltat;
        clock.time_step = newmark.deltat;
        multibody::predict_structure_state(structure, newmark);
        for (auto& body : structure.bodies) body.displacements = body.predicted_displacements;
        if (structure.external_systems != nullptr)
            for (auto& system : structure.external_systems->systems) {
                multibody::esys_predict_states(system, newmark);
                system.q = system.q_pred;
            }
        correct();
        converged = false;
        for (last_iterations = 0; last_iterations <= max_iterations; ++last_iterations) {
            evaluate();
            if (constraint_norm() <= constraint_tolerance && residual_norm() <= residual_tolerance) {
                converged = true;
                break;
            }
            if (last_iterations == max_iterations) break;
            multibody::solve_constrained_step(structure, newmark);
            multibody::apply_structure_increment(structure, 1.0);
            correct();
        }
    }
};

}  // namespace k2test
