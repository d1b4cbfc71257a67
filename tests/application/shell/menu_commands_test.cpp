#include "application/shell/menu_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "application/shell/dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "shell_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace application;

const std::vector<int> structural_result_items = {30024, 30031, 30029, 30108, 30027, 30107, 30028, 30079, 30095};

class menu_commands_test : public k2test::shell_fixture {
protected:
    // The fixture turbine is open; dialog 101 is answered with the given
    // fields, the progress dialog is left alone or cancelled.
    void open_turbine() {
        open_fixture_turbine();
    }

    void answer_campbell(std::string rpm, std::string points, std::string modes, bool cancel_progress = false) {
        dialogs.on_idle = [=, this](k2test::fake_dialog_window& d, dialog_procedure& p) {
            const std::string name = dialogs.templates.back().name;
            if (name == "101") {
                d.set_item_text(dlg::highest_rotor_speed, rpm);
                d.set_item_text(dlg::campbell_points, points);
                d.set_item_text(dlg::campbell_modes, modes);
                p.on_command(d, id_ok, notify_clicked);
            } else if (name == "113" && cancel_progress) {
                p.on_command(d, id_cancel, notify_clicked);
            } else if (name == "131") {
                d.set_item_text(dlg::nmodes, modes);
                p.on_command(d, id_ok, notify_clicked);
            }
        };
    }

    void expect_items(const std::vector<int>& ids, menu_state expected) const {
        for (const int id : ids) EXPECT_EQ(window.menu_item_state(id), expected) << id;
    }
};

// Operational data of 0 points: the open logs it and shows its box, the
// model opens, and the steady state (which enables the other
// computations at the points) is greyed after the open; a command reached
// anyway, say through an item that a previous model's run left enabled,
// refuses with its box before any dialog or chooser, and the structural run
// offers nothing versus wind speed.
TEST_F(menu_commands_test, operational_data_without_points_leave_nothing_to_compute_at) {
    const auto model = k2test::write_fixture_turbine(scratch, "m");
    scratch.write("m/ops.dat", "0\n");
    open(model);
    ASSERT_NE(state.model, nullptr);
    EXPECT_NE(k2test::read_file(scratch.path() / "m" / "turbine.log")
                  .find(" *** ERROR *** Operational data file ./ops.dat holds no operational points\n"),
              std::string::npos);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in opening the operational data file. Please see log file."});
    messages.boxes.clear();
    expect_items({30033, 30055}, menu_state::greyed);
    files.requests.clear();  // the open's own chooser

    const std::string transfer = "Error in computing transfer functions. Please see log-file!";
    const std::vector<std::pair<int, std::string>> commands = {
        {30033, "Error in computing steady state. Please see log-file!"},
        {30045, "Error in computing stability properties. Please see log-file!"},
        {30046, "Error in computing stability properties. Please see log-file!"},
        {30069, "Error in computing closed loop properties. Please see log-file!"},
        {30070, transfer},
        {30071, transfer},
        {30097, transfer},
        {30074, "Error in saving system matrices. Please see log-file!"},
        {30098, "Error in saving controller matrices. Please see log-file!"},
        {30067, "Error in computing controller input parameters. Please see log-file!"},
    };
    numerics::log_capture capture;
    for (const auto& [id, text] : commands) {
        SCOPED_TRACE(id);
        messages.boxes.clear();
        shell.on_command(id);
        EXPECT_EQ(box_texts(), std::vector<std::string>{text});
    }
    EXPECT_TRUE(dialogs.templates.empty());
    EXPECT_TRUE(files.requests.empty());
    EXPECT_EQ(capture.count("*** ERROR *** The operational data hold no points"), static_cast<int>(commands.size()));

    // The structural run's dialog: versus rotor speed only, even after a
    // run versus wind speed.
    state.run.versus_wind = true;
    bool versus_wind_usable = true;
    dialogs.on_idle = [&](k2test::fake_dialog_window& d, dialog_procedure& p) {
        if (dialogs.templates.back().name != "101") return;
        const auto enabled = d.enabled_items.find(dlg::versus_wind_speed);
        versus_wind_usable = (enabled != d.enabled_items.end() && enabled->second) ||
                             d.item_checked(dlg::versus_wind_speed);
        p.on_command(d, id_cancel, notify_clicked);
    };
    shell.on_command(30016);
    EXPECT_FALSE(versus_wind_usable);
}

TEST_F(menu_commands_test, finished_structural_run_enables_its_results_and_shows_the_campbell_diagram) {
    open_turbine();
    window.enable_menu_item(30109, menu_state::enabled);
    window.enable_menu_item(30106, menu_state::enabled);
    answer_campbell("600", "3", "4");
    shell.on_command(30016);

    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.run.result_point_count, 3);
    expect_items(structural_result_items, menu_state::enabled);
    expect_items({30109, 30106}, menu_state::greyed);
    expect_items({30018, 30020, 30023, 30030}, menu_state::enabled);
    EXPECT_TRUE(state.plot.campbell);
    EXPECT_TRUE(window.menu_item_checked(30024));
    const auto& modal = state.model->modal;
    ASSERT_EQ(modal.point_count, 3);
    ASSERT_EQ(modal.mode_count, 4);
    // Rotor speeds 0, 300 and 600 rpm. The free shaft bearing lets the rotor
    // turn as a rigid body: one mode of zero frequency at every speed, the
    // elastic modes above it.
    EXPECT_NEAR(modal.modal_points(0, 2), 600.0 * 3.141592653589793 / 30.0, 1e-9);
    for (int k = 0; k < 3; ++k) {
        std::vector<double> f(modal.modal_frequencies.col(k).data(), modal.modal_frequencies.col(k).data() + 4);
        std::sort(f.begin(), f.end());
        EXPECT_NEAR(f[0], 0.0, 1e-6) << "point " << k + 1;
        EXPECT_GT(f[1], 0.01) << "point " << k + 1;
    }
}

