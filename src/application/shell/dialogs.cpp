/*
 * Builds the dialog templates, turns typed text into checked numbers and runs the procedures that
 * move values between the dialogs and the shared program state. On opening, a procedure fills its
 * controls from that state. On OK it reads and checks the typed fields before it stores anything,
 * so a refused field shows a box and leaves both the dialog open and the settings as they were.
 * Rotor and generator speeds are shown in RPM and the maximum frequency in Hz, while the settings
 * hold them in angular units, so they are converted in both directions here.
 */
#include "application/shell/dialogs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "application/shell/operational_data.hpp"
#include "application/shell/program_state.hpp"
#include "application/shell/window_placement.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace application {
namespace {

constexpr double pi = 3.141592653589793;

// A typed field's text without the blanks and tabs around it.
std::string trim(const std::string& text) { return numerics::trim_blanks(text, " \t"); }

std::string integer_text(long long value) { return std::to_string(value); }

}  // namespace

namespace dialog_parts {

control_template ok_button(int x, int y) { return {control_kind::default_push_button, id_ok, "OK", x, y, 50, 14}; }
control_template cancel_button(int x, int y) { return {control_kind::push_button, id_cancel, "Cancel", x, y, 50, 14}; }
// Labels and group boxes get the id -1, since the procedures address controls by id and have no
// need to reach these.
control_template label(const std::string& text, int x, int y, int w) { return {control_kind::static_text, -1, text, x, y, w, 8}; }
control_template edit(int id, int x, int y, int w) { return {control_kind::edit, id, "", x, y, w, 12}; }
control_template group(const std::string& text, int x, int y, int w, int h) { return {control_kind::group_box, -1, text, x, y, w, h}; }
control_template check(int id, const std::string& text, int x, int y, int w) { return {control_kind::check_box, id, text, x, y, w, 10}; }
// The flag is true for the opening button of a set of choices and false for those that follow it,
// so a new button added to a set must pass false.
control_template radio(int id, const std::string& text, int x, int y, bool first, int w) {
    return {control_kind::radio_button, id, text, x, y, w, 10, first};
}

// Without a main window there is no rectangle to centre on, and the dialog keeps the position it
// has.
void place(program_state& state, dialog_window& dialog) {
    if (state.run.main_window != nullptr) centerwindow(dialog, state.run.main_window->window_rect());
}

void invalidate(program_state& state) {
    if (state.run.main_window != nullptr) state.run.main_window->invalidate();
}

// Ends the dialog with the OK result and then asks the main window to repaint. Some procedures
// still read check boxes after this call, so ending the dialog must leave its controls readable
// until the procedure returns.
void close_ok(program_state& state, dialog_window& dialog) {
    dialog.end(id_ok);
    invalidate(state);
}

// Returns true when the command was Cancel and has been dealt with. Procedures return this value
// directly, so an id they do not know is reported as not handled.
bool end_on_cancel(dialog_window& dialog, int id) {
    if (id != id_cancel) return false;
    dialog.end(id_cancel);
    return true;
}

}  // namespace dialog_parts

using namespace dialog_parts;

// ---------------------------------------------------------------------------
// Templates.

dialog_template campbell_dialog_template() {
    // The two radio buttons stand in different group boxes but form one choice: the first alone
    // carries the start mark, and the procedure ticks one and unticks the other itself.
    dialog_template d{"101", "Compute structural eigensolutions", 220, 170, {}};
    d.controls = {
        group("Versus rotor speed", 7, 7, 206, 62),
        radio(dlg::versus_rotor_speed, "Compute modal data versus rotor speed", 14, 18, true),
        label("Highest rotation speed:", 14, 34, 90), edit(dlg::highest_rotor_speed, 108, 32), label("RPM", 162, 34, 30),
        label("Number of points:", 14, 50, 90), edit(dlg::campbell_points, 108, 48),
        group("Versus wind speed", 7, 74, 206, 26),
        radio(dlg::versus_wind_speed, "Compute modal data versus wind speed", 14, 85, false),
        group("Eigenvalues to be shown initially", 7, 105, 206, 30),
        label("Number of modes:", 14, 118, 90), edit(dlg::campbell_modes, 108, 116),
        ok_button(50, 146), cancel_button(120, 146),
    };
    return d;
}

dialog_template nmodes_dialog_template() {
    dialog_template d{"131", "Change number of modes to plot", 200, 80, {}};
    d.controls = {
        group("Eigenvalues to be shown in diagram", 7, 7, 186, 32),
        label("Number of modes:", 14, 21, 90), edit(dlg::nmodes, 108, 19),
        ok_button(40, 54), cancel_button(110, 54),
    };
    return d;
}

dialog_template steady_dialog_template() {
    dialog_template d{"111", "Steady state computation", 200, 100, {}};
    d.controls = {
        check(dlg::elastic_blade, "Include elastic blade deformation", 14, 10),
        check(dlg::tip_correction, "Include Prandtl tip correction", 14, 24),
        check(dlg::induction, "Include induction", 14, 38),
        check(dlg::gradients, "Compute gradients", 14, 52),
        ok_button(40, 74), cancel_button(110, 74),
    };
    return d;
}

