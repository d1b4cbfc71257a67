#pragma once
// The small fixture turbine (tests/fixtures/linear_model) and the example
// 5 MW turbine translated the way the shell translates them, with the
// structural shape functions and flap gradients as services and the lift
// curves of the section model analysed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/aerodynamics/model_dynamic_stall.hpp"
#include "computation/aerodynamics/model_vantrel_inp.hpp"
#include "computation/model/translation_fixture.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "numerics/linear_solvers.hpp"

namespace computation::testing {

inline translation_services steady_services() {
    translation_services services;
    services.shape_function = element_shape_function;
    services.flap_gradients = init_vtrl_inp;
    return services;
}

struct translated_turbine {
    std::unique_ptr<fixture_turbine> files;
    std::unique_ptr<opened_model> opened;
    std::unique_ptr<linear_model> model;
};

// The fixture turbine at the operational points `rows` (wind speed, pitch
// [rad], rotor speed [rad/s]).
// `files`: data files that replace the fixture's (name, text); `edit`
// changes the model file's text.
inline translated_turbine translate_fixture(const std::vector<std::array<double, 3>>& rows,
                                            const std::vector<std::pair<std::string, std::string>>& files = {},
                                            const std::function<std::string(std::string)>& edit = {}) {
    translated_turbine t;
    t.files = std::make_unique<fixture_turbine>(edit, files);
    t.model = translate(t.files->model(), t.files->settings(), point_table(rows), steady_services()).model;
    if (t.model) {
        numerics::log_capture quiet;
        initial_ds_data(*t.model);
    }
    return t;
}

// The example turbine at the points of its operational-data file. BLAS runs
// on the test's thread, as in the program.
inline translated_turbine translate_example(const std::vector<std::array<double, 3>>& rows) {
    numerics::use_calling_thread_for_blas();
    translated_turbine t;
    t.opened = std::make_unique<opened_model>(open_model(example_dir, "turbine_5mw.kmf"));
    k2test::cwd_guard cwd(example_dir);
    t.model = translate(*t.opened->model, t.opened->settings, point_table(rows), steady_services()).model;
    if (t.model) {
        numerics::log_capture quiet;
        initial_ds_data(*t.model);
    }
    return t;
}

// The limits and flags a steady-state run reads and sets besides the model,
// kept by the test for as long as the run lasts.
struct steady_run_state {
    multibody::steady_state_limits limits;
    std::atomic<bool> error{false}, abort{false}, running{true};
    bool blade_only = false, blade_reference = false, turbine_reference = false;

