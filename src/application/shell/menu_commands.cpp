#include "application/shell/menu_commands.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "application/shell/campbell_file.hpp"
#include "application/shell/computation_worker.hpp"
#include "application/shell/dialogs.hpp"
#include "application/shell/eigenvalue_files.hpp"
#include "application/shell/geometry_files.hpp"
#include "application/shell/growing_roots_box.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/modal_amplitude_files.hpp"
#include "application/shell/modal_data_files.hpp"
#include "application/shell/open_model.hpp"
#include "application/shell/operational_data.hpp"
#include "application/shell/plots.hpp"
#include "application/shell/program.hpp"
#include "application/shell/progress_dialog.hpp"
#include "application/shell/result_file_output.hpp"
#include "application/shell/steady_state_files.hpp"
#include "application/shell/system_commands.hpp"
#include "computation/analysis/compute_eigensol.hpp"
#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/analysis/compute_modal.hpp"
#include "computation/analysis/growing_roots.hpp"
#include "computation/system/model_reduction.hpp"
#include "numerics/log.hpp"

namespace application {
namespace {

constexpr int harmonic_items[4] = {30018, 30020, 30023, 30030};

void set_items(window_port& window, std::span<const int> ids, menu_state state) {
    for (const int id : ids) window.enable_menu_item(id, state);
}

// After a writer: a chosen file that could not be written gets the box.
void report_save_failure(const program_state& state, message_port& messages) {
    if (state.files.chosen && !state.files.success) error_box(messages, std::string(save_results_error_text));
}

void set_items(window_port& window, std::initializer_list<int> ids, menu_state state) {
    set_items(window, std::span<const int>(ids.begin(), ids.size()), state);
}

// What a diagram item does to the P-harmonic items.
enum class harmonic_effect { none, enable, grey };

struct diagram_toggle {
    int id;
    bool plot_state::*flag;
    harmonic_effect when_on;
    harmonic_effect when_off;
};

constexpr diagram_toggle diagram_toggles[] = {
    {30024, &plot_state::campbell, harmonic_effect::enable, harmonic_effect::grey},
    {30031, &plot_state::damping, harmonic_effect::grey, harmonic_effect::none},
    {30035, &plot_state::power_curve, harmonic_effect::grey, harmonic_effect::none},
    {30037, &plot_state::aeroelastic_frequencies, harmonic_effect::enable, harmonic_effect::grey},
    {30038, &plot_state::aeroelastic_damping, harmonic_effect::grey, harmonic_effect::none},
    {30110, &plot_state::real_parts, harmonic_effect::grey, harmonic_effect::none},
};

void apply(window_port& window, harmonic_effect effect) {
    if (effect == harmonic_effect::enable) set_items(window, harmonic_items, menu_state::enabled);
    if (effect == harmonic_effect::grey) set_items(window, harmonic_items, menu_state::greyed);
}

void toggle_diagram(program& shell, const diagram_toggle& t) {
    plot_state& plot = shell.state().plot;
    window_port& window = *shell.main_window();
    if (!(plot.*(t.flag))) {
        false_plots(plot, &window);
        plot.*(t.flag) = true;
        window.check_menu_item(t.id, true);
        apply(window, t.when_on);
    } else {
        plot.*(t.flag) = false;
        window.check_menu_item(t.id, false);
        apply(window, t.when_off);
    }
    plot.autoscale = true;
    window.invalidate();
}

void toggle_harmonic(program& shell, int index) {
    plot_state& plot = shell.state().plot;
    window_port& window = *shell.main_window();
    bool& on = plot.harmonics[static_cast<std::size_t>(index)];
    on = !on;
    window.check_menu_item(harmonic_items[index], on);
    window.invalidate();
}

// 30057-30060: a distribution along the blade at a chosen operational point.
void toggle_blade_distribution(program& shell, int id, bool plot_state::*flag) {
    program_state& state = shell.state();
    plot_state& plot = state.plot;
    window_port& window = *shell.main_window();
    if (!(plot.*flag)) {
        OPSelectDlgProc procedure(state);
        const int result = shell.ports().dialogs->run_modal(operational_point_dialog_template(), procedure);
        false_plots(plot, &window);
        if (result == id_ok) {
            window.check_menu_item(id, true);
            plot.*flag = true;
            plot.diagram_point = state.run.current_point.load(std::memory_order_acquire);
        }
    } else {
        false_plots(plot, &window);
    }
    plot.autoscale = true;
    window.invalidate();
}

void show_operational_data(program& shell) {
    program_state& state = shell.state();
    window_port& window = *shell.main_window();
    false_plots(state.plot, &window);
    state.run.redraw.store(true, std::memory_order_release);
    state.plot.operational_data = true;
    state.plot.second_data_set = true;
    window.check_menu_item(30055, true);
    window.invalidate();
}

// The inputs of mode selection and storing for the structural results of the
// open model, as the structural worker fills them.
computation::mode_context structural_mode_context(open_model& model, int mode_count, double penalty_factor,
                                                  int verbose) {
    const computation::eigensolution_store& store = model.eigensolutions;
    return computation::structural_mode_context(*model.assembly, store.blade_only, store.versus_wind, mode_count,
                                                penalty_factor, verbose);
}

// The structural modal run of the open model with the dialog's settings.
void start_structural_run(program& shell) {
    program_state& state = shell.state();
    open_model& model = *state.model;
    model.flags.blade_only = state.run.blade_only;
    model.flags.closed_loop = state.run.closed_loop;
    model.flags.abort.store(false, std::memory_order_release);
    model.system_settings.quasi_steady_airfoil = (state.settings.quasi_steady_aerodynamics & 1) != 0;
    model.system_settings.inflow_model = state.settings.inflow_model;
    model.system_settings.verbose = model.multibody.korvalin2.verbose;
    model.worker = std::make_unique<run_control_worker>(state.run);

    computation::modal_run run;
    run.store = &model.eigensolutions;
    run.results = &model.modal;
    run.flags = &model.flags;
    run.assembly = model.assembly.get();
    run.worker = model.worker.get();
    run.point_count = state.run.structural_point_count;
    run.versus_wind = state.run.versus_wind;
    run.mode_count = state.settings.structural_mode_count;
    run.max_rotor_speed = state.settings.max_rotor_speed;
    run.penalty_factor = state.settings.factor_eigenvalue_distance;
    run.verbose = model.multibody.korvalin2.verbose;
    // From here on the store holds this run's eigensolutions.
    model.eigensolutions_analysis = "STRUCTURAL";
    computation::start_compute_modal(run);
}

// 30016 (entire turbine) and 30050 (isolated blade).
void structural_modal_command(program& shell, bool blade_only) {
    program_state& state = shell.state();
    if (!state.model || !state.model->assembly) return;
    state.run.blade_only = blade_only;
    state.plot.autoscale = true;
    state.run.closed_loop = false;
    state.run.analysis_type = "STRUCTURAL";
    CampbellDlgProc procedure(state);
    if (shell.ports().dialogs->run_modal(campbell_dialog_template(), procedure) != id_ok) return;

    computation_command command;
    command.diagram_command = 30024;
    command.diagram_flag = [&state]() -> bool& { return state.plot.campbell; };
    command.start = [&shell] { start_structural_run(shell); };
    command.progress_range = state.run.structural_point_count;
    command.error_text = "Error in computing modal properties. Please see log-file!";
    // The eigenvalue store now holds this run, not the aeroelastic one.
    command.grey_first = {30109, 30106};
    command.result_items = {30024, 30031, 30029, 30108, 30027, 30107, 30028, 30095};
    if (!blade_only) command.result_items.push_back(30079);
    open_model& model = *state.model;
    const std::string analysis_before = model.eigensolutions_analysis;
    const int d = run_computation(shell, command);
    // A refused run left the store to the run before it.
    if (state.run.refused.load(std::memory_order_acquire)) model.eigensolutions_analysis = analysis_before;
    if (d == id_ok) growing_roots_box(model.eigensolutions, model.modal, *shell.ports().messages);
}

// The solution's settings and flags for a worker on the open model.
computation::steady_state_run steady_state_arguments(program_state& state) {
    open_model& model = *state.model;
    computation::steady_state_run run;
    run.limits = &model.multibody.korvalin2.steady_state_limits;
    run.settings = &state.settings;
    run.verbose = model.multibody.korvalin2.verbose;
    run.error = &state.run.error;
    run.abort = &model.flags.abort;
    run.run = &state.run.run;
    run.blade_only = &model.flags.blade_only;
    run.esys = &model.multibody.external_loads.external_systems;
    run.newmark = &model.multibody.newmark;
    return run;
}

// The steady-state run of the open model with the dialog's settings.
void start_steady_state_run(program& shell) {
    program_state& state = shell.state();
    open_model& model = *state.model;
    model.flags.blade_only = state.run.blade_only;
    model.flags.abort.store(false, std::memory_order_release);
    model.worker = std::make_unique<run_control_worker>(state.run);

    computation::steadystate_run run;
    run.model = model.linear.get();
    run.solution = steady_state_arguments(state);
    run.flags = &model.flags;
    run.worker = model.worker.get();
    run.blade_reference_valid = &model.eigensolutions.blade_reference_valid;
    run.turbine_reference_valid = &model.eigensolutions.turbine_reference_valid;
    computation::start_compute_steadystate(run);
}

// 30033: the steady state of every operational point.
void steady_state_command(program& shell) {
    program_state& state = shell.state();
    if (!state.model || !state.model->linear) return;
    constexpr const char* error_text = "Error in computing steady state. Please see log-file!";
    if (!operational_points_ready(state.operational_points, *shell.ports().messages, error_text)) return;
    open_model& model = *state.model;
    state.run.blade_only = false;
    state.plot.autoscale = true;
    SteadyDlgProc procedure(state);
    if (shell.ports().dialogs->run_modal(steady_dialog_template(), procedure) != id_ok) return;

    // The diagrams of the previous steady states go with them.
    plot_state& plot = state.plot;
    plot.power_curve = plot.angle_of_attack = plot.relative_speed = plot.induction = plot.lift_drag = false;

    computation_command command;
    command.diagram_command = 30035;
    command.diagram_flag = [&state]() -> bool& { return state.plot.power_curve; };
    command.start = [&shell] { start_steady_state_run(shell); };
    command.progress_range = state.operational_points.count;
    command.error_text = error_text;
    command.result_items = steady_state_items(state);
    const int d = run_computation(shell, command);
    model.capabilities.steady_state_available = d == id_ok;
    model.capabilities.rotor_steady_states = d == id_ok;
}

// The optimal-operation search of the open model with the dialog's settings.
void start_optimal_operation_run(program& shell) {
    program_state& state = shell.state();
    open_model& model = *state.model;
    model.flags.blade_only = state.run.blade_only;
    model.flags.abort.store(false, std::memory_order_release);
    model.worker = std::make_unique<run_control_worker>(state.run);

    computation::optimal_operation_run run;
    run.model = model.linear.get();
    run.settings = &state.settings;
    run.points = &state.operational_points;
    run.limits = &model.multibody.korvalin2.steady_state_limits;
    run.torque_limit = computation::is_true(model.multibody.korvalin2.torque_limit);
    run.verbose = model.multibody.korvalin2.verbose;
    run.solution = steady_state_arguments(state);
    run.table = &model.optimal_operation;
    run.search = &model.optimal_search;
    run.worker = model.worker.get();
    computation::start_compute_optimal_operation(run);
}

// 30053: the optimal operation over the wind speeds of its dialog.
void optimal_operation_command(program& shell) {
    program_state& state = shell.state();
    if (!state.model || !state.model->linear) return;
    run_control& run = state.run;
    window_port& window = *shell.main_window();
    run.blade_only = false;
    state.plot.autoscale = true;
    run.error.store(false, std::memory_order_release);
    OptiPowerDlgProc procedure(state);
    if (shell.ports().dialogs->run_modal(opti_power_dialog_template(), procedure) != id_ok) return;

    run.redraw.store(false, std::memory_order_release);
    false_plots(state.plot, &window);
    state.plot.optimal_operation = true;
    run.error.store(false, std::memory_order_release);
    run.last_finished_point.store(0, std::memory_order_release);
    // The start routine resets the table: a search that does not finish,
    // whether cancelled, failed or unable to start, leaves a table that is
    // not a result, and its file item greyed.
    int d = id_cancel;
    try {
        start_optimal_operation_run(shell);
        // The start routine has fixed the number of wind speeds.
        run.progress_range.store(static_cast<std::int16_t>(state.settings.wind_speed_count),
                                 std::memory_order_release);
        d = run_progress_dialog(run, *shell.ports().dialogs);
    } catch (...) {
        stop_worker(run);
        window.enable_menu_item(30054, menu_state::greyed);
        throw;
    }
    state.plot.optimal_points = run.last_finished_point.load(std::memory_order_acquire);
    if (run.error.load(std::memory_order_acquire)) {
        // The search has reset its table, as a cancelled one has.
        window.enable_menu_item(30054, menu_state::greyed);
        error_box(*shell.ports().messages, "Error in computing Cp and Ct surfaces. Please see log-file!");
        return;
    }
    if (d != id_ok) {
        window.enable_menu_item(30054, menu_state::greyed);
        return;
    }
    run.redraw.store(true, std::memory_order_release);
    state.plot.second_data_set = true;
    window.enable_menu_item(30054, menu_state::enabled);
    window.invalidate();
}

// 30108: the structural modes of every point stored again with another count.
void structural_mode_count_command(program& shell) {
    program_state& state = shell.state();
    if (!state.model || !state.model->assembly) return;
    open_model& model = *state.model;
    computation::eigensolution_store& store = model.eigensolutions;
    const char* error_text = "Error in computing modal properties. Please see log-file!";
    // Nothing changes, the analysis type included, before the store is known
    // to be the structural run's, of the model's present degrees of freedom,
    // and the dialog was accepted.
    if (!eigensolutions_of(shell, "STRUCTURAL", error_text)) return;
    const computation::structural_configuration configuration = model.assembly->configuration(store.blade_only);
    if (configuration.nphis != store.run_nphis || configuration.ndofs != store.run_ndofs) {
        numerics::log_text(" ERROR: The stored modes do not match the degrees of freedom of the model.");
        error_box(*shell.ports().messages, error_text);
        return;
    }
    // The run kept its modes in tracked order over its reduced coordinates.
    if (!ask_mode_count(shell, "STRUCTURAL", store.run_nphis)) return;
    state.run.analysis_type = "STRUCTURAL";

    const int mode_count = state.settings.structural_mode_count;
    // The store's own run decides the points: the shell's count may belong to a later dialog.
    const int points = std::min<int>(store.point_count, static_cast<int>(store.point_ordered.size()));
    const int ndofs = model.assembly->ndofs();
    // The modes are stored into new results, which replace those shown only
    // when every point is stored: a failure, or an exception on the way,
    // leaves the results shown as they were.
    computation::modal_results stored;
    computation::init_compute_modal(stored, mode_count, points, ndofs);
    stored.modal_points = model.modal.modal_points;
    stored.versus_wind = model.modal.versus_wind;
    stored.blade_only = model.modal.blade_only;
    stored.max_rotor_speed = model.modal.max_rotor_speed;
    computation::mode_context context = structural_mode_context(
        model, state.settings.requested_mode_count, state.settings.factor_eigenvalue_distance,
        model.multibody.korvalin2.verbose);
    // A cancelled or failed run has solved its first points only.
    for (int k = 1; k <= points && store.point_ordered[static_cast<std::size_t>(k - 1)] == 1; ++k) {
        state.run.current_point.store(k, std::memory_order_release);
        context.point = k;
        if (!computation::sortmodes(store, context) || !computation::savemodes(store, context, stored)) {
            error_box(*shell.ports().messages, "Error in computing modal properties. Please see log-file!");
            return;
        }
    }
    model.modal = std::move(stored);
    // Another mode count shows other modes: the growing roots it leaves out.
    for (int k = 1; k <= model.modal.point_count && k <= model.modal.modal_points.cols(); ++k) {
        computation::log_hidden_structural_roots(store, k, model.modal.mode_count, model.modal.modal_points(0, k - 1));
    }
    growing_roots_box(store, model.modal, *shell.ports().messages);
}

// The degrees of freedom that "Lock DOFs" decides: the rigid flags and the
// reduced coordinates of every substructure.
struct degrees_of_freedom {
    std::array<computation::logical, 3> rigid{};
    std::array<int, 3> nphis{};
    int total = 0;
    friend bool operator==(const degrees_of_freedom&, const degrees_of_freedom&) = default;
};

degrees_of_freedom current_degrees_of_freedom(const computation::linear_model& lm) {
    degrees_of_freedom d;
    for (int s = 1; s <= 3; ++s) {
        d.rigid[static_cast<std::size_t>(s - 1)] = lm.substructure(s).rigid;
        d.nphis[static_cast<std::size_t>(s - 1)] = lm.substructure(s).nphis;
    }
    d.total = lm.dimensions.nphis;
    return d;
}

// 30075: rigid substructures, airfoil and inflow options.
void lock_dofs_command(program& shell) {
    program_state& state = shell.state();
    if (!state.model || !state.model->linear) return;
    LockDlgProc procedure(state);
    const int result = shell.ports().dialogs->run_modal(lock_dialog_template(), procedure);

    computation::linear_model& lm = *state.model->linear;
    computation::linear_model_dimensions& dims = lm.dimensions;
    // The inflow states follow the inflow model; the totals of aerodynamic
    // states are formed from these counts where they are used.
    if (state.settings.inflow_model != 0) {
        const auto& sections = lm.substructure(3).body_aero;
        const int states_per_section = sections.empty() ? 0 : sections.back().ninflow_states;
        const int per_blade = dims.naerosections * states_per_section;
        dims.ninflow_bld = per_blade;
        dims.ninflow = per_blade * dims.nblades3;
        dims.ninflow_n = per_blade * dims.nblades;
    } else {
        dims.ninflow_bld = 0;
        dims.ninflow = 0;
        dims.ninflow_n = 0;
    }

    window_port& window = *shell.main_window();
    if (result == id_ok) {
        const degrees_of_freedom before = current_degrees_of_freedom(lm);
        state.model->flags.abort.store(false, std::memory_order_release);
        computation::setup_phi_indices(lm, state.model->flags);
        if (state.model->flags.abort.load(std::memory_order_acquire)) {
            shell.ports().messages->message_box({"There are no structural DOFs left.", "Please unlock a substructure",
                                                 message_icon::stop, message_buttons::ok, true, true});
        }
        if (current_degrees_of_freedom(lm) != before) {
            // Modes of the old degrees of freedom are no longer this model's:
            // the held reference modes go, and the store of the last run can
            // no longer be stored again with another count.
            computation::eigensolution_store& store = state.model->eigensolutions;
            store.blade_reference_valid = false;
            store.turbine_reference_valid = false;
            set_items(window, {30108, 30109}, menu_state::greyed);
        }
    }
    if (lm.substructure(3).nphis > 0) {
        window.enable_menu_item(30050, menu_state::enabled);
        if (state.model->capabilities.steady_state_available) window.enable_menu_item(30046, menu_state::enabled);
    } else {
        set_items(window, {30050, 30046}, menu_state::greyed);
    }
}


// 30064, 30065, 30066: the geometry of the translated model; 30039, 30040,
// 30054: the steady states and the optimal operation; 30048: the airfoil
// data. A file that could not be written is reported by the one box of the
// result writers.
void result_file_command(program& shell, int id) {
    program_state& state = shell.state();
    if (!state.model || !state.model->linear) return;
    computation::linear_model& model = *state.model->linear;
    file_dialog_port& files = *shell.ports().files;
    message_port& messages = *shell.ports().messages;
    switch (id) {
        case 30064:
            savebeamdata(state, model, files, messages);
            break;
        case 30065:
            saveaeropointdata(state, model, files, messages);
            break;
        case 30066:
            savebladegeometry(state, model, files, messages);
            break;
        case 30039:
            savepower(state, files, messages);
            break;
        case 30040:
            saveinduction(state, files, messages);
            break;
        case 30054:
            saveoptipower(state, files, messages);
            break;
        case 30048:
            saveprofilecoeffs(state, files, messages);
            break;
        default:
            return;
    }
    report_save_failure(state, messages);
}

// 30025: structural results of an earlier session read back into the open model.
void open_structural_results_command(program& shell) {
    program_state& state = shell.state();
    if (!state.model || !state.model->linear) return;
    open_model& model = *state.model;
    state.files.aeroelastic_results = false;
    state.files.title = "Open modal data";
    set_filter(state.files, "Modal Data (*.kmd)", "*.kmd");
    openfiledlg(state.files, *shell.ports().files, *shell.ports().messages);
    if (!state.files.chosen) return;
    const results_load_status status = loadmodaldata(state, *model.linear, model.modal, model.stability);
    if (status != results_load_status::loaded) {
        error_box(*shell.ports().messages, std::string(load_failure_text(status)));
        return;
    }
    // The structural results shown are the file's: the store's eigensolutions
    // are not theirs, and cannot be stored again as these results.
    if (model.eigensolutions_analysis == "STRUCTURAL") model.eigensolutions_analysis.clear();
    shell.main_window()->enable_menu_item(30108, menu_state::greyed);
    set_items(*shell.main_window(), {30018, 30020, 30023, 30030, 30024, 30031, 30027, 30028, 30079},
              menu_state::enabled);
    state.plot.campbell = false;
    state.run.redraw.store(true, std::memory_order_release);
    shell.on_command(30024);
}

}  // namespace

std::vector<int> steady_state_items(const program_state& state) {
    const model_capabilities& can = state.model->capabilities;
    std::vector<int> items = {30035, 30057, 30058, 30059, 30060, 30045, 30046};
    if (can.open_loop_model) items.insert(items.end(), {30070, 30097, 30074, 30085, 30086});
    const bool closed_loop_possible = state.controller_from_operational_data || can.collective_controller;
    if (closed_loop_possible) items.insert(items.end(), {30090, 30102, 30098, 30071, 30069});
    items.insert(items.end(), {30039, 30040});
    if (can.pitch_bearings && can.rotor_speed_bearing) items.push_back(30067);
    return items;
}

bool eigensolutions_of(program& shell, const std::string& analysis_type, const std::string& error_text) {
    const open_model& model = *shell.state().model;
    if (model.eigensolutions_analysis == analysis_type) return true;
    numerics::log("*** ERROR *** The stored eigensolutions are not those of the ",
                  analysis_type == "STRUCTURAL" ? "structural" : "aeroelastic", " results shown");
    error_box(*shell.ports().messages, error_text);
    return false;
}

bool ask_mode_count(program& shell, const std::string& analysis_type, int available) {
    NmodesDlgProc procedure(shell.state(), analysis_type, available);
    return shell.ports().dialogs->run_modal(nmodes_dialog_template(), procedure) == id_ok;
}

int run_computation(program& shell, const computation_command& command) {
    program_state& state = shell.state();
    run_control& run = state.run;
    window_port& window = *shell.main_window();

    // What the main window shows before the run: a run refused before it
    // changed anything brings it back.
    const plot_state plot_before = state.plot;
    const bool redraw_before = run.redraw.load(std::memory_order_acquire);
    const std::int16_t finished_before = run.last_finished_point.load(std::memory_order_acquire);
    std::vector<std::pair<int, bool>> checks_before;
    for (const int id : toggle_items()) checks_before.emplace_back(id, window.menu_item_checked(id));

    run.redraw.store(false, std::memory_order_release);
    false_plots(state.plot, &window);
    command.diagram_flag() = true;
    window.check_menu_item(command.diagram_command, true);
    run.error.store(false, std::memory_order_release);
    run.refused.store(false, std::memory_order_release);
    run.last_finished_point.store(0, std::memory_order_release);
    // A failed or cancelled run stops offering what it reset (its results
    // may be half reset or half computed) and takes its diagram off.
    const auto withdraw_results = [&] {
        set_items(window, command.grey_first, menu_state::greyed);
        set_items(window, command.result_items, menu_state::greyed);
        command.diagram_flag() = false;
        window.check_menu_item(command.diagram_command, false);
    };
    int d = id_cancel;
    try {
        command.start();
        run.progress_range.store(static_cast<std::int16_t>(command.progress_range), std::memory_order_release);
        d = run_progress_dialog(run, *shell.ports().dialogs);
    } catch (...) {
        // A run that failed to start or cannot be followed ends as a cancelled
        // run does. The guard around the command reports it.
        stop_worker(run);
        withdraw_results();
        window.invalidate();
        throw;
    }

    if (run.error.load(std::memory_order_acquire)) {
        if (run.refused.load(std::memory_order_acquire)) {
            // Nothing was changed: the earlier results stay shown and offered.
            state.plot = plot_before;
            for (const auto& [id, checked] : checks_before) window.check_menu_item(id, checked);
            run.last_finished_point.store(finished_before, std::memory_order_release);
            run.redraw.store(redraw_before, std::memory_order_release);
        } else {
            withdraw_results();
        }
        window.invalidate();
        error_box(*shell.ports().messages, command.error_text);
        return 0;
    }
    set_items(window, command.grey_first, menu_state::greyed);
    set_items(window, command.result_items, d == id_ok ? menu_state::enabled : menu_state::greyed);
    command.diagram_flag() = false;
    if (d == id_ok) {
        shell.on_command(command.diagram_command);
    } else {
        window.check_menu_item(command.diagram_command, false);
    }
    window.invalidate();
    return d;
}

// The four modal result files of the structural results (30027, 30028,
// 30029, 30107) or the aeroelastic results (30042, 30043, 30041, 30106): the
// command sets the result kind; each writer asks for its file name itself. A
// file that could not be written gets the box of the result writers.
void modal_result_file_command(program& shell, int id) {
    program_state& state = shell.state();
    if (!state.model || !state.model->linear) return;
    open_model& model = *state.model;
    file_dialog_port& files = *shell.ports().files;
    message_port& messages = *shell.ports().messages;
    state.files.aeroelastic_results = id == 30041 || id == 30042 || id == 30043 || id == 30106;
    switch (id) {
        case 30027:
        case 30042:
            savefreqdamp(state, model.modal, model.stability, (model.multibody.korvalin2.print_full_precision & 1) != 0,
                         files, messages);
            break;
        case 30028:
        case 30043:
            savemodalamp(state, *model.linear, model.modal, model.stability, files, messages);
            break;
        case 30029:
        case 30041:
            savemodaldata(state, model.modal, model.stability, *model.linear, files, messages);
            break;
        case 30107:
        case 30106:
            saveeigenvalues(state, model.eigensolutions, files, messages);
            break;
        default:
            return;
    }
    report_save_failure(state, messages);
}

void install_menu_commands(program& shell) {
    shell.set_command_handler(cmd_open_model, [&shell] { open_model_command(shell); });

    shell.set_command_handler(30016, [&shell] { structural_modal_command(shell, false); });
    shell.set_command_handler(30050, [&shell] { structural_modal_command(shell, true); });
    shell.set_command_handler(30033, [&shell] { steady_state_command(shell); });
    shell.set_command_handler(30053, [&shell] { optimal_operation_command(shell); });
    shell.set_command_handler(30108, [&shell] { structural_mode_count_command(shell); });
    shell.set_command_handler(30075, [&shell] { lock_dofs_command(shell); });
    for (const int id : {30027, 30028, 30029, 30107}) {
        shell.set_command_handler(id, [&shell, id] { modal_result_file_command(shell, id); });
    }
    shell.set_command_handler(30025, [&shell] { open_structural_results_command(shell); });
    for (const int id : {30064, 30065, 30066, 30039, 30040, 30054, 30048}) {
        shell.set_command_handler(id, [&shell, id] { result_file_command(shell, id); });
    }

    for (const diagram_toggle& t : diagram_toggles) {
        shell.set_command_handler(t.id, [&shell, &t] { toggle_diagram(shell, t); });
    }
    for (int i = 0; i < 4; ++i) shell.set_command_handler(harmonic_items[i], [&shell, i] { toggle_harmonic(shell, i); });
    shell.set_command_handler(30057, [&shell] { toggle_blade_distribution(shell, 30057, &plot_state::angle_of_attack); });
    shell.set_command_handler(30058, [&shell] { toggle_blade_distribution(shell, 30058, &plot_state::relative_speed); });
    shell.set_command_handler(30059, [&shell] { toggle_blade_distribution(shell, 30059, &plot_state::induction); });
    shell.set_command_handler(30060, [&shell] { toggle_blade_distribution(shell, 30060, &plot_state::lift_drag); });
    shell.set_command_handler(30055, [&shell] { show_operational_data(shell); });

    shell.set_command_handler(30062, [&shell] {
        program_state& state = shell.state();
        if (!state.plot.view_open && state.view.show_turbine) state.view.show_turbine();
    });
    install_system_commands(shell);
    shell.set_command_handler(30079, [&shell] {
        if (shell.state().view.create_videos_modes) shell.state().view.create_videos_modes();
    });
    shell.set_command_handler(30080, [&shell] {
        if (shell.state().view.create_videos_aeroelas_modes) shell.state().view.create_videos_aeroelas_modes();
    });

    shell.paint_diagrams = [&shell](painter& p) { paint_diagrams(shell.state(), shell.state().diagram, p); };
    shell.left_button_down = [&shell](point at) {
        diagram_button_down(shell.state(), shell.state().diagram, *shell.ports().messages, at);
    };
    shell.mouse_move = [&shell](point at) { diagram_mouse_move(shell.state(), shell.state().diagram, at); };
    shell.left_button_up = [&shell](point at) { diagram_button_up(shell.state(), shell.state().diagram, at); };
}

}  // namespace application