namespace {
// The two dialogs built from this differ in name, caption and the id of the mode count field. The
// procedure reaches that field through modes_control_, so it has to be given the same id as the
// template.
dialog_template aeroelastic_template(const std::string& name, const std::string& caption, int modes_control) {
    dialog_template d{name, caption, 200, 110, {}};
    d.controls = {
        group("Eigenvalues to be shown initially", 7, 7, 186, 30),
        label("Number of modes:", 14, 20, 90), edit(modes_control, 108, 18),
        group("Penalty for Eigenvalue distance", 7, 42, 186, 30),
        label("Factor:", 14, 55, 90), edit(dlg::penalty_factor, 108, 53),
        ok_button(40, 86), cancel_button(110, 86),
    };
    return d;
}
}  // namespace

dialog_template aeroelastic_dialog_template() {
    return aeroelastic_template("112", "Compute aeroelastic eigensolutions", dlg::aeroelastic_modes);
}

dialog_template ase_dialog_template() { return aeroelastic_template("129", "Compute ASE eigensolutions", dlg::ase_modes); }

dialog_template lock_dialog_template() {
    dialog_template d{"130", "Lock DOFs", 200, 140, {}};
    d.controls = {
        check(dlg::rigid_ground, "Rigid ground fixed substructure", 14, 10),
        check(dlg::rigid_axisym, "Rigid rotating axis-sym. substructure", 14, 24),
        check(dlg::rigid_rotor, "Rigid rotor substructure", 14, 38),
        check(dlg::quasi_steady, "Quasi-steady airfoil aerodynamics", 14, 52),
        radio(dlg::frozen_wake, "Frozen wake (default)", 14, 70, true),
        radio(dlg::quasi_steady_inflow, "Quasi steady inflow", 14, 84, false),
        radio(dlg::dynamic_inflow, "Dynamic inflow", 14, 98, false),
        ok_button(40, 118), cancel_button(110, 118),
    };
    return d;
}

dialog_template opti_power_dialog_template() {
    // The elastic blade check box has the same id as in the steady state dialog, and both
    // procedures load and store the same setting through it.
    dialog_template d{"121", "Operating conditions for optimal power ", 260, 250, {}};
    d.controls = {
        group("Wind speed range", 7, 7, 246, 58),
        label("Min", 14, 20, 30), edit(dlg::opti_min_wind, 44, 18, 40),
        label("Max", 90, 20, 30), edit(dlg::opti_max_wind, 120, 18, 40),
        label("Storm", 166, 20, 30), edit(dlg::opti_storm_wind, 196, 18, 40),
        label("Number of points", 14, 36, 70), edit(dlg::opti_wind_points, 90, 34, 40),
        check(dlg::opti_use_operational_data, "Use operational data file", 14, 50),
        group("Rotation speed range", 7, 68, 246, 30),
        label("Gen. speed", 14, 81, 40), label("Min", 56, 81, 20), edit(dlg::opti_min_gen_speed, 76, 79, 40),
        label("Max", 122, 81, 20), edit(dlg::opti_max_gen_speed, 142, 79, 40),
        label("Gear ratio", 186, 72, 40), edit(dlg::opti_gear_ratio, 186, 81, 40),
        group("Minimum pitch angle", 7, 101, 120, 30),
        edit(dlg::opti_min_pitch, 14, 113, 40), label("(negative towards stall)", 58, 110, 66), label("deg", 58, 120, 20),
        group("Speed variation given by prescribed TSR", 133, 101, 120, 30),
        edit(dlg::opti_tip_speed_ratio, 140, 113, 40), label("[Omega*R/V]", 184, 115, 60),
        group("Regulation", 7, 134, 246, 62),
        label("Max. rated  aerodynamic power", 14, 147, 110), edit(dlg::opti_rated_power, 126, 145, 50),
        label("kW", 180, 147, 20),
        radio(dlg::opti_fixed_pitch, "Fixed pitch turbine", 14, 160, true),
        radio(dlg::opti_pitch_regulated, "Pitch regulated turbine", 14, 172, false),
        radio(dlg::opti_active_stall, "Active stall regulated turbine", 14, 184, false),
        group("Stiff or flexible blade?", 7, 199, 246, 24),
        check(dlg::elastic_blade, "Include elastic blade deformation", 14, 210),
        ok_button(70, 230), cancel_button(140, 230),
    };
    return d;
}

dialog_template operational_point_dialog_template() {
    // The list box is written out in full because none of the helpers makes one. It starts empty;
    // the procedure adds the rows in point order when the dialog opens.
    dialog_template d{"127", "Select operational point", 220, 150, {}};
    d.controls = {
        {control_kind::list_box, dlg::point_list, "", 7, 7, 206, 110},
        ok_button(50, 126), cancel_button(120, 126),
    };
    return d;
}

dialog_template frf_dialog_template() {
    dialog_template d{"128", "Parameters of tranfer functions", 200, 100, {}};
    d.controls = {
        label("Maximum frequency", 14, 12, 90), edit(dlg::frf_max_frequency, 108, 10), label("Hz", 162, 12, 20),
        label("Number of points", 14, 30, 90), edit(dlg::frf_points, 108, 28),
        check(dlg::frf_local_flow, "Compute FRF for local axial flow components", 14, 48, 180),
        ok_button(40, 74), cancel_button(110, 74),
    };
    return d;
}

// ---------------------------------------------------------------------------
// Fields.

std::string real_field_text(double value) { return trim(numerics::format_text("(F10.3)", {value})); }

namespace {

// The text of a number field without the blanks around it, when it is one
// word. A list-directed read stops at a blank, comma, slash or TAB and would
// take "0,5" as 0 and "1 2" as 1: such a text holds no single number.
std::optional<std::string> one_word(const std::string& text) {
    // Outer blanks are cut first, so " 12 " passes as "12" while "1 2" is refused for the blank
    // inside. An empty field passes as an empty string, and the caller decides what that means.
    std::string field = trim(text);
    if (field.find_first_of(" ,/\t") != std::string::npos) return std::nullopt;
    return field;
}

}  // namespace

