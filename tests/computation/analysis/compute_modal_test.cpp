#include "computation/analysis/compute_modal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "numerics/log.hpp"

namespace computation {
namespace {

// The shell's side, recorded. The body runs on its own thread, as in the program.
class recording_worker : public worker_port {
public:
    int cancel_after = -1;  // the user cancels once this many points are finished
    bool started = false;
    std::vector<int> begun;
    std::vector<std::string> titles;
    std::vector<int> finished;
    bool error = false;
    int ends = 0;

    void start(std::function<void()> body) override {
        started = true;
        std::thread thread(std::move(body));
        thread.join();
    }
    bool running() const override {
        return cancel_after < 0 || static_cast<int>(finished.size()) < cancel_after;
    }
    void begin_point(int k, const std::string& title) override {
        begun.push_back(k);
        titles.push_back(title);
        numerics::log(title);
    }
    void finish_point(int k) override { finished.push_back(k); }
    void set_error() override { error = true; }
    void end() override { ++ends; }
};

// M q'' + K q = 0 of one state, with the elastic part of K that mode selection weighs.
struct structural_system {
    Eigen::MatrixXd mass, stiffness, elastic_stiffness;
};

// An assembly over hand-made matrices: the system of point op at rotor
// speed Omega comes from `model`; the basis is the identity (no reduction).
class matrix_assembly : public structural_assembly {
public:
    matrix_assembly(run_flags& flags, int dofs, std::function<structural_system(int, double)> model)
        : flags_(flags), dofs_(dofs), model_(std::move(model)) {}

    std::vector<std::array<double, 3>> states{{0.0, 0.0, 0.0}};  // per op: rotor speed, pitch, wind speed
    int free_bearings = 0;
    int abort_at = -1;     // the assembly of this op fails
    int nan_at = -1;       // the state matrix of this op is not a number
    std::vector<int> assembled;
    int deallocations = 0;

    structural_configuration configuration(bool blade_only) const override {
        return blade_only ? structural_configuration{dofs_, dofs_} : structural_configuration{dofs_, dofs_};
    }
    int ndofs() const override { return dofs_; }
    int nfree_bearings() const override { return free_bearings; }
    std::array<int, 2> blade_dof_range() const override { return {1, dofs_}; }
    int setup_total_system_dims(int n_red) override { return 2 * n_red; }
    void set_reference_rotor_speed(double rotor_speed) override { states[0][0] = rotor_speed; }
    std::array<double, 3> steady_state_point(int op) const override { return states.at(static_cast<std::size_t>(op)); }

