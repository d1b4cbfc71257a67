#pragma once
// A modal dialog built from a shell dialog template; its controls are
// addressed by id and their commands go to the shell's dialog procedure.
#include <QDialog>
#include <exception>
#include <functional>
#include <map>
#include <vector>

#include "application/shell/ui_ports.hpp"

class QButtonGroup;
class QLabel;

namespace application::platform {

// True when the label shows its whole text: on one line within its width,
// or wrapped within its height.
bool label_shows_whole(const QLabel& label);

class qt_dialog final : public QDialog, public dialog_window {
    Q_OBJECT
public:
    qt_dialog(const dialog_template& layout, dialog_procedure& procedure, QWidget* owner);

    // Initialises the dialog through its procedure, then runs it modally.
    // What the procedure throws ends the dialog and is thrown again from
    // run(), after the dialog's event loop, never through it.
    int run();

    void set_item_text(int id, const std::string& text) override;
    std::string item_text(int id) const override;
    void check_item(int id, bool checked) override;
    bool item_checked(int id) const override;
    void enable_item(int id, bool enabled) override;
    void list_add(int id, const std::string& row) override;
    int list_selection(int id) const override;
    void set_item_font(int id, const logical_font& font) override;
    void set_progress_range(int id, int low, int high) override;
    void set_progress_position(int id, int position) override;
    void set_title(const std::string& title) override;
    application::rect window_rect() const override;
    extent screen_size() const override;
    void move(int x, int y) override;
    void end(int result) override;

    // The control with the id, nullptr when there is none.
    QWidget* item(int id) const;

public slots:
    // Escape and the close box: the procedure's Cancel command.
    void reject() override;

private:
    void build(const dialog_template& layout);
    // Places the controls with the horizontal dialog unit widened by `widen`.
    void place(double widen);
    // True when every text shows whole in its control and the title in the
    // title bar.
    bool contents_fit() const;
    // Widens the dialog, its controls with it, until its texts fit at the
    // platform's font (never narrows it again, so a changing title does not
    // make it jump).
    void fit_contents();

    struct placed_control {
        QWidget* widget;
        control_template layout;
    };

    // Runs a procedure call; an exception ends the dialog and is kept for run().
    void call_procedure(const std::function<void()>& call);

    dialog_procedure& procedure_;
    std::exception_ptr failure_;
    std::map<int, QWidget*> items_;
    std::vector<placed_control> controls_;
    int layout_width_ = 0;
    int layout_height_ = 0;
    int base_x_ = 1;
    int base_y_ = 1;
    double widen_ = 1.0;
    bool ended_ = false;
    int result_ = 0;
};

}  // namespace application::platform
