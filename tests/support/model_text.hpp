#pragma once
// Opens a model written in the test: the text is the master file of a fresh
// scratch folder, the named fixture files are copied next to it, and the
// model is read and started up the way the shell opens a model. The log is
// captured; a model_error fails the open, and its reason is logged as the
// shell's catcher logs it (when the thrower logged no error line for it).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "multibody/command/analysis_settings.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "multibody/model/multibody_model.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/test_support.hpp"

namespace k2test {

struct opened_model {
    std::unique_ptr<multibody::multibody_model> model = std::make_unique<multibody::multibody_model>();
    std::vector<std::string> log;
    bool failed = false;
    long long logged_error_lines = 0;  // carried by the model_error of a failed open
};

inline opened_model open_model_text(std::string_view text, const std::vector<std::filesystem::path>& files = {}) {
    opened_model result;
    scratch_dir dir;
    for (const auto& file : files) std::filesystem::copy_file(file, dir.path() / file.filename());
    dir.write("m.kmf", text);
    cwd_guard cwd(dir.path());
    numerics::log_capture capture;
    multibody::analysis_settings settings;
    try {
        multibody::open_main_command_file(*result.model, settings, "m.kmf", "korvalin2 test");
        multibody::init_model(*result.model);
    } catch (const numerics::model_error& e) {
        result.failed = true;
        result.logged_error_lines = e.logged_error_lines();
        numerics::log_refusal(e);
    }
    result.log = capture.lines();
    return result;
}

}  // namespace k2test

namespace k2test {

// The simulation block with its newmark sub-block.
inline std::string newmark_text(double beta, double gamma, double deltat, int symmetry = 1) {
    return "begin simulation ;\n  time_stop 100.0 ;\n  begin newmark ;\n    beta " + std::to_string(beta) +
           " ;\n    gamma " + std::to_string(gamma) + " ;\n    deltat " + std::to_string(deltat) +
           " ;\n    symmetry " + std::to_string(symmetry) + " ;\n  end newmark ;\nend simulation ;\n";
}

// One straight main body along its z axis of `elements` uniform elements,
// `length` long, with set `set` of beam_st.dat; `extra` holds further main
// body commands (damping, gravity).
inline std::string beam_text(const std::string& name, int elements, double length, int set,
                             const std::string& extra = "") {
    return "  begin main_body ;\n    name " + name + " ;\n    type timoschenko ;\n    nbodies 1 ;\n" +
           "    node_distribution uniform " + std::to_string(elements + 1) + " ;\n" + extra +
           "    begin timoschenko_input ;\n      filename beam_st.dat ;\n      set 1 " + std::to_string(set) +
           " ;\n    end timoschenko_input ;\n    begin c2_def ;\n      nsec 2 ;\n      sec 1 0.0 0.0 0.0 0.0 ;\n" +
           "      sec 2 0.0 0.0 " + std::to_string(length) + " 0.0 ;\n    end c2_def ;\n  end main_body ;\n";
}

inline std::filesystem::path beam_sections() { return fixtures_dir() / "timestep" / "beam_st.dat"; }

}  // namespace k2test
