#pragma once
// The main window: the menu built from the shell's menu table with per-id
// states, the accelerators, and a white client area whose paint and mouse
// events go to the shell.
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <map>
#include <span>
#include <vector>

#include "application/shell/menu_tree.hpp"
#include "application/shell/ui_ports.hpp"

class QAction;
class QMenu;

namespace application::platform {

// The client area.
class diagram_canvas final : public QWidget {
    Q_OBJECT
public:
    diagram_canvas(main_window_events& events, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    main_window_events& events_;
};

class qt_main_window final : public QMainWindow, public window_port {
    Q_OBJECT
public:
    qt_main_window(std::span<const menu_node> menu, std::span<const accelerator> accelerators,
                   main_window_events& events);

    void set_title(const std::string& title) override;
    std::string title() const override;
    void enable_menu_item(int id, menu_state state) override;
    void check_menu_item(int id, bool checked) override;
    menu_state menu_item_state(int id) const override;
    bool menu_item_checked(int id) const override;
    void invalidate() override;
    void post(std::function<void()> call) override;
    void close() override;
    application::rect window_rect() const override;
    void begin_wait_cursor() override;
    void end_wait_cursor() override;

    diagram_canvas* canvas() const { return canvas_; }
    // The action of a menu item, nullptr for an unknown id.
    QAction* menu_action(int id) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void add_items(QMenu* menu, const std::vector<menu_node>& items);
    void command(int id);

    main_window_events& events_;
    diagram_canvas* canvas_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<int, menu_state> states_;
    std::map<int, bool> checked_;
};

}  // namespace application::platform
