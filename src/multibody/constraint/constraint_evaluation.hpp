#pragma once
// Evaluation of the generic constraints: the residuals g of a constraint's
// equations and its Jacobian blocks (block k: one row per coordinate of body
// k, one column per equation, J_k(c, e) = dg_e / dq_k(c)) at the present state
// of its bodies, the switch-off at disable_at, the generalised forces of its
// multipliers, and a dump of its residuals to the log.
//
// Only the Jacobian entries a type depends on are written; the others keep
// the zeros of the set-up. A switched-off constraint keeps its last blocks and
// gets g = lambda, the equation that asks its multipliers to vanish.
#include "multibody/constraint/constraint.hpp"
#include "multibody/constraint/dll_constraint.hpp"

namespace multibody {

struct structure_type;

// What a DLL constraint (type 100) needs to be evaluated: the model's DLL
// constraint inputs and its structure. Other types need none of it.
struct constraint_dll_access {
    dll_constraint_list* dll_constraints = nullptr;
    structure_type* structure = nullptr;
};

// Evaluates the constraint at time t [s]. simulation_time [s] is the time of
// the simulation clock, which drives the ramp of the coincident-nodes type
// (the other time-dependent types take t). A code outside 1..13 and 100
// changes nothing; a DLL constraint without `dll` access changes nothing.
void update_constraint(constraint_type& constraint, double t, double simulation_time,
                       const constraint_dll_access& dll = {});

// update_constraint at t = 0 (and simulation time 0).
void update_constraint_at_start(constraint_type& constraint, const constraint_dll_access& dll = {});

// body_force[k] = J_k lambda for every body of the constraint.
void compute_constraint_forces(constraint_type& constraint);

// Three list-directed log lines: "***CONSTRAINT DUMP BEGIN****", the type code
// and the residual values.
void dump_constraint(const constraint_type& constraint);

}  // namespace multibody