TEST_F(menu_commands_test, isolated_blade_run_leaves_the_video_item_alone) {
    open_turbine();
    answer_campbell("0", "1", "3");
    shell.on_command(30050);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    expect_items({30024, 30031, 30029, 30108, 30027, 30107, 30028, 30095}, menu_state::enabled);
    EXPECT_NE(window.menu_item_state(30079), menu_state::enabled);
    EXPECT_TRUE(state.model->modal.blade_only);
}

TEST_F(menu_commands_test, cancelled_run_greys_its_results_and_unchecks_the_diagram) {
    open_turbine();
    answer_campbell("600", "99", "3", true);
    shell.on_command(30016);
    stop_worker(state.run);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    expect_items(structural_result_items, menu_state::greyed);
    EXPECT_FALSE(state.plot.campbell);
    EXPECT_FALSE(window.menu_item_checked(30024));
}

TEST_F(menu_commands_test, cancelled_dialog_changes_nothing) {
    open_turbine();
    const auto before = window.states;
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) { p.on_command(d, id_cancel, notify_clicked); };
    shell.on_command(30016);
    EXPECT_EQ(window.states, before);
    EXPECT_EQ(dialogs.templates.size(), 1u);
}

TEST_F(menu_commands_test, set_number_of_modes_stores_the_run_again_without_solving) {
    open_turbine();
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    const Eigen::MatrixXd four = state.model->modal.modal_frequencies;

    answer_campbell("", "", "2");
    shell.on_command(30108);
    const auto& modal = state.model->modal;
    ASSERT_EQ(modal.modal_frequencies.rows(), 2);
    ASSERT_EQ(modal.modal_frequencies.cols(), 3);
    EXPECT_EQ(modal.modal_frequencies, four.topRows(2)) << "the same tracked modes, fewer of them";
    EXPECT_NEAR(modal.modal_points(0, 2), 600.0 * 3.141592653589793 / 30.0, 1e-9);
}

// More modes than the run kept (its reduced coordinates) are refused with a
// box and a log line while the dialog stays open: Cancel after it leaves the
// setting and the results, and the next run is not stopped by a count it
// never asked for.
TEST_F(menu_commands_test, set_number_of_modes_refuses_more_modes_than_the_run_kept) {
    open_turbine();
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    const Eigen::MatrixXd four = state.model->modal.modal_frequencies;
    const int kept = state.model->eigensolutions.run_nphis;

    // Counts below 1 are the count field's own refusal (its message, the
    // dialog kept open); here the count is a valid number the run did not keep.
    for (const std::string& count : {std::to_string(kept + 1), std::to_string(kept + 7)}) {
        int presses = 0;
        dialogs.on_idle = [&](k2test::fake_dialog_window& d, dialog_procedure& p) {
            d.set_item_text(dlg::nmodes, count);
            p.on_command(d, presses++ == 0 ? id_ok : id_cancel, notify_clicked);
        };
        numerics::log_capture log;
        shell.on_command(30108);
        EXPECT_EQ(presses, 2) << "the dialog stays open after the box";
        EXPECT_EQ(box_texts(), std::vector<std::string>{"The number of modes must be a whole number from 1 to " +
                                                        std::to_string(kept) + "."});
        EXPECT_TRUE(log.contains("*** ERROR *** The results hold at most " + std::to_string(kept) + " modes: " +
                                 count + " cannot be shown"));
        messages.boxes.clear();
        EXPECT_EQ(state.settings.structural_mode_count, 4) << count;
        EXPECT_EQ(state.model->modal.modal_frequencies, four) << count;
    }
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());

    // All the run kept is allowed.
    answer_campbell("", "", std::to_string(kept));
    shell.on_command(30108);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.model->modal.modal_frequencies.rows(), kept);
}

// Locking the tower changes the reduced coordinates: the held reference
// modes and the store of the last run are of the old size. Storing that run
// again is refused with the log line and the box, and the results stay.
TEST_F(menu_commands_test, lock_dofs_retires_the_modes_of_the_old_degrees_of_freedom) {
    open_turbine();
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    computation::eigensolution_store& store = state.model->eigensolutions;
    store.turbine_reference_valid = store.blade_reference_valid = true;
    const Eigen::MatrixXd frequencies = state.model->modal.modal_frequencies;
    const int nphis = state.model->linear->dimensions.nphis;

    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        d.check_item(dlg::rigid_ground, true);
        p.on_command(d, id_ok, notify_clicked);
    };
    shell.on_command(30075);
    ASSERT_LT(state.model->linear->dimensions.nphis, nphis);
    EXPECT_FALSE(store.turbine_reference_valid);
    EXPECT_FALSE(store.blade_reference_valid);
    expect_items({30108, 30109}, menu_state::greyed);

    numerics::log_capture log;
    answer_campbell("", "", "2");
    shell.on_command(30108);
    EXPECT_TRUE(log.contains(" ERROR: The stored modes do not match the degrees of freedom of the model."));
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing modal properties. Please see log-file!"});
    EXPECT_EQ(state.model->modal.modal_frequencies, frequencies);
}

