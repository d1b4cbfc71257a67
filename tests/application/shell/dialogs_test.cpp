/*
 * Runs the parameter dialogs' procedures without a real window: a fake window holds the field
 * texts, checks and selections, and button presses go straight to the procedure. The tests share
 * one sequence: prepare a program_state, build the procedure on it, call on_init so the fields are
 * filled, type texts, press a button, then compare the window, the message boxes and the state.
 * That order matters, because the procedure reads the state when it fills the fields and writes it
 * back when OK is accepted. The first test is a table of edge cases with their own actions and
 * checks; the later ones try refused counts, refused real numbers, contradictory ranges and the
 * operational data choice, comparing settings with a copy taken beforehand.
 */
#include "application/shell/dialogs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <numbers>

#include "application/shell/program_state.hpp"
#include "application/shell/tuning_commands.hpp"
#include "fake_ui.hpp"
#include "numerics/log.hpp"

namespace {

using namespace application;
using std::numbers::pi;

// A dialog run by hand: initialise, act on it, press a button.
struct dialog_case {
    // Goes into the trace, so a failing expectation in the shared loop tells which row it belongs
    // to.
    std::string name;
    // Prepares the state before the procedure is built; may be empty when the default state will
    // do.
    std::function<void(program_state&)> before;
    // Builds the procedure under test on the prepared state, so values set by before are already
    // there for the constructor and on_init.
    std::function<std::unique_ptr<dialog_procedure>(program_state&)> procedure;
    // Plays the user after on_init has filled the fields. It may hold expectations of its own, for
    // values that exist only midway through the dialog.
    std::function<void(k2test::fake_dialog_window&, dialog_procedure&)> act;
    int expected_result;   // 0: the dialog stays open
    // Looks at the state and the window after the last press, whether the dialog ended or not.
    std::function<void(const program_state&, const k2test::fake_dialog_window&)> check;
};

// Calls the procedure directly and does not touch the window, so a radio button or check box is
// not ticked by the press itself; a test that needs it ticked must do so first. The default
// notification is a click, and the point list's double click passes its own.
void press(k2test::fake_dialog_window& d, dialog_procedure& p, int id, int notification = notify_clicked) {
    p.on_command(d, id, notification);
}

// Fills the operational points with one column per wind speed. The pitch and rotor speed are the
// same in every column, so wind speed alone tells the points apart.
void with_points(program_state& s, std::vector<double> winds) {
    s.operational_points.count = static_cast<int>(winds.size());
    s.operational_points.points = Eigen::MatrixXd::Zero(3, static_cast<Eigen::Index>(winds.size()));
    for (std::size_t p = 0; p < winds.size(); ++p) {
        // Row 0 is the wind speed in m/s, row 1 the pitch in radians and row 2 the rotor speed in
        // rad/s. The stored pitch is negative: -3.25 deg here appears as 3.250 deg in the point
        // list, and 12.1 * pi / 30 rad/s appears as 12.100 rpm.
        s.operational_points.points(0, static_cast<Eigen::Index>(p)) = winds[p];
        s.operational_points.points(1, static_cast<Eigen::Index>(p)) = -3.25 * pi / 180.0;
        s.operational_points.points(2, static_cast<Eigen::Index>(p)) = 12.1 * pi / 30.0;
    }
}

// Gives a factory instead of a finished procedure, so a table row can be run many times, each run
// with a fresh procedure on a fresh state.
template <class P>
std::function<std::unique_ptr<dialog_procedure>(program_state&)> make() {
    // The procedure writes to this state when OK is pressed, so the state must outlive it; the
    // loops declare the state first for that reason.
    return [](program_state& s) { return std::make_unique<P>(s); };
}

// Rows differ in dialog, actions and checks, while the loop at the end does the common steps. An
// expected result of 0 means no button ended the dialog.
TEST(dialogs_test, edge_cases_of_the_parameter_dialogs) {
    const std::vector<dialog_case> cases = {
        {"900 rpm with one point gives two points",
         {},
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             // The field is in rpm and the setting in rad/s: 900 * 2 * pi / 60 is about 94.25.
             d.set_item_text(dlg::highest_rotor_speed, "900");
             d.set_item_text(dlg::campbell_points, "1");
             d.set_item_text(dlg::campbell_modes, "12");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             // With a highest speed above 0 the typed count of 1 is raised to 2; the next row
             // types a speed of 0 and its 1 is kept.
             EXPECT_EQ(s.run.result_point_count, 2);
             EXPECT_NEAR(s.settings.max_rotor_speed, 900.0 * 2.0 * pi / 60.0, 1e-12);
             EXPECT_EQ(s.settings.structural_mode_count, 12);
             // OK writes the typed mode count to two settings, the structural count and the
             // requested count, and both must agree.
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
             // Looking the item up with at demands that on_init set its enabled state explicitly;
             // an item never enabled or disabled would have no entry to find.
             EXPECT_FALSE(d.enabled_items.at(dlg::versus_wind_speed));
             EXPECT_TRUE(d.item_checked(dlg::versus_rotor_speed));
             // The default state shows its speed with three decimals and its mode count as a whole
             // number.
             EXPECT_EQ(d.item_text(dlg::highest_rotor_speed), "0.000");
             EXPECT_EQ(d.item_text(dlg::campbell_modes), "10");
         }},
        {"the count of the last structural run, not of a later stability run",
         [](program_state& s) {
             // The two counts differ on purpose: showing 22 would mean the dialog had read the
             // count that a later run overwrites.
             s.run.structural_point_count = 5;
             s.run.result_point_count = 22;
         },
         make<CampbellDlgProc>(),
         [](auto&, auto&) {},
         0,
         [](const program_state&, const auto& d) { EXPECT_EQ(d.item_text(dlg::campbell_points), "5"); }},
        {"a radio choice then Cancel changes nothing",
         [](program_state& s) {
             // Operational points are needed here, because without them the wind-speed choice is
             // disabled.
             with_points(s, {4.0, 10.0});
             s.run.structural_point_count = 7;
         },
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             // The choice goes to wind, back to rotor speed and to wind again, so wind speed is
             // the pending choice when Cancel is pressed. A handler that wrote the choice to the
             // state at once would leave versus_wind true and fail the check.
             press(d, p, dlg::versus_wind_speed);
             press(d, p, dlg::versus_rotor_speed);
             EXPECT_EQ(d.item_text(dlg::campbell_points), "1") << "the rotor-speed choice starts from one point";
             press(d, p, dlg::versus_wind_speed);
             press(d, p, id_cancel);
         },
         id_cancel,
         [](const program_state& s, const auto&) {
             EXPECT_FALSE(s.run.versus_wind);
             // Neither the three points or fewer offered by the wind choice nor the 1 shown for
             // the rotor-speed choice may reach the run's count before OK.
             EXPECT_EQ(s.run.structural_point_count, 7);
         }},
        {"versus wind speed takes every operational point on OK",
         [](program_state& s) { with_points(s, {4.0, 10.0, 25.0}); },
         make<CampbellDlgProc>(),
         [](auto& d, auto& p) {
             // No count is typed: the 3 expected below comes from the three operational points.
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
             // The default speed is 0.0, so the check below would notice a text that was read as
             // some number other than zero and stored.
             d.set_item_text(dlg::highest_rotor_speed, "fast");
             press(d, p, id_ok);
         },
         0,
         [](const program_state& s, const auto&) { EXPECT_EQ(s.settings.max_rotor_speed, 0.0); }},
        {"penalty factor 6.5 is shown as 6 and becomes 6.0",
         [](program_state& s) { s.settings.factor_eigenvalue_distance = 6.5; },
         make<AeroelasDlgProc>(),
         [](auto& d, auto& p) {
             // The field holds whole numbers only. OK reads the shown text back, so a setting of
             // 6.5 turns into 6.0 even though the user never touched this field.
             EXPECT_EQ(d.item_text(dlg::penalty_factor), "6");
             d.set_item_text(dlg::aeroelastic_modes, "8");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_EQ(s.settings.factor_eigenvalue_distance, 6.0);
             EXPECT_EQ(s.settings.aeroelastic_mode_count, 8);
             // As in the structural dialog, the requested count follows the count that was typed,
             // here the aeroelastic one.
             EXPECT_EQ(s.settings.requested_mode_count, 8);
         }},
        {"transfer functions: an empty frequency keeps its value",
         {},
         make<FRFDlgProc>(),
         [](auto& d, auto& p) {
             // The setting is in rad/s and the field in Hz: the default 4 * pi rad/s divided by 2
             // * pi is shown as 2.000.
             EXPECT_EQ(d.item_text(dlg::frf_max_frequency), "2.000");
             // An empty real field counts as not filled in, unlike letters, which are refused; OK
             // goes through and the setting stays at 4 * pi.
             d.set_item_text(dlg::frf_max_frequency, "");
             // The highest count accepted; the count test below shows 32768 being refused.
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
             // Rows must follow the column order of the points, because the chosen row number is
             // what selects the point. The pitch is listed with its sign reversed.
             EXPECT_EQ(d.lists[dlg::point_list],
                       (std::vector<std::string>{"4.000 m/s,      3.250 deg,     12.100 rpm",
                                                 "10.000 m/s,      3.250 deg,     12.100 rpm",
                                                 "25.000 m/s,      3.250 deg,     12.100 rpm"}));
             // A selection of -1 stands for no chosen row. OK must then leave the dialog open, so
             // that the double click below can still end it.
             d.selection = -1;
             press(d, p, id_ok);
             EXPECT_FALSE(d.ended);
             // List rows count from 0 and current_point from 1, so row 2 of the three must give
             // point 3. The double click on the list ends the dialog with the same result as OK.
             d.selection = 2;
             press(d, p, dlg::point_list, notify_dblclk);
         },
         id_ok,
         [](const program_state& s, const auto&) { EXPECT_EQ(s.run.current_point.load(), 3); }},
        {"set number of modes writes the count of the analysis type",
         [](program_state& s) { s.run.analysis_type = "AEROELASTIC     "; },
         make<NmodesDlgProc>(),
         [](auto& d, auto& p) {
             // Blanks around the number are accepted. The analysis type of this row is padded with
             // blanks as well and must still be recognised as aeroelastic.
             d.set_item_text(dlg::nmodes, " 4 ");
             press(d, p, id_ok);
         },
         id_ok,
         [](const program_state& s, const auto&) {
             EXPECT_EQ(s.settings.aeroelastic_mode_count, 4);
             // The default of 10 stays, which shows that only the count belonging to the analysis
             // type was written.
             EXPECT_EQ(s.settings.structural_mode_count, 10);
         }},
    };
    // Runs the rows independently: state, procedure and window are new for each one, so their
    // order does not matter.
    for (const dialog_case& c : cases) {
        SCOPED_TRACE(c.name);
        program_state state;
        // Calling an empty std::function throws, hence the test for rows that prepare nothing.
        if (c.before) c.before(state);
        auto procedure = c.procedure(state);
        k2test::fake_dialog_window dialog;
        // Must come before act: it puts the settings into the fields, and OK then reads all the
        // fields, typed or not.
        procedure->on_init(dialog);
        c.act(dialog, *procedure);
        // A dialog still open is taken as 0, so a single number covers both the button and the
        // fact of ending.
        EXPECT_EQ(dialog.ended ? dialog.result : 0, c.expected_result);
        c.check(state, dialog);
    }
}

