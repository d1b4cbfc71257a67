#include "computation/analysis/compute_stability.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <numbers>

#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/aerodynamics/worker_fake.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "support/same_matrix.hpp"

namespace computation {
namespace {

using cplx = std::complex<double>;
using std::numbers::pi;

// The shell's side, recorded. The body runs on its own thread, as in the program.
class compute_stability_recording_worker : public worker_port {
public:
    int cancel_after = -1;  // the user cancels once this many points are finished
    std::vector<int> finished;
    bool error = false;
    int ends = 0;

    void start(std::function<void()> body) override {
        std::thread thread(std::move(body));
        thread.join();
    }
    bool running() const override { return cancel_after < 0 || static_cast<int>(finished.size()) < cancel_after; }
    void begin_point(int, const std::string& title) override { numerics::log(title); }
    void finish_point(int k) override { finished.push_back(k); }
    void set_error() override { error = true; }
    void refuse() override {
        refused = true;
        error = true;
    }
    void end() override { ++ends; }
    bool refused = false;
};

// Two unit-mass oscillators (stiffness k1 growing with the point, k2 fixed)
// with modal damping c, and per blade component two first-order aerodynamic
// states of time constant 1/tau driven by the displacements but not acting
// back on the structure: the structural eigenvalues stay -c/2 +- i
// sqrt(k - c^2/4) and the aerodynamic ones -tau, whose eigenvectors have no
// structural part. In closed loop a decoupled controller of two states with
// poles -a +- i b follows (B_c = C_c = D_c = 0). The basis is the identity.
class oscillator_assembly : public stability_assembly {
public:
    explicit oscillator_assembly(run_flags& flags) : flags_(flags) {}

    static constexpr int nq = 2, n_ds = 2, n_f = 3, ncs = 2;
    double c = 0.05, tau = 7.0, a = 0.3, b = 1.5;
    int abort_reference = 0;   // the structural assembly of point 1 fails
    int abort_at = -1;         // the aeroelastic assembly of this point fails
    int nan_at = -1;           // the state matrix of this point is not a number
    std::vector<std::string> calls;
    int controller_deallocations = 0, closedloop_deallocations = 0;
    bool closed_loop_seen_by_reference = false;

    static double k1(int op) { return 1.0 + 0.5 * (op - 1); }
    static constexpr double k2 = 2.25;

    structural_configuration configuration(bool) const override { return {nq, nq}; }
    int ndofs() const override { return nq; }
    int nfree_bearings() const override { return 0; }
    std::array<int, 2> blade_dof_range() const override { return {1, nq}; }
    int setup_total_system_dims(int n_red) override { return 2 * n_red; }
    void set_reference_rotor_speed(double) override {}
    std::array<double, 3> steady_state_point(int) const override { return {0.0, 0.0, 0.0}; }

    void assemble_structural_system(int op, int, int) override {
        calls.push_back("structural " + std::to_string(op));
        closed_loop_seen_by_reference = flags_.closed_loop;
        if (abort_reference) {
            flags_.abort.store(true);
            return;
        }
        set_record(op);
        a_ = structure(op, 0.0);
    }
    const Eigen::MatrixXd& openloop_state_matrix() const override { return a_; }
    structural_record record(int s) const override {
        const auto& r = records_.at(s);
        return {&r.mass, &r.stiffness, &r.basis};
    }
    void deallocate_openloop_matrices() override { a_.resize(0, 0); }

