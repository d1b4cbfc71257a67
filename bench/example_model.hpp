#pragma once
// The example 5 MW turbine's folder and a model opened and started from a
// folder, for the benchmarks.
#include <filesystem>
#include <string>

#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"

namespace k2bench {

// examples/turbine_5mw of the source tree.
inline std::filesystem::path example_dir() {
    namespace fs = std::filesystem;
    return fs::absolute(fs::path(__FILE__).parent_path().parent_path() / "examples" / "turbine_5mw");
}

// Reads `main_file` in `dir` (the model's own working folder while it is read
// and started) and starts the model; the caller's working folder comes back.
inline void open_started_model(multibody::multibody_model& model, multibody::analysis_settings& settings,
                               const std::filesystem::path& dir, const std::string& main_file = "turbine_5mw.kmf") {
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    multibody::open_main_command_file(model, settings, main_file, "bench");
    multibody::init_model(model);
    std::filesystem::current_path(saved);
}

}  // namespace k2bench
