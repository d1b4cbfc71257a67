#include "application/shell/dialogs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "application/shell/program_state.hpp"
#include "fake_ui.hpp"

namespace {

using namespace application;
constexpr double pi = 3.141592653589793;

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
        {"no highest rotor speed keeps the typed count, even 0",
         {},
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             d.set_item_text(dlg::highest_rotor_speed, "0");
             d.set_item_text(dlg::campbell_points, "0");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) { EXPECT_EQ(s.run.result_point_count, 0); }},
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
        {"transfer functions: 0 points give 1, an empty frequency keeps its value",
         {},
         make<FRFDlgProc>(),
         [](auto& d, auto& p) {
             EXPECT_EQ(d.item_text(dlg::frf_max_frequency), "2.000");
             d.set_item_text(dlg::frf_max_frequency, "");
             d.set_item_text(dlg::frf_points, "0");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_EQ(s.settings.frf_point_count, 1);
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
             d.set_item_text(dlg::nmodes, "x4");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_EQ(s.settings.aeroelastic_mode_count, 0) << "text that is not a number gives 0";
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

}  // namespace
