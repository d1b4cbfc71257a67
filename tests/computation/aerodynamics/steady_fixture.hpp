#pragma once
// The small fixture turbine (tests/fixtures/linear_model) and the example
// 5 MW turbine translated the way the shell translates them, with the
// structural shape functions and flap gradients as services and the lift
// curves of the section model analysed.
#include <memory>

#include "computation/aerodynamics/model_dynamic_stall.hpp"
#include "computation/aerodynamics/model_vantrel_inp.hpp"
#include "computation/model/translation_fixture.hpp"
#include "computation/structural/model_structural_assembly.hpp"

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

// The example turbine at the points of its operational-data file.
inline translated_turbine translate_example(const std::vector<std::array<double, 3>>& rows) {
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

}  // namespace computation::testing
