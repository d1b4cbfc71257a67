/*
 * Drives compute_modal and start_compute_modal through two layers of tests. The first layer feeds
 * hand-made mass and stiffness matrices through matrix_assembly, so that expected frequencies,
 * norms and log lines follow from simple arithmetic. The second puts linear_model_assembly over
 * translated rotor models and compares with tabulated or known values. In both, modal_fixture owns
 * the store, the results, the flags and a recording worker, and a modal_run carries pointers to
 * them. The tests then read what the run left there, along with the log lines captured while it
 * ran.
 */
#include "computation/analysis/compute_modal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "computation/model/translation_fixture.hpp"
#include "computation/system/model_reduction.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "support/same_matrix.hpp"

namespace computation {
namespace {

// The shell's side, recorded. The body runs on its own thread, as in the program.
class compute_modal_recording_worker : public worker_port {
public:
    // The default -1 means no cancel; 0 cancels before the first point.
    int cancel_after = -1;  // the user cancels once this many points are finished
    bool started = false;
    std::vector<int> begun;
    std::vector<std::string> titles;
    std::vector<int> finished;
    bool error = false;
    // Counted rather than flagged, so that a test also notices a second end of the same run.
    int ends = 0;

    // Joins before returning, so the whole body is over when start() comes back. The tests can
    // therefore read the recorded fields without a lock.
    void start(std::function<void()> body) override {
        started = true;
        std::thread thread(std::move(body));
        thread.join();
    }
    // The cancel follows from the number of finished points. With cancel_after = 2 this is true at
    // 0 and 1 finished points and false from 2 on.
    bool running() const override {
        return cancel_after < 0 || static_cast<int>(finished.size()) < cancel_after;
    }
    void begin_point(int k, const std::string& title) override {
        begun.push_back(k);
        titles.push_back(title);
        // Logged as well as stored, so that captured log lines contain the point titles in their
        // order among the other messages.
        numerics::log(title);
    }
    void finish_point(int k) override { finished.push_back(k); }
    void set_error() override { error = true; }
    // A refusal counts as an error too; `refused` tells it apart from a run that failed on the
    // way.
    void refuse() override {
        refused = true;
        error = true;
    }
    void end() override { ++ends; }
    bool refused = false;
};

// M q'' + K q = 0 of one state, with the elastic part of K that mode selection weighs.
struct structural_system {
    Eigen::MatrixXd mass, stiffness, elastic_stiffness;
};

// An assembly over hand-made matrices: the system of point op at rotor
// speed Omega comes from `model`; the basis is the identity (no reduction).
class matrix_assembly : public structural_assembly {
public:
    // Keeps a reference to the flags, which must outlive the assembly. They have to be the flags
    // of the same run, because a failing assembly reports itself through them.
    matrix_assembly(run_flags& flags, int dofs, std::function<structural_system(int, double)> model)
        : flags_(flags), dofs_(dofs), model_(std::move(model)) {}

    // Index 0 is the reference state, which a rotor-speed sweep overwrites and uses again for its
    // points. Operational points start at index 1, so that the index equals op.
    std::vector<std::array<double, 3>> states{{0.0, 0.0, 0.0}};  // per op: rotor speed, pitch, wind speed
    int free_bearings = 0;
    // The value -1 matches no op, so both failure switches are off unless a test sets them.
    int abort_at = -1;     // the assembly of this op fails
    int nan_at = -1;       // the state matrix of this op is not a number
    std::vector<int> assembled;
    int deallocations = 0;

    structural_configuration configuration(bool blade_only) const override {
        return blade_only ? structural_configuration{dofs_, dofs_} : structural_configuration{dofs_, dofs_};
    }
    int ndofs() const override { return dofs_; }
    int nfree_bearings() const override { return free_bearings; }
    // Counted from 1 with both ends included: here all DOFs belong to the blade.
    std::array<int, 2> blade_dof_range() const override { return {1, dofs_}; }
    // Two states per reduced coordinate, its displacement and its velocity: 2 coordinates give 4
    // states.
    int setup_total_system_dims(int n_red) override { return 2 * n_red; }
    void set_reference_rotor_speed(double rotor_speed) override { states[0][0] = rotor_speed; }
    std::array<double, 3> steady_state_point(int op) const override { return states.at(static_cast<std::size_t>(op)); }

