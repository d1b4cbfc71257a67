#pragma once
// The one QApplication of a platform test process. CTest runs these tests on
// the offscreen platform; a test that needs a real window (a screenshot under
// the virtual display) asks for one and gets the X11 platform when a display
// is there.
#include <QApplication>
#include <QWidget>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace k2test {

inline QApplication& test_app(bool real_window = false) {
    static int argc = 1;
    static char name[] = "test_application_platform";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr && real_window && std::getenv("DISPLAY") != nullptr) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // Kept to the end of the process: a static QApplication would be destroyed
    // after the Qt globals it needs.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the call from the event loop as soon as a modal loop is running.
inline void when_idle(std::function<void()> call, int milliseconds = 0) {
    QTimer::singleShot(milliseconds, QApplication::instance(), std::move(call));
}

// Acts on the modal window of type T once it is up (a file dialog can take a
// while to appear). Gives up after ten seconds with a test failure and closes
// whatever modal window is open, so a test never hangs.
template <class T>
void when_modal(std::function<void(T&)> act, int waited = 0) {
    QTimer::singleShot(20, QApplication::instance(), [act = std::move(act), waited]() mutable {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(*window);
        } else if (waited < 10000) {
            when_modal<T>(std::move(act), waited + 20);
        } else {
            ADD_FAILURE() << "no modal window of the expected type appeared";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
}

}  // namespace k2test
