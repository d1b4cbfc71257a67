/*
 * Checks the controller tuning command from its dialog to its results. The first two tests drive
 * the pole dialog and its template alone, against a bare program state and a fake dialog window.
 * The rest send command 30067 through the shell on a fixture turbine whose inertia and torque
 * gradients are replaced by simple formulas, so the expected gains can be worked out by hand. They
 * follow the command through the dialogs to the gains, the output file, the diagram and the menu
 * items, and check that a cancelled or failed tuning leaves those items greyed.
 */
#include "application/shell/tuning_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "numerics/log.hpp"
#include "recording_painter.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace application;

// Turns the dialog's Hz into the stored rad/s: 0.08 Hz becomes about 0.503 rad/s and 0.1 Hz about
// 0.628 rad/s.
constexpr double two_pi = 2.0 * 3.141592653589793;

// The three blocks share one state and run in order: what the first block stores with OK is what
// the second must find untouched after its refused OK, and what the third starts from. Each block
// has its own procedure and window, so values pass between them only through the state.
TEST(pole_dialog_test, shows_the_targets_and_takes_them_back) {
    program_state state;
    k2test::fake_window window;
    state.run.main_window = &window;
    {
        // Defaults as shown; "0.08" Hz is stored as rad/s.
        PoleDlgProc procedure(state);
        k2test::fake_dialog_window d;
        procedure.on_init(d);
        EXPECT_EQ(d.item_text(dlg::partial_load_frequency), "0.050");
        EXPECT_EQ(d.item_text(dlg::partial_load_damping), "0.700");
        EXPECT_EQ(d.item_text(dlg::full_load_frequency), "0.100");
        EXPECT_EQ(d.item_text(dlg::full_load_damping), "0.700");
        EXPECT_TRUE(d.item_checked(dlg::linear_scheduling));
        EXPECT_FALSE(d.item_checked(dlg::quadratic_scheduling));
        EXPECT_TRUE(d.item_checked(dlg::constant_power));
        EXPECT_TRUE(d.item_checked(dlg::rotor_speed_scheduling));
        d.set_item_text(dlg::partial_load_frequency, "0.08");
        d.set_item_text(dlg::full_load_damping, "");   // empty: kept
        d.check_item(dlg::linear_scheduling, false);
        // The fake window is given both radio changes by hand, so exactly one of the two is
        // checked when OK reads them.
        d.check_item(dlg::quadratic_scheduling, true);
        d.check_item(dlg::constant_power, false);
        EXPECT_TRUE(procedure.on_command(d, id_ok, notify_clicked));
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.result, id_ok);
        EXPECT_DOUBLE_EQ(state.settings.partial_load_pole_frequency, two_pi * 0.08);
        EXPECT_DOUBLE_EQ(state.settings.full_load_pole_frequency, two_pi * 0.1);
        EXPECT_EQ(state.settings.full_load_pole_damping, 0.7);
        // Quadratic is stored as 2. The two check boxes store 0 when cleared and -1 when checked,
        // so the box left alone reads back as -1, not 1.
        EXPECT_EQ(state.settings.gain_scheduling_function, 2);
        EXPECT_EQ(state.settings.constant_power, 0);
        EXPECT_EQ(state.settings.rotor_speed_gain_scheduling, -1);
    }
    {
        // An unreadable full-load frequency keeps the dialog open, with its
        // box, and no field is taken: not even those read before it.
        PoleDlgProc procedure(state);
        k2test::fake_dialog_window d;
        procedure.on_init(d);
        // The choice stored by the first block comes back through on_init, which shows that the
        // dialog starts from the state and not from fixed defaults.
        EXPECT_TRUE(d.item_checked(dlg::quadratic_scheduling));
        // The three other fields hold valid numbers that differ from the stored ones, so a field
        // taken before the bad one is noticed would show up below.
        d.set_item_text(dlg::partial_load_frequency, "0.2");
        d.set_item_text(dlg::partial_load_damping, "0.5");
        d.set_item_text(dlg::full_load_frequency, "fast");
        d.set_item_text(dlg::full_load_damping, "0.3");
        procedure.on_command(d, id_ok, notify_clicked);
        EXPECT_FALSE(d.ended);
        EXPECT_DOUBLE_EQ(state.settings.partial_load_pole_frequency, two_pi * 0.08);
        EXPECT_EQ(state.settings.partial_load_pole_damping, 0.7);
        EXPECT_DOUBLE_EQ(state.settings.full_load_pole_frequency, two_pi * 0.1);
        EXPECT_EQ(state.settings.full_load_pole_damping, 0.7);
    }
    {
        // Cancel changes nothing.
        const multibody::analysis_settings before = state.settings;
        PoleDlgProc procedure(state);
        k2test::fake_dialog_window d;
        procedure.on_init(d);
        d.set_item_text(dlg::partial_load_frequency, "3");
        d.check_item(dlg::rotor_speed_scheduling, false);
        EXPECT_TRUE(procedure.on_command(d, id_cancel, notify_clicked));
        EXPECT_EQ(d.result, id_cancel);
        EXPECT_EQ(state.settings.partial_load_pole_frequency, before.partial_load_pole_frequency);
        EXPECT_EQ(state.settings.rotor_speed_gain_scheduling, before.rotor_speed_gain_scheduling);
    }
}