// There are three outcomes: nothing for text that is not one word or does not parse, the current
// value for an empty field, and otherwise the number typed. The current value is handed back
// unchecked, so range tests belong to the caller.
std::optional<double> read_real_field(const std::string& text, double current) {
    const auto field = one_word(text);
    if (!field) return std::nullopt;
    if (field->empty()) return current;
    return numerics::parse_real(*field);
}

// Zero stands both for a typed 0 and for text that cannot be used, so a caller that must tell them
// apart needs read_whole_field instead.
int read_integer_field(const std::string& text) {
    const auto field = one_word(text);
    if (!field) return 0;
    const auto value = numerics::parse_integer(*field);
    // The range is tested on the wide value before the cast: 3000000000 gives 0 here rather than a
    // wrapped int.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(*value);
}

namespace {

// Without a message port the box is skipped, but the field is still refused: the callers return
// their failure value whether or not a box was shown.
void field_box(const program_state& state, const std::string& text) {
    if (state.run.messages == nullptr) return;
    state.run.messages->message_box({text, "Korvalin2", message_icon::exclamation, message_buttons::ok, false, true});
}

// A bound as the box shows it: whole numbers without a point.
std::string bound_text(double value) {
    // The size test keeps the cast to long long within range and also turns away infinity, which
    // equals its own truncation. So 180.0 becomes "180", while 0.5 goes on to real_field_text and
    // becomes "0.500".
    if (value == std::trunc(value) && std::abs(value) < 1.0e15) return integer_text(static_cast<long long>(value));
    return real_field_text(value);
}

// A quantity without a unit, such as the gear ratio, gets no trailing blank, so the full stop of
// the message follows the number directly.
std::string with_unit(const std::string& text, const std::string& unit) {
    return unit.empty() ? text : text + " " + unit;
}

}  // namespace

// Reads a whole number and accepts it from lowest to highest, both included; otherwise it shows
// the message and returns nothing. The message becomes a std::string, so it must not be null.
std::optional<int> read_whole_field(const program_state& state, const std::string& text, int lowest, int highest,
                                    const char* message) {
    const auto field = one_word(text);
    const auto value = field ? numerics::parse_integer(*field) : std::nullopt;
    // The comparison runs on the wide value, and both limits are ints, so a value that passes also
    // fits the cast.
    if (value && *value >= lowest && *value <= highest) return static_cast<int>(*value);
    field_box(state, message);
    return std::nullopt;
}

std::optional<int> read_count_field(const program_state& state, const std::string& text, const char* message) {
    // A count beyond this would wrap the progress range or ask the stores for
    // more than any machine holds: the run is not started.
    return read_whole_field(state, text, 1, max_dialog_count, message);
}

// The wording follows the two kinds of lower limit, excluded or included. For the minimum pitch
// angle, with the limits -180 and 180, it gives "The minimum pitch angle must be a number from
// -180 to 180 deg."
std::string real_field_message(const real_field& field) {
    if (field.above_lowest) {
        return "The " + field.name + " must be a number above " + bound_text(field.lowest) + " and at most " +
               with_unit(bound_text(field.highest), field.unit) + ".";
    }
    return "The " + field.name + " must be a number from " + bound_text(field.lowest) + " to " +
           with_unit(bound_text(field.highest), field.unit) + ".";
}

// Names the higher field as the one to correct and quotes the value read for the lower one: with a
// Min of 10 it says "The Max wind speed must not be below the Min wind speed (10.000 m/s)."
std::string real_range_message(const real_field& low, double low_value, const real_field& high) {
    return "The " + high.name + " must not be below the " + low.name + " (" +
           with_unit(real_field_text(low_value), low.unit) + ").";
}

// Reads one real field and returns it only when it is finite and within the limits of its
// description; otherwise it shows the box and returns nothing. The limits and the current value
// must both be in the unit the dialog shows, so a caller whose setting is in other units converts
// it first.
std::optional<double> read_checked_real_field(const program_state& state, const dialog_window& dialog,
                                              const real_field& field, double current) {
    const auto value = read_real_field(dialog.item_text(field.control), current);
    // Letters, "nan", "inf" and values out of range do not read; a value of
    // the setting (an empty field) is checked like a typed one.
    const bool usable = value && std::isfinite(*value) && *value <= field.highest &&
                        (field.above_lowest ? *value > field.lowest : *value >= field.lowest);
    if (usable) return value;
    field_box(state, real_field_message(field));
    return std::nullopt;
}

// Equal values pass, so a range may shrink to a single value. Both values should have gone through
// read_checked_real_field before, which keeps NaN out of the comparison.
bool check_real_range(const program_state& state, const real_field& low, double low_value, const real_field& high,
                      double high_value) {
    if (high_value >= low_value) return true;
    field_box(state, real_range_message(low, low_value, high));
    return false;
}

std::string mode_bound_message(int bound) {
    return "The number of modes must be a whole number from 1 to " + integer_text(bound) + ".";
}

// Gives the highest mode count the loaded model can deliver, taken from its configuration for the
// current blade-only choice. Without an assembly, or when its count is below 1, there is no model
// limit to apply and the general dialog limit is returned.
int model_mode_bound(const program_state& state, const computation::structural_assembly* assembly) {
    if (assembly == nullptr) return max_dialog_count;
    const int nphis = assembly->configuration(state.run.blade_only).nphis;
    return nphis >= 1 ? std::min(nphis, max_dialog_count) : max_dialog_count;
}