    void assemble_structural_system(int op, int n_red, int n_dofs) override {
        EXPECT_EQ(n_red, dofs_);
        EXPECT_EQ(n_dofs, dofs_);
        assembled.push_back(op);
        if (op == abort_at) {
            numerics::log(" ERROR in setup of first order aeroelastic matrices with DLINRG, INFO =   1");
            flags_.abort.store(true);
            return;
        }
        const structural_system system = model_(op, states.at(static_cast<std::size_t>(op))[0]);
        auto& r = records_[op];
        r.mass = system.mass;
        r.elastic_stiffness = system.elastic_stiffness;
        r.basis = Eigen::MatrixXd::Identity(dofs_, dofs_);
        a_ = Eigen::MatrixXd::Zero(2 * dofs_, 2 * dofs_);
        a_.topRightCorner(dofs_, dofs_).setIdentity();
        a_.bottomLeftCorner(dofs_, dofs_) = -system.mass.llt().solve(system.stiffness);
        if (op == nan_at) a_(0, 0) = std::numeric_limits<double>::quiet_NaN();
    }
    const Eigen::MatrixXd& openloop_state_matrix() const override { return a_; }
    structural_record record(int s) const override {
        const auto& r = records_.at(s);
        return {&r.mass, &r.elastic_stiffness, &r.basis};
    }
    void deallocate_openloop_matrices() override {
        ++deallocations;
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

struct modal_fixture {
    eigensolution_store store;
    modal_results results;
    run_flags flags;
    recording_worker worker;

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
    s.stiffness = Eigen::Vector2d(1.0 + 0.5 * (op - 1), 2.25).asDiagonal();
    s.elastic_stiffness = s.stiffness;
    return s;
}

TEST(compute_modal_test, progress_title_has_two_digit_fields) {
    EXPECT_EQ(progress_title(3, 5), "Processing computation no.  3 of  5");
    EXPECT_EQ(progress_title(12, 99), "Processing computation no. 12 of 99");
    EXPECT_EQ(progress_title(100, 120), "Processing computation no. ** of **");
}

// ---------------------------------------------------------------------------
// A rotating uniform cantilever, root on the axis, flapwise and edgewise
// Euler-Bernoulli beam elements with the centrifugal tension
// T(x) = m Omega^2 (L^2 - x^2) / 2 and, in the plane of rotation, the
// centrifugal softening -m Omega^2. L = 1 and m = EI, so that the rotor
// speed is lambda = Omega sqrt(m L^4 / EI) and the frequencies come out as
// omega sqrt(m L^4 / EI). m = 1e4 kg/m keeps the modal masses of the first
// modes well above the selection's absolute threshold of 1e-6, as those of a
// real blade are.
// ---------------------------------------------------------------------------
structural_system rotating_blade(int elements, double omega) {
    const double h = 1.0 / elements;
    const int n = 2 * elements;  // w, w' per free node in one direction
    Eigen::MatrixXd k = Eigen::MatrixXd::Zero(n, n), m = k, g = k;
    Eigen::Matrix4d ke, me;
    ke << 12, 6 * h, -12, 6 * h, 6 * h, 4 * h * h, -6 * h, 2 * h * h, -12, -6 * h, 12, -6 * h, 6 * h,
        2 * h * h, -6 * h, 4 * h * h;
    ke /= h * h * h;
    me << 156, 22 * h, 54, -13 * h, 22 * h, 4 * h * h, 13 * h, -3 * h * h, 54, 13 * h, 156, -22 * h,
        -13 * h, -3 * h * h, -22 * h, 4 * h * h;
    me *= h / 420.0;
    // Four-point Gauss rule: exact for the degree-6 integrand T N'^T N'.
    const double xi[4] = {0.0694318442029737, 0.3300094782075719, 0.6699905217924281, 0.9305681557970263};
    const double wt[4] = {0.1739274225687269, 0.3260725774312731, 0.3260725774312731, 0.1739274225687269};
    for (int e = 0; e < elements; ++e) {
        Eigen::Matrix4d ge = Eigen::Matrix4d::Zero();
        for (int q = 0; q < 4; ++q) {
            const double s = xi[q];
            const double x = (e + s) * h;
            const double tension = omega * omega * (1.0 - x * x) / 2.0;
            const Eigen::Vector4d d(( -6 * s + 6 * s * s) / h, 1 - 4 * s + 3 * s * s, (6 * s - 6 * s * s) / h,
                                    -2 * s + 3 * s * s);
            ge += wt[q] * h * tension * d * d.transpose();
        }
        // Element DOFs: node e (clamped at e = 0) and node e + 1.
        for (int a = 0; a < 4; ++a) {
            const int ia = 2 * e - 2 + a;
            if (ia < 0) continue;
            for (int b = 0; b < 4; ++b) {
                const int ib = 2 * e - 2 + b;
                if (ib < 0) continue;
                k(ia, ib) += ke(a, b);
                m(ia, ib) += me(a, b);
                g(ia, ib) += ge(a, b);
            }
        }
    }
    const double scale = 1e4;  // m = EI [kg/m, N m^2]
    k *= scale;
    m *= scale;
    g *= scale;
    structural_system s;
    s.mass = Eigen::MatrixXd::Zero(2 * n, 2 * n);
    s.mass.topLeftCorner(n, n) = m;
    s.mass.bottomRightCorner(n, n) = m;
    s.elastic_stiffness = Eigen::MatrixXd::Zero(2 * n, 2 * n);
    s.elastic_stiffness.topLeftCorner(n, n) = k;
    s.elastic_stiffness.bottomRightCorner(n, n) = k;
    s.stiffness = s.elastic_stiffness;
    s.stiffness.topLeftCorner(n, n) += g;                                  // flap
    s.stiffness.bottomRightCorner(n, n) += g - omega * omega * m;          // edge
    return s;
}

TEST(compute_modal_test, rotating_cantilever_blade_over_rotor_speed) {
    const int elements = 10;
    modal_fixture f;
    f.flags.blade_only = true;
    matrix_assembly assembly(f.flags, 4 * elements,
                             [&](int, double omega) { return rotating_blade(elements, omega); });
    f.store.blade_reference_valid = true;
    numerics::log_capture capture;
    start_compute_modal(f.run(assembly, 4, false, 6, 6.0));

    ASSERT_FALSE(f.worker.error);
    EXPECT_EQ(f.worker.finished, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(f.store.blade_reference_valid) << "a rotor-speed sweep leaves no reference modes";
    EXPECT_TRUE(f.results.blade_only);
    // Southwell-type values of the first flapwise mode of a uniform rotating
    // cantilever; ten cubic elements are well inside 1 %.
    const double lambda[4] = {0.0, 2.0, 4.0, 6.0};
    const double flap1[4] = {3.5160, 4.1373, 5.5850, 7.3604};
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(f.results.modal_points(0, k), lambda[k]);
        std::vector<double> omegas;
        for (int m = 0; m < 6; ++m) omegas.push_back(2.0 * 3.141592653589793 * f.results.modal_frequencies(m, k));
        const auto near = [&](double target, double tolerance) {
            return std::any_of(omegas.begin(), omegas.end(),
                               [&](double w) { return std::abs(w - target) <= tolerance * target; });
        };
        EXPECT_TRUE(near(flap1[k], 0.01)) << "first flap mode at lambda " << lambda[k];
        // Equal flap and edge stiffness: omega_edge^2 = omega_flap^2 - Omega^2,
        // exactly in this model up to the eigen solve.
        const double flap = *std::min_element(omegas.begin(), omegas.end(), [&](double x, double y) {
            return std::abs(x - flap1[k]) < std::abs(y - flap1[k]);
        });
        EXPECT_TRUE(near(std::sqrt(flap * flap - lambda[k] * lambda[k]), 1e-9)) << "first edge mode";
        for (int m = 0; m < 6; ++m) EXPECT_NEAR(f.results.modal_damping(m, k), 0.0, 1e-6);
    }
    // Past rest the flap and edge modes are apart and each column keeps its direction.
    const int n = 2 * elements;
    for (int m = 0; m < 6; ++m) {
        bool flapwise = false;
        for (int k = 1; k < 4; ++k) {
            const Eigen::VectorXd shape = f.results.modal_shapes_re[static_cast<std::size_t>(k)].col(m).cwiseAbs() +
                                          f.results.modal_shapes_im[static_cast<std::size_t>(k)].col(m).cwiseAbs();
            const bool flap = shape.head(n).sum() > shape.tail(n).sum();
            EXPECT_LT(std::min(shape.head(n).sum(), shape.tail(n).sum()), 1e-8 * shape.sum());
            if (k > 1) {
                EXPECT_EQ(flap, flapwise) << "mode " << m + 1 << " changed direction at point " << k + 1;
            }
            flapwise = flap;
        }
    }
}

TEST(compute_modal_test, rotor_speed_sweeps_and_their_log) {
    struct sweep_case {
        int points;
        double max_speed;
        std::vector<double> speeds;
    };
    for (const auto& c : {sweep_case{1, 2.0, {0.0}}, sweep_case{3, 2.0, {0.0, 1.0, 2.0}}}) {
        modal_fixture f;
        matrix_assembly assembly(f.flags, 2, crossing_oscillators);
        assembly.states[0] = {5.0, -0.1, 8.0};
        f.store.turbine_reference_valid = true;
        numerics::log_capture capture;
        start_compute_modal(f.run(assembly, c.points, false, 2, c.max_speed));
        EXPECT_TRUE(f.worker.started);
        EXPECT_FALSE(f.worker.error);
        EXPECT_EQ(f.worker.ends, 1);
        EXPECT_EQ(assembly.deallocations, 1);
        EXPECT_EQ(assembly.assembled, std::vector<int>(c.speeds.size(), 0)) << "every point on record 0";
        ASSERT_EQ(f.results.modal_points.cols(), c.points);
        for (int k = 0; k < c.points; ++k) {
            EXPECT_EQ(f.results.modal_points(0, k), c.speeds[static_cast<std::size_t>(k)]);
            EXPECT_EQ(f.results.modal_points(1, k), -0.1);
            EXPECT_EQ(f.results.modal_points(2, k), 8.0);
        }
        EXPECT_EQ(assembly.states[0][0], c.speeds.back()) << "the last sweep speed stays";
        EXPECT_FALSE(f.store.turbine_reference_valid);
        EXPECT_EQ(f.store.openloop_state_count, 4);
        EXPECT_EQ(f.store.point_count, c.points);
        EXPECT_FALSE(f.results.versus_wind);

        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.points + 1 + 1));
        // The banner is written after the worker was started; here the
        // recording worker has already run.
        EXPECT_EQ(lines.back(), "********************* Computing modal properties *********************");
        EXPECT_EQ(lines[0], " Processing computation no.  1 of " + std::string(c.points < 10 ? " " : "") +
                                std::to_string(c.points));
        EXPECT_EQ(lines[static_cast<std::size_t>(c.points)], " ...done");
    }
}

TEST(compute_modal_test, too_many_modes_stop_before_any_point) {
    modal_fixture f;
    matrix_assembly assembly(f.flags, 2, crossing_oscillators);
    // An earlier run's eigensolution stays when the new run stops.
    allocate_eigensolution_store(f.store, 6, 1);
    f.store.eigenvalues(0, 0) = {1.0, 1.0};
    numerics::log_capture capture;
    compute_modal(f.run(assembly, 3, false, 3, 1.0));
    EXPECT_TRUE(f.worker.error);
    EXPECT_TRUE(f.worker.begun.empty());
    EXPECT_TRUE(assembly.assembled.empty());
    EXPECT_EQ(f.worker.ends, 1);
    EXPECT_EQ(assembly.deallocations, 1);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "ERROR: Too many modes requested   3, but maximum is   2");
    EXPECT_EQ(f.store.eigenvalues(0, 0), std::complex<double>(1.0, 1.0));
    EXPECT_EQ(f.results.modal_frequencies.rows(), 3);
    EXPECT_EQ(f.results.modal_frequencies.cols(), 3);
    EXPECT_TRUE(f.results.modal_frequencies.isZero(0.0));

