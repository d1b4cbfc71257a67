/*
 * Turns a dialog template, measured in dialog units, into a modal Qt dialog and passes the user's
 * actions to a dialog procedure as commands with a control id. Building the dialog fills two
 * collections: the list of placed controls, from which the layout is computed, and a map from id
 * to widget, through which the procedure reads and changes controls. Changes of text, font or
 * title lay the dialog out again, wider if something no longer fits. Calls to the procedure go
 * through one guard that keeps an exception until the event loop has ended, when run() throws it
 * on.
 */
#include "application/platform/qt_dialog.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include "application/platform/qt_painter.hpp"

#include <utility>

namespace application::platform {

// Tells whether the label's present size shows all its text. An icon label has a pixmap and no
// text, so it passes at once.
bool label_shows_whole(const QLabel& label) {
    if (label.text().isEmpty()) return true;
    // One line that fits its width, or wrapped lines that fit its height.
    if (!label.text().contains('\n') && label.fontMetrics().horizontalAdvance(label.text()) <= label.width()) return true;
    // Text with line breaks is judged here as well, because its advance as a single line would say
    // nothing about its width.
    return label.heightForWidth(label.width()) <= label.height();
}

qt_dialog::qt_dialog(const dialog_template& layout, dialog_procedure& procedure, QWidget* owner)
    : QDialog(owner), procedure_(procedure) {
    setModal(true);
    build(layout);
}

void qt_dialog::build(const dialog_template& layout) {
    setWindowTitle(QString::fromStdString(layout.caption));
    // Dialog units: a quarter of the average character width, an eighth of the character height.
    const QFontMetrics metrics(font());
    // The lower bound of one pixel keeps a font with empty metrics from collapsing every control
    // to nothing.
    base_x_ = std::max(metrics.averageCharWidth(), 1);
    base_y_ = std::max(metrics.height(), 1);
    layout_width_ = layout.width;
    layout_height_ = layout.height;

    // The button group that the next radio button joins, or null when the next one must open a new
    // group.
    QButtonGroup* radios = nullptr;
    std::vector<QWidget*> group_boxes;
    for (const control_template& control : layout.controls) {
        const QString text = QString::fromStdString(control.text);
        QWidget* widget = nullptr;
        QAbstractButton* button = nullptr;
        switch (control.kind) {
            case control_kind::static_text: {
                auto* label = new QLabel(text, this);
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case control_kind::group_box: {
                auto* box = new QGroupBox(text, this);
                group_boxes.push_back(box);
                widget = box;
                break;
            }
            case control_kind::edit:
                widget = new QLineEdit(this);
                break;
            case control_kind::check_box:
                button = new QCheckBox(text, this);
                break;
            case control_kind::radio_button: {
                auto* radio = new QRadioButton(text, this);
                // A radio button opens a group when none is running or when the template marks it
                // as a group start. The sequence radio, radio, edit, radio therefore gives two
                // groups, since the edit ends the first.
                if (radios == nullptr || control.group) {
                    radios = new QButtonGroup(this);
                    radios->setExclusive(true);
                }
                radios->addButton(radio);
                button = radio;
                break;
            }
            case control_kind::push_button:
            case control_kind::default_push_button: {
                auto* push = new QPushButton(text, this);
                // Push buttons in a QDialog are auto-default unless told otherwise, and a focused
                // one would then take the Enter key from the template's default button.
                push->setAutoDefault(false);
                push->setDefault(control.kind == control_kind::default_push_button);
                button = push;
                break;
            }
            case control_kind::list_box: {
                auto* list = new QListWidget(this);
                // The id is copied because the handlers run long after this loop and its control
                // reference are gone.
                const int id = control.id;
                connect(list, &QListWidget::itemDoubleClicked, this,
                        [this, id] { call_procedure([this, id] { procedure_.on_command(*this, id, notify_dblclk); }); });
                connect(list, &QListWidget::currentRowChanged, this,
                        [this, id] {
                    call_procedure([this, id] { procedure_.on_command(*this, id, notify_selchange); });
                });
                widget = list;
                break;
            }
            case control_kind::progress_bar: {
                auto* bar = new QProgressBar(this);
                bar->setTextVisible(false);
                widget = bar;
                break;
            }
            case control_kind::etched_line: {
                auto* line = new QFrame(this);
                line->setFrameShape(QFrame::HLine);
                line->setFrameShadow(QFrame::Sunken);
                widget = line;
                break;
            }
            case control_kind::icon: {
                auto* label = new QLabel(this);
                const QIcon icon = windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon();
                label->setPixmap(icon.pixmap(32, 32));
                widget = label;
                break;
            }
        }
        if (control.kind != control_kind::radio_button) radios = nullptr;
        if (button != nullptr) {
            const int id = control.id;
            // Qt emits clicked for user actions but not for setChecked, so check_item does not
            // call back into the procedure.
            connect(button, &QAbstractButton::clicked, this,
                    [this, id] { call_procedure([this, id] { procedure_.on_command(*this, id, notify_clicked); }); });
            widget = button;
        }
        // Controls without an id of their own are kept here too, since place() must position every
        // one.
        controls_.push_back({widget, control});
        // An id of -1 marks a control that is never looked up. If another id occurs twice, the
        // later control replaces the earlier one in the map.
        if (control.id != -1) items_[control.id] = widget;
    }
    // Frames stay behind the controls they enclose.
    for (QWidget* box : group_boxes) box->lower();
    fit_contents();
}

// Lays out all controls from the template, never from their current positions, so repeated calls
// do not add up rounding. Only horizontal measures take the factor: with base_x_ = 7 and widen =
// 1.05, 50 units become 91 pixels. Heights stay, and wrapped text gains room by needing fewer
// lines.
void qt_dialog::place(double widen) {
    const auto px = [this, widen](int units) { return static_cast<int>(units * base_x_ * widen / 4.0); };
    // The product comes before the integer division: 14 units at base_y_ = 15 give 210 / 8 = 26
    // pixels, whereas dividing first would give 14.
    const auto py = [this](int units) { return units * base_y_ / 8; };
    // The dialog holds every control with a margin of four units, also when
    // the layout gives it less room.
    int width = px(layout_width_);
    int height = py(layout_height_);
    for (const placed_control& c : controls_) {
        const control_template& t = c.layout;
        const QRect area(px(t.x), py(t.y), std::max(px(t.width), 1), std::max(py(t.height), 1));
        c.widget->setGeometry(area);
        // QRect::right() is the last pixel inside the area, one less than left plus width, hence
        // the added one.
        width = std::max(width, area.right() + 1 + px(4));
        height = std::max(height, area.bottom() + 1 + py(4));
    }
    // A fixed size keeps the user from resizing the dialog, so the result of the fit stays valid.
    setFixedSize(width, height);
}

// Judges the widgets at their current geometry, so place() must have run first. Edits, lists,
// progress bars and lines are not measured and never make the dialog wider.
bool qt_dialog::contents_fit() const {
    for (const placed_control& c : controls_) {
        const QWidget* w = c.widget;
        const QFontMetrics metrics(w->font());
        // The ampersand marks a shortcut letter and is not drawn as such, so it is left out of the
        // width. The text is taken by value, so the control keeps its own.
        const auto advance = [&metrics](QString text) { return metrics.horizontalAdvance(text.remove('&')); };
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (!label_shows_whole(*label)) return false;
        } else if (qobject_cast<const QCheckBox*>(w) != nullptr || qobject_cast<const QRadioButton*>(w) != nullptr) {
            // The size hint includes the indicator beside the text, which the text's advance alone
            // would miss.
            if (w->sizeHint().width() > w->width()) return false;
        } else if (const auto* push = qobject_cast<const QPushButton*>(w)) {
            if (advance(push->text()) + metrics.averageCharWidth() * 2 > push->width()) return false;
        } else if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            if (advance(box->title()) + metrics.averageCharWidth() * 4 > box->width()) return false;
        }
    }
    // The title bar holds the title in a bold face beside the window
    // manager's icon and buttons (taken as four character heights).
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics title(bold);
    return title.horizontalAdvance(windowTitle()) + 4 * title.height() <= width();
}

