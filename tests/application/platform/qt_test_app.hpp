#pragma once
// The one QApplication of a platform test process. CTest runs these tests on
// the offscreen platform; a test that needs a real window (a screenshot under
// the virtual display) asks for one and gets the X11 platform when a display
// is there. Run by hand without a display, the tests use the offscreen
// platform as well.
//
// Qt's own settings (the file dialog keeps its history of folders there) go to
// a folder of the test process, never to the user's configuration.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace k2test {

inline QApplication& test_app(bool real_window = false) {
    static int argc = 1;
    static char name[] = "test_application_platform";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
        const char* display = std::getenv("DISPLAY");
        const bool have_display = display != nullptr && *display != '\0';
        if (real_window && have_display) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        } else if (!have_display && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static QTemporaryDir settings;
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, settings.path());
        }
    }
    // Kept to the end of the process: a static QApplication would be destroyed
    // after the Qt globals it needs. Qt's pool threads end by themselves when
    // idle for a while; they are joined before the leak check.
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        at_end_of_tests([] { QThreadPool::globalInstance()->waitForDone(); });
        return created;
    }();
    return *app;
}

// Runs the call from the event loop as soon as a modal loop is running.
inline void when_idle(std::function<void()> call, int milliseconds = 0) {
    QTimer::singleShot(milliseconds, QApplication::instance(), std::move(call));
}

// Fails the test and closes the window if it is still open after ten seconds
// (an action that did not end the dialog), so that its modal loop returns.
inline void expect_closed(QPointer<QWidget> window, int waited = 0) {
    QTimer::singleShot(20, QApplication::instance(), [window, waited] {
        if (window.isNull() || !window->isVisible()) return;
        if (waited < 10000) {
            expect_closed(window, waited + 20);
            return;
        }
        ADD_FAILURE() << "the modal window " << window->windowTitle().toStdString() << " stayed open";
        window->close();
    });
}

// Acts on the modal window of type T once it is up (a file dialog can take a
// while to appear). Gives up after ten seconds with a test failure and closes
// whatever modal window is open, and closes the window if the action left it
// open, so a test never hangs.
template <class T>
void when_modal(std::function<void(T&)> act, int waited = 0) {
    QTimer::singleShot(20, QApplication::instance(), [act = std::move(act), waited]() mutable {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(*window);
            expect_closed(window);
        } else if (waited < 10000) {
            when_modal<T>(std::move(act), waited + 20);
        } else {
            ADD_FAILURE() << "no modal window of the expected type appeared";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
}

// Names the file in the dialog and accepts it. The name goes straight into the
// dialog's file-name field: `selectFile` leaves that field alone while it has
// the keyboard focus, which it gets as soon as the window system activates the
// dialog, so on a loaded machine an accept could read an empty field and only
// change folder. A dialog still loading its folder can also drop an early
// accept, so the naming and the accept are repeated until the dialog closes;
// when_modal's watch ends the test's wait should it never close.
inline void choose_file(QFileDialog& dialog, const QString& file, int attempts = 40) {
    dialog.selectFile(file);
    if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit")) name->setText(file);
    QMetaObject::invokeMethod(&dialog, "accept");
    QTimer::singleShot(250, QApplication::instance(), [window = QPointer<QFileDialog>(&dialog), file, attempts] {
        if (window.isNull() || !window->isVisible() || attempts <= 1) return;
        choose_file(*window, file, attempts - 1);
    });
}

}  // namespace k2test
