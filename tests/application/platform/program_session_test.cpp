// The program driven as a user drives it, on the real window system under the
// virtual display: the menu opens the example turbine through the file dialog,
// a structural modal run over rotor speed goes through its dialog and the
// progress dialog, and the Campbell diagram on the screen is checked pixel by
// pixel against the layout the drawing reports.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <filesystem>

#include "application/platform/qt_dialog.hpp"
#include "application/platform/qt_main_window.hpp"
#include "application/platform/qt_platform.hpp"
#include "application/shell/dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "numerics/log.hpp"
#include "qt_test_app.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;
namespace fs = std::filesystem;

bool colour_near(const QImage& image, point at, QRgb colour, int reach) {
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = at.x + dx;
            const int y = at.y + dy;
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) return true;
        }
    }
    return false;
}

void click(platform::qt_dialog& dialog, int id) {
    auto* button = qobject_cast<QAbstractButton*>(dialog.item(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

void type(platform::qt_dialog& dialog, int id, const char* text) {
    auto* edit = qobject_cast<QLineEdit*>(dialog.item(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

TEST(program_session, open_the_example_run_structural_modes_and_see_the_campbell_diagram) {
    k2test::test_app(true);
    k2test::scratch_dir scratch;
    k2test::cwd_guard cwd;
    fs::copy(k2test::fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw", scratch.path() / "example",
             fs::copy_options::recursive);
    const fs::path model = scratch.path() / "example" / "turbine_5mw.kmf";

    platform::qt_platform desktop;
    program_state state;
    program shell(state, desktop.ports());
    QImage shot;

    // The session; every way out of it ends with Exit, so the loop always ends.
    const auto session = [&] {
        platform::qt_main_window* window = desktop.main_window();
        ASSERT_NE(window, nullptr);
        // File, "Open Velk2 model file...", the example chosen in the file dialog.
        k2test::when_modal<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Open Velk2 model file");
            k2test::choose_file(dialog, QString::fromStdString(model.string()));
        });
        window->menu_action(cmd_open_model)->trigger();
        ASSERT_NE(state.model, nullptr);
        ASSERT_NE(state.model->linear, nullptr);
        EXPECT_EQ(window->title(), state.run.version_text + " has opened command file: " + model.string());

        // Computation, structural modal analysis of the entire turbine: three
        // rotor speeds up to 12 rpm, six modes; the progress dialog ends by itself.
        k2test::when_modal<platform::qt_dialog>([](platform::qt_dialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Compute structural eigensolutions");
            type(dialog, dlg::highest_rotor_speed, "12");
            type(dialog, dlg::campbell_points, "3");
            type(dialog, dlg::campbell_modes, "6");
            click(dialog, id_ok);
        });
        window->menu_action(30016)->trigger();
        EXPECT_EQ(state.model->modal.point_count, 3);
        EXPECT_TRUE(state.plot.campbell);
        EXPECT_TRUE(window->menu_action(30024)->isChecked());

        window->menu_action(30018)->trigger();   // the 1P line
        shot = window->canvas()->grab().toImage();
    };
    k2test::when_idle([&] {
        session();
        shell.on_command(cmd_exit);
    }, 300);
    EXPECT_EQ(shell.win_main(), 0);
    numerics::detach_log_file();

    ASSERT_FALSE(shot.isNull());
    const diagram_state& d = state.diagram;
    ASSERT_EQ(d.npoints, 3);
    ASSERT_EQ(d.ncurves, 6);
    const auto& modal = state.model->modal;
    // Blue markers at every point of every mode.
    for (int k = 1; k <= 3; ++k) {
        for (int m = 1; m <= 6; ++m) {
            const point at = screenxy(d, modal.modal_points(0, k - 1) * state.settings.rads_to_rpm,
                                      modal.modal_frequencies(m - 1, k - 1));
            EXPECT_TRUE(colour_near(shot, at, qRgb(0, 0, 200), 1)) << "mode " << m << " point " << k;
        }
    }
    // Black axes on the row of y = 0 and the column of x = 0.
    const int axis_row = d.client.bottom + d.oy - 4 * d.u;
    const int axis_column = d.client.left + d.margin - d.ox;
    // The rigid rotation of the rotor on its free shaft bearing is a mode of
    // zero frequency: its blue line covers the x axis up to the last rotor
    // speed, so the axis shows black beyond it, to its arrow head.
    const int last_point = screenxy(d, modal.modal_points(0, 2) * state.settings.rads_to_rpm, 0.0).x;
    for (const int x : {last_point + 8, d.client.right - 3 * d.u - 1, d.client.right - 2 * d.u}) {
        EXPECT_EQ(shot.pixel(x, axis_row) & 0xffffff, 0u) << "x axis at " << x;
    }
    EXPECT_TRUE(colour_near(shot, {axis_column + 40, axis_row}, qRgb(0, 0, 200), 0)) << "the rigid-rotor mode";
    for (const int y : {d.client.top + 3 * d.u, (d.client.top + d.client.bottom) / 2}) {
        EXPECT_EQ(shot.pixel(axis_column, y) & 0xffffff, 0u) << "y axis at " << y;
    }
    // The green 1P line from the origin towards (12 rpm, 0.2 Hz).
    int green = 0;
    for (int i = 1; i < 20; ++i) {
        const double rpm = 12.0 * i / 20.0;
        if (colour_near(shot, screenxy(d, rpm, rpm / 60.0), qRgb(0, 200, 0), 1)) ++green;
    }
    EXPECT_GE(green, 5);
}

}  // namespace
