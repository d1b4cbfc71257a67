#pragma once
// Opening a model and translating it the way the shell does: the working
// directory is the model's folder, the multibody model and the analysis
// settings are new, the log is captured.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "computation/model/model_translator.hpp"
#include "multibody/body/main_body_lookup.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace computation::testing {

inline const std::filesystem::path fixture_dir = k2test::fixtures_dir() / "linear_model";
inline const std::filesystem::path example_dir = k2test::fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw";

// The points of the example's operational-data file: wind speed [m/s],
// pitch [rad, the steady state's sign], rotor speed [rad/s].
inline std::vector<std::array<double, 3>> example_operational_points() {
    constexpr double pi = 3.14159265358979323846;
    std::vector<std::array<double, 3>> rows;
    std::istringstream in(k2test::read_file(example_dir / "operational_data.opt"));
    std::string header;
    std::getline(in, header);
    for (double v, pitch, speed; in >> v >> pitch >> speed;) rows.push_back({v, -pitch * pi / 180.0, speed * pi / 30.0});
    return rows;
}

// The example's folder (model and data files) copied into `dir`, there to be edited.
inline void copy_example(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(example_dir)) {
        const fs::path to = dir / fs::relative(entry.path(), example_dir);
        if (entry.is_directory()) {
            fs::create_directories(to);
        } else {
            fs::copy_file(entry.path(), to);
        }
    }
}

// Replaces the one occurrence of `from` in `text` (the edit must hit).
inline std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The error lines of a log (numerics::is_error_line) and its last line. A
// refused translation holds one error line, the stage's own line that names
// the cause, as its last line: the driver adds none.
inline std::vector<std::string> error_lines(const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log) {
        if (numerics::is_error_line(line)) lines.push_back(line);
    }
    return lines;
}
inline std::string last_line(const std::vector<std::string>& log) { return log.empty() ? std::string() : log.back(); }

struct opened_model {
    std::unique_ptr<multibody::multibody_model> model = std::make_unique<multibody::multibody_model>();
    multibody::analysis_settings settings;
    std::vector<std::string> open_log;
};

// Reads and starts `master` in `dir`; the open must succeed.
inline opened_model open_model(const std::filesystem::path& dir, const std::string& master) {
    opened_model opened;
    k2test::cwd_guard cwd(dir);
    numerics::log_capture capture;
    try {
        multibody::open_main_command_file(*opened.model, opened.settings, master, "korvalin2 test");
        multibody::init_model(*opened.model);
    } catch (const numerics::model_error&) {
        ADD_FAILURE() << "opening " << master << " failed";
    }
    opened.open_log = capture.lines();
    return opened;
}

// The fixture turbine, its master text edited by `edit`, in a scratch
// folder with its data files.
class fixture_turbine {
public:
    // `files`: further data files (name, text) beside the model.
    explicit fixture_turbine(const std::function<std::string(std::string)>& edit = {},
                             const std::vector<std::pair<std::string, std::string>>& files = {}) {
        for (const char* name : {"sections_st.dat", "blade.ae", "blade.pc"}) {
            scratch_.write(name, k2test::read_file(fixture_dir / name));
        }
        for (const auto& [name, text] : files) scratch_.write(name, text);
        std::string text = k2test::read_file(fixture_dir / "turbine.kmf");
        if (edit) text = edit(std::move(text));
        scratch_.write("turbine.kmf", text);
        opened_ = open_model(scratch_.path(), "turbine.kmf");
    }
    multibody::multibody_model& model() { return *opened_.model; }
    multibody::analysis_settings& settings() { return opened_.settings; }

private:
    k2test::scratch_dir scratch_;
    opened_model opened_;
};

struct translation_result {
    std::unique_ptr<linear_model> model;
    std::vector<std::string> log;
};

inline translation_result translate(multibody::multibody_model& model, multibody::analysis_settings& settings,
                                    const operational_point_table& points = {},
                                    const translation_services& services = {}) {
    numerics::log_capture capture;
    translation_result result;
    result.model = velk2_model_translation(model, points, settings, services);
    result.log = capture.lines();
    return result;
}

// An operational point table of (wind speed, pitch [rad], rotor speed) rows.
inline operational_point_table point_table(const std::vector<std::array<double, 3>>& rows) {
    operational_point_table table;
    table.count = static_cast<int>(rows.size());
    table.points.resize(3, static_cast<Eigen::Index>(rows.size()));
    for (std::size_t p = 0; p < rows.size(); ++p) {
        for (int r = 0; r < 3; ++r) table.points(r, static_cast<Eigen::Index>(p)) = rows[p][static_cast<std::size_t>(r)];
    }
    return table;
}

}  // namespace computation::testing
