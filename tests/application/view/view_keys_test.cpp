/*
 * Checks what each view key does to a turbine_view_state without opening a window. A test starts
 * from turbine_view() or a default state, calls a key callback directly or through
 * dispatch_view_key, and compares the fields. Rotation and move keys only set flags and steps;
 * projection_step then carries the motion on by one step per call, so those tests also run frames.
 * The state is the sole link between keys and projection, which is why the order of key presses
 * and frames within a test matters.
 */
#include "application/view/view_keys.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <numbers>

#include "application/view/view_projection.hpp"

namespace application {
namespace {

// The start values of a turbine view (and of a blade view) as the view driver sets them.
turbine_view_state turbine_view() {
    turbine_view_state view;
    view.blade_view = false;
    view.zoom = turbine_view_zoom;
    view.tilt_angle = turbine_view_tilt;
    view.tilt_step = 0.1f;
    view.yaw_angle = turbine_view_yaw;
    view.yaw_step = 0.1f;
    view.vertical_offset = start_vertical_offset;
    view.vertical_step = 0.001f;
    view.mode_amplitude = start_mode_amplitude;
    view.ring_points = 32;
    return view;
}

// Frames of the projection until the continuous rotations have stopped.
int frames_until_still(turbine_view_state& view) {
    blade_view_frames frames;
    gl_matrix matrix{};
    int n = 0;
    // The cap ends the loop for a rotation that has no limit, such as the yaw in the blade view.
    // The longest run used here, yaw from 90 to -90 degrees at 0.1 per frame, needs about 1800
    // frames.
    while ((view.tilt_rotating || view.yaw_rotating) && n < 100000) {
        projection_step(view, frames, matrix);
        ++n;
    }
    return n;
}

TEST(view_keys_test, keys_are_registered_in_order_and_f_only_with_forces) {
    const auto codes = [](const std::vector<key_binding>& table) {
        std::string text;
        // The arrow codes 38 and 40 are also the character codes of '&' and '(', so they are shown
        // as '^' and 'v' to keep the expected strings readable.
        for (const key_binding& k : table) text += k.code == 38 ? '^' : k.code == 40 ? 'v' : static_cast<char>(k.code);
        return text;
    };
    EXPECT_EQ(codes(view_key_table(false)), "XYWSIAQKBHVN^vECM");
    EXPECT_EQ(codes(view_key_table(true)), "XYWSIAQKBHVN^vFECM");

    turbine_view_state view;
    // A key without a binding must return false and also leave the state as it was, so both are
    // checked.
    EXPECT_FALSE(dispatch_view_key(view_key_table(false), 'F', view));
    EXPECT_FALSE(view.show_force_lines);
    EXPECT_TRUE(dispatch_view_key(view_key_table(true), 'F', view));
    EXPECT_TRUE(view.show_force_lines);
    // A lower-case letter has no binding.
    EXPECT_FALSE(dispatch_view_key(view_key_table(true), 'x', view));
    EXPECT_FALSE(view.tilt_rotating);
}

TEST(view_keys_test, x_runs_the_tilt_to_its_limits_and_turns_the_step_round) {
    turbine_view_state view = turbine_view();
    Key_x(view);
    EXPECT_TRUE(view.tilt_rotating);
    // 35 -> 90 degrees at 0.1 per frame: about 550 frames, then a stop.
    const int up = frames_until_still(view);
    // The tolerance of 2 frames takes up the rounding that builds up when 0.1f is added hundreds
    // of times. The angle itself must be exact, because the last step is cut off at the limit.
    EXPECT_NEAR(up, 551, 2);
    EXPECT_EQ(view.tilt_angle, 90.0f);
    EXPECT_EQ(view.tilt_step, -0.1f);
    Key_x(view);
    // The second X needs no new direction: the step was negated at the upper limit, so 90 degrees
    // are run down in about 900 frames.
    const int down = frames_until_still(view);
    EXPECT_NEAR(down, 901, 2);
    EXPECT_EQ(view.tilt_angle, 0.0f);
    EXPECT_EQ(view.tilt_step, 0.1f);
}

TEST(view_keys_test, y_stops_at_the_limits_in_the_turbine_view_and_wraps_in_the_blade_view) {
    turbine_view_state view = turbine_view();
    Key_y(view);
    // The yaw starts at -65 degrees, so this first run covers 155 degrees up to the limit, and the
    // next one the full 180 degrees back.
    frames_until_still(view);
    EXPECT_EQ(view.yaw_angle, 90.0f);
    EXPECT_EQ(view.yaw_step, -0.1f);
    Key_y(view);
    frames_until_still(view);
    EXPECT_EQ(view.yaw_angle, -90.0f);
    EXPECT_EQ(view.yaw_step, 0.1f);

    turbine_view_state blade = turbine_view();
    blade.blade_view = true;
    blade.yaw_angle = 359.95f;
    Key_y(blade);
    blade_view_frames frames;
    gl_matrix matrix{};
    projection_step(blade, frames, matrix);
    EXPECT_NEAR(blade.yaw_angle, 0.05f, 1e-4f);   // 360.05 mod 360
    EXPECT_TRUE(blade.yaw_rotating);
    // The rotation flag is still set from Key_y, so changing the angle and the sign of the step is
    // enough to test the wrap at the negative end.
    blade.yaw_angle = -359.95f;
    blade.yaw_step = -0.1f;
    projection_step(blade, frames, matrix);
    EXPECT_NEAR(blade.yaw_angle, -0.05f, 1e-4f);   // the remainder keeps the sign
}

TEST(view_keys_test, i_and_k_change_the_time_base_by_a_quarter_truncated) {
    struct row {
        int n, after_i, after_k;
    };
    // The quarter is truncated, not the result: 2 / 4 is 0, so K leaves 2 at 2, where truncating
    // 1.5 would give 1. From 4 on the quarter is at least 1 and both keys take effect.
    for (const row r : {row{1, 1, 1}, row{2, 2, 2}, row{3, 3, 3}, row{4, 5, 3}, row{100, 125, 75}}) {
        turbine_view_state view;
        view.time_base = r.n;
        faster(view);
        EXPECT_EQ(view.time_base, r.after_i) << "I at " << r.n;
        view.time_base = r.n;
        slower(view);
        EXPECT_EQ(view.time_base, r.after_k) << "K at " << r.n;
    }
    turbine_view_state view;
    view.time_base = 4;
    // The first call takes 4 to 3. The quarter of 3 is 0, so the other 19 calls change nothing.
    for (int k = 0; k < 20; ++k) slower(view);
    EXPECT_EQ(view.time_base, 3);   // K never goes below 1, and stops at 3
}

TEST(view_keys_test, zoom_amplitude_and_recentre) {
    turbine_view_state view = turbine_view();
    Key_w(view);
    EXPECT_EQ(view.zoom, 1.05f);
    Key_s(view);
    EXPECT_NEAR(view.zoom, 1.0f, 2e-7f);   // inverse up to one rounding in single precision
    Key_a(view);
    EXPECT_EQ(view.mode_amplitude, 1.0f);
    Key_q(view);
    Key_q(view);
    EXPECT_EQ(view.mode_amplitude, 4.0f);
    // Zoom and tilt are moved off their start values too, to show that H resets the vertical
    // offset alone.
    view.vertical_offset = 0.3f;
    view.zoom = 3.0f;
    view.tilt_angle = 12.0f;
    Key_h(view);
    EXPECT_EQ(view.vertical_offset, -1.2f);
    EXPECT_EQ(view.zoom, 3.0f);
    EXPECT_EQ(view.tilt_angle, 12.0f);
    EXPECT_TRUE(view.projection_dirty);
}

TEST(view_keys_test, b_during_a_rotation_switches_view_and_the_rotation_goes_on) {
    turbine_view_state view = turbine_view();
    // The rotation flag and the negative steps differ from the start values, so a B that reset
    // them would be noticed below.
    view.yaw_rotating = true;
    view.yaw_step = -0.1f;
    view.tilt_step = -0.1f;
    Key_b(view);
    EXPECT_TRUE(view.blade_view);
    EXPECT_EQ(view.zoom, 2.0f);
    EXPECT_EQ(view.tilt_angle, 0.0f);
    EXPECT_EQ(view.yaw_angle, 0.0f);
    EXPECT_TRUE(view.projection_dirty);
    EXPECT_TRUE(view.yaw_rotating);
    EXPECT_EQ(view.yaw_step, -0.1f);
    EXPECT_EQ(view.tilt_step, -0.1f);
    blade_view_frames frames;
    gl_matrix matrix{};
    projection_step(view, frames, matrix);
    EXPECT_NEAR(view.yaw_angle, -0.1f, 1e-6f);   // from the new start angle, no limit in the blade view
    // The way back sets the turbine view's own start angles. The yaw of -0.1 reached in the blade
    // view is dropped.
    Key_b(view);
    EXPECT_FALSE(view.blade_view);
    EXPECT_EQ(view.zoom, 1.0f);
    EXPECT_EQ(view.tilt_angle, 35.0f);
    EXPECT_EQ(view.yaw_angle, -65.0f);
}

TEST(view_keys_test, arrows_stop_a_move_instead_of_reversing_it) {
    turbine_view_state view = turbine_view();
    Key_up(view);
    EXPECT_TRUE(view.moving_up);
    // With a move running, the opposite arrow only clears it; a further press is needed to start
    // the other direction.
    Key_down(view);
    EXPECT_FALSE(view.moving_up);
    EXPECT_FALSE(view.moving_down);
    Key_down(view);
    EXPECT_TRUE(view.moving_down);
    Key_up(view);
    EXPECT_FALSE(view.moving_up);
    EXPECT_FALSE(view.moving_down);
    Key_up(view);
    Key_up(view);
    EXPECT_FALSE(view.moving_up);

    // Moving shifts the turbine view by the vertical step per frame.
    Key_down(view);
    blade_view_frames frames;
    gl_matrix matrix{};
    projection_step(view, frames, matrix);
    EXPECT_NEAR(view.vertical_offset, -1.201f, 1e-6f);
}

TEST(view_keys_test, toggles) {
    turbine_view_state view;
    using toggle = std::pair<key_callback, bool turbine_view_state::*>;
    // Each callback is paired with a pointer to the flag it switches, so one loop body serves all
    // five. The flags have to start as false for the first press to turn them on.
    for (auto [callback, field] : {toggle{Key_v, &turbine_view_state::transparent_view},
                                   toggle{Key_n, &turbine_view_state::show_nacelle},
                                   toggle{Key_e, &turbine_view_state::show_coordinate_systems},
                                   toggle{Key_c, &turbine_view_state::show_chord_systems},
                                   toggle{Key_f, &turbine_view_state::show_force_lines}}) {
        callback(view);
        EXPECT_TRUE(view.*field);
        callback(view);
        EXPECT_FALSE(view.*field);
    }
}

TEST(view_keys_test, m_starts_and_stops_a_movie_of_180_frames_per_revolution) {
    struct row {
        float rotor_speed;
        int time_base;
    };
    // The expected time base is 180 * speed / (2 pi), truncated and at least 1: speed 1 gives 28.6
    // and so 28, 2 pi gives 180, and 0.01 gives 0.29, raised to 1. Speed 0 gives the same 28 as
    // speed 1.
    for (const row r : {row{0.0f, 28}, row{1.0f, 28}, row{static_cast<float>(2.0 * std::numbers::pi), 180},
                        row{0.01f, 1}}) {
        turbine_view_state view = turbine_view();
        view.window_width = 320;
        view.window_height = 456;
        view.rotor_speed = r.rotor_speed;
        // A nonzero start value makes the reset of the counter by M visible.
        view.frame_counter = 77;
        Key_m(view);
        EXPECT_TRUE(view.recording);
        EXPECT_EQ(view.time_base, r.time_base) << "rotor speed " << r.rotor_speed;
        EXPECT_EQ(view.frames_per_cycle, 180);
        EXPECT_EQ(view.frame_counter, 0);
        ASSERT_TRUE(view.movie);
        EXPECT_EQ(view.movie->file_name, "turbine.avi");
        EXPECT_EQ(view.movie->codec, pack_fourcc("CVID"));
        EXPECT_EQ(view.movie->frame_rate, 30u);
        EXPECT_EQ(view.movie->width, 320);
        EXPECT_EQ(view.movie->height, 456);
        // The second M closes the movie (no frame: no file); the time base stays.
        Key_m(view);
        EXPECT_FALSE(view.recording);
        EXPECT_FALSE(view.movie);
        EXPECT_EQ(view.time_base, r.time_base);
        // A third M starts a new movie of the same name.
        Key_m(view);
        EXPECT_TRUE(view.recording);
        ASSERT_TRUE(view.movie);
        EXPECT_EQ(view.movie->recorder_state, 1);
        // Closes the third movie, so no row leaves a recording open.
        Key_m(view);
    }
    // No row records a frame, so opening and closing alone must not create the file. A turbine.avi
    // already in the working directory would fail this check as well.
    EXPECT_FALSE(std::filesystem::exists("turbine.avi"));
}

}  // namespace
}  // namespace application
