#pragma once
// The controller tuning from the menu (30067): the "Controller tuning
// options" dialog (122) with the pole targets and the scheduling switches,
// the controller regions, the tuning worker under the progress dialog, and
// the closed-loop commands enabled by a tuning that did not fail.
#include "application/shell/dialogs.hpp"

namespace application {

class program;

namespace dlg {
inline constexpr int partial_load_frequency = 1069, partial_load_damping = 1070;
inline constexpr int full_load_frequency = 1073, full_load_damping = 1074;
inline constexpr int linear_scheduling = 1071, quadratic_scheduling = 1072;
inline constexpr int constant_power = 1080, rotor_speed_scheduling = 1081;
}  // namespace dlg

// Dialog 122.
dialog_template pole_dialog_template();

// Pole frequencies are shown in Hz and stored in rad/s; the fields are read
// and checked in the order 1069, 1070, 1073, 1074 before any setting changes
// (frequencies above 0, damping ratios from 0; a refused one shows its box and
// keeps the dialog open).
class PoleDlgProc : public dialog_procedure {
public:
    explicit PoleDlgProc(program_state& state) : state_(state) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    program_state& state_;
};

// Registers the handler of 30067 with the program.
void install_tuning_commands(program& shell);

}  // namespace application
