// The steady-state commands on the fixture turbine (two operational points,
// 6 and 10 m/s): the computation's menu states, and its result files written
// through the menu and read back with a plain parser.
#include "application/shell/steady_state_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "application/shell/dialogs.hpp"
#include "application/shell/operational_data.hpp"
#include "application/shell/result_file_output.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace application;
using k2test::numbers;

// Commands expected to change state together: enabled after a finished steady-state run, greyed
// after a cancelled one. The tests below write their steady-state results through two of them,
// 30039 and 30040.
const std::vector<int> steady_items = {30035, 30057, 30058, 30059, 30060, 30045, 30046, 30039, 30040};

// Drives the shell as a user would: a test installs dialog answers, sends a menu command, then
// looks at menu states, message boxes, model data or written files. The answers must be in place
// before the command, because its dialogs are served while it runs.
class steady_state_files_test : public k2test::shell_fixture {
protected:
    void SetUp() override {
        open_fixture_turbine();
    }

    // Answers dialog 111 with its check boxes, 121 with its fields, and
    // optionally cancels the progress dialog.
    void answer(bool elastic, bool gradients, bool cancel = false) {
        // The flags are captured by value, since the handler runs after answer() has returned. A
        // command may open several dialogs in turn, so the template name is looked up on each idle
        // call and not once here. A later assignment to on_idle replaces this handler, including
        // its cancel choice.
        dialogs.on_idle = [=, this](k2test::fake_dialog_window& d, dialog_procedure& p) {
            const std::string name = dialogs.templates.back().name;
            if (name == "111") {
                d.check_item(dlg::elastic_blade, elastic);
                d.check_item(dlg::gradients, gradients);
                p.on_command(d, id_ok, notify_clicked);
            } else if (name == "121") {
                d.check_item(dlg::elastic_blade, elastic);
                p.on_command(d, id_ok, notify_clicked);
            } else if (name == "113" && cancel) {
                p.on_command(d, id_cancel, notify_clicked);
            }
        };
    }

    void save(int id, const std::string& name) {
        // The file dialog's reply has to be set before the command asks for it. Folders in the
        // name are not created here, which lets a test aim at a folder that does not exist.
        files.result = {true, (scratch.path() / name).string(), 0};
        shell.on_command(id);
    }

    // The fixture turbine again with n operational points from 4 m/s up,
    // enough for a Cancel to come while the run is under way.
    void reopen_with_points(int n) {
        const auto file = k2test::write_fixture_turbine(scratch, "long");
        std::string ops = std::to_string(n) + "\n";
        for (int k = 0; k < n; ++k) {
            ops += ' ';
            ops += std::to_string(4.0 + 0.25 * k);
            ops += " 0.0 60.0\n";
        }
        // Written after the fixture files and before open(), so the model is loaded with these
        // points. With n = 60 they run from 4.0 to 4.0 + 0.25 * 59 = 18.75 m/s.
        scratch.write("long/ops.dat", ops);
        open(file);
        // A failing ASSERT leaves just this helper; the calling test carries on after it.
        ASSERT_NE(state.model, nullptr);
        ASSERT_EQ(state.operational_points.count, n);
    }

    computation::linear_model& model() { return *state.model->linear; }
    // Operational points are counted from 1 in this vector, so with two points the valid results
    // are rotor(1) and rotor(2), and slot 0 is not one of them. at() throws on an index past the
    // end. The reference belongs to the model open at the time and must not be kept across
    // reopen_with_points().
    const computation::steady_state_type& rotor(int k) { return model().substructure(3).state.at(static_cast<std::size_t>(k)); }
};

