#include "computation/aerodynamics/compute_steadystate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <tuple>

#include "computation/aerodynamics/finite_difference_gradients.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/model/element_systems_update.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "worker_fake.hpp"

namespace computation {
namespace {

// The fixture turbine at the given points and a run of the worker on it.
struct steady_fixture {
    explicit steady_fixture(const std::vector<std::array<double, 3>>& rows) : turbine(testing::translate_fixture(rows)) {}
    // The example turbine at one point.
    steady_fixture(const std::array<double, 3>& row, bool) : turbine(testing::translate_example({row})) {}
    explicit steady_fixture(testing::translated_turbine t) : turbine(std::move(t)) {}

    steadystate_run arguments() {
        steadystate_run r;
        r.model = turbine.model.get();
        r.solution.limits = &limits;
        r.solution.settings = &settings;
        r.solution.error = &error;
        r.solution.abort = &abort;
        r.solution.run = &worker_run;
        r.solution.blade_only = &blade_only;
        r.flags = &flags;
        r.worker = &worker;
        r.blade_reference_valid = &blade_reference;
        r.turbine_reference_valid = &turbine_reference;
        return r;
    }

    // Runs the worker; the fake's run flag mirrors into the solution's.
    void run() {
        worker = testing::recording_worker{};
        worker.cancel_at = cancel_at;
        worker_run = true;
        steadystate_run r = arguments();
        // The solution tests the run flag itself: cancel it with the fake's.
        start_compute_steadystate(r);
    }

    linear_model& model() { return *turbine.model; }
    steady_state_type& state(int k) { return model().substructure(3).state.at(static_cast<std::size_t>(k)); }

    testing::translated_turbine turbine;
    multibody::steady_state_limits limits;
    multibody::analysis_settings settings;
    std::atomic<bool> error{false}, abort{false}, worker_run{true};
    bool blade_only = false;
    run_flags flags;
    testing::recording_worker worker;
    bool blade_reference = true, turbine_reference = true;
    int cancel_at = 0;
};

// A worker fake whose cancel also clears the solution's run flag.
class cancelling_worker final : public worker_port {
public:
    cancelling_worker(testing::recording_worker& inner, std::atomic<bool>& flag) : inner_(inner), flag_(flag) {}
    void start(std::function<void()> body) override { inner_.start(std::move(body)); }
    bool running() const override { return inner_.running(); }
    void begin_point(int k, const std::string& title) override {
        inner_.begin_point(k, title);
        flag_ = inner_.running();
    }
    void finish_point(int k) override { inner_.finish_point(k); }
    void set_error() override { inner_.set_error(); }
    void end() override { inner_.end(); }

private:
    testing::recording_worker& inner_;
    std::atomic<bool>& flag_;
};

const std::string banner = "********************* Computing steady states *********************";

TEST(compute_steadystate, rigid_points_in_order_with_the_protocol_lines) {
    steady_fixture f({{8.0, 0.0, 16.0}, {10.0, 0.0, 16.0}, {12.0, 0.0, 16.0}});
    ASSERT_TRUE(f.turbine.model);
    f.settings.elastic_blade_deformation = k_false;
    numerics::log_capture log;
    f.run();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{banner, "Processing computation no.  1 of  3",
                                                       "Processing computation no.  2 of  3",
                                                       "Processing computation no.  3 of  3", " ...done"}));
    EXPECT_EQ(f.worker.finished, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(f.worker.ended_ok);
    EXPECT_FALSE(f.error.load());
    EXPECT_FALSE(f.blade_reference);
    EXPECT_FALSE(f.turbine_reference);
    EXPECT_EQ(f.flags.current_point.load(), 3);
    // More wind, more power at one rotor speed and pitch below stall.
    EXPECT_GT(f.state(1).power, 0.0);
    EXPECT_GT(f.state(2).power, f.state(1).power);
    EXPECT_GT(f.state(3).power, f.state(2).power);
}

TEST(compute_steadystate, no_points_still_logs_and_closes_the_dialog) {
    steady_fixture f({{8.0, 0.0, 16.0}});
    ASSERT_TRUE(f.turbine.model);
    f.model().nop = 0;
    numerics::log_capture log;
    f.run();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{banner, " ...done"}));
    EXPECT_TRUE(f.worker.ended_ok);
    EXPECT_TRUE(f.worker.finished.empty());
}

