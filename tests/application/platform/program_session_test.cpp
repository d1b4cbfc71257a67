// The program driven as a user drives it, on the real window system under the
// virtual display: the menu opens the example turbine through the file dialog,
// a structural modal run over rotor speed goes through its dialog and the
// progress dialog, and the Campbell diagram on the screen is checked pixel by
// pixel against the layout the drawing reports.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "application/platform/qt_dialog.hpp"
#include "application/platform/qt_main_window.hpp"
#include "application/platform/qt_platform.hpp"
#include "application/shell/dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/about_dialog.hpp"
#include "application/shell/program.hpp"
#include "application/view/animate_mode.hpp"
#include "application/view/view_window.hpp"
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

// A copy of the example turbine in the scratch folder (the session writes
// its log and result files beside the model); returns its model file.
fs::path copy_of_example(const k2test::scratch_dir& scratch) {
    fs::copy(k2test::fixtures_dir() / ".." / ".." / "examples" / "turbine_5mw", scratch.path() / "example",
             fs::copy_options::recursive);
    return scratch.path() / "example" / "turbine_5mw.kmf";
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
    const fs::path model = copy_of_example(scratch);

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

// Processes events until the condition holds or the time is up.
bool wait_for(const std::function<bool()>& condition, int milliseconds = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Pixels of the image in the rectangle that differ from the colour.
int pixels_other_than(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y) {
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
            if ((image.pixel(x, y) & 0xffffff) != (colour & 0xffffff)) ++n;
        }
    }
    return n;
}