    aerodynamic_state_counts aerodynamic_states(bool) const override { return {n_ds, 4}; }
    stability_dimensions result_dimensions() const override { return {nq, n_ds, 0, n_f}; }
    system_state_counts setup_total_system_dims(int n_red, int nds, int) override {
        const int n = 2 * n_red + nds;
        return {n, flags_.closed_loop ? n + ncs : n};
    }
    void assemble_aeroelastic_system(int op, int, int, int nds, int n_infl, bool no_io) override {
        calls.push_back("aeroelastic " + std::to_string(op) + " " + std::to_string(nds) + " " + std::to_string(n_infl) +
                        (no_io ? " no_io" : " io"));
        if (op == abort_at) {
            flags_.abort.store(true);
            return;
        }
        set_record(op);
        const Eigen::MatrixXd s = structure(op, c);
        a_ = Eigen::MatrixXd::Zero(n_ds + 2 * nq, n_ds + 2 * nq);
        a_.bottomRightCorner(2 * nq, 2 * nq) = s;
        a_.topLeftCorner(n_ds, n_ds) = -tau * Eigen::MatrixXd::Identity(n_ds, n_ds);
        a_.block(0, n_ds, n_ds, nq) << 1.0, 0.5, -0.2, 0.8;
        if (op == nan_at) a_(0, 0) = std::numeric_limits<double>::quiet_NaN();
        a_ase_ = Eigen::MatrixXd::Zero(a_.rows() + ncs, a_.rows() + ncs);
        a_ase_.topLeftCorner(a_.rows(), a_.rows()) = a_;
        a_ase_.bottomRightCorner(2, 2) << -a, b, -b, -a;
        // Point forces: a fixed pattern scaled by the point, so every point has its own groups.
        f1_ = op * Eigen::MatrixXd::Constant(n_f, nq, 1.0);
        f1_(0, 1) = -2.0;
        f2_ = op * Eigen::MatrixXd::Identity(n_f, nq);
        f3_ = op * Eigen::MatrixXd::Constant(n_f, n_ds, 0.5);
        f4_.resize(n_f, 0);
    }
    const Eigen::MatrixXd& closedloop_state_matrix() const override { return a_ase_; }
    aeroelastic_record aeroelastic_matrices() const override { return {&f1_, &f2_, &f3_, &f4_, &qs_}; }
    void deallocate_controller_matrices() override { ++controller_deallocations; }
    void deallocate_closedloop_matrices() override {
        ++closedloop_deallocations;
        a_ase_.resize(0, 0);
    }

private:
    struct held {
        Eigen::MatrixXd mass, stiffness, basis;
    };
    Eigen::MatrixXd structure(int op, double damping) const {
        Eigen::MatrixXd s = Eigen::MatrixXd::Zero(2 * nq, 2 * nq);
        s.topRightCorner(nq, nq).setIdentity();
        s.bottomLeftCorner(nq, nq) = -Eigen::Vector2d(k1(op), k2).asDiagonal().toDenseMatrix();
        s.bottomRightCorner(nq, nq) = -damping * Eigen::MatrixXd::Identity(nq, nq);
        return s;
    }
    void set_record(int op) {
        held& r = records_[op];
        r.mass = Eigen::MatrixXd::Identity(nq, nq);
        r.stiffness = Eigen::Vector2d(k1(op), k2).asDiagonal();
        r.basis = Eigen::MatrixXd::Identity(nq, nq);
    }
    run_flags& flags_;
    std::map<int, held> records_;
    Eigen::MatrixXd a_, a_ase_, f1_, f2_, f3_, f4_;
    quasi_steady_states qs_;
};

struct stability_fixture {
    eigensolution_store store;
    stability_results results;
    run_flags flags;
    compute_stability_recording_worker worker;
    operational_point_table points;
    oscillator_assembly assembly{flags};

    explicit stability_fixture(int n_points) {
        points.count = n_points;
        points.points = Eigen::MatrixXd::Zero(3, n_points);
    }

    stability_run run(int modes) {
        stability_run r;
        r.store = &store;
        r.results = &results;
        r.flags = &flags;
        r.assembly = &assembly;
        r.worker = &worker;
        r.points = &points;
        r.mode_count = modes;
        return r;
    }