// Counts that no store or progress bar can hold: the field's message, the
// dialog stays open, the setting keeps its value.
TEST(dialogs_test, count_fields_refuse_what_is_no_count_with_their_message) {
    // One count field of one dialog, with the box expected on refusal and a way to read the
    // setting it writes. Two rows may read the same setting, as both aeroelastic dialogs do.
    struct count_field {
        std::string name;
        std::function<std::unique_ptr<dialog_procedure>(program_state&)> procedure;
        int control;
        std::string message;
        // Read once before the dialog and once after the refused OK; the two must be equal.
        std::function<int(const program_state&)> setting;
    };
    // The "modes to plot" row reads the structural count because the loop sets the analysis type
    // to structural.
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
        // Covers both ends and the form: -1 and 0 lie below the lowest count of 1, 32768 is one
        // above the highest, 2147483647 is the largest 32-bit int, "ten" is no number, and "3 4"
        // starts with a valid count but must be refused as a whole.
        for (const std::string text : {"-1", "0", "2147483647", "32768", "ten", "3 4"}) {
            SCOPED_TRACE(f.name + ": " + text);
            program_state state;
            // The procedure built from the state alone takes the analysis type from here, so it
            // has to be set before the factory is called.
            state.run.analysis_type = "STRUCTURAL";
            // Collects the boxes in place of showing them. It must stay alive while the procedure
            // can still report through the state's pointer.
            k2test::fake_messages messages;
            state.run.messages = &messages;
            const int before = f.setting(state);
            auto procedure = f.procedure(state);
            k2test::fake_dialog_window dialog;
            procedure->on_init(dialog);
            dialog.set_item_text(f.control, text);
            press(dialog, *procedure, id_ok);
            EXPECT_FALSE(dialog.ended);
            // An assertion rather than an expectation, since the next line reads the first box.
            // When it fails, the whole test ends and the remaining fields are not tried.
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].text, f.message);
            EXPECT_EQ(f.setting(state), before);
        }
    }
}

