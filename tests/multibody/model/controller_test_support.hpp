#pragma once
// Helpers of the controller tests: the test plug-in, a dll block read into a
// model, a run of the per-step calls on a clock the test advances, and the
// small model of the fixtures with text added.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/plugins/k2_controller_plugin.hpp"
#include "multibody/model/controller_dlls.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "multibody/wind/wind_model.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "support/command_text.hpp"
#include "support/test_support.hpp"

namespace k2test {

inline std::string controller_plugin_path() { return (plugin_dir() / "k2_controller_plugin.so").string(); }

// The plug-in's records (the loaded copy the model binds), reset.
struct controller_plugin {
    void* handle = nullptr;
    k2_controller_calls* calls = nullptr;
    k2_controller_setup* setup = nullptr;
    controller_plugin() {
        handle = numerics::load_dll(controller_plugin_path());
        EXPECT_NE(handle, nullptr);
        reinterpret_cast<void (*)()>(numerics::get_dll_procedure(handle, "k2_controller_plugin_reset"))();
        calls = reinterpret_cast<k2_controller_calls* (*)()>(
            numerics::get_dll_procedure(handle, "k2_controller_plugin_calls"))();
        setup = reinterpret_cast<k2_controller_setup* (*)()>(
            numerics::get_dll_procedure(handle, "k2_controller_plugin_setup"))();
    }
    ~controller_plugin() { numerics::unload_dll(handle); }
    controller_plugin(const controller_plugin&) = delete;
    controller_plugin& operator=(const controller_plugin&) = delete;
};

// Reads `text` (the lines after "begin dll ;") into the model's dll list.
struct dll_read {
    std::vector<std::string> log;
    bool file_goes_on = true;
    bool stopped = false;  // a model_error ended the reading
    std::string next_word;
};
inline dll_read read_dll_text(multibody::multibody_model& model, const std::string& text) {
    dll_read result;
    command_text file(text, "m.kmf");
    {
        numerics::log_capture capture;
        try {
            result.file_goes_on = multibody::read_dll_block(file.current, model);
        } catch (const numerics::model_error&) {
            result.stopped = true;
        }
        result.log = capture.lines();
    }
    if (result.file_goes_on && !result.stopped) result.next_word = file.next_first_word();
    return result;
}

// The quoted path of the test plug-in, for a filename line.
inline std::string quoted_plugin() { return k2test::joined({"'", controller_plugin_path(), "'"}); }

// The per-step calls at output step k of a clock with the model's time step.
struct dll_run {
    multibody::multibody_model& model;
    multibody::wind_clock clock;
    multibody::output_context output;
    explicit dll_run(multibody::multibody_model& m) : model(m), output(clock, m.outputs) {
        clock.time_step = m.global_time_step;
        output.dlls = &m.dlls;
        output.wind = &m.wind;
    }
    void step(int k, bool step_flag = true) {
        clock.time = k * clock.time_step;
        multibody::update_dlls(output, model, step_flag);
    }
};

// The small model of the fixtures in a scratch folder, with `extra` blocks
// before its final "exit".
struct small_model {
    scratch_dir dir;
    std::string text;
    small_model() {
        const std::filesystem::path src = fixtures_dir() / "model_init";
        for (const char* name : {"cantilever_st.dat", "small.ae", "small.pc"})
            std::filesystem::copy_file(src / name, dir.path() / name);
        text = read_file(src / "small.kmf");
    }
    void add(const std::string& extra) {
        const auto at = text.rfind("exit ;");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, extra);
    }
    void replace(const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    // Opens the model the way the shell does; false when a model_error ended it.
    bool open(multibody::multibody_model& model, std::vector<std::string>* log = nullptr) {
        dir.write("small.kmf", text);
        cwd_guard cwd(dir.path());
        numerics::log_capture capture;
        multibody::analysis_settings settings;
        bool ok = true;
        try {
            multibody::open_main_command_file(model, settings, "small.kmf", "korvalin2 test");
            multibody::init_model(model);
        } catch (const numerics::model_error&) {
            ok = false;
        }
        if (log != nullptr) *log = capture.lines();
        return ok;
    }
};

}  // namespace k2test
