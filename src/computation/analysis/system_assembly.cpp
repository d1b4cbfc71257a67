/*
 * Implements the assembly interface as a thin layer over the open model. An assembly call fills
 * the total system held by reference, and the accessors hand out references or pointers into that
 * system and the model, without copying. They therefore describe the point assembled last, and a
 * caller must assemble before reading and finish reading before releasing.
 */
#include "computation/analysis/system_assembly.hpp"

#include "computation/model/motion_matrices.hpp"
#include "computation/system/model_controller_matrices.hpp"

namespace computation {

int assembly_inflow_count(const system_assembly& assembly) {
    return assembly.inflow_model() != 0 ? assembly.dimensions().ninflow : 0;
}

const linear_model_dimensions& linear_model_system::dimensions() const { return model_.dimensions; }

int linear_model_system::inflow_model() const { return settings_.inflow_model; }

void linear_model_system::setup_total_system_dims(int n_struct, int n_ds, int n_infl) {
    // The qualification is needed: inside the class the plain name finds this member function, not
    // the free one. The same holds for the three release functions below.
    computation::setup_total_system_dims(model_, system_, n_struct, n_ds, n_infl, settings_, flags_);
}

void linear_model_system::setup_total_system_matrices(int op, int n_struct, int n_dof, int n_ds, int n_infl,
                                                      bool structural_only, bool no_io) {
    setup_total_system_matrices_3b(model_, system_, op, n_struct, n_dof, n_ds, n_infl, structural_only, no_io,
                                   settings_, flags_);
}

const openloop_matrices& linear_model_system::openloop() const { return system_.openloop; }

closedloop_view linear_model_system::closedloop() const {
    const closedloop_matrices& cl = system_.closedloop;
    const controller_matrices& cm = system_.controller;
    // Gives the address of the matrix inside the optional, or null when it is empty.
    const auto get = [](const std::optional<Eigen::MatrixXd>& m) { return m ? &*m : nullptr; };
    // The values are matched to the members of closedloop_view by position. All are the same
    // pointer type, so a changed order would compile and silently swap matrices.
    return {get(cl.A_ase),  get(cl.B_ase),  get(cl.Bv_ase),  get(cl.Bv_loc_v_ase), get(cl.C_ase),  get(cl.D_ase),
            get(cl.Dv_ase), get(cl.Dv_loc_v_ase), get(cl.E_ase), get(cl.F_ase), get(cl.Fv_ase), get(cl.Fv_loc_v_ase),
            get(cm.Ac),     get(cm.Bc),     get(cm.Cc),      get(cm.Dc)};
}

const structural_matrices_type& linear_model_system::structural_matrices(int op) const {
    // Records are indexed by op itself, as record 0 is the reference state.
    return model_.structural_matrices.at(static_cast<std::size_t>(op));
}

int linear_model_system::body_count(int s) const { return static_cast<int>(model_.substructure(s).body.size()); }

const Eigen::MatrixXd& linear_model_system::node_motion_matrix(int s, int op, int body) {
    // Built before the lookup, so the returned matrix belongs to this op and body. Bodies count
    // from 1, hence the body - 1 below.
    create_linear_body_motion_matrix(model_, s, op, body);
    return model_.substructure(s)
        .state.at(static_cast<std::size_t>(op))
        .body.at(static_cast<std::size_t>(body - 1))
        .node_motion_matrix;
}

void linear_model_system::set_reference_rotor_speed(double rotor_speed) {
    // Changes the stored state in place, so a caller that needs the old speed must put it back.
    model_.substructure(3).state.at(0).rotor_speed = rotor_speed;
}

std::array<double, 3> linear_model_system::steady_state_point(int op) const {
    const steady_state_type& state = model_.substructure(3).state.at(static_cast<std::size_t>(op));
    return {state.rotor_speed, state.pitch, state.wind_speed};
}

void linear_model_system::deallocate_openloop_matrices() { computation::deallocate_openloop_matrices(system_.openloop); }

void linear_model_system::deallocate_controller_matrices() { computation::deallocate_controller_matrices(system_.controller); }

void linear_model_system::deallocate_closedloop_matrices() { computation::deallocate_closedloop_matrices(system_.closedloop); }

}  // namespace computation