// A bound at the general limit means that no tighter one is known, and the general message is
// used. With a bound of 24, a typed 25 is refused with "The number of modes must be a whole number
// from 1 to 24."
std::optional<int> read_mode_count_field(const program_state& state, const std::string& text, int bound) {
    if (bound >= max_dialog_count) return read_count_field(state, text, mode_count_message);
    // The message is a temporary string, but it lives until the full expression ends, so the
    // pointer stays valid for the whole call.
    return read_whole_field(state, text, 1, bound, mode_bound_message(bound).c_str());
}

// Takes values already in display units. The trim removes the padding at the two ends of the row;
// the padding of the pitch and rotor speed inside it stays.
std::string operational_point_row(double wind_speed, double pitch_deg, double rotor_speed_rpm) {
    return trim(numerics::format_text("(F10.3,A,F10.3,A,F10.3,A)",
                                      {wind_speed, std::string(" m/s, "), pitch_deg, std::string(" deg, "),
                                       rotor_speed_rpm, std::string(" rpm")}));
}

// ---------------------------------------------------------------------------
// The real fields of the dialogs, with the values the computations can use.

namespace {
// The values after the unit are the lowest limit, whether that limit itself is excluded, and the
// highest. Zero is allowed here, so a run at standstill can be asked for.
const real_field highest_rotor_speed_field{dlg::highest_rotor_speed, "highest rotation speed", "RPM", 0.0};
// The true excludes the lowest value, so a maximum frequency of 0 Hz is refused.
const real_field frf_max_frequency_field{dlg::frf_max_frequency, "maximum frequency", "Hz", 0.0, true};
// The optimal-operation search: the wind speeds of its points, the rotor
// speeds of its speed law (the generator speeds over the gear ratio; the
// power target is scaled by the highest of them), the pitch limit and the
// rated power it aims at.
const real_field opti_min_wind_field{dlg::opti_min_wind, "Min wind speed", "m/s", 0.0, true};
const real_field opti_max_wind_field{dlg::opti_max_wind, "Max wind speed", "m/s", 0.0, true};
const real_field opti_storm_wind_field{dlg::opti_storm_wind, "Storm wind speed", "m/s", 0.0, true};
// The lower generator speed may be zero while the upper one must be above it; check_real_range
// later compares the two.
const real_field opti_min_gen_speed_field{dlg::opti_min_gen_speed, "Min gen. speed", "rpm", 0.0};
const real_field opti_max_gen_speed_field{dlg::opti_max_gen_speed, "Max gen. speed", "rpm", 0.0, true};
// Zero is excluded because the gear ratio divides the generator speeds.
const real_field opti_gear_ratio_field{dlg::opti_gear_ratio, "gear ratio", "", 0.0, true};
// This limit range includes both ends and allows negative angles, which the dialog labels as
// towards stall.
const real_field opti_min_pitch_field{dlg::opti_min_pitch, "minimum pitch angle", "deg", -180.0, false, 180.0};
const real_field opti_tip_speed_ratio_field{dlg::opti_tip_speed_ratio, "tip speed ratio [Omega*R/V]", "", 0.0, true};
const real_field opti_rated_power_field{dlg::opti_rated_power, "max. rated aerodynamic power", "kW", 0.0, true};
}  // namespace

// ---------------------------------------------------------------------------
// Procedures.

void CampbellDlgProc::fill_rotor_speed_fields(dialog_window& dialog) {
    // The setting is in rad/s and the field in RPM. The text is rounded to three decimals and is
    // what OK reads back: 1 rad/s shows as "9.549" and returns as about 0.99997 rad/s.
    dialog.set_item_text(dlg::highest_rotor_speed, real_field_text(state_.settings.max_rotor_speed * 30.0 / pi));
    dialog.set_item_text(dlg::campbell_points, integer_text(point_count_));
}

bool CampbellDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    // Without operational points there is nothing to run versus wind speed.
    const bool points = has_operational_points(state_.operational_points);
    // A stored choice of wind speed is dropped when there are no points. The run's own flag keeps
    // its value until OK, since versus_wind_ and point_count_ belong to the dialog.
    versus_wind_ = state_.run.versus_wind && points;
    point_count_ = state_.run.structural_point_count;
    dialog.enable_item(dlg::versus_wind_speed, points);
    if (versus_wind_) {
        // The two rotor speed fields are disabled and left empty in this mode; they get their
        // texts when the other radio button is clicked.
        dialog.enable_item(dlg::highest_rotor_speed, false);
        dialog.enable_item(dlg::campbell_points, false);
        dialog.check_item(dlg::versus_wind_speed, true);
    } else {
        dialog.check_item(dlg::versus_rotor_speed, true);
        fill_rotor_speed_fields(dialog);
    }
    dialog.set_item_text(dlg::campbell_modes, integer_text(state_.settings.structural_mode_count));
    invalidate(state_);
    return true;
}

