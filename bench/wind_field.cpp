// The free wind at rotor points with the wake and tower-shadow models on:
// compute_wind_velocity on the sections of a 63 m rotor (three blades of 30
// points, 0.5 m ahead of a potential_2 tower) behind a three-source wake set
// with meandering paths and Ainslie-like profiles, at a new time per sweep.
// Target: at least half a million evaluations per second on one core.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "multibody/wind/wind_block.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"

namespace {

multibody::wind_input wake_and_tower_wind() {
    multibody::wind_input wind;
    wind.settings.wsp = 11.4;
    wind.settings.density = 1.225;
    wind.settings.shear_type = 3;
    wind.settings.shear_parameter = 0.2;
    wind.settings.center_pos0 = {0.0, 0.0, -90.0};
    wind.settings.tower_shadow_method = 3;

    auto wake = std::make_unique<multibody::wake_type>();
    wake->nsource = 3;
    wake->sources.resize(3);
    wake->meander_time_step = 0.5;
    const int steps = 1202;  // 600 s
    for (int s = 0; s < 3; ++s) {
        auto& source = wake->sources[static_cast<std::size_t>(s)];
        source.source_pos = {static_cast<float>(40 * s - 40), static_cast<float>(-300 - 200 * s), -90.0f};
        source.meander_steps = steps;
        for (int k = 0; k < steps; ++k) {
            source.meander_path.push_back({0.0f, static_cast<float>(20.0 * std::sin(0.01 * k + s)),
                                           static_cast<float>(8.0 * std::cos(0.013 * k + s))});
        }
        // A Gaussian deficit on 81 rows 1.575 m apart, the first at the centre.
        const int rows = 81;
        source.deficit_points = rows;
        source.radial_step = 1.575;
        for (int k = 0; k < rows; ++k) {
            const double r = 1.575 * k;
            source.deficit_radius.push_back(r);
            source.deficit.push_back(k + 1 < rows ? -4.0 * std::exp(-(r / 40.0) * (r / 40.0)) : 0.0);
            source.deficit_gradient.push_back(0.0);
        }
    }
    wind.wake = std::move(wake);

    multibody::tower_shadow_tower_type tower;
    tower.input = std::make_shared<multibody::tower_shadow_input_type>();
    tower.input->nsec = 3;
    tower.input->sections = {{0.0, 3.0, 0.0}, {44.0, 2.5, 0.0}, {87.6, 1.94, 0.0}};
    tower.body = 0;
    tower.c2_frame = Eigen::Vector3d(1.0, -1.0, -1.0).asDiagonal();  // the tower points up (global -z)
    tower.c2_frame_t = tower.c2_frame.transpose();
    wind.tower_shadow->potential_2.push_back(tower);

    multibody::wind_start_services services;
    services.body_pose = [](std::int32_t, Eigen::Vector3d& origin, Eigen::Matrix3d& rotation) {
        origin.setZero();
        rotation.setIdentity();
        return true;
    };
    numerics::log_capture quiet;
    multibody::init_wind(wind, 600.0, 0.02, 126.0, services);
    // The sources stand upstream along the wind (global y).
    for (auto& source : wind.wake->sources) source.travel_time = -source.source_pos[1] / 11.4;
    return wind;
}

void BM_WindAtRotorPoints(benchmark::State& state) {
    multibody::wind_input wind = wake_and_tower_wind();
    std::vector<std::array<double, 3>> points;
    for (int b = 0; b < 3; ++b) {
        const double psi = 2.0 * 3.141592653589793 * b / 3.0;
        for (int k = 1; k <= 30; ++k) {
            const double r = 63.0 * k / 30.0;
            points.push_back({r * std::sin(psi), -3.5, -90.0 - r * std::cos(psi)});
        }
    }
    double t = 0.0;
    std::array<double, 3> v{};
    for (auto _ : state) {
        t += 0.02;
        if (t > 590.0) t = 0.0;
        for (const auto& x : points) {
            multibody::compute_wind_velocity(wind, t, x, v, true);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_WindAtRotorPoints);

}  // namespace
