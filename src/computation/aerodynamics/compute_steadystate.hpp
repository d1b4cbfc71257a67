#pragma once
// The steady-state computation: the steady state of every operational point
// in turn, on the shell's worker thread, kept in the rotor's steady-state
// record of the point, where the diagrams, the result files and the modal and
// stability computations read it.
//
// Point k starts from the element deflection of point k - 1 (point 1 from
// what its own record holds); with "Compute gradients" the finite-difference
// and the frozen-wake gradients follow the solution. A point whose solution
// fails (its line in the log, the error flag) does not stop the loop.
//
// Cancel is cooperative: the solution tests the run flag in its inner
// iterations and the worker after each step. A point under way when the user
// cancels is put back as it was before the run reached it (and so is point 0
// when the gradients used it), so every point holds either its new or its
// previous steady state. A point whose work throws is put back the same way
// before the exception leaves the worker's body (the shell's guard then
// ends the run as a failed one).
#include "computation/aerodynamics/compute_bem_eqs.hpp"
#include "computation/model/linear_model.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/model/worker_port.hpp"

namespace computation {

// Everything one run reads and writes; the referenced objects belong to the
// open model and the shell and outlive the worker.
struct steadystate_run {
    linear_model* model = nullptr;
    // The solution's settings and flags (error, abort, run and the
    // isolated-blade flag, which the solution sets and leaves set).
    steady_state_run solution;
    run_flags* flags = nullptr;        // current point
    worker_port* worker = nullptr;
    // The structural reference modes of mode tracking, stale after new steady states.
    bool* blade_reference_valid = nullptr;
    bool* turbine_reference_valid = nullptr;
};

// GUI thread: logs the banner
// "********************* Computing steady states *********************" and
// starts the worker running compute_steadystate.
void start_compute_steadystate(const steadystate_run& run);

// The worker's body (also callable directly, on one thread, by tests).
void compute_steadystate(const steadystate_run& run);

// The end of a run as the worker performs it: run flag cleared and the
// progress dialog ended with OK.
void done_compute_steadystate(const steadystate_run& run);

}  // namespace computation