// A wind engineer's session on the real window system, with the turbine view
// of the program: the Help box, the check boxes of the menu, a mode of the
// isolated blade picked in its Campbell diagram at 0 and at 4 rpm and shown
// in the blade view, closed with Escape, after which a mouse click opens a
// menu; the title of a blade distribution.
TEST(program_session, picks_views_titles_dialogs_and_menus_work_as_a_user_expects) {
    k2test::test_app(true);
    k2test::scratch_dir scratch;
    k2test::cwd_guard cwd;
    const fs::path model = copy_of_example(scratch);

    platform::qt_platform desktop;
    program_state state;
    program shell(state, desktop.ports());
    turbine_view_program tv;
    install_turbine_view(shell, tv);
    QImage view_shots[2];   // mode 1 at 0 and at 4 rpm
    QImage distribution_shot;
    bool menu_opened = false;

    const auto session = [&] {
        platform::qt_main_window* window = desktop.main_window();
        ASSERT_NE(window, nullptr);
        k2test::when_modal<QFileDialog>([&](QFileDialog& dialog) {
            k2test::choose_file(dialog, QString::fromStdString(model.string()));
        });
        window->menu_action(cmd_open_model)->trigger();
        ASSERT_NE(state.model, nullptr);
        ASSERT_NE(state.model->linear, nullptr);

        // After the open only the Plot toggles and the P-harmonics carry a check box.
        for (const menu_node* item : menu_items()) {
            EXPECT_EQ(window->menu_action(item->id)->isCheckable(), is_toggle_item(item->id)) << item->id;
        }

        // The Help box holds its OK button, which closes it.
        k2test::when_modal<platform::qt_dialog>([](platform::qt_dialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Animation short-cut keys");
            QWidget* ok = dialog.item(id_ok);
            ASSERT_NE(ok, nullptr);
            EXPECT_TRUE(dialog.rect().contains(ok->geometry())) << "OK at " << ok->geometry().bottom()
                                                                << " in a dialog of height " << dialog.height();
            click(dialog, id_ok);
        });
        window->menu_action(cmd_about)->trigger();

        // Structural modes of the isolated blade at 0 and 4 rpm.
        k2test::when_modal<platform::qt_dialog>([](platform::qt_dialog& dialog) {
            type(dialog, dlg::highest_rotor_speed, "4");
            type(dialog, dlg::campbell_points, "2");
            type(dialog, dlg::campbell_modes, "2");
            click(dialog, id_ok);
        });
        window->menu_action(30050)->trigger();
        ASSERT_EQ(state.model->modal.point_count, 2);
        ASSERT_TRUE(state.plot.campbell);
        ASSERT_TRUE(wait_for([&] { return state.diagram.npoints == 2; }));

        // A click on mode 1 at 0 rpm, then at 4 rpm, opens the blade view; a
        // user looks at it and presses Escape.
        tv.view.window_width = 480;
        tv.view.window_height = 640;
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(::testing::Message() << "point " << k + 1);
            QImage& view_shot = view_shots[k];
            QTimer look;
            look.setInterval(50);
            bool view_seen = false;  // what a failure reports: did the click open the view, how far did it draw
            int frames_seen = 0;
            QObject::connect(&look, &QTimer::timeout, [&] {
                view_window* view = tv.view.window_handle;
                if (view != nullptr) {
                    view_seen = true;
                    frames_seen = std::max(frames_seen, static_cast<int>(tv.view.frame_counter));
                }
                if (view == nullptr || tv.view.frame_counter < 10) return;
                QScreen* screen = view->screen();
                if (screen == nullptr) return;   // the wait below says what the view did
                look.stop();
                view_shot = screen->grabWindow(view->winId()).toImage();
                QTest::keyClick(view, Qt::Key_Escape);
            });
            look.start();
            // The user clicks where the screen shows the mode: the canvas is
            // drawn now (a repaint queued at the end of the run may not have
            // come yet on a loaded machine, and a drawing from before it has
            // another scale), and the marker is where the results say.
            window->canvas()->repaint();
            const auto& modal = state.model->modal;
            const point at = screenxy(state.diagram, modal.modal_points(0, k) * state.settings.rads_to_rpm,
                                      modal.modal_frequencies(0, k));
            ASSERT_EQ(state.diagram.npoints, 2);
            const point drawn = state.diagram.hit_table.at(k);  // mode 1 at point k + 1
            EXPECT_NEAR(drawn.x, at.x, 1);
            EXPECT_NEAR(drawn.y, at.y, 1);
            state.plot.selected_mode = 0;
            QTest::mouseClick(window->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(drawn.x, drawn.y));
            const int picked_mode = state.plot.selected_mode;
            EXPECT_TRUE(wait_for([&] { return !view_shot.isNull() && !state.plot.view_open; }))
                << "view opened: " << view_seen << ", frames drawn: " << frames_seen << ", click at " << drawn.x
                << ", " << drawn.y << " on a canvas of " << window->canvas()->width() << " x "
                << window->canvas()->height() << ", the click picked mode " << picked_mode;
            look.stop();
            if (state.plot.view_open) close_view_window(tv.view);
        }

        // The main window takes the next click: the Plot menu opens.
        QMenuBar* bar = window->menuBar();
        QAction* plot_menu = nullptr;
        for (QAction* top : bar->actions()) {
            if (top->text() == "&Plot") plot_menu = top;
        }
        ASSERT_NE(plot_menu, nullptr);
        window->activateWindow();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(plot_menu).center());
        menu_opened = wait_for([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

        // The steady states, then lift and drag along the blade at the first point.
        k2test::when_modal<platform::qt_dialog>([](platform::qt_dialog& dialog) { click(dialog, id_ok); });
        window->menu_action(30033)->trigger();
        k2test::when_modal<platform::qt_dialog>([](platform::qt_dialog& dialog) {
            auto* list = qobject_cast<QListWidget*>(dialog.item(dlg::point_list));
            ASSERT_NE(list, nullptr);
            list->setCurrentRow(0);
            click(dialog, id_ok);
        });
        window->menu_action(30060)->trigger();
        EXPECT_TRUE(state.plot.lift_drag);
        window->canvas()->repaint();
        distribution_shot = window->canvas()->grab().toImage();
    };
    k2test::when_idle([&] {
        session();
        shell.on_command(cmd_exit);
    }, 300);
    EXPECT_EQ(shell.win_main(), 0);
    numerics::detach_log_file();

    // The screenshots stay with the test's temporary files for a look.
    const QString shots = QString::fromStdString(::testing::TempDir());
    view_shots[0].save(shots + "/blade_view_0rpm.png");
    view_shots[1].save(shots + "/blade_view_4rpm.png");
    distribution_shot.save(shots + "/lift_and_drag.png");

    // At either speed the blade is seen from the side, not end-on: it
    // crosses the middle third of the view along the view's longer side.
    const QRgb background = qRgb(94, 115, 142);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(::testing::Message() << "point " << k + 1);
        const QImage& view_shot = view_shots[k];
        ASSERT_FALSE(view_shot.isNull());
        const bool tall = view_shot.height() >= view_shot.width();
        const int length = tall ? view_shot.height() : view_shot.width();
        const int across = tall ? view_shot.width() : view_shot.height();
        for (int j = 1; j <= 4; ++j) {
            const int along = length / 3 + j * (length / 3) / 5;
            const QRect line = tall ? QRect(0, along, across, 1) : QRect(along, 0, 1, across);
            EXPECT_GT(pixels_other_than(view_shot, line, background), 0) << "no blade at " << along;
        }
    }
    EXPECT_TRUE(menu_opened) << "the click on the menu bar after the view was lost";

    // The diagram title "CL = blue and CD = red for ... m/s" in black above
    // the plot (the curves are blue and red, the axes elsewhere).
    ASSERT_FALSE(distribution_shot.isNull());
    const diagram_state& d = state.diagram;
    const QRect title((d.client.left + d.client.right) / 2 - 4 * d.u, d.u, 20 * d.u, d.u);
    int ink = 0;
    for (int y = title.top(); y <= title.bottom(); ++y) {
        for (int x = title.left(); x <= std::min(title.right(), distribution_shot.width() - 1); ++x) {
            const QColor c = distribution_shot.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) < 100) ++ink;
        }
    }
    EXPECT_GT(ink, 2 * d.u) << "no title text at the top of the diagram";
}