// Every setting a dialog writes, and the run counts of the structural dialog:
// a refused OK, and Cancel after it, must leave all of them as they were.
std::vector<double> dialog_settings(const program_state& state) {
    const auto& s = state.settings;
    // Everything is turned into double so that one vector comparison covers reals, counts and
    // flags, and compares them exactly. A setting that a dialog starts to write has to be added
    // here, or a refused OK that changes it would go unnoticed.
    return {s.max_rotor_speed, s.frf_max_frequency, s.first_wind_speed, s.last_wind_speed, s.storm_wind_speed,
            s.min_generator_speed, s.max_generator_speed, s.gear_ratio, s.min_pitch_angle, s.tip_speed_ratio,
            s.rated_power, s.partial_load_pole_frequency, s.partial_load_pole_damping, s.full_load_pole_frequency,
            s.full_load_pole_damping, s.factor_eigenvalue_distance, double(s.wind_speed_count),
            double(s.structural_mode_count), double(s.aeroelastic_mode_count), double(s.requested_mode_count),
            double(s.frf_point_count), double(s.regulation_type), double(s.wind_speeds_from_file),
            double(s.elastic_blade_deformation), double(s.gain_scheduling_function), double(s.constant_power),
            double(s.rotor_speed_gain_scheduling), double(s.local_axial_flow_components),
            double(state.run.structural_point_count), double(state.run.result_point_count),
            double(state.run.versus_wind)};
}