TEST_F(steady_state_files_test, finished_cancelled_and_failed_steady_states_set_their_items) {
    answer(false, false);
    shell.on_command(30033);
    EXPECT_TRUE(box_texts().empty());
    for (const int id : steady_items) EXPECT_EQ(window.menu_item_state(id), menu_state::enabled) << id;
    EXPECT_TRUE(state.model->capabilities.steady_state_available);
    EXPECT_TRUE(state.plot.power_curve);
    // Point 2 is the last of the fixture's points, so a power other than zero shows that the run
    // got to the end of the table.
    EXPECT_NE(rotor(2).power, 0.0);

    reopen_with_points(60);
    answer(true, false, true);
    shell.on_command(30033);
    // The run was cancelled under way, so its worker is brought to a stop before the menu and the
    // flags are checked.
    stop_worker(state.run);
    for (const int id : steady_items) EXPECT_EQ(window.menu_item_state(id), menu_state::greyed) << id;
    EXPECT_FALSE(state.model->capabilities.steady_state_available);
    EXPECT_FALSE(state.plot.power_curve);

    // A point that cannot be solved: one box, the items as they were.
    answer(false, false);
    // With no iterations allowed the solver cannot converge, which forces a failure on an
    // otherwise usable model. The items are expected greyed afterwards because the cancelled run
    // had left them so.
    state.model->multibody.korvalin2.steady_state_limits.max_iterations = 0;
    shell.on_command(30033);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing steady state. Please see log-file!"});
    for (const int id : steady_items) EXPECT_EQ(window.menu_item_state(id), menu_state::greyed) << id;
    EXPECT_FALSE(state.model->capabilities.steady_state_available);
}

// Power curve: header written by hand, values against the stored states.
TEST_F(steady_state_files_test, power_curve_columns_and_headers_in_both_precisions) {
    answer(false, true);
    shell.on_command(30033);
    ASSERT_TRUE(box_texts().empty());
    save(30039, "p.pwr");
    ASSERT_TRUE(state.files.success);
    const auto lines = k2test::read_lines(scratch.path() / "p.pwr");
    // Two header lines, as gradients are on, and one row for each of the two operational points.
    ASSERT_EQ(lines.size(), 4u);
    // Fields are 20 characters wide: " #" plus 18 blanks, then 14 blank fields, cover the 15 plain
    // columns. The 12 gradient titles have 8 characters and get 12 blanks in front, giving 15 + 12
    // = 27 columns.
    std::string groups = " #" + std::string(18, ' ');
    for (int c = 0; c < 14; ++c) groups += std::string(20, ' ');
    for (const char* g : {"CP grad:", "CP grad:", "CP grad:", "CT grad:", "CT grad:", "CT grad:", "FW grad:",
                          "FW grad:", "FW grad:", "FW grad:", "FW grad:", "FW grad:"}) {
        groups += std::string(12, ' ') + g;
    }
    EXPECT_EQ(lines[0], groups);
    EXPECT_EQ(lines[1].substr(0, 60), " #        V [m/s]  1           P [kW]  2           T [kN]  3");
    EXPECT_EQ(lines[1].size(), 20u * 27u);
    const double pi = 3.14159265358979323846;
    const double rho = model().air_density;
    for (int k = 1; k <= 2; ++k) {
        // Rows follow the two header lines, so state 1 is in lines[2].
        const auto v = numbers(lines[static_cast<std::size_t>(k + 1)]);
        ASSERT_EQ(v.size(), 27u);
        const auto& s = rotor(k);
        const double r = s.rotor_radius, wind = s.wind_speed;
        EXPECT_NEAR(v[0], wind, 1e-9);
        // The tolerance scales with the power, and the small constant keeps it above zero when the
        // power is zero.
        EXPECT_NEAR(v[1], 0.001 * s.aero_torque * s.rotor_speed, 1e-9 * std::abs(s.power) + 1e-12);
        // The power coefficient is P / (0.5 rho pi r^2 V^3); the factor 2 comes from moving the
        // half to the numerator.
        EXPECT_NEAR(v[3], 2.0 * s.power / (rho * pi * r * r * wind * wind * wind), 1e-9);
        EXPECT_NEAR(v[9], s.rotor_speed * 30.0 / pi, 1e-8);
        // dQ/dV in kNm s/m, dQ/dtheta per degree with the file's sign.
        EXPECT_NEAR(v[16], 0.001 * s.torque_gradients(1), 1e-9 * std::abs(s.torque_gradients(1)) + 1e-15);
        // A derivative per radian becomes one per degree when multiplied by pi/180, the opposite
        // of converting the angle itself. Note the order: column 15 holds gradient 0 and column 16
        // gradient 1.
        EXPECT_NEAR(v[15], -0.001 * s.torque_gradients(0) * pi / 180.0, 1e-9 * std::abs(v[15]) + 1e-15);
        // Without this, a gradient that was never computed would pass the comparison above as zero
        // against zero.
        EXPECT_GT(std::abs(v[16]), 0.0);
    }

    // Full precision without gradients: one header line, 28-character fields.
    state.settings.compute_gradients = 0;
    // Both settings change after the run, so the second file is written from the same stored
    // states without computing again.
    state.model->multibody.korvalin2.print_full_precision = -1;
    save(30039, "q.pwr");
    const auto full = k2test::read_lines(scratch.path() / "q.pwr");
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[0].size(), 28u * 15u);
    EXPECT_EQ(full[0].substr(0, 28), " #" + std::string(16, ' ') + "V [m/s]  1");
    EXPECT_EQ(full[1].size(), 28u * 15u);
}

