/*
 * Checks how a vibration mode gets from a result store to animated frames. The prepare functions
 * put the chosen mode, its frequency, title and forces into a mode_animation_state and set the
 * matching fields of a turbine_view_state. start_view derives the time base from both, so it has
 * to run after them. mode_frame then advances the frame counter and evaluates the shape at that
 * time, and recording_stops reads the same counter to end a movie. The stores are filled by hand
 * with few non-zero entries, so that the expected numbers can be worked out on paper.
 */
#include "application/view/animate_mode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "application/shell/program_state.hpp"
#include "computation/analysis/result_stores.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "turbine_fixture.hpp"
#include "view_test_support.hpp"

namespace application {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Structural results of one point and two modes over the fixture's DOFs.
computation::modal_results structural_results(double rotor_speed = 1.0) {
    computation::modal_results r;
    r.point_count = 1;
    r.mode_count = 2;
    r.ndofs = k2test::frame_dofs;
    r.modal_frequencies.resize(2, 1);
    // Rows are modes and the column is the point. Mode 2 has frequency 0, so that the lower limits
    // on omega_mode come into play.
    r.modal_frequencies << 0.6124, 0.0;
    r.modal_damping.resize(2, 1);
    r.modal_damping << 1.234, 0.5;
    r.modal_points.resize(3, 1);
    // Rotor speed in rad/s comes first here and pitch in rad second, whereas the operational point
    // table puts wind first and rotor speed last.
    r.modal_points << rotor_speed, -2.0 * std::numbers::pi / 180.0, 8.0;
    r.modal_shapes_re.assign(1, Eigen::MatrixXd::Zero(k2test::frame_dofs, 2));
    r.modal_shapes_im.assign(1, Eigen::MatrixXd::Zero(k2test::frame_dofs, 2));
    // One DOF moves, with real and imaginary parts that differ in size and sign, so that a swapped
    // part or a wrong row shows.
    r.modal_shapes_re[0](3, 0) = 0.25;
    r.modal_shapes_im[0](3, 0) = -0.5;
    return r;
}

computation::operational_point_table one_point(double wind, double pitch, double rotor_speed) {
    computation::operational_point_table t;
    t.count = 1;
    t.points.resize(3, 1);
    t.points << wind, pitch, rotor_speed;
    return t;
}

computation::stability_results aeroelastic_results() {
    computation::stability_results r;
    r.point_count = 1;
    r.mode_count = 1;
    r.stability_frequencies = Eigen::MatrixXd::Constant(1, 1, 0.3);
    r.stability_damping = Eigen::MatrixXd::Constant(1, 1, 2.5);
    r.stability_shapes_re.assign(1, Eigen::MatrixXd::Zero(k2test::frame_dofs, 1));
    r.stability_shapes_im.assign(1, Eigen::MatrixXd::Zero(k2test::frame_dofs, 1));
    r.stability_forces_re.assign(1, Eigen::MatrixXd::Zero(9, 1));
    r.stability_forces_im.assign(1, Eigen::MatrixXd::Zero(9, 1));
    r.stability_forces_re[0](0, 0) = 3.0;
    r.stability_forces_im[0](0, 0) = 4.0;   // modulus 5: the largest
    // The largest real part by absolute value, yet smaller than the modulus 5 of entry 0: a scale
    // taken from real parts alone would be 1 / 4 instead of 1 / 5.
    r.stability_forces_re[0](4, 0) = -4.0;
    return r;
}

TEST(animate_mode_test, time_bases_of_the_views_and_batches) {
    struct time_case {
        std::int32_t frames;
        float rotor_speed;
        float omega_mode;
        bool batch;
        std::int32_t expected;
    };
    // The time base counts frames per second of animated time. Outside a batch these rows follow
    // frames * omega_mode / (2 pi), cut to a whole number; in a batch the rotor speed takes the
    // place of omega_mode, with 1 rad/s for a standing rotor.
    const time_case cases[] = {
        {1024, 1.0f, 10.0f, false, 1629},   // 10240 / 2 pi = 1629.7
        {512, 1.0f, 10.0f, false, 814},     // 5120 / 2 pi = 814.9
        {1024, 0.0f, 0.01f, false, 1},      // 1.63
        {512, 0.0f, 0.01f, false, 1},       // 0.81, raised to 1
        {180, 0.0f, 5.0f, true, 28},        // standing rotor: 180 / 2 pi = 28.6
        {180, 1.2f, 50.0f, true, 34},       // turning rotor: 216 / 2 pi = 34.4, the mode plays no part
    };
    for (const time_case& c : cases) {
        EXPECT_EQ(time_base(c.frames, c.rotor_speed, c.omega_mode, c.batch), c.expected)
            << c.frames << " frames, batch " << c.batch;
    }

    // A mode of frequency 0 at a standing rotor animates at 0.01 rad/s.
    const computation::linear_model model = k2test::small_turbine();
    mode_animation_state animation;
    turbine_view_state view;
    computation::modal_results results = structural_results(0.0);
    ASSERT_TRUE(prepare_structural_mode(results, model, 1, 2, animation, view));
    EXPECT_FLOAT_EQ(animation.omega_mode, 0.01f);
    EXPECT_EQ(view.frames_per_cycle, 1024);
    // start_view uses omega_mode and frames_per_cycle as the set-up left them: 1024 * 0.01 / (2
    // pi) = 1.63, cut to 1.
    start_view(view, animation, model, false);
    EXPECT_EQ(view.time_base, 1);
    // Never below the rotor speed: mode 2 at 3 rad/s.
    results.modal_points(0, 0) = 3.0;
    ASSERT_TRUE(prepare_structural_mode(results, model, 1, 2, animation, view));
    EXPECT_FLOAT_EQ(animation.omega_mode, 3.0f);
    // Mode 1 at 0.6124 Hz.
    ASSERT_TRUE(prepare_structural_mode(results, model, 1, 1, animation, view));
    // 2 pi * 0.6124 = 3.85 rad/s lies above the rotor speed of 3, so the mode keeps its own
    // frequency.
    EXPECT_FLOAT_EQ(animation.omega_mode, static_cast<float>(two_pi * 0.6124));
}

TEST(animate_mode_test, recording_stops_at_a_failed_frame_at_frame_720_or_after_a_period) {
    struct stop_case {
        float omega_mode;
        float rotor_speed;
        std::int32_t time_base;
        std::int32_t last_running;   // the stop rule fires at the next frame
    };
    // A turning rotor is recorded for one revolution, a standing one for one period of the mode.
    // In the second row that period is 628 s, about 17600 frames at 28 per second, so the cap ends
    // the movie first.
    const stop_case cases[] = {
        {static_cast<float>(two_pi), 0.0f, 28, 27},   // one vibration period: t = 28 / 28 = 1 s
        {0.01f, 0.0f, 28, 719},                       // the 720-frame cap; frame 720 is still written
        {5.0f, 1.0f, 28, 175},                        // one revolution: 176 / 28 = 6.2857 >= 2 pi
    };
    for (const stop_case& c : cases) {
        mode_animation_state animation;
        animation.omega_mode = c.omega_mode;
        turbine_view_state view;
        view.rotor_speed = c.rotor_speed;
        view.time_base = c.time_base;
        view.frame_counter = c.last_running;
        EXPECT_FALSE(recording_stops(view, animation, 0)) << c.last_running;
        // The last argument is the status of the frame just recorded, with 0 for success. A
        // failure ends the recording even though the counter is still below its limit.
        EXPECT_TRUE(recording_stops(view, animation, -1)) << "a failed frame stops at once";
        view.frame_counter = c.last_running + 1;
        EXPECT_TRUE(recording_stops(view, animation, 0)) << c.last_running + 1;
    }
}

TEST(animate_mode_test, frames_follow_the_mode_at_its_phase_and_the_azimuth_is_reduced_once) {
    mode_animation_state animation;
    animation.omega_mode = 0.5f;
    animation.mode_re = {1.0f, 2.0f, 3.0f};
    animation.mode_im = {0.5f, 0.0f, -1.0f};
    animation.force_re = {4.0f};
    animation.force_im = {1.0f};
    turbine_view_state view;
    view.rotor_speed = 1.0f;
    // With a time base of 1 each frame is one second, so at 1 rad/s the azimuth in rad equals the
    // frame number before reduction.
    view.time_base = 1;
    view.mode_amplitude = 2.0f;
    turbine_geometry geometry;
    geometry.frame_displacements.assign(5, 9.0f);   // more DOFs drawn than the shape holds
    // The value 9 marks entries that a frame has not written.
    geometry.frame_forces.assign(2, 9.0f);

    animation.show_forces = false;
    // The counter rises before the frame is evaluated, so the 13th call draws t = 13 s and not 12
    // s.
    for (int k = 1; k <= 13; ++k) mode_frame(view, animation, geometry);
    EXPECT_EQ(view.frame_counter, 13);
    // 13 rad: reduced by 2 pi once, still above 2 pi.
    EXPECT_NEAR(view.rotor_azimuth, 13.0 - two_pi, 1e-6);
    const double phase = 0.5 * 13.0;
    for (int i = 0; i < 3; ++i) {
        // This is the real part of (re + i im) * exp(i phase), times the amplitude. The phase
        // comes from the full time and not from the reduced azimuth, which would make the shape
        // jump at each reduction. Entry 1 has no imaginary part and becomes 2 * 2 * cos(6.5) =
        // 3.91.
        const double expected = 2.0 * (animation.mode_re[i] * std::cos(phase) - animation.mode_im[i] * std::sin(phase));
        EXPECT_NEAR(geometry.frame_displacements[i], expected, 1e-5) << i;
    }
    // DOFs beyond the end of the shape are set to zero instead of keeping the 9 from before.
    EXPECT_EQ(geometry.frame_displacements[3], 0.0f);
    EXPECT_EQ(geometry.frame_displacements[4], 0.0f);
    EXPECT_EQ(geometry.frame_forces[0], 9.0f) << "forces keep their content without show_forces";

    animation.show_forces = true;
    view.frame_counter = 6;   // the next frame is 7 rad: reduced once to 0.717
    mode_frame(view, animation, geometry);
    EXPECT_NEAR(view.rotor_azimuth, 7.0 - two_pi, 1e-6);
    // Forces follow the same rule as displacements: at 7 s the phase is 3.5 rad, which gives
    // -6.79.
    EXPECT_NEAR(geometry.frame_forces[0], 2.0 * (4.0 * std::cos(3.5) - std::sin(3.5)), 1e-5);
    EXPECT_EQ(geometry.frame_forces[1], 0.0f);

    // Fewer DOFs drawn than the shape holds: only the first ones are used.
    geometry.frame_displacements.assign(2, 9.0f);
    // The counter stood at 7 after the last call, so this is frame 8 with a phase of 4 rad.
    mode_frame(view, animation, geometry);
    EXPECT_NEAR(geometry.frame_displacements[1], 2.0 * 2.0 * std::cos(0.5 * 8.0), 1e-5);

    // The static frame: no motion, the loads times the amplitude.
    static_frame(view, animation, geometry);
    EXPECT_EQ(view.rotor_azimuth, 0.0);
    EXPECT_EQ(geometry.frame_displacements, std::vector<float>(2, 0.0f));
    // Only the real part enters: 4 * 2 = 8. The second entry has no stored force and becomes 0.
    EXPECT_EQ(geometry.frame_forces, (std::vector<float>{8.0f, 0.0f}));
}

TEST(animate_mode_test, titles_right_align_their_fields_and_overflow_to_asterisks) {
    const double pitch = -2.0 * std::numbers::pi / 180.0;   // shown as 2 degrees
    // The sign of the pitch is turned for display, and 1 rad/s is 30 / pi = 9.549 rpm, shown as
    // 9.5.
    EXPECT_EQ(structural_title(false, 3, 0.6124, 1.234, 1.0, pitch),
              "Structural turbine mode no.   3 with   0.61 Hz and    1.23 % at   9.5 rpm and    2.00 deg pitch");
    const double half_degree = -std::numbers::pi / 360.0;
    // A number too wide for its field turns the whole field into asterisks, so the text after it
    // keeps its place. Here 1000 needs four places in a field of three, and 1000.0 rpm needs six
    // in a field of five.
    EXPECT_EQ(structural_title(true, 1000, 1000.0, 1.0, 1000.0 * std::numbers::pi / 30.0, half_degree),
              "Structural blade mode no. *** with ****** Hz and    1.00 % at ***** rpm and    0.50 deg pitch");
    EXPECT_EQ(aeroelastic_title(false, 12, 0.3, -0.5, 11.4, 1.0, pitch),
              "Aeroelastic turbine mode no. 12 with  0.30 Hz and   -0.50 % at 11.40 m/s,   9.5 rpm and    2.00 deg pitch");
    // The aeroelastic title has narrower fields, two places for the mode and five for the
    // frequency, so 100 already overflows both.
    EXPECT_EQ(aeroelastic_title(true, 100, 100.0, 0.0, 100.0, 0.0, half_degree),
              "Aeroelastic blade mode no. ** with ***** Hz and    0.00 % at ***** m/s,   0.0 rpm and    0.50 deg pitch");
}

TEST(animate_mode_test, movie_names_carry_the_whole_mode_number) {
    EXPECT_EQ(movie_name("structural_turbine_mode_", 1), "structural_turbine_mode_1");
    EXPECT_EQ(movie_name("aeroelastic_turbine_mode_", 12), "aeroelastic_turbine_mode_12");
    EXPECT_EQ(movie_name("structural_turbine_mode_", 100), "structural_turbine_mode_100");
    // Movies of different modes must not share a name, because recording replaces an existing
    // file.
    EXPECT_NE(movie_name("structural_turbine_mode_", 101), movie_name("structural_turbine_mode_", 100));
}

TEST(animate_mode_test, mode_set_ups_take_the_stores_point_and_the_runs_flags) {
    const computation::linear_model model = k2test::small_turbine();
    {
        computation::modal_results results = structural_results();
        // With this flag point 1 is drawn on state 1 of the model; without it, further down, the
        // same point is drawn on state 0.
        results.versus_wind = true;
        mode_animation_state animation;
        turbine_view_state view;
        view.force_scale = 7.0f;
        ASSERT_TRUE(prepare_structural_mode(results, model, 1, 1, animation, view));
        EXPECT_EQ(animation.drawn_state, 1);
        EXPECT_FLOAT_EQ(view.rotor_speed, 1.0f);
        EXPECT_FALSE(view.forces_available);
        EXPECT_FALSE(animation.show_forces);
        EXPECT_EQ(view.force_scale, 7.0f) << "unchanged";
        // Only the address of the routine is compared; nothing is drawn in this test.
        EXPECT_EQ(animation.idle_routine, &MODESHAPES_3B);
        ASSERT_EQ(animation.mode_re.size(), static_cast<std::size_t>(k2test::frame_dofs));
        EXPECT_EQ(animation.mode_re[3], 0.25f);
        EXPECT_EQ(animation.mode_im[3], -0.5f);
        EXPECT_TRUE(animation.force_re.empty());
        results.versus_wind = false;
        animation.video_batch = true;
        // Differs from the 1024 that the set-up chooses outside a batch, so an overwritten value
        // would show.
        view.frames_per_cycle = 180;
        ASSERT_TRUE(prepare_structural_mode(results, model, 1, 1, animation, view));
        EXPECT_EQ(animation.drawn_state, 0);
        EXPECT_EQ(view.frames_per_cycle, 180) << "a batch keeps its C";
        // Points and modes the store does not hold set nothing.
        animation.view_title = "kept";
        // Points and modes count from 1. The store holds one point and two modes, so point 2, mode
        // 3 and point 0 are each refused.
        EXPECT_FALSE(prepare_structural_mode(results, model, 2, 1, animation, view));
        EXPECT_FALSE(prepare_structural_mode(results, model, 1, 3, animation, view));
        EXPECT_FALSE(prepare_structural_mode(results, model, 0, 1, animation, view));
        EXPECT_EQ(animation.view_title, "kept");
    }
    {
        const computation::stability_results results = aeroelastic_results();
        const computation::operational_point_table points = one_point(11.4, -0.1, 1.5);
        mode_animation_state animation;
        turbine_view_state view;
        ASSERT_TRUE(prepare_aeroelastic_mode(results, points, model, 1, 1, animation, view));
        EXPECT_EQ(view.frames_per_cycle, 512);
        EXPECT_FLOAT_EQ(view.force_scale, 0.2f) << "1 / the largest modulus 5";
        EXPECT_TRUE(view.forces_available);
        EXPECT_TRUE(animation.show_forces);
        EXPECT_EQ(animation.drawn_state, 1);
        EXPECT_FLOAT_EQ(view.rotor_speed, 1.5f);
        // 2 pi * 0.3 = 1.88 rad/s exceeds the rotor speed of 1.5, so the lower limit does not act.
        EXPECT_FLOAT_EQ(animation.omega_mode, static_cast<float>(two_pi * 0.3));
        EXPECT_EQ(animation.force_re.size(), 9u);
        EXPECT_EQ(animation.view_title.substr(0, 39), "Aeroelastic turbine mode no.  1 with  0");
        // Wind, pitch and rotor speed come from the point table, so a mode found in the stability
        // store is still refused when the table lacks its point.
        EXPECT_FALSE(prepare_aeroelastic_mode(results, computation::operational_point_table{}, model, 1, 1, animation,
                                              view))
            << "no operational point 1";
    }
}

TEST(animate_mode_test, the_static_view_shows_the_section_loads_in_their_section_frames) {
    computation::linear_model model = k2test::small_turbine();
    // A reference into the model: the values set below are the ones prepare_static_view reads for
    // state 1.
    computation::aero_point_type& point = model.substructure(3).state[1].aero_points[0][0];
    const double a = std::numbers::pi / 6.0;
    point.chord_triad = numerics::rot3_matrix(a);
    point.force = Eigen::Vector3d(2.0, 0.0, 5.0);   // the third component does not enter
    point.moment = -6.0;
    mode_animation_state animation;
    turbine_view_state view;
    ASSERT_TRUE(prepare_static_view(model, 1, animation, view));
    ASSERT_EQ(animation.force_re.size(), 9u);
    // The force is projected on the axes of the section, which is turned by 30 degrees: 2 cos(30)
    // = 1.73 along the first axis and -2 sin(30) = -1 along the second.
    EXPECT_NEAR(animation.force_re[0], 2.0 * std::cos(a), 1e-6);
    EXPECT_NEAR(animation.force_re[1], -2.0 * std::sin(a), 1e-6);
    EXPECT_EQ(animation.force_re[2], -6.0f);
    EXPECT_EQ(animation.force_re[3], 0.0f) << "only the first blade is filled";
    EXPECT_EQ(animation.force_im, std::vector<float>(9, 0.0f));
    // The moment of -6 sets the scale through its absolute value; by sign alone the largest load
    // would be 1.73.
    EXPECT_FLOAT_EQ(view.force_scale, 0.5f) << "3 / the largest absolute value 6";
    EXPECT_TRUE(view.forces_available);
    EXPECT_FLOAT_EQ(view.rotor_speed, 1.0f);
    EXPECT_EQ(view.frames_per_cycle, 180);
    EXPECT_EQ(animation.view_title, "Turbine model");
    EXPECT_EQ(animation.idle_routine, &turbine);

    // The reference state has no loads: no finite scale, no lines.
    ASSERT_TRUE(prepare_static_view(model, 0, animation, view));
    // Dividing 3 by a largest load of 0 has no finite result, so the scale becomes 0 and replaces
    // the 0.5 left from state 1.
    EXPECT_EQ(view.force_scale, 0.0f);
    EXPECT_FALSE(prepare_static_view(model, 2, animation, view)) << "no state 2";
}

TEST(animate_mode_test, start_values_of_a_view) {
    const computation::linear_model model = k2test::small_turbine();
    mode_animation_state animation;
    animation.omega_mode = 1.0f;
    turbine_view_state view;
    view.frames_per_cycle = 1024;
    // Stands for what an earlier view may leave behind; the counter and the motion flags have to
    // be reset by start_view.
    view.frame_counter = 55;
    view.tilt_rotating = view.moving_up = true;
    start_view(view, animation, model, false);
    EXPECT_EQ(view.blade_length, 9.0f);
    EXPECT_EQ(view.tower_height, 18.0f);
    EXPECT_FALSE(view.tilt_rotating);
    EXPECT_FALSE(view.moving_up);
    EXPECT_FALSE(view.recording);
    EXPECT_EQ(view.mode_amplitude, 2.0f);
    EXPECT_EQ(view.vertical_offset, -1.2f);
    EXPECT_FALSE(view.blade_view);
    EXPECT_EQ(view.zoom, 1.0f);
    EXPECT_EQ(view.tilt_angle, 35.0f);
    EXPECT_EQ(view.yaw_angle, -65.0f);
    EXPECT_EQ(view.time_base, 162);   // 1024 / 2 pi = 162.97
    EXPECT_EQ(view.frame_counter, 0);
    EXPECT_TRUE(view.show_nacelle);
    EXPECT_EQ(view.ring_points, 32);
    animation.video_batch = true;
    // The same view is started again, so the new values must replace the first ones: zoom goes
    // from 1 to 2, and the angles from 35 and -65 to 0.
    start_view(view, animation, model, true);
    EXPECT_TRUE(view.recording);
    EXPECT_TRUE(view.blade_view);
    EXPECT_EQ(view.zoom, 2.0f);
    EXPECT_EQ(view.tilt_angle, 0.0f);
    EXPECT_EQ(view.yaw_angle, 0.0f);
}

TEST(animate_mode_test, entries_do_nothing_without_a_model_an_open_view_or_modes) {
    program_state state;
    turbine_view_program tv;
    k2test::recording_messages messages;
    // Without a model the entries return without a message or a title, though the selected numbers
    // are still raised to 1.
    show_turbine(state, tv, messages);
    animatemode(state, tv, messages);
    create_videos_modes(state, tv, messages);
    EXPECT_EQ(state.plot.structural_point, 1) << "raised to 1";
    EXPECT_EQ(state.plot.selected_mode, 1);
    EXPECT_FALSE(tv.animation.video_batch);
    EXPECT_TRUE(tv.animation.view_title.empty());

    state.model = std::make_unique<open_model>();
    state.model->linear = std::make_unique<computation::linear_model>(k2test::small_turbine());
    state.model->modal = structural_results();
    // Model and structural modes are now present and the selection is valid, so for animatemode
    // the open view is what keeps it from starting another.
    state.plot.view_open = true;
    state.plot.structural_point = 1;
    state.plot.selected_mode = 1;
    animatemode(state, tv, messages);
    show_turbine(state, tv, messages);
    create_videos_aeroelas_modes(state, tv, messages);
    // A successful set-up writes a title, so an empty one shows that none of the three calls
    // prepared a view.
    EXPECT_TRUE(tv.animation.view_title.empty());
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(state.plot.selected_mode, 1);
}

}  // namespace
}  // namespace application
