#pragma once
// The run state that the computation layer shares with the shell while one
// computation runs: which configuration is computed, the point being computed
// and the abort flag a failing assembly step raises.
//
// The shell owns one record next to its run control and sets the flags before
// it starts a worker; the worker and the routines it calls read them and
// write only the abort flag and the counter. The counter and the abort flag
// are atomics (release on store, acquire on load): the GUI thread may read
// them while the worker writes them.
#include <atomic>

namespace computation {

struct run_flags {
    // A step of the assembly or reduction found the model unusable (no
    // structural DOF left, a factorisation that failed). The caller tests it
    // right after the call that may set it.
    std::atomic<bool> abort{false};
    // The computation uses the closed-loop (aero-servo-elastic) system.
    bool closed_loop = false;
    // The computation concerns the isolated blade: one instance of the rotating
    // three-bladed substructure instead of the entire turbine.
    bool blade_only = false;
    // The point being computed, 1-based (0 before the first point).
    std::atomic<int> current_point{0};
};

}  // namespace computation
