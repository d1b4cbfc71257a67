#pragma once
// The About box ("AboutDlg", command 30015 and its accelerators): the version
// banner, the maker's lines and the keys of the turbine view's animations.
#include <string>

#include "application/shell/ui_ports.hpp"

namespace application {

struct program_state;

// Control id of the static text that shows the version banner.
inline constexpr int about_banner_text = 1002;

// The key lines of the group "Key inputs during animations", top to bottom.
inline constexpr const char* about_key_lines[] = {
    "Shift + x: Rotation about tilt axis",
    "Shift + y: Rotation about yaw axis",
    "Shift + s: Zoom out",
    "Shift + w: Zoom in",
    "Arrow up: Move turbine up (only in turbine view)",
    "Arrow down: Move turbine down",
    "Shift + h: Recenter the view",
    "Shift + b: Toogle between blade/turbine views",
    "Shift + v: Transperent view",
    "Shift + n: Toogle drawing of nacelle",
    "Shift + a: Decrease amplitude of modal vibration",
    "Shift + q: Increase amplitude of modal vibration",
    "Shift + f: Animate forces due to vibrations",
    "Shift + k: Increase speed of modal vibration",
    "Shift + i: Decrease speed of modal vibration",
    "Shift + c: Draw aerodyn. coord. sys.",
    "Shift + e: Draw struct. coord. sys.",
};

dialog_template about_dialog_template();

// Placed over the main window; the banner text shows the version banner in a
// 14-unit sans-serif font. OK or Cancel close the box with 1.
class AboutDlgProc : public dialog_procedure {
public:
    explicit AboutDlgProc(program_state& state) : state_(state) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    program_state& state_;
};

}  // namespace application
