#include "application/shell/dialogs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <numbers>

#include "application/shell/program_state.hpp"
#include "fake_ui.hpp"

namespace {

using namespace application;
using std::numbers::pi;

// A dialog run by hand: initialise, act on it, press a button.
struct dialog_case {
    std::string name;
    std::function<void(program_state&)> before;
    std::function<std::unique_ptr<dialog_procedure>(program_state&)> procedure;
    std::function<void(k2test::fake_dialog_window&, dialog_procedure&)> act;
    int expected_result;   // 0: the dialog stays open
    std::function<void(const program_state&, const k2test::fake_dialog_window&)> check;
};

void press(k2test::fake_dialog_window& d, dialog_procedure& p, int id, int notification = notify_clicked) {
    p.on_command(d, id, notification);
}

void with_points(program_state& s, std::vector<double> winds) {
    s.operational_points.count = static_cast<int>(winds.size());
    s.operational_points.points = Eigen::MatrixXd::Zero(3, static_cast<Eigen::Index>(winds.size()));
    for (std::size_t p = 0; p < winds.size(); ++p) {
        s.operational_points.points(0, static_cast<Eigen::Index>(p)) = winds[p];
        s.operational_points.points(1, static_cast<Eigen::Index>(p)) = -3.25 * pi / 180.0;
        s.operational_points.points(2, static_cast<Eigen::Index>(p)) = 12.1 * pi / 30.0;
    }
}

template <class P>
std::function<std::unique_ptr<dialog_procedure>(program_state&)> make() {
    return [](program_state& s) { return std::make_unique<P>(s); };
}

TEST(dialogs_test, edge_cases_of_the_parameter_dialogs) {
    const std::vector<dialog_case> cases = {
        {"900 rpm with one point gives two points",
         {},
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             d.set_item_text(dlg::highest_rotor_speed, "900");
             d.set_item_text(dlg::campbell_points, "1");
             d.set_item_text(dlg::campbell_modes, "12");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_EQ(s.run.result_point_count, 2);
             EXPECT_NEAR(s.settings.max_rotor_speed, 900.0 * 2.0 * pi / 60.0, 1e-12);
             EXPECT_EQ(s.settings.structural_mode_count, 12);
             EXPECT_EQ(s.settings.requested_mode_count, 12);
         }},
        {"no highest rotor speed keeps the typed count, even 1",
         {},
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             d.set_item_text(dlg::highest_rotor_speed, "0");
             d.set_item_text(dlg::campbell_points, "1");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) { EXPECT_EQ(s.run.result_point_count, 1); }},
        {"versus wind speed is offered only with operational data",
         {},
         make<CampbellDlgProc>(),
         [](auto&, auto&) {},
         0,
         [](const program_state&, const auto& d) {
             EXPECT_FALSE(d.enabled_items.at(dlg::versus_wind_speed));
             EXPECT_TRUE(d.item_checked(dlg::versus_rotor_speed));
             EXPECT_EQ(d.item_text(dlg::highest_rotor_speed), "0.000");
             EXPECT_EQ(d.item_text(dlg::campbell_modes), "10");
         }},
        {"the count of the last structural run, not of a later stability run",
         [](program_state& s) {
             s.run.structural_point_count = 5;
             s.run.result_point_count = 22;
         },
         make<CampbellDlgProc>(),
         [](auto&, auto&) {},
         0,
         [](const program_state&, const auto& d) { EXPECT_EQ(d.item_text(dlg::campbell_points), "5"); }},
        {"a radio choice then Cancel changes nothing",
         [](program_state& s) {
             with_points(s, {4.0, 10.0});
             s.run.structural_point_count = 7;
         },
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             press(d, p, dlg::versus_wind_speed);
             press(d, p, dlg::versus_rotor_speed);
             EXPECT_EQ(d.item_text(dlg::campbell_points), "1") << "the rotor-speed choice starts from one point";
             press(d, p, dlg::versus_wind_speed);
             press(d, p, id_cancel);
         },
         id_cancel,
         [](const program_state& s, const auto&) {
             EXPECT_FALSE(s.run.versus_wind);
             EXPECT_EQ(s.run.structural_point_count, 7);
         }},
        {"versus wind speed takes every operational point on OK",
         [](program_state& s) { with_points(s, {4.0, 10.0, 25.0}); },
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             press(d, p, dlg::versus_wind_speed);
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_TRUE(s.run.versus_wind);
             EXPECT_EQ(s.run.result_point_count, 3);
         }},
        {"an unreadable rotor speed keeps the dialog open",
         {},
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             d.set_item_text(dlg::highest_rotor_speed, "fast");
             press(d, p, id_ok);
         },
         0,
         [](const program_state& s, const auto&) { EXPECT_EQ(s.settings.max_rotor_speed, 0.0); }},
        {"penalty factor 6.5 is shown as 6 and becomes 6.0",
         [](program_state& s) { s.settings.factor_eigenvalue_distance = 6.5; },
         make<AeroelasDlgProc>(),
         [](auto& d, auto& p) {
             EXPECT_EQ(d.item_text(dlg::penalty_factor), "6");
             d.set_item_text(dlg::aeroelastic_modes, "8");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_EQ(s.settings.factor_eigenvalue_distance, 6.0);
             EXPECT_EQ(s.settings.aeroelastic_mode_count, 8);
             EXPECT_EQ(s.settings.requested_mode_count, 8);
         }},
        {"transfer functions: an empty frequency keeps its value",
         {},
         make<FRFDlgProc>(),
         [](auto& d, auto& p) {
             EXPECT_EQ(d.item_text(dlg::frf_max_frequency), "2.000");
             d.set_item_text(dlg::frf_max_frequency, "");
             d.set_item_text(dlg::frf_points, "32767");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_EQ(s.settings.frf_point_count, 32767);
             EXPECT_NEAR(s.settings.frf_max_frequency, 4.0 * pi, 1e-12);
         }},
        {"point list in point order; OK without a row stays open",
         [](program_state& s) { with_points(s, {4.0, 10.0, 25.0}); },
         make<OPSelectDlgProc>(),
         [](auto& d, auto& p) {
             EXPECT_EQ(d.lists[dlg::point_list],
                       (std::vector<std::string>{"4.000 m/s,      3.250 deg,     12.100 rpm",
                                                 "10.000 m/s,      3.250 deg,     12.100 rpm",
                                                 "25.000 m/s,      3.250 deg,     12.100 rpm"}));
             d.selection = -1;
             press(d, p, id_ok);
             EXPECT_FALSE(d.ended);
             d.selection = 2;
             press(d, p, dlg::point_list, notify_dblclk);
         },
         id_ok,
         [](const program_state& s, const auto&) { EXPECT_EQ(s.run.current_point.load(), 3); }},
        {"set number of modes writes the count of the analysis type",
         [](program_state& s) { s.run.analysis_type = "AEROELASTIC     "; },
         make<NmodesDlgProc>(),
         [](auto& d, auto& p) {
             d.set_item_text(dlg::nmodes, " 4 ");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_EQ(s.settings.aeroelastic_mode_count, 4);
             EXPECT_EQ(s.settings.structural_mode_count, 10);
         }},
    };
    for (const dialog_case& c : cases) {
        SCOPED_TRACE(c.name);
        program_state state;
        if (c.before) c.before(state);
        auto procedure = c.procedure(state);
        k2test::fake_dialog_window dialog;
        procedure->on_init(dialog);
        c.act(dialog, *procedure);
        EXPECT_EQ(dialog.ended ? dialog.result : 0, c.expected_result);
        c.check(state, dialog);
    }
}