bool CampbellDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    // Notifications other than a click, such as those of an edit field while typing, are left to
    // the default handling.
    if (notification != notify_clicked) return false;
    switch (id) {
        case dlg::versus_rotor_speed:
            versus_wind_ = false;
            // The count goes back to 1 because the stored one may be the number of operational
            // points from an earlier run versus wind speed. A click here also replaces what had
            // been typed in the two fields.
            point_count_ = 1;
            dialog.check_item(dlg::versus_rotor_speed, true);
            dialog.check_item(dlg::versus_wind_speed, false);
            dialog.enable_item(dlg::highest_rotor_speed, true);
            dialog.enable_item(dlg::campbell_points, true);
            fill_rotor_speed_fields(dialog);
            return true;
        case dlg::versus_wind_speed:
            versus_wind_ = true;
            dialog.check_item(dlg::versus_wind_speed, true);
            dialog.check_item(dlg::versus_rotor_speed, false);
            dialog.enable_item(dlg::highest_rotor_speed, false);
            dialog.enable_item(dlg::campbell_points, false);
            return true;
        case id_ok: {
            // Every field is read and checked before any setting changes.
            int n = state_.operational_points.count;
            double max_rotor_speed = state_.settings.max_rotor_speed;
            if (!versus_wind_) {
                const auto rpm = read_checked_real_field(state_, dialog, highest_rotor_speed_field,
                                                         state_.settings.max_rotor_speed * 30.0 / pi);
                if (!rpm) return true;
                // RPM to rad/s: 60 RPM gives 60 * 2 * pi / 60, about 6.283.
                max_rotor_speed = *rpm * 2.0 * pi / 60.0;
                const auto points =
                    read_count_field(state_, dialog.item_text(dlg::campbell_points), point_count_message);
                if (!points) return true;
                n = *points;
                // A highest speed above zero takes at least two points, so a typed 1 becomes 2;
                // with 0 RPM a single point stays.
                if (max_rotor_speed > 0.0 && n <= 2) n = 2;
            }
            const auto modes = read_mode_count_field(
                state_, dialog.item_text(dlg::campbell_modes),
                model_mode_bound(state_, state_.model ? state_.model->assembly.get() : nullptr));
            if (!modes) return true;
            // Nothing below can refuse, so the settings change together. The result point count
            // and the requested mode count are copies that must follow the structural values set
            // here.
            state_.settings.max_rotor_speed = max_rotor_speed;
            state_.run.structural_point_count = n;
            state_.run.result_point_count = state_.run.structural_point_count;
            state_.run.versus_wind = versus_wind_;
            state_.settings.structural_mode_count = *modes;
            state_.settings.requested_mode_count = state_.settings.structural_mode_count;
            close_ok(state_, dialog);
            return true;
        }
        case id_cancel:
            dialog.end(id_cancel);
            return true;
        default:
            return false;
    }
}

namespace {
// Returns the address of the count that belongs to the analysis type, or null for other types.
// Opening and OK both go through it, so the count shown is the one changed. The type is trimmed
// first because blanks around the name would defeat the comparison.
int* nmodes_target(program_state& state, const std::string& analysis_type) {
    const std::string type = trim(analysis_type);
    if (type == "STRUCTURAL") return &state.settings.structural_mode_count;
    if (type == "AEROELASTIC") return &state.settings.aeroelastic_mode_count;
    return nullptr;
}
}  // namespace

NmodesDlgProc::NmodesDlgProc(program_state& state) : state_(state), analysis_type_(state.run.analysis_type) {}

// The available count is capped at the general limit, so that on_command and read_mode_count_field
// can treat a value at that limit as no tighter bound.
NmodesDlgProc::NmodesDlgProc(program_state& state, std::string analysis_type, int available)
    : state_(state), analysis_type_(std::move(analysis_type)), available_(std::min(available, max_dialog_count)) {}

bool NmodesDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    if (const int* count = nmodes_target(state_, analysis_type_)) dialog.set_item_text(dlg::nmodes, integer_text(*count));
    invalidate(state_);
    return true;
}

bool NmodesDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    if (notification != notify_clicked) return false;
    if (id == id_ok) {
        const std::string text = dialog.item_text(dlg::nmodes);
        // A whole number above the modes the results hold also gets its log line.
        const auto field = one_word(text);
        const auto asked = field ? numerics::parse_integer(*field) : std::nullopt;
        // This decides about the log alone; the read below does the refusing. With 10 modes held,
        // a typed 12 is logged and then gets the box, while 0 or letters get just the box.
        if (asked && *asked > available_ && available_ < max_dialog_count) {
            numerics::log("*** ERROR *** The results hold at most ", available_, " modes: ", *asked,
                          " cannot be shown");
        }
        // Every count refused names the one bound: what the results hold.
        const auto count = read_mode_count_field(state_, text, available_);
        if (!count) return true;
        // For an analysis type without a count of its own nothing is stored, yet the dialog still
        // closes as confirmed.
        if (int* target = nmodes_target(state_, analysis_type_)) *target = *count;
        close_ok(state_, dialog);
        return true;
    }
    return end_on_cancel(dialog, id);
}

bool SteadyDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    const auto& s = state_.settings;
    // The flags are integers tested by their lowest bit, which is set in both 1 and -1, so either
    // value shows as ticked. The procedures store -1 for a tick and 0 otherwise.
    dialog.check_item(dlg::elastic_blade, (s.elastic_blade_deformation & 1) != 0);
    dialog.check_item(dlg::tip_correction, (s.prandtl_tip_correction & 1) != 0);
    dialog.check_item(dlg::induction, (s.induction & 1) != 0);
    dialog.check_item(dlg::gradients, (s.compute_gradients & 1) != 0);
    invalidate(state_);
    return true;
}

