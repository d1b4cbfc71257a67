/*
 * Drives dialogs built from templates through Qt input events and checks what the dialog procedure
 * is told and what run() returns. A test gets the application, builds a dialog from a template and
 * a procedure, and registers with when_modal the steps to perform while the dialog is up, since
 * run() holds the thread until the dialog ends. The recording procedure is the shared state: its
 * init hook prepares the dialog, and its command list is examined once run() is back. The last
 * test runs no dialog; it builds the program's own templates and measures the resulting widgets at
 * two font sizes.
 */
#include "application/platform/qt_dialog.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <new>
#include <stdexcept>
#include <vector>

#include "application/shell/about_dialog.hpp"
#include "application/shell/dialogs.hpp"
#include "application/shell/progress_dialog.hpp"
#include "application/shell/tuning_commands.hpp"
#include "qt_test_app.hpp"

namespace {

using namespace application;

// Holds at least one control of each kind the tests touch. The ids are repeated as plain numbers
// in the tests, so changing one here means changing it there too. The group box has id -1 and is
// not looked up by any test.
dialog_template sample_dialog() {
    dialog_template dialog;
    dialog.name = "900";
    dialog.caption = "Sample";
    dialog.width = 200;
    dialog.height = 140;
    dialog.controls = {
        {control_kind::group_box, -1, "Options", 4, 4, 190, 60},
        {control_kind::check_box, 1012, "Include elastic blade deformation", 10, 14, 150, 10},
        {control_kind::radio_button, 1077, "Frozen wake (default)", 10, 26, 120, 10, true},
        {control_kind::radio_button, 1078, "Quasi steady inflow", 10, 38, 120, 10},
        {control_kind::edit, 1007, "", 10, 68, 60, 12},
        {control_kind::static_text, 1002, "label", 80, 68, 100, 12},
        {control_kind::list_box, 1064, "", 10, 82, 180, 30},
        {control_kind::progress_bar, 1022, "", 10, 114, 100, 8},
        {control_kind::default_push_button, id_ok, "OK", 120, 122, 36, 14},
        {control_kind::push_button, id_cancel, "Cancel", 160, 122, 36, 14},
    };
    return dialog;
}

// Records every command; OK and Cancel close the dialog.
class recording_procedure : public dialog_procedure {
public:
    bool on_init(dialog_window& dialog) override {
        ++inits;
        // The hook is optional; calling an empty std::function would throw std::bad_function_call,
        // so tests that need no setup rely on this check.
        if (init) init(dialog);
        return true;
    }
    bool on_command(dialog_window& dialog, int id, int notification) override {
        // Recording comes before the closing test, so the command that ends the dialog is in the
        // list as well, normally as its last entry.
        commands.emplace_back(id, notification);
        if ((id == id_ok || id == id_cancel) && notification == notify_clicked) {
            dialog.end(id);
            return true;
        }
        return false;
    }
    std::function<void(dialog_window&)> init;
    std::vector<std::pair<int, int>> commands;
    int inits = 0;
};

// Gives the widget behind an id as its concrete Qt class, so that a test can click it or read its
// state directly. The result is null when the widget is of another class, and callers use it
// unchecked, so T has to match the control's kind in the template.
template <class T>
T* control(platform::qt_dialog& dialog, int id) {
    return qobject_cast<T*>(dialog.item(id));
}

TEST(qt_dialog, controls_are_addressed_by_id_and_report_their_commands) {
    k2test::test_app();
    recording_procedure procedure;
    platform::qt_dialog dialog(sample_dialog(), procedure, nullptr);
    // Set after the dialog is built and still in effect, because on_init is called from run() and
    // not from the constructor.
    procedure.init = [](dialog_window& d) {
        d.set_item_text(1007, "900.000");
        d.check_item(1077, true);
        d.list_add(1064, "8.000 m/s, 3.250 deg, 12.100 rpm");
        d.list_add(1064, "10.000 m/s, 0.000 deg, 12.100 rpm");
        d.enable_item(1078, false);
        d.set_progress_range(1022, 0, 5);
        d.set_progress_position(1022, 2);
    };
    int result = 0;
    k2test::when_modal<platform::qt_dialog>([&](platform::qt_dialog&) {
        EXPECT_EQ(dialog.item_text(1007), "900.000");
        EXPECT_TRUE(dialog.item_checked(1077));
        EXPECT_FALSE(control<QRadioButton>(dialog, 1078)->isEnabled());
        EXPECT_EQ(control<QProgressBar>(dialog, 1022)->value(), 2);
        // Adding rows selects none of them, so the selection is still -1 with two rows in the
        // list.
        EXPECT_EQ(dialog.list_selection(1064), -1);

        QTest::mouseClick(control<QCheckBox>(dialog, 1012), Qt::LeftButton);
        EXPECT_TRUE(dialog.item_checked(1012));
        // The init hook disabled this button, and Qt delivers no mouse clicks to a disabled
        // widget, so it has to be enabled before the click below.
        dialog.enable_item(1078, true);
        QTest::mouseClick(control<QRadioButton>(dialog, 1078), Qt::LeftButton);
        EXPECT_TRUE(dialog.item_checked(1078));
        EXPECT_FALSE(dialog.item_checked(1077)) << "radio buttons of one group exclude each other";

        auto* list = control<QListWidget>(dialog, 1064);
        // Rows count from zero: 1 is the second row, the one added as "10.000 m/s".
        list->setCurrentRow(1);
        EXPECT_EQ(dialog.list_selection(1064), 1);
        // A double click on a row, as the list reports it.
        emit list->itemDoubleClicked(list->item(1));

        control<QLineEdit>(dialog, 1007)->setText("450");
        // This has to be the last step: the procedure answers OK with end(id_ok), which lets run()
        // return.
        QTest::mouseClick(control<QPushButton>(dialog, id_ok), Qt::LeftButton);
    });
    result = dialog.run();

    EXPECT_EQ(result, id_ok);
    EXPECT_EQ(procedure.inits, 1);
    // The controls outlive the modal loop, so the text typed before OK can still be read from the
    // ended dialog.
    EXPECT_EQ(dialog.item_text(1007), "450");
    // Looks for the pair anywhere in the list, so the order of commands and additional
    // notifications do not affect the result.
    const auto has = [&](int id, int notification) {
        return std::find(procedure.commands.begin(), procedure.commands.end(), std::pair{id, notification}) !=
               procedure.commands.end();
    };
    EXPECT_TRUE(has(1012, notify_clicked));
    EXPECT_TRUE(has(1078, notify_clicked));
    EXPECT_TRUE(has(1064, notify_dblclk));
    EXPECT_TRUE(has(id_ok, notify_clicked));
}

TEST(qt_dialog, escape_comes_to_the_procedure_as_cancel) {
    k2test::test_app();
    recording_procedure procedure;
    platform::qt_dialog dialog(sample_dialog(), procedure, nullptr);
    k2test::when_modal<platform::qt_dialog>([](platform::qt_dialog& shown) { QTest::keyClick(&shown, Qt::Key_Escape); });
    EXPECT_EQ(dialog.run(), id_cancel);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(procedure.commands.back(), (std::pair{id_cancel, notify_clicked}));
}

// No when_modal step is registered here, so nothing would close the dialog if it did appear; run()
// has to return from the end() call made in the init hook.
TEST(qt_dialog, a_dialog_ended_while_initialising_is_never_shown) {
    k2test::test_app();
    recording_procedure procedure;
    procedure.init = [](dialog_window& d) { d.end(id_ok); };
    platform::qt_dialog dialog(sample_dialog(), procedure, nullptr);
    EXPECT_EQ(dialog.run(), id_ok);
    EXPECT_FALSE(dialog.isVisible());
}

// What a dialog procedure throws ends the dialog and comes out of run(),
// after the dialog's event loop: when it initialises, and when a button is
// clicked in the shown dialog. The same dialog runs again afterwards.
TEST(qt_dialog, an_exception_of_the_procedure_ends_the_dialog_and_leaves_run) {
    k2test::test_app();
    recording_procedure procedure;
    procedure.init = [](dialog_window&) { throw std::runtime_error("init failed"); };
    platform::qt_dialog dialog(sample_dialog(), procedure, nullptr);
    // EXPECT_THROW checks just the type, so the inner try compares the message and then rethrows
    // for the macro to see.
    EXPECT_THROW(
        {
            try {
                dialog.run();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "init failed");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_FALSE(dialog.isVisible());

    class throwing_procedure : public recording_procedure {
    public:
        bool on_command(dialog_window& dialog, int id, int notification) override {
            // Throws before the base class records anything, so this click leaves no entry in
            // commands. A type other than the one thrown at initialisation shows that the original
            // exception type comes through run().
            if (id == 1012) throw std::bad_alloc();
            return recording_procedure::on_command(dialog, id, notification);
        }
    } clicking;
    platform::qt_dialog shown(sample_dialog(), clicking, nullptr);
    k2test::when_modal<platform::qt_dialog>(
        [](platform::qt_dialog& d) { QTest::mouseClick(control<QCheckBox>(d, 1012), Qt::LeftButton); });
    EXPECT_THROW(shown.run(), std::bad_alloc);
    EXPECT_FALSE(shown.isVisible());
}

TEST(qt_dialog, moves_and_fonts) {
    k2test::test_app();
    recording_procedure procedure;
    procedure.init = [](dialog_window& d) {
        d.move(40, 30);
        d.set_item_font(1002, {"", 14, 400, 0, true});
        d.set_title("Processing computation no. 1 of 5");
        // Ending here makes run() return without user input; position, font and title are then
        // read from the dialog object, which keeps them.
        d.end(id_ok);
    };
    platform::qt_dialog dialog(sample_dialog(), procedure, nullptr);
    dialog.run();
    EXPECT_EQ(dialog.window_rect().left, 40);
    EXPECT_EQ(dialog.window_rect().top, 30);
    EXPECT_EQ(dialog.item(1002)->font().pixelSize(), 14);
    EXPECT_EQ(dialog.windowTitle(), "Processing computation no. 1 of 5");
    EXPECT_GT(dialog.screen_size().width, 0);
}

// Every dialog of the program at the platform's font and at a font a quarter
// larger (120 dpi in place of 96): each control lies inside the dialog, each
// label shows its whole text, each check box and radio button its label, and
// the progress dialog's title fits its title bar.
TEST(qt_dialog, every_dialog_holds_its_controls_and_texts_at_two_font_sizes) {
    QApplication& app = k2test::test_app();
    // A copy, because the loop replaces the application font and the end of the test puts this one
    // back.
    const QFont platform_font = app.font();
    const std::vector<dialog_template> templates = {
        about_dialog_template(), campbell_dialog_template(), nmodes_dialog_template(),
        steady_dialog_template(), aeroelastic_dialog_template(), ase_dialog_template(),
        lock_dialog_template(), operational_point_dialog_template(), frf_dialog_template(),
        opti_power_dialog_template(), pole_dialog_template(), progress_dialog_template()};
    for (const double scale : {1.0, 1.25}) {
        QFont font = platform_font;
        // QFontInfo gives the size really in use, whereas QFont::pixelSize() is -1 for a font set
        // in points. The cast drops the fraction: 13 pixels at 1.25 give 16.25, hence 16.
        font.setPixelSize(static_cast<int>(QFontInfo(platform_font).pixelSize() * scale));
        QApplication::setFont(font);
        for (const dialog_template& layout : templates) {
            SCOPED_TRACE(layout.name + " at " + std::to_string(scale));
            recording_procedure procedure;
            // Built after setFont so that it is laid out with the scaled font. It is never run, so
            // the checks see the geometry as construction and the calls below leave it.
            platform::qt_dialog dialog(layout, procedure, nullptr);
            // The version banner in its larger font, and a progress title.
            if (layout.name == "AboutDlg") {
                dialog.set_item_text(about_banner_text, "Korvalin2 (Version 2.15 revision dev0.78ed812) [IA-32]");
                dialog.set_item_font(about_banner_text, {"", 14, 0, 0, true});
            }
            if (layout.name == std::to_string(progress_dialog_resource)) {
                dialog.set_title("Processing computation no. 14 of 14");
                const QFontMetrics title(dialog.font());
                EXPECT_GT(dialog.width(), title.horizontalAdvance(dialog.windowTitle()));
            }
            // The edges count as inside: in a dialog 200 pixels wide, a control at x 160 may be 40
            // wide, ending at pixel 199, but not 41.
            const QRect inside(QPoint(0, 0), dialog.size());
            // Direct children only, since deeper widgets, such as the viewport of a list, have
            // coordinates relative to their own parent and not to the dialog.
            for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                EXPECT_TRUE(inside.contains(child->geometry())) << child->metaObject()->className();
                if (auto* label = qobject_cast<QLabel*>(child)) {
                    EXPECT_TRUE(platform::label_shows_whole(*label)) << label->text().toStdString();
                }
                if (qobject_cast<QCheckBox*>(child) != nullptr || qobject_cast<QRadioButton*>(child) != nullptr) {
                    // The size hint covers the indicator as well as the text, so a hint wider than
                    // the control means the label would be cut off.
                    EXPECT_LE(child->sizeHint().width(), child->width())
                        << qobject_cast<QAbstractButton*>(child)->text().toStdString();
                }
            }
        }
    }
    // The application font is global to the process, so leaving the larger one set would change
    // the dialogs of tests that run later. The EXPECT checks above do not leave the function on
    // failure, so this line is still reached.
    QApplication::setFont(platform_font);
}

}  // namespace