// The real field of every dialog given letters, "nan", "inf", -1, 0, 1e308
// and texts that only begin with a number (a decimal comma, a second number,
// trailing letters, which a list-directed read would cut to their first
// value): a value the computation can use is taken (in the unit the dialog
// shows), any other gets the field's box naming it and the values it takes,
// the dialog stays open and no setting changes; Cancel after the refusal
// leaves every setting as before the dialog.
TEST(dialogs_test, real_fields_take_only_values_the_computations_can_use) {
    // One real field of one dialog; the fields not named keep the texts that on_init gave them.
    struct real_case {
        std::string name;
        std::function<std::unique_ptr<dialog_procedure>(program_state&)> procedure;
        int control;
        std::string message;
        // Texts from the loop's list that this field takes. Every text not listed here is expected
        // to be refused with the message above.
        std::vector<std::string> accepted;  // of the values tried
        // Converts the stored value back to the field's unit, so it can be compared directly with
        // the typed text.
        std::function<double(const program_state&)> shown;  // the setting in the dialog's unit
    };
    // Factor from rad/s to rpm: 94.25 rad/s times 30 / pi gives about 900 rpm.
    const double rpm = 30.0 / pi;
    // Shared ending of the three wind speed messages; each row puts the field's name in front.
    const std::string wind_positive = " must be a number above 0 and at most 1000000 m/s.";
    const std::vector<real_case> cases = {
        {"highest rotation speed", make<CampbellDlgProc>(), dlg::highest_rotor_speed,
         "The highest rotation speed must be a number from 0 to 1000000 RPM.", {"0"},
         [=](const program_state& s) { return s.settings.max_rotor_speed * rpm; }},
        {"transfer functions' maximum frequency", make<FRFDlgProc>(), dlg::frf_max_frequency,
         "The maximum frequency must be a number above 0 and at most 1000000 Hz.", {},
         [](const program_state& s) { return s.settings.frf_max_frequency / (2.0 * pi); }},
        {"optimal operation Min", make<OptiPowerDlgProc>(), dlg::opti_min_wind, "The Min wind speed" + wind_positive,
         {}, [](const program_state& s) { return s.settings.first_wind_speed; }},
        {"optimal operation Max", make<OptiPowerDlgProc>(), dlg::opti_max_wind, "The Max wind speed" + wind_positive,
         {}, [](const program_state& s) { return s.settings.last_wind_speed; }},
        {"optimal operation Storm", make<OptiPowerDlgProc>(), dlg::opti_storm_wind,
         "The Storm wind speed" + wind_positive, {}, [](const program_state& s) { return s.settings.storm_wind_speed; }},
        {"Gen. speed Min", make<OptiPowerDlgProc>(), dlg::opti_min_gen_speed,
         "The Min gen. speed must be a number from 0 to 1000000 rpm.", {"0"},
         [=](const program_state& s) { return s.settings.min_generator_speed * rpm; }},
        {"Gen. speed Max", make<OptiPowerDlgProc>(), dlg::opti_max_gen_speed,
         "The Max gen. speed must be a number above 0 and at most 1000000 rpm.", {},
         [=](const program_state& s) { return s.settings.max_generator_speed * rpm; }},
        {"gear ratio", make<OptiPowerDlgProc>(), dlg::opti_gear_ratio,
         "The gear ratio must be a number above 0 and at most 1000000.", {},
         [](const program_state& s) { return s.settings.gear_ratio; }},
        {"minimum pitch angle", make<OptiPowerDlgProc>(), dlg::opti_min_pitch,
         "The minimum pitch angle must be a number from -180 to 180 deg.", {"-1", "0"},
         [](const program_state& s) { return s.settings.min_pitch_angle; }},
        {"tip speed ratio", make<OptiPowerDlgProc>(), dlg::opti_tip_speed_ratio,
         "The tip speed ratio [Omega*R/V] must be a number above 0 and at most 1000000.", {},
         [](const program_state& s) { return s.settings.tip_speed_ratio; }},
        {"rated power", make<OptiPowerDlgProc>(), dlg::opti_rated_power,
         "The max. rated aerodynamic power must be a number above 0 and at most 1000000 kW.", {},
         [](const program_state& s) { return s.settings.rated_power; }},
        {"partial load pole frequency", make<PoleDlgProc>(), dlg::partial_load_frequency,
         "The partial load pole nat. frequency must be a number above 0 and at most 1000000 Hz.", {},
         [](const program_state& s) { return s.settings.partial_load_pole_frequency / (2.0 * pi); }},
        {"partial load pole damping", make<PoleDlgProc>(), dlg::partial_load_damping,
         "The partial load pole damping ratio must be a number from 0 to 1000000.", {"0"},
         [](const program_state& s) { return s.settings.partial_load_pole_damping; }},
        {"full load pole frequency", make<PoleDlgProc>(), dlg::full_load_frequency,
         "The full load pole nat. frequency must be a number above 0 and at most 1000000 Hz.", {},
         [](const program_state& s) { return s.settings.full_load_pole_frequency / (2.0 * pi); }},
        {"full load pole damping", make<PoleDlgProc>(), dlg::full_load_damping,
         "The full load pole damping ratio must be a number from 0 to 1000000.", {"0"},
         [](const program_state& s) { return s.settings.full_load_pole_damping; }},
    };
    for (const real_case& c : cases) {
        // 1e308 is a finite double and is refused by the upper limit, not as infinity. "0,5"
        // matters most for fields that take 0: reading only its start would give 0 and wrongly
        // pass. "1 2" and "1e3x" do the same for fields that need a value above 0, starting with 1
        // and 1000.
        for (const std::string text : {"fast", "nan", "inf", "-1", "0", "1e308", "0,5", "1 2", "1e3x"}) {
            SCOPED_TRACE(c.name + ": " + text);
            program_state state;
            state.run.analysis_type = "STRUCTURAL";
            k2test::fake_messages messages;
            state.run.messages = &messages;
            // Taken before the procedure exists, so a change made by its constructor or by on_init
            // would be noticed too.
            const std::vector<double> before = dialog_settings(state);
            auto procedure = c.procedure(state);
            k2test::fake_dialog_window dialog;
            procedure->on_init(dialog);
            dialog.set_item_text(c.control, text);
            press(dialog, *procedure, id_ok);
            // The comparison is on the text, so the accepted values must be spelled as in the
            // loop: "-1" for the pitch angle, whose range is -180 to 180, and "0" where the range
            // includes zero.
            if (std::find(c.accepted.begin(), c.accepted.end(), text) != c.accepted.end()) {
                EXPECT_TRUE(dialog.ended);
                EXPECT_EQ(dialog.result, id_ok);
                EXPECT_TRUE(messages.boxes.empty());
                // Typed text and setting meet in the dialog's unit; the tolerance allows for the
                // conversion to rad/s and back.
                EXPECT_NEAR(c.shown(state), std::stod(text), 1e-12);
                // The dialog has ended with OK and may have changed settings, so the refusal
                // checks below do not apply.
                continue;
            }
            EXPECT_FALSE(dialog.ended);
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].text, c.message);
            EXPECT_EQ(messages.boxes[0].caption, "Korvalin2");
            EXPECT_EQ(dialog_settings(state), before);
            // Compared a second time after Cancel, because values read before the refusal could
            // otherwise be written when the dialog closes.
            press(dialog, *procedure, id_cancel);
            EXPECT_EQ(dialog.result, id_cancel);
            EXPECT_EQ(dialog_settings(state), before);
        }
    }
}

