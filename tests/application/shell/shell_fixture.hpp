#pragma once
// A program with recording fakes and the fixture turbine, for the tests of
// the commands that open a model and compute on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "application/shell/dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "fake_ui.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace k2test {

namespace fs = std::filesystem;

inline constexpr const char* banner = "Korvalin2 (Version 2.15 revision dev0.78ed812) [IA-32]";
inline const fs::path linear_model_fixtures = fixtures_dir() / "linear_model";
inline const fs::path example_dir = fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw";

inline std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The numbers of a line of a plain-text result file, read as a reader would.
inline std::vector<double> numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    return values;
}

inline std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The fixture turbine in a folder of the scratch folder, with an
// operational-data file of two points named in its korvalin2 block; `edit`
// changes the model text, `sections` replaces the section data file.
inline fs::path write_fixture_turbine(const scratch_dir& dir, const std::string& folder,
                                      const std::function<std::string(std::string)>& edit = {},
                                      const std::string& sections = {}) {
    for (const char* name : {"blade.ae", "blade.pc"}) {
        dir.write(folder + "/" + name, read_file(linear_model_fixtures / name));
    }
    dir.write(folder + "/sections_st.dat",
              sections.empty() ? read_file(linear_model_fixtures / "sections_st.dat") : sections);
    dir.write(folder + "/ops.dat", "2\n 6.0 0.0 10.0\n 10.0 2.0 12.0\n");
    std::string text = replace_once(read_file(linear_model_fixtures / "turbine.kmf"), "end korvalin2 ;",
                                    "  operational_data_filename ./ops.dat ;\nend korvalin2 ;");
    if (edit) text = edit(std::move(text));
    return dir.write(folder + "/turbine.kmf", text);
}

// The example copied into `folder` of the scratch folder, with an
// operational-data file of two of its points (below and above rated), so that
// every command on it stays short. Returns the copy's folder.
inline fs::path write_two_point_example(const scratch_dir& dir, const std::string& folder) {
    const fs::path to_folder = dir.path() / folder;
    fs::create_directories(to_folder);
    for (const auto& entry : fs::recursive_directory_iterator(example_dir)) {
        const fs::path to = to_folder / fs::relative(entry.path(), example_dir);
        if (entry.is_directory()) {
            fs::create_directories(to);
        } else {
            fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
        }
    }
    dir.write(folder + "/operational_data.opt", "2 wind speed [m/s], pitch [deg], rotor speed [rpm]\n"
                                                "  8.0   0.000   9.206\n"
                                                " 16.0  12.060  12.100\n");
    return to_folder;
}

// The program after start-up, its main window and dialogs faked.
class shell_fixture : public ::testing::Test {
protected:
    shell_fixture() {
        state.run.main_window = &window;
        state.run.version_text = banner;
        window.enable_menu_item(application::cmd_open_model, application::menu_state::enabled);
        window.set_title(banner);
    }
    ~shell_fixture() override {
        application::stop_worker(state.run);
        numerics::detach_log_file();
    }

    void open(const fs::path& file) {
        files.result = {true, file.string(), 0};
        shell.on_command(application::cmd_open_model);
    }

    // The fixture turbine written into `folder` and opened, translated into
    // its linear model; the boxes of the open are cleared.
    void open_fixture_turbine(const std::string& folder = "m") {
        open(write_fixture_turbine(scratch, folder));
        ASSERT_NE(state.model, nullptr);
        ASSERT_NE(state.model->linear, nullptr);
        messages.boxes.clear();
    }

    // Entire turbine structural modes, its dialog answered with the highest
    // rotor speed [rpm], the number of points and of modes; the run waited
    // for, the dialog answer removed again.
    void run_turbine_structural(const std::string& rpm, const std::string& points, const std::string& modes) {
        dialogs.on_idle = [this, rpm, points, modes](fake_dialog_window& d, application::dialog_procedure& p) {
            if (dialogs.templates.back().name != "101") return;
            d.set_item_text(application::dlg::highest_rotor_speed, rpm);
            d.set_item_text(application::dlg::campbell_points, points);
            d.set_item_text(application::dlg::campbell_modes, modes);
            p.on_command(d, application::id_ok, application::notify_clicked);
        };
        shell.on_command(30016);
        application::stop_worker(state.run);
        dialogs.on_idle = {};
    }

    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const auto& box : messages.boxes) texts.push_back(box.text);
        return texts;
    }

    // Command `id` run to its end (a computation's worker joined); it must
    // show no box.
    void command(int id) {
        shell.on_command(id);
        application::stop_worker(state.run);
        EXPECT_TRUE(messages.boxes.empty()) << id << ": " << ::testing::PrintToString(box_texts());
        messages.boxes.clear();
    }

    // Each result-file command writing below a folder that is a file (no
    // user, root included, can write there): the writer's line, then the box.
    void expect_unwritable_results_box(std::initializer_list<int> commands) {
        const fs::path blocked = scratch.write("blocked", "a file\n");
        for (const int id : commands) {
            SCOPED_TRACE(id);
            messages.boxes.clear();
            numerics::log_capture capture;
            files.result = {true, (blocked / "results.dat").string(), 0};
            shell.on_command(id);
            EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in saving results. Please see log-file!"});
            EXPECT_TRUE(capture.contains("*** ERROR *** Error writing file: "))
                << ::testing::PrintToString(capture.lines());
        }
    }

    cwd_guard cwd;
    scratch_dir scratch;
    application::program_state state;
    fake_window window;
    fake_messages messages;
    fake_files files;
    fake_dialogs dialogs{window};
    application::program shell{state, {nullptr, &messages, &files, &dialogs}};
};

}  // namespace k2test
