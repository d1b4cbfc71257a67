/*
 * Turns key codes into changes of the turbine_view_state. view_key_table builds the list of codes
 * and callbacks for a view, and dispatch_view_key looks a code up there and runs its callback. The
 * callbacks draw nothing: they change fields for later frames to read, and only the recording key
 * also opens or closes a movie.
 */
#include "application/view/view_keys.hpp"

#include <numbers>

namespace application {

void Key_x(turbine_view_state& view) { view.tilt_rotating = !view.tilt_rotating; }

void Key_y(turbine_view_state& view) { view.yaw_rotating = !view.yaw_rotating; }

// Scaling by a factor makes each press the same relative change, and Key_s undoes it up to
// rounding.
void Key_w(turbine_view_state& view) { view.zoom = view.zoom * 1.05f; }

void Key_s(turbine_view_state& view) { view.zoom = view.zoom / 1.05f; }

// n/4 truncates toward zero, so time bases 1 to 3 do not change.
void faster(turbine_view_state& view) { view.time_base = view.time_base + view.time_base / 4; }

// Halving and doubling are exact in binary floating point in the normal range, so Key_q restores
// the amplitude exactly. An amplitude of 0 stays 0.
void Key_a(turbine_view_state& view) { view.mode_amplitude = view.mode_amplitude * 0.5f; }

void Key_q(turbine_view_state& view) { view.mode_amplitude = view.mode_amplitude + view.mode_amplitude; }

// Not the exact inverse of faster: 100 rises to 125, then drops by 31 to 94. Repeated presses stop
// at 3, where the quarter truncates to 0.
void slower(turbine_view_state& view) { view.time_base = view.time_base - view.time_base / 4; }

// Switching either way replaces zoom and angles with fixed values, so adjustments made by hand are
// lost; the rotation toggles keep running.
void Key_b(turbine_view_state& view) {
    view.blade_view = !view.blade_view;
    if (view.blade_view) {
        view.zoom = blade_view_zoom;
        view.tilt_angle = 0.0f;
        view.yaw_angle = 0.0f;
    } else {
        view.zoom = turbine_view_zoom;
        view.tilt_angle = turbine_view_tilt;
        view.yaw_angle = turbine_view_yaw;
    }
    view.projection_dirty = true;
}

void Key_h(turbine_view_state& view) {
    view.vertical_offset = start_vertical_offset;
    view.projection_dirty = true;
}

void Key_v(turbine_view_state& view) { view.transparent_view = !view.transparent_view; }

void Key_n(turbine_view_state& view) { view.show_nacelle = !view.show_nacelle; }

// Pressed during a downward move it only stops the motion, so reversing takes two presses.
// Together with Key_down this keeps the two flags from both being true.
void Key_up(turbine_view_state& view) {
    if (view.moving_down) {
        view.moving_up = false;
        view.moving_down = false;
    } else {
        view.moving_up = !view.moving_up;
    }
}

void Key_down(turbine_view_state& view) {
    if (view.moving_up) {
        view.moving_up = false;
        view.moving_down = false;
    } else {
        view.moving_down = !view.moving_down;
    }
}

void Key_f(turbine_view_state& view) { view.show_force_lines = !view.show_force_lines; }

void Key_e(turbine_view_state& view) { view.show_coordinate_systems = !view.show_coordinate_systems; }

void Key_c(turbine_view_state& view) { view.show_chord_systems = !view.show_chord_systems; }

void Key_m(turbine_view_state& view) {
    view.recording = !view.recording;
    if (view.recording) {
        avi_create_movie(view.movie, "turbine", "CVID", 30, view.window_height, view.window_width);
        // Counting restarts so that the movie begins at frame 0 of its cycle.
        view.frame_counter = 0;
        view.frames_per_cycle = 180;
        // 180 frames per rotor revolution: the product in single precision,
        // the division by 2 pi in double precision, truncated.
        const double two_pi = 2.0 * std::numbers::pi;
        std::int32_t base = 0;
        // A speed of 1 rad/s gives 180 / 6.283 = 28.6, cut to 28. A rotor at rest or turning
        // negatively uses that same value.
        if (view.rotor_speed > 0.0f) {
            const float frames_per_radian = 180.0f * view.rotor_speed;
            base = static_cast<std::int32_t>(static_cast<double>(frames_per_radian) / two_pi);
        } else {
            base = static_cast<std::int32_t>(180.0 / two_pi);
        }
        // Slow rotors truncate to 0, for example 0.03 rad/s gives 0.86, so the base is held at 1
        // or more.
        view.time_base = base < 1 ? 1 : base;
    } else {
        avi_close_movie(view.movie);
    }
}

std::vector<key_binding> view_key_table(bool forces_available) {
    static constexpr key_binding keys[] = {
        {'X', Key_x}, {'Y', Key_y}, {'W', Key_w}, {'S', Key_s}, {'I', faster},  {'A', Key_a},
        {'Q', Key_q}, {'K', slower}, {'B', Key_b}, {'H', Key_h}, {'V', Key_v},  {'N', Key_n},
        {key_code_up, Key_up}, {key_code_down, Key_down}, {'F', Key_f}, {'E', Key_e}, {'C', Key_c}, {'M', Key_m},
    };
    std::vector<key_binding> table;
    table.reserve(std::size(keys));
    for (const key_binding& key : keys) {
        // Without forces the F entry is left out, so the key counts as unhandled. The choice is
        // fixed when the table is built.
        if (key.code != 'F' || forces_available) table.push_back(key);
    }
    return table;
}

bool dispatch_view_key(const std::vector<key_binding>& table, int code, turbine_view_state& view) {
    for (const key_binding& binding : table) {
        // Codes must match exactly and the first match wins; the letters are listed in upper case.
        if (binding.code == code) {
            binding.callback(view);
            return true;
        }
    }
    return false;
}

}  // namespace application