    std::vector<std::string> compute(int modes) {
        numerics::log_capture capture;
        worker.error = false;
        worker.finished.clear();
        compute_stability(run(modes));
        return capture.lines();
    }
};

long count_lines(const std::vector<std::string>& lines, const std::string& text) {
    return std::count(lines.begin(), lines.end(), text);
}

TEST(compute_stability_test, banners_name_the_loop) {
    for (const bool closed : {false, true}) {
        stability_fixture f(1);
        f.flags.closed_loop = closed;
        numerics::log_capture capture;
        start_compute_stability(f.run(2));
        const std::string banner =
            closed ? "******************* Computing closed_loop properties *******************"
                   : "******************* Computing stability properties *******************";
        EXPECT_EQ(banner.size(), closed ? 72u : 70u);
        ASSERT_FALSE(capture.lines().empty());
        EXPECT_EQ(capture.lines().back(), banner);
        EXPECT_EQ(f.worker.ends, 1);
        EXPECT_FALSE(f.worker.error);
    }
}

TEST(compute_stability_test, tracked_frequencies_and_damping_of_damped_oscillators_over_the_points) {
    // k1 = 1, 1.5, 2, 2.5: the first oscillator crosses the second
    // (k2 = 2.25) between points 3 and 4 and keeps its column.
    stability_fixture f(4);
    const auto log = f.compute(2);
    ASSERT_FALSE(f.worker.error) << ::testing::PrintToString(log);
    EXPECT_EQ(f.worker.finished, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(f.results.point_count, 4);
    const double c = f.assembly.c;
    for (int k = 1; k <= 4; ++k) {
        const double k1 = oscillator_assembly::k1(k);
        const double k2 = oscillator_assembly::k2;
        for (const auto& [mode, stiffness] : {std::pair{0, k1}, std::pair{1, k2}}) {
            SCOPED_TRACE(::testing::Message() << "point " << k << " mode " << mode);
            EXPECT_NEAR(f.results.stability_frequencies(mode, k - 1), std::sqrt(stiffness - c * c / 4) / (2 * pi), 1e-12);
            EXPECT_NEAR(f.results.stability_damping(mode, k - 1), 100.0 * c / (2.0 * std::sqrt(stiffness)), 1e-10);
            EXPECT_NEAR(f.results.stability_real_parts(mode, k - 1), -c / 2, 1e-12);
            // The mode is the oscillator's own coordinate.
            const double own = std::hypot(f.results.stability_shapes_re[static_cast<std::size_t>(k - 1)](mode, mode),
                                          f.results.stability_shapes_im[static_cast<std::size_t>(k - 1)](mode, mode));
            EXPECT_GT(own, 1e-3);
            EXPECT_NEAR(f.results.stability_shapes_re[static_cast<std::size_t>(k - 1)](1 - mode, mode), 0.0, 1e-12);
        }
    }
    EXPECT_EQ(f.store.rows(), 6);
    EXPECT_EQ(f.store.run_naerostates, 2);
    EXPECT_EQ(f.store.point_count, 4);
    EXPECT_TRUE(f.store.turbine_reference_valid);
    EXPECT_EQ(count_lines(log, " ...done"), 1);
}

TEST(compute_stability_test, the_reference_step_runs_once_per_configuration) {
    stability_fixture f(2);
    auto log = f.compute(2);
    ASSERT_FALSE(f.worker.error);
    const auto reference = std::find(log.begin(), log.end(),
                                     "Computing the structural modes for the first operational point for the sorting");
    const auto first_point = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("Processing computation no.", 0) == 0;
    });
    ASSERT_NE(reference, log.end());
    EXPECT_LT(reference, first_point);
    EXPECT_EQ(f.assembly.calls.front(), "structural 1");
    EXPECT_TRUE(f.store.turbine_reference_valid);
    EXPECT_FALSE(f.store.blade_reference_valid);
    // The reference modes are the undamped structural modes of point 1, by frequency.
    ASSERT_EQ(f.store.turbine_reference_eigenvalues.size(), 2);
    EXPECT_NEAR(f.store.turbine_reference_eigenvalues(0).imag(), 1.0, 1e-12);
    EXPECT_NEAR(f.store.turbine_reference_eigenvalues(1).imag(), 1.5, 1e-12);

