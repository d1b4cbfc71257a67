#pragma once
// The parameter dialogs of the computations: their templates and procedures.
//
// Number fields: a real is shown with F10.3, left-adjusted; it is read back
// from its whole text, list-directed, and an empty field keeps the setting.
// OK reads and checks every field before it writes any setting: a number
// field whose text (blanks around it aside) is not one number (a decimal
// comma, a second number, trailing text), a real field whose text is no
// number, or a number the computation
// cannot use (below its least value, not above it where it must be positive,
// beyond its largest, or a highest value below its lowest), and a whole-number
// field that holds anything but a whole number in its range, show a box that
// names the field and the values it takes; the dialog then stays open and
// every setting keeps its value. Cancel changes nothing (also after such a
// box); OK writes the settings and closes the dialog with 1.
#include <optional>
#include <string>
#include <utility>

#include "application/shell/ui_ports.hpp"

namespace computation {
class structural_assembly;
}

namespace application {

struct program_state;

// Control ids of the dialogs.
namespace dlg {
inline constexpr int versus_rotor_speed = 1023, versus_wind_speed = 1024;
inline constexpr int highest_rotor_speed = 1007, campbell_points = 1008, campbell_modes = 1009;
inline constexpr int nmodes = 1083;
inline constexpr int elastic_blade = 1012, tip_correction = 1013, induction = 1014, gradients = 1015;
inline constexpr int aeroelastic_modes = 1018, ase_modes = 1068, penalty_factor = 1085;
inline constexpr int rigid_ground = 1073, rigid_axisym = 1074, rigid_rotor = 1075, quasi_steady = 1076;
inline constexpr int frozen_wake = 1077, quasi_steady_inflow = 1078, dynamic_inflow = 1079;
inline constexpr int point_list = 1064;
inline constexpr int frf_max_frequency = 1065, frf_points = 1066, frf_local_flow = 1076;
inline constexpr int opti_min_wind = 1048, opti_max_wind = 1049, opti_storm_wind = 1052, opti_wind_points = 1050;
inline constexpr int opti_use_operational_data = 1067, opti_min_gen_speed = 1060, opti_max_gen_speed = 1061;
inline constexpr int opti_gear_ratio = 1053, opti_min_pitch = 1057, opti_tip_speed_ratio = 1051;
inline constexpr int opti_rated_power = 1054, opti_fixed_pitch = 1058, opti_pitch_regulated = 1055;
inline constexpr int opti_active_stall = 1056;
}  // namespace dlg

// Dialog templates by resource number: 101, 131, 111, 112, 129, 130, 127, 128, 121.
dialog_template campbell_dialog_template();
dialog_template nmodes_dialog_template();
dialog_template steady_dialog_template();
dialog_template aeroelastic_dialog_template();
dialog_template ase_dialog_template();
dialog_template lock_dialog_template();
dialog_template operational_point_dialog_template();
dialog_template frf_dialog_template();
dialog_template opti_power_dialog_template();

// The pieces the dialog templates and procedures are built from.
namespace dialog_parts {
control_template ok_button(int x, int y);
control_template cancel_button(int x, int y);
control_template label(const std::string& text, int x, int y, int w);
control_template edit(int id, int x, int y, int w = 50);
control_template group(const std::string& text, int x, int y, int w, int h);
control_template check(int id, const std::string& text, int x, int y, int w = 160);
control_template radio(int id, const std::string& text, int x, int y, bool first, int w = 160);
// Places the dialog over the main window.
void place(program_state& state, dialog_window& dialog);
void invalidate(program_state& state);
// Ends the dialog with OK and invalidates the main window.
void close_ok(program_state& state, dialog_window& dialog);
// Cancel ends the dialog without taking its fields; other buttons are not handled here.
bool end_on_cancel(dialog_window& dialog, int id);
}  // namespace dialog_parts

// Field texts and their reading.
std::string real_field_text(double value);
// nullopt: unreadable, or more than one word. An empty field gives `current`.
std::optional<double> read_real_field(const std::string& text, double current);
// 0 for a text that is not one whole number.
int read_integer_field(const std::string& text);

// A count typed into a dialog (points, frequencies, wind speeds, modes): a
// whole number from 1 up to what the 16-bit point numbers of the progress
// display and the result stores can count.
inline constexpr int max_dialog_count = 32767;
inline constexpr const char* point_count_message = "The number of points must be a whole number from 1 to 32767.";
inline constexpr const char* mode_count_message = "The number of modes must be a whole number from 1 to 32767.";
inline constexpr const char* penalty_factor_message =
    "The penalty factor for eigenvalue distance must be a whole number from 0 to 32767.";
// OK in the point list without a chosen row.
inline constexpr const char* point_selection_message = "The operational point must be selected from the list.";
// The count of a field; nullopt, after `message` in a box, when the text is
// no such count (the dialog then stays open and no run starts).
std::optional<int> read_count_field(const program_state& state, const std::string& text, const char* message);
// The same for a whole number from `lowest` to `highest`.
std::optional<int> read_whole_field(const program_state& state, const std::string& text, int lowest, int highest,
                                    const char* message);

// "The number of modes must be a whole number from 1 to <bound>.".
std::string mode_bound_message(int bound);
// The modes a run of the open model can give: the reduced structural
// coordinates of the configuration of the run control's blade-only flag, as
// `assembly` counts them (at most max_dialog_count). Without an assembly, or
// with no coordinates left, max_dialog_count: the run then refuses itself.
int model_mode_bound(const program_state& state, const computation::structural_assembly* assembly);
// A mode count from 1 to `bound`; nullopt, after mode_count_message (or, for
// a lower bound, mode_bound_message), when the text is no such count.
std::optional<int> read_mode_count_field(const program_state& state, const std::string& text, int bound);

// The largest magnitude a real field takes, in the unit the dialog shows: far
// beyond any turbine's speeds, powers and frequencies, and small enough that
// the squares and products the computations form of it stay finite.
inline constexpr double max_dialog_value = 1.0e6;

// What a real field takes, in the unit the dialog shows it in. `name` is the
// field as the dialog labels it, as it reads in the box's sentence.
struct real_field {
    int control = 0;
    std::string name;
    std::string unit;                    // "" for a ratio
    double lowest = -max_dialog_value;
    bool above_lowest = false;           // true: `lowest` itself is refused (the value must be positive)
    double highest = max_dialog_value;
};

// "The <name> must be a number from <lowest> to <highest> <unit>." or, for a
// field that must lie above its least value, "The <name> must be a number
// above <lowest> and at most <highest> <unit>.".
std::string real_field_message(const real_field& field);
// "The <high name> must not be below the <low name> (<low value> <unit>).".
std::string real_range_message(const real_field& low, double low_value, const real_field& high);
// The value of the field (`current`, the setting in the dialog's unit, when
// it is empty); nullopt, after the field's box, when it is no value the field takes.
std::optional<double> read_checked_real_field(const program_state& state, const dialog_window& dialog,
                                              const real_field& field, double current);
// False, after its box, when the highest value of a range lies below its lowest.
bool check_real_range(const program_state& state, const real_field& low, double low_value, const real_field& high,
                      double high_value);

// Structural modal analysis (101).
class CampbellDlgProc : public dialog_procedure {
public:
    explicit CampbellDlgProc(program_state& state) : state_(state) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    void fill_rotor_speed_fields(dialog_window& dialog);
    program_state& state_;
    // The choice of the open dialog, written to the run control on OK only.
    bool versus_wind_ = false;
    int point_count_ = 1;
};

// "Set number of modes" (131): the count of the results of `analysis_type`
// ("STRUCTURAL" or "AEROELASTIC"; by default the analysis type of the run
// control), so that a command can ask for it before it names its analysis.
// A count outside 1 to `available`, the modes the results hold, gets the box
// that names `available` (a whole number above it also a log line); the
// dialog then stays open and the setting keeps its value.
class NmodesDlgProc : public dialog_procedure {
public:
    explicit NmodesDlgProc(program_state& state);
    NmodesDlgProc(program_state& state, std::string analysis_type, int available = max_dialog_count);
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    program_state& state_;
    std::string analysis_type_;
    int available_ = max_dialog_count;
};

// Steady state (111).
class SteadyDlgProc : public dialog_procedure {
public:
    explicit SteadyDlgProc(program_state& state) : state_(state) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    program_state& state_;
};

// Aeroelastic (112) and aero-servo-elastic (129) modal analysis; they differ
// only in the mode-count control.
class AeroelasDlgProc : public dialog_procedure {
public:
    explicit AeroelasDlgProc(program_state& state, int modes_control = dlg::aeroelastic_modes)
        : state_(state), modes_control_(modes_control) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    program_state& state_;
    int modes_control_;
};

class ASEDlgProc : public AeroelasDlgProc {
public:
    explicit ASEDlgProc(program_state& state) : AeroelasDlgProc(state, dlg::ase_modes) {}
};

// "Lock DOFs" (130).
class LockDlgProc : public dialog_procedure {
public:
    explicit LockDlgProc(program_state& state) : state_(state) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    program_state& state_;
};

// Choice of an operational point (127): rows in point order. OK (or a double
// click) makes the chosen point the current point; OK without a chosen row
// shows point_selection_message and keeps the dialog open.
class OPSelectDlgProc : public dialog_procedure {
public:
    explicit OPSelectDlgProc(program_state& state) : state_(state) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    program_state& state_;
};

// Transfer-function grid (128).
class FRFDlgProc : public dialog_procedure {
public:
    explicit FRFDlgProc(program_state& state) : state_(state) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    program_state& state_;
};

// Operating conditions of the optimal-operation search (121). Without
// operational data "Use operational data file" is unchecked and disabled, and
// OK then takes the wind-speed range shown. Min <= Max <= Storm is checked
// whether or not the operational data's wind speeds are used.
class OptiPowerDlgProc : public dialog_procedure {
public:
    explicit OptiPowerDlgProc(program_state& state) : state_(state) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    bool operational_data() const;
    void fill_wind_fields(dialog_window& dialog, bool from_operational_data);
    program_state& state_;
    // "Use operational data file" as the open dialog shows it, written on OK only.
    bool from_file_ = false;
};

// One row of the point list: wind speed, pitch [deg], rotor speed [rpm].
std::string operational_point_row(double wind_speed, double pitch_deg, double rotor_speed_rpm);

}  // namespace application