bool SteadyDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    if (notification != notify_clicked) return false;
    if (id == id_ok) {
        auto& s = state_.settings;
        // There is no text to check in this dialog, so OK cannot be refused and the four flags are
        // stored straight from the boxes.
        s.elastic_blade_deformation = dialog.item_checked(dlg::elastic_blade) ? -1 : 0;
        s.prandtl_tip_correction = dialog.item_checked(dlg::tip_correction) ? -1 : 0;
        s.induction = dialog.item_checked(dlg::induction) ? -1 : 0;
        s.compute_gradients = dialog.item_checked(dlg::gradients) ? -1 : 0;
        close_ok(state_, dialog);
        return true;
    }
    return end_on_cancel(dialog, id);
}

bool AeroelasDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    dialog.set_item_text(modes_control_, integer_text(state_.settings.aeroelastic_mode_count));
    // The setting is a double but the field takes whole numbers, so the fraction is cut before it
    // is shown: 2.7 appears as 2, and OK then stores 2.0.
    dialog.set_item_text(dlg::penalty_factor,
                         integer_text(static_cast<long long>(std::trunc(state_.settings.factor_eigenvalue_distance))));
    invalidate(state_);
    return true;
}

bool AeroelasDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    if (notification != notify_clicked) return false;
    if (id == id_ok) {
        auto& s = state_.settings;
        // The mode count is held in a local until the factor has been read too; storing it at once
        // would leave a changed setting behind when the factor is refused.
        const auto modes = read_mode_count_field(
            state_, dialog.item_text(modes_control_),
            model_mode_bound(state_, state_.model ? state_.model->stability_assembly.get() : nullptr));
        if (!modes) return true;
        // The factor weighs exp(-factor * distance) of the pairing: a
        // negative one would favour distant eigenvalues.
        const auto factor = read_whole_field(state_, dialog.item_text(dlg::penalty_factor), 0, max_dialog_count,
                                             penalty_factor_message);
        if (!factor) return true;
        s.aeroelastic_mode_count = *modes;
        // The structural dialog writes the requested count as well, so it holds the value of
        // whichever dialog was confirmed last.
        s.requested_mode_count = s.aeroelastic_mode_count;
        s.factor_eigenvalue_distance = static_cast<double>(*factor);
        close_ok(state_, dialog);
        return true;
    }
    return end_on_cancel(dialog, id);
}

bool LockDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    // Without a linear model the three rigid boxes are left as the template made them, and OK
    // likewise stores nothing for them.
    if (state_.model && state_.model->linear) {
        const auto& lm = *state_.model->linear;
        dialog.check_item(dlg::rigid_ground, computation::is_true(lm.substructure(1).rigid));
        dialog.check_item(dlg::rigid_axisym, computation::is_true(lm.substructure(2).rigid));
        dialog.check_item(dlg::rigid_rotor, computation::is_true(lm.substructure(3).rigid));
    }
    dialog.check_item(dlg::quasi_steady, (state_.settings.quasi_steady_aerodynamics & 1) != 0);
    const int inflow = state_.settings.inflow_model;
    // A value other than 1 or 2 shows as frozen wake, and OK then stores it as 0.
    dialog.check_item(inflow == 1 ? dlg::quasi_steady_inflow : inflow == 2 ? dlg::dynamic_inflow : dlg::frozen_wake,
                      true);
    invalidate(state_);
    return true;
}

bool LockDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    if (notification != notify_clicked) return false;
    if (id == dlg::frozen_wake || id == dlg::quasi_steady_inflow || id == dlg::dynamic_inflow) {
        // The ticks of the three buttons are set explicitly on a click, so exactly one is on
        // afterwards, whatever was on before. OK relies on this when it picks the inflow model.
        for (const int radio_id : {dlg::frozen_wake, dlg::quasi_steady_inflow, dlg::dynamic_inflow}) {
            dialog.check_item(radio_id, radio_id == id);
        }
        return true;
    }
    if (id == id_ok) {
        if (state_.model && state_.model->linear) {
            auto& lm = *state_.model->linear;
            // The locks are written into the loaded linear model itself, by substructure number
            // from 1 to 3, and not into the settings.
            lm.substructure(1).rigid = dialog.item_checked(dlg::rigid_ground) ? computation::k_true : computation::k_false;
            lm.substructure(2).rigid = dialog.item_checked(dlg::rigid_axisym) ? computation::k_true : computation::k_false;
            lm.substructure(3).rigid = dialog.item_checked(dlg::rigid_rotor) ? computation::k_true : computation::k_false;
        }
        state_.settings.quasi_steady_aerodynamics = dialog.item_checked(dlg::quasi_steady) ? -1 : 0;
        // The first ticked button decides between 0, 1 and 2; if none is ticked the inflow model
        // keeps its value.
        if (dialog.item_checked(dlg::frozen_wake)) {
            state_.settings.inflow_model = 0;
        } else if (dialog.item_checked(dlg::quasi_steady_inflow)) {
            state_.settings.inflow_model = 1;
        } else if (dialog.item_checked(dlg::dynamic_inflow)) {
            state_.settings.inflow_model = 2;
        }
        close_ok(state_, dialog);
        return true;
    }
    return end_on_cancel(dialog, id);
}