    // A second run reuses them.
    f.assembly.calls.clear();
    log = f.compute(2);
    EXPECT_EQ(count_lines(log, "Computing the structural modes for the first operational point for the sorting"), 0);
    EXPECT_EQ(f.assembly.calls.front(), "aeroelastic 1 2 0 no_io");

    // An isolated-blade run computes and sets only the blade's reference.
    stability_fixture blade(1);
    blade.flags.blade_only = true;
    log = blade.compute(2);
    EXPECT_EQ(count_lines(log, "Computing the structural modes for the first operational point for the sorting"), 1);
    EXPECT_TRUE(blade.store.blade_reference_valid);
    EXPECT_FALSE(blade.store.turbine_reference_valid);
    EXPECT_TRUE(blade.results.blade_only);
}

// Open loop, isolated blade and closed loop: after a run of as many modes as
// the two coordinates, 3 modes and 32767 modes are refused before any
// assembly, with the reference modes held or not: the results and the
// store of the run before stay as they were, at their sizes, and the
// closed-loop flag is the shell's.
TEST(compute_stability_test, a_count_the_configuration_cannot_give_is_refused_before_anything_changes) {
    struct run_case {
        const char* name;
        bool blade_only;
        bool closed_loop;
    };
    for (const run_case c : {run_case{"open loop", false, false}, run_case{"isolated blade", true, false},
                             run_case{"closed loop", false, true}}) {
        SCOPED_TRACE(c.name);
        stability_fixture f(3);
        f.flags.blade_only = c.blade_only;
        f.flags.closed_loop = c.closed_loop;
        f.compute(2);
        ASSERT_FALSE(f.worker.error);
        const stability_results before = f.results;
        const eigensolution_store held = f.store;

        for (const bool reference_held : {true, false}) {
            (c.blade_only ? f.store.blade_reference_valid : f.store.turbine_reference_valid) = reference_held;
            for (const auto& [modes, line] :
                 {std::pair<int, std::string>{3, "ERROR: Too many modes requested   3, but maximum is   2"},
                  {32767, "ERROR: Too many modes requested 32767, but maximum is   2"}}) {
                SCOPED_TRACE(modes);
                f.worker = compute_stability_recording_worker{};
                f.assembly.calls.clear();
                const auto log = f.compute(modes);
                EXPECT_TRUE(f.worker.refused);
                EXPECT_EQ(f.worker.ends, 1);
                EXPECT_TRUE(f.assembly.calls.empty()) << ::testing::PrintToString(f.assembly.calls);
                EXPECT_EQ(log, std::vector<std::string>{line});
                EXPECT_EQ(f.flags.closed_loop, c.closed_loop);

                const stability_results& r = f.results;
                EXPECT_TRUE(k2test::same_matrix(r.stability_frequencies, before.stability_frequencies));
                EXPECT_TRUE(k2test::same_matrix(r.stability_damping, before.stability_damping));
                EXPECT_TRUE(k2test::same_matrix(r.stability_real_parts, before.stability_real_parts));
                EXPECT_TRUE(k2test::same_matrix(r.stability_norms, before.stability_norms));
                EXPECT_TRUE(k2test::same_matrices(r.stability_shapes_re, before.stability_shapes_re));
                EXPECT_TRUE(k2test::same_matrices(r.stability_ds_im, before.stability_ds_im));
                EXPECT_TRUE(k2test::same_matrices(r.stability_forces_re, before.stability_forces_re));
                EXPECT_EQ(r.mode_count, 2);
                EXPECT_EQ(r.point_count, 3);
                EXPECT_EQ(r.blade_only, c.blade_only);
                EXPECT_EQ(r.closed_loop, c.closed_loop);

                const eigensolution_store& s = f.store;
                EXPECT_TRUE(k2test::same_matrix(s.eigenvalues, held.eigenvalues));
                ASSERT_EQ(s.eigenvectors.size(), held.eigenvectors.size());
                for (std::size_t p = 0; p < s.eigenvectors.size(); ++p) {
                    EXPECT_TRUE(k2test::same_matrix(s.eigenvectors[p], held.eigenvectors[p])) << p;
                }
                EXPECT_EQ(s.point_ordered, held.point_ordered);
                EXPECT_EQ(c.blade_only ? s.blade_reference_valid : s.turbine_reference_valid, reference_held);
            }
        }
    }

    // As many modes as coordinates run, one point at a time.
    stability_fixture ok(1);
    ok.compute(2);
    EXPECT_FALSE(ok.worker.error);
    EXPECT_EQ(ok.worker.finished, std::vector<int>{1});
}

TEST(compute_stability_test, closed_loop_adds_the_controller_poles_and_keeps_the_flag) {
    stability_fixture f(2);
    f.flags.closed_loop = true;
    const auto log = f.compute(2);
    ASSERT_FALSE(f.worker.error) << ::testing::PrintToString(log);
    EXPECT_TRUE(f.flags.closed_loop);
    EXPECT_FALSE(f.assembly.closed_loop_seen_by_reference) << "the reference modes are the open loop's structure";
    EXPECT_EQ(f.assembly.calls.at(1), "aeroelastic 1 2 0 io");
    EXPECT_EQ(f.store.rows(), 8);
    EXPECT_EQ(f.store.openloop_state_count, 6);
    EXPECT_TRUE(f.results.closed_loop);
    // Block triangular: the open-loop eigenvalues and the controller's poles
    // (the conjugates at the front are overwritten by the selected modes).
    for (int k = 0; k < 2; ++k) {
        std::vector<cplx> values(f.store.eigenvalues.col(k).data(), f.store.eigenvalues.col(k).data() + 8);
        const auto has = [&](cplx z) {
            return std::any_of(values.begin(), values.end(), [&](cplx v) { return std::abs(v - z) < 1e-10; });
        };
        EXPECT_TRUE(has({-0.3, 1.5}));
        EXPECT_TRUE(has({-7.0, 0.0}));
        const double k1 = oscillator_assembly::k1(k + 1);
        EXPECT_TRUE(has({-0.025, std::sqrt(k1 - 0.025 * 0.025)}));
    }
    EXPECT_EQ(f.assembly.controller_deallocations, 1);
    EXPECT_EQ(f.assembly.closedloop_deallocations, 1);
}

TEST(compute_stability_test, failures_end_the_run_with_the_error_flag) {
    {
        // The reference step's assembly fails: the flag is restored, no reference.
        stability_fixture f(2);
        f.flags.closed_loop = true;
        f.assembly.abort_reference = 1;
        const auto log = f.compute(2);
        EXPECT_TRUE(f.worker.error);
        EXPECT_TRUE(f.worker.refused) << "found before the first point: the results are not touched";
        EXPECT_EQ(f.results.stability_frequencies.size(), 0);
        EXPECT_TRUE(f.flags.closed_loop);
        EXPECT_FALSE(f.store.turbine_reference_valid);
        EXPECT_EQ(count_lines(log, " ...done"), 0);
        EXPECT_EQ(f.worker.ends, 1);
    }
    {
        // An assembly in the loop fails: the points before it stay stored.
        stability_fixture f(3);
        f.assembly.abort_at = 2;
        f.compute(2);
        EXPECT_TRUE(f.worker.error);
        EXPECT_FALSE(f.worker.refused);
        EXPECT_EQ(f.worker.finished, std::vector<int>{1});
        EXPECT_NE(f.results.stability_frequencies(0, 0), 0.0);
        EXPECT_TRUE(f.results.stability_frequencies.col(1).isZero(0.0));
    }
    {
        // The eigen solve fails.
        stability_fixture f(2);
        f.assembly.nan_at = 2;
        const auto log = f.compute(2);
        EXPECT_TRUE(f.worker.error);
        EXPECT_EQ(f.worker.finished, std::vector<int>{1});
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind(" error with LAPack-routine dgeevx, info = ", 0) == 0;
        }));
    }
    {
        // Cancel after the first point: no error, the rest stays 0.
        stability_fixture f(3);
        f.worker.cancel_after = 1;
        f.compute(2);
        EXPECT_FALSE(f.worker.error);
        EXPECT_EQ(f.worker.finished, std::vector<int>{1});
        EXPECT_TRUE(f.results.stability_frequencies.col(2).isZero(0.0));
    }
}