    void assemble_structural_system(int op, int n_red, int n_dofs) override {
        EXPECT_EQ(n_red, dofs_);
        EXPECT_EQ(n_dofs, dofs_);
        // Noted before the abort check, so an op whose assembly fails is in the list as well.
        assembled.push_back(op);
        if (op == abort_at) {
            numerics::log(" ERROR in setup of first order aeroelastic matrices with DLINRG, INFO =   1");
            // The failure is passed on through the shared flag, as the method returns nothing. The
            // state matrix and records of an earlier op stay as they were.
            flags_.abort.store(true);
            return;
        }
        // Element 0 of a state is the rotor speed; pitch and wind speed do not enter the hand-made
        // models.
        const structural_system system = model_(op, states.at(static_cast<std::size_t>(op))[0]);
        auto& r = records_[op];
        r.mass = system.mass;
        r.elastic_stiffness = system.elastic_stiffness;
        r.basis = Eigen::MatrixXd::Identity(dofs_, dofs_);
        // First-order form with the state (q, q'): identity at the top right, -M^-1 K at the
        // bottom left. A unit mass with stiffness 2.25 gives the eigenvalues +1.5i and -1.5i. The
        // Cholesky solve needs a symmetric positive definite mass matrix.
        a_ = Eigen::MatrixXd::Zero(2 * dofs_, 2 * dofs_);
        a_.topRightCorner(dofs_, dofs_).setIdentity();
        a_.bottomLeftCorner(dofs_, dofs_) = -system.mass.llt().solve(system.stiffness);
        // The assembly itself succeeds here, so that the failure arises later, in the eigenvalue
        // solution.
        if (op == nan_at) a_(0, 0) = std::numeric_limits<double>::quiet_NaN();
    }
    const Eigen::MatrixXd& openloop_state_matrix() const override { return a_; }
    // The pointers lead into the map. Entries of a std::map do not move when others are added, so
    // they stay valid over later ops, but assembling the same op again changes the matrices behind
    // them. An op that was never assembled makes at() throw.
    structural_record record(int s) const override {
        const auto& r = records_.at(s);
        return {&r.mass, &r.elastic_stiffness, &r.basis};
    }
    void deallocate_openloop_matrices() override {
        ++deallocations;
        // Empties the matrix behind the reference that openloop_state_matrix() gave out; the
        // records are kept.
        a_.resize(0, 0);
    }

private:
    struct held {
        Eigen::MatrixXd mass, elastic_stiffness, basis;
    };
    run_flags& flags_;
    int dofs_;
    std::function<structural_system(int, double)> model_;
    std::map<int, held> records_;
    Eigen::MatrixXd a_;
};

// Must outlive the runs it hands out, which point to its members. Two runs of one fixture share
// store and results, which is how a test sees what a later run does to the outcome of an earlier
// one.
struct modal_fixture {
    eigensolution_store store;
    modal_results results;
    run_flags flags;
    compute_modal_recording_worker worker;

