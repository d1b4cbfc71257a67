#include "application/platform/qt_main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QShortcut>

#include "application/platform/qt_painter.hpp"
#include "application/shell/program.hpp"

namespace application::platform {
namespace {

point at(const QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    return {p.x(), p.y()};
}

QKeySequence key_sequence(const accelerator& entry) {
    int key = Qt::Key_F1;
    switch (entry.key) {
        case accelerator_key::f1: key = Qt::Key_F1; break;
        case accelerator_key::question_mark: key = Qt::Key_Question; break;
        case accelerator_key::slash: key = Qt::Key_Slash; break;
    }
    return QKeySequence(entry.alt ? (Qt::ALT | key) : key);
}

}  // namespace

diagram_canvas::diagram_canvas(main_window_events& events, QWidget* parent) : QWidget(parent), events_(events) {
    // White background; the whole area is erased and repainted on every resize.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    setMouseTracking(true);
}

void diagram_canvas::paintEvent(QPaintEvent*) {
    QPainter target(this);
    qt_painter p(target, rect());
    events_.on_paint(p);
}

void diagram_canvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) events_.on_left_button_down(at(event));
}

void diagram_canvas::mouseMoveEvent(QMouseEvent* event) { events_.on_mouse_move(at(event)); }

void diagram_canvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) events_.on_left_button_up(at(event));
}

qt_main_window::qt_main_window(std::span<const menu_node> menu, std::span<const accelerator> accelerators,
                               main_window_events& events)
    : events_(events) {
    canvas_ = new diagram_canvas(events, this);
    setCentralWidget(canvas_);
    for (const menu_node& top : menu) {
        if (top.is_popup()) {
            add_items(menuBar()->addMenu(QString::fromStdString(top.text)), top.items);
        } else {
            add_items(nullptr, {top});
        }
    }
    for (const accelerator& entry : accelerators) {
        auto* shortcut = new QShortcut(key_sequence(entry), this);
        shortcut->setContext(Qt::WindowShortcut);
        const int id = entry.command;
        connect(shortcut, &QShortcut::activated, this, [this, id] {
            // An accelerator of a menu item that cannot be chosen sends nothing.
            if (actions_.contains(id) && menu_item_state(id) != menu_state::enabled) return;
            events_.on_command(id);
        });
    }
}

void qt_main_window::add_items(QMenu* menu, const std::vector<menu_node>& items) {
    for (const menu_node& node : items) {
        if (node.is_popup()) {
            QMenu* sub = menu != nullptr ? menu->addMenu(QString::fromStdString(node.text))
                                         : menuBar()->addMenu(QString::fromStdString(node.text));
            add_items(sub, node.items);
            continue;
        }
        QAction* action = menu != nullptr ? menu->addAction(QString::fromStdString(node.text))
                                          : menuBar()->addAction(QString::fromStdString(node.text));
        const int id = node.id;
        actions_[id] = action;
        checked_[id] = false;
        // Only the toggles show a check box; every other item is a plain command.
        action->setCheckable(is_toggle_item(id));
        enable_menu_item(id, resource_menu_state(id));
        connect(action, &QAction::triggered, this, [this, id] { command(id); });
    }
}

void qt_main_window::command(int id) {
    // Check marks belong to the shell: undo Qt's own toggle of a checkable item.
    if (QAction* action = menu_action(id); action != nullptr && action->isCheckable()) {
        action->setChecked(checked_[id]);
    }
    events_.on_command(id);
}

QAction* qt_main_window::menu_action(int id) const {
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

void qt_main_window::set_title(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

std::string qt_main_window::title() const { return windowTitle().toStdString(); }

void qt_main_window::enable_menu_item(int id, menu_state state) {
    QAction* action = menu_action(id);
    if (action == nullptr) return;
    states_[id] = state;
    action->setEnabled(state == menu_state::enabled);
}

void qt_main_window::check_menu_item(int id, bool checked) {
    QAction* action = menu_action(id);
    if (action == nullptr) return;
    checked_[id] = checked;
    if (action->isCheckable()) action->setChecked(checked);
}

menu_state qt_main_window::menu_item_state(int id) const {
    const auto found = states_.find(id);
    return found == states_.end() ? menu_state::inactive : found->second;
}

bool qt_main_window::menu_item_checked(int id) const {
    const auto found = checked_.find(id);
    return found != checked_.end() && found->second;
}

void qt_main_window::invalidate() {
    QPointer<diagram_canvas> canvas = canvas_;
    post([canvas] {
        if (canvas) canvas->update();
    });
}

void qt_main_window::post(std::function<void()> call) {
    // Queued to the thread of this window (the GUI thread); dropped when the window is gone.
    // Nothing a queued call throws may cross Qt's event loop. The shell posts
    // its calls under its guard (post_guarded), which logs a failure and shows
    // the box. What arrives here without that guard is logged: a box of the
    // guard that failed itself, the box it posts after a failed paint, the
    // repaint that invalidate() posts, and the calls posted while the run
    // state has no message port to show a box in (the worker's calls and a
    // view picked in a diagram fall back to a plain post then).
    QMetaObject::invokeMethod(
        this,
        [call = std::move(call)] { run_logging_failure("A queued call of the main window", call); },
        Qt::QueuedConnection);
}

void qt_main_window::close() { QMainWindow::close(); }

application::rect qt_main_window::window_rect() const {
    const QRect frame = frameGeometry();
    return {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

void qt_main_window::begin_wait_cursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void qt_main_window::end_wait_cursor() { QApplication::restoreOverrideCursor(); }

void qt_main_window::closeEvent(QCloseEvent* event) {
    // Closing the main window destroys it; the message loop then ends with 0.
    // An open turbine view closes first.
    events_.on_close();
    event->accept();
    QCoreApplication::exit(0);
}

}  // namespace application::platform
