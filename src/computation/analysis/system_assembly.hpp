#pragma once
// The total linear system of an operational point as the transfer-function
// and matrix-export workers read it: the assembly of a point, the open-loop,
// closed-loop and controller matrices it leaves, the structural matrices and
// body motion matrices of the point, and their release. The program's source
// is linear_model_system over the open linear model; tests give matrices of
// their own.
#include <array>

#include <Eigen/Dense>

#include "computation/model/linear_model.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/system/model_reduction.hpp"
#include "computation/system/model_total_system.hpp"

namespace computation {

// The closed-loop system of the point assembled last (n_cl states):
//   x' = A_ase x + B_ase u + Bv_ase v + Bv_loc_v_ase w
//   z  = C_ase x + D_ase u + Dv_ase v + Dv_loc_v_ase w   (controller input, then output signals)
//   y  = E_ase x + F_ase u + Fv_ase v + Fv_loc_v_ase w   (model outputs)
// and the controller of the point's region, xc' = Ac xc + Bc e, uc = Cc xc + Dc e.
// A null matrix is not assembled.
struct closedloop_view {
    const Eigen::MatrixXd *a = nullptr, *b = nullptr, *bv = nullptr, *bv_loc_v = nullptr;
    const Eigen::MatrixXd *c = nullptr, *d = nullptr, *dv = nullptr, *dv_loc_v = nullptr;
    const Eigen::MatrixXd *e = nullptr, *f = nullptr, *fv = nullptr, *fv_loc_v = nullptr;
    const Eigen::MatrixXd *ac = nullptr, *bc = nullptr, *cc = nullptr, *dc = nullptr;
};

class system_assembly {
public:
    virtual ~system_assembly() = default;
    // The counts: ndofs, nphis, naerostates_ds, ninflow, naerosections,
    // ndim_y, ndim_u, the controller signal counts, and after an assembly
    // n_states, n_cl and ncs.
    virtual const linear_model_dimensions& dimensions() const = 0;
    // 0 frozen wake, 1 quasi-steady inflow, 2 dynamic inflow.
    virtual int inflow_model() const = 0;
    virtual void setup_total_system_dims(int n_struct, int n_ds, int n_infl) = 0;
    // setup_total_system_matrices_3b: a failing step logs its message and
    // sets the abort flag of the run flags.
    virtual void setup_total_system_matrices(int op, int n_struct, int n_dof, int n_ds, int n_infl,
                                             bool structural_only, bool no_io) = 0;
    virtual const openloop_matrices& openloop() const = 0;
    virtual closedloop_view closedloop() const = 0;
    // The structural matrices of record op (0 = the undeflected reference state).
    virtual const structural_matrices_type& structural_matrices(int op) const = 0;
    // Bodies of substructure s (1 ground-fixed, 2 rotating axisymmetric, 3 rotor).
    virtual int body_count(int s) const = 0;
    // create_linear_body_motion_matrix, then the body's square node motion
    // matrix (6 nelem x 6 nelem) at point op.
    virtual const Eigen::MatrixXd& node_motion_matrix(int s, int op, int body) = 0;
    // Rotor speed [rad/s] of steady state 0 of the rotor substructure.
    virtual void set_reference_rotor_speed(double rotor_speed) = 0;
    // Rotor speed [rad/s], pitch [rad] and wind speed [m/s] of steady state op.
    virtual std::array<double, 3> steady_state_point(int op) const = 0;
    virtual void deallocate_openloop_matrices() = 0;
    virtual void deallocate_controller_matrices() = 0;
    virtual void deallocate_closedloop_matrices() = 0;
};

// The inflow-state count a computation passes to the assembly: the model's
// count unless the inflow model is 0 (frozen wake).
int assembly_inflow_count(const system_assembly& assembly);

// The source over the open linear model. The referenced records belong to
// the open model and outlive every run.
class linear_model_system final : public system_assembly {
public:
    linear_model_system(linear_model& model, total_system& system, const total_system_settings& settings,
                        run_flags& flags)
        : model_(model), system_(system), settings_(settings), flags_(flags) {}

    const linear_model_dimensions& dimensions() const override;
    int inflow_model() const override;
    void setup_total_system_dims(int n_struct, int n_ds, int n_infl) override;
    void setup_total_system_matrices(int op, int n_struct, int n_dof, int n_ds, int n_infl, bool structural_only,
                                     bool no_io) override;
    const openloop_matrices& openloop() const override;
    closedloop_view closedloop() const override;
    const structural_matrices_type& structural_matrices(int op) const override;
    int body_count(int s) const override;
    const Eigen::MatrixXd& node_motion_matrix(int s, int op, int body) override;
    void set_reference_rotor_speed(double rotor_speed) override;
    std::array<double, 3> steady_state_point(int op) const override;
    void deallocate_openloop_matrices() override;
    void deallocate_controller_matrices() override;
    void deallocate_closedloop_matrices() override;

private:
    linear_model& model_;
    total_system& system_;
    const total_system_settings& settings_;
    run_flags& flags_;
};

}  // namespace computation