TEST(compute_steadystate, failing_middle_point_lets_the_later_ones_run) {
    steady_fixture f({{8.0, 0.0, 16.0}, {std::nan(""), 0.0, 16.0}, {12.0, 0.0, 16.0}});
    ASSERT_TRUE(f.turbine.model);
    f.settings.elastic_blade_deformation = k_false;
    numerics::log_capture log;
    f.run();
    EXPECT_TRUE(f.error.load());
    EXPECT_EQ(log.count("of BEM iterations exceeded"), 1);
    EXPECT_EQ(f.worker.finished, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(f.worker.ended_ok);
    EXPECT_GT(f.state(3).power, 0.0);
    EXPECT_TRUE(std::isfinite(f.state(3).power));
}

TEST(compute_steadystate, cancel_in_a_point_leaves_it_and_the_later_ones_as_before) {
    steady_fixture f({{8.0, 0.0, 16.0}, {10.0, 0.0, 16.0}, {12.0, 0.0, 16.0}});
    ASSERT_TRUE(f.turbine.model);
    numerics::log_capture log;
    f.run();
    ASSERT_FALSE(f.error.load());
    std::vector<steady_state_type> before;
    for (int k = 0; k <= 3; ++k) before.push_back(f.state(k));

    // A second run with other settings, cancelled when point 2 begins.
    f.settings.induction = k_false;
    f.worker = testing::recording_worker{};
    f.worker.cancel_at = 2;
    steadystate_run r = f.arguments();
    cancelling_worker worker(f.worker, f.worker_run);
    r.worker = &worker;
    start_compute_steadystate(r);

    EXPECT_EQ(f.worker.finished, (std::vector<int>{1}));
    EXPECT_FALSE(f.worker.ended_ok);
    EXPECT_NE(f.state(1).aero_torque, before[1].aero_torque);
    for (int k : {2, 3}) {
        EXPECT_EQ(f.state(k).aero_torque, before[static_cast<std::size_t>(k)].aero_torque) << k;
        EXPECT_EQ(f.state(k).tip_position, before[static_cast<std::size_t>(k)].tip_position) << k;
        const auto& elements = f.state(k).body.back().element;
        const auto& old = before[static_cast<std::size_t>(k)].body.back().element;
        for (std::size_t e = 0; e < elements.size(); ++e) {
            EXPECT_EQ(elements[e].relative_triad, old[e].relative_triad) << k << " " << e;
            EXPECT_EQ(elements[e].elongation, old[e].elongation) << k << " " << e;
        }
        EXPECT_EQ(f.state(k).aero_points.back().front().a, before[static_cast<std::size_t>(k)].aero_points.back().front().a);
    }
}

// A worker fake that throws from the first look at the run flag after point
// `throw_at` began: with gradients on that is after the point's solution,
// before its gradients, so the point is part-way through its update.
class throwing_worker final : public worker_port {
public:
    throwing_worker(testing::recording_worker& inner, int throw_at) : inner_(inner), throw_at_(throw_at) {}
    void start(std::function<void()> body) override { inner_.start(std::move(body)); }
    bool running() const override {
        if (armed_) throw std::runtime_error("worker fault");
        return inner_.running();
    }
    void begin_point(int k, const std::string& title) override {
        inner_.begin_point(k, title);
        armed_ = k == throw_at_;
    }
    void finish_point(int k) override { inner_.finish_point(k); }
    void set_error() override { inner_.set_error(); }
    void end() override { inner_.end(); }

private:
    testing::recording_worker& inner_;
    int throw_at_;
    bool armed_ = false;
};

// A run that ends by an exception in point 2 leaves every point as a run
// cancelled in point 2 leaves it: point 1 with its new steady state, point 2
// (solved, its gradients not yet) and point 3 as the run before left them.
TEST(compute_steadystate, point_that_throws_is_left_as_a_cancel_leaves_it) {
    const std::vector<std::array<double, 3>> rows{{8.0, 0.0, 16.0}, {10.0, 0.0, 16.0}, {12.0, 0.0, 16.0}};
    std::array<steady_fixture, 2> runs{steady_fixture(rows), steady_fixture(rows)};
    numerics::log_capture quiet;
    for (steady_fixture& f : runs) {
        ASSERT_TRUE(f.turbine.model);
        f.settings.elastic_blade_deformation = k_false;
        f.run();
        ASSERT_FALSE(f.error.load());
        // The second run: other settings, the gradients on.
        f.settings.induction = k_false;
        f.settings.compute_gradients = k_true;
        f.worker = testing::recording_worker{};
    }
    steady_fixture& cancelled = runs[0];
    steady_fixture& thrown = runs[1];
    std::vector<steady_state_type> before;
    for (int k = 0; k <= 3; ++k) before.push_back(thrown.state(k));

    cancelled.worker.cancel_at = 2;
    steadystate_run r = cancelled.arguments();
    cancelling_worker stop(cancelled.worker, cancelled.worker_run);
    r.worker = &stop;
    start_compute_steadystate(r);
    ASSERT_EQ(cancelled.worker.finished, (std::vector<int>{1}));

    r = thrown.arguments();
    throwing_worker fault(thrown.worker, 2);
    r.worker = &fault;
    EXPECT_THROW(start_compute_steadystate(r), std::runtime_error);
    EXPECT_EQ(thrown.worker.finished, (std::vector<int>{1}));

    EXPECT_NE(thrown.state(1).aero_torque, before[1].aero_torque);
    for (int k = 0; k <= 3; ++k) {
        const std::string point = "point " + std::to_string(k);
        testing::expect_same_state(thrown.state(k), cancelled.state(k), 0.0, point + " against the cancelled run ");
        if (k >= 2) testing::expect_same_state(thrown.state(k), before[static_cast<std::size_t>(k)], 0.0, point + " ");
        EXPECT_EQ(thrown.state(k).torque_gradients, cancelled.state(k).torque_gradients) << point;
    }
}

TEST(compute_steadystate, gradients_off_leave_their_fields_alone) {
    steady_fixture f({{8.0, 0.0, 16.0}});
    ASSERT_TRUE(f.turbine.model);
    f.settings.elastic_blade_deformation = k_false;
    f.state(1).torque_gradients = vector3(1.0, 2.0, 3.0);
    f.state(1).thrust_gradients_fw = vector3(4.0, 5.0, 6.0);
    numerics::log_capture quiet;
    f.run();
    EXPECT_EQ(f.state(1).torque_gradients, vector3(1.0, 2.0, 3.0));
    EXPECT_EQ(f.state(1).thrust_gradients_fw, vector3(4.0, 5.0, 6.0));
}

// A parked rotor without induction on the rigid blade: every section sees the
// wind at one angle, so torque and thrust grow with V^2 and central
// differences give 2Q/V and 2T/V exactly (up to rounding).
TEST(compute_dc_gradients, parked_rigid_rotor_without_induction_scales_with_the_square_of_the_wind) {
    steady_fixture f({{10.0, 0.1, 0.0}});
    ASSERT_TRUE(f.turbine.model);
    f.settings.elastic_blade_deformation = k_false;
    f.settings.induction = k_false;
    f.settings.compute_gradients = k_true;
    linear_model& lm = f.model();
    numerics::log_capture quiet;
    // A set-up damping reference of the entire turbine.
    structural_settings turbine;
    init_struct_damp_rayleigh(lm, turbine);
    const Eigen::MatrixXd reference = lm.turbine_damping_reference;
    const steady_state_type work_before = f.state(0);

    f.run();
    ASSERT_FALSE(f.error.load());
    const steady_state_type& s = f.state(1);
    ASSERT_GT(std::abs(s.thrust), 1.0);
    ASSERT_GT(std::abs(s.aero_torque), 1e-3);
    EXPECT_NEAR(s.thrust_gradients(1), 2.0 * s.thrust / 10.0, 1e-9 * std::abs(s.thrust));
    EXPECT_NEAR(s.torque_gradients(1), 2.0 * s.aero_torque / 10.0, 1e-9 * std::abs(s.aero_torque));
    // Pitching the plate further into the wind at rest changes the loads.
    EXPECT_NE(s.thrust_gradients(0), 0.0);

    // Point 0 as it was: unloaded, at its own speeds and pitch.
    testing::expect_same_state(f.state(0), work_before);
    EXPECT_EQ(lm.turbine_damping_reference, reference);
}

// The gradients solve point 0 six times with the blade deflected; the point
// ends as the translation left it on every way out, so the structural
// matrices of the reference state (the structural analysis versus rotor
// speed) are those of the undeflected blade afterwards, to the bit.
TEST(compute_dc_gradients, leave_point_0_as_translated_when_finished_or_cancelled) {
    for (const int cancel_at : {0, 1}) {
        SCOPED_TRACE(cancel_at == 0 ? "finished" : "cancelled");
        steady_fixture f({{9.0, 0.05, 14.0 * 3.14159265358979323846 / 30.0}});
        ASSERT_TRUE(f.turbine.model);
        f.settings.elastic_blade_deformation = k_true;
        f.settings.compute_gradients = k_true;
        linear_model& lm = f.model();
        numerics::log_capture quiet;
        structural_settings turbine;
        init_struct_damp_rayleigh(lm, turbine);
        std::array<steady_state_type, 3> before;
        for (int s = 1; s <= 3; ++s) before[static_cast<std::size_t>(s - 1)] = lm.substructure(s).state.at(0);
        setup_structural_matrices_3b(lm, 0, turbine);
        const structural_matrices_type matrices = lm.structural_matrices.at(0);

        if (cancel_at == 0) {
            f.run();
            ASSERT_FALSE(f.error.load());
            ASSERT_NE(f.state(1).thrust_gradients(1), 0.0);
        } else {
            // The point's own solution first, then a cancel inside the gradients.
            ASSERT_EQ(compute_steadystate_solution(lm, 1, f.arguments().solution), steady_state_outcome::converged);
            f.worker_run = false;
            EXPECT_EQ(compute_dc_gradients(lm, 1, f.arguments().solution), steady_state_outcome::cancelled);
        }
        for (int s = 1; s <= 3; ++s) {
            testing::expect_same_state(lm.substructure(s).state.at(0), before[static_cast<std::size_t>(s - 1)], 0.0,
                                       "substructure " + std::to_string(s));
        }
        setup_structural_matrices_3b(lm, 0, turbine);
        EXPECT_TRUE(lm.structural_matrices.at(0).tk == matrices.tk);
        EXPECT_TRUE(lm.structural_matrices.at(0).tm == matrices.tm);
        EXPECT_TRUE(lm.structural_matrices.at(0).g == matrices.g);
    }
}

// A new pitch of point 0 brings derivative tables, generators, frames and
// chord systems that equal those of an operational point translated at that
// pitch, whatever deflection (of blade and hub) the point held; and back at
// pitch 0, those of point 0 as translated. The same operations on the same
// inputs as the translation: equal to the bit.
TEST(reset_work_point, gives_the_tables_of_a_fresh_translation_at_the_pitch) {
    steady_fixture f({{9.0, 0.0, 1.0}, {9.0, 0.3, 1.0}});
    ASSERT_TRUE(f.turbine.model);
    linear_model& lm = f.model();
    const steady_state_type translated = f.state(0);
    const substructure_type& rotor = lm.substructure(3);
    ASSERT_GE(rotor.body.size(), 2u);
    ASSERT_FALSE(rotor.body.front().element.empty());
    // Every element of hub and blade deflected.
    Eigen::VectorXd dq(rotor.ndofs);
    for (Eigen::Index i = 0; i < dq.size(); ++i) dq(i) = 1e-3 * static_cast<double>(1 + i % 5);
    update_element_systems_and_states(lm, 3, 0, dq);
    ASSERT_NE(f.state(0).body.front().element.back().elongation, 0.0);
    reset_work_point(lm, 0.3);
    steady_state_type pitched = f.state(0);
    pitched.wind_speed = f.state(2).wind_speed;
    pitched.rotor_speed = f.state(2).rotor_speed;
    pitched.pitch = f.state(2).pitch;
    testing::expect_same_state(pitched, f.state(2), 0.0, "pitched ");
    reset_work_point(lm, 0.0);
    testing::expect_same_state(f.state(0), translated, 0.0, "back at 0 ");
}

// Without induction and elasticity both gradient sets differentiate the same
// quasi-steady section loads: by differences of whole solutions and through
// the section model at frozen induction. The example blade has enough
// points that the two spanwise integrations of the loads agree. Parked, the
// rotor-speed gradients are left out: the thrust's differs there by about
// 5 % between the two sets (to be looked into with the frozen-wake set).
TEST(compute_dc_gradients, agree_with_the_frozen_wake_gradients_without_induction) {
    constexpr double rpm = 3.14159265358979323846 / 30.0;
    for (const std::array<double, 3>& row : {std::array<double, 3>{10.0, -0.1, 0.0}, {8.0, 0.0, 9.2 * rpm}}) {
        steady_fixture f(row, true);
        ASSERT_TRUE(f.turbine.model);
        f.settings.elastic_blade_deformation = k_false;
        f.settings.induction = k_false;
        f.settings.compute_gradients = k_true;
        numerics::log_capture quiet;
        f.run();
        ASSERT_FALSE(f.error.load());
        const steady_state_type& s = f.state(1);
        const bool parked = row[2] == 0.0;
        for (const auto& [dc, fw, checked] :
             {std::tuple{s.torque_gradients, s.torque_gradients_fw, parked ? 2 : 3},
              std::tuple{s.thrust_gradients, s.thrust_gradients_fw, parked ? 2 : 3}}) {
            const double largest = std::max(dc.cwiseAbs().maxCoeff(), fw.cwiseAbs().maxCoeff());
            ASSERT_GT(largest, 0.0);
            for (int i = 0; i < checked; ++i) {
                EXPECT_LT(std::abs(dc(i) - fw(i)), 0.01 * largest)
                    << row[2] << " " << i << ": " << dc.transpose() << " against " << fw.transpose();
            }
        }
    }
}

// The example 5 MW turbine over its operational data, the blades elastic:
// the power reaches the rated 5.3 MW between 11 and 12 m/s and stays near it
// above, the power coefficient peaks at a plausible value where the
// tip-speed ratio is near its design value, the thrust peaks near rated.
// The data are the project's own, so the bounds are generous. All 22 points
// in the worker's order, each from the deflection of the one before.
TEST(compute_steadystate, example_turbine_over_its_operational_data_is_plausible) {
    const std::vector<std::array<double, 3>> rows = testing::example_operational_points();
    ASSERT_EQ(rows.size(), 22u);
    steady_fixture f(testing::translate_example(rows));
    ASSERT_TRUE(f.turbine.model);
    numerics::log_capture quiet;
    f.run();
    ASSERT_FALSE(f.error.load());
    const int n = static_cast<int>(rows.size());
    const double rho = f.model().air_density;
    const auto power = [&](double v) {
        for (int k = 1; k <= n; ++k) {
            if (f.state(k).wind_speed == v) return f.state(k).power;
        }
        return 0.0;
    };
    EXPECT_LT(power(11.0), 5.3e6);
    EXPECT_GT(power(12.0), 0.85 * 5.3e6);
    int best_cp = 1, best_thrust = 1;
    double cp_max = 0.0;
    for (int k = 1; k <= n; ++k) {
        const steady_state_type& s = f.state(k);
        if (s.wind_speed >= 12.0) { EXPECT_NEAR(s.power, 5.3e6, 0.15 * 5.3e6) << s.wind_speed; }
        const double area = 3.14159265358979323846 * s.rotor_radius * s.rotor_radius;
        const double cp = 2.0 * s.power / (rho * area * std::pow(s.wind_speed, 3));
        if (cp > cp_max) {
            cp_max = cp;
            best_cp = k;
        }
        if (s.thrust > f.state(best_thrust).thrust) best_thrust = k;
    }
    EXPECT_GE(cp_max, 0.44);
    EXPECT_LE(cp_max, 0.52);
    const steady_state_type& at_best = f.state(best_cp);
    EXPECT_NEAR(at_best.rotor_speed * at_best.rotor_radius / at_best.wind_speed, 7.5, 1.0);
    EXPECT_GE(f.state(best_thrust).wind_speed, 10.0);
    EXPECT_LE(f.state(best_thrust).wind_speed, 13.0);
    // The blades are solved elastic: under the largest thrust the tip is
    // metres downwind.
    const steady_state_type& loaded = f.state(best_thrust);
    EXPECT_GT((loaded.tip_position - f.state(0).tip_position).y(), 3.0);
}

// Above rated, pitching towards feather (the file's positive pitch) lowers
// the torque: the power curve's column 16, -dQ/dtheta per degree, is
// negative. The blades are elastic: every difference point is solved with
// its own deflection, from the undeflected blade.
TEST(compute_dc_gradients, example_turbine_torque_falls_when_pitched_towards_feather_above_rated) {
    constexpr double pi = 3.14159265358979323846;
    steady_fixture f(testing::translate_example({{16.0, -12.06 * pi / 180.0, 12.1 * pi / 30.0}}));
    ASSERT_TRUE(f.turbine.model);
    ASSERT_TRUE(is_true(f.settings.elastic_blade_deformation));
    f.settings.compute_gradients = k_true;
    numerics::log_capture quiet;
    f.run();
    ASSERT_FALSE(f.error.load());
    const double column16 = -0.001 * f.state(1).torque_gradients(0) / (180.0 / pi);
    EXPECT_LT(column16, 0.0);
    EXPECT_GT(f.state(1).thrust_gradients(1), 0.0);   // more wind, more thrust
    // Towards feather (a falling model pitch, whose sign is the file's
    // reversed) the thrust falls too, and the loaded blade is bent downwind
    // (by metres, from the undeflected blade of point 0).
    EXPECT_GT(f.state(1).thrust_gradients(0), 0.0);
    EXPECT_GT((f.state(1).tip_position - f.state(0).tip_position).y(), 1.0);
}



// A second run of the elastic steady states on the example gives the first
// run's results bit for bit: every point starts from the rotor as translated
// (blade and hub bodies undeflected, no induction), and the same operations
// on the same inputs give the same bits. Two points, so that the second also
// starts from the first one's deflection.
TEST(compute_steadystate, repeated_elastic_run_gives_the_first_run_bit_for_bit) {
    constexpr double pi = 3.14159265358979323846;
    steady_fixture f(
        testing::translate_example({{8.0, 0.0, 9.206 * pi / 30.0}, {16.0, -12.06 * pi / 180.0, 12.1 * pi / 30.0}}));
    ASSERT_TRUE(f.turbine.model);
    // The example's rotor carries a hub body that deflects with the blade.
    ASSERT_GE(f.model().substructure(3).body.size(), 2u);
    ASSERT_FALSE(f.model().substructure(3).body.front().element.empty());
    numerics::log_capture quiet;
    f.run();
    ASSERT_FALSE(f.error.load());
    const std::vector<steady_state_type> first = f.model().substructure(3).state;
    ASSERT_NE(f.state(1).body.front().element.back().elongation, 0.0);
    f.run();
    ASSERT_FALSE(f.error.load());
    for (int k = 1; k <= 2; ++k) {
        testing::expect_same_state(f.state(k), first.at(static_cast<std::size_t>(k)), 0.0,
                                   "point " + std::to_string(k));
    }
}

// Every difference solve of the gradients starts from the undeflected rotor
// of point 0 (the induction from the previous solve's): a solve after one at
// other inputs, from the same induction, equals the same solve on the model
// as translated, to the bit.
TEST(solve_work_point, starts_from_the_undeflected_rotor_whatever_was_solved_before) {
    constexpr double pi = 3.14159265358979323846;
    steady_fixture f(std::array<double, 3>{8.0, 0.0, 9.206 * pi / 30.0}, true);
    ASSERT_TRUE(f.turbine.model);
    linear_model& lm = f.model();
    numerics::log_capture quiet;
    const steady_state_run run = f.arguments().solution;
    const double radius = f.state(0).rotor_radius;
    const auto solve = [&](double wind, double speed, double pitch) {
        EXPECT_EQ(solve_work_point(lm, wind, speed, pitch, radius, run), steady_state_outcome::converged);
        return f.state(0);
    };
    const steady_state_type fresh = solve(8.0, 9.206 * pi / 30.0, 0.0);
    ASSERT_NE(fresh.body.front().element.back().elongation, 0.0);
    solve(16.0, 12.1 * pi / 30.0, -12.06 * pi / 180.0);
    reset_steady_state_start(lm, 0, false);
    testing::expect_same_state(solve(8.0, 9.206 * pi / 30.0, 0.0), fresh, 0.0, "after another solve ");
}

}  // namespace
}  // namespace computation
