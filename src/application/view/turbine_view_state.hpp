#pragma once
// The state of the turbine view: window, projection, view angles and steps,
// toggles, time base, frame counter, mode amplitude, recording, rotor speed
// and azimuth, lengths.
//
// One instance lives as long as the program (the application owns it). The
// member initialisers are the values at program start; the view driver sets
// the start values of every new view, the key callbacks and the frame
// routines change the fields between and during frames. GUI thread only.
//
// Units: angles of the view in degrees (single precision), the rotor azimuth
// in radians, the rotor speed in rad/s, window sizes in device pixels, the
// vertical offset and step in units of the orthographic projection box.
#include <cstdint>
#include <string>

#include "application/view/avi_recorder.hpp"

namespace application {

class view_window;

// The six constants the start values of a view come from; key B reuses the
// zooms and angles, key H the vertical offset.
inline constexpr float start_mode_amplitude = 2.0f;
inline constexpr float start_vertical_offset = -1.2f;
inline constexpr float blade_view_zoom = 2.0f;
inline constexpr float turbine_view_zoom = 1.0f;
inline constexpr float turbine_view_yaw = -65.0f;
inline constexpr float turbine_view_tilt = 35.0f;

// The background of every frame: (94, 115, 142) of 255.
inline constexpr float clear_colour[4] = {94.0f / 255.0f, 115.0f / 255.0f, 142.0f / 255.0f, 1.0f};

struct turbine_view_state {
    std::int32_t window_width = 640;
    std::int32_t window_height = 912;
    std::string window_title;               // at most 220 characters; trailing blanks are not shown
    view_window* window_handle = nullptr;   // the open view window; nullptr between views
    bool projection_dirty = false;
    bool blade_view = false;
    float zoom = 0.0f;
    float tilt_angle = 0.0f;
    float tilt_step = 0.0f;
    bool tilt_rotating = false;
    float yaw_angle = 0.0f;
    float yaw_step = 0.0f;
    bool yaw_rotating = false;
    float vertical_offset = 0.0f;
    float vertical_step = 0.0f;
    bool moving_up = false;
    bool moving_down = false;
    double rotor_azimuth = 0.0;
    float rotor_speed = 0.0f;
    std::int32_t frames_per_cycle = 512;
    std::int32_t time_base = 0;
    std::int32_t frame_counter = 0;
    float mode_amplitude = 0.0f;
    bool recording = false;
    bool show_coordinate_systems = false;
    bool show_chord_systems = false;
    bool show_nacelle = false;
    bool transparent_view = false;
    bool show_force_lines = false;          // kept from view to view
    bool forces_available = false;
    float force_scale = 0.0f;
    float blade_length = 0.0f;
    float tower_height = 0.0f;
    std::int32_t ring_points = 0;

    // The current movie recorder (key M and the recording views); empty when
    // no movie is being made.
    avi_recorder_reference movie;
};

}  // namespace application