// The structural "Set number of modes" stores the structural run again: when
// the store holds another run's eigensolutions, or the structural results
// shown came from a file, it refuses with its line and box before its
// dialog; a cancelled dialog changes nothing, the analysis type included.
TEST_F(menu_commands_test, set_number_of_modes_refuses_eigensolutions_of_another_kind_and_a_cancel_changes_nothing) {
    open_turbine();
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    const Eigen::MatrixXd frequencies = state.model->modal.modal_frequencies;

    // Cancelled: the count, the analysis type and the results stay.
    state.run.analysis_type = "AEROELASTIC";
    dialogs.templates.clear();
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        d.set_item_text(dlg::nmodes, "2");
        p.on_command(d, id_cancel, notify_clicked);
    };
    shell.on_command(30108);
    ASSERT_EQ(dialogs.templates.size(), 1u);
    EXPECT_EQ(dialogs.dialog.item_text(dlg::nmodes), "2");
    EXPECT_EQ(state.run.analysis_type, "AEROELASTIC");
    EXPECT_EQ(state.settings.structural_mode_count, 4);
    EXPECT_EQ(state.model->modal.modal_frequencies, frequencies);

    // The store as a stability run leaves it.
    state.model->eigensolutions_analysis = "AEROELASTIC";
    numerics::log_capture log;
    dialogs.templates.clear();
    answer_campbell("", "", "2");
    shell.on_command(30108);
    EXPECT_TRUE(dialogs.templates.empty()) << "no dialog";
    EXPECT_TRUE(log.contains("*** ERROR *** The stored eigensolutions are not those of the structural results shown"));
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing modal properties. Please see log-file!"});
    EXPECT_EQ(state.run.analysis_type, "AEROELASTIC");
    EXPECT_EQ(state.settings.structural_mode_count, 4);
    EXPECT_EQ(state.model->modal.modal_frequencies, frequencies);
    messages.boxes.clear();

    // Results read from a file are not the store's.
    state.model->eigensolutions_analysis = "STRUCTURAL";
    const auto kmd = scratch.path() / "m" / "modes.kmd";
    files.result = {true, kmd.string(), 0};
    shell.on_command(30029);
    shell.on_command(30025);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    dialogs.templates.clear();
    shell.on_command(30108);
    EXPECT_TRUE(dialogs.templates.empty());
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing modal properties. Please see log-file!"});
    EXPECT_EQ(state.model->modal.modal_frequencies, frequencies);

    // A new run's store is stored again.
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    messages.boxes.clear();
    answer_campbell("", "", "2");
    shell.on_command(30108);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.run.analysis_type, "STRUCTURAL");
    EXPECT_EQ(state.model->modal.modal_frequencies.rows(), 2);
}

TEST_F(menu_commands_test, diagram_items_select_one_diagram_and_drive_the_harmonic_items) {
    open_turbine();
    shell.on_command(30031);
    EXPECT_TRUE(state.plot.damping);
    EXPECT_TRUE(window.menu_item_checked(30031));
    expect_items({30018, 30020, 30023, 30030}, menu_state::greyed);

    shell.on_command(30024);
    EXPECT_TRUE(state.plot.campbell);
    EXPECT_FALSE(state.plot.damping) << "selecting one diagram clears the others";
    EXPECT_FALSE(window.menu_item_checked(30031));
    expect_items({30018, 30020, 30023, 30030}, menu_state::enabled);

    shell.on_command(30020);
    EXPECT_TRUE(state.plot.harmonics[1]);
    EXPECT_TRUE(window.menu_item_checked(30020));
    state.plot.autoscale = false;
    shell.on_command(30020);
    EXPECT_FALSE(state.plot.harmonics[1]);
    EXPECT_FALSE(state.plot.autoscale) << "harmonic lines keep the zoom";

    shell.on_command(30024);
    EXPECT_FALSE(state.plot.campbell);
    EXPECT_TRUE(state.plot.autoscale);
    expect_items({30018, 30020, 30023, 30030}, menu_state::greyed);
}

TEST_F(menu_commands_test, locking_every_substructure_leaves_no_structural_dof) {
    // The turbine without bearings: rigid substructures leave nothing to move.
    open(k2test::write_fixture_turbine(scratch, "fixed", [](std::string text) {
        text = k2test::replace_once(std::move(text), "begin bearing1 ;\n      name  shaft_rot ;", "begin fix1 ;");
        text = k2test::replace_once(std::move(text), "      bearing_vector 2 0.0 0.0 -1.0 ;\n    end bearing1 ;", "    end fix1 ;");
        for (const char* blade : {"pitch1", "pitch2", "pitch3"}) {
            text = k2test::replace_once(std::move(text), std::string("begin bearing2 ;\n      name  ") + blade + " ;",
                                        "begin fix1 ;");
            text = k2test::replace_once(std::move(text), "      bearing_vector 2 0.0 0.0 -1.0 ;\n    end bearing2 ;",
                                        "    end fix1 ;");
        }
        return text;
    }));
    ASSERT_NE(state.model, nullptr);
    ASSERT_NE(state.model->linear, nullptr);
    messages.boxes.clear();
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        for (const int id : {dlg::rigid_ground, dlg::rigid_axisym, dlg::rigid_rotor}) d.check_item(id, true);
        p.on_command(d, id_ok, notify_clicked);
    };
    numerics::log_capture capture;
    shell.on_command(30075);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "There are no structural DOFs left.");
    EXPECT_EQ(messages.boxes[0].caption, "Please unlock a substructure");
    expect_items({30050, 30046}, menu_state::greyed);

    messages.boxes.clear();
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        for (const int id : {dlg::rigid_ground, dlg::rigid_axisym, dlg::rigid_rotor}) d.check_item(id, false);
        p.on_command(d, id_ok, notify_clicked);
    };
    shell.on_command(30075);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(window.menu_item_state(30050), menu_state::enabled);
}

