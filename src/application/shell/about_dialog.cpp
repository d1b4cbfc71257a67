#include "application/shell/about_dialog.hpp"

#include <iterator>

#include "application/shell/program_state.hpp"
#include "application/shell/window_placement.hpp"

namespace application {

dialog_template about_dialog_template() {
    dialog_template d{"AboutDlg", "Animation short-cut keys", 240, 0, {}};
    auto& c = d.controls;
    c.reserve(7 + std::size(about_key_lines));  // the controls below, the key lines among them
    c.emplace_back(control_kind::icon, -1, "", 10, 10, 21, 20);
    c.emplace_back(control_kind::static_text, about_banner_text, "", 40, 10, 190, 20);
    c.emplace_back(control_kind::static_text, -1, "Korvalin2", 40, 34, 190, 8);
    c.emplace_back(control_kind::static_text, -1, "Linearised aero-servo-elastic analysis of wind turbines", 40, 44, 190, 8);
    c.emplace_back(control_kind::etched_line, -1, "", 10, 58, 220, 1);
    // The key lines fill the group box; the OK button sits below it and the
    // box ends a margin below the button.
    const int lines = static_cast<int>(std::size(about_key_lines));
    const int group_height = 16 + 10 * lines;
    c.emplace_back(control_kind::group_box, -1, "Key inputs during animations", 10, 64, 220, group_height);
    for (int i = 0; i < lines; ++i) {
        c.emplace_back(control_kind::static_text, -1, about_key_lines[i], 18, 76 + 10 * i, 205, 8);
    }
    const int ok_top = 64 + group_height + 6;
    c.emplace_back(control_kind::default_push_button, id_ok, "OK", 95, ok_top, 50, 14);
    d.height = ok_top + 14 + 7;
    return d;
}

bool AboutDlgProc::on_init(dialog_window& dialog) {
    // Height 14, the family's default width, weight and face.
    const logical_font font{"", 14, 0, 0, true};
    if (state_.run.main_window != nullptr) centerwindow(dialog, state_.run.main_window->window_rect());
    dialog.set_item_text(about_banner_text, state_.run.version_text);
    dialog.set_item_font(about_banner_text, font);
    return true;
}

bool AboutDlgProc::on_command(dialog_window& dialog, int id, int notification) {
    if (notification != notify_clicked || (id != id_ok && id != id_cancel)) return false;
    dialog.end(id_ok);
    return true;
}

}  // namespace application
