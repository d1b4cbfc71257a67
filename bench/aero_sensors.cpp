// The aero sensor families at one output step of a later time step (blank
// protocol word, labels not built), on the example turbine's rotor placed
// rigid at its rated speed with loads on every section:
//   - 300 "aero" section and point channels (ten sensors at ten radii of each
//     blade);
//   - 30 "aero" integrated-load and rotor channels;
//   - the 300 section and point channels as "aero_mr" lines naming the rotor,
//     which is looked up for every record.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "example_model.hpp"
#include "multibody/aero/bem_induction.hpp"
#include "multibody/command/command_reader.hpp"
#include "multibody/output/aero_sensors.hpp"
#include "multibody/output/output_context.hpp"
#include "multibody/output/output_step.hpp"
#include "multibody/output/sensor_lines.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/log.hpp"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double rated_speed = 12.1 * 2.0 * pi / 60.0;  // [rad/s]

// Rigid rotor: axis along global y, blade b at azimuth psi1 + 2 pi (b - 1) / 3,
// sections on the blade axis turned by their twist, a load on every section.
void place_rotor(multibody::aero_rotor_type& rotor, std::vector<multibody::link_frame_type>& frames, double psi1) {
    rotor.rotor_frame.setIdentity();
    rotor.reference_frame.setIdentity();
    rotor.rotor_center = Eigen::Vector3d(0.0, -5.0, -90.0);
    rotor.rotation_vector = Eigen::Vector3d(0.0, rated_speed, 0.0);
    frames.resize(static_cast<std::size_t>(rotor.nblades));
    for (int b = 1; b <= rotor.nblades; ++b) {
        auto& blade = rotor.blades[static_cast<std::size_t>(b - 1)];
        const double psi = psi1 + 2.0 * pi * (b - 1) / rotor.nblades;
        const Eigen::Matrix3d f = multibody::rotor_azimuth_frame(rotor, psi);
        blade.reference_vector = f.col(2);
        frames[static_cast<std::size_t>(b - 1)].body_to_global = f;
        frames[static_cast<std::size_t>(b - 1)].global_to_body = f.transpose();
        for (auto& s : blade.sections) {
            const double r = 1.5 + s.distance;
            const double twist = std::atan2(s.initial_frame(1, 0), s.initial_frame(0, 0));
            const Eigen::Matrix3d c = f * Eigen::AngleAxisd(twist, Eigen::Vector3d::UnitZ()).toRotationMatrix();
            s.position = rotor.rotor_center + r * f.col(2);
            s.velocity = rotor.rotation_vector.cross(s.position - rotor.rotor_center);
            s.acceleration = rotor.rotation_vector.cross(s.velocity);
            s.frame = c;
            s.frame_t = c.transpose();
            s.force = Eigen::Vector3d(-300.0 - 20.0 * r, 2000.0 + 40.0 * r, 0.0);
            s.moment = Eigen::Vector3d(0.0, 0.0, -100.0);
            s.free_wind = Eigen::Vector3d(0.0, 11.4, 0.0);
        }
    }
}

struct bench_model {
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    std::vector<multibody::link_frame_type> frames;
    multibody::wind_clock clock{20.0, 0.02, 600.0};
    multibody::output_lists lists;
    multibody::output_context context{clock, lists};
    multibody::output_block_type set;

    template <class Lines>
    explicit bench_model(Lines make_lines) {
        numerics::log_capture quiet;
        k2bench::open_started_model(model, settings, k2bench::example_dir());
        const std::vector<std::string> lines = make_lines(model.aero.rotors.front().name);
        place_rotor(model.aero.rotors.front(), frames, 0.3);
        context.aero = &model.aero;
        context.wind = &model.wind;
        context.topology = model.topology.get();
        context.blade_frames = frames;
        context.pi = pi;
        for (const std::string& text : lines) {
            multibody::command_line_type line;
            multibody::split_into_words(text, line);
            multibody::command_file_type file;
            if (line.word(1) == "aero") {
                multibody::read_aero_sensor(line, file, set);
            } else {
                multibody::read_aero_mr_sensor(line, file, set);
            }
        }
        multibody::number_active_sensors(set);
    }
};

// Ten section and point sensors at ten radii of each blade: 300 lines of the
// family ("aero", or "aero_mr" naming the rotor).
std::vector<std::string> section_lines(const std::string& family, const std::string& rotor) {
    std::vector<std::string> lines;
    const std::string named = family == "aero_mr" ? " " + rotor : std::string();
    for (int b = 1; b <= 3; ++b) {
        for (int k = 0; k < 10; ++k) {
            const std::string bl = std::to_string(b);
            const std::string r = std::to_string(3.0 + 6.0 * k);
            const std::pair<std::string, std::string> sensors[] = {
                {"vrel", bl + " " + r},           {"alfa", bl + " " + r},
                {"cl", bl + " " + r},             {"lift", bl + " " + r},
                {"secforce", bl + " 2 " + r},     {"position", "4 " + bl + " 3 " + r},
                {"velocity", "4 " + bl + " 1 " + r}, {"windspeed", "1 " + bl + " 2 " + r},
                {"induc", "2 " + bl + " 2 " + r}, {"rotation", bl + " 3 " + r + " 1"}};
            for (const auto& [sensor, params] : sensors) lines.push_back(family + " " + sensor + named + " " + params);
        }
    }
    return lines;
}

// Nine rotor channels and seven integrated loads per blade: 30 lines.
std::vector<std::string> integrated_lines() {
    std::vector<std::string> lines = {"aero torque",    "aero power",     "aero thrust",
                                      "aero omega",     "aero azimuth 1", "aero azimuth 2",
                                      "aero azimuth 3", "aero lambda",    "aero time"};
    for (int b = 1; b <= 3; ++b) {
        const std::string bl = std::to_string(b);
        for (int code = 1; code <= 4; ++code) lines.push_back("aero int_force " + std::to_string(code) + " " + bl + " 2 20");
        for (int code = 2; code <= 4; ++code) lines.push_back("aero int_moment " + std::to_string(code) + " " + bl + " 1 20");
    }
    return lines;
}

void run(benchmark::State& state, bench_model& m, multibody::family_evaluator evaluate) {
    for (auto _ : state) {
        evaluate(m.context, " ", m.set, false);
        benchmark::ClobberMemory();
    }
    state.counters["channels"] = m.set.nsensors();
}

void aero_section_channels(benchmark::State& state) {
    bench_model m([](const std::string& rotor) { return section_lines("aero", rotor); });
    run(state, m, multibody::evaluate_aero_sensors);
}
BENCHMARK(aero_section_channels)->Unit(benchmark::kMicrosecond);

void aero_integrated_channels(benchmark::State& state) {
    bench_model m([](const std::string&) { return integrated_lines(); });
    run(state, m, multibody::evaluate_aero_sensors);
}
BENCHMARK(aero_integrated_channels)->Unit(benchmark::kMicrosecond);

void aero_mr_section_channels(benchmark::State& state) {
    bench_model m([](const std::string& rotor) { return section_lines("aero_mr", rotor); });
    run(state, m, multibody::evaluate_aero_mr_sensors);
}
BENCHMARK(aero_mr_section_channels)->Unit(benchmark::kMicrosecond);

}  // namespace
