#include "computation/system/model_total_system.hpp"

#include <cassert>

#include "computation/structural/model_bearing_moment.hpp"

namespace computation {

namespace {

structural_settings structural_part(const total_system_settings& settings, const run_flags& flags) {
    structural_settings s;
    s.blade_only = flags.blade_only;
    s.verbose = settings.verbose;
    s.error = settings.error;
    s.esys = settings.esys;
    s.newmark = settings.newmark;
    return s;
}

void count_states(linear_model& model, int n_struct, int n_ds, int n_infl, const total_system_settings& settings,
                  const run_flags& flags) {
    linear_model_dimensions& d = model.dimensions;
    d.n_states = 2 * n_struct;
    if (!settings.quasi_steady_airfoil) d.n_states += n_ds;
    if (settings.inflow_model == 2) d.n_states += n_infl;
    d.ncs = 0;
    d.nsi = 0;
    d.nso = 0;
    // The controller's numbering comes with the closed loop.
    assert(!flags.closed_loop);
}

}  // namespace

void setup_total_system_dims(linear_model& model, int n_struct, int n_ds, int n_infl,
                             const total_system_settings& settings, const run_flags& flags) {
    count_states(model, n_struct, n_ds, n_infl, settings, flags);
}

void setup_total_system_matrices_3b(linear_model& model, total_system& system, int op, int n_struct, int n_dof,
                                    int n_ds, int n_infl, bool structural_only, bool no_io,
                                    const total_system_settings& settings, run_flags& flags) {
    // The aerodynamic matrices, the input and output matrices, the
    // condensation and the controller come with their own steps.
    assert(structural_only && !flags.closed_loop);
    const structural_settings structural = structural_part(settings, flags);
    const bool ready = is_true(flags.blade_only ? model.blade_damping_ready : model.turbine_damping_ready);
    if (!ready) init_struct_damp_rayleigh(model, structural);
    count_states(model, n_struct, n_ds, n_infl, settings, flags);
    setup_structural_matrices_3b(model, op, structural);
    for (const body_type& body : model.substructure(1).body) {
        for (const bearing_type& bearing : body.bearing)
            if (bearing.kind == 2) setup_second_order_tower_actuator(model, op, bearing);
    }
    for (const body_type& body : model.substructure(3).body) {
        for (const bearing_type& bearing : body.bearing)
            if (bearing.kind == 2) setup_second_order_blade_actuator(model, op, bearing);
    }
    setup_phi_matrix(model, op, n_struct, n_dof, flags);
    setup_openloop_matrices(model, system.openloop, op, n_struct, n_ds, n_infl, structural_only, no_io,
                            settings.inputs, flags);
}

}  // namespace computation
