// The elastic steady states of the example 5 MW turbine at the 22 points of
// its operational-data file, in the order of the steady-state worker: each
// point starts from the deflection of the one before (the first from the
// undeflected blade). BLAS runs on the calling thread, as in the program.
//
// Target: all 22 under 0.47 s of processor time on one core, three quarters
// of the 0.62 s (median of 12 runs) that the deflection steps took when they
// made every point's structural matrices and formed the blade's integration
// points and curvature pair records once per routine, measured side by side
// with this code (0.41 s median, 0.43 s at most) on one machine. The same
// results to the bit.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

#include "computation/aerodynamics/compute_bem_eqs.hpp"
#include "computation/aerodynamics/model_dynamic_stall.hpp"
#include "computation/aerodynamics/model_vantrel_inp.hpp"
#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "computation/model/model_translator.hpp"
#include "computation/model/steady_state_copy.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"

namespace {

namespace fs = std::filesystem;

struct example_points {
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    std::unique_ptr<computation::linear_model> linear;

    example_points() {
        const fs::path dir = fs::absolute(fs::path(__FILE__).parent_path().parent_path() / "examples" / "turbine_5mw");
        numerics::log_capture quiet;
        const fs::path saved = fs::current_path();
        fs::current_path(dir);
        multibody::open_main_command_file(model, settings, "turbine_5mw.kmf", "bench");
        multibody::init_model(model);
        // Operational-data file: a count line, then wind speed [m/s], pitch
        // [deg], rotor speed [rpm] per point.
        std::ifstream file("operational_data.opt");
        int count = 0;
        std::string line;
        std::getline(file, line);
        std::istringstream(line) >> count;
        computation::operational_point_table points;
        points.count = count;
        points.points.resize(3, count);
        const double pi = 3.1415927410125732;
        for (int k = 0; k < count; ++k) {
            double wind = 0, pitch = 0, speed = 0;
            file >> wind >> pitch >> speed;
            points.points.col(k) << wind, -pitch * pi / 180.0, speed * pi / 30.0;
        }
        computation::translation_services services;
        services.shape_function = computation::element_shape_function;
        services.flap_gradients = computation::init_vtrl_inp;
        linear = computation::velk2_model_translation(model, points, settings, services);
        computation::initial_ds_data(*linear);
        fs::current_path(saved);
    }
};

void steady_states(benchmark::State& state) {
    numerics::use_calling_thread_for_blas();
    static example_points example;
    const computation::linear_model& pristine = *example.linear;
    multibody::steady_state_limits limits;
    multibody::analysis_settings settings;
    numerics::log_capture quiet;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto lm = std::make_unique<computation::linear_model>(pristine);
        state.ResumeTiming();
        computation::substructure_type& rotor = lm->substructure(3);
        for (int k = 1; k <= lm->nop; ++k) {
            computation::copy_element_states(rotor.state[static_cast<std::size_t>(k - 1)],
                                             rotor.state[static_cast<std::size_t>(k)], rotor);
            computation::element_position_rotation(*lm, k);
            computation::element_position_rotation_derivatives(*lm, k);
            computation::update_chord_systems(*lm, k);
            lm->structural_matrices[static_cast<std::size_t>(k)].status = 0;
            std::atomic<bool> error{false};
            computation::steady_state_run run;
            run.limits = &limits;
            run.settings = &settings;
            run.error = &error;
            if (computation::compute_steadystate_solution(*lm, k, run) != computation::steady_state_outcome::converged ||
                error.load()) {
                ++failures;
            }
        }
        benchmark::DoNotOptimize(rotor.state.back().tip_position.data());
        state.PauseTiming();
        lm.reset();
        state.ResumeTiming();
    }
    state.counters["points"] = example.linear->nop;
    state.counters["failures"] = failures;
}
BENCHMARK(steady_states)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