// Widens in steps of 5 percent until everything fits or the factor reaches 3, which ends the loop
// even for text that can never fit. Starting from 1.0 that takes 23 steps, as 1.05^22 is about
// 2.93 and 1.05^23 about 3.07. The factor is kept and the next fit starts from it, so the dialog
// does not shrink back when a text gets shorter.
void qt_dialog::fit_contents() {
    const int old_width = width();
    double widen = widen_;
    for (;;) {
        place(widen);
        if (contents_fit() || widen >= 3.0) break;
        widen *= 1.05;
    }
    widen_ = widen;
    // A dialog on the screen grows about its centre.
    if (isVisible() && width() != old_width) QDialog::move(x() - (width() - old_width) / 2, y());
}

// Lets the procedure fill the controls before the dialog appears, then blocks until it ends. The
// result comes from result_ and not from exec(), because the procedure may already have ended the
// dialog during on_init.
int qt_dialog::run() {
    call_procedure([this] { procedure_.on_init(*this); });
    if (!ended_) exec();  // not when closed while initialising: never shown
    // The exchange clears the stored exception as it is thrown, so it is reported once.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return result_;
}

void qt_dialog::call_procedure(const std::function<void()>& call) {
    if (failure_) return;  // the dialog is ending: nothing more of its procedure runs
    try {
        call();
    } catch (...) {
        // An exception must not cross Qt's event loop: the dialog ends, and
        // run() throws it on to the command that opened the dialog.
        failure_ = std::current_exception();
        ended_ = true;
        result_ = id_cancel;
        // During on_init the dialog is not visible yet and there is no loop to leave; ended_ then
        // stops run() from opening it.
        if (isVisible()) done(id_cancel);
    }
}