TEST(pole_dialog_test, template_has_the_groups_labels_and_ids) {
    const dialog_template t = pole_dialog_template();
    EXPECT_EQ(t.name, "122");
    EXPECT_EQ(t.caption, "Controller tuning options");
    std::vector<std::string> groups, labels;
    // Controls are looked up by id, so their order in the template does not matter here. Those
    // with id -1 are left out, because they would all fall on the same key.
    std::map<int, std::pair<control_kind, std::string>> addressed;
    for (const control_template& c : t.controls) {
        if (c.kind == control_kind::group_box) groups.push_back(c.text);
        if (c.kind == control_kind::static_text) labels.push_back(c.text);
        if (c.id != -1) addressed[c.id] = {c.kind, c.text};
    }
    // Groups and labels are compared in template order, and the repeated labels belong to the
    // partial load and full load poles.
    EXPECT_EQ(groups, (std::vector<std::string>{"Partial load rigid body rotation pole",
                                                "Full load rigid body rotation pole", "Gain scheduling function"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Pole nat. frequency", "Hz", "Pole damping ratio",
                                                "Pole nat. frequency", "Hz", "Pole damping ratio"}));
    for (const int id : {1069, 1070, 1073, 1074}) EXPECT_EQ(addressed[id].first, control_kind::edit) << id;
    EXPECT_EQ(addressed[1071], (std::pair{control_kind::radio_button, std::string("Linear")}));
    EXPECT_EQ(addressed[1072], (std::pair{control_kind::radio_button, std::string("Quadratic")}));
    EXPECT_EQ(addressed[1080], (std::pair{control_kind::check_box, std::string("Constant power")}));
    EXPECT_EQ(addressed[1081], (std::pair{control_kind::check_box, std::string("Rotor speed gain scheduling")}));
    EXPECT_EQ(addressed[id_ok].second, "OK");
    EXPECT_EQ(addressed[id_cancel].second, "Cancel");
}

// Menu commands that need a tuned controller: greyed by open_turbine, and expected to be enabled
// only after a tuning that succeeds.
const std::vector<int> closed_loop_items = {30090, 30102, 30098, 30071, 30069};

// A test calls open_turbine first, since it needs the model, then answer to script the dialogs,
// and then sends command 30067.
class tuning_command_test : public k2test::shell_fixture {
protected:
    // The fixture turbine with its two operational points as the tuning
    // points (regions given), a drive train of inertia 3e5 and a torque
    // sensitivity dQ/dtheta = -2e5 (1 + 3 theta) in place of the model's own.
    void open_turbine() {
        open_fixture_turbine();
        open_model& model = *state.model;
        model.multibody.korvalin2.region_bounds = {1, 1, 1, 2};
        auto& rotor = model.linear->substructure(3).state;
        // Entry 0 is not one of the tuning points; these are entries 1 and 2, so three entries are
        // needed.
        ASSERT_GE(rotor.size(), 3u);
        for (int k : {1, 2}) {
            // Pitch is stored with the opposite sign of theta: -0.05 and -0.15 rad stand for theta
            // = 0.05 and 0.15.
            rotor[static_cast<std::size_t>(k)].pitch = -0.05 - 0.1 * (k - 1);
            rotor[static_cast<std::size_t>(k)].rotor_speed = 1.2;
            rotor[static_cast<std::size_t>(k)].power = 1.0e6;
        }
        model.tuning_services.structural_setup = [](computation::linear_model& m, int op) {
            m.substructure(3).state.at(static_cast<std::size_t>(op)).drivetrain_inertia = 3.0e5;
        };
        model.tuning_services.gradients = [](computation::linear_model& m, int k) {
            auto& s = m.substructure(3).state.at(static_cast<std::size_t>(k));
            // With theta = -pitch this gives 2.3e5 at point 1 and 2.9e5 at point 2. The stored
            // gradient is positive where dQ/dtheta is negative, in keeping with that change of
            // sign.
            s.torque_gradients_fw = computation::vector3(2.0e5 * (1.0 + 3.0 * -s.pitch), 0.0, -1.0e4);
        };
        // Greyed explicitly, so that an enabled item later can only come from the tuning command.
        for (const int id : closed_loop_items) window.enable_menu_item(id, menu_state::greyed);
    }

    // Dialog 122 answered with OK (or Cancel), the point list with `point_answer`.
    void answer(int pole_answer, int point_answer = id_ok) {
        // The answers are captured by value because the handler runs after this function has
        // returned. The last template is the dialog now on screen; any other than 122 and 127 gets
        // no answer.
        dialogs.on_idle = [=, this](k2test::fake_dialog_window& d, dialog_procedure& p) {
            const std::string name = dialogs.templates.back().name;
            if (name == "122") p.on_command(d, pole_answer, notify_clicked);
            if (name == "127") {
                d.selection = 0;
                p.on_command(d, point_answer, notify_clicked);
            }
        };
    }

