#pragma once
// The small fixture turbine (tests/fixtures/linear_model) and the example
// 5 MW turbine translated the way the shell translates them, with the
// structural shape functions and flap gradients as services and the lift
// curves of the section model analysed.
#include <atomic>
#include <memory>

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

}  // namespace computation::testing
