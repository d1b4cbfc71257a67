// One time step of the example 5 MW turbine with its shaft locked: the
// prediction and three constrained Newton iterations, each with the body
// matrices set up again, fixed blade loads integrated through the blade links,
// the constraints evaluated and the multiplier system solved.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "multibody/body/body_time_step.hpp"
#include "multibody/constraint/constraint_evaluation.hpp"
#include "multibody/loads/load_integration.hpp"
#include "example_model.hpp"
#include "multibody/topology/structure_time_step.hpp"
#include "numerics/log.hpp"

namespace {

// The example model in a folder of its own, with its bearing1 made a
// bearing2 (shaft locked) and a newmark sub-block of 0.02 s.
std::filesystem::path prepare_model() {
    const std::filesystem::path example = k2bench::example_dir();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "k2_bench_structure_time_step";
    std::filesystem::remove_all(dir);
    std::filesystem::copy(example, dir, std::filesystem::copy_options::recursive);
    std::ifstream in(example / "turbine_5mw.kmf");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    for (const std::string word : {"bearing1 ;"}) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) text[at + 7] = '2';
    }
    std::ofstream out(dir / "turbine_5mw.kmf");
    out << "begin simulation ;\n time_stop 10.0 ;\n begin newmark ;\n deltat 0.02 ;\n end newmark ;\nend simulation ;\n"
        << text;
    return dir;
}

void structure_time_step(benchmark::State& state) {
    const std::filesystem::path dir = prepare_model();
    numerics::log_capture quiet;
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    k2bench::open_started_model(model, settings, dir);

    multibody::structure_type& structure = model.structure;
    const multibody::newmark_type& newmark = model.newmark;
    // Fixed blade loads: 1 kN/m in the rotor plane, 0.3 kN/m along the wind.
    for (auto& rotor : model.external_loads.rotor_links)
        for (auto& link : rotor.blade_links)
            for (auto& piece : link.pieces) {
                piece.loads_at_points.setZero();
                piece.loads_at_points.row(0).setConstant(1000.0);
                piece.loads_at_points.row(1).setConstant(300.0);
            }
    double time = 0.0;
    for (auto _ : state) {
        time += newmark.deltat;
        multibody::predict_structure_state(structure, newmark);
        for (auto& body : structure.bodies) body.displacements = body.predicted_displacements;
        for (int iteration = 0; iteration < 3; ++iteration) {
            for (auto& body : structure.bodies) {
                body.accelerations = newmark.inv_beta_dt2 * (body.displacements - body.predicted_displacements);
                body.velocities = body.predicted_velocities + newmark.gamma_dt * body.accelerations;
                body.load_vector.setZero();
            }
            for (auto& body : structure.bodies) multibody::setup_body_step_matrices(body, newmark);
            for (auto& rotor : model.external_loads.rotor_links)
                for (auto& link : rotor.blade_links)
                    for (auto& piece : link.pieces) multibody::integrate_global_section_load(piece);
            for (auto& c : structure.constraints) multibody::update_constraint(c, time, time);
            multibody::compute_structure_residual(structure);
            multibody::solve_constrained_step(structure, newmark);
            multibody::apply_structure_increment(structure, 1.0);
        }
        benchmark::DoNotOptimize(structure.constraint_multipliers.data());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(structure_time_step)->Unit(benchmark::kMillisecond);

}  // namespace