TEST_F(steady_state_files_test, distribution_files_of_a_rigid_state) {
    answer(false, false);
    shell.on_command(30033);
    ASSERT_TRUE(box_texts().empty());
    // The chosen name serves as a stem: the wind speed in mm/s goes in before the extension, so 10
    // m/s gives st_u10000.ind and nothing is written under the plain name.
    save(30040, "st.ind");
    ASSERT_TRUE(state.files.success);
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "st.ind"));
    const auto& sections = model().substructure(3).body_aero.back().section;
    const auto lines = k2test::read_lines(scratch.path() / "st_u10000.ind");
    ASSERT_EQ(lines.size(), sections.size() + 1);
    EXPECT_EQ(lines[0].substr(0, 28), " #     s [m] 1       A [-] 2");
    EXPECT_EQ(lines[0].size(), 14u * 38u);
    for (std::size_t j = 0; j < sections.size(); ++j) {
        const auto v = numbers(lines[j + 1]);
        ASSERT_EQ(v.size(), 38u);
        EXPECT_NEAR(v[0], sections[j].curve_s, 1e-5);
        // Rigid: no displacement, no rotation of the chord system.
        for (const int c : {9, 10, 11, 28, 34}) EXPECT_NEAR(v[static_cast<std::size_t>(c)], 0.0, 1e-6) << c;
        EXPECT_NEAR(v[31], sections[j].chord, 1e-6);
    }
    const auto deflection = k2test::read_lines(scratch.path() / "st_defl_u6000.ind");
    const auto& elements = model().substructure(3).body.back().element;
    ASSERT_EQ(deflection.size(), elements.size() + 1);
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const auto v = numbers(deflection[e + 1]);
        ASSERT_EQ(v.size(), 18u);
        // The expected position is the element's curve_s less its own length. In an undeflected
        // blade this is also the coordinate along the body axis.
        EXPECT_NEAR(v[4], elements[e].curve_s - elements[e].length, 1e-5);   // along the body axis
        for (const int c : {9, 13, 17}) EXPECT_EQ(v[static_cast<std::size_t>(c)], 0.0) << c;
    }
    EXPECT_EQ(k2test::read_lines(scratch.path() / "st_fext_u6000.ind").size(), elements.size() + 1);
}