// Ranges whose highest value lies below their lowest, and refusals of a
// later field after earlier ones were typed: no setting changes.
TEST(dialogs_test, inverted_ranges_and_late_refusals_change_no_setting) {
    // Several fields typed together, for rules that tie one field to another and for refusals that
    // come after valid entries.
    struct range_case {
        std::string name;
        std::function<void(program_state&)> before;
        std::function<std::unique_ptr<dialog_procedure>(program_state&)> procedure;
        // Control and text in the order they are typed; an empty list presses OK on the fields as
        // on_init filled them.
        std::vector<std::pair<int, std::string>> texts;
        std::string message;  // empty: accepted
        // The default lets rows leave it out, and an empty line means that the log is not checked.
        // Only mode counts above what the results hold name one; 0, -1 and letters expect just the
        // box.
        std::string log_line = {};  // a line the refusal logs
    };
    // The mode rows that need a limit build their procedure with a lambda, since make passes only
    // the state. The limit, 6 or 211, then appears in the refusal: 6 of 6 is accepted, 7 is not.
    const std::vector<range_case> cases = {
        {"wind speed Max below Min", {}, make<OptiPowerDlgProc>(),
         {{dlg::opti_min_wind, "10"}, {dlg::opti_max_wind, "5"}},
         "The Max wind speed must not be below the Min wind speed (10.000 m/s)."},
        {"wind speed Storm below Max, above Min", {}, make<OptiPowerDlgProc>(),
         {{dlg::opti_min_wind, "10"}, {dlg::opti_max_wind, "12"}, {dlg::opti_storm_wind, "11"}},
         "The Storm wind speed must not be below the Max wind speed (12.000 m/s)."},
        {"wind speed Storm equal to Max", {}, make<OptiPowerDlgProc>(),
         {{dlg::opti_min_wind, "10"}, {dlg::opti_max_wind, "12"}, {dlg::opti_storm_wind, " 12 "}}, ""},
        {"wind speed Max below Min with the operational data file ticked", [](program_state& s) {
             // The setting is already ticked when the dialog opens, so the points fill the fields
             // first and the typed 20 and 10 replace them. The order of Min and Max is still
             // checked.
             with_points(s, {4.0, 10.0, 25.0});
             s.settings.wind_speeds_from_file = -1;
         },
         make<OptiPowerDlgProc>(), {{dlg::opti_min_wind, "20"}, {dlg::opti_max_wind, "10"}},
         "The Max wind speed must not be below the Min wind speed (20.000 m/s)."},
        {"wind speed Storm below Max with the operational data file ticked", [](program_state& s) {
             // Only Storm is typed. The 25.000 in the expected message is the wind speed of the
             // last point, so the fields filled from the points take part in the check.
             with_points(s, {4.0, 10.0, 25.0});
             s.settings.wind_speeds_from_file = -1;
         },
         make<OptiPowerDlgProc>(), {{dlg::opti_storm_wind, "20"}},
         "The Storm wind speed must not be below the Max wind speed (25.000 m/s)."},
        {"generator speed Max below Min", {}, make<OptiPowerDlgProc>(),
         {{dlg::opti_min_gen_speed, "20"}, {dlg::opti_max_gen_speed, "10"}},
         "The Max gen. speed must not be below the Min gen. speed (20.000 rpm)."},
        {"a gear ratio of 0 after a new wind range", {}, make<OptiPowerDlgProc>(),
         {{dlg::opti_min_wind, "4"}, {dlg::opti_max_wind, "11"}, {dlg::opti_gear_ratio, "0"}},
         "The gear ratio must be a number above 0 and at most 1000000."},
        {"the operational points' wind speeds as the file holds them", [](program_state& s) {
             // Nothing is typed: the points give a range from 4 to 25 m/s, with Storm equal to
             // Max, and that is accepted.
             with_points(s, {4.0, 10.0, 25.0});
             s.settings.wind_speeds_from_file = -1;
         },
         make<OptiPowerDlgProc>(), {}, ""},
        {"operational points of falling wind speed fill a falling range", [](program_state& s) {
             // Min comes from the first point and Max from the last, without sorting: 10 and 5
             // give a falling range, refused although the user typed nothing.
             with_points(s, {10.0, 5.0});
             s.settings.wind_speeds_from_file = -1;
         },
         make<OptiPowerDlgProc>(), {}, "The Max wind speed must not be below the Min wind speed (10.000 m/s)."},
        {"OK in the point list without a chosen row", [](program_state& s) { with_points(s, {4.0, 10.0}); },
         make<OPSelectDlgProc>(), {}, point_selection_message},
        {"more modes to plot than the results hold",
         {},
         [](program_state& s) { return std::make_unique<NmodesDlgProc>(s, "STRUCTURAL", 6); },
         {{dlg::nmodes, "7"}},
         "The number of modes must be a whole number from 1 to 6.",
         "*** ERROR *** The results hold at most 6 modes: 7 cannot be shown"},
        {"no mode to plot, after a stability run that kept 211", {},
         [](program_state& s) { return std::make_unique<NmodesDlgProc>(s, "AEROELASTIC", 211); },
         {{dlg::nmodes, "0"}}, "The number of modes must be a whole number from 1 to 211."},
        {"-1 modes to plot", {},
         [](program_state& s) { return std::make_unique<NmodesDlgProc>(s, "AEROELASTIC", 211); },
         {{dlg::nmodes, "-1"}}, "The number of modes must be a whole number from 1 to 211."},
        {"one mode more than the stability results hold", {},
         [](program_state& s) { return std::make_unique<NmodesDlgProc>(s, "AEROELASTIC", 211); },
         {{dlg::nmodes, "212"}}, "The number of modes must be a whole number from 1 to 211.",
         "*** ERROR *** The results hold at most 211 modes: 212 cannot be shown"},
        {"more modes to plot than any dialog takes", {},
         [](program_state& s) { return std::make_unique<NmodesDlgProc>(s, "AEROELASTIC", 211); },
         {{dlg::nmodes, "40000"}}, "The number of modes must be a whole number from 1 to 211.",
         "*** ERROR *** The results hold at most 211 modes: 40000 cannot be shown"},
        {"modes to plot of letters", {},
         [](program_state& s) { return std::make_unique<NmodesDlgProc>(s, "AEROELASTIC", 211); },
         {{dlg::nmodes, "ten"}}, "The number of modes must be a whole number from 1 to 211."},
        {"all the modes the results hold",
         {},
         [](program_state& s) { return std::make_unique<NmodesDlgProc>(s, "STRUCTURAL", 6); },
         {{dlg::nmodes, "6"}},
         ""},
        {"a full load damping of -0.7 after new frequencies", {}, make<PoleDlgProc>(),
         {{dlg::partial_load_frequency, "0.2"}, {dlg::full_load_frequency, "0.3"}, {dlg::full_load_damping, "-0.7"}},
         "The full load pole damping ratio must be a number from 0 to 1000000."},
        {"structural modes refused after a new rotor speed and point count", {}, make<CampbellDlgProc>(),
         {{dlg::highest_rotor_speed, "900"}, {dlg::campbell_points, "12"}, {dlg::campbell_modes, "0"}},
         mode_count_message},
        {"transfer-function points refused after a new frequency", {}, make<FRFDlgProc>(),
         {{dlg::frf_max_frequency, "3"}, {dlg::frf_points, "-4"}}, point_count_message},
        {"penalty factor below 0 after a new mode count", {}, make<AeroelasDlgProc>(),
         {{dlg::aeroelastic_modes, "6"}, {dlg::penalty_factor, "-1"}}, penalty_factor_message},
        {"penalty factor of letters", {}, make<ASEDlgProc>(), {{dlg::penalty_factor, "six"}}, penalty_factor_message},
        {"penalty factor 6.5", {}, make<AeroelasDlgProc>(), {{dlg::penalty_factor, "6.5"}}, penalty_factor_message},
        {"penalty factor 0", {}, make<AeroelasDlgProc>(), {{dlg::penalty_factor, "0"}}, ""},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        program_state state;
        k2test::fake_messages messages;
        state.run.messages = &messages;
        if (c.before) c.before(state);
        // Taken after the preparation, so a ticked data file setting of -1 belongs to the state
        // that must be kept.
        const std::vector<double> before = dialog_settings(state);
        auto procedure = c.procedure(state);
        k2test::fake_dialog_window dialog;
        procedure->on_init(dialog);
        // Typed after on_init, which would otherwise overwrite these texts with the settings.
        for (const auto& [control, text] : c.texts) dialog.set_item_text(control, text);
        // Set up before OK is pressed, because the refusal logs its line during that press.
        numerics::log_capture log;
        press(dialog, *procedure, id_ok);
        if (c.message.empty()) {
            EXPECT_EQ(dialog.result, id_ok);
            EXPECT_TRUE(messages.boxes.empty());
            // An accepted OK is allowed to write settings, so they are not compared with the
            // earlier copy.
            continue;
        }
        EXPECT_FALSE(dialog.ended);
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].text, c.message);
        EXPECT_EQ(messages.boxes[0].caption, "Korvalin2");
        if (!c.log_line.empty()) { EXPECT_TRUE(log.contains(c.log_line)) << c.log_line; }
        // Rows with valid entries ahead of the refused one, such as a new wind range before a gear
        // ratio of 0, fail here if the dialog stores fields one by one while reading them.
        EXPECT_EQ(dialog_settings(state), before);
        press(dialog, *procedure, id_cancel);
        EXPECT_EQ(dialog_settings(state), before);
    }
}