TEST_F(menu_commands_test, structural_results_saved_and_opened_again_in_the_same_model_only) {
    namespace fs = std::filesystem;
    open_turbine();
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    const Eigen::MatrixXd frequencies = state.model->modal.modal_frequencies;
    const fs::path kmd = scratch.path() / "m" / "modes.kmd";
    const fs::path cmb = scratch.path() / "m" / "modes.cmb";
    files.result = {true, kmd.string(), 0};
    shell.on_command(30029);
    files.result = {true, cmb.string(), 0};
    shell.on_command(30027);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    ASSERT_TRUE(fs::exists(kmd));
    EXPECT_EQ(k2test::read_lines(cmb).size(), 4u) << "a header and one line per point";

    // Opening the model again drops its results; the file brings them back.
    open(scratch.path() / "m" / "turbine.kmf");
    ASSERT_NE(state.model, nullptr);
    EXPECT_EQ(state.model->modal.point_count, 0);
    EXPECT_EQ(window.menu_item_state(30027), menu_state::greyed);
    files.result = {true, kmd.string(), 0};
    shell.on_command(30025);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.model->modal.modal_frequencies, frequencies);
    EXPECT_TRUE(state.plot.campbell);
    expect_items({30024, 30031, 30027, 30028}, menu_state::enabled);

    // A model of other DOFs: the file does not fit it.
    open(k2test::write_fixture_turbine(scratch, "other", [](std::string text) {
        return k2test::replace_once(std::move(text), "node_distribution uniform 5 ;", "node_distribution uniform 6 ;");
    }));
    ASSERT_NE(state.model, nullptr);
    messages.boxes.clear();
    files.result = {true, kmd.string(), 0};
    shell.on_command(30025);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Model mismatch - Number of DOFS"});
    EXPECT_EQ(state.model->modal.point_count, 0);
}

// Every ordered pair of the commands, each once: an Euler circuit of the
// complete directed graph with loops on n commands (n * n + 1 steps).
std::vector<int> every_ordered_pair(int n) {
    std::vector<int> next(static_cast<std::size_t>(n), 0);
    std::vector<int> stack{0};
    std::vector<int> circuit;
    while (!stack.empty()) {
        const int v = stack.back();
        int& out = next[static_cast<std::size_t>(v)];
        if (out < n) {
            stack.push_back(out++);
        } else {
            circuit.push_back(v);
            stack.pop_back();
        }
    }
    return circuit;
}

// A run cancelled while its first point is under way, and right after it
// another run or a command that changes the model, its flags or its
// settings: the cancelled worker is joined before anything it uses changes.
// Built with ThreadSanitizer (scripts/test-threads) this reports any access
// that is not ordered; under AddressSanitizer, any use of what the next
// command freed.
TEST_F(menu_commands_test, each_run_started_right_after_cancelling_another_finds_the_model_sound) {
    struct command {
        int id;
        const char* name;
    };
    // Every start routine, and the flags its variants set (isolated blade,
    // closed loop, all operational points).
    const std::vector<command> runs = {
        {30016, "structural modes"},   {30050, "structural modes of the blade"},
        {30033, "steady states"},      {30053, "optimal operation"},
        {30045, "stability"},          {30069, "closed-loop stability"},
        {30070, "transfer function"},  {30097, "transfer functions at all points"},
        {30074, "system matrices"},    {30067, "controller tuning"},
    };
    // Commands without a worker that change the model, its flags, its
    // settings or its results.
    const std::vector<command> changes = {
        {30075, "Lock DOFs"},
        {30039, "Save power"},
        {30108, "Set number of modes"},
        {30109, "Set number of modes of the aeroelastic results"},
        {30063, "Open model"},
    };

    open_turbine();
    const std::filesystem::path model_file = scratch.path() / "m" / "turbine.kmf";
    const std::filesystem::path output = scratch.path() / "m" / "out.dat";
    bool lock_tower = false;
    dialogs.on_idle = [&](k2test::fake_dialog_window& d, dialog_procedure& p) {
        const std::string name = dialogs.templates.back().name;
        if (name == "101") {
            d.set_item_text(dlg::highest_rotor_speed, "600");
            d.set_item_text(dlg::campbell_points, "2");
            d.set_item_text(dlg::campbell_modes, "3");
        } else if (name == "131") {
            d.set_item_text(dlg::nmodes, "2");
        } else if (name == "121") {
            d.set_item_text(dlg::opti_wind_points, "2");
        } else if (name == "128") {
            d.set_item_text(dlg::frf_points, "2");
        } else if (name == "130") {
            // The tower locked and unlocked in turn: the degrees of freedom change.
            lock_tower = !lock_tower;
            d.check_item(dlg::rigid_ground, lock_tower);
        } else if (name == "127") {
            d.selection = 0;
        } else if (name == "113") {
            // Cancel once the worker is inside its first point.
            if (d.titles.empty() && state.run.current_point.load() == 0) return;
            p.on_command(d, id_cancel, notify_clicked);
            return;
        }
        p.on_command(d, id_ok, notify_clicked);
    };
    const auto issue = [&](const command& c) {
        state.run.current_point = 0;
        files.result = {true, (c.id == cmd_open_model ? model_file : output).string(), 0};
        shell.on_command(c.id);
    };

    // Run after run: every ordered pair, each once.
    for (const int k : every_ordered_pair(static_cast<int>(runs.size()))) {
        SCOPED_TRACE(runs[static_cast<std::size_t>(k)].name);
        issue(runs[static_cast<std::size_t>(k)]);
    }
    // A change right after each cancelled run.
    for (const command& run : runs) {
        for (const command& change : changes) {
            SCOPED_TRACE(std::string(run.name) + ", then " + change.name);
            issue(run);
            issue(change);
        }
    }

    // The program goes on: a whole run gives its results.
    stop_worker(state.run);
    ASSERT_NE(state.model, nullptr);
    messages.boxes.clear();
    answer_campbell("600", "2", "3");
    shell.on_command(30016);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.model->modal.point_count, 2);
    expect_items(structural_result_items, menu_state::enabled);
}

