// One aerodynamic time step of the example turbine's rotor (3 blades of 40
// sections, a 16 x 40 BEM grid, Beddoes-type dynamic stall), rigid, turning at
// its rated speed in the rated wind. The sections' kinematics are set here as
// the structure would give them for a rigid rotor: rotor axis along the wind
// (global y), blade b at azimuth psi + 2 pi (b - 1) / 3, each section on its
// blade's centre line with the section's twist about the radial direction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "multibody/aero/bem_induction.hpp"
#include "multibody/aero/rotor_aero_step.hpp"
#include "example_model.hpp"
#include "numerics/log.hpp"
#include "numerics/vector_algebra.hpp"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double rated_speed = 12.1 * 2.0 * pi / 60.0;  // [rad/s]
constexpr double rated_wind = 11.4;                     // [m/s]

// Rigid rotor with blade 1 at azimuth psi1.
void place_rotor(multibody::aero_rotor_type& rotor, double psi1) {
    rotor.rotor_frame.setIdentity();
    rotor.reference_frame.setIdentity();
    rotor.rotor_center = Eigen::Vector3d(0.0, -5.0, -90.0);
    rotor.rotation_vector = Eigen::Vector3d(0.0, rated_speed, 0.0);
    for (int b = 1; b <= rotor.nblades; ++b) {
        auto& blade = rotor.blades[static_cast<std::size_t>(b - 1)];
        const double psi = psi1 + 2.0 * pi * (b - 1) / rotor.nblades;
        const Eigen::Matrix3d f = multibody::rotor_azimuth_frame(rotor, psi);
        blade.reference_vector = f.col(2);
        for (auto& s : blade.sections) {
            const double r = 1.5 + s.distance;  // hub radius 1.5 m
            // Section axes: chord (x) against the motion, y downwind, z radial,
            // turned about z by the section's twist from its centre-line frame.
            const double twist = std::atan2(s.initial_frame(1, 0), s.initial_frame(0, 0));
            Eigen::Matrix3d axes;
            axes.col(0) = -f.col(0);
            axes.col(1) = f.col(1);
            axes.col(2) = f.col(2);
            axes = numerics::rotate_triad_about_axis(axes, f.col(2), twist);
            s.global_position() = rotor.rotor_center + r * f.col(2);
            s.structural_velocity() = -rated_speed * r * f.col(0);
            s.frame = axes;
            s.frame_t = axes.transpose();
        }
    }
}

void rotor_aero_step(benchmark::State& state) {
    numerics::log_capture quiet;
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    k2bench::open_started_model(model, settings, k2bench::example_dir());
    model.wind.settings.wsp = rated_wind;

    multibody::aero_rotor_type& rotor = model.aero.rotors.front();
    multibody::aero_input_type& input = model.aero.inputs.front();
    const double dt = 0.02;
    multibody::wind_clock clock{20.0, dt, 600.0};
    double psi = 0.0;
    // Settle the induction and the stall states first.
    for (int n = 0; n < 200; ++n) {
        place_rotor(rotor, psi);
        multibody::update_rotor_aero_step(rotor, input, true, true, model.wind, clock,
                                          model.aero.max_rotor_diameter);
        psi += rated_speed * dt;
        clock.time += dt;
    }
    for (auto _ : state) {
        state.PauseTiming();
        place_rotor(rotor, psi);
        psi += rated_speed * dt;
        clock.time += dt;
        state.ResumeTiming();
        multibody::update_rotor_aero_step(rotor, input, true, true, model.wind, clock,
                                          model.aero.max_rotor_diameter);
        benchmark::DoNotOptimize(rotor.blades[0].sections[20].force);
    }
    state.counters["sections"] = static_cast<double>(rotor.nblades * rotor.blades[0].nsec);
}
BENCHMARK(rotor_aero_step)->Unit(benchmark::kMicrosecond);

}  // namespace
