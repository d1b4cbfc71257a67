#include "application/shell/menu_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "application/shell/dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "numerics/log.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace application;

const std::vector<int> structural_result_items = {30024, 30031, 30029, 30108, 30027, 30107, 30028, 30079, 30095};

class menu_commands_test : public k2test::shell_fixture {
protected:
    // The fixture turbine is open; dialog 101 is answered with the given
    // fields, the progress dialog is left alone or cancelled.
    void open_turbine() {
        open(k2test::write_fixture_turbine(scratch, "m"));
        ASSERT_NE(state.model, nullptr);
        ASSERT_NE(state.model->linear, nullptr);
        messages.boxes.clear();
    }

    void answer_campbell(std::string rpm, std::string points, std::string modes, bool cancel_progress = false) {
        dialogs.on_idle = [=](k2test::fake_dialog_window& d, dialog_procedure& p) {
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

TEST_F(menu_commands_test, failed_run_shows_its_box_and_changes_no_item) {
    open_turbine();
    const auto before = window.states;
    numerics::log_capture capture;
    answer_campbell("0", "1", "5000");
    shell.on_command(30016);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing modal properties. Please see log-file!"});
    EXPECT_EQ(messages.boxes.front().icon, message_icon::stop);
    EXPECT_EQ(window.states, before);
    EXPECT_TRUE(capture.contains("ERROR: Too many modes requested"));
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
// box: the setting and the results stay, and the next run is not stopped by
// a count it never asked for.
TEST_F(menu_commands_test, set_number_of_modes_refuses_more_modes_than_the_run_kept) {
    open_turbine();
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    const Eigen::MatrixXd four = state.model->modal.modal_frequencies;
    const int kept = state.model->eigensolutions.run_nphis;

    for (const std::string count : {std::to_string(kept + 1), std::string("-1")}) {
        answer_campbell("", "", count);
        shell.on_command(30108);
        EXPECT_EQ(box_texts(), std::vector<std::string>{"The results hold at most " + std::to_string(kept) +
                                                        " modes: " + count + " cannot be shown."});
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

}  // namespace