    // The list grows over the whole test, so a second command adds its dialogs after those of the
    // first.
    std::vector<std::string> template_names() const {
        std::vector<std::string> names;
        for (const auto& t : dialogs.templates) names.push_back(t.name);
        return names;
    }

    void expect_items(menu_state expected) const {
        for (const int id : closed_loop_items) EXPECT_EQ(window.menu_item_state(id), expected) << id;
    }
};

TEST_F(tuning_command_test, tuned_controller_enables_the_closed_loop_commands) {
    open_turbine();
    ASSERT_GT(state.model->linear->shaft_bearing_dof, 0);
    answer(id_ok);
    numerics::log_capture capture;
    shell.on_command(30067);
    // Without a cyclic controller the point list 127 is not shown.
    EXPECT_EQ(template_names(), (std::vector<std::string>{"122", "113"}));
    EXPECT_TRUE(box_texts().empty());
    EXPECT_EQ(capture.count("********************* Computing controller inputs *********************"), 1);
    EXPECT_EQ(state.run.progress_range.load(), 2);
    expect_items(menu_state::enabled);
    EXPECT_TRUE(state.model->capabilities.collective_controller);
    EXPECT_TRUE(state.plot.controller_tuning);
    EXPECT_TRUE(state.plot.second_data_set);
    const auto& gains = state.model->multibody.korvalin2.controller_gains;
    // The line through 2.3e5 at 0.05 and 2.9e5 at 0.15 has slope 6e5 and value 2e5 at zero pitch,
    // so their ratio is 3.
    EXPECT_NEAR(gains.pitch_k1, 3.0, 1e-9);
    // Squared full load pole frequency times inertia over the sensitivity at zero pitch: 0.628
    // squared times 3e5 / 2e5, about 0.592.
    EXPECT_NEAR(gains.pitch_ki, std::pow(two_pi * 0.1, 2) * 3.0e5 / 2.0e5, 1e-9);
    EXPECT_EQ(state.model->tuning.computed, 2);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::current_path() / "controller_input.txt"));

    // The tuning diagram: the two points over their pitch in degrees, the
    // sensitivity per degree in blue and its fit in red.
    k2test::recording_painter p;
    shell.on_paint(p);
    EXPECT_NE(p.find_text("Pitch angle [deg]"), nullptr);
    EXPECT_NE(p.find_text("dQaero/dtheta [kNm/deg]"), nullptr);
    const double to_deg = 180.0 / 3.141592653589793;
    // The points lie at about 2.86 and 8.59 degrees, with theta's positive sign, and the axis must
    // cover both.
    EXPECT_LE(state.diagram.x_min, 0.05 * to_deg);
    EXPECT_GE(state.diagram.x_max, 0.15 * to_deg);
    EXPECT_LE(state.diagram.y_min, -0.2 * (1.0 + 3.0 * 0.15) / to_deg);
    bool red = false;
    for (const auto& l : p.lines) red = red || l.pen.colour == application::rgb{200, 0, 0};
    EXPECT_TRUE(red);
}

TEST_F(tuning_command_test, cancelled_dialog_starts_nothing) {
    open_turbine();
    answer(id_cancel);
    numerics::log_capture capture;
    shell.on_command(30067);
    EXPECT_EQ(template_names(), std::vector<std::string>{"122"});
    EXPECT_EQ(capture.count("Computing controller inputs"), 0);
    // The region step logs this word, so a count of zero shows that the command stopped before it.
    EXPECT_EQ(capture.count("iregions"), 0);
    expect_items(menu_state::greyed);
    EXPECT_FALSE(state.model->capabilities.collective_controller);

    // With a cyclic controller the point list follows; Cancel there stops too.
    state.model->capabilities.cyclic_controller = true;
    answer(id_ok, id_cancel);
    shell.on_command(30067);
    // The first 122 belongs to the cancelled command above. Dialog 113 is missing, so the run did
    // not start after the point list was cancelled.
    EXPECT_EQ(template_names(), (std::vector<std::string>{"122", "122", "127"}));
    // The capture has been open since before the first command, so this zero covers both.
    EXPECT_EQ(capture.count("Computing controller inputs"), 0);
    expect_items(menu_state::greyed);
}

TEST_F(tuning_command_test, failed_tuning_shows_the_box) {
    open_turbine();
    // The dialog is accepted, so the command fails only when it writes its result. Even then the
    // controller must not count as available.
    state.settings.tuning_output_file = scratch.path().string();   // a folder: cannot be written
    answer(id_ok);
    numerics::log_capture capture;
    shell.on_command(30067);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing controller input parameters. Please see log-file!"});
    EXPECT_EQ(capture.count("*** ERROR *** Error writing file: "), 1);
    expect_items(menu_state::greyed);
    EXPECT_FALSE(state.model->capabilities.collective_controller);
}

}  // namespace