// A program on the path, or empty.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// What a helper program wrote into its file, for a failure message.
std::string output_of(const char* what, const fs::path& file) {
    std::error_code error;
    if (file.empty() || !fs::exists(file, error)) return std::string("\n") + what + " wrote no file " + file.string();
    const std::string text = k2test::read_file(file);
    return std::string("\n") + what + (text.empty() ? " wrote nothing" : " wrote:\n" + text);
}

// What a file of the process file system holds, its last line break dropped,
// or why it could not be read.
std::string proc_file(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return "(not readable)";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return "(not readable)";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.empty() ? "(empty)" : text;
}

// Where the window manager, the process `manager`, stands, for a failure
// message: its state, threads and processor time, the kernel function it
// waits in and its kernel stack (readable with the rights to trace it).
std::string window_manager_state(pid_t manager) {
    if (manager <= 0) return "\nThe window manager's process is not known.";
    const fs::path proc = fs::path("/proc") / std::to_string(manager);
    std::string text = "\nThe window manager, process " + std::to_string(manager) + ":";
    std::ifstream status(proc / "status");
    if (!status) return text + " no such process";
    for (std::string line; std::getline(status, line);) {
        for (const char* key : {"State:", "Threads:", "voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.rfind(key, 0) == 0) {
                std::replace(line.begin(), line.end(), '\t', ' ');
                text += "\n  " + line;
            }
        }
    }
    // Fields 14 and 15 of its stat line, after the name in parentheses:
    // processor time in user and kernel mode, in clock ticks.
    const std::string stat = proc_file(proc / "stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end != std::string::npos) {
        std::istringstream fields(stat.substr(name_end + 2));
        std::string field;
        long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) ticks += std::atoll(field.c_str());
        }
        std::ostringstream seconds;
        seconds.precision(2);
        seconds << std::fixed << static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
        text += "\n  processor time: " + seconds.str() + " s";
    }
    text += "\n  waits in: " + proc_file(proc / "wchan");
    text += "\n  kernel stack:\n" + proc_file(proc / "stack");
    return text;
}