    steadystate_run arguments(linear_model* model, const multibody::analysis_settings* settings, run_flags* flags,
                              worker_port* worker) {
        steadystate_run r;
        r.model = model;
        r.solution.limits = &limits;
        r.solution.settings = settings;
        r.solution.error = &error;
        r.solution.abort = &abort;
        r.solution.run = &running;
        r.solution.blade_only = &blade_only;
        r.flags = flags;
        r.worker = worker;
        r.blade_reference_valid = &blade_reference;
        r.turbine_reference_valid = &turbine_reference;
        return r;
    }
};

// Two steady states of one substructure agree in everything a computation
// reads of a work point: speeds, pitch, loads, body and element frames,
// deflections, derivative tables and generators, chord systems and section
// loads, each within tol (0 for a state that must come back bit for bit).
inline void expect_same_state(const steady_state_type& a, const steady_state_type& b, double tol = 0.0,
                              const std::string& what = "") {
    const auto near = [&](const auto& x, const auto& y, const std::string& field) {
        if (tol == 0.0) {
            EXPECT_TRUE(x == y) << what << field;
        } else {
            EXPECT_LE((x - y).cwiseAbs().maxCoeff(), tol * (1.0 + y.cwiseAbs().maxCoeff())) << what << field;
        }
    };
    const auto scalar = [&](double x, double y, const std::string& field) {
        EXPECT_NEAR(x, y, tol * (1.0 + std::abs(y))) << what << field;
    };
    for (const auto& [x, y, field] :
         {std::tuple{a.wind_speed, b.wind_speed, "wind_speed"}, {a.rotor_speed, b.rotor_speed, "rotor_speed"},
          {a.pitch, b.pitch, "pitch"}, {a.rotor_radius, b.rotor_radius, "rotor_radius"},
          {a.thrust, b.thrust, "thrust"}, {a.aero_torque, b.aero_torque, "aero_torque"},
          {a.power, b.power, "power"}}) {
        scalar(x, y, field);
    }
    near(a.tip_position, b.tip_position, "tip_position");
    ASSERT_EQ(a.point_force.size(), b.point_force.size()) << what;
    if (a.point_force.size() > 0) near(a.point_force, b.point_force, "point_force");
    ASSERT_EQ(a.body.size(), b.body.size()) << what;
    for (std::size_t i = 0; i < a.body.size(); ++i) {
        const std::string body = " body " + std::to_string(i + 1);
        near(a.body[i].relative_triad, b.body[i].relative_triad, body + " relative_triad");
        near(a.body[i].triad, b.body[i].triad, body + " triad");
        near(a.body[i].position, b.body[i].position, body + " position");
        ASSERT_EQ(a.body[i].element.size(), b.body[i].element.size()) << what << body;
        for (std::size_t e = 0; e < a.body[i].element.size(); ++e) {
            const element_state_type& x = a.body[i].element[e];
            const element_state_type& y = b.body[i].element[e];
            const std::string el = body + " element " + std::to_string(e + 1) + " ";
            near(x.relative_triad, y.relative_triad, el + "relative_triad");
            scalar(x.elongation, y.elongation, el + "elongation");
            near(x.node1_triad, y.node1_triad, el + "node1_triad");
            near(x.node2_triad, y.node2_triad, el + "node2_triad");
            near(x.triad, y.triad, el + "triad");
            near(x.position, y.position, el + "position");
            EXPECT_EQ(x.derivatives.first_dof, y.derivatives.first_dof) << what << el;
            EXPECT_EQ(x.derivatives.last_dof, y.derivatives.last_dof) << what << el;
            near(x.derivatives.triad, y.derivatives.triad, el + "derivative triad");
            near(x.derivatives.position, y.derivatives.position, el + "derivative position");
        }
    }
    ASSERT_EQ(a.dof_generators.dofs.size(), b.dof_generators.dofs.size()) << what;
    for (std::size_t k = 0; k < a.dof_generators.dofs.size(); ++k) {
        const std::string dof = " generator " + std::to_string(k);
        near(a.dof_generators.dofs[k].w, b.dof_generators.dofs[k].w, dof + " w");
        near(a.dof_generators.dofs[k].t, b.dof_generators.dofs[k].t, dof + " t");
        near(a.dof_generators.dofs[k].pivot, b.dof_generators.dofs[k].pivot, dof + " pivot");
    }
    ASSERT_EQ(a.aero_points.size(), b.aero_points.size()) << what;
    for (std::size_t i = 0; i < a.aero_points.size(); ++i) {
        ASSERT_EQ(a.aero_points[i].size(), b.aero_points[i].size()) << what;
        for (std::size_t p = 0; p < a.aero_points[i].size(); ++p) {
            const aero_point_type& x = a.aero_points[i][p];
            const aero_point_type& y = b.aero_points[i][p];
            const std::string point = " aero point " + std::to_string(p + 1) + " ";
            near(x.chord_position, y.chord_position, point + "chord_position");
            near(x.chord_triad, y.chord_triad, point + "chord_triad");
            near(x.force, y.force, point + "force");
            scalar(x.a, y.a, point + "a");
            scalar(x.a_tan, y.a_tan, point + "a_tan");
            scalar(x.alpha, y.alpha, point + "alpha");
        }
    }
}

}  // namespace computation::testing
