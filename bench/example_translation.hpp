#pragma once
// The example 5 MW turbine opened and translated into the linear model at one
// operational point: 11.4 m/s, no pitch, rated rotor speed 12.1 rpm.
#include <filesystem>
#include <memory>

#include "computation/model/model_translator.hpp"
#include "example_model.hpp"
#include "numerics/log.hpp"

namespace k2bench {

struct example_translation {
    multibody::multibody_model model;
    multibody::analysis_settings settings;
    std::unique_ptr<computation::linear_model> linear;

    example_translation() {
        namespace fs = std::filesystem;
        numerics::log_capture quiet;
        open_started_model(model, settings, example_dir());
        const fs::path saved = fs::current_path();
        fs::current_path(example_dir());
        computation::operational_point_table points;
        points.count = 1;
        points.points.resize(3, 1);
        points.points << 11.4, 0.0, 12.1 * 3.1415927410125732 / 30.0;
        linear = computation::velk2_model_translation(model, points, settings);
        fs::current_path(saved);
    }
};

}  // namespace k2bench
