#include "computation/system/model_total_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include <Eigen/Eigenvalues>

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

}  // namespace
}  // namespace computation
