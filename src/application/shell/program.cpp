#include "application/shell/program.hpp"

#include <algorithm>
#include <iterator>

#include "application/shell/menu_commands.hpp"
#include "application/shell/stability_commands.hpp"
#include "application/shell/tuning_commands.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/progress_dialog.hpp"
#include "application/shell/write_version.hpp"
#include "numerics/log.hpp"

namespace application {

namespace {

// Commands that replace the model, its results or the records a view draws
// from, or that open another view: refused while the turbine view is open.
bool refused_while_view_open(int id) {
    static constexpr int ids[] = {30063, 30025, 30044, 30016, 30050, 30045, 30046, 30069, 30033, 30053,
                                  30067, 30070, 30071, 30097, 30074, 30085, 30086, 30090, 30102, 30098,
                                  30095, 30075, 30108, 30109, 30062, 30079, 30080};
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

}  // namespace

std::string program_directory(std::string_view module_file_name) {
    const auto slash = module_file_name.find_last_of('/');
    if (slash == std::string_view::npos) return {};
    return std::string(module_file_name.substr(0, slash + 1));
}

program::program(program_state& state, ui_ports ports) : state_(state), ports_(ports) {
    state_.run.messages = ports_.messages;
    set_command_handler(cmd_exit, [this] {
        if (main_window() != nullptr) main_window()->close();
    });
    install_menu_commands(*this);
    install_stability_commands(*this);
    install_tuning_commands(*this);
}

void program::set_command_handler(int id, command_handler handler) { handlers_[id] = std::move(handler); }

bool program::has_command_handler(int id) const { return handlers_.contains(id); }

void program::initialization_failure(const std::string& text) {
    ports_.messages->message_box({text, "Error", message_icon::none, message_buttons::ok, false, false});
}

int program::win_main() {
    run_control& run = state_.run;
    run.main_window = nullptr;

    initialize_vars(state_);

    desktop_port& desktop = *ports_.desktop;
    if (!desktop.register_main_window_class()) {
        initialization_failure("Error initializing application Korvalin");
        return 0;
    }
    if (!desktop.load_menu(main_menu()) || !desktop.load_accelerators(accelerator_table())) {
        initialization_failure("Error initializing application Korvalin2");
        return 0;
    }

    window_port* window = desktop.create_main_window(window_class_name, *this);
    run.main_window = window;

    run.program_directory = program_directory(desktop.module_file_name());
    write_textversion(run);
    if (window == nullptr) {
        initialization_failure("Error initializing application Korvalin2");
        return 0;
    }
    window->set_title(run.version_text);
    desktop.show_main_window();

    const int exit_code = desktop.run_message_loop();

    // A computation still running after its dialog was cancelled ends at its
    // next point boundary; wait for it before the stores go away.
    stop_worker(run);
    numerics::log("Continue log");
    run.main_window = nullptr;
    return exit_code;
}

void program::on_create(window_port& window) { window.enable_menu_item(cmd_open_model, menu_state::enabled); }

void program::on_command(int id) {
    if (state_.plot.view_open && refused_while_view_open(id)) return;
    const auto handler = handlers_.find(id);
    if (handler == handlers_.end()) return;
    // A computation cancelled a moment ago may still be finishing its point:
    // no command may change or read the model, its flags, settings or results
    // under it. The wait is the rest of that point.
    if (state_.run.worker.joinable()) {
        window_port* window = main_window();
        if (window != nullptr) window->begin_wait_cursor();
        stop_worker(state_.run);
        if (window != nullptr) window->end_wait_cursor();
    }
    handler->second();
}

void program::on_paint(painter& p) {
    run_control& run = state_.run;
    if (!run.redraw.load(std::memory_order_acquire)) return;
    update_progress_bar(run);
    if (paint_diagrams) paint_diagrams(p);
}

void program::on_left_button_down(point at) {
    if (left_button_down) left_button_down(at);
}

void program::on_mouse_move(point at) {
    if (mouse_move) mouse_move(at);
}

void program::on_close() {
    if (state_.view.close_view) state_.view.close_view();
}

void program::on_left_button_up(point at) {
    if (left_button_up) left_button_up(at);
}

}  // namespace application
