/*
 * Runs a controller tuning for the open model, from the pole dialog to the plotted result. The
 * dialog procedure writes accepted pole targets and scheduling choices into the program settings,
 * and the command then computes the controller regions from them and hands model, regions and
 * settings to a worker by pointer. The progress dialog runs while that worker computes, and the
 * shared error flag decides afterwards whether the result is plotted and the closed-loop menu
 * items are enabled. Flags and counters of the run are reset before the worker starts.
 */
#include "application/shell/tuning_commands.hpp"

#include <algorithm>

#include "application/shell/computation_worker.hpp"
#include "application/shell/open_model.hpp"
#include "application/shell/operational_data.hpp"
#include "application/shell/plots.hpp"
#include "application/shell/program.hpp"
#include "application/shell/program_state.hpp"
#include "application/shell/progress_dialog.hpp"
#include "computation/system/compute_controller_input.hpp"

namespace application {
namespace {

using namespace dialog_parts;

constexpr double two_pi = 2.0 * 3.141592653589793;

// The closed-loop commands a tuned controller makes possible.
constexpr int closed_loop_items[] = {30090, 30102, 30098, 30071, 30069};

// The tuning run of the open model with the dialog's settings.
void start_tuning_run(program_state& state) {
    // Must be called with a model open, since the pointer is dereferenced unchecked; the command
    // tests this first.
    open_model& model = *state.model;
    // The previous worker stops before model.worker is replaced below, because the assignment
    // destroys the object it may still be using.
    stop_worker(state.run);
    model.flags.blade_only = false;
    model.worker = std::make_unique<run_control_worker>(state.run);

    // The pointers lead into the program state and the open model, not to locals of this function,
    // so they stay valid after it returns while the worker computes.
    computation::controller_tuning_run run;
    run.model = model.linear.get();
    run.input = &model.multibody.korvalin2;
    run.regions = &model.system.regions;
    run.settings = &state.settings;
    run.state = &model.tuning;
    run.worker = model.worker.get();
    run.blade_only = &model.flags.blade_only;
    run.structural.verbose = model.multibody.korvalin2.verbose;
    // The same flag that the command reads once the progress dialog has ended, so a failure in the
    // structural part reaches the error box.
    run.structural.error = &state.run.error;
    run.structural.esys = &model.multibody.external_loads.external_systems;
    run.structural.newmark = &model.multibody.newmark;
    run.services = model.tuning_services;
    computation::start_compute_controller_input(run);
}

// Returns early without an open linear model, without usable operational points, or when a dialog
// is cancelled. Settings accepted in the pole dialog are kept even if the operational point dialog
// is cancelled after it.
void controller_tuning_command(program& shell) {
    program_state& state = shell.state();
    if (!state.model || !state.model->linear) return;
    constexpr const char* error_text = "Error in computing controller input parameters. Please see log-file!";
    if (!operational_points_ready(state.operational_points, *shell.ports().messages, error_text)) return;
    open_model& model = *state.model;
    run_control& run = state.run;
    window_port* window = shell.main_window();

    PoleDlgProc poles(state);
    if (shell.ports().dialogs->run_modal(pole_dialog_template(), poles) != id_ok) return;

    run.redraw.store(false, std::memory_order_release);
    run.error.store(false, std::memory_order_release);
    // Comes after the pole dialog so that it gets the accepted settings, and before the run, which
    // receives the regions by pointer.
    computation::compute_controller_regions(*model.linear, model.multibody.korvalin2.region_bounds, model.system.regions,
                                            state.settings);
    // An operational point is asked for just when the model has a cyclic controller; otherwise the
    // tuning goes straight on.
    if (model.capabilities.cyclic_controller) {
        OPSelectDlgProc select(state);
        const int d = shell.ports().dialogs->run_modal(operational_point_dialog_template(), select);
        false_plots(state.plot, window);
        if (d != id_ok) return;
    } else {
        false_plots(state.plot, window);
    }

    state.plot.autoscale = true;
    false_plots(state.plot, window);
    // Stays false until the run has succeeded, so a failed tuning does not present a second data
    // set.
    state.plot.second_data_set = false;
    state.plot.controller_tuning = true;
    // Error flag and finished point are reset before the worker starts: clearing them later could
    // wipe out a failure or progress it had already reported.
    run.error.store(false, std::memory_order_release);
    run.last_finished_point.store(0, std::memory_order_release);
    start_tuning_run(state);
    // The tuning points R3..R4, as the worker counts them.
    const auto& bounds = model.multibody.korvalin2.region_bounds;
    // Both end points count, so bounds 5 and 12 give 12 - 5 + 1 = 8 points. The clamp keeps an
    // empty or reversed range at 1 and the upper end within the 16-bit progress range.
    const int points = std::clamp(bounds[3] - bounds[2] + 1, 1, 32767);
    run.progress_range.store(static_cast<std::int16_t>(points), std::memory_order_release);
    run_progress_dialog(run, *shell.ports().dialogs);
    // A failure leaves before the capability is set and the menu items are enabled; what an
    // earlier successful tuning enabled is left as it was.
    if (run.error.load(std::memory_order_acquire)) {
        error_box(*shell.ports().messages, error_text);
        return;
    }
    false_plots(state.plot, window);
    // Set after false_plots, which clears the plot selections, and before the repaint is
    // requested.
    state.plot.second_data_set = true;
    state.plot.controller_tuning = true;
    if (window != nullptr) window->invalidate();
    // Recorded even without a main window; just the repaint and the menu update depend on one.
    model.capabilities.collective_controller = true;
    if (window != nullptr) {
        for (const int id : closed_loop_items) window->enable_menu_item(id, menu_state::enabled);
    }
}

}  // namespace

// The control ids tie this layout to on_init and on_command. The scheduling group box ends at 103
// + 36 = 139, so the two check boxes from 144 on stand below it.
dialog_template pole_dialog_template() {
    dialog_template d{"122", "Controller tuning options", 230, 200, {}};
    d.controls = {
        group("Partial load rigid body rotation pole", 7, 7, 216, 44),
        label("Pole nat. frequency", 14, 21, 80), edit(dlg::partial_load_frequency, 100, 19), label("Hz", 156, 21, 20),
        label("Pole damping ratio", 14, 35, 80), edit(dlg::partial_load_damping, 100, 33),
        group("Full load rigid body rotation pole", 7, 55, 216, 44),
        label("Pole nat. frequency", 14, 69, 80), edit(dlg::full_load_frequency, 100, 67), label("Hz", 156, 69, 20),
        label("Pole damping ratio", 14, 83, 80), edit(dlg::full_load_damping, 100, 81),
        group("Gain scheduling function", 7, 103, 216, 36),
        radio(dlg::linear_scheduling, "Linear", 14, 114, true, 80),
        radio(dlg::quadratic_scheduling, "Quadratic", 14, 126, false, 80),
        check(dlg::constant_power, "Constant power", 14, 144),
        check(dlg::rotor_speed_scheduling, "Rotor speed gain scheduling", 14, 158),
        ok_button(50, 178), cancel_button(130, 178),
    };
    return d;
}

// Fills the controls from the stored settings, dividing frequencies by two pi: 0.628 rad/s appears
// as about 0.1 Hz. A scheduling value other than 1 selects Quadratic, so one of the two radio
// buttons is always checked.
bool PoleDlgProc::on_init(dialog_window& dialog) {
    place(state_, dialog);
    const auto& s = state_.settings;
    dialog.check_item(dlg::linear_scheduling, s.gain_scheduling_function == 1);
    dialog.check_item(dlg::quadratic_scheduling, s.gain_scheduling_function != 1);
    dialog.set_item_text(dlg::partial_load_frequency, real_field_text(s.partial_load_pole_frequency / two_pi));
    dialog.set_item_text(dlg::partial_load_damping, real_field_text(s.partial_load_pole_damping));
    dialog.set_item_text(dlg::full_load_frequency, real_field_text(s.full_load_pole_frequency / two_pi));
    dialog.set_item_text(dlg::full_load_damping, real_field_text(s.full_load_pole_damping));
    dialog.check_item(dlg::constant_power, (s.constant_power & 1) != 0);
    dialog.check_item(dlg::rotor_speed_scheduling, (s.rotor_speed_gain_scheduling & 1) != 0);
    invalidate(state_);
    return true;
}

namespace {
// The tuning places the rigid-body poles at these frequencies and damping
// ratios: a pole at frequency 0 leaves the controller without its integral
// gain, a negative damping ratio makes it unstable.
const real_field partial_load_frequency_field{dlg::partial_load_frequency, "partial load pole nat. frequency", "Hz",
                                              0.0, true};
// Without the trailing true of the frequency fields the limit itself is accepted, so a damping
// ratio of 0 passes while a frequency of 0 is refused.
const real_field partial_load_damping_field{dlg::partial_load_damping, "partial load pole damping ratio", "", 0.0};
const real_field full_load_frequency_field{dlg::full_load_frequency, "full load pole nat. frequency", "Hz", 0.0,
                                           true};
const real_field full_load_damping_field{dlg::full_load_damping, "full load pole damping ratio", "", 0.0};
}  // namespace

// Handles clicks alone, so edits in the text fields change nothing until OK. A refused field
// returns true without reaching close_ok, which leaves the dialog open and the settings untouched.
bool PoleDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    if (notification != notify_clicked) return false;
    if (id == id_ok) {
        auto& s = state_.settings;
        // Every field is read and checked before any setting changes.
        const auto partial_frequency =
            read_checked_real_field(state_, dialog, partial_load_frequency_field, s.partial_load_pole_frequency / two_pi);
        if (!partial_frequency) return true;
        const auto partial_damping =
            read_checked_real_field(state_, dialog, partial_load_damping_field, s.partial_load_pole_damping);
        if (!partial_damping) return true;
        const auto full_frequency =
            read_checked_real_field(state_, dialog, full_load_frequency_field, s.full_load_pole_frequency / two_pi);
        if (!full_frequency) return true;
        const auto full_damping =
            read_checked_real_field(state_, dialog, full_load_damping_field, s.full_load_pole_damping);
        if (!full_damping) return true;
        // Writes 1 or 2, so another stored value that was shown as Quadratic becomes 2 on OK.
        s.gain_scheduling_function = dialog.item_checked(dlg::linear_scheduling) ? 1 : 2;
        s.partial_load_pole_frequency = *partial_frequency * two_pi;
        s.partial_load_pole_damping = *partial_damping;
        s.full_load_pole_frequency = *full_frequency * two_pi;
        s.full_load_pole_damping = *full_damping;
        // Switches are stored as -1 or 0; -1 has its lowest bit set, which is the bit on_init
        // tests.
        s.constant_power = dialog.item_checked(dlg::constant_power) ? -1 : 0;
        s.rotor_speed_gain_scheduling = dialog.item_checked(dlg::rotor_speed_scheduling) ? -1 : 0;
        close_ok(state_, dialog);
        return true;
    }
    return end_on_cancel(dialog, id);
}

// The handler keeps a reference to the program, which must therefore outlive it.
void install_tuning_commands(program& shell) {
    shell.set_command_handler(30067, [&shell] { controller_tuning_command(shell); });
}

}  // namespace application
