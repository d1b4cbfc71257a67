#include "computation/system/model_total_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <sstream>
#include <vector>

#include <Eigen/Eigenvalues>

#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/aerodynamics/worker_fake.hpp"
#include "computation/model/translation_fixture.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"

extern "C" void openblas_set_num_threads(int threads);

namespace computation {
namespace {

using Eigen::MatrixXd;

TEST(model_total_system_test, state_count) {
    linear_model model;
    run_flags flags;
    struct row {
        bool quasi_steady;
        int inflow_model;
        int n_states;
    };
    for (const row& r : {row{false, 0, 2 * 10 + 8}, row{false, 1, 2 * 10 + 8}, row{false, 2, 2 * 10 + 8 + 6},
                         row{true, 0, 2 * 10}, row{true, 1, 2 * 10}}) {
        total_system_settings settings;
        settings.quasi_steady_airfoil = r.quasi_steady;
        settings.inflow_model = r.inflow_model;
        model.dimensions.ncs = 5;
        total_system system;
        setup_total_system_dims(model, system, 10, 8, 6, settings, flags);
        EXPECT_EQ(model.dimensions.n_states, r.n_states);
        EXPECT_EQ(model.dimensions.ncs, 0);
    }
}

// Closed loop: the controller regions at the first point, the controller
// counts, and the per-point controller data's own state count.
TEST(model_total_system_test, closed_loop_counts) {
    linear_model model;
    model.nop = 5;
    model.substructure(3).state.resize(6);
    const double speed[] = {0.6, 0.6, 0.8, 1.0, 1.0}, power[] = {1.0e5, 2.0e5, 4.0e5, 7.0e5, 9.0e5};
    for (int k = 1; k <= 5; ++k) {
        steady_state_type& s = model.substructure(3).state[static_cast<std::size_t>(k)];
        s.wind_speed = 4.0 + k;
        s.rotor_speed = speed[k - 1];
        s.power = power[k - 1];
        s.rotor_radius = 63.0;
    }
    model.dimensions.ncontroller_inputs = 2;
    model.dimensions.ncontroller_outputs = 2;
    multibody::korvalin2_input input;
    input.controller_subsystem_count = 2;
    input.controller_subsystems[0].subsystem_name = "pi";
    input.controller_subsystems[0].n_inputs = 4;
    input.controller_subsystems[0].n_outputs = 2;
    input.controller_subsystems[1].subsystem_name = "filter";
    input.controller_subsystems[1].n_states = input.controller_subsystems[1].n_inputs =
        input.controller_subsystems[1].n_outputs = 1;
    multibody::analysis_settings analysis;
    operational_point_table points;
    total_system_settings settings;
    settings.controller = &input;
    settings.analysis = &analysis;
    settings.points = &points;
    total_system system;
    run_flags flags;
    flags.closed_loop = true;
    flags.current_point = 1;
    numerics::log_capture capture;
    setup_total_system_dims(model, system, 10, 8, 0, settings, flags);
    // Power and speed rise from point 2, the speed is held from point 4 on.
    EXPECT_EQ(input.region_bounds, (region_bound_array{2, 4, 4, 5}));
    EXPECT_EQ(capture.lines().front(), " iregions: 2 4 4 5");
    const linear_model_dimensions& d = model.dimensions;
    EXPECT_EQ(std::vector<int>({d.n_states, d.ncs, d.nsi, d.nso, d.n_cl, d.n_ci_co}),
              std::vector<int>({28, 1, 5, 3, 29, 4}));
    EXPECT_EQ(system.region, 0);
    // Later points use the bounds found at the first; per-point data bring
    // their own state count.
    flags.current_point = 4;
    points.from_controller_file = true;
    points.controller_states = 3;
    capture.clear();
    setup_total_system_dims(model, system, 10, 8, 0, settings, flags);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(system.region, 3);
    EXPECT_EQ(d.ncs, 3);
    EXPECT_EQ(d.n_cl, 31);
    // Open loop: no controller counts, n_cl kept.
    flags.closed_loop = false;
    setup_total_system_dims(model, system, 10, 8, 0, settings, flags);
    EXPECT_EQ(d.ncs, 0);
    EXPECT_EQ(d.n_cl, 31);
}

// The example turbine, structural only: turbine and isolated blade at the
// reference point and at an operational point.
TEST(model_total_system_test, example_turbine_structural_system) {
    openblas_set_num_threads(1);
    testing::opened_model opened = testing::open_model(testing::example_dir, "turbine_5mw.kmf");
    testing::translation_result translated =
        testing::translate(*opened.model, opened.settings, testing::point_table({{11.4, 0.0, 1.267}}));
    ASSERT_TRUE(translated.model);
    linear_model& model = *translated.model;
    numerics::log_capture capture;
    std::atomic<bool> error{false};
    total_system_settings settings;
    settings.error = &error;
    total_system system;
    run_flags flags;
    setup_phi_indices(model, flags);
    ASSERT_FALSE(flags.abort.load());
    // The isolated blade at the operational point only: each assembly of the
    // example costs seconds under the sanitizers.
    // (the reference point 0 is assembled by each damping set-up).
    for (const auto& [blade, op] : {std::pair{false, 1}, std::pair{true, 1}}) {
        flags.blade_only = blade;
        const substructure_type& rotor = model.substructure(3);
        const int n_struct = blade ? rotor.nphis : model.dimensions.nphis;
        const int n_dof = blade ? rotor.ndofs : model.dimensions.ndofs;
        {
            SCOPED_TRACE(std::string(blade ? "blade" : "turbine") + " point " + std::to_string(op));
            setup_total_system_dims(model, system, n_struct, 0, 0, settings, flags);
            setup_total_system_matrices_3b(model, system, op, n_struct, n_dof, 0, 0, true, true, settings, flags);
            EXPECT_FALSE(flags.abort.load());
            EXPECT_FALSE(error.load());
            EXPECT_EQ(model.dimensions.n_states, 2 * n_struct);
            // The reduced mass is positive definite. The pitch actuators
            // rewrite their rows of TM (not their columns), so it is
            // symmetric only without them.
            const MatrixXd& minv = *system.openloop.VtMtotV;
            ASSERT_EQ(minv.rows(), n_struct);
            const MatrixXd mass = minv.inverse();
            EXPECT_EQ(Eigen::LLT<MatrixXd>(0.5 * (mass + mass.transpose())).info(), Eigen::Success);
            const MatrixXd a = *system.openloop.A;
            ASSERT_EQ(a.rows(), 2 * n_struct);
            EXPECT_TRUE(a.allFinite());
            if (!blade) {
                // A second assembly of a kept point gives the same system.
                setup_total_system_matrices_3b(model, system, op, n_struct, n_dof, 0, 0, true, true, settings, flags);
                EXPECT_EQ(*system.openloop.A, a);
            }
            if (!blade && op == 1) {
                // The free rotor azimuth: an eigenvalue at zero, far below
                // the first elastic frequency.
                std::vector<std::complex<double>> w(static_cast<std::size_t>(a.rows()));
                numerics::real_eigenvalues_sorted(static_cast<int>(a.rows()), a.data(), static_cast<int>(a.rows()),
                                                  w.data());
                double first_elastic = 1e300, smallest = 1e300;
                for (const auto& x : w) {
                    smallest = std::min(smallest, std::abs(x));
                    if (x.imag() > 1e-3) first_elastic = std::min(first_elastic, std::abs(x));
                }
                EXPECT_LT(smallest, 1e-4 * first_elastic);
            }
        }
    }
}

// With an external system the inputs act in the system's DOFs: for every
// system motion x the work of TB equals the work of the full-DOF loads
// (the rotor rows of TB, the system rows of TB3) on the full motion T x.
TEST(model_total_system_test, input_matrix_in_system_dofs) {
    linear_model model;
    linear_model_dimensions& d = model.dimensions;
    d.nblades = d.nblades3 = 3;
    d.ndofs_n = d.ndofs3 = 10;
    d.ndofs_esys = 8;
    d.nesys = 1;
    d.ndofs = d.ndofs3 + d.ndofs_esys - 6;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto random = [&](Eigen::Index r, Eigen::Index c) {
        MatrixXd m(r, c);
        for (Eigen::Index j = 0; j < c; ++j)
            for (Eigen::Index i = 0; i < r; ++i) m(i, j) = u(rng);
        return m;
    };
    model.dof_transformation = random(d.ndofs_n + d.ndofs_esys, d.ndofs);
    const int nu = 3;
    input_matrices inputs;
    inputs.TB = MatrixXd::Zero(d.ndofs, nu);
    inputs.TB.topRows(d.ndofs_n) = random(d.ndofs_n, nu);
    inputs.TB3 = MatrixXd::Zero(d.ndofs3 + d.ndofs_esys, nu);
    inputs.TB3.bottomRows(d.ndofs_esys) = random(d.ndofs_esys, nu);
    MatrixXd full = inputs.TB3;
    full.topRows(d.ndofs_n) = inputs.TB.topRows(d.ndofs_n);
    transform_input_matrix(model, inputs);
    const MatrixXd x = random(d.ndofs, 4);
    EXPECT_LE(((model.dof_transformation * x).transpose() * full - x.transpose() * inputs.TB).norm(),
              1e-12 * full.norm() * x.norm());

    // Three blades and no external system: TB as it was formed.
    d.ndofs_esys = d.nesys = 0;
    const MatrixXd kept = inputs.TB;
    transform_input_matrix(model, inputs);
    EXPECT_EQ(inputs.TB, kept);
}

// The operational points of the example's data file: wind speed, pitch
// [rad], rotor speed [rad/s].
std::vector<std::array<double, 3>> example_points() {
    constexpr double pi = 3.14159265358979323846;
    std::vector<std::array<double, 3>> rows;
    std::istringstream in(k2test::read_file(testing::example_dir / "operational_data.opt"));
    std::string header;
    std::getline(in, header);
    for (double v, pitch, speed; in >> v >> pitch >> speed;) rows.push_back({v, -pitch * pi / 180.0, speed * pi / 30.0});
    return rows;
}

// Steady states of the rigid blade at every point of the example.
struct example_steady_states {
    testing::translated_turbine turbine = testing::translate_example(example_points());
    multibody::steady_state_limits limits;
    multibody::analysis_settings settings;
    std::atomic<bool> error{false}, abort{false}, running{true};
    bool blade_only = false, blade_reference = false, turbine_reference = false;
    run_flags flags;
    testing::recording_worker worker;