TEST(compute_stability_test, restoring_reassembles_each_point_and_reproduces_the_run) {
    stability_fixture f(3);
    f.flags.closed_loop = true;
    f.compute(2);
    ASSERT_FALSE(f.worker.error);
    const stability_results run = f.results;

    // The shell's flags have moved on since; the run's own come back for the
    // re-assembly and go again afterwards.
    f.flags.closed_loop = false;
    f.flags.blade_only = true;
    f.assembly.calls.clear();
    ASSERT_TRUE(restore_stability_modes(f.run(2)));
    EXPECT_EQ(f.assembly.calls, (std::vector<std::string>{"aeroelastic 1 2 0 io", "aeroelastic 2 2 0 io",
                                                          "aeroelastic 3 2 0 io"}));
    EXPECT_FALSE(f.flags.closed_loop);
    EXPECT_TRUE(f.flags.blade_only);
    const auto same = [](const std::vector<Eigen::MatrixXd>& a, const std::vector<Eigen::MatrixXd>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t p = 0; p < a.size(); ++p) {
            if (a[p].rows() != b[p].rows() || a[p].cols() != b[p].cols()) return false;
            if ((a[p] - b[p]).cwiseAbs().maxCoeff() > 1e-12 * std::max(1.0, b[p].cwiseAbs().maxCoeff())) return false;
        }
        return true;
    };
    EXPECT_EQ(f.results.stability_frequencies, run.stability_frequencies);
    EXPECT_EQ(f.results.stability_damping, run.stability_damping);
    EXPECT_EQ(f.results.stability_real_parts, run.stability_real_parts);
    EXPECT_EQ(f.results.stability_norms, run.stability_norms);
    EXPECT_TRUE(same(f.results.stability_shapes_re, run.stability_shapes_re));
    EXPECT_TRUE(same(f.results.stability_shapes_im, run.stability_shapes_im));
    EXPECT_TRUE(same(f.results.stability_ds_re, run.stability_ds_re));
    EXPECT_TRUE(same(f.results.stability_ds_im, run.stability_ds_im));
    EXPECT_TRUE(same(f.results.stability_forces_re, run.stability_forces_re));
    EXPECT_TRUE(same(f.results.stability_forces_im, run.stability_forces_im));
    // Each point keeps the forces of its own matrices, not those of the last point.
    EXPECT_GT(f.results.stability_forces_re[2].cwiseAbs().maxCoeff(), 2.0 * f.results.stability_forces_re[0].cwiseAbs().maxCoeff());

    // One mode fewer: the first mode unchanged.
    ASSERT_TRUE(restore_stability_modes(f.run(1)));
    EXPECT_EQ(f.results.stability_frequencies.rows(), 1);
    EXPECT_EQ(f.results.stability_frequencies.row(0), run.stability_frequencies.row(0));
    EXPECT_TRUE(f.results.closed_loop);

    // A failing re-assembly stops there.
    f.assembly.abort_at = 2;
    EXPECT_FALSE(restore_stability_modes(f.run(2)));
    EXPECT_EQ(f.results.stability_frequencies.col(0), run.stability_frequencies.col(0));
    EXPECT_TRUE(f.results.stability_frequencies.col(1).isZero(0.0));
}