bool OPSelectDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    const auto& table = state_.operational_points;
    const computation::linear_model* lm = state_.model ? state_.model->linear.get() : nullptr;
    // The stored count is limited to the columns the table really has, so the loop cannot read
    // past the matrix.
    const int count = std::min(table.count, static_cast<int>(table.points.cols()));
    for (int k = 1; k <= count; ++k) {
        double wind = table.wind_speed(k);
        double pitch = table.pitch(k);
        double speed = table.rotor_speed(k);
        // The states are indexed by the point number itself, so entry 0 is skipped and k must stay
        // below the size: with five entries, points 1 to 4 take the model's values and later ones
        // keep the table's.
        if (lm != nullptr && k < static_cast<int>(lm->substructure(3).state.size())) {
            const auto& s = lm->substructure(3).state[static_cast<std::size_t>(k)];
            wind = s.wind_speed;
            pitch = s.pitch;
            speed = s.rotor_speed;
        }
        // The pitch changes sign and goes from radians to degrees, so -0.0349 rad is listed as
        // 2.000 deg; the rotor speed goes from rad/s to rpm. The rows must be added in point
        // order, because OK derives the point number from the row.
        dialog.list_add(dlg::point_list, operational_point_row(wind, -pitch * 180.0 / pi, speed * 30.0 / pi));
    }
    return true;
}

bool OPSelectDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    // A double click on the list counts as OK, so both ways of choosing share the code below.
    const bool double_click = id == dlg::point_list && notification == notify_dblclk;
    if ((id == id_ok && notification == notify_clicked) || double_click) {
        const int row = dialog.list_selection(dlg::point_list);
        // Without a chosen row there is no point to compute: the dialog
        // stays, with the box when OK was pressed.
        if (row < 0) {
            if (!double_click) field_box(state_, point_selection_message);
            return true;
        }
        // Rows count from 0 and points from 1, so the first row selects point 1. The release store
        // lets a thread that acquires this number also see what was written before it.
        state_.run.current_point.store(row + 1, std::memory_order_release);
        close_ok(state_, dialog);
        return true;
    }
    if (id == id_cancel && notification == notify_clicked) {
        dialog.end(id_cancel);
        return true;
    }
    return false;
}

bool FRFDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    // The setting is an angular frequency and the field shows Hz, so 2 * pi is shown as "1.000".
    dialog.set_item_text(dlg::frf_max_frequency, real_field_text(state_.settings.frf_max_frequency / (2.0 * pi)));
    dialog.set_item_text(dlg::frf_points, integer_text(state_.settings.frf_point_count));
    invalidate(state_);
    dialog.check_item(dlg::frf_local_flow, (state_.settings.local_axial_flow_components & 1) != 0);
    return true;
}

bool FRFDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    if (notification != notify_clicked) return false;
    if (id == id_ok) {
        auto& s = state_.settings;
        const auto hz =
            read_checked_real_field(state_, dialog, frf_max_frequency_field, s.frf_max_frequency / (2.0 * pi));
        if (!hz) return true;
        const auto n = read_count_field(state_, dialog.item_text(dlg::frf_points), point_count_message);
        if (!n) return true;
        s.frf_max_frequency = 2.0 * pi * *hz;
        s.frf_point_count = *n;
        close_ok(state_, dialog);
        // The box is read after the dialog has been ended, which relies on its controls still
        // answering at this point.
        s.local_axial_flow_components = dialog.item_checked(dlg::frf_local_flow) ? -1 : 0;
        return true;
    }
    return end_on_cancel(dialog, id);
}

// Looks at the table on each call, so opening the dialog and clicking the box both judge the
// points as they are at that moment.
bool OptiPowerDlgProc::operational_data() const {
    const auto& table = state_.operational_points;
    return has_operational_points(table);
}

// Writes the four wind fields from the operational points or from the settings and changes no
// setting. Switching the source replaces what the user had typed. With the points as source there
// must be at least one, since point 1 and the last one are read.
void OptiPowerDlgProc::fill_wind_fields(dialog_window& dialog, bool from_operational_data) {
    const auto& s = state_.settings;
    if (from_operational_data) {
        const auto& table = state_.operational_points;
        dialog.set_item_text(dlg::opti_min_wind, real_field_text(table.wind_speed(1)));
        dialog.set_item_text(dlg::opti_max_wind, real_field_text(table.wind_speed(table.count)));
        // The table has no separate storm speed, so Storm gets the same value as Max; this passes
        // the range check, which allows equal values.
        dialog.set_item_text(dlg::opti_storm_wind, real_field_text(table.wind_speed(table.count)));
        dialog.set_item_text(dlg::opti_wind_points, integer_text(table.count));
    } else {
        dialog.set_item_text(dlg::opti_min_wind, real_field_text(s.first_wind_speed));
        dialog.set_item_text(dlg::opti_max_wind, real_field_text(s.last_wind_speed));
        dialog.set_item_text(dlg::opti_storm_wind, real_field_text(s.storm_wind_speed));
        dialog.set_item_text(dlg::opti_wind_points, integer_text(s.wind_speed_count));
    }
}