// Gives null for an unknown id. The callers pass that on to qobject_cast, which returns null for
// null, so an unknown id or a control of the wrong kind is ignored.
QWidget* qt_dialog::item(int id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second;
}

void qt_dialog::set_item_text(int id, const std::string& text) {
    const QString string = QString::fromStdString(text);
    QWidget* widget = item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(string);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(string);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(string);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(string);
    }
    // A longer text may no longer fit, so the layout is checked after every change.
    fit_contents();
}

// Reads the same four kinds of control that set_item_text writes, and gives an empty string for
// others. Button text comes back with its ampersand.
std::string qt_dialog::item_text(int id) const {
    QWidget* widget = item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title().toStdString();
    return {};
}

void qt_dialog::check_item(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(item(id))) {
        // Unchecking one radio of an exclusive group needs the group's exclusivity lifted for a moment.
        QButtonGroup* group = button->group();
        if (!checked && group != nullptr && group->exclusive()) {
            group->setExclusive(false);
            button->setChecked(false);
            group->setExclusive(true);
        } else {
            button->setChecked(checked);
        }
    }
}

bool qt_dialog::item_checked(int id) const {
    const auto* button = qobject_cast<QAbstractButton*>(item(id));
    return button != nullptr && button->isChecked();
}

void qt_dialog::enable_item(int id, bool enabled) {
    if (QWidget* widget = item(id)) widget->setEnabled(enabled);
}

// Rows go to the end, so list_selection counts them from 0 in the order they were added.
void qt_dialog::list_add(int id, const std::string& row) {
    if (auto* list = qobject_cast<QListWidget*>(item(id))) list->addItem(QString::fromStdString(row));
}

int qt_dialog::list_selection(int id) const {
    const auto* list = qobject_cast<QListWidget*>(item(id));
    if (list == nullptr) return -1;
    // The selection is asked for, not the current row, because a row can be current without being
    // selected.
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

void qt_dialog::set_item_font(int id, const logical_font& font) {
    if (QWidget* widget = item(id)) {
        widget->setFont(to_qfont(font, widget->font()));
        widget->update();
        // The fit measures each control in its own font. The dialog units stay as the dialog's
        // font set them in build().
        fit_contents();
    }
}

// Set the range before the position, as Qt ignores a value outside it. A range of 0 to 0 shows a
// busy bar without a position.
void qt_dialog::set_progress_range(int id, int low, int high) {
    if (auto* bar = qobject_cast<QProgressBar*>(item(id))) bar->setRange(low, high);
}

void qt_dialog::set_progress_position(int id, int position) {
    if (auto* bar = qobject_cast<QProgressBar*>(item(id))) bar->setValue(position);
}

void qt_dialog::set_title(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
    // The title counts in the fit too, so a long one can widen the dialog.
    fit_contents();
}

// The rectangle includes the window frame, and its right and bottom edges lie one past the last
// pixel: left 100 and width 300 give 400, where QRect::right() would give 399.
application::rect qt_dialog::window_rect() const {
    const QRect frame = frameGeometry();
    return {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

extent qt_dialog::screen_size() const {
    const QScreen* where = screen();
    if (where == nullptr) return {};
    // This is the whole screen, including any area the desktop keeps for panels.
    const QSize size = where->geometry().size();
    return {size.width(), size.height()};
}

// Qt places a window by the corner of its frame, the same corner window_rect() reports.
void qt_dialog::move(int x, int y) { QDialog::move(x, y); }

// Before the dialog is shown this only records the result, and run() then skips the event loop.
// Once it is visible, done() also closes it and ends the loop.
void qt_dialog::end(int result) {
    ended_ = true;
    result_ = result;
    if (isVisible()) done(result);
}

// Qt calls this for the Escape key and the window's close button. The base version is not called,
// so the dialog stays open unless the procedure answers the cancel command with end().
void qt_dialog::reject() {
    call_procedure([this] { procedure_.on_command(*this, id_cancel, notify_clicked); });
}

}  // namespace application::platform