TEST_F(menu_commands_test, computation_out_of_memory_shows_its_box_and_the_program_goes_on) {
    open_turbine();
    numerics::log_capture capture;
    bool diagram = false;
    computation_command command;
    command.diagram_command = 30024;
    command.diagram_flag = [&diagram]() -> bool& { return diagram; };
    command.start = [this] { start_worker(state.run, [] { throw std::bad_alloc(); }); };
    command.progress_range = 1;
    command.error_text = "Error in computing modal properties. Please see log-file!";
    EXPECT_EQ(run_computation(shell, command), 0);
    EXPECT_EQ(box_texts(), std::vector<std::string>{command.error_text});
    EXPECT_TRUE(capture.contains("*** ERROR *** Not enough memory for this computation"));

    messages.boxes.clear();
    answer_campbell("600", "2", "3");
    shell.on_command(30016);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.model->modal.point_count, 2);
}

TEST_F(menu_commands_test, a_cancelled_run_says_so_in_the_log) {
    open_turbine();
    numerics::log_capture capture;
    answer_campbell("600", "99", "3", true);
    shell.on_command(30016);
    stop_worker(state.run);
    EXPECT_TRUE(capture.contains(" ...cancelled"));
    EXPECT_FALSE(capture.contains("...done"));
}

TEST_F(menu_commands_test, modal_result_files_that_cannot_be_written_show_the_box) {
    open_turbine();
    answer_campbell("600", "2", "3");
    shell.on_command(30016);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    expect_unwritable_results_box({30027, 30028, 30029, 30107});
}

// Each count field of the computation dialogs given what is no count: its
// message, and no run starts.
TEST_F(menu_commands_test, damaged_counts_in_the_dialogs_get_their_message_and_no_run) {
    open_turbine();
    files.result = {true, (scratch.path() / "m" / "out.frf").string(), 0};
    struct field {
        int command;
        std::string dialog;
        int control;
        std::string message;
    };
    // The counts of "Set number of modes" are asked for only when the
    // store holds the eigensolutions of their kind: a structural run first.
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    // The runs' mode fields name the modes the open model can give, and
    // "Set number of modes" those the results hold (here the same): every
    // refused count, one above them too, gets that one bound.
    const int nphis = state.model->assembly->configuration(false).nphis;
    ASSERT_EQ(state.model->eigensolutions.run_nphis, nphis);
    const std::string model_modes = mode_bound_message(nphis);
    const std::vector<field> fields = {
        {30016, "101", dlg::campbell_points, point_count_message},
        {30016, "101", dlg::campbell_modes, model_modes},
        {30108, "131", dlg::nmodes, model_modes},
        {30109, "131", dlg::nmodes, model_modes},
        {30045, "112", dlg::aeroelastic_modes, model_modes},
        {30069, "129", dlg::ase_modes, model_modes},
        {30053, "121", dlg::opti_wind_points, point_count_message},
        {30070, "128", dlg::frf_points, point_count_message},
    };
    for (const field& f : fields) {
        std::vector<std::string> texts = {"-1", "0", "2147483647", "ten"};
        if (f.message == model_modes) texts.push_back(std::to_string(nphis + 1));
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::to_string(f.command) + " " + text);
            if (f.command == 30109) {
                // As if a stability run had filled the store and its results.
                state.model->eigensolutions_analysis = "AEROELASTIC";
                state.model->stability.point_count = state.model->eigensolutions.point_count;
            }
            messages.boxes.clear();
            dialogs.templates.clear();
            dialogs.on_idle = [&](k2test::fake_dialog_window& d, dialog_procedure& p) {
                const std::string name = dialogs.templates.back().name;
                if (name == "127") d.selection = 0;
                if (name != f.dialog) {
                    p.on_command(d, id_ok, notify_clicked);
                    return;
                }
                d.set_item_text(f.control, text);
                p.on_command(d, id_ok, notify_clicked);
                if (!d.ended) p.on_command(d, id_cancel, notify_clicked);
            };
            shell.on_command(f.command);
            EXPECT_EQ(box_texts(), std::vector<std::string>{f.message});
            for (const dialog_template& t : dialogs.templates) EXPECT_NE(t.name, "113") << "a run started";
            EXPECT_FALSE(state.run.worker.joinable());
        }
    }
}

// Structural results opened from a file hold no eigensolutions: "Set number
// of modes" is greyed over them, also right after the run that saved them,
// until the next structural run.
TEST_F(menu_commands_test, structural_results_opened_from_a_file_offer_no_set_number_of_modes) {
    open_turbine();
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    stop_worker(state.run);
    ASSERT_EQ(window.menu_item_state(30108), menu_state::enabled);
    const Eigen::MatrixXd frequencies = state.model->modal.modal_frequencies;
    files.result = {true, (scratch.path() / "m" / "modes.kmd").string(), 0};
    shell.on_command(30029);
    shell.on_command(30025);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.model->modal.modal_frequencies, frequencies);
    EXPECT_EQ(window.menu_item_state(30108), menu_state::greyed);
    expect_items({30024, 30031, 30027, 30028}, menu_state::enabled);

    shell.on_command(30016);
    stop_worker(state.run);
    EXPECT_EQ(window.menu_item_state(30108), menu_state::enabled);
}

