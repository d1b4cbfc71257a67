#include "application/shell/program.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <span>

#include "application/shell/menu_commands.hpp"
#include "application/shell/plots.hpp"
#include "application/shell/stability_commands.hpp"
#include "application/shell/tuning_commands.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/progress_dialog.hpp"
#include "application/shell/wait_cursor.hpp"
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

constexpr const char* mouse_action = "The mouse action in the diagram";

// Every event of the window's thread enters the program through this guard:
// whatever a handler throws (a failed save, diagram, dialog procedure or pick,
// the turbine view run inside a command) ends that handler only. The log gets
// "*** ERROR *** ", what failed (the command's id and menu path, the drawing
// or the mouse action) and the exception's text, or "not enough memory"; a
// box says that it failed and points to the log file; the program goes on
// with the open model and its results. A box during a paint waits until the
// paint is over (`box_later`). False when the action threw. The calls the
// window posts to itself run under the same guard (`post_guarded`).
bool guarded(program& shell, const failure_subject& subject, const std::function<void()>& action, bool box_later) {
    return run_guarded(shell.main_window(), *shell.ports().messages, subject, action, box_later);
}

// After a failed paint or mouse action: no diagram is selected any more, so
// that the next repaint or mouse move does not fail again.
void diagram_failed(program& shell) {
    window_port* window = shell.main_window();
    false_plots(shell.state().plot, window);
    shell.state().plot.zoom_dragging = false;
    if (window != nullptr) window->invalidate();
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
    const std::string path = menu_path(id);
    const failure_subject subject{
        "Command " + std::to_string(id) + (path.empty() ? std::string() : " (" + path + ")"),
        path.empty() ? "The command " + std::to_string(id) : "The command \"" + path + "\""};
    const bool done = guarded(*this, subject, [this, &handler] {
        // A computation cancelled a moment ago may still be finishing its
        // point: no command may change or read the model, its flags,
        // settings or results under it. The wait is the rest of that point.
        if (state_.run.worker.joinable()) {
            window_port* window = main_window();
            std::optional<wait_cursor> waiting;
            if (window != nullptr) waiting.emplace(*window);
            stop_worker(state_.run);
        }
        handler->second();
    }, false);
    // A computation the failed command started goes no further: nothing
    // changes the results any more behind the user's back.
    if (!done && state_.run.worker.joinable()) stop_worker(state_.run);
}

void program::on_paint(painter& p) {
    run_control& run = state_.run;
    if (!run.redraw.load(std::memory_order_acquire)) return;
    const bool drawn = guarded(*this, {"Drawing the diagrams", "Drawing the diagrams"}, [&] {
        update_progress_bar(run);
        if (paint_diagrams) paint_diagrams(p);
    }, true);
    if (!drawn) diagram_failed(*this);
}

void program::on_left_button_down(point at) {
    if (left_button_down && !guarded(*this, {mouse_action, mouse_action}, [&] { left_button_down(at); }, true)) {
        diagram_failed(*this);
    }
}

void program::on_mouse_move(point at) {
    if (mouse_move && !guarded(*this, {mouse_action, mouse_action}, [&] { mouse_move(at); }, true)) {
        diagram_failed(*this);
    }
}

void program::on_close() {
    if (state_.view.close_view) {
        guarded(*this, {"Closing the turbine view", "Closing the turbine view"},
                [this] { state_.view.close_view(); }, false);
    }
}

void program::on_left_button_up(point at) {
    if (left_button_up && !guarded(*this, {mouse_action, mouse_action}, [&] { left_button_up(at); }, true)) {
        diagram_failed(*this);
    }
}

}  // namespace application
