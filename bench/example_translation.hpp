#pragma once
// The example 5 MW turbine opened and translated into the linear model at the
// operational points a benchmark names, with the translation services it
// asks for, and, where it asks, the steady state of a point solved.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "computation/aerodynamics/compute_bem_eqs.hpp"
#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/aerodynamics/model_dynamic_stall.hpp"
#include "computation/aerodynamics/model_vantrel_inp.hpp"
#include "computation/model/model_translator.hpp"
#include "computation/structural/model_structural_assembly.hpp"
#include "example_model.hpp"
#include "numerics/log.hpp"

namespace k2bench {

// pi as the model's settings hold it (single precision).
inline constexpr double settings_pi = 3.1415927410125732;

// An operational point: wind speed [m/s], pitch [deg, the operational-data
// file's sign], rotor speed [rpm].
struct example_point {
    double wind = 0.0, pitch = 0.0, speed = 0.0;
};

// Rated rotor speed at 11.4 m/s, no pitch.
inline const example_point rated_point{11.4, 0.0, 12.1};
// Above rated: 12 m/s at the published schedule's 3.83 deg and rated speed.
inline const example_point pitched_point{12.0, 3.83, 12.1};

// The points of the example's operational-data file (a count line, then
// wind speed, pitch and rotor speed per point).
inline std::vector<example_point> example_operating_points() {
    std::ifstream file(example_dir() / "operational_data.opt");
    std::string line;
    std::getline(file, line);
    int count = 0;
    std::istringstream(line) >> count;
    std::vector<example_point> points;
    for (example_point p; static_cast<int>(points.size()) < count && file >> p.wind >> p.pitch >> p.speed;)
        points.push_back(p);
    return points;
}

// The services the shell translates a model with for its aeroelastic
// computations: the structural shape functions and the flap gradients.
inline computation::translation_services shape_and_flap_services() {
    computation::translation_services services;
    services.shape_function = computation::element_shape_function;
    services.flap_gradients = computation::init_vtrl_inp;
    return services;
}

// A worker that runs the body on the calling thread and shows nothing; it
// notes an error.
class quiet_worker final : public computation::worker_port {
public:
    void start(std::function<void()> body) override { body(); }
    bool running() const override { return true; }
    void begin_point(int, const std::string&) override {}
    void finish_point(int) override {}
    void set_error() override { error = true; }
    void end() override {}
    bool error = false;
};

struct example_translation {
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    computation::operational_point_table points;
    std::unique_ptr<computation::linear_model> linear;
    bool dynamic_stall_ready = false;

    // `dir`: the folder of the example's model files.
    explicit example_translation(const std::vector<example_point>& at = {rated_point},
                                 const computation::translation_services& services = {},
                                 const std::filesystem::path& dir = example_dir()) {
        namespace fs = std::filesystem;
        numerics::log_capture quiet;
        open_started_model(model, settings, dir);
        points.count = static_cast<int>(at.size());
        points.points.resize(3, points.count);
        for (int k = 0; k < points.count; ++k) {
            const example_point& p = at[static_cast<std::size_t>(k)];
            points.points.col(k) << p.wind, -p.pitch * settings_pi / 180.0, p.speed * settings_pi / 30.0;
        }
        const fs::path saved = fs::current_path();
        fs::current_path(dir);
        linear = computation::velk2_model_translation(model, points, settings, services);
        fs::current_path(saved);
    }

    // The dynamic-stall data of the sections, which the steady states and
    // the aerodynamic matrices read; set up once.
    void init_dynamic_stall() {
        if (dynamic_stall_ready) return;
        numerics::log_capture quiet;
        computation::initial_ds_data(*linear);
        dynamic_stall_ready = true;
    }

    // The steady state of point `op` solved with the given settings (force
    // tolerance 1e-4); false when it did not converge.
    bool solve_steady_state(const multibody::analysis_settings& steady_settings, int op = 1) {
        init_dynamic_stall();
        numerics::log_capture quiet;
        multibody::steady_state_limits limits;
        limits.force_tolerance = 1e-4;
        std::atomic<bool> error{false};
        computation::steady_state_run run;
        run.limits = &limits;
        run.settings = &steady_settings;
        run.error = &error;
        return computation::compute_steadystate_solution(*linear, op, run) ==
                   computation::steady_state_outcome::converged &&
               !error.load();
    }

    // The steady states of every point as the steady-state command computes
    // them (each point started from the previous one's, the gradients where
    // the settings ask for them), with the default limits, on the calling
    // thread; false on an error.
    bool solve_steady_states(const multibody::analysis_settings& steady_settings) {
        init_dynamic_stall();
        numerics::log_capture quiet;
        multibody::steady_state_limits limits;
        std::atomic<bool> error{false}, abort{false}, running{true};
        bool blade_only = false, blade_reference = false, turbine_reference = false;
        computation::run_flags flags;
        quiet_worker worker;
        computation::steadystate_run run;
        run.model = linear.get();
        run.solution.limits = &limits;
        run.solution.settings = &steady_settings;
        run.solution.error = &error;
        run.solution.abort = &abort;
        run.solution.run = &running;
        run.solution.blade_only = &blade_only;
        run.flags = &flags;
        run.worker = &worker;
        run.blade_reference_valid = &blade_reference;
        run.turbine_reference_valid = &turbine_reference;
        computation::compute_steadystate(run);
        return !error.load() && !worker.error;
    }
};

}  // namespace k2bench