    // The last argument matters to rotor-speed sweeps; the runs versus wind speed in these tests
    // pass 0.
    modal_run run(structural_assembly& assembly, int points, bool versus_wind, int modes, double max_speed) {
        modal_run r;
        r.store = &store;
        r.results = &results;
        r.flags = &flags;
        r.assembly = &assembly;
        r.worker = &worker;
        r.point_count = points;
        r.versus_wind = versus_wind;
        r.mode_count = modes;
        r.max_rotor_speed = max_speed;
        return r;
    }
};

// Two uncoupled unit-mass oscillators; the stiffness of the first grows with
// the point: their frequencies cross between points 3 and 4.
structural_system crossing_oscillators(int op, double) {
    structural_system s;
    s.mass = Eigen::MatrixXd::Identity(2, 2);
    // Op 3 gives 1 + 0.5 * 2 = 2.0, below the fixed 2.25, and op 4 gives 2.5, above it. Op 0, the
    // record of a rotor-speed sweep, gives 0.5, still positive and therefore an oscillation.
    s.stiffness = Eigen::Vector2d(1.0 + 0.5 * (op - 1), 2.25).asDiagonal();
    s.elastic_stiffness = s.stiffness;
    return s;
}

TEST(compute_modal_test, progress_title_has_two_digit_fields) {
    EXPECT_EQ(progress_title(3, 5), "Processing computation no.  3 of  5");
    EXPECT_EQ(progress_title(12, 99), "Processing computation no. 12 of 99");
    // A number too wide for its two digits turns into asterisks, as in a Fortran I2 field, instead
    // of widening the title.
    EXPECT_EQ(progress_title(100, 120), "Processing computation no. ** of **");
}

TEST(compute_modal_test, rotor_speed_sweeps_and_their_log) {
    struct sweep_case {
        int points;
        double max_speed;
        std::vector<double> speeds;
    };
    // The speeds run evenly from 0 to the maximum, so 3 points up to 2.0 give 0, 1, 2. A single
    // point has no spacing and stands at 0, whatever the maximum.
    for (const auto& c : {sweep_case{1, 2.0, {0.0}}, sweep_case{3, 2.0, {0.0, 1.0, 2.0}}}) {
        modal_fixture f;
        matrix_assembly assembly(f.flags, 2, crossing_oscillators);
        // The speed 5.0 is not among the sweep's speeds, so a reference state that is not restored
        // would show. Pitch and wind speed must turn up unchanged at each point.
        assembly.states[0] = {5.0, -0.1, 8.0};
        // Set beforehand, so that the check below proves that the sweep clears it.
        f.store.turbine_reference_valid = true;
        numerics::log_capture capture;
        start_compute_modal(f.run(assembly, c.points, false, 2, c.max_speed));
        EXPECT_TRUE(f.worker.started);
        EXPECT_FALSE(f.worker.error);
        EXPECT_EQ(f.worker.ends, 1);
        EXPECT_EQ(assembly.deallocations, 1);
        // This constructor makes a vector of that many zeros: op 0 once per point.
        EXPECT_EQ(assembly.assembled, std::vector<int>(c.speeds.size(), 0)) << "every point on record 0";
        ASSERT_EQ(f.results.modal_points.cols(), c.points);
        for (int k = 0; k < c.points; ++k) {
            EXPECT_EQ(f.results.modal_points(0, k), c.speeds[static_cast<std::size_t>(k)]);
            EXPECT_EQ(f.results.modal_points(1, k), -0.1);
            EXPECT_EQ(f.results.modal_points(2, k), 8.0);
        }
        EXPECT_EQ(assembly.states[0][0], 5.0) << "the reference state's own speed comes back";
        EXPECT_FALSE(f.store.turbine_reference_valid);
        // Twice the 2 coordinates.
        EXPECT_EQ(f.store.openloop_state_count, 4);
        EXPECT_EQ(f.store.point_count, c.points);
        EXPECT_FALSE(f.results.versus_wind);

        const auto lines = capture.lines();
        // One title per point, one closing line and one banner.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.points + 1 + 1));
        // The banner is written after the worker was started; here the
        // recording worker has already run.
        EXPECT_EQ(lines.back(), "********************* Computing modal properties *********************");
        // The extra blank pads a one-digit count to the two-digit field of the title.
        EXPECT_EQ(lines[0], " Processing computation no.  1 of " + std::string(c.points < 10 ? " " : "") +
                                std::to_string(c.points));
        EXPECT_EQ(lines[static_cast<std::size_t>(c.points)], " ...done");
    }
}

// n uncoupled unit-mass oscillators of 1, 2, ..., n rad/s.
std::function<structural_system(int, double)> separated_oscillators(int n) {
    // Captures n by value, since the returned function outlives this call.
    return [n](int, double) {
        structural_system s;
        s.mass = Eigen::MatrixXd::Identity(n, n);
        // The stiffness is the square of the wanted frequency: n = 3 gives 1, 4, 9. No two
        // frequencies coincide, so the modes stay distinct.
        s.stiffness = Eigen::VectorXd::LinSpaced(n, 1.0, n).array().square().matrix().asDiagonal();
        s.elastic_stiffness = s.stiffness;
        return s;
    };
}

// After a run of 20 modes of 21 coordinates, 22 modes and 32767 modes are
// refused before anything changes: no point, no store resized or reset, the
// reference modes still held, the results of the run before equal to what
// they were; the log line gives both counts in full.
TEST(compute_modal_test, a_count_the_configuration_cannot_give_is_refused_before_anything_changes) {
    // Each configuration has its own reference modes, so the refusal is tried with the blade alone
    // and with the turbine.
    for (const bool blade_only : {false, true}) {
        SCOPED_TRACE(blade_only);
        modal_fixture f;
        f.flags.blade_only = blade_only;
        matrix_assembly assembly(f.flags, 21, separated_oscillators(21));
        // A valid run first, so that there are filled results and a filled store which a refused
        // run could damage.
        compute_modal(f.run(assembly, 3, false, 20, 1.0));
        ASSERT_FALSE(f.worker.error);
        ASSERT_EQ(f.results.modal_frequencies.rows(), 20);
        // Set by hand, because a rotor-speed sweep leaves no valid reference modes. Without this
        // the checks at the end could not show that a refusal spares them.
        f.store.blade_reference_valid = f.store.turbine_reference_valid = true;
        const modal_results before = f.results;
        const eigensolution_store held = f.store;
        const std::size_t assemblies = assembly.assembled.size();

        // 22 is the first count above the maximum of 21. The counts are right-aligned to three
        // places, and 32767 widens its field instead of turning into asterisks as in the progress
        // title.
        for (const auto& [modes, line] :
             {std::pair<int, std::string>{22, "ERROR: Too many modes requested  22, but maximum is  21"},
              {32767, "ERROR: Too many modes requested 32767, but maximum is  21"}}) {
            SCOPED_TRACE(modes);
            // A fresh worker restarts the counts of ends and points. The assembly is not renewed,
            // which is why its calls are compared with the number taken before.
            f.worker = compute_modal_recording_worker{};
            numerics::log_capture capture;
            compute_modal(f.run(assembly, 3, false, modes, 1.0));
            EXPECT_TRUE(f.worker.refused);
            EXPECT_EQ(f.worker.ends, 1);
            EXPECT_TRUE(f.worker.begun.empty());
            EXPECT_EQ(assembly.assembled.size(), assemblies);
            // The refusal is the whole log: no point title and no closing line.
            EXPECT_EQ(capture.lines(), std::vector<std::string>{line});

            const modal_results& r = f.results;
            EXPECT_TRUE(k2test::same_matrix(r.modal_frequencies, before.modal_frequencies));
            EXPECT_TRUE(k2test::same_matrix(r.modal_damping, before.modal_damping));
            EXPECT_TRUE(k2test::same_matrix(r.modal_norms, before.modal_norms));
            EXPECT_TRUE(k2test::same_matrix(r.modal_points, before.modal_points));
            EXPECT_TRUE(k2test::same_matrices(r.modal_shapes_re, before.modal_shapes_re));
            EXPECT_TRUE(k2test::same_matrices(r.modal_shapes_im, before.modal_shapes_im));
            // Still the 20 modes of the first run, not the refused count.
            EXPECT_EQ(r.mode_count, 20);
            EXPECT_EQ(r.point_count, 3);
            EXPECT_DOUBLE_EQ(r.max_rotor_speed, 1.0);

            const eigensolution_store& s = f.store;
            EXPECT_TRUE(k2test::same_matrix(s.eigenvalues, held.eigenvalues));
            // Has to hold before the loop, which indexes both lists by the size of the first.
            ASSERT_EQ(s.eigenvectors.size(), held.eigenvectors.size());
            for (std::size_t p = 0; p < s.eigenvectors.size(); ++p) {
                EXPECT_TRUE(k2test::same_matrix(s.eigenvectors[p], held.eigenvectors[p])) << p;
            }
            EXPECT_EQ(s.point_ordered, held.point_ordered);
            EXPECT_TRUE(s.blade_reference_valid);
            EXPECT_TRUE(s.turbine_reference_valid);
        }
    }

    // As many modes as reduced coordinates run.
    modal_fixture g;
    // The limit itself is allowed: 2 modes of 2 coordinates.
    matrix_assembly enough(g.flags, 2, crossing_oscillators);
    compute_modal(g.run(enough, 3, false, 2, 1.0));
    EXPECT_FALSE(g.worker.error);
    EXPECT_EQ(g.worker.finished.size(), 3u);
}

// Appends behind the reference state, so on a fresh assembly row k belongs to op k. Row 2, for
// example, has rotor speed 0.2, pitch -0.02 and wind speed 5. Returns the assembly it was given.
matrix_assembly& with_operational_points(matrix_assembly& assembly, int points) {
    for (int k = 1; k <= points; ++k) assembly.states.push_back({0.1 * k, -0.01 * k, 3.0 + k});
    return assembly;
}

TEST(compute_modal_test, a_run_versus_wind_speed_tracks_the_crossing_and_leaves_reference_modes) {
    modal_fixture f;
    matrix_assembly assembly(f.flags, 2, crossing_oscillators);
    with_operational_points(assembly, 6);
    numerics::log_capture capture;
    compute_modal(f.run(assembly, 6, true, 2, 0.0));
    ASSERT_FALSE(f.worker.error);
    // Unlike a rotor-speed sweep, this run assembles each operational point from its own state,
    // starting at op 1.
    EXPECT_EQ(assembly.assembled, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(f.results.modal_points(0, k - 1), 0.1 * k);
        EXPECT_EQ(f.results.modal_points(2, k - 1), 3.0 + k);
        // Column 1 stays with the stiffening oscillator through the crossing.
        EXPECT_NEAR(2.0 * 3.141592653589793 * f.results.modal_frequencies(0, k - 1), std::sqrt(1.0 + 0.5 * (k - 1)), 1e-12);
        EXPECT_NEAR(2.0 * 3.141592653589793 * f.results.modal_frequencies(1, k - 1), 1.5, 1e-12);
        // With omega^2 = 1 + 0.5 (k - 1), the fraction 1 / (1 + omega^2) becomes 1 / (2 + 0.5 (k -
        // 1)), which is 0.5 at point 1.
        EXPECT_NEAR(f.results.modal_norms(0, k - 1), 1.0 / (2.0 + 0.5 * (k - 1)), 1e-12)
            << "unit state vector (q, lambda q): |q|^2 = 1 / (1 + omega^2)";
    }
    EXPECT_TRUE(f.results.versus_wind);
    ASSERT_TRUE(f.store.turbine_reference_valid);
    EXPECT_FALSE(f.store.blade_reference_valid);
    // One eigenvalue per oscillator, although the state matrix has four.
    ASSERT_EQ(f.store.turbine_reference_eigenvalues.size(), 2);
    // Compared exactly, because the reference modes are those of the first point, not a new
    // solution.
    EXPECT_EQ(f.store.turbine_reference_eigenvalues(0), f.store.eigenvalues(0, 0));
    EXPECT_EQ(f.store.turbine_reference_eigenvectors(1, 1), f.store.eigenvectors[0](1, 1));
}

TEST(compute_modal_test, cancel_ends_at_a_point_boundary_and_keeps_reference_modes_only_from_a_solved_first_point) {
    // 0 stops before any point is solved, 2 stops with three of the five points left.
    for (const int cancel_after : {0, 2}) {
        modal_fixture f;
        matrix_assembly assembly(f.flags, 2, crossing_oscillators);
        with_operational_points(assembly, 5);
        numerics::log_capture capture;
        f.worker.cancel_after = cancel_after;
        compute_modal(f.run(assembly, 5, true, 2, 0.0));
        EXPECT_FALSE(f.worker.error);
        EXPECT_EQ(static_cast<int>(f.worker.finished.size()), cancel_after);
        EXPECT_EQ(static_cast<int>(assembly.assembled.size()), cancel_after);
        EXPECT_EQ(f.worker.ends, 1);
        // The reference modes come from the first point, so one solved point is enough to keep
        // them after a cancel.
        EXPECT_EQ(f.store.turbine_reference_valid, cancel_after > 0);
        // Columns of points that were not reached hold exact zeros, so no values of a partial
        // solution remain there.
        EXPECT_TRUE(f.results.modal_frequencies.rightCols(5 - cancel_after).isZero(0.0));
        EXPECT_EQ(capture.count(" ...cancelled"), 1);
        // A cancelled run closes with its own line in place of the usual one.
        EXPECT_EQ(capture.count("...done"), 0);
    }
}

TEST(compute_modal_test, failures_end_the_run_with_the_error_flag) {
    struct failure {
        int abort_at, nan_at;
        const char* line;
    };
    // Both cases strike at op 2. The first fails in the assembly through the abort flag, the
    // second in the eigenvalue solution through the NaN in the state matrix.
    for (const auto& c : {failure{2, -1, " ERROR in setup of first order aeroelastic matrices with DLINRG, INFO =   1"},
                          failure{-1, 2, " error with LAPack-routine dgeevx, info = "}}) {
        modal_fixture f;
        matrix_assembly assembly(f.flags, 2, crossing_oscillators);
        with_operational_points(assembly, 3);
        assembly.abort_at = c.abort_at;
        assembly.nan_at = c.nan_at;
        numerics::log_capture capture;
        compute_modal(f.run(assembly, 3, true, 2, 0.0));
        EXPECT_TRUE(f.worker.error);
        // Point 1 was complete before the failure; point 2 began but must not count as finished.
        EXPECT_EQ(f.worker.finished, std::vector<int>{1});
        EXPECT_EQ(f.worker.ends, 1);
        // The matrices are released after a failure too, and exactly once.
        EXPECT_EQ(assembly.deallocations, 1);
        EXPECT_EQ(capture.count("...done"), 0);
        EXPECT_EQ(capture.count(c.line), 1);
        // Differs from a cancel: here the solved first point does not keep its modes as reference.
        EXPECT_FALSE(f.store.turbine_reference_valid) << "a failed run leaves no reference modes";
        // Point 1 keeps its results, while the column of the failed point stays zero.
        EXPECT_GT(f.results.modal_frequencies(0, 0), 0.0);
        EXPECT_TRUE(f.results.modal_frequencies.col(1).isZero(0.0));
    }
}

// An empty run is neither an error nor a refusal. It closes with the usual line, leaves empty
// results and, lacking a first point, has no reference modes.
TEST(compute_modal_test, no_points_compute_nothing) {
    modal_fixture f;
    matrix_assembly assembly(f.flags, 2, crossing_oscillators);
    numerics::log_capture capture;
    start_compute_modal(f.run(assembly, 0, true, 2, 0.0));
    EXPECT_FALSE(f.worker.error);
    EXPECT_TRUE(f.worker.begun.empty());
    EXPECT_TRUE(assembly.assembled.empty());
    EXPECT_EQ(f.results.point_count, 0);
    EXPECT_EQ(f.results.modal_points.cols(), 0);
    EXPECT_EQ(f.store.point_count, 0);
    EXPECT_FALSE(f.store.turbine_reference_valid);
    EXPECT_EQ(capture.count("...done"), 1);
}

// ---------------------------------------------------------------------------
// The worker over the assembly of translated models.
// ---------------------------------------------------------------------------

constexpr double two_pi = 2.0 * 3.141592653589793;

// A translated model with the records its assembly needs, the run flags and
// the stores of one run.
struct assembled_model {
    // The assembly is built over the members above it, so it is declared after them and destroyed
    // before them. The settings point to this object's own error flag, so the object has to stay
    // in place; the atomic member already rules out copying.
    std::unique_ptr<linear_model> linear;
    total_system system;
    std::atomic<bool> error{false};
    total_system_settings settings;
    modal_fixture f;
    std::unique_ptr<linear_model_assembly> assembly;