// The structural runs of the entire turbine and of the isolated blade:
// after a run of 20 modes (all 13 of the blade), one mode more than the
// configuration has coordinates and 32767 modes are refused by the dialog,
// whose box names the bound; Cancel then leaves the results, the items, the
// diagram and the store as the run before left them.
TEST_F(menu_commands_test, mode_counts_the_model_cannot_give_are_refused_and_the_results_stay) {
    open_turbine();
    for (const int id : {30016, 30050}) {
        SCOPED_TRACE(id);
        const int bound = state.model->assembly->configuration(id == 30050).nphis;
        const int run_modes = std::min(bound, 20);
        answer_campbell("600", "3", std::to_string(run_modes));
        shell.on_command(id);
        ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
        ASSERT_EQ(state.model->modal.mode_count, run_modes);
        const auto states = window.states;
        const Eigen::MatrixXd frequencies = state.model->modal.modal_frequencies;
        const std::vector<Eigen::MatrixXd> shapes = state.model->modal.modal_shapes_re;
        const std::size_t vectors = state.model->eigensolutions.eigenvectors.size();
        const Eigen::Index rows = state.model->eigensolutions.rows();

        for (const int modes : {bound + 1, 32767}) {
            SCOPED_TRACE(modes);
            messages.boxes.clear();
            dialogs.templates.clear();
            dialogs.on_idle = [&](k2test::fake_dialog_window& d, dialog_procedure& p) {
                d.set_item_text(dlg::highest_rotor_speed, "600");
                d.set_item_text(dlg::campbell_points, "3");
                d.set_item_text(dlg::campbell_modes, std::to_string(modes));
                p.on_command(d, id_ok, notify_clicked);
                if (!d.ended) p.on_command(d, id_cancel, notify_clicked);
            };
            shell.on_command(id);
            EXPECT_EQ(box_texts(), std::vector<std::string>{mode_bound_message(bound)});
            ASSERT_EQ(dialogs.templates.size(), 1u) << "no run started";
            EXPECT_EQ(window.states, states);
            EXPECT_TRUE(state.plot.campbell);
            EXPECT_TRUE(window.menu_item_checked(30024));
            EXPECT_EQ(state.settings.structural_mode_count, run_modes);
            const computation::modal_results& modal = state.model->modal;
            ASSERT_EQ(modal.modal_frequencies.rows(), run_modes);
            EXPECT_EQ(modal.modal_frequencies, frequencies);
            ASSERT_EQ(modal.modal_shapes_re.size(), shapes.size());
            for (std::size_t p = 0; p < shapes.size(); ++p) EXPECT_EQ(modal.modal_shapes_re[p], shapes[p]);
            EXPECT_EQ(state.model->eigensolutions.eigenvectors.size(), vectors);
            EXPECT_EQ(state.model->eigensolutions.rows(), rows);
        }
        messages.boxes.clear();
    }
}

// A steady state that fails leaves no computation on the steady states
// offered, although an earlier one had succeeded, and its diagram is off.
TEST_F(menu_commands_test, a_failed_steady_state_withdraws_the_computations_that_need_it) {
    open_turbine();
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        if (!d.ended) p.on_command(d, id_ok, notify_clicked);
    };
    shell.on_command(30033);
    stop_worker(state.run);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    const std::vector<int> needing_steady_states = {30035, 30057, 30058, 30059, 30060, 30045, 30046, 30039, 30040};
    expect_items(needing_steady_states, menu_state::enabled);
    ASSERT_TRUE(state.model->capabilities.steady_state_available);

    // A chord no rotor has: the solution fails.
    for (auto& section : state.model->linear->substructure(3).body_aero.back().section) section.chord = 1.0e30;
    numerics::log_capture capture;
    shell.on_command(30033);
    stop_worker(state.run);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing steady state. Please see log-file!"});
    expect_items(needing_steady_states, menu_state::greyed);
    EXPECT_FALSE(state.model->capabilities.steady_state_available);
    EXPECT_FALSE(state.plot.power_curve);
    EXPECT_FALSE(window.menu_item_checked(30035));
}

// A failed optimal-operation search has reset its table: its save item is
// greyed, as after a cancel, although an earlier search had enabled it.
TEST_F(menu_commands_test, a_failed_optimal_operation_search_greys_its_save_item) {
    open_turbine();
    state.settings.wind_speeds_from_file = -1;
    state.settings.rated_power = 50.0;
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        if (!d.ended) p.on_command(d, id_ok, notify_clicked);
    };
    shell.on_command(30053);
    stop_worker(state.run);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    ASSERT_EQ(window.menu_item_state(30054), menu_state::enabled);

    for (auto& section : state.model->linear->substructure(3).body_aero.back().section) section.chord = 1.0e30;
    numerics::log_capture capture;
    shell.on_command(30053);
    stop_worker(state.run);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing Cp and Ct surfaces. Please see log-file!"});
    EXPECT_EQ(window.menu_item_state(30054), menu_state::greyed);
}

}  // namespace

// ---------------------------------------------------------------------------
// The modal result files of the example at every mode count a run allows.

