#pragma once
// The desktop services of the shell on Qt 6 Widgets: start-up, the main
// window, message boxes, the Open and Save dialogs and template dialogs.
// Needs a QApplication; everything runs in its thread.
#include <memory>
#include <vector>

#include "application/shell/menu_tree.hpp"
#include "application/shell/ui_ports.hpp"

class QWidget;

namespace application::platform {

class qt_main_window;

class qt_platform final : public desktop_port,
                          public message_port,
                          public file_dialog_port,
                          public dialog_port {
public:
    qt_platform();
    ~qt_platform() override;

    ui_ports ports();

    bool register_main_window_class() override;
    bool load_menu(std::span<const menu_node> menu) override;
    bool load_accelerators(std::span<const accelerator> table) override;
    window_port* create_main_window(const std::string& title, main_window_events& events) override;
    std::string module_file_name() const override;
    void show_main_window() override;
    int run_message_loop() override;

    int message_box(const message_box_request& request) override;

    file_dialog_result open_file(const file_dialog_request& request) override;
    file_dialog_result save_file(const file_dialog_request& request) override;

    int run_modal(const dialog_template& dialog, dialog_procedure& procedure) override;

    qt_main_window* main_window() const { return window_.get(); }

private:
    QWidget* owner() const;

    std::vector<menu_node> menu_;
    std::vector<accelerator> accelerators_;
    std::unique_ptr<qt_main_window> window_;
};

}  // namespace application::platform
