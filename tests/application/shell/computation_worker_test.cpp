/*
 * Runs a modal computation on a worker thread while a fake progress dialog follows it, once to a
 * normal end and once into an error. The oscillator assembly stands in for a turbine structure
 * whose frequencies are known in closed form. The fixture owns the run state, result stores and
 * assembly that the worker uses through pointers, so each test joins the worker before reading
 * results. Control passes from start_compute_modal to the dialog loop, then to the join and the
 * checks.
 */
#include "application/shell/computation_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "application/shell/progress_dialog.hpp"
#include "fake_ui.hpp"
#include "numerics/log.hpp"

namespace {

using namespace application;

// Two uncoupled unit-mass oscillators of stiffness 1 and 4 at every point.
class oscillator_assembly : public computation::structural_assembly {
public:
    oscillator_assembly() {
        mass_ = Eigen::MatrixXd::Identity(2, 2);
        stiffness_ = Eigen::Vector2d(1.0, 4.0).asDiagonal();
        basis_ = Eigen::MatrixXd::Identity(2, 2);
        // State order is displacements, then velocities: A = [0 I; -K 0]. Unit mass means no
        // inverse mass is needed, and the eigenvalues are +-i*sqrt(k), here 1 and 2 rad/s.
        a_ = Eigen::MatrixXd::Zero(4, 4);
        a_.topRightCorner(2, 2).setIdentity();
        a_.bottomLeftCorner(2, 2) = -stiffness_;
    }
    computation::structural_configuration configuration(bool) const override { return {2, 2}; }
    int ndofs() const override { return 2; }
    int nfree_bearings() const override { return 0; }
    std::array<int, 2> blade_dof_range() const override { return {1, 2}; }
    int setup_total_system_dims(int n_red) override { return 2 * n_red; }
    void set_reference_rotor_speed(double speed) override { rotor_speed = speed; }
    std::array<double, 3> steady_state_point(int) const override { return {rotor_speed, 0.0, 0.0}; }
    // A run held at its first point until `shown` is ready.
    void assemble_structural_system(int, int, int) override {
        // Without a future set, waiting would be undefined behaviour, hence the valid() check. The
        // time limit keeps a dialog that never goes idle from hanging the test; once the future is
        // ready, later points pass straight through.
        if (shown.valid()) shown.wait_for(std::chrono::seconds(20));
    }
    const Eigen::MatrixXd& openloop_state_matrix() const override { return a_; }
    computation::structural_record record(int) const override { return {&mass_, &stiffness_, &basis_}; }
    void deallocate_openloop_matrices() override {}

    double rotor_speed = 0.0;
    std::shared_future<void> shown;

private:
    Eigen::MatrixXd mass_, stiffness_, basis_, a_;
};

class computation_worker_test : public ::testing::Test {
protected:
    void SetUp() override { run.main_window = &window; }
    // Ends the worker before the members it points to are destroyed, even if a test left early.
    void TearDown() override { stop_worker(run); }

    computation::modal_run modal(int points, int modes) {
        computation::modal_run r;
        r.store = &store;
        r.results = &results;
        r.flags = &flags;
        r.assembly = &assembly;
        r.worker = &worker;
        r.point_count = points;
        r.mode_count = modes;
        r.max_rotor_speed = 2.0;
        return r;
    }

    numerics::log_capture capture;
    k2test::fake_window window;
    k2test::fake_dialogs dialogs{window};
    run_control run;
    run_control_worker worker{run};
    computation::eigensolution_store store;
    computation::modal_results results;
    computation::run_flags flags;
    oscillator_assembly assembly;
};

TEST_F(computation_worker_test, a_structural_run_goes_through_the_progress_dialog) {
    run.progress_range = 3;
    // The worker waits until the dialog is up and has run its first round of
    // queued calls: a run of three tiny points could otherwise end before the
    // dialog opens, which then closes at once without a title.
    std::promise<void> dialog_up;
    // Set before the start, since the worker thread reads this member.
    assembly.shown = dialog_up.get_future().share();
    bool released = false;
    dialogs.on_idle = [&](k2test::fake_dialog_window&, dialog_procedure&) {
        // Idle can come more than once, and a second set_value would throw.
        if (!released) dialog_up.set_value();
        released = true;
    };
    computation::start_compute_modal(modal(3, 2));
    EXPECT_EQ(run_progress_dialog(run, dialogs), id_ok);
    run.worker.join();
    EXPECT_FALSE(run.error.load());
    EXPECT_FALSE(worker_running(run));
    EXPECT_TRUE(run.redraw.load());
    EXPECT_EQ(run.last_finished_point.load(), 3);
    EXPECT_EQ(run.current_point.load(), 3);
    EXPECT_EQ(dialogs.dialog.titles,
              (std::vector<std::string>{"Processing computation no.  1 of  3", "Processing computation no.  2 of  3",
                                        "Processing computation no.  3 of  3"}));
    EXPECT_EQ(capture.count("********************* Computing modal properties *********************"), 1);
    EXPECT_EQ(capture.count(" ...done"), 1);
    for (int k = 0; k < 3; ++k) {
        // Speeds spread evenly from 0 to max_rotor_speed: 2.0 * k / (3 - 1) gives 0, 1, 2.
        EXPECT_EQ(results.modal_points(0, k), 1.0 * k);
        // sqrt(1) rad/s over 2 pi gives Hz; stiffness 4 gives 2 rad/s below. Neither depends on
        // rotor speed.
        EXPECT_NEAR(results.modal_frequencies(0, k), 1.0 / (2.0 * std::numbers::pi), 1e-12);
        EXPECT_NEAR(results.modal_frequencies(1, k), 2.0 / (2.0 * std::numbers::pi), 1e-12);
    }
}

TEST_F(computation_worker_test, a_failed_run_sets_the_error_flag_and_still_closes_the_dialog) {
    run.progress_range = 3;
    // Three modes from two degrees of freedom is one too many, so the run fails before its first
    // point: no point finished, no title set.
    computation::start_compute_modal(modal(3, 3));
    EXPECT_EQ(run_progress_dialog(run, dialogs), id_ok);
    run.worker.join();
    EXPECT_TRUE(run.error.load());
    EXPECT_FALSE(worker_running(run));
    EXPECT_EQ(run.last_finished_point.load(), 0);
    EXPECT_TRUE(dialogs.dialog.titles.empty());
    EXPECT_EQ(capture.count("ERROR: Too many modes requested   3, but maximum is   2"), 1);
}

}  // namespace
