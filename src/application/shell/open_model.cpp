#include "application/shell/open_model.hpp"

#include <exception>
#include <new>

#include "application/shell/menu_tree.hpp"
#include "application/shell/operational_data.hpp"
#include "application/shell/program.hpp"
#include "application/shell/wait_cursor.hpp"
#include "computation/aerodynamics/model_dynamic_stall.hpp"
#include "computation/aerodynamics/model_vantrel_inp.hpp"
#include "computation/model/model_translator.hpp"
#include "computation/structural/model_shape_functions.hpp"
#include "multibody/model/master_reader.hpp"
#include "multibody/model/model_init.hpp"
#include "numerics/log.hpp"
#include "numerics/model_error.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace application {

computation::translation_services model_translation_services() {
    computation::translation_services services;
    services.shape_function = [](const computation::element_type& e, double zrel,
                                 Eigen::Matrix<double, 6, 9>& shape) {
        if (!computation::beam_section_usable(e.length, e.area, e.g_modulus, e.k_x, e.k_y)) {
            shape.setZero();
            return;
        }
        const auto p = computation::make_beam_shape_parameters(e.length, e.x_sh, e.y_sh, e.e_modulus, e.g_modulus,
                                                               e.i_x, e.i_y, e.k_x, e.k_y, e.area);
        computation::nsb_shape_fcn(p, zrel, shape);
    };
    services.flap_gradients = computation::init_vtrl_inp;
    return services;
}

namespace {

model_capabilities capabilities_of(const computation::linear_model& lm) {
    using computation::is_true;
    model_capabilities c;
    c.open_loop_model = is_true(lm.model_has_io);
    c.pitch_bearings = is_true(lm.pitch_bearing_present);
    c.rotor_speed_bearing = is_true(lm.shaft_bearing_present);
    // The translation sets these only when the bearings and the inputs and outputs are there.
    c.collective_controller = is_true(lm.collective_controller_active);
    c.cyclic_controller = is_true(lm.cyclic_controller_active);
    return c;
}

void set_items(window_port& window, std::initializer_list<int> ids, menu_state state) {
    for (const int id : ids) window.enable_menu_item(id, state);
}

// The results of the previous model go with it: every item but Open, Exit
// and Help is greyed and unchecked before the new model is read.
void grey_model_items(window_port& window) {
    for (const menu_node* item : menu_items()) {
        if (item->id == cmd_open_model || item->id == cmd_exit || item->id == cmd_about) continue;
        window.enable_menu_item(item->id, menu_state::greyed);
        window.check_menu_item(item->id, false);
    }
}

// A model that could not be read, started or translated: its box, and the
// program as it was before any model was opened.
void drop_model(program& shell) {
    program_state& state = shell.state();
    state.run.error.store(true, std::memory_order_release);
    state.model.reset();
    state.operational_points = {};
    state.controller_from_operational_data = false;
    restore_start_state(shell);
    error_box(*shell.ports().messages, "Error in reading the Velk2 model. Please see log-file!");
}

// Steps 9 to 12 of an open, after the model file has been read and started.
// Returns false when the model must be dropped.
bool translate_model(program& shell, open_model& model) {
    program_state& state = shell.state();
    run_control& run = state.run;
    window_port& window = *shell.main_window();
    multibody::korvalin2_input& k2 = model.multibody.korvalin2;

    if (computation::is_true(k2.operational_data_file_given)) {
        run.error.store(false, std::memory_order_release);
        read_operational_data_file(k2.operational_data_file_name, state.operational_points, run, state.settings);
    } else if (computation::is_true(k2.controller_data_file_given)) {
        run.error.store(false, std::memory_order_release);
        read_operational_controller_data_file(k2.controller_data_file_name, state.operational_points, run,
                                              state.settings);
        state.controller_from_operational_data = !run.error.load(std::memory_order_acquire);
    } else {
        // The box below points to the log: the line says what is missing.
        numerics::log("*** ERROR *** No operational data file is named in the korvalin2 block or its controller "
                      "sub-block");
        run.error.store(true, std::memory_order_release);
    }
    if (run.error.load(std::memory_order_acquire)) {
        error_box(*shell.ports().messages, "Error in opening the operational data file. Please see log file.");
    }

    run.error.store(false, std::memory_order_release);
    {
        const wait_cursor waiting(window);
        model.linear = computation::velk2_model_translation(model.multibody, state.operational_points,
                                                           state.settings, model_translation_services());
    }
    if (!model.linear) return false;

    model.capabilities = capabilities_of(*model.linear);
    model.system_settings.error = &run.error;
    model.system_settings.esys = &model.multibody.external_loads.external_systems;
    model.system_settings.newmark = &model.multibody.newmark;
    model.assembly = std::make_unique<computation::linear_model_assembly>(*model.linear, model.system,
                                                                          model.system_settings, model.flags);
    model.stability_assembly = std::make_unique<computation::linear_model_stability_assembly>(
        *model.linear, model.system, model.system_settings, model.flags);

    if (has_operational_points(state.operational_points)) set_items(window, {30033, 30055}, menu_state::enabled);

    run.error.store(false, std::memory_order_release);
    {
        const wait_cursor waiting(window);
        if (!computation::initial_ds_data(*model.linear)) run.error.store(true, std::memory_order_release);
    }
    if (run.error.load(std::memory_order_acquire)) {
        error_box(*shell.ports().messages, "Error in initiating the dynamic stall model. Please see log-file!");
    }
    return true;
}

}  // namespace

