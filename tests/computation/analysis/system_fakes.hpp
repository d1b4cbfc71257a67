#pragma once
// Hand-made linear systems behind the system_assembly interface, and a worker
// port that runs the body on the calling thread and records what it reports.
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "computation/analysis/system_assembly.hpp"
#include "computation/model/worker_port.hpp"
#include "numerics/log.hpp"

namespace computation::system_testing {

class recording_worker final : public worker_port {
public:
    void start(std::function<void()> body) override {
        run = true;
        body();
    }
    bool running() const override { return run; }
    void begin_point(int k, const std::string& title) override {
        begun.push_back(k);
        titles.push_back(title);
        numerics::log_text(title);
    }
    void show_title(const std::string& title) override {
        titles.push_back(title);
        if (static_cast<int>(titles.size()) == cancel_at_title) run = false;
    }
    void finish_point(int k) override {
        if (run) finished.push_back(k);
        if (static_cast<int>(finished.size()) == cancel_after) run = false;
    }
    void set_error() override { error = true; }
    void end() override {
        if (run) ++ends;
        run = false;
    }

    bool run = false;
    int cancel_at_title = -1;   // the user cancels while this title (1-based) shows
    int cancel_after = -1;      // the user cancels once this many points are finished
    bool error = false;
    int ends = 0;               // ends of a run that was not cancelled
    std::vector<int> begun;
    std::vector<std::string> titles;
    std::vector<int> finished;
};

// The matrices a fake assembly leaves for a point.
struct fake_point_system {
    openloop_matrices open;
    Eigen::MatrixXd a_ase, b_ase, bv_ase, bv_loc_v_ase, c_ase, d_ase, dv_ase, dv_loc_v_ase;
    Eigen::MatrixXd e_ase, f_ase, fv_ase, fv_loc_v_ase, ac, bc, cc, dc;
};

struct assembly_call {
    int op, n_struct, n_dof, n_ds, n_infl;
    bool structural_only, no_io;
};

class fake_assembly final : public system_assembly {
public:
    explicit fake_assembly(run_flags& flags) : flags_(flags) {}

    linear_model_dimensions dims;
    int inflow = 0;
    // The system of point op; set by the test.
    std::function<fake_point_system(int op)> build;
    int fail_at = -1;                       // the assembly of this point raises the abort flag
    std::vector<structural_matrices_type> structural;   // records 0..
    std::vector<int> bodies{0, 0, 0};                   // per substructure
    // The body's node motion matrix at point op.
    std::function<Eigen::MatrixXd(int s, int op, int body)> motion;
    std::vector<double> reference_speeds;   // set_reference_rotor_speed calls
    std::vector<assembly_call> calls;
    std::vector<std::array<int, 3>> dims_calls;
    int open_releases = 0, controller_releases = 0, closed_releases = 0;

    const linear_model_dimensions& dimensions() const override { return dims; }
    int inflow_model() const override { return inflow; }
    void setup_total_system_dims(int n_struct, int n_ds, int n_infl) override {
        dims_calls.push_back({n_struct, n_ds, n_infl});
    }
    void setup_total_system_matrices(int op, int n_struct, int n_dof, int n_ds, int n_infl, bool structural_only,
                                     bool no_io) override {
        calls.push_back({op, n_struct, n_dof, n_ds, n_infl, structural_only, no_io});
        if (op == fail_at) {
            numerics::log_text(" assembly failed");
            flags_.abort.store(true);
            return;
        }
        if (build) point_ = build(op);
        dims.n_cl = static_cast<int>(point_.a_ase.rows());
    }
    const openloop_matrices& openloop() const override { return point_.open; }
    closedloop_view closedloop() const override {
        const fake_point_system& p = point_;
        if (p.a_ase.size() == 0) return {};
        return {&p.a_ase, &p.b_ase, &p.bv_ase, &p.bv_loc_v_ase, &p.c_ase, &p.d_ase, &p.dv_ase, &p.dv_loc_v_ase,
                &p.e_ase, &p.f_ase, &p.fv_ase, &p.fv_loc_v_ase, &p.ac, &p.bc, &p.cc, &p.dc};
    }
    const structural_matrices_type& structural_matrices(int op) const override {
        return structural.at(static_cast<std::size_t>(op));
    }
    int body_count(int s) const override { return bodies.at(static_cast<std::size_t>(s - 1)); }
    const Eigen::MatrixXd& node_motion_matrix(int s, int op, int body) override {
        motion_ = motion(s, op, body);
        return motion_;
    }
    void set_reference_rotor_speed(double speed) override { reference_speeds.push_back(speed); }
    std::array<double, 3> steady_state_point(int op) const override {
        return {op == 0 && !reference_speeds.empty() ? reference_speeds.back() : 1.0 + op, -0.1 * op, 4.0 + op};
    }
    void deallocate_openloop_matrices() override { ++open_releases; }
    void deallocate_controller_matrices() override { ++controller_releases; }
    void deallocate_closedloop_matrices() override { ++closed_releases; }

private:
    run_flags& flags_;
    fake_point_system point_;
    Eigen::MatrixXd motion_;
};

}  // namespace computation::system_testing
