#pragma once
// What the turbine-view tests share: the one QGuiApplication of the process
// (on the X11 platform when a display is there, so that the view gets a real
// OpenGL window), a recording message port, and a runner that opens a view,
// runs its loop with a watchdog and tears it down, so no test can hang.
#include <GL/gl.h>

#include <QGuiApplication>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "application/shell/ui_ports.hpp"
#include "application/view/view_window.hpp"
#include "support/test_support.hpp"

namespace k2test {

inline bool have_display() { return std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0'; }

inline QGuiApplication& view_app() {
    static int argc = 1;
    static char name[] = "test_application_view";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr && have_display()) qputenv("QT_QPA_PLATFORM", "xcb");
    // Kept to the end of the process: a static application object would be
    // destroyed after the Qt globals it needs. Qt's pool threads end by
    // themselves when idle for a while; they are joined before the leak check.
    static QGuiApplication* app = [] {
        auto* created = new QGuiApplication(argc, argv);
        at_end_of_tests([] { QThreadPool::globalInstance()->waitForDone(); });
        return created;
    }();
    return *app;
}

class recording_messages final : public application::message_port {
public:
    int message_box(const application::message_box_request& request) override {
        boxes.push_back(request);
        return application::id_ok;
    }
    std::vector<application::message_box_request> boxes;
};

// Opens a view of the state's size, sets its lights, and runs the loop with
// the idle routine until the idle routine (or a key) closes the window. A
// watchdog closes the window after ten seconds and fails the test.
inline bool run_view(application::turbine_view_state& view, const std::function<void()>& setup,
                     std::function<void()> idle) {
    recording_messages messages;
    if (!application::openwindow(view, messages)) {
        ADD_FAILURE() << "the view window could not be opened";
        return false;
    }
    application::light_shading(view);
    if (setup) setup();
    bool timed_out = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&view, &timed_out]() {
        timed_out = true;
        application::close_view_window(view);
    });
    watchdog.start(10000);
    application::animation_loop(view, std::move(idle));
    EXPECT_FALSE(timed_out) << "the view loop did not end by itself";
    EXPECT_EQ(view.window_handle, nullptr);
    return !timed_out;
}

// RGB of the back-buffer pixel at (x, y) from the lower-left corner.
inline std::array<int, 3> read_pixel(int x, int y) {
    unsigned char rgb[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return {rgb[0], rgb[1], rgb[2]};
}

}  // namespace k2test

#define K2_REQUIRE_DISPLAY()                                                     \
    do {                                                                         \
        if (!k2test::have_display()) GTEST_SKIP() << "no display: the view needs a real X server (run under xvfb-run)"; \
        k2test::view_app();                                                      \
    } while (false)
