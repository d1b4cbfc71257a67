// Writes the example turbine's operational-data file from the program's own
// computations, and checks it:
//  1. the optimal-operation search over the wind speeds 4 to 25 m/s with the
//     schedule below (first the rigid, then the elastic blades): the rotor
//     speed follows the tip-speed ratio within the rotor-speed range and the
//     pitch is searched for the rated aerodynamic power, with 0 as its limit;
//  2. the file written: wind speed, pitch [deg] and rotor speed [rpm] of each
//     point, rounded to the file's three decimals. Above rated (where the
//     search reached the rated power) the searched pitch; below rated the
//     pitch limit 0, the reference's fine pitch: there the search can only
//     find the maximum of the power, which is flat in the pitch (the search
//     ends within a thousandth of a degree of 0, and at the lowest wind speed
//     half a degree above it for a gain of a fraction of a percent);
//  3. the steady states of the elastic blades at the written points, as the
//     steady-state command solves them, with the power of each point and its
//     deviation from the rated power printed.
//
// Usage: example_operational_data <example folder> [output file]
// The output file defaults to operational_data.opt in the example folder. The
// exit status is 1 when a computation fails or a point above rated misses the
// rated power by more than 0.2 %.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../example_translation.hpp"
#include "computation/aerodynamics/compute_optimal_operation.hpp"
#include "numerics/linear_solvers.hpp"

namespace {

namespace fs = std::filesystem;

// The schedule of the reference turbine (aerodynamic rated power: 5 MW at
// the generator's 94.4 % efficiency).
constexpr double rated_power_kw = 5296.0;
constexpr double tip_speed_ratio = 7.55;
constexpr double min_rotor_rpm = 6.9;
constexpr double rated_rotor_rpm = 12.1;
constexpr double first_wind = 4.0, last_wind = 25.0;
constexpr double power_tolerance = 0.002;

double rounded(double value) { return std::round(value * 1000.0) / 1000.0 + 0.0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <example folder> [output file]\n", argv[0]);
        return 2;
    }
    const fs::path folder = fs::absolute(argv[1]);
    const fs::path output = argc == 3 ? fs::absolute(argv[2]) : folder / "operational_data.opt";
    const double pi = numerics::get_pi();
    const double rpm = pi / 30.0;
    numerics::use_calling_thread_for_blas();

    std::vector<k2bench::example_point> wind_speeds;
    for (double v = first_wind; v <= last_wind + 1e-9; v += 1.0) wind_speeds.push_back({v, 0.0, rated_rotor_rpm});
    const int n = static_cast<int>(wind_speeds.size());

    // 1. The search, on the work point of the model translated at these wind speeds.
    k2bench::example_translation search_model(wind_speeds, k2bench::shape_and_flap_services(), folder);
    if (!search_model.linear) {
        std::fprintf(stderr, "the example could not be translated\n");
        return 1;
    }
    search_model.init_dynamic_stall();
    multibody::analysis_settings settings = search_model.settings;
    settings.wind_speeds_from_file = computation::k_true;
    settings.elastic_blade_deformation = computation::k_true;
    settings.regulation_type = 1;
    settings.min_pitch_angle = 0.0;
    settings.tip_speed_ratio = tip_speed_ratio;
    settings.gear_ratio = 1.0;
    settings.min_generator_speed = min_rotor_rpm * rpm;
    settings.max_generator_speed = rated_rotor_rpm * rpm;
    settings.rated_power = rated_power_kw;
    settings.last_wind_speed = settings.storm_wind_speed = last_wind;

    multibody::steady_state_limits limits;
    std::atomic<bool> error{false}, abort{false}, running{true};
    bool blade_only = false;
    computation::optimal_operation_table table;
    computation::optimal_operation_state search;
    k2bench::quiet_worker worker;
    computation::optimal_operation_run run;
    run.model = search_model.linear.get();
    run.settings = &settings;
    run.points = &search_model.points;
    run.limits = &limits;
    run.solution.error = &error;
    run.solution.abort = &abort;
    run.solution.run = &running;
    run.solution.blade_only = &blade_only;
    run.table = &table;
    run.search = &search;
    run.worker = &worker;
    {
        numerics::log_capture quiet;
        computation::start_compute_optimal_operation(run);
    }
    if (error.load() || worker.error || table.count() != n) {
        std::fprintf(stderr, "the optimal-operation search failed\n");
        return 1;
    }

    // 2. The file.
    std::vector<k2bench::example_point> points;
    for (int j = 0; j < n; ++j) {
        const bool above_rated =
            std::abs(0.001 * table.values(3, j) - rated_power_kw) <= power_tolerance * rated_power_kw;
        const double pitch = above_rated ? rounded(-table.values(1, j) * 180.0 / pi) : 0.0;
        points.push_back({table.values(0, j), pitch, rounded(table.values(2, j) / rpm)});
    }
    {
        std::ofstream file(output);
        file << n << " wind speed [m/s], pitch [deg], rotor speed [rpm]\n";
        for (const k2bench::example_point& p : points) {
            char line[64];
            std::snprintf(line, sizeof line, "%5.1f %7.3f %7.3f\n", p.wind, p.pitch, p.speed);
            file << line;
        }
        file.close();
        if (!file) {
            std::fprintf(stderr, "error writing %s\n", output.string().c_str());
            return 1;
        }
    }

    // 3. The check.
    k2bench::example_translation check_model(points, k2bench::shape_and_flap_services(), folder);
    multibody::analysis_settings steady = check_model.settings;
    steady.elastic_blade_deformation = computation::k_true;
    if (!check_model.linear || !check_model.solve_steady_states(steady)) {
        std::fprintf(stderr, "the steady states of the written points failed\n");
        return 1;
    }
    bool held = true;
    std::printf(" wind [m/s]  pitch [deg]  speed [rpm]  power [kW]  vs rated\n");
    for (int k = 1; k <= n; ++k) {
        const k2bench::example_point& p = points[static_cast<std::size_t>(k - 1)];
        const double power = 0.001 * check_model.linear->substructure(3).state[static_cast<std::size_t>(k)].power;
        const double deviation = power / rated_power_kw - 1.0;
        const bool above_rated = p.pitch > 0.0;
        if (above_rated && std::abs(deviation) > power_tolerance) held = false;
        std::printf("%11.1f %12.3f %12.3f %11.1f %8.3f %%%s\n", p.wind, p.pitch, p.speed, power, 100.0 * deviation,
                    above_rated ? "" : "  (below rated)");
    }
    std::printf("written: %s\n", output.string().c_str());
    return held ? 0 : 1;
}