TEST_F(steady_state_files_test, wind_speed_tags_and_airfoil_names) {
    auto& states = model().substructure(3).state;
    // A tag is the wind speed in mm/s, rounded: 11.25 gives 11250 and 0.0005 gives 0.5, rounded up
    // to 1. 8.0004 rounds to 8000, which point 1 already has, so its own point number is appended:
    // 8000_3. This keeps the files of close wind speeds apart.
    const struct {
        double wind;
        const char* tag;
    } tags[] = {{8.0, "8000"}, {11.25, "11250"}, {8.0004, "8000_3"}, {0.0005, "1"}};
    model().nop = 4;
    // Five entries for four points, as slot 0 is not a point. The copies need nothing but their
    // wind speeds changed, so no steady state is computed.
    states.resize(5, states[1]);
    for (int k = 1; k <= 4; ++k) states[static_cast<std::size_t>(k)].wind_speed = tags[k - 1].wind;
    const auto result = wind_speed_tags(model(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(result[static_cast<std::size_t>(k)], tags[k].tag) << k;

    EXPECT_EQ(airfoil_coefficient_file_name("/r/pol.pcs", 5, 12.5), "/r/pol_5_at_12.500m.pcs");
    // The section number and position go in at the first dot of the file name; the dot in the
    // folder name is passed over. From that dot on four characters are kept, so ".x.pcs" becomes
    // ".x.p".
    EXPECT_EQ(airfoil_coefficient_file_name("/my.run/pol.x.pcs", 12, 3.25), "/my.run/pol_12_at_3.250m.x.p");
    EXPECT_EQ(airfoil_coefficient_file_name("/r/pol", 1, 0.0), "/r/pol_1_at_0.000m");
}

TEST_F(steady_state_files_test, airfoil_files_sample_the_table_range) {
    save(30048, "pol.pcs");
    ASSERT_TRUE(state.files.success);
    const auto& sections = model().substructure(3).body_aero.back().section;
    const auto lines = k2test::read_lines(
        airfoil_coefficient_file_name((scratch.path() / "pol.pcs").string(), 1, sections[0].curve_s));
    // One header line and 1440 samples.
    ASSERT_EQ(lines.size(), 1441u);
    EXPECT_EQ(lines[0].substr(0, 28), "      # ALFA 1          CL 2");
    const auto first = numbers(lines[1]), second = numbers(lines[2]);
    ASSERT_EQ(first.size(), 13u);
    // The range is divided by 1440, not 1439, so samples at this even step starting from alpha_min
    // end one step below alpha_max.
    const double step = (sections[0].alpha_max - sections[0].alpha_min) / 1440.0 * 180.0 / 3.14159265358979323846;
    EXPECT_NEAR(first[0], sections[0].alpha_min * 180.0 / 3.14159265358979323846, 1e-4);
    EXPECT_NEAR(second[0] - first[0], step, 1e-5);
    // The writer leaves its one-based section counter one past the last section.
    EXPECT_EQ(model().ds_points.current_point, static_cast<int>(sections.size()) + 1);
}

TEST_F(steady_state_files_test, optimal_operation_search_dialog_states_and_file_read_back) {
    // The dialog shows the operational data when asked to.
    state.settings.wind_speeds_from_file = -1;
    state.settings.rated_power = 50.0;
    answer(false, false);
    // Other dialogs are left alone, so the progress dialog is not cancelled and the search runs to
    // its end.
    dialogs.on_idle = [this](k2test::fake_dialog_window& d, dialog_procedure& p) {
        if (dialogs.templates.back().name != "121") return;
        EXPECT_EQ(d.item_text(dlg::opti_min_wind), "6.000");
        EXPECT_EQ(d.item_text(dlg::opti_storm_wind), "10.000");
        EXPECT_EQ(d.item_text(dlg::opti_wind_points), "2");
        EXPECT_TRUE(d.item_checked(dlg::opti_use_operational_data));
        EXPECT_EQ(d.item_text(dlg::opti_max_gen_speed), "15.000");
        d.check_item(dlg::elastic_blade, false);
        p.on_command(d, id_ok, notify_clicked);
    };
    shell.on_command(30053);
    EXPECT_TRUE(box_texts().empty());
    EXPECT_EQ(window.menu_item_state(30054), menu_state::enabled);
    ASSERT_EQ(state.model->optimal_operation.count(), 2);

    save(30054, "o.opt");
    ASSERT_TRUE(state.files.success);
    const auto lines = k2test::read_lines(scratch.path() / "o.opt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 42), "   2 wind speed [m/s]          pitch [deg]");
    computation::operational_point_table table;
    // The reader for operational data takes the search's output, so a saved optimum can be used as
    // an input table.
    read_operational_data_file((scratch.path() / "o.opt").string(), table, state.run, state.settings);
    ASSERT_EQ(table.count, 2);
    const auto& opt = state.model->optimal_operation.values;
    for (int i = 1; i <= 2; ++i) {
        EXPECT_NEAR(table.wind_speed(i), opt(0, i - 1), 1e-6);
        // The file holds degrees and the table radians, so a rounding error of 1e-6 in the text
        // shrinks by pi/180; 3.2 is an upper bound for pi. The rotor speed below is treated
        // likewise with pi/30. The table counts from 1 and the matrix columns from 0.
        EXPECT_NEAR(table.pitch(i), opt(1, i - 1), 1e-6 * 3.2 / 180.0 + 1e-8);
        EXPECT_NEAR(table.rotor_speed(i), opt(2, i - 1), 1e-6 * 3.2 / 30.0 + 1e-8);
    }

    // A cancelled search greys the save item again.
    state.settings.wind_speeds_from_file = 0;
    // Sixty points taken from the settings, not the file, make the search long enough for the
    // Cancel to reach it.
    state.settings.wind_speed_count = 60;
    answer(false, false, true);
    shell.on_command(30053);
    stop_worker(state.run);
    EXPECT_EQ(window.menu_item_state(30054), menu_state::greyed);
}

TEST_F(steady_state_files_test, optimal_operation_dialog_without_operational_data) {
    state.operational_points = {};
    state.settings.wind_speeds_from_file = -1;
    // The procedure is driven directly, without the shell, so no search starts and the settings
    // can be checked right after OK.
    OptiPowerDlgProc procedure(state);
    k2test::fake_dialog_window d;
    procedure.on_init(d);
    EXPECT_FALSE(d.item_checked(dlg::opti_use_operational_data));
    // Looked up before the next line because operator[] on a map inserts a false entry for a
    // missing key, and the check would then pass even if the item had never been disabled.
    ASSERT_EQ(d.enabled_items.count(dlg::opti_use_operational_data), 1u);
    EXPECT_FALSE(d.enabled_items[dlg::opti_use_operational_data]);
    EXPECT_EQ(d.item_text(dlg::opti_min_wind), "5.000");
    EXPECT_EQ(d.item_text(dlg::opti_wind_points), "21");
    EXPECT_TRUE(d.item_checked(dlg::opti_pitch_regulated));
    d.set_item_text(dlg::opti_max_gen_speed, "12.5");
    d.set_item_text(dlg::opti_rated_power, "5296");
    procedure.on_command(d, id_ok, notify_clicked);
    EXPECT_EQ(state.settings.wind_speeds_from_file, 0);
    // The field is in rpm and the setting in rad/s: 12.5 rpm is about 1.309 rad/s.
    EXPECT_NEAR(state.settings.max_generator_speed, 12.5 * 3.14159265358979323846 / 30.0, 1e-12);
    EXPECT_EQ(state.settings.rated_power, 5296.0);
}

TEST_F(steady_state_files_test, unwritable_folder_logs_shows_one_box_and_reports_no_success) {
    // The first element names std::pair so that the plain braced ones can take its type.
    for (const auto& [id, name] : {std::pair{30039, "p.pwr"}, {30040, "st.ind"}, {30054, "o.opt"}, {30048, "pol.pcs"}}) {
        // A new capture, and the cleared boxes below, make the counts of one belong to the current
        // command alone.
        numerics::log_capture log;
        messages.boxes.clear();
        save(id, std::string("missing/") + name);
        EXPECT_FALSE(state.files.success) << id;
        EXPECT_EQ(log.count("*** ERROR *** Error writing file: "), 1) << id;
        EXPECT_EQ(box_texts(), std::vector<std::string>{std::string(save_results_error_text)}) << id;
    }
}

// The search resets its table when it starts: one that fails greys the file
// item as a cancelled one does, after its box.
TEST_F(steady_state_files_test, failed_optimal_operation_search_greys_its_file_item) {
    state.settings.wind_speeds_from_file = -1;
    answer(false, false);
    shell.on_command(30053);
    ASSERT_TRUE(box_texts().empty()) << ::testing::PrintToString(box_texts());
    // Fixes the starting point: the greyed state at the end is then a change made by the failed
    // search.
    ASSERT_EQ(window.menu_item_state(30054), menu_state::enabled);

    // An elastic fixed-pitch search needs distinct wind speeds.
    computation::operational_point_table& table = state.operational_points;
    table.points.conservativeResize(Eigen::NoChange, 3);
    // The order matters: the last column takes the 10 m/s point before column 1 is overwritten,
    // giving 6, 6, 10. The other way round all three would be 6. The resize keeps the two old
    // columns but leaves the new one unset until this line.
    table.points.col(2) = table.points.col(1);
    table.points.col(1) = table.points.col(0);
    table.count = 3;
    dialogs.on_idle = [this](k2test::fake_dialog_window& d, dialog_procedure& p) {
        if (dialogs.templates.back().name != "121") return;
        d.check_item(dlg::elastic_blade, true);
        // The other two control choices are cleared explicitly, leaving fixed pitch as the one
        // selected when OK is read.
        for (const int id : {dlg::opti_pitch_regulated, dlg::opti_active_stall}) d.check_item(id, false);
        d.check_item(dlg::opti_fixed_pitch, true);
        p.on_command(d, id_ok, notify_clicked);
    };
    shell.on_command(30053);
    stop_worker(state.run);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing Cp and Ct surfaces. Please see log-file!"});
    EXPECT_EQ(window.menu_item_state(30054), menu_state::greyed);
}

}  // namespace
