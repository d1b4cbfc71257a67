#pragma once
// The keys of the turbine view. Each callback only changes fields of
// turbine_view_state, or starts or stops the movie; the next frame shows the
// effect.
//
// Letters are registered by their upper-case character codes: they act on the
// typed character, so with Shift or Caps Lock; a lower-case letter does
// nothing. The arrow keys are registered by their virtual-key codes (38 up,
// 40 down). The table is in the order of registration.
#include <vector>

#include "application/view/turbine_view_state.hpp"

namespace application {

inline constexpr int key_code_up = 38;
inline constexpr int key_code_down = 40;

void Key_x(turbine_view_state& view);   // toggle the continuous tilt rotation
void Key_y(turbine_view_state& view);   // toggle the continuous yaw rotation
void Key_w(turbine_view_state& view);   // zoom in by 1.05
void Key_s(turbine_view_state& view);   // zoom out by 1.05
void faster(turbine_view_state& view);  // time base n + n/4: the vibration runs slower on the screen
void Key_a(turbine_view_state& view);   // halve the mode amplitude
void Key_q(turbine_view_state& view);   // double the mode amplitude
void slower(turbine_view_state& view);  // time base n - n/4: the vibration runs faster on the screen
void Key_b(turbine_view_state& view);   // blade view on/off with its zoom and angles
void Key_h(turbine_view_state& view);   // recentre vertically
void Key_v(turbine_view_state& view);   // transparent view on/off
void Key_n(turbine_view_state& view);   // nacelle on/off
void Key_up(turbine_view_state& view);  // move up, or stop a move down
void Key_down(turbine_view_state& view);// move down, or stop a move up
void Key_f(turbine_view_state& view);   // force lines on/off
void Key_e(turbine_view_state& view);   // coordinate systems on/off
void Key_c(turbine_view_state& view);   // chord systems on/off
void Key_m(turbine_view_state& view);   // start or stop recording "turbine.avi"

using key_callback = void (*)(turbine_view_state&);

struct key_binding {
    int code;               // upper-case character code, or 38 / 40 for the arrows
    key_callback callback;
};

// The key table in the order the view registers it; F only when forces are
// available.
std::vector<key_binding> view_key_table(bool forces_available);

// Runs the callback registered for code; false when none is.
bool dispatch_view_key(const std::vector<key_binding>& table, int code, turbine_view_state& view);

}  // namespace application
