#include "application/shell/stability_commands.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "application/shell/campbell_file.hpp"
#include "application/shell/computation_worker.hpp"
#include "application/shell/dialogs.hpp"
#include "application/shell/eigenvalue_files.hpp"
#include "application/shell/growing_roots_box.hpp"
#include "application/shell/menu_commands.hpp"
#include "application/shell/modal_amplitude_files.hpp"
#include "application/shell/modal_data_files.hpp"
#include "application/shell/operational_data.hpp"
#include "application/shell/program.hpp"
#include "application/shell/result_file_output.hpp"
#include "computation/analysis/compute_stability.hpp"
#include "computation/analysis/growing_roots.hpp"
#include "numerics/log.hpp"

namespace application {
namespace {

constexpr const char* stability_error_text = "Error in computing stability properties. Please see log-file!";
constexpr const char* closed_loop_error_text = "Error in computing closed loop properties. Please see log-file!";

void set_items(window_port& window, std::initializer_list<int> ids, menu_state state) {
    for (const int id : ids) window.enable_menu_item(id, state);
}

// The airfoil and inflow options of the assembly.
void set_aerodynamic_options(open_model& model, bool quasi_steady_airfoil, int inflow_model) {
    model.system_settings.quasi_steady_airfoil = quasi_steady_airfoil;
    model.system_settings.inflow_model = inflow_model;
}

// What a stability run or its re-storing reads of the shell and the open model.
computation::stability_run stability_arguments(program_state& state) {
    open_model& model = *state.model;
    computation::stability_run run;
    run.store = &model.eigensolutions;
    run.results = &model.stability;
    run.flags = &model.flags;
    run.assembly = model.stability_assembly.get();
    run.worker = model.worker.get();
    run.points = &state.operational_points;
    run.mode_count = state.settings.aeroelastic_mode_count;
    run.penalty_factor = state.settings.factor_eigenvalue_distance;
    run.verbose = model.multibody.korvalin2.verbose;
    run.quasi_steady_airfoil = (state.settings.quasi_steady_aerodynamics & 1) != 0;
    run.inflow_model = state.settings.inflow_model;
    return run;
}

// The stability run of the open model with the dialog's settings.
void start_stability_run(program& shell) {
    program_state& state = shell.state();
    open_model& model = *state.model;
    model.flags.blade_only = state.run.blade_only;
    model.flags.closed_loop = state.run.closed_loop;
    model.flags.abort.store(false, std::memory_order_release);
    model.system_settings.verbose = model.multibody.korvalin2.verbose;
    // The model's inputs, outputs and controller, the settings the controller
    // reads and the operational points with their controller data.
    model.system_settings.controller = &model.multibody.korvalin2;
    model.system_settings.analysis = &state.settings;
    model.system_settings.points = &state.operational_points;
    model.worker = std::make_unique<run_control_worker>(state.run);
    const computation::stability_run run = stability_arguments(state);
    set_aerodynamic_options(model, run.quasi_steady_airfoil, run.inflow_model);
    // The run computes every operational point.
    state.run.result_point_count = std::max(state.operational_points.count, 0);
    // From here on the store holds this run's eigensolutions.
    model.eigensolutions_analysis = "AEROELASTIC";
    computation::start_compute_stability(run);
}

// 30045 (entire turbine), 30046 (isolated blade), 30069 (closed loop).
void stability_command(program& shell, bool blade_only, bool closed_loop) {
    program_state& state = shell.state();
    if (!state.model || !state.model->stability_assembly) return;
    const char* error_text = closed_loop ? closed_loop_error_text : stability_error_text;
    if (!operational_points_ready(state.operational_points, *shell.ports().messages, error_text)) return;
    state.run.blade_only = blade_only;
    state.plot.autoscale = true;
    state.run.closed_loop = closed_loop;
    // The isolated blade and the closed loop name their analysis before the
    // dialog, the entire turbine after it.
    if (blade_only || closed_loop) state.run.analysis_type = "AEROELASTIC";
    int result = 0;
    if (closed_loop) {
        ASEDlgProc procedure(state);
        result = shell.ports().dialogs->run_modal(ase_dialog_template(), procedure);
    } else {
        AeroelasDlgProc procedure(state);
        result = shell.ports().dialogs->run_modal(aeroelastic_dialog_template(), procedure);
    }
    if (result != id_ok) return;
    state.run.analysis_type = "AEROELASTIC";

    computation_command command;
    command.diagram_command = 30037;
    command.diagram_flag = [&state]() -> bool& { return state.plot.aeroelastic_frequencies; };
    command.start = [&shell] { start_stability_run(shell); };
    command.progress_range = state.operational_points.count;
    command.error_text = error_text;
    // The eigenvalue store now holds this run, not a structural one.
    command.grey_first = {30108, 30107};
    command.result_items = {30037, 30038, 30110, 30041, 30109, 30042, 30106, 30043};
    if (!blade_only) command.result_items.push_back(30080);
    open_model& model = *state.model;
    const std::string analysis_before = model.eigensolutions_analysis;
    const int points_before = state.run.result_point_count;
    const int d = run_computation(shell, command);
    // A refused run left the store and the result point count to the run before it.
    if (state.run.refused.load(std::memory_order_acquire)) {
        model.eigensolutions_analysis = analysis_before;
        state.run.result_point_count = points_before;
    }
    if (d == id_ok) growing_roots_box(model.eigensolutions, model.stability, *shell.ports().messages);
}

// 30109: the aeroelastic modes of every point stored again with another count.
void stability_mode_count_command(program& shell) {
    program_state& state = shell.state();
    if (!state.model || !state.model->stability_assembly) return;
    open_model& model = *state.model;
    const computation::eigensolution_store& store = model.eigensolutions;
    const char* error_text = model.stability.closed_loop ? closed_loop_error_text : stability_error_text;
    // Only the eigensolutions of the last stability run, whose results are
    // shown, can be stored again; nothing changes, the analysis type
    // included, before that is known and the dialog was accepted.
    if (!eigensolutions_of(shell, "AEROELASTIC", error_text)) return;
    if (store.point_count != model.stability.point_count) {
        numerics::log("*** ERROR *** The stored eigensolutions hold ", store.point_count,
                      " points, the aeroelastic results ", model.stability.point_count);
        error_box(*shell.ports().messages, error_text);
        return;
    }
    // The run kept its modes in tracked order over its reduced coordinates.
    if (!ask_mode_count(shell, "AEROELASTIC", store.run_nphis)) return;
    state.run.analysis_type = "AEROELASTIC";

    // The modes are stored again into a copy, which replaces the results
    // only when every point is stored: a failure, or an exception on the
    // way, leaves the results shown as they were, and the settings and run
    // flags go back in any case.
    computation::stability_results stored = model.stability;
    computation::stability_run run = stability_arguments(state);
    run.results = &stored;
    struct restore_settings {
        open_model& model;
        computation::total_system_settings settings;
        bool blade_only, closed_loop;
        ~restore_settings() {
            model.system_settings = settings;
            model.flags.blade_only = blade_only;
            model.flags.closed_loop = closed_loop;
        }
    } restore{model, model.system_settings, model.flags.blade_only, model.flags.closed_loop};
    set_aerodynamic_options(model, model.stability.quasi_steady_airfoil, model.stability.inflow_model);
    if (computation::restore_stability_modes(run)) {
        model.stability = std::move(stored);
        // Another mode count shows other modes: the growing roots it leaves out.
        const computation::operational_point_table& points = state.operational_points;
        for (int k = 1; k <= model.stability.point_count; ++k) {
            computation::log_hidden_growing_roots(store, k, model.stability.mode_count, points);
        }
        growing_roots_box(store, model.stability, *shell.ports().messages);
    } else {
        error_box(*shell.ports().messages, error_text);
    }
}

// The operational points (wind speed, pitch, rotor speed) and the values of
// the rotor's steady states at them that an aeroelastic results file holds.
struct held_steady_states {
    std::vector<double> points;
    std::vector<double> rotor;
    friend bool operator==(const held_steady_states&, const held_steady_states&) = default;
};

held_steady_states steady_states_of(program_state& state) {
    held_steady_states held;
    const computation::operational_point_table& table = state.operational_points;
    computation::substructure_type& rotor = state.model->linear->substructure(3);
    const int n = std::min({std::max(table.count, 0), static_cast<int>(table.points.cols()),
                            static_cast<int>(rotor.state.size()) - 1});
    for (int i = 1; i <= n && table.points.rows() >= 3; ++i) {
        for (int r = 0; r < 3; ++r) held.points.push_back(table.points(r, i - 1));
        for (const auto& fields : rotor_steady_state_records(rotor.state[static_cast<std::size_t>(i)], rotor)) {
            for (const double* value : fields) held.rotor.push_back(*value);
        }
    }
    return held;
}

// 30044: aeroelastic results of an earlier session read back into the open model.
void open_stability_results_command(program& shell) {
    program_state& state = shell.state();
    if (!state.model || !state.model->linear) return;
    open_model& model = *state.model;
    state.files.aeroelastic_results = true;
    state.files.title = "Open stability data";
    set_filter(state.files, "Stability Data (*.ksd)", "*.ksd");
    openfiledlg(state.files, *shell.ports().files, *shell.ports().messages);
    if (!state.files.chosen) return;
    const held_steady_states before = steady_states_of(state);
    const results_load_status status = loadmodaldata(state, *model.linear, model.modal, model.stability);
    if (status != results_load_status::loaded) {
        error_box(*shell.ports().messages, std::string(load_failure_text(status)));
        return;
    }
    window_port& window = *shell.main_window();
    // The aeroelastic results shown are the file's: the store's eigensolutions
    // are not theirs, and cannot be stored again as these results.
    if (model.eigensolutions_analysis == "AEROELASTIC") model.eigensolutions_analysis.clear();
    window.enable_menu_item(30109, menu_state::greyed);
    // The file brings the rotor's steady states of its operational points,
    // which the power curve and the blade distributions draw. Unless they
    // are those computed for the model at the same points, the model's
    // steady states are now a mixture: nothing that starts from them is
    // offered until they are computed again.
    model.capabilities.rotor_steady_states = true;
    if (!(steady_states_of(state) == before)) {
        model.capabilities.steady_state_available = false;
        for (const int id : steady_state_items(state)) window.enable_menu_item(id, menu_state::greyed);
    }
    set_items(window, {30035, 30057, 30058, 30059, 30060, 30037, 30038, 30110, 30042, 30043, 30080},
              menu_state::enabled);
    state.plot.aeroelastic_frequencies = false;
    state.run.redraw.store(true, std::memory_order_release);
    shell.on_command(30037);
}

}  // namespace

void install_stability_commands(program& shell) {
    shell.set_command_handler(30045, [&shell] { stability_command(shell, false, false); });
    shell.set_command_handler(30046, [&shell] { stability_command(shell, true, false); });
    shell.set_command_handler(30069, [&shell] { stability_command(shell, false, true); });
    shell.set_command_handler(30109, [&shell] { stability_mode_count_command(shell); });
    shell.set_command_handler(30044, [&shell] { open_stability_results_command(shell); });
    for (const int id : {30041, 30042, 30043, 30106}) {
        shell.set_command_handler(id, [&shell, id] { modal_result_file_command(shell, id); });
    }
}

}  // namespace application