    // As many modes as reduced coordinates run.
    modal_fixture g;
    matrix_assembly enough(g.flags, 2, crossing_oscillators);
    compute_modal(g.run(enough, 3, false, 2, 1.0));
    EXPECT_FALSE(g.worker.error);
    EXPECT_EQ(g.worker.finished.size(), 3u);
}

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
    EXPECT_EQ(assembly.assembled, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(f.results.modal_points(0, k - 1), 0.1 * k);
        EXPECT_EQ(f.results.modal_points(2, k - 1), 3.0 + k);
        // Column 1 stays with the stiffening oscillator through the crossing.
        EXPECT_NEAR(2.0 * 3.141592653589793 * f.results.modal_frequencies(0, k - 1), std::sqrt(1.0 + 0.5 * (k - 1)), 1e-12);
        EXPECT_NEAR(2.0 * 3.141592653589793 * f.results.modal_frequencies(1, k - 1), 1.5, 1e-12);
        EXPECT_NEAR(f.results.modal_norms(0, k - 1), 1.0 / (2.0 + 0.5 * (k - 1)), 1e-12)
            << "unit state vector (q, lambda q): |q|^2 = 1 / (1 + omega^2)";
    }
    EXPECT_TRUE(f.results.versus_wind);
    ASSERT_TRUE(f.store.turbine_reference_valid);
    EXPECT_FALSE(f.store.blade_reference_valid);
    ASSERT_EQ(f.store.turbine_reference_eigenvalues.size(), 2);
    EXPECT_EQ(f.store.turbine_reference_eigenvalues(0), f.store.eigenvalues(0, 0));
    EXPECT_EQ(f.store.turbine_reference_eigenvectors(1, 1), f.store.eigenvectors[0](1, 1));
}

TEST(compute_modal_test, cancel_ends_at_a_point_boundary_and_keeps_reference_modes_only_from_a_solved_first_point) {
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
        EXPECT_EQ(f.store.turbine_reference_valid, cancel_after > 0);
        EXPECT_TRUE(f.results.modal_frequencies.rightCols(5 - cancel_after).isZero(0.0));
        EXPECT_EQ(capture.count("...done"), 1);
    }
}

TEST(compute_modal_test, failures_end_the_run_with_the_error_flag) {
    struct failure {
        int abort_at, nan_at;
        const char* line;
    };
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
        EXPECT_EQ(f.worker.finished, std::vector<int>{1});
        EXPECT_EQ(f.worker.ends, 1);
        EXPECT_EQ(assembly.deallocations, 1);
        EXPECT_EQ(capture.count("...done"), 0);
        EXPECT_EQ(capture.count(c.line), 1);
        EXPECT_FALSE(f.store.turbine_reference_valid) << "a failed run leaves no reference modes";
        EXPECT_GT(f.results.modal_frequencies(0, 0), 0.0);
        EXPECT_TRUE(f.results.modal_frequencies.col(1).isZero(0.0));
    }
}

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

}  // namespace
}  // namespace computation