    example_steady_states() {
        if (!turbine.model) return;
        settings.elastic_blade_deformation = k_false;
        steadystate_run steady;
        steady.model = turbine.model.get();
        steady.solution.limits = &limits;
        steady.solution.settings = &settings;
        steady.solution.error = &error;
        steady.solution.abort = &abort;
        steady.solution.run = &running;
        steady.solution.blade_only = &blade_only;
        steady.flags = &flags;
        steady.worker = &worker;
        steady.blade_reference_valid = &blade_reference;
        steady.turbine_reference_valid = &turbine_reference;
        numerics::log_capture quiet;
        start_compute_steadystate(steady);
    }
};

// The reduced coordinate of the shaft bearing (the rotor azimuth).
int azimuth_coordinate(const linear_model& model) {
    for (const body_type& body : model.substructure(2).body)
        for (const bearing_type& b : body.bearing)
            if (b.dof_index == model.shaft_bearing_dof) return b.reduced_index;
    return 0;
}

// Every point of the example turbine assembles its aeroelastic open loop,
// with inputs and outputs, under the four kinds of condensation: none (frozen
// wake, unsteady airfoils), the inflow states (quasi-steady inflow), all
// aerodynamic states (quasi-steady inflow and airfoils), the dynamic-stall
// states with the inflow states kept (dynamic inflow, quasi-steady
// airfoils). The abort flag stays clear, every matrix is finite and has the
// state count of the settings. The rotor azimuth is free in every one of
// them: no force depends on it, so its column of A vanishes.
TEST(model_total_system_test, example_turbine_open_loop_at_every_point) {
    openblas_set_num_threads(1);
    example_steady_states steady;
    ASSERT_TRUE(steady.turbine.model);
    ASSERT_FALSE(steady.error.load());
    ASSERT_EQ(steady.worker.finished.size(), 22u);
    linear_model& model = *steady.turbine.model;
    const linear_model_dimensions& d = model.dimensions;
    ASSERT_EQ(model.nop, 22);
    std::atomic<bool> error{false};
    run_flags flags;
    setup_phi_indices(model, flags);
    const int m = d.nphis;
    const int azimuth = azimuth_coordinate(model);
    ASSERT_GT(azimuth, 0);
    struct setting {
        bool quasi_steady_airfoil;
        int inflow_model;
        int n_states;
    };
    for (const setting& s : {setting{false, 0, 2 * m + d.naerostates_ds}, setting{false, 1, 2 * m + d.naerostates_ds},
                             setting{true, 1, 2 * m}, setting{true, 2, 2 * m + d.ninflow}}) {
        total_system_settings settings;
        settings.error = &error;
        settings.quasi_steady_airfoil = s.quasi_steady_airfoil;
        settings.inflow_model = s.inflow_model;
        total_system system;
        const int n_infl = s.inflow_model != 0 ? d.ninflow : 0;
        numerics::log_capture capture;
        setup_total_system_dims(model, system, m, d.naerostates_ds, n_infl, settings, flags);
        EXPECT_EQ(d.n_states, s.n_states);
        for (int k = 1; k <= model.nop; ++k) {
            SCOPED_TRACE(::testing::Message() << "airfoil " << (s.quasi_steady_airfoil ? "quasi-steady" : "unsteady")
                                              << ", inflow model " << s.inflow_model << ", point " << k);
            flags.current_point = k;
            setup_total_system_matrices_3b(model, system, k, m, d.ndofs, d.naerostates_ds, n_infl, false, false,
                                           settings, flags);
            ASSERT_FALSE(flags.abort.load()) << ::testing::PrintToString(capture.lines());
            EXPECT_FALSE(error.load());
            EXPECT_EQ(d.n_states, s.n_states);
            const openloop_matrices& om = system.openloop;
            const Eigen::Index n = s.n_states, ny = d.ndim_y, nu = d.ndim_u, nl = 3 * d.naerosections;
            for (const auto& [mtx, rows, cols] :
                 {std::tuple{&om.A, n, n}, std::tuple{&om.B, n, nu}, std::tuple{&om.Bv, n, Eigen::Index{3}},
                  std::tuple{&om.Bv_loc_v, n, nl}, std::tuple{&om.C, ny, n}, std::tuple{&om.D, ny, nu},
                  std::tuple{&om.Dv, ny, Eigen::Index{3}}, std::tuple{&om.Dv_loc_v, ny, nl}}) {
                ASSERT_TRUE(mtx->has_value());
                EXPECT_EQ((*mtx)->rows(), rows);
                EXPECT_EQ((*mtx)->cols(), cols);
                EXPECT_TRUE((*mtx)->allFinite());
            }
            const MatrixXd& a = *om.A;
            const Eigen::Index position = n - 2 * m + azimuth - 1;
            EXPECT_LE(a.col(position).norm(), 1e-8 * a.norm());
            // The wind drives the structure.
            EXPECT_GT(om.Bv->norm(), 0.0);
        }
        // Nothing but the damping set-up of the first assembly is logged.
        for (const std::string& line : capture.lines())
            EXPECT_EQ(line, "********************* Computing structural damping (Rayleigh) *********************");
    }
}

}  // namespace
}  // namespace computation
