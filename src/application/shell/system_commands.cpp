#include "application/shell/system_commands.hpp"

#include "application/shell/about_dialog.hpp"
#include "application/shell/computation_worker.hpp"
#include "application/shell/dialogs.hpp"
#include "application/shell/file_dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/operational_data.hpp"
#include "application/shell/plots.hpp"
#include "application/shell/program.hpp"
#include "application/shell/progress_dialog.hpp"
#include "application/shell/result_file_output.hpp"
#include "computation/analysis/compute_transfer_fcn.hpp"
#include "computation/analysis/save_system_matrices.hpp"
#include "computation/system/compute_controller_input.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/log.hpp"

namespace application {
namespace {

constexpr const char* transfer_error_text = "Error in computing transfer functions. Please see log-file!";

bool model_open(const program_state& state) { return state.model && state.model->linear; }

// The open model's flags and system settings for a worker, from the
// settings the command and its dialogs fixed; the worker port of the run.
void prepare_model_run(program_state& state, int point) {
    // The previous worker (a cancelled point of the same command) goes before
    // the objects it uses are replaced.
    stop_worker(state.run);
    open_model& model = *state.model;
    model.flags.blade_only = state.run.blade_only;
    model.flags.closed_loop = state.run.closed_loop;
    model.flags.abort.store(false, std::memory_order_release);
    model.flags.current_point.store(point, std::memory_order_release);
    model.system_settings.quasi_steady_airfoil = (state.settings.quasi_steady_aerodynamics & 1) != 0;
    model.system_settings.inflow_model = state.settings.inflow_model;
    model.system_settings.verbose = model.multibody.korvalin2.verbose;
    model.system_settings.controller = &model.multibody.korvalin2;
    model.system_settings.analysis = &state.settings;
    model.system_settings.points = &state.operational_points;
    model.system_source = std::make_unique<computation::linear_model_system>(*model.linear, model.system,
                                                                             model.system_settings, model.flags);
    model.worker = std::make_unique<run_control_worker>(state.run);
}

// One transfer-function run at the current point into `file_name`, under
// the progress dialog; the error box when it failed.
void run_transfer_function(program& shell, const std::string& file_name) {
    program_state& state = shell.state();
    run_control& run = state.run;
    const int point = run.current_point.load(std::memory_order_acquire);
    prepare_model_run(state, point);
    open_model& model = *state.model;
    // The closed loop needs the controller regions of the operational
    // points before its point's region is known.
    if (run.closed_loop) {
        computation::compute_controller_regions(*model.linear, model.multibody.korvalin2.region_bounds,
                                                model.system.regions, state.settings);
    }
    computation::transfer_function_run frf;
    frf.assembly = model.system_source.get();
    frf.flags = &model.flags;
    frf.worker = model.worker.get();
    frf.point = point;
    frf.frequency_count = state.settings.frf_point_count;
    frf.max_frequency = state.settings.frf_max_frequency;
    frf.local_flow = (state.settings.local_axial_flow_components & 1) != 0;
    frf.file_name = file_name;
    run.last_finished_point.store(0, std::memory_order_release);
    computation::start_compute_transfer_fcn(frf);
    run.progress_range.store(static_cast<std::int16_t>(frf.frequency_count), std::memory_order_release);
    run_progress_dialog(run, *shell.ports().dialogs);
    if (run.error.load(std::memory_order_acquire)) error_box(*shell.ports().messages, transfer_error_text);
    shell.main_window()->invalidate();
}

// The chooser and dialog 128 of the transfer-function commands. False when
// either was cancelled.
bool ask_transfer_function(program& shell) {
    program_state& state = shell.state();
    state.files.title = "Save FRF file";
    set_filter(state.files, "Transfer function (*.frf)", "*.frf");
    openfiledlg(state.files, *shell.ports().files, *shell.ports().messages);
    if (!state.files.chosen) return false;
    FRFDlgProc procedure(state);
    return shell.ports().dialogs->run_modal(frf_dialog_template(), procedure) == id_ok;
}

// Redraw off, selections cleared, the transfer-function switch on, error
// flag cleared.
void begin_transfer_runs(program& shell) {
    program_state& state = shell.state();
    state.run.redraw.store(false, std::memory_order_release);
    false_plots(state.plot, shell.main_window());
    state.plot.transfer_function = true;
    state.run.error.store(false, std::memory_order_release);
}

// 30070 (open loop) and 30071 (closed loop): one chosen operational point.
void transfer_function_command(program& shell, bool closed_loop) {
    program_state& state = shell.state();
    if (!model_open(state)) return;
    if (!operational_points_ready(state.operational_points, *shell.ports().messages, transfer_error_text)) return;
    state.run.blade_only = false;
    state.plot.autoscale = true;
    OPSelectDlgProc select(state);
    const int d = shell.ports().dialogs->run_modal(operational_point_dialog_template(), select);
    false_plots(state.plot, shell.main_window());
    if (d != id_ok) return;
    if (!ask_transfer_function(shell)) return;
    const std::string file_name = trimmed_name(state.files.chosen_name);
    begin_transfer_runs(shell);
    state.run.closed_loop = closed_loop;
    run_transfer_function(shell, file_name);
}

// 30097: the open loop at every operational point, one file per point.
void all_points_transfer_function_command(program& shell) {
    program_state& state = shell.state();
    if (!model_open(state)) return;
    if (!operational_points_ready(state.operational_points, *shell.ports().messages, transfer_error_text)) return;
    state.run.blade_only = false;
    state.plot.autoscale = true;
    if (!ask_transfer_function(shell)) return;
    const std::string chosen = trimmed_name(state.files.chosen_name);
    begin_transfer_runs(shell);
    state.run.closed_loop = false;
    // The error flag is cleared once: after a failed point every later point
    // shows the box again.
    const int n = state.operational_points.count;
    for (int k = 1; k <= n; ++k) {
        state.run.current_point.store(k, std::memory_order_release);
        numerics::log_text(numerics::format_text(
            "(A,I2,A,I2)", {std::string("Processing computation no. "), static_cast<long long>(k),
                            std::string(" of "), static_cast<long long>(n)}));
        run_transfer_function(shell, computation::frf_point_file_name(chosen, k));
    }
}

// The matrix exports: 30074, 30085, 30086 (open loop), 30090, 30102, 30098
// (closed loop) and 30095 (structural matrices).
struct export_command {
    int id;
    int selector;
    bool closed_loop;
    bool structural;
};

constexpr export_command export_commands[] = {
    {30074, 1, false, false}, {30085, 2, false, false}, {30086, 3, false, false}, {30090, 1, true, false},
    {30102, 3, true, false},  {30098, 2, true, false},  {30095, 3, false, true},
};

void matrix_export_command(program& shell, const export_command& command) {
    program_state& state = shell.state();
    if (!model_open(state)) return;
    const char* error_text = command.id == 30098 ? "Error in saving controller matrices. Please see log-file!"
                                                 : "Error in saving system matrices. Please see log-file!";
    // The structural export runs over the points of its modal analysis.
    if (!command.structural && !operational_points_ready(state.operational_points, *shell.ports().messages, error_text))
        return;
    run_control& run = state.run;
    ask_save_file(state.files, "Save matrices", "Matrices. (*.dat)", "*.dat", *shell.ports().files,
                  *shell.ports().messages);
    if (!state.files.chosen) return;

    run.error.store(false, std::memory_order_release);
    run.blade_only = false;
    run.closed_loop = command.closed_loop;
    false_plots(state.plot, shell.main_window());
    run.redraw.store(false, std::memory_order_release);

    prepare_model_run(state, 0);
    open_model& model = *state.model;
    computation::matrix_export_run exp;
    exp.assembly = model.system_source.get();
    exp.flags = &model.flags;
    exp.worker = model.worker.get();
    exp.file_name = trimmed_name(state.files.chosen_name);
    exp.selector = command.selector;
    run.last_finished_point.store(0, std::memory_order_release);
    if (command.structural) {
        // The points of the last structural modal analysis as its results
        // keep them: a later stability run or dialog has its own counts.
        const computation::modal_results& structural = model.modal;
        exp.point_count = structural.point_count;
        exp.versus_wind = structural.versus_wind;
        exp.max_rotor_speed = structural.max_rotor_speed;
        computation::start_save_system_matrices_structural(exp);
    } else {
        exp.point_count = state.operational_points.count;
        computation::start_save_system_matrices(exp);
    }
    run.progress_range.store(static_cast<std::int16_t>(exp.point_count), std::memory_order_release);
    run_progress_dialog(run, *shell.ports().dialogs);
    if (run.error.load(std::memory_order_acquire)) {
        error_box(*shell.ports().messages, error_text);
        return;
    }
    shell.main_window()->invalidate();
}

void about_command(program& shell) {
    AboutDlgProc procedure(shell.state());
    shell.ports().dialogs->run_modal(about_dialog_template(), procedure);
}

}  // namespace

void install_system_commands(program& shell) {
    shell.set_command_handler(30070, [&shell] { transfer_function_command(shell, false); });
    shell.set_command_handler(30071, [&shell] { transfer_function_command(shell, true); });
    shell.set_command_handler(30097, [&shell] { all_points_transfer_function_command(shell); });
    for (const export_command& command : export_commands) {
        shell.set_command_handler(command.id, [&shell, &command] { matrix_export_command(shell, command); });
    }
    shell.set_command_handler(cmd_about, [&shell] { about_command(shell); });
}

}  // namespace application
