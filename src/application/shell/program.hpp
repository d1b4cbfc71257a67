#pragma once
// The program entry and the main window procedure.
//
// win_main() runs the start-up sequence against the desktop services, the
// message loop, and the exit. The main window reports its events here: menu
// and accelerator commands go to the handler registered for their id (an id
// without a handler does nothing); painting first moves the progress bar of a
// running computation, then draws the selected diagrams.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "application/shell/guarded_call.hpp"
#include "application/shell/program_state.hpp"
#include "application/shell/ui_ports.hpp"

namespace application {

// Folder of the executable, up to and including the last '/'; empty when the
// name has none.
std::string program_directory(std::string_view module_file_name);

// The five names of the main window: class, initial title, icon, menu and
// accelerator table.
inline constexpr const char* window_class_name = "Korvalin";

class program : public main_window_events {
public:
    using command_handler = std::function<void()>;

    program(program_state& state, ui_ports ports);

    // Start-up, message loop and exit; returns the loop's exit code, or 0 after
    // a start-up failure (which shows its message box first).
    int win_main();

    void set_command_handler(int id, command_handler handler);
    bool has_command_handler(int id) const;

    // Diagram drawing and the mouse in the main window's client area.
    std::function<void(painter&)> paint_diagrams;
    std::function<void(point)> left_button_down;
    std::function<void(point)> mouse_move;
    std::function<void(point)> left_button_up;

    program_state& state() { return state_; }
    const ui_ports& ports() const { return ports_; }
    // nullptr until the main window exists.
    window_port* main_window() const { return state_.run.main_window; }

    void on_create(window_port& window) override;
    void on_command(int id) override;
    void on_paint(painter& p) override;
    void on_left_button_down(point at) override;
    void on_mouse_move(point at) override;
    void on_left_button_up(point at) override;
    void on_close() override;

private:
    void initialization_failure(const std::string& text);

    program_state& state_;
    ui_ports ports_;
    std::map<int, command_handler> handlers_;
};

}  // namespace application
