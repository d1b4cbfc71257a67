// The "Controller tuning options" dialog as the Qt layer shows it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "application/platform/qt_dialog.hpp"
#include "application/shell/program_state.hpp"
#include "application/shell/tuning_commands.hpp"
#include "qt_test_app.hpp"

namespace {

using namespace application;

// T must be the widget class that the dialog really made for this id: the cast gives null for
// another class, and the callers use the result unchecked.
template <class T>
T* qt_pole_dialog_control(platform::qt_dialog& dialog, int id) {
    return qobject_cast<T*>(dialog.item(id));
}

// Opens the dialog on default settings, compares its controls with them, then edits one field and
// cancels. The checks run from a timer inside dialog.run(), which blocks until Cancel is clicked.
TEST(qt_pole_dialog, shows_the_tuning_targets) {
    k2test::test_app();
    program_state state;
    // Declared before the dialog, which is built on it, and so destroyed after it.
    PoleDlgProc procedure(state);
    platform::qt_dialog dialog(pole_dialog_template(), procedure, nullptr);
    k2test::when_modal<platform::qt_dialog>([&](platform::qt_dialog& shown) {
        EXPECT_EQ(shown.windowTitle(), "Controller tuning options");
        EXPECT_EQ(qt_pole_dialog_control<QLineEdit>(dialog, 1069)->text(), "0.050");
        EXPECT_EQ(qt_pole_dialog_control<QLineEdit>(dialog, 1070)->text(), "0.700");
        EXPECT_EQ(qt_pole_dialog_control<QLineEdit>(dialog, 1073)->text(), "0.100");
        EXPECT_EQ(qt_pole_dialog_control<QLineEdit>(dialog, 1074)->text(), "0.700");
        EXPECT_TRUE(qt_pole_dialog_control<QRadioButton>(dialog, 1071)->isChecked());
        EXPECT_FALSE(qt_pole_dialog_control<QRadioButton>(dialog, 1072)->isChecked());
        EXPECT_EQ(qt_pole_dialog_control<QRadioButton>(dialog, 1072)->text(), "Quadratic");
        EXPECT_TRUE(qt_pole_dialog_control<QCheckBox>(dialog, 1080)->isChecked());
        EXPECT_EQ(qt_pole_dialog_control<QCheckBox>(dialog, 1081)->text(), "Rotor speed gain scheduling");
        QStringList groups;
        // Just membership is checked below, so the number and order of the group boxes stay open.
        for (const QGroupBox* box : shown.findChildren<QGroupBox*>()) groups << box->title();
        EXPECT_TRUE(groups.contains("Full load rigid body rotation pole"));
        // Changes the shown 0.100 so that Cancel has something to discard.
        qt_pole_dialog_control<QLineEdit>(dialog, 1073)->setText("0.2");
        QTest::mouseClick(qt_pole_dialog_control<QPushButton>(dialog, id_cancel), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.run(), id_cancel);
    // Compared with freshly built settings instead of a literal, so the test still holds if the
    // default changes.
    EXPECT_EQ(state.settings.full_load_pole_frequency, multibody::analysis_settings{}.full_load_pole_frequency);
}

}  // namespace
