// The places that cut the tab (or the line end) a name or a typed field may
// carry after it: each gives with it what it gives without it, and logs the
// same lines. A name read from a model file never carries a tab (the command
// reader splits words at tabs), so each place is reached directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../computation/model/translation_fixture.hpp"
#include "application/shell/dialogs.hpp"
#include "application/shell/operational_data.hpp"
#include "application/shell/run_control.hpp"
#include "multibody/aero/dynstall_parameters.hpp"
#include "multibody/aero/flap_data.hpp"
#include "multibody/body/timoshenko_input.hpp"
#include "numerics/file_units.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

struct cutting_place {
    const char* name;
    std::string text;    // the name or field as it is meant
    std::string after;   // what follows it where it comes from
    // What the place gives for the text (a value, a path, whether it was
    // found, the reason it refused); the lines it logs are compared too.
    std::function<std::string(const std::string&)> run;
};

std::string refusal_of(const std::function<void()>& step) {
    try {
        step();
    } catch (const numerics::model_error& e) {
        return std::string("refused: ") + e.what();
    }
    return "read";
}

const std::string force_plugin = (k2test::plugin_dir() / "k2_force_plugin.dll").string();

const std::vector<cutting_place> places = {
    {"section file name", "absent_st.dat", "\t",
     [](const std::string& name) {
         multibody::timoshenko_input_type input;
         input.filename = name;
         input.main_set = 1;
         input.subset = 1;
         return refusal_of([&] { multibody::read_timoshenko_file(input); });
     }},
    {"flap file name", "absent_flap.dat", "\r",
     [](const std::string& name) {
         multibody::flap_section_type flap;
         return std::string(multibody::read_flap_data_file(name, flap) ? "read" : "not read");
     }},
    {"operational-data file name", "absent.opt", "\t",
     [](const std::string& name) {
         computation::operational_point_table table;
         application::run_control run;
         multibody::analysis_settings settings;
         application::read_operational_data_file(name, table, run, settings);
         return std::string(run.error.load() ? "failed" : "read");
     }},
    // A name ending in ".dll" is tried as the plug-in's ".so" too.
    {"plug-in file name", force_plugin, "\t",
     [](const std::string& name) {
         void* handle = numerics::load_dll(name);
         const bool loaded = handle != nullptr;
         numerics::unload_dll(handle);
         return std::string(loaded ? "loaded" : "not loaded");
     }},
    {"plug-in procedure name", "init", "\t",
     [](const std::string& name) {
         void* handle = numerics::load_dll(force_plugin);
         const bool found = numerics::get_dll_procedure(handle, name) != nullptr;
         numerics::unload_dll(handle);
         return std::string(found ? "found" : "not found");
     }},
    {"path", "dir/file.dat", "\t",
     [](const std::string& name) {
         const k2test::scratch_dir dir;
         const k2test::cwd_guard cwd(dir.path());
         dir.write("dir/file.dat", "1\n");
         const auto path = numerics::resolve_input_path(name);
         return path ? fs::relative(*path, dir.path()).string() : std::string("none");
     }},
    {"sensor name", "shaft_rot", "\t",
     [](const std::string& name) {
         computation::testing::fixture_turbine turbine;
         auto& sensors = turbine.model().korvalin2.output_sensors;
         sensors.bearing_outputs.resize(1);
         sensors.bearing_output_count = 1;
         auto& sensor = sensors.bearing_outputs[0];
         sensor.sensor_number = 1;
         sensor.multiblade_form = "no";
         sensor.bearing_name = name;
         sensor.units_code = 2;
         sensor.component = 2;
         const auto result = computation::testing::translate(turbine.model(), turbine.settings());
         return std::string(result.model != nullptr ? "translated" : "refused");
     }},
    {"typed dialog field", "8.5", "\t",
     [](const std::string& text) {
         const auto value = application::read_real_field(text, 0.0);
         return value ? numerics::log_value(*value) : std::string("no number");
     }},
};

TEST(trailing_blanks, every_place_that_cuts_them_gives_and_logs_the_same_with_them) {
    for (const cutting_place& place : places) {
        SCOPED_TRACE(place.name);
        const auto run = [&](const std::string& text) {
            numerics::log_capture capture;
            const std::string outcome = place.run(text);
            return std::make_pair(outcome, capture.lines());
        };
        const auto plain = run(place.text);
        const auto with_blank = run(place.text + place.after);
        EXPECT_EQ(with_blank.first, plain.first);
        EXPECT_EQ(with_blank.second, plain.second);
    }
}

}  // namespace