// Counts that no store or progress bar can hold: the field's message, the
// dialog stays open, the setting keeps its value.
TEST(dialogs_test, count_fields_refuse_what_is_no_count_with_their_message) {
    struct count_field {
        std::string name;
        std::function<std::unique_ptr<dialog_procedure>(program_state&)> procedure;
        int control;
        std::string message;
        std::function<int(const program_state&)> setting;
    };
    const std::vector<count_field> fields = {
        {"rotor-speed points", make<CampbellDlgProc>(), dlg::campbell_points, point_count_message,
         [](const program_state& s) { return s.run.result_point_count; }},
        {"structural modes", make<CampbellDlgProc>(), dlg::campbell_modes, mode_count_message,
         [](const program_state& s) { return s.settings.structural_mode_count; }},
        {"modes to plot", make<NmodesDlgProc>(), dlg::nmodes, mode_count_message,
         [](const program_state& s) { return s.settings.structural_mode_count; }},
        {"aeroelastic modes", make<AeroelasDlgProc>(), dlg::aeroelastic_modes, mode_count_message,
         [](const program_state& s) { return s.settings.aeroelastic_mode_count; }},
        {"aero-servo-elastic modes", make<ASEDlgProc>(), dlg::ase_modes, mode_count_message,
         [](const program_state& s) { return s.settings.aeroelastic_mode_count; }},
        {"frequency points", make<FRFDlgProc>(), dlg::frf_points, point_count_message,
         [](const program_state& s) { return s.settings.frf_point_count; }},
        {"wind speeds", make<OptiPowerDlgProc>(), dlg::opti_wind_points, point_count_message,
         [](const program_state& s) { return s.settings.wind_speed_count; }},
    };
    for (const count_field& f : fields) {
        for (const std::string text : {"-1", "0", "2147483647", "32768", "ten", "3 4"}) {
            SCOPED_TRACE(f.name + ": " + text);
            program_state state;
            state.run.analysis_type = "STRUCTURAL";
            k2test::fake_messages messages;
            state.run.messages = &messages;
            const int before = f.setting(state);
            auto procedure = f.procedure(state);
            k2test::fake_dialog_window dialog;
            procedure->on_init(dialog);
            dialog.set_item_text(f.control, text);
            press(dialog, *procedure, id_ok);
            EXPECT_FALSE(dialog.ended);
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].text, f.message);
            EXPECT_EQ(f.setting(state), before);
        }
    }
}

}  // namespace