// The example 5 MW turbine in near vacuum (air density 1e-9 kg/m^3), about
// steady states computed at every operational point: the aerodynamic loads
// of the steady states are positive and within the Betz limit, and as the
// aerodynamic forces on the structure vanish, every structural mode of a
// structural run versus wind speed about the same steady states is an
// eigenpair of the aeroelastic system of its point. At point 1, tracked from
// the structural reference modes, the aeroelastic columns of the flexible
// modes are the structural run's.
//
// Beyond that the tracking does not follow the structural run here: the
// aerodynamic states' modes keep a small structural part (the forces scale
// with the density, but the free azimuth and nearby structural eigenvalues
// amplify it), which the MAC normalises. At point 1, where the eigenvalue
// distance counts only the frequencies, real aerodynamic modes whose
// structural part is a pure azimuth rotation score as high as the free
// azimuth itself and one of them takes its column; further up the wind speeds
// a 1P aerodynamic mode takes the tower's.
//
// The operational points in four groups of consecutive points, each group a
// run (and a case) of its own, tracked from the structural reference modes at
// its first point.
struct vacuum_points {
    int first, last;  // 1-based rows of the operational data
};

class compute_stability_in_vacuum_test : public ::testing::TestWithParam<vacuum_points> {};

TEST_P(compute_stability_in_vacuum_test, example_turbine_in_near_vacuum_has_the_modes_of_a_structural_run_versus_wind_speed) {
    numerics::use_calling_thread_for_blas();
    const std::vector<std::array<double, 3>> all_rows = testing::example_operational_points();
    ASSERT_EQ(all_rows.size(), 22u);
    const vacuum_points range = GetParam();
    const std::vector<std::array<double, 3>> rows(all_rows.begin() + (range.first - 1), all_rows.begin() + range.last);
    const int n_points = static_cast<int>(rows.size());
    testing::translated_turbine turbine = testing::translate_example(rows);
    ASSERT_TRUE(turbine.model);
    linear_model& model = *turbine.model;
    model.air_density = 1e-9;

    // Steady states of the rigid blade at every point.
    multibody::analysis_settings settings;
    settings.elastic_blade_deformation = k_false;
    run_flags flags;
    testing::recording_worker steady_worker;
    testing::steady_run_state steady;
    {
        numerics::log_capture quiet;
        start_compute_steadystate(steady.arguments(&model, &settings, &flags, &steady_worker));
    }
    ASSERT_FALSE(steady.error.load());
    ASSERT_EQ(steady_worker.finished.size(), static_cast<std::size_t>(n_points));
    for (int k = 1; k <= n_points; ++k) {
        SCOPED_TRACE(::testing::Message() << "steady state " << range.first + k - 1);
        const steady_state_type& state = model.substructure(3).state.at(static_cast<std::size_t>(k));
        const auto& row = rows[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(state.wind_speed, row[0]);
        EXPECT_DOUBLE_EQ(state.rotor_speed, row[2]);
        // The wind pushes and drives the rotor, at most at the Betz limit
        // 16/27 of the power of the wind through the rotor disk.
        const double disk = pi * state.rotor_radius * state.rotor_radius;
        const double wind_power = 0.5 * model.air_density * disk * std::pow(row[0], 3);
        EXPECT_GT(state.rotor_radius, 60.0);
        EXPECT_GT(state.thrust, 0.0);
        EXPECT_GT(state.power, 0.0);
        EXPECT_LT(state.power, 16.0 / 27.0 * wind_power);
    }

    total_system system;
    std::atomic<bool> system_error{false};
    total_system_settings system_settings;
    system_settings.error = &system_error;
    flags.blade_only = false;
    flags.closed_loop = false;
    flags.abort = false;
    linear_model_stability_assembly assembly(model, system, system_settings, flags);
    eigensolution_store store;
    const int modes = 10;

    modal_results modal;
    compute_stability_recording_worker structural_worker;
    modal_run structural;
    structural.store = &store;
    structural.results = &modal;
    structural.flags = &flags;
    structural.assembly = &assembly;
    structural.worker = &structural_worker;
    structural.point_count = n_points;
    structural.versus_wind = true;
    structural.mode_count = modes;
    std::vector<std::string> log;
    {
        numerics::log_capture capture;
        compute_modal(structural);
        log = capture.lines();
    }
    ASSERT_FALSE(structural_worker.error) << ::testing::PrintToString(log);
    ASSERT_TRUE(store.turbine_reference_valid);

    operational_point_table points;
    points.count = n_points;
    points.points.resize(3, n_points);
    for (int k = 0; k < n_points; ++k) {
        points.points.col(k) << rows[static_cast<std::size_t>(k)][0], rows[static_cast<std::size_t>(k)][1],
            rows[static_cast<std::size_t>(k)][2];
    }
    stability_results stability;
    compute_stability_recording_worker aeroelastic_worker;
    stability_run run;
    run.store = &store;
    run.results = &stability;
    run.flags = &flags;
    run.assembly = &assembly;
    run.worker = &aeroelastic_worker;
    run.points = &points;
    run.mode_count = modes;
    {
        numerics::log_capture capture;
        compute_stability(run);
        log = capture.lines();
    }
    ASSERT_FALSE(aeroelastic_worker.error) << ::testing::PrintToString(log);
    EXPECT_EQ(count_lines(log, "Computing the structural modes for the first operational point for the sorting"), 0);
    ASSERT_EQ(aeroelastic_worker.finished.size(), static_cast<std::size_t>(n_points));
    EXPECT_EQ(store.run_naerostates, model.dimensions.naerostates_ds);
    EXPECT_EQ(store.rows(), 2 * model.dimensions.nphis + model.dimensions.naerostates_ds);

    // Every structural mode is an eigenpair of the aeroelastic system of its
    // point (rigid-body modes, at frequency 0, are left out).
    for (int k = 0; k < n_points; ++k) {
        for (int m = 0; m < modes; ++m) {
            SCOPED_TRACE(::testing::Message() << "point " << range.first + k << " mode " << m + 1);
            const double f = modal.modal_frequencies(m, k);
            if (f <= 1e-3) continue;
            const double d = modal.modal_damping(m, k);
            double closest = std::numeric_limits<double>::infinity();
            double damping = 0.0;
            for (Eigen::Index j = 0; j < store.rows(); ++j) {
                const cplx lambda = store.eigenvalues(j, k);
                const double distance = std::abs(lambda.imag() * 0.5 / pi - f);
                if (distance < closest) {
                    closest = distance;
                    damping = -100.0 * lambda.real() / std::abs(lambda);
                }
            }
            EXPECT_LT(closest, 1e-6 * f);
            EXPECT_NEAR(damping, d, 1e-6 * std::max(std::abs(d), 1e-2));
        }
    }
    // Point 1: the flexible modes in the structural run's columns.
    if (range.first != 1) return;
    for (int m = 0; m < modes; ++m) {
        SCOPED_TRACE(::testing::Message() << "point 1 mode " << m + 1);
        const double f = modal.modal_frequencies(m, 0);
        if (f <= 1e-3) continue;
        EXPECT_NEAR(stability.stability_frequencies(m, 0), f, 1e-6 * f);
        const double d = modal.modal_damping(m, 0);
        EXPECT_NEAR(stability.stability_damping(m, 0), d, 1e-6 * std::max(std::abs(d), 1e-2));
    }
}

INSTANTIATE_TEST_SUITE_P(example, compute_stability_in_vacuum_test,
                         ::testing::Values(vacuum_points{1, 6}, vacuum_points{7, 11}, vacuum_points{12, 16},
                                           vacuum_points{17, 22}),
                         [](const ::testing::TestParamInfo<vacuum_points>& info) {
                             std::string name = "points_";
                             name += std::to_string(info.param.first);
                             name += "_to_";
                             name += std::to_string(info.param.last);
                             return name;
                         });

}  // namespace
}  // namespace computation