class example_result_files_test : public k2test::shell_fixture {
protected:
    // The example in the scratch folder with two operational points.
    void open_example() {
        numerics::use_calling_thread_for_blas();
        folder = k2test::write_two_point_example(scratch, "ex");
        open(folder / "turbine_5mw.kmf");
        ASSERT_NE(state.model, nullptr);
        ASSERT_NE(state.model->linear, nullptr);
        messages.boxes.clear();
    }

    // Every dialog answered with OK: a sweep 0-12 rpm over two points, and
    // `modes` modes in dialogs 101, 112 and 131.
    void answer(int modes) {
        dialogs.on_idle = [this, modes](k2test::fake_dialog_window& d, dialog_procedure& p) {
            const std::string name = dialogs.templates.back().name;
            if (name == "113") return;
            if (name == "101") {
                p.on_command(d, dlg::versus_rotor_speed, notify_clicked);
                d.set_item_text(dlg::highest_rotor_speed, "12");
                d.set_item_text(dlg::campbell_points, "2");
                d.set_item_text(dlg::campbell_modes, std::to_string(modes));
            } else if (name == "111") {
                d.check_item(dlg::gradients, false);
            } else if (name == "112") {
                d.set_item_text(dlg::aeroelastic_modes, std::to_string(modes));
            } else if (name == "131") {
                d.set_item_text(dlg::nmodes, std::to_string(modes));
            }
            p.on_command(d, id_ok, notify_clicked);
        };
    }

    // `name` chosen in the Save dialog of result command `id`.
    fs::path save(int id, const std::string& name) {
        files.result = {true, (folder / name).string(), 0};
        command(id);
        return folder / name;
    }

    fs::path folder;
};

// The 14-character fields of a line, which holds nothing else.
std::vector<std::string> fields14(const std::string& line) {
    EXPECT_EQ(line.size() % 14, 0u) << line.substr(0, 80);
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 14 <= line.size(); i += 14) out.push_back(line.substr(i, 14));
    return out;
}

// The whole numbers of fields from `first` on.
std::vector<long long> integers(const std::vector<std::string>& fields, std::size_t first) {
    std::vector<long long> out;
    for (std::size_t i = first; i < fields.size(); ++i) out.push_back(numerics::parse_integer(fields[i]).value_or(-1));
    return out;
}

// 1..m, each `times` times in a row (the amplitude tables) or the whole run
// 1..m `times` times over (the Campbell file).
std::vector<long long> each_mode(int m, int times, bool runs) {
    std::vector<long long> out;
    for (int r = 0; r < (runs ? times : 1); ++r) {
        for (int i = 1; i <= m; ++i) {
            for (int k = 0; k < (runs ? 1 : times); ++k) out.push_back(i);
        }
    }
    return out;
}

std::vector<long long> from_to(long long first, long long last) {
    std::vector<long long> out;
    for (long long i = first; i <= last; ++i) out.push_back(i);
    return out;
}

// Data fields: numbers, no asterisks of an overflow.
void expect_data_line(const std::string& line, std::size_t columns, const std::string& what) {
    const std::vector<std::string> f = fields14(line);
    ASSERT_EQ(f.size(), columns) << what;
    EXPECT_EQ(line.find('*'), std::string::npos) << what;
    EXPECT_TRUE(numerics::parse_real(f.front()).has_value()) << what << ": " << f.front();
}

// The Campbell file: the header lists each mode once per quantity, each of
// the two lines has the abscissa and `quantities` values per mode.
void expect_campbell_file(const fs::path& file, int m, int quantities) {
    const std::vector<std::string> lines = k2test::read_lines(file);
    ASSERT_EQ(lines.size(), 3u) << file;
    EXPECT_EQ(integers(fields14(lines[0]), 1), each_mode(m, quantities, true));
    for (std::size_t p = 1; p < lines.size(); ++p) {
        expect_data_line(lines[p], static_cast<std::size_t>(quantities * m + 1), file.string());
    }
}

// The turbine table, 30 columns a mode, one line a point, and the script
// with one page a mode.
void expect_turbine_amplitudes(const fs::path& file, int m) {
    const std::vector<std::string> lines = k2test::read_lines(file);
    ASSERT_EQ(lines.size(), 5u + 2u) << file;
    EXPECT_EQ(lines[0], "# Modal MAGNITUDE | PHASE of the following DOFs");
    EXPECT_EQ(integers(fields14(lines[2]), 1), each_mode(m, 30, false));
    EXPECT_EQ(integers(fields14(lines[3]), 1), from_to(2, 30LL * m + 1));
    EXPECT_EQ(fields14(lines[4]).size(), 30u * static_cast<std::size_t>(m) + 1u);
    for (std::size_t p = 5; p < lines.size(); ++p) {
        expect_data_line(lines[p], 30u * static_cast<std::size_t>(m) + 1u, file.string());
    }
    const std::vector<std::string> script = k2test::read_lines(file.parent_path() / "plot_turbinemodes.gnu");
    EXPECT_EQ(script.size(), 3u + 35u * static_cast<std::size_t>(m) + 1u);
    EXPECT_NE(std::find(script.begin(), script.end(), "set out 'mode" + std::to_string(m) + ".eps'"), script.end());
    EXPECT_GT(fs::file_size(file.parent_path() / (file.stem().string() + ".bin")), 0u);
}