void read_with_errors_box(message_port& messages, long long errors) {
    const std::string count = std::to_string(errors) + (errors == 1 ? " error line was" : " error lines were");
    messages.message_box({"The Velk2 model was opened, but " + count + " logged while it was read. Please see log-file!",
                          "Korvalin2", message_icon::exclamation, message_buttons::ok, true, true});
}

std::string log_file_name(std::string_view model_file_name) {
    const numerics::path_parts parts = numerics::split_path(model_file_name);
    return parts.directory + parts.base + ".log";
}

void restore_start_state(program& shell) {
    window_port* window = shell.main_window();
    if (window == nullptr) return;
    for (const menu_node* item : menu_items()) {
        window->enable_menu_item(item->id, resource_menu_state(item->id));
        window->check_menu_item(item->id, false);
    }
    window->enable_menu_item(cmd_open_model, menu_state::enabled);
    window->set_title(shell.state().run.version_text);
    window->invalidate();
}

void open_model_command(program& shell) {
    program_state& state = shell.state();
    run_control& run = state.run;
    const ui_ports& ports = shell.ports();
    window_port& window = *shell.main_window();

    run.error.store(false, std::memory_order_release);
    state.files.success = false;
    loadinputfile2(state.files, *ports.files, *ports.messages);
    if (!state.files.success) return;
    const std::string model_file_name = state.files.model_file_name;

    // A cancelled computation may still be finishing its point: it reads the
    // model that is about to go.
    stop_worker(run);

    numerics::log("End of log");
    numerics::detach_log_file();
    const std::string log_name = log_file_name(model_file_name);
    if (!numerics::attach_log_file(numerics::resolve_output_path(log_name))) {
        numerics::log("*** WARNING *** Cannot create the log file ", log_name,
                      " - the log is written to the standard error stream");
    }
    numerics::log_text(" Using " + numerics::trim_blanks(run.version_text));

    state.model = std::make_unique<open_model>();
    open_model& model = *state.model;
    initialize_vars(state);
    state.operational_points = {};
    state.controller_from_operational_data = false;
    grey_model_items(window);

    // The reading may log error lines and still leave a model: the user is
    // told so once the model stands. The box counts every error line of the
    // open (reading, start-up, operational data, translation, dynamic stall),
    // so that its number is the number of error lines the log holds for it;
    // the open runs on this thread, which is the one the count looks at.
    const numerics::error_lines_since open_errors;
    bool read_errors = false;
    try {
        {
            const numerics::error_lines_since read_lines;
            multibody::open_main_command_file(model.multibody, state.settings, model_file_name, run.version_text);
            multibody::init_model(model.multibody);
            read_errors = read_lines.count() > 0;
        }

        window.set_title(numerics::trim_blanks(run.version_text) + " has opened command file: " +
                         numerics::trim_blanks(model_file_name));
        state.plot.campbell = false;
        set_items(window,
                  {30018, 30020, 30023, 30030, 30066, 30064, 30065, 30048, 30033, 30053, 30054, 30045, 30046, 30108,
                   30109, 30039, 30040, 30055, 30107},
                  menu_state::greyed);
        set_items(window, {30016, 30050, 30025, 30044, 30062, 30075, 30053, 30066, 30064, 30065, 30048},
                  menu_state::enabled);
        window.invalidate();

        if (!translate_model(shell, model)) {
            drop_model(shell);
            return;
        }
    } catch (const std::bad_alloc&) {
        numerics::log("*** ERROR *** Not enough memory to open the model");
        drop_model(shell);
        return;
    } catch (const numerics::model_error& e) {
        // The box points to the log: it holds the line that names the cause.
        numerics::log_refusal(e);
        drop_model(shell);
        return;
    } catch (const std::exception& e) {
        // Anything else that ended the open has logged nothing: its reason, so
        // that the log the box points to holds it.
        numerics::log("*** ERROR *** ", e.what());
        drop_model(shell);
        return;
    }
    // The operational data and the dynamic stall model have boxes of their
    // own: this one is shown when the reading or the start-up logged errors.
    if (read_errors) read_with_errors_box(*ports.messages, open_errors.count());
}

}  // namespace application