    explicit assembled_model(std::unique_ptr<linear_model> model) : linear(std::move(model)) {
        settings.error = &error;
        // A null model leaves the assembly null as well. As run() dereferences it, a test has to
        // have a model before it calls run().
        if (linear) assembly = std::make_unique<linear_model_assembly>(*linear, system, settings, f.flags);
    }

    void run(int points, bool versus_wind, int modes, double max_speed) {
        // Captures the log during the run, so that a failing check can print the lines afterwards.
        numerics::log_capture quiet;
        compute_modal(f.run(*assembly, points, versus_wind, modes, max_speed));
        log = quiet.lines();
    }

    // Natural frequencies [rad/s] of the first `modes` modes of point k, increasing.
    std::vector<double> sorted_omegas(int k, int modes) const {
        // The rows follow the tracked modes and need not be in order of frequency, hence the sort.
        // k counts from 1. A low mode stored beyond row `modes` would not be seen.
        std::vector<double> w;
        for (int m = 0; m < modes; ++m) w.push_back(two_pi * f.results.modal_frequencies(m, k - 1));
        std::sort(w.begin(), w.end());
        return w;
    }

    std::vector<std::string> log;
};

// The rotor of slender uniform cantilever blades (m L^4 / EI = 1 s^2, so
// that lambda = Omega [rad/s] and the nondimensional frequency is omega
// [rad/s]) with `elements` elements per blade, translated with the given
// operational points (wind speed, pitch, rotor speed).
std::unique_ptr<linear_model> cantilever_rotor(int elements, const std::vector<std::array<double, 3>>& points = {}) {
    const std::filesystem::path dir = k2test::fixtures_dir() / "modal";
    k2test::scratch_dir scratch;
    for (const char* name : {"sections_st.dat", "blade.ae", "blade.pc"}) scratch.write(name, k2test::read_file(dir / name));
    // One node more than elements: 20 elements need 21 nodes. The replacement is done in a scratch
    // copy, so the fixture itself does not change.
    scratch.write("rotor.kmf", testing::replace_once(k2test::read_file(dir / "rotor.kmf"), "node_distribution uniform 11",
                                                     "node_distribution uniform " + std::to_string(elements + 1)));
    testing::opened_model opened = testing::open_model(scratch.path(), "rotor.kmf");
    k2test::cwd_guard cwd(scratch.path());
    return testing::translate(*opened.model, opened.settings, testing::point_table(points)).model;
}

TEST(compute_modal_test, rotating_uniform_cantilever_blade_over_rotor_speed) {
    numerics::use_calling_thread_for_blas();
    // First flap frequency of the uniform rotating cantilever, root on the
    // axis, at lambda = 0, 2, 4, 6 (Southwell-type tabulated values).
    const std::array<double, 4> lambda = {0.0, 2.0, 4.0, 6.0};
    const std::array<double, 4> flap = {3.5160, 4.1373, 5.5850, 7.3604};
    // Indexed by mesh level, then by point.
    std::array<std::vector<double>, 2> first_flap, first_edge;
    for (const int level : {0, 1}) {
        // 20 elements at level 0 and 40 at level 1; the extrapolation below relies on this halving
        // of the element length.
        const int elements = 20 << level;
        assembled_model m(cantilever_rotor(elements));
        ASSERT_TRUE(m.linear);
        m.f.flags.blade_only = true;
        m.f.store.blade_reference_valid = true;
        // Four points up to 6.0 fall on 0, 2, 4 and 6, the speeds of the table above.
        m.run(4, false, 6, 6.0);
        ASSERT_FALSE(m.f.worker.error) << ::testing::PrintToString(m.log);
        EXPECT_EQ(m.f.worker.finished, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_FALSE(m.f.store.blade_reference_valid) << "a rotor-speed sweep leaves no reference modes";
        // Three reduced coordinates per element and twice as many states: 60 and 120 for 20
        // elements.
        EXPECT_EQ(m.f.store.run_nphis, 3 * elements);
        EXPECT_EQ(m.f.store.rows(), 6 * elements);
        EXPECT_EQ(m.linear->substructure(3).state[0].rotor_speed, 0.0) << "the translation's speed comes back";
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(m.f.results.modal_points(0, k - 1), lambda[static_cast<std::size_t>(k - 1)]);
            // Equal flap and edge stiffness: the edgewise mode, softened by the
            // centrifugal field in the plane of rotation, is the lower of the two.
            const std::vector<double> w = m.sorted_omegas(k, 6);
            // At standstill the two lowest modes share one frequency, so it does not matter there
            // which is taken for edge and which for flap.
            first_edge[static_cast<std::size_t>(level)].push_back(w[0]);
            first_flap[static_cast<std::size_t>(level)].push_back(w[1]);
            for (int mode = 0; mode < 6; ++mode) EXPECT_NEAR(m.f.results.modal_damping(mode, k - 1), 0.0, 1e-6);
        }
        // Only the blade's rows of the turbine's DOFs hold a shape.
        const auto range = m.assembly->blade_dof_range();
        const Eigen::MatrixXd& shapes = m.f.results.modal_shapes_re[1];
        EXPECT_EQ(shapes.rows(), m.linear->dimensions.ndofs);
        // The range counts from 1 and includes both ends: rows from range[0] - 1 on, range[1] -
        // range[0] + 1 of them.
        EXPECT_EQ(shapes.topRows(range[0] - 1).cwiseAbs().sum(), 0.0);
        EXPECT_GT(shapes.middleRows(range[0] - 1, range[1] - range[0] + 1).cwiseAbs().sum(), 0.0);
    }
    // The element frames carry the foreshortening: convergence is of first
    // order in the element length, so extrapolate 2 f(40) - f(20). (The
    // assembly's cost grows with the cube of the blade's element count; 20
    // and 40 elements already extrapolate to 0.2 % of the tabulated values.)
    for (std::size_t k = 0; k < 4; ++k) {
        // An error proportional to the element length is c at 20 elements and c / 2 at 40. Twice
        // the finer value minus the coarser one cancels it.
        const double flap_r = 2.0 * first_flap[1][k] - first_flap[0][k];
        const double edge_r = 2.0 * first_edge[1][k] - first_edge[0][k];
        EXPECT_NEAR(flap_r, flap[k], 0.01 * flap[k]) << "lambda " << lambda[k];
        const double omega2 = lambda[k] * lambda[k];
        // In the plane of rotation the centrifugal field takes Omega^2 off the squared frequency,
        // so with equal stiffness the squares differ by that much: 4 at lambda 2. The lower bound
        // of 1 keeps the tolerance from vanishing at standstill.
        EXPECT_NEAR(flap_r * flap_r - edge_r * edge_r, omega2, 0.001 * std::max(omega2, 1.0)) << "lambda " << lambda[k];
    }
}

TEST(compute_modal_test, three_blades_on_a_rigid_tower_and_shaft_give_the_flap_triple) {
    numerics::use_calling_thread_for_blas();
    const std::vector<std::array<double, 3>> points = {{6.0, 0.0, 1.5}, {9.0, 0.0, 3.0}};
    // Two separate translations, because the turbine's model is altered below while the blade's
    // must stay as it is.
    assembled_model blade(cantilever_rotor(10, points));
    assembled_model turbine(cantilever_rotor(10, points));
    ASSERT_TRUE(blade.linear && turbine.linear);
    blade.f.flags.blade_only = true;
    blade.run(2, true, 6, 0.0);
    ASSERT_FALSE(blade.f.worker.error) << ::testing::PrintToString(blade.log);
    EXPECT_TRUE(blade.f.store.blade_reference_valid);
    // Three coordinates for each of the 10 elements.
    EXPECT_EQ(blade.f.store.blade_reference_eigenvalues.size(), 30);

    linear_model& model = *turbine.linear;
    model.substructure(1).rigid = k_true;
    model.substructure(2).rigid = k_true;
    // Has to follow the two changes above and precede the run: it renumbers the reduced
    // coordinates, which no longer include those of the rigid tower and shaft. The assembly
    // already refers to this same model.
    setup_phi_indices(model, turbine.f.flags);
    ASSERT_EQ(model.dimensions.nphis, 1 + 3 * 30) << "the shaft bearing and three blades";
    ASSERT_EQ(model.dimensions.nfree_bearings, 1);
    turbine.run(2, true, 12, 0.0);
    ASSERT_FALSE(turbine.f.worker.error) << ::testing::PrintToString(turbine.log);
    EXPECT_TRUE(turbine.f.store.turbine_reference_valid);
    // The turbine run fills the turbine's reference modes and does not mark the blade's as valid.
    EXPECT_FALSE(turbine.f.store.blade_reference_valid);

    for (int k = 1; k <= 2; ++k) {
        const double omega = points[static_cast<std::size_t>(k - 1)][2];
        EXPECT_EQ(turbine.f.results.modal_points(0, k - 1), omega);
        // The free shaft bearing: a rigid-body mode, accepted first, at
        // frequency 0 with damping 0.
        EXPECT_EQ(turbine.f.results.modal_frequencies(0, k - 1), 0.0);
        EXPECT_EQ(turbine.f.results.modal_damping(0, k - 1), 0.0);
        // Index 1 is the flap mode; the edgewise mode, softened by rotation, lies below it.
        const double f_b = blade.sorted_omegas(k, 6)[1] / two_pi;
        const double shift = omega / two_pi;
        // Seen from the fixed frame, the three blades' flap motion gives one collective mode at
        // the blade's own frequency and two whirling modes shifted by the rotor frequency. At 1.5
        // rad/s the shift is about 0.239 Hz.
        for (const double target : {f_b, f_b - shift, f_b + shift}) {
            // Searches all 12 computed modes, since the row in which a member of the triple ends
            // up is not fixed. The huge start value gives way to the first distance.
            double nearest = 1e300;
            for (int m = 0; m < 12; ++m) {
                nearest = std::min(nearest, std::abs(turbine.f.results.modal_frequencies(m, k - 1) - target));
            }
            EXPECT_LT(nearest, 1e-6 * target) << "point " << k << ": " << target << " Hz";
        }
    }
    EXPECT_TRUE(turbine.f.results.modal_frequencies.allFinite());
    EXPECT_TRUE(turbine.f.results.modal_damping.allFinite());
    EXPECT_TRUE(turbine.f.results.modal_shapes_re[0].allFinite() && turbine.f.results.modal_shapes_im[0].allFinite());
}

TEST(compute_modal_test, sweep_points_and_the_mode_limit_of_a_translated_blade) {
    numerics::use_calling_thread_for_blas();
    struct sweep_case {
        int points;
        double max_speed;
        std::vector<double> speeds;
    };
    // The same speeds as with the hand-made matrices, now with 30 modes, which is all that the 3 *
    // 10 coordinates of this blade give.
    for (const auto& c : {sweep_case{1, 2.0, {0.0}}, sweep_case{3, 2.0, {0.0, 1.0, 2.0}}}) {
        assembled_model m(cantilever_rotor(10));
        ASSERT_TRUE(m.linear);
        m.f.flags.blade_only = true;
        m.run(c.points, false, 30, c.max_speed);
        ASSERT_FALSE(m.f.worker.error) << ::testing::PrintToString(m.log);
        ASSERT_EQ(m.f.results.modal_points.cols(), c.points);
        for (int k = 0; k < c.points; ++k) {
            EXPECT_EQ(m.f.results.modal_points(0, k), c.speeds[static_cast<std::size_t>(k)]);
        }
        // The sweep works on the model's own reference state and must put the translated speed
        // back.
        EXPECT_EQ(m.linear->substructure(3).state[0].rotor_speed, 0.0);
        EXPECT_EQ(std::count(m.log.begin(), m.log.end(), " ...done"), 1);
    }
    // As many modes as the blade has reduced coordinates run; one more stops
    // the run before any point.
    assembled_model m(cantilever_rotor(10));
    m.f.flags.blade_only = true;
    m.run(3, false, 31, 2.0);
    EXPECT_TRUE(m.f.worker.error);
    EXPECT_TRUE(m.f.worker.begun.empty());
    // One line in all: the run stops before a title is logged.
    EXPECT_EQ(m.log, std::vector<std::string>{"ERROR: Too many modes requested  31, but maximum is  30"});
}

// An operational-data file: a count line, then wind speed [m/s], pitch
// [deg] and rotor speed [rpm] per line.
std::vector<std::array<double, 3>> read_operational_points(const std::filesystem::path& file) {
    std::istringstream in(k2test::read_file(file));
    int count = 0;
    in >> count;
    // Drops whatever follows the count on its line, so that the numbers below are read from the
    // next line on.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    std::vector<std::array<double, 3>> rows(static_cast<std::size_t>(count));
    for (auto& row : rows) {
        in >> row[0] >> row[1] >> row[2];
        row[1] *= 3.141592653589793 / 180.0;
        // Revolutions per minute to rad/s: 30 rpm is pi rad/s. The wind speed needs no conversion.
        row[2] *= 3.141592653589793 / 30.0;
    }
    return rows;
}

TEST(compute_modal_test, the_example_turbine_over_its_operational_points_leaves_the_turbine_reference_modes) {
    numerics::use_calling_thread_for_blas();
    const auto rows = read_operational_points(testing::example_dir / "operational_data.opt");
    ASSERT_EQ(rows.size(), 22u);
    testing::opened_model opened = testing::open_model(testing::example_dir, "turbine_5mw.kmf");
    assembled_model m(testing::translate(*opened.model, opened.settings, testing::point_table(rows)).model);
    ASSERT_TRUE(m.linear);
    // Set although no blade run took place, to show that a turbine run leaves this flag alone.
    m.f.store.blade_reference_valid = true;
    m.run(22, true, 10, 0.0);
    ASSERT_FALSE(m.f.worker.error) << ::testing::PrintToString(m.log);
    EXPECT_EQ(m.f.worker.finished.size(), 22u);
    ASSERT_TRUE(m.f.store.turbine_reference_valid);
    EXPECT_TRUE(m.f.store.blade_reference_valid) << "the other configuration's reference stays";
    const int nq = m.linear->dimensions.nphis;
    ASSERT_EQ(m.f.store.turbine_reference_eigenvalues.size(), nq);
    // The store has room for all states; the reference takes the first nq entries of the first
    // point, one per reduced coordinate.
    EXPECT_EQ(m.f.store.turbine_reference_eigenvalues, m.f.store.eigenvalues.col(0).head(nq));
    EXPECT_EQ(m.f.store.turbine_reference_eigenvectors, m.f.store.eigenvectors[0].topLeftCorner(nq, nq));
    for (int k = 1; k <= 22; ++k) {
        // The order changes between input and results: the file's rows start with the wind speed,
        // the result columns with the rotor speed, and the wind speed comes last there.
        EXPECT_EQ(m.f.results.modal_points(0, k - 1), rows[static_cast<std::size_t>(k - 1)][2]);
        EXPECT_EQ(m.f.results.modal_points(2, k - 1), rows[static_cast<std::size_t>(k - 1)][0]);
    }
    EXPECT_TRUE(m.f.results.modal_frequencies.allFinite());
    EXPECT_TRUE(m.f.results.modal_damping.allFinite());
    // The free bearings' rigid-body modes come first; the lowest elastic
    // mode of a 5 MW turbine (the first tower bending) lies near 0.3 Hz.
    const int rigid = m.linear->dimensions.nfree_bearings;
    for (int mode = 0; mode < rigid; ++mode) {
        EXPECT_EQ(m.f.results.modal_frequencies(mode, 0), 0.0);
        EXPECT_EQ(m.f.results.modal_damping(mode, 0), 0.0);
    }
    // Row `rigid` counts from 0, so it is the first mode after the rigid-body ones, here at the
    // first operational point.
    EXPECT_GT(m.f.results.modal_frequencies(rigid, 0), 0.2);
    EXPECT_LT(m.f.results.modal_frequencies(rigid, 0), 0.4);
}

}  // namespace
}  // namespace computation