// "Use operational data file" is the open dialog's choice: Cancel leaves the
// setting, OK writes it.
TEST(dialogs_test, the_operational_data_choice_of_the_optimal_operation_is_written_on_ok_only) {
    // Both buttons get the same actions, so any difference in the settings afterwards is due to
    // the button.
    for (const int button : {id_cancel, id_ok}) {
        program_state state;
        with_points(state, {4.0, 10.0, 25.0});
        OptiPowerDlgProc procedure(state);
        k2test::fake_dialog_window dialog;
        procedure.on_init(dialog);
        // The box is ticked by hand before the click is sent, because press only notifies the
        // procedure and leaves the window's check state alone.
        dialog.check_item(dlg::opti_use_operational_data, true);
        press(dialog, procedure, dlg::opti_use_operational_data);
        // The click fills the wind fields at once, Storm taking the last point's 25 m/s, while the
        // setting checked next must still be 0.
        EXPECT_EQ(dialog.item_text(dlg::opti_storm_wind), "25.000");
        EXPECT_EQ(state.settings.wind_speeds_from_file, 0);
        press(dialog, procedure, button);
        EXPECT_EQ(dialog.result, button);
        // A ticked box is stored as -1 and an unticked one as 0.
        EXPECT_EQ(state.settings.wind_speeds_from_file, button == id_ok ? -1 : 0);
        // After OK the lowest wind speed is the first point's 4.0; after Cancel it is still the
        // default 5.0, although the field had been filled with the point's value.
        EXPECT_EQ(state.settings.first_wind_speed, button == id_ok ? 4.0 : 5.0);
    }
}

}  // namespace