bool OptiPowerDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    const auto& s = state_.settings;
    // Both the stored flag and existing points are needed. If the flag is set but there are no
    // points, the box opens unticked and disabled, and OK then stores the flag as 0.
    from_file_ = (s.wind_speeds_from_file & 1) != 0 && operational_data();
    fill_wind_fields(dialog, from_file_);
    dialog.check_item(dlg::opti_use_operational_data, from_file_);
    if (!operational_data()) dialog.enable_item(dlg::opti_use_operational_data, false);
    // The settings hold the generator speeds multiplied by rpm_to_rads, so dividing gives rpm; the
    // factor must not be zero.
    dialog.set_item_text(dlg::opti_min_gen_speed, real_field_text(s.min_generator_speed / s.rpm_to_rads));
    dialog.set_item_text(dlg::opti_max_gen_speed, real_field_text(s.max_generator_speed / s.rpm_to_rads));
    dialog.set_item_text(dlg::opti_gear_ratio, real_field_text(s.gear_ratio));
    dialog.set_item_text(dlg::opti_min_pitch, real_field_text(s.min_pitch_angle));
    dialog.set_item_text(dlg::opti_tip_speed_ratio, real_field_text(s.tip_speed_ratio));
    dialog.set_item_text(dlg::opti_rated_power, real_field_text(s.rated_power));
    invalidate(state_);
    // A regulation type other than 0 or 1 is shown as active stall.
    const int regulation = s.regulation_type == 0 ? dlg::opti_fixed_pitch
                           : s.regulation_type == 1 ? dlg::opti_pitch_regulated
                                                    : dlg::opti_active_stall;
    for (const int id : {dlg::opti_fixed_pitch, dlg::opti_pitch_regulated, dlg::opti_active_stall}) {
        dialog.check_item(id, id == regulation);
    }
    dialog.check_item(dlg::elastic_blade, (s.elastic_blade_deformation & 1) != 0);
    return true;
}

bool OptiPowerDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    if (notification != notify_clicked) return false;
    auto& s = state_.settings;
    if (id == dlg::opti_use_operational_data) {
        // This relies on the box having changed its tick before the click is reported, so
        // item_checked gives the new choice. The choice is kept in from_file_, which OK stores.
        from_file_ = dialog.item_checked(dlg::opti_use_operational_data) && operational_data();
        fill_wind_fields(dialog, from_file_);
        return true;
    }
    if (id == id_ok) {
        // Every field is read and checked, in the dialog's order, before any
        // setting changes: the first that the search cannot use shows its box.
        const auto real = [&](const real_field& field, double setting, double scale = 1.0) {
            return read_checked_real_field(state_, dialog, field, setting / scale);
        };
        const auto first_wind = real(opti_min_wind_field, s.first_wind_speed);
        if (!first_wind) return true;
        const auto last_wind = real(opti_max_wind_field, s.last_wind_speed);
        if (!last_wind) return true;
        const auto storm_wind = real(opti_storm_wind_field, s.storm_wind_speed);
        if (!storm_wind) return true;
        // The points run from Min to Storm, and the rotor speed falls from
        // Max to Storm; with the operational points' wind speeds the range
        // still sets that fall, and is what the dialog shows when the box is
        // unticked: it is checked either way.
        if (!check_real_range(state_, opti_min_wind_field, *first_wind, opti_max_wind_field, *last_wind) ||
            !check_real_range(state_, opti_max_wind_field, *last_wind, opti_storm_wind_field, *storm_wind)) {
            return true;
        }
        // The count must be valid even when the operational points are in use, because it is
        // stored either way.
        const auto winds = read_count_field(state_, dialog.item_text(dlg::opti_wind_points), point_count_message);
        if (!winds) return true;
        const auto min_gen = real(opti_min_gen_speed_field, s.min_generator_speed, s.rpm_to_rads);
        if (!min_gen) return true;
        const auto max_gen = real(opti_max_gen_speed_field, s.max_generator_speed, s.rpm_to_rads);
        if (!max_gen) return true;
        // The two speeds are compared as typed, in rpm, so the box can quote the lower one in the
        // unit of its field.
        if (!check_real_range(state_, opti_min_gen_speed_field, *min_gen, opti_max_gen_speed_field, *max_gen)) {
            return true;
        }
        const auto gear_ratio = real(opti_gear_ratio_field, s.gear_ratio);
        if (!gear_ratio) return true;
        const auto min_pitch = real(opti_min_pitch_field, s.min_pitch_angle);
        if (!min_pitch) return true;
        const auto tip_speed_ratio = real(opti_tip_speed_ratio_field, s.tip_speed_ratio);
        if (!tip_speed_ratio) return true;
        const auto rated_power = real(opti_rated_power_field, s.rated_power);
        if (!rated_power) return true;

        // The last field that could be refused has been read, so from here the settings are
        // replaced without a return in between.
        s.first_wind_speed = *first_wind;
        s.last_wind_speed = *last_wind;
        s.storm_wind_speed = *storm_wind;
        s.wind_speed_count = *winds;
        s.min_generator_speed = *min_gen * s.rpm_to_rads;
        s.max_generator_speed = *max_gen * s.rpm_to_rads;
        s.gear_ratio = *gear_ratio;
        // The minimum pitch is stored in degrees as typed, unlike the generator speeds above,
        // which are multiplied by rpm_to_rads.
        s.min_pitch_angle = *min_pitch;
        s.tip_speed_ratio = *tip_speed_ratio;
        s.rated_power = *rated_power;
        close_ok(state_, dialog);
        // The buttons are read after the dialog has been ended, as in the transfer function
        // dialog. If none of the three is ticked the regulation type keeps its value.
        if (dialog.item_checked(dlg::opti_fixed_pitch)) {
            s.regulation_type = 0;
        } else if (dialog.item_checked(dlg::opti_pitch_regulated)) {
            s.regulation_type = 1;
        } else if (dialog.item_checked(dlg::opti_active_stall)) {
            s.regulation_type = 2;
        }
        s.elastic_blade_deformation = dialog.item_checked(dlg::elastic_blade) ? -1 : 0;
        // Without operational data the search takes the range shown.
        s.wind_speeds_from_file = from_file_ ? -1 : 0;
        return true;
    }
    return end_on_cancel(dialog, id);
}

}  // namespace application
