#include "computation/system/model_total_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <Eigen/Eigenvalues>

#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/aerodynamics/worker_fake.hpp"
#include "computation/model/translation_fixture.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/log.hpp"
#include "support/random_matrix.hpp"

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

// What an open-loop assembly of a translated model works with: the settings
// with their error flag, the system and the run flags, the reduced
// coordinates of the model set up.
struct open_loop_assembly {
    std::atomic<bool> error{false};
    total_system_settings settings;
    total_system system;
    run_flags flags;

    explicit open_loop_assembly(linear_model& model) {
        settings.error = &error;
        setup_phi_indices(model, flags);
    }
};

// The example turbine, structural only: turbine and isolated blade at the
// reference point and at an operational point.
TEST(model_total_system_test, example_turbine_structural_system) {
    numerics::use_calling_thread_for_blas();
    testing::opened_model opened = testing::open_model(testing::example_dir, "turbine_5mw.kmf");
    testing::translation_result translated =
        testing::translate(*opened.model, opened.settings, testing::point_table({{11.4, 0.0, 1.267}}));
    ASSERT_TRUE(translated.model);
    linear_model& model = *translated.model;
    numerics::log_capture capture;
    open_loop_assembly assembly(model);
    auto& [error, settings, system, flags] = assembly;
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

// A nacelle mass whose offset from the tower top has two components (and an
// inertia about one axis only) on the fixture turbine: the mass matrix stays
// symmetric and definite, and the structural system has no real root in the
// right half-plane.
TEST(model_total_system_test, nacelle_offset_along_two_axes_keeps_the_mass_definite) {
    numerics::use_calling_thread_for_blas();
    testing::fixture_turbine files([](std::string text) {
        return testing::replace_once(std::move(text), "concentrated_mass 5 0.0 0.0 -0.5 400.0 4.0 5.0 6.0 ;",
                                     "concentrated_mass 5 0.0 1.9 -1.75 400.0 0.0 0.0 300.0 ;");
    });
    testing::translation_result translated =
        testing::translate(files.model(), files.settings(), testing::point_table({{8.0, 0.0, 1.0}}));
    ASSERT_TRUE(translated.model);
    linear_model& model = *translated.model;
    numerics::log_capture capture;
    open_loop_assembly assembly(model);
    auto& [error, settings, system, flags] = assembly;
    // The structural mass matrix as the assembly forms it is symmetric (the
    // total system's actuators later rewrite rows of it).
    setup_structural_matrices_3b(model, 1, structural_settings{});
    const MatrixXd tm = model.structural_matrices[1].tm;
    EXPECT_LT((tm - tm.transpose()).cwiseAbs().maxCoeff(), 1e-12 * tm.cwiseAbs().maxCoeff());
    const int n_struct = model.dimensions.nphis, n_dof = model.dimensions.ndofs;
    setup_total_system_dims(model, system, n_struct, 0, 0, settings, flags);
    setup_total_system_matrices_3b(model, system, 1, n_struct, n_dof, 0, 0, true, true, settings, flags);
    ASSERT_FALSE(flags.abort.load());
    const MatrixXd mass = system.openloop.VtMtotV->inverse();
    EXPECT_EQ(Eigen::LLT<MatrixXd>(0.5 * (mass + mass.transpose())).info(), Eigen::Success);
    MatrixXd a = *system.openloop.A;
    std::vector<std::complex<double>> w(static_cast<std::size_t>(a.rows()));
    numerics::real_eigenvalues_sorted(static_cast<int>(a.rows()), a.data(), static_cast<int>(a.rows()), w.data());
    double largest = 0.0, most_unstable = -1e300;
    for (const auto& x : w) {
        largest = std::max(largest, std::abs(x));
        most_unstable = std::max(most_unstable, x.real());
    }
    // Structural damping only: real parts at or below round-off of the
    // largest root (the free azimuth sits at zero).
    EXPECT_LT(most_unstable, 1e-8 * largest);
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
    const auto random = [&](Eigen::Index r, Eigen::Index c) { return k2test::random_matrix(rng, r, c); };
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

// Steady states of the rigid blade at every point of the example.
struct example_steady_states {
    operational_point_table points = testing::point_table(testing::example_operational_points());
    testing::translated_turbine turbine = testing::translate_example(testing::example_operational_points());
    multibody::analysis_settings settings;
    testing::steady_run_state run;
    run_flags flags;
    testing::recording_worker worker;

    example_steady_states() {
        if (!turbine.model) return;
        settings.elastic_blade_deformation = k_false;
        numerics::log_capture quiet;
        start_compute_steadystate(run.arguments(turbine.model.get(), &settings, &flags, &worker));
    }
};

// The example's steady states with the settings of a closed-loop assembly
// under the example's own controller; `system` holds the last point's.
struct example_closed_loop {
    example_steady_states steady;
    std::atomic<bool> error{false};
    run_flags flags;
    total_system_settings settings;
    total_system system;

    example_closed_loop() {
        numerics::use_calling_thread_for_blas();
        if (!steady.turbine.model) return;
        flags.closed_loop = true;
        setup_phi_indices(model(), flags);
        settings.error = &error;
        settings.controller = &block();
        settings.analysis = &steady.turbine.opened->settings;
        settings.points = &steady.points;
    }
    linear_model& model() { return *steady.turbine.model; }
    multibody::korvalin2_input& block() { return steady.turbine.opened->model->korvalin2; }
};

// The reduced coordinate of the shaft bearing (the rotor azimuth).
int azimuth_coordinate(const linear_model& model) {
    for (const body_type& body : model.substructure(2).body)
        for (const bearing_type& b : body.bearing)
            if (b.dof_index == model.shaft_bearing_dof) return b.reduced_index;
    return 0;
}

// Every point of the example turbine assembles its aeroelastic open loop,
// with inputs and outputs, and its closed loop with the example's controller,
// under one of the four kinds of condensation in turn: none (frozen wake,
// unsteady airfoils), the inflow states (quasi-steady inflow), all
// aerodynamic states (quasi-steady inflow and airfoils), the dynamic-stall
// states with the inflow states kept (dynamic inflow, quasi-steady
// airfoils). The abort flag
// stays clear, every matrix is finite and has the state count of the
// settings. The rotor azimuth is free in every one of them: no force and no
// controller signal depends on it, so its column of A and A_ase vanishes.
TEST(model_total_system_test, example_turbine_open_and_closed_loop_at_every_point) {
    numerics::use_calling_thread_for_blas();
    example_steady_states steady;
    ASSERT_TRUE(steady.turbine.model);
    ASSERT_FALSE(steady.run.error.load());
    ASSERT_EQ(steady.worker.finished.size(), 22u);
    linear_model& model = *steady.turbine.model;
    const linear_model_dimensions& d = model.dimensions;
    ASSERT_EQ(model.nop, 22);
    std::atomic<bool> error{false};
    run_flags flags;
    flags.closed_loop = true;
    setup_phi_indices(model, flags);
    const int m = d.nphis;
    // Torque and pitch demand in, rotor speed and pitch angle out; five
    // controller states (speed integral, low-pass, band-stop).
    ASSERT_EQ(std::vector<int>({d.ndim_u, d.ndim_y, d.ncontroller_inputs, d.ncontroller_outputs}),
              std::vector<int>({2, 2, 2, 2}));
    const int azimuth = azimuth_coordinate(model);
    ASSERT_GT(azimuth, 0);
    struct setting {
        bool quasi_steady_airfoil;
        int inflow_model;
        int n_states;
    };
    const std::array<setting, 4> kinds{setting{false, 0, 2 * m + d.naerostates_ds},
                                       setting{false, 1, 2 * m + d.naerostates_ds}, setting{true, 1, 2 * m},
                                       setting{true, 2, 2 * m + d.ninflow}};
    total_system system;
    numerics::log_capture capture;
    std::array<bool, 4> regions{};
    // The four settings in turn, each at five or six points across the regions.
    for (int k = 1; k <= model.nop; ++k) {
        const setting& s = kinds[static_cast<std::size_t>((k - 1) % 4)];
        SCOPED_TRACE(::testing::Message() << "airfoil " << (s.quasi_steady_airfoil ? "quasi-steady" : "unsteady")
                                          << ", inflow model " << s.inflow_model << ", point " << k);
        total_system_settings settings;
        settings.error = &error;
        settings.quasi_steady_airfoil = s.quasi_steady_airfoil;
        settings.inflow_model = s.inflow_model;
        settings.controller = &steady.turbine.opened->model->korvalin2;
        settings.analysis = &steady.turbine.opened->settings;
        settings.points = &steady.points;
        const int n_infl = s.inflow_model != 0 ? d.ninflow : 0;
        flags.current_point = k;
        setup_total_system_dims(model, system, m, d.naerostates_ds, n_infl, settings, flags);
        EXPECT_EQ(d.n_states, s.n_states);
        EXPECT_EQ(d.ncs, 5);
        EXPECT_EQ(d.n_cl, s.n_states + 5);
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
        const closedloop_matrices& cl = system.closedloop;
        const Eigen::Index ncl = n + 5, nz = 4;
        for (const auto& [mtx, rows, cols] :
             {std::tuple{&cl.A_ase, ncl, ncl}, std::tuple{&cl.B_ase, ncl, nu},
              std::tuple{&cl.Bv_ase, ncl, Eigen::Index{3}}, std::tuple{&cl.Bv_loc_v_ase, ncl, nl},
              std::tuple{&cl.C_ase, nz, ncl}, std::tuple{&cl.D_ase, nz, nu}, std::tuple{&cl.Dv_ase, nz, Eigen::Index{3}},
              std::tuple{&cl.Dv_loc_v_ase, nz, nl}, std::tuple{&cl.E_ase, ny, ncl}, std::tuple{&cl.F_ase, ny, nu},
              std::tuple{&cl.Fv_ase, ny, Eigen::Index{3}}, std::tuple{&cl.Fv_loc_v_ase, ny, nl}}) {
            ASSERT_TRUE(mtx->has_value());
            EXPECT_EQ((*mtx)->rows(), rows);
            EXPECT_EQ((*mtx)->cols(), cols);
            EXPECT_TRUE((*mtx)->allFinite());
        }
        regions[static_cast<std::size_t>(system.region)] = true;
        const Eigen::Index position = n - 2 * m + azimuth - 1;
        for (const MatrixXd* a : {&*om.A, &*cl.A_ase}) EXPECT_LE(a->col(position).norm(), 1e-8 * a->norm());
        // The wind drives the structure; the speed signal reads it.
        EXPECT_GT(om.Bv->norm(), 0.0);
        EXPECT_GT(cl.Dv_ase->row(0).norm() + cl.C_ase->row(0).norm(), 0.0);
    }
    // The example's points fall into all four regions.
    EXPECT_EQ(regions, (std::array<bool, 4>{true, true, true, true}));
    // Besides the damping set-up of the first assembly only the regions
    // found at the first point are logged.
    for (const std::string& line : capture.lines()) {
        const bool expected = line == "********************* Computing structural damping (Rayleigh) *********************" ||
                              line.rfind(" iregions:", 0) == 0 || line.rfind(" maxpow [kW]:", 0) == 0 ||
                              line.rfind(" maxgen [rpm]:", 0) == 0;
        EXPECT_TRUE(expected) << line;
    }
}

// The eigenvalues of a real square matrix (LAPACK).
std::vector<std::complex<double>> eigenvalues_of(const MatrixXd& a) {
    std::vector<std::complex<double>> w(static_cast<std::size_t>(a.rows()));
    numerics::real_eigenvalues_sorted(static_cast<int>(a.rows()), a.data(), static_cast<int>(a.rows()), w.data());
    return w;
}

// With every gain 0 and constant power off the example's controller only
// listens: at a point of every region the closed loop is block triangular and
// its eigenvalues are those of the open loop plus the integrator's 0 and the
// poles -zeta w +- i w sqrt(1 - zeta^2) of the speed low-pass and band-stop
// filters.
TEST(model_total_system_test, example_controller_without_gains_only_listens) {
    example_closed_loop loop;
    ASSERT_TRUE(loop.steady.turbine.model);
    ASSERT_EQ(loop.steady.worker.finished.size(), 22u);
    linear_model& model = loop.model();
    const linear_model_dimensions& d = model.dimensions;
    multibody::korvalin2_input& block = loop.block();
    multibody::controller_gains& g = block.controller_gains;
    g.torque_kp = g.torque_ki = g.torque_k = g.pitch_kp = g.pitch_ki = g.pitch_kp2 = 0.0;
    loop.steady.turbine.opened->settings.constant_power = k_false;
    std::vector<std::complex<double>> filter_poles{0.0};
    for (const auto& sub : block.controller_subsystems) {
        if (sub.subsystem_kind != "lowpass_filter2" && sub.subsystem_kind != "bandstop_filter") continue;
        const double w = 2.0 * 3.14159265358979323846 * sub.parameters[1], zeta = sub.parameters[2];
        for (const double sign : {-1.0, 1.0}) filter_poles.emplace_back(-zeta * w, sign * w * std::sqrt(1.0 - zeta * zeta));
    }
    ASSERT_EQ(filter_poles.size(), 5u);

    run_flags& flags = loop.flags;
    total_system_settings& settings = loop.settings;
    settings.quasi_steady_airfoil = true;
    settings.inflow_model = 1;
    total_system& system = loop.system;
    numerics::log_capture quiet;
    std::array<bool, 4> checked{};
    for (int k = 1; k <= model.nop; ++k) {
        flags.current_point = k;
        const int region = controller_region(k, block.region_bounds);
        if (k > 1 && checked[static_cast<std::size_t>(region)]) continue;
        SCOPED_TRACE(::testing::Message() << "point " << k << ", region " << region);
        setup_total_system_matrices_3b(model, system, k, d.nphis, d.ndofs, d.naerostates_ds, d.ninflow, false, false,
                                       settings, flags);
        ASSERT_FALSE(flags.abort.load());
        checked[static_cast<std::size_t>(system.region)] = true;
        const MatrixXd& a = *system.openloop.A;
        const MatrixXd& a_cl = *system.closedloop.A_ase;
        const Eigen::Index n = a.rows();
        ASSERT_EQ(a_cl.rows(), n + 5);
        EXPECT_EQ(MatrixXd(a_cl.topLeftCorner(n, n)), a);
        EXPECT_TRUE(a_cl.topRightCorner(n, 5).isZero(0.0));

        std::vector<std::complex<double>> expected = eigenvalues_of(a);
        expected.insert(expected.end(), filter_poles.begin(), filter_poles.end());
        std::vector<std::complex<double>> found = eigenvalues_of(a_cl);
        ASSERT_EQ(found.size(), expected.size());
        const double scale = a_cl.norm();
        for (const std::complex<double>& x : expected) {
            auto nearest = std::min_element(found.begin(), found.end(), [&](const auto& p, const auto& q) {
                return std::abs(p - x) < std::abs(q - x);
            });
            EXPECT_LE(std::abs(*nearest - x), 1e-9 * scale) << x;
            found.erase(nearest);
        }
    }
    EXPECT_EQ(checked, (std::array<bool, 4>{true, true, true, true}));
}

// The example's controller with its first gains damps every mode of the
// turbine it closes the loop on: at a point of each region below rated and
// at points over the whole range above rated, every eigenvalue of A_ase has a
// negative real part but the free rotor azimuth's zero (and, in region 1,
// the zero of the speed integrator, which the torque law of that region does
// not read). Gains that drive the drive-train torsion mode or the pitch loop
// unstable (a speed filter at 1 Hz, constant power, the published pitch
// gains with this filter) fail here.
// The rigid blades of these steady states make more power above rated than
// the elastic ones the schedule is made for, so the regions found from them
// would start the pitch region only at 24 m/s; above rated the points are put
// into the pitch region, as with the elastic blades.
TEST(model_total_system_test, example_controller_stabilises_the_closed_loop) {
    example_closed_loop loop;
    ASSERT_TRUE(loop.steady.turbine.model);
    ASSERT_EQ(loop.steady.worker.finished.size(), 22u);
    linear_model& model = loop.model();
    const linear_model_dimensions& d = model.dimensions;
    multibody::korvalin2_input& block = loop.block();
    const std::vector<std::array<double, 3>> rows = testing::example_operational_points();
    int first_above = 0;
    while (first_above < model.nop && rows[static_cast<std::size_t>(first_above)][0] <= 11.4) ++first_above;
    ++first_above;
    ASSERT_EQ(rows[static_cast<std::size_t>(first_above - 1)][0], 12.0);

    run_flags& flags = loop.flags;
    total_system_settings& settings = loop.settings;  // frozen wake, unsteady airfoils
    total_system& system = loop.system;
    numerics::log_capture quiet;
    // Below rated the regions found at the first point: 0, 1 and 2.
    for (const auto& [k, region] : {std::pair{1, 0}, std::pair{5, 1}, std::pair{8, 2}, std::pair{first_above, 3},
                                    std::pair{11, 3}, std::pair{14, 3}, std::pair{18, 3}, std::pair{22, 3}}) {
        if (k == first_above) block.region_bounds = {first_above, first_above, first_above, model.nop};
        SCOPED_TRACE(::testing::Message() << "point " << k << ", " << rows[static_cast<std::size_t>(k - 1)][0] << " m/s");
        flags.current_point = k;
        setup_total_system_dims(model, system, d.nphis, d.naerostates_ds, 0, settings, flags);
        setup_total_system_matrices_3b(model, system, k, d.nphis, d.ndofs, d.naerostates_ds, 0, false, false,
                                       settings, flags);
        ASSERT_FALSE(flags.abort.load());
        ASSERT_EQ(system.region, region);
        int zeros = 0;
        std::complex<double> least_damped{-1e300, 0.0};
        for (const std::complex<double>& x : eigenvalues_of(*system.closedloop.A_ase)) {
            if (std::abs(x) < 1e-6) {
                ++zeros;
            } else if (x.real() > least_damped.real()) {
                least_damped = x;
            }
        }
        EXPECT_EQ(zeros, region == 1 ? 2 : 1);
        EXPECT_LT(least_damped.real(), 0.0) << least_damped;
    }
}

}  // namespace
}  // namespace computation
