/*
 * Serves the shell's start-up, message box, file dialog and template dialog interfaces from one
 * object. Menu and accelerators must be loaded before the main window is created, because its
 * constructor builds from the stored copies. The window is then shown and the message loop runs
 * until the window's close event ends it. Boxes and dialogs run their own nested loop and return
 * once the user has answered, using the main window as parent where one exists.
 */
#include "application/platform/qt_platform.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "application/platform/qt_dialog.hpp"
#include "application/platform/qt_main_window.hpp"

namespace application::platform {
namespace {

// The application icon: a three-bladed rotor on its tower.
QIcon application_icon() {
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 200), 2));
    p.drawLine(16, 12, 16, 31);
    p.drawLine(16, 12, 16, 1);
    p.drawLine(16, 12, 6, 18);
    p.drawLine(16, 12, 26, 18);
    p.setBrush(QColor(0, 0, 200));
    p.drawEllipse(QPointF(16, 12), 2.5, 2.5);
    return QIcon(pixmap);
}

// "Velk model (*.kmf)" already names its pattern; a description without one gets it appended.
QStringList name_filters(const std::vector<file_filter>& filters) {
    QStringList list;
    for (const file_filter& filter : filters) {
        QString description = QString::fromStdString(filter.description);
        // Qt reads the pattern from the parentheses at the end: "Log files" with "*.log" becomes
        // "Log files (*.log)". Trimming affects the test only, and the list keeps the order of the
        // input, on which the selected filter index relies.
        if (!description.trimmed().endsWith(')')) {
            description += " (" + QString::fromStdString(filter.pattern) + ")";
        }
        list << description;
    }
    return list;
}

QMessageBox::Icon box_icon(message_icon icon) {
    switch (icon) {
        case message_icon::stop: return QMessageBox::Critical;
        case message_icon::question: return QMessageBox::Question;
        case message_icon::exclamation: return QMessageBox::Warning;
        case message_icon::information: return QMessageBox::Information;
        case message_icon::none: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// Constructor and destructor are defined here because the unique_ptr needs the complete
// qt_main_window to delete it, and the header only declares that class.
qt_platform::qt_platform() = default;
qt_platform::~qt_platform() = default;

// The same object fills all four places, each time as a different interface, so the ports must not
// be used after the platform is destroyed.
ui_ports qt_platform::ports() { return ui_ports{this, this, this, this}; }

// Null until create_main_window has run; dialogs opened before that have no parent.
QWidget* qt_platform::owner() const { return window_.get(); }

bool qt_platform::register_main_window_class() {
    // Every window of the program needs the application object of the GUI thread.
    if (QApplication::instance() == nullptr) return false;
    QApplication::setWindowIcon(application_icon());
    // Otherwise closing a box while no other window is visible could end the message loop. The
    // loop is ended by the main window's close event instead.
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

bool qt_platform::load_menu(std::span<const menu_node> menu) {
    // The table is copied because the window is built from it later, after the caller's span may
    // have gone. An empty table counts as a failed load.
    menu_.assign(menu.begin(), menu.end());
    return !menu_.empty();
}

bool qt_platform::load_accelerators(std::span<const accelerator> table) {
    accelerators_.assign(table.begin(), table.end());
    return !accelerators_.empty();
}

// The platform keeps ownership of the window and the caller gets a plain pointer. `events` is held
// by reference and must outlive the window.
window_port* qt_platform::create_main_window(const std::string& title, main_window_events& events) {
    window_ = std::make_unique<qt_main_window>(menu_, accelerators_, events);
    window_->setWindowTitle(QString::fromStdString(title));
    // The window system's default size: three quarters of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out space reserved by the desktop, such as a task bar: 1920 by
        // 1040 gives a window of 1440 by 780. Without a screen Qt's own default size stays.
        const QRect available = screen->availableGeometry();
        window_->resize(available.width() * 3 / 4, available.height() * 3 / 4);
    }
    // Called after window_ is set, so a box opened from the handler already finds its owner, and
    // before the window is shown.
    events.on_create(*window_);
    return window_.get();
}

std::string qt_platform::module_file_name() const {
    return QCoreApplication::applicationFilePath().toStdString();
}

void qt_platform::show_main_window() {
    if (window_) window_->show();
}

// Returns the code given to exit(), which is 0 when the main window closes.
int qt_platform::run_message_loop() { return QApplication::exec(); }

int qt_platform::message_box(const message_box_request& request) {
    QMessageBox box(box_icon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton,
                    request.owned_by_main_window ? owner() : nullptr);
    if (request.buttons == message_buttons::yes_no_cancel) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // A box without an owner has no window to block, so it blocks the whole application, as a
    // system modal one does. Other boxes block just the window they belong to.
    box.setWindowModality(request.system_modal || !request.owned_by_main_window ? Qt::ApplicationModal
                                                                                 : Qt::WindowModal);
    // Escape or the close box counts as Cancel in a yes/no/cancel box and as OK in a box with the
    // single OK button.
    switch (box.exec()) {
        case QMessageBox::Yes: return id_yes;
        case QMessageBox::No: return id_no;
        case QMessageBox::Cancel: return id_cancel;
        default: return id_ok;
    }
}

file_dialog_result qt_platform::open_file(const file_dialog_request& request) {
    QFileDialog dialog(owner(), QString::fromStdString(request.title));
    // Set before the other properties, since Qt expects this option to be chosen before the dialog
    // is configured.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The file need not exist (a new transfer-function file is named here); its folder must.
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = name_filters(request.filters);
    dialog.setNameFilters(filters);
    // The filter index counts from 1: with three filters, 2 selects filters[1]. Zero or a value
    // past the end leaves Qt's initial choice.
    if (request.selected_filter >= 1 && request.selected_filter <= filters.size()) {
        dialog.selectNameFilter(filters[request.selected_filter - 1]);
    }
    // A path in a missing folder brings a warning and shows the same dialog again, so the loop
    // ends only with a usable folder, a cancel or an empty selection.
    while (dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) break;
        const QFileInfo file(chosen.front());
        if (file.absoluteDir().exists()) return {true, QDir::cleanPath(file.absoluteFilePath()).toStdString(), 0};
        QMessageBox::warning(&dialog, dialog.windowTitle(),
                             QStringLiteral("The path does not exist:\n%1").arg(file.absolutePath()));
    }
    return {};
}

file_dialog_result qt_platform::save_file(const file_dialog_request& request) {
    // The active window comes first so that a save started from an open modal dialog appears above
    // that dialog and not behind it.
    QWidget* foreground = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : owner();
    QFileDialog dialog(foreground, QString::fromStdString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Overwriting an existing file is confirmed by the dialog; no extension is added.
    dialog.setDefaultSuffix(QString());
    const QStringList filters = name_filters(request.filters);
    dialog.setNameFilters(filters);
    if (request.selected_filter >= 1 && request.selected_filter <= filters.size()) {
        dialog.selectNameFilter(filters[request.selected_filter - 1]);
    }
    // Cancel and an empty selection both return the default result, as in open_file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QFileInfo file(dialog.selectedFiles().front());
    return {true, QDir::cleanPath(file.absoluteFilePath()).toStdString(), 0};
}

int qt_platform::run_modal(const dialog_template& dialog, dialog_procedure& procedure) {
    // The dialog lives on the stack for the length of the modal run. An exception from the
    // procedure comes out of run() and passes on to the caller, after the window has been
    // destroyed.
    qt_dialog window(dialog, procedure, owner());
    return window.run();
}

}  // namespace application::platform