// Waits until the window manager, the process `manager`, has run its
// start-up command, which creates the file `started`; the empty text, or why
// it has not within the time given. openbox takes the screen first and then
// loads its configuration, theme and menus and takes on the windows already
// there; a window mapped in that time may never be framed (its map request
// is read in a round trip of the start-up and then waits in openbox's own
// queue, while its main loop waits for new bytes from the display, and in
// this session none come). openbox runs the command given with --startup
// once that is over, right before its main loop: a window mapped after the
// file is there is taken on. The window manager starts beside the program
// and can take long: it loads its libraries, fonts and theme, on a loaded
// machine from the disk.
std::string wait_for_window_manager(pid_t manager, const fs::path& started, int seconds) {
    const auto start = std::chrono::steady_clock::now();
    std::error_code error;
    while (!fs::exists(started, error)) {
        int status = 0;
        if (manager > 0 && waitpid(manager, &status, WNOHANG) == manager) {
            const std::string how = WIFEXITED(status) ? "with exit code " + std::to_string(WEXITSTATUS(status))
                                                      : "by signal " + std::to_string(WTERMSIG(status));
            return "the window manager ended " + how + " before it ran its start-up command";
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) {
            return "the window manager did not run its start-up command (which creates " + started.string() +
                   ") within " + std::to_string(seconds) + " s" + window_manager_state(manager);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Quits the loop when its window is shown on the screen.
class exposure_filter final : public QObject {
public:
    exposure_filter(QWindow* window, QEventLoop& loop) : window_(window), loop_(loop) {}
    bool eventFilter(QObject* object, QEvent* event) override {
        // The window's exposure is set before the event reaches it.
        if (object == window_ && event->type() == QEvent::Expose && window_->isExposed()) loop_.quit();
        return false;
    }

private:
    QWindow* window_;
    QEventLoop& loop_;
};

// Runs the event loop until the window is shown on the screen, at most the
// time given; whether it is. A widget not yet shown has no window: false.
bool wait_for_exposure(QWindow* window, int milliseconds) {
    if (window == nullptr) return false;
    if (window->isExposed()) return true;
    QEventLoop loop;
    exposure_filter filter(window, loop);
    window->installEventFilter(&filter);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(milliseconds);
    if (!window->isExposed()) loop.exec();
    window->removeEventFilter(&filter);
    return window->isExposed();
}

// Model > Show turbine on a desktop with a window manager, which puts a title
// bar on every window: the view's frame, title bar included, lies on the
// screen at the top-left of its free area with the client area of the asked
// size below it, so the title bar can move and close the view; the main
// window's menu bar keeps a part outside the view, and it takes a click and
// opens its menu while the view is open.
//
// The virtual display of the test run has no window manager, so the case
// runs again in a process of its own on a display of its own with openbox.
// That process starts its session once openbox has run its start-up command,
// and looks at a window once it is shown: the window manager maps it only
// after it has framed it. What the window manager and the display server
// wrote goes into the message of a failure.
TEST(program_session, a_turbine_view_opens_with_its_title_bar_on_the_screen_and_the_menus_reachable) {
    // Generous bounds, for a machine under load; each failure says which ran out.
    constexpr int manager_seconds = 180;
    constexpr int window_milliseconds = 120000;
    const char* inner = std::getenv("K2_WITH_WINDOW_MANAGER");
    if (inner == nullptr) {
        const std::string manager = program_on_path("openbox");
        const std::string server = program_on_path("xvfb-run");
        if (manager.empty() || server.empty()) GTEST_SKIP() << "needs openbox and xvfb-run (scripts/setup installs them)";
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        k2test::scratch_dir logs;
        const fs::path manager_log = logs.path() / "window_manager.log";
        const fs::path server_log = logs.path() / "display_server.log";
        const fs::path started = logs.path() / "window_manager.started";
        // The shard variables of the outer run would make the inner one run
        // nothing. openbox's start-up command creates the file `started`. The
        // window manager is a child of the test process, which the shell
        // becomes; the test knows it by its process id.
        const std::string command =
            "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX K2_WITH_WINDOW_MANAGER='" + manager_log.string() +
            "' K2_WINDOW_MANAGER_STARTED='" + started.string() + "' " + server + " -a -e '" + server_log.string() +
            "' -s '-screen 0 1280x1024x24' sh -c '\"$0\" --startup \"touch \\\"$K2_WINDOW_MANAGER_STARTED\\\"\" "
            ">\"$2\" 2>&1 & export K2_WINDOW_MANAGER_PID=$!; exec \"$1\" "
            "--gtest_filter=program_session.a_turbine_view_opens_with_its_title_bar_on_the_screen_and_the_menus_reachable' '" +
            manager + "' '" + self + "' '" + manager_log.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0)
            << command << output_of("The window manager", manager_log) << output_of("The display server", server_log);
        return;
    }
    const fs::path manager_log = inner;
    const char* manager_pid = std::getenv("K2_WINDOW_MANAGER_PID");
    const char* started = std::getenv("K2_WINDOW_MANAGER_STARTED");
    const pid_t manager = manager_pid != nullptr ? static_cast<pid_t>(std::atoi(manager_pid)) : 0;
    ASSERT_NE(started, nullptr) << "K2_WINDOW_MANAGER_STARTED names no file for the start-up command";
    const std::string manager_state = wait_for_window_manager(manager, started, manager_seconds);
    ASSERT_TRUE(manager_state.empty()) << manager_state << output_of("The window manager", manager_log);

    k2test::test_app(true);
    k2test::scratch_dir scratch;
    k2test::cwd_guard cwd;
    const fs::path model = copy_of_example(scratch);

    platform::qt_platform desktop;
    program_state state;
    program shell(state, desktop.ports());
    turbine_view_program tv;
    install_turbine_view(shell, tv);
    bool main_shown = false;
    bool main_decorated = false;
    bool view_opened = false;
    std::string view_refused;   // the box the program showed instead of the view
    bool view_shown = false;
    bool view_decorated = false;
    QRect frame, client, available, menu_bar;
    QSize asked;
    bool menu_opened = false;

    const auto session = [&] {
        platform::qt_main_window* window = desktop.main_window();
        ASSERT_NE(window, nullptr) << "the program made no main window";
        QWindow* handle = window->windowHandle();
        ASSERT_NE(handle, nullptr) << "the main window has no window on the screen: it was not shown";
        main_shown = wait_for_exposure(handle, window_milliseconds);
        ASSERT_TRUE(main_shown) << "the main window was not shown within " << window_milliseconds / 1000 << " s"
                                << window_manager_state(manager) << output_of("The window manager", manager_log);
        main_decorated = handle->frameMargins().top() > 0;
        ASSERT_TRUE(main_decorated) << "the window manager showed the main window without a frame"
                                    << output_of("The window manager", manager_log);
        k2test::when_modal<QFileDialog>([&](QFileDialog& dialog) {
            k2test::choose_file(dialog, QString::fromStdString(model.string()));
        });
        window->menu_action(cmd_open_model)->trigger();
        ASSERT_NE(state.model, nullptr);
        ASSERT_NE(state.model->linear, nullptr);

        QMenuBar* bar = window->menuBar();
        QAction* plot_menu = nullptr;
        for (QAction* top : bar->actions()) {
            if (top->text() == "&Plot") plot_menu = top;
        }
        ASSERT_NE(plot_menu, nullptr);
        asked = QSize(tv.view.window_width, tv.view.window_height);

        // Once the view is shown, that is, framed by the window manager: where
        // it lies. A few looks at the shown view later a click on the Plot
        // menu with the main window brought to the front (as a click on its
        // uncovered part does), then Escape.
        QTimer look;
        look.setInterval(50);
        int stage = 0;
        int looks = 0;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&look, &QTimer::timeout, [&] {
            view_window* view = tv.view.window_handle;
            if (view == nullptr) {
                // A view that could not open says so in a box: kept for the
                // message and closed, so that the command returns.
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    view_refused = box->text().toStdString();
                    box->close();
                }
                return;
            }
            view_opened = true;
            if (stage == 0) {
                if (!view_shown) {
                    // Exposed, the view has come through the window manager.
                    if (!view->isExposed()) {
                        if (waited.elapsed() < window_milliseconds) return;
                        look.stop();
                        QTest::keyClick(view, Qt::Key_Escape);
                        return;
                    }
                    view_shown = true;
                    view_decorated = view->frameMargins().top() > 0;
                    frame = view->frameGeometry();
                    client = view->geometry();
                    if (QScreen* screen = view->screen()) available = screen->availableGeometry();
                    menu_bar = QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
                }
                // The static view counts no frames: a few looks at the shown view.
                if (++looks < 5) return;
                window->raise();
                window->activateWindow();
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(plot_menu).center());
                stage = 1;
                waited.restart();
            } else if (stage == 1) {
                menu_opened = QApplication::activePopupWidget() != nullptr;
                if (!menu_opened && waited.elapsed() < window_milliseconds) return;
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                look.stop();
                QTest::keyClick(view, Qt::Key_Escape);
            }
        });
        look.start();
        window->menu_action(30062)->trigger();   // Model > Show turbine; returns when the view has closed
        look.stop();
        if (state.plot.view_open) close_view_window(tv.view);
        EXPECT_FALSE(state.plot.view_open);
    };
    k2test::when_idle([&] {
        session();
        shell.on_command(cmd_exit);
    }, 300);
    EXPECT_EQ(shell.win_main(), 0);
    numerics::detach_log_file();

    ASSERT_TRUE(main_shown && main_decorated);
    ASSERT_TRUE(view_opened) << "Model > Show turbine opened no view window"
                             << (view_refused.empty() ? "" : ": the program said \"" + view_refused + "\"");
    ASSERT_TRUE(view_shown) << "the view was not shown within " << window_milliseconds / 1000 << " s"
                            << window_manager_state(manager) << output_of("The window manager", manager_log);
    ASSERT_TRUE(view_decorated) << "the window manager showed the view without a frame"
                                << output_of("The window manager", manager_log);
    EXPECT_TRUE(available.contains(frame)) << "frame " << frame.x() << ", " << frame.y() << ", " << frame.width()
                                           << " x " << frame.height() << " on a free area of " << available.width()
                                           << " x " << available.height() << " at " << available.x() << ", "
                                           << available.y();
    EXPECT_EQ(frame.topLeft(), available.topLeft());
    EXPECT_LT(frame.top(), client.top()) << "the title bar lies above the client area";
    EXPECT_EQ(client.size(), asked);
    // A part of the menu bar that the view leaves free takes the click that
    // brings the main window to the front.
    EXPECT_FALSE(QRegion(menu_bar).subtracted(QRegion(frame)).isEmpty());
    EXPECT_TRUE(menu_opened) << "the menu bar did not open its menu while the view was open";
}

}  // namespace