// The blade table, 6 columns a mode after the abscissa and the radius; one
// line an element and an empty line a point.
void expect_blade_amplitudes(const fs::path& file, int m, int elements) {
    const std::vector<std::string> lines = k2test::read_lines(file);
    ASSERT_EQ(lines.size(), 3u + 2u * (static_cast<std::size_t>(elements) + 1u)) << file;
    const auto after_title = [](const std::string& line) { return line.size() > 28 ? line.substr(28) : ""; };
    EXPECT_EQ(lines[0].substr(0, 28), "# Mode number:              ");
    EXPECT_EQ(integers(fields14(after_title(lines[0])), 0), each_mode(m, 6, false));
    EXPECT_EQ(integers(fields14(after_title(lines[1])), 0), from_to(3, 6LL * m + 2));
    EXPECT_EQ(fields14(lines[2]).size(), 6u * static_cast<std::size_t>(m) + 2u);
    for (std::size_t i = 3; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        expect_data_line(lines[i], 6u * static_cast<std::size_t>(m) + 2u, file.string());
    }
}

// One eigenvalue file a point, one line of two E14.6 values a state.
void expect_eigenvalue_files(const fs::path& base, std::size_t states) {
    for (const char* point : {" 1", " 2"}) {
        const fs::path file = base.parent_path() / (base.stem().string() + "_ops_" + point + ".dat");
        const std::vector<std::string> lines = k2test::read_lines(file);
        ASSERT_EQ(lines.size(), states) << file;
        for (const std::string& line : lines) expect_data_line(line, 2, file.string());
    }
}

// The run whose results are saved; each a case of its own.
enum class saved_run { structural, isolated_blade, aeroelastic };

class example_result_files_run_test : public example_result_files_test,
                                      public ::testing::WithParamInterface<saved_run> {};

// Structural, isolated-blade and aeroelastic results of 34, 35 and 100 modes
// (30 columns a mode: formats with repeat counts of 1020, 1050, 3000) and of
// the largest count the runs keep (their reduced coordinates): every file is
// written and holds every mode. A larger count is refused by the run.
TEST_P(example_result_files_run_test, every_modal_result_file_holds_every_mode_at_every_mode_count) {
    open_example();
    open_model& model = *state.model;
    const int turbine_modes = model.assembly->configuration(false).nphis;
    const int blade_modes = model.assembly->configuration(true).nphis;
    ASSERT_GT(turbine_modes, 100);
    const int elements = model.linear->substructure(3).body.back().nelem;

    // Each of `counts` stored again with "Set number of modes" (`set_modes`),
    // then the Campbell file (`columns` per point) and the amplitudes saved
    // and read back (`amplitudes_hold` checks them), and the eigenvalue files
    // when the results have them (`eigenvalues`, 0: none).
    using amplitude_check = std::function<void(const fs::path&, int)>;
    const auto store_and_save = [&](const std::vector<int>& counts, int set_modes, const int& stored, int campbell,
                                    int columns, int amplitudes, const amplitude_check& amplitudes_hold,
                                    int eigenvalues, const std::string& stem, std::size_t states) {
        for (const int m : counts) {
            SCOPED_TRACE(m);
            answer(m);
            command(set_modes);
            ASSERT_EQ(stored, m);
            expect_campbell_file(save(campbell, stem + ".cmb"), m, columns);
            amplitudes_hold(save(amplitudes, stem + ".amp"), m);
            if (eigenvalues != 0) expect_eigenvalue_files(save(eigenvalues, stem + ".dat"), states);
        }
    };
    const amplitude_check turbine_amplitudes = [](const fs::path& file, int m) { expect_turbine_amplitudes(file, m); };
    const std::vector<int> turbine_counts = {34, 35, 100, turbine_modes};

    // Each count first solved by its run, then stored again with "Set number of modes".
    switch (GetParam()) {
    case saved_run::structural: {
        answer(turbine_modes);
        command(30016);
        ASSERT_EQ(model.modal.mode_count, turbine_modes);
        const std::size_t structural_states = static_cast<std::size_t>(model.eigensolutions.openloop_state_count);
        ASSERT_GT(structural_states, 0u);
        store_and_save(turbine_counts, 30108, model.modal.mode_count, 30027, 2, 30028, turbine_amplitudes, 30107, "s",
                       structural_states);
        break;
    }
    case saved_run::isolated_blade: {
        // The isolated blade keeps fewer modes, and no eigenvalue files.
        answer(blade_modes);
        command(30050);
        std::vector<int> blade_counts;
        for (const int m : {34, 35, 100}) {
            if (m < blade_modes) blade_counts.push_back(m);
        }
        blade_counts.push_back(blade_modes);
        store_and_save(blade_counts, 30108, model.modal.mode_count, 30027, 2, 30028,
                       [&](const fs::path& file, int m) { expect_blade_amplitudes(file, m, elements); }, 0, "b", 0);
        break;
    }
    case saved_run::aeroelastic: {
        answer(4);
        command(30033);
        answer(turbine_modes);
        command(30045);
        ASSERT_EQ(model.stability.mode_count, turbine_modes);
        const std::size_t aeroelastic_states = static_cast<std::size_t>(model.eigensolutions.openloop_state_count);
        ASSERT_GT(aeroelastic_states, 0u);
        store_and_save(turbine_counts, 30109, model.stability.mode_count, 30042, 3, 30043, turbine_amplitudes, 30106,
                       "a", aeroelastic_states);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(example, example_result_files_run_test,
                         ::testing::Values(saved_run::structural, saved_run::isolated_blade, saved_run::aeroelastic),
                         [](const ::testing::TestParamInfo<saved_run>& info) {
                             switch (info.param) {
                             case saved_run::structural: return std::string("structural");
                             case saved_run::isolated_blade: return std::string("isolated_blade");
                             case saved_run::aeroelastic: break;
                             }
                             return std::string("aeroelastic");
                         });
