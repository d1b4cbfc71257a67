// The turbine view of the example turbine on a real window (under Xvfb): the
// static view from the menu, a mode animation, and movie batches.
#include <GL/gl.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "../shell/shell_fixture.hpp"
#include "application/view/animate_mode.hpp"
#include "computation/analysis/result_stores.hpp"
#include "recording_target.hpp"
#include "view_test_support.hpp"

namespace application {
namespace {

namespace fs = std::filesystem;

// The colour of a pixel nothing was drawn on. The tests take any other value as proof of drawing.
constexpr std::array<int, 3> background = {94, 115, 142};

// The defaults describe a file that could not be opened, so a missing movie shows as opened ==
// false with zero frames.
struct movie_summary {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational rate{0, 1};
    int width = 0;
    int height = 0;
    int frames = 0;
};

movie_summary turbine_view_read_movie(const fs::path& file) {
    movie_summary movie;
    AVFormatContext* input = nullptr;
    // On failure avformat_open_input frees the context itself, so returning here leaves nothing to
    // release.
    if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) return movie;
    movie.opened = true;
    avformat_find_stream_info(input, nullptr);
    const AVStream* stream = input->streams[0];
    movie.codec = stream->codecpar->codec_id;
    movie.rate = stream->r_frame_rate;
    movie.width = stream->codecpar->width;
    movie.height = stream->codecpar->height;
    AVPacket* packet = av_packet_alloc();
    // Frames are counted as packets of stream 0, without decoding a picture. Each packet's data is
    // released before the next read reuses the packet.
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == 0) ++movie.frames;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return movie;
}

class turbine_view_test : public k2test::shell_fixture {
protected:
    // Opens the example turbine and wires the view into the shell.
    bool open_example() {
        // The tests work on a copy because the movies are written next to the model file; the
        // example folder itself stays unchanged.
        fs::copy(k2test::example_dir, scratch.path() / "example", fs::copy_options::recursive);
        open(scratch.path() / "example" / "turbine_5mw.kmf");
        if (!state.model || !state.model->linear) return false;
        install_turbine_view(shell, tv);
        return true;
    }

    // Structural results at one point over the model's DOFs: mode m has the
    // frequency frequencies[m - 1] and a tower-top sway.
    void structural_results(const std::vector<double>& frequencies, double rotor_speed) {
        const int ndofs = state.model->linear->dimensions.ndofs;
        const int modes = static_cast<int>(frequencies.size());
        computation::modal_results& r = state.model->modal;
        r = {};
        r.point_count = 1;
        r.mode_count = modes;
        r.ndofs = ndofs;
        // One row per mode and one column for the single operational point.
        r.modal_frequencies = Eigen::Map<const Eigen::MatrixXd>(frequencies.data(), modes, 1);
        r.modal_damping = Eigen::MatrixXd::Constant(modes, 1, 1.0);
        r.modal_points.resize(3, 1);
        r.modal_points << rotor_speed, 0.0, 8.0;
        r.modal_shapes_re.assign(1, Eigen::MatrixXd::Zero(ndofs, modes));
        r.modal_shapes_im.assign(1, Eigen::MatrixXd::Zero(ndofs, modes));
        // Rows 0, 6, 12 and so on move by 0.05 in every mode. The imaginary part stays zero, so
        // all of them swing in phase.
        for (int d = 0; d < ndofs; d += 6) r.modal_shapes_re[0].row(d).setConstant(0.05);
    }

    // A watchdog that closes any open view after a minute (the sanitised
    // build on a loaded machine draws a few frames per second).
    void watchdog() {
        // The timer repeats, so in a batch it can close one stuck view after another. The flag
        // lets a test tell this from a close it planned.
        guard.setInterval(60000);
        QObject::connect(&guard, &QTimer::timeout, [this]() {
            timed_out = true;
            close_view_window(tv.view);
        });
        guard.start();
    }

    turbine_view_program tv;
    // Declared after tv and therefore destroyed before it, so the timer cannot fire on a view
    // program that is already gone.
    QTimer guard;
    bool timed_out = false;
};

// The pixel of drawing point x under the view's projection, device pixels
// from the lower left corner.
std::array<int, 2> pixel_of(const turbine_view_state& view, const blade_view_frames& frames, const Eigen::Vector3f& x) {
    // Works on a copy holding just the size, angles and offsets, so the open view's own state is
    // not touched by the calculation.
    turbine_view_state copy;
    copy.window_width = view.window_width;
    copy.window_height = view.window_height;
    copy.blade_view = view.blade_view;
    copy.tilt_angle = view.tilt_angle;
    copy.yaw_angle = view.yaw_angle;
    copy.vertical_offset = view.vertical_offset;
    copy.rotor_azimuth = view.rotor_azimuth;
    copy.projection_dirty = true;
    gl_matrix p{};
    projection_step(copy, frames, p);
    const Eigen::Vector3f ndc = transform_point(p, x);
    // Maps -1..1 to 0..width: in a window 160 wide, 0 lands on pixel 80 and 0.5 on pixel 120.
    return {static_cast<int>(std::lround((ndc.x() + 1.0f) * 0.5f * view.window_width)),
            static_cast<int>(std::lround((ndc.y() + 1.0f) * 0.5f * view.window_height))};
}

// Something is drawn at or right next to the pixel.
bool drawn_near(const std::array<int, 2>& at) {
    // Searches a block of three by three pixels, which absorbs the rounding in pixel_of.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (k2test::read_pixel(at[0] + dx, at[1] + dy) != background) return true;
        }
    }
    return false;
}

TEST_F(turbine_view_test, show_turbine_draws_the_tower_top_and_the_rotor_where_the_projection_puts_them) {
    K2_REQUIRE_DISPLAY();
    ASSERT_TRUE(open_example());
    tv.view.window_width = 160;
    tv.view.window_height = 228;
    const computation::linear_model& model = *state.model->linear;
    // Each value starts as a failure, corner included, so the test cannot pass if the probe never
    // runs or stops halfway.
    bool probed = false, tower_top = false, rotor = false, corner = true;
    QTimer probe;
    probe.setSingleShot(true);
    // The command below returns only after the view has closed, so the checks must run from a
    // timer inside its event loop. A failed ASSERT leaves just this lambda, and the watchdog then
    // closes the view.
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        ASSERT_NE(tv.view.window_handle, nullptr);
        ASSERT_TRUE(tv.view.window_handle->make_current());
        EXPECT_TRUE(state.plot.view_open);
        // Where a frame puts the tower top (the nacelle's place) and a blade's middle.
        k2test::recording_target frame;
        draw_turbine(frame, tv.view, tv.geometry, model, 0);
        ASSERT_EQ(frame.lists.size(), 2u);
        // Elements 12 to 14 of a column-major matrix are its translation, which is where the first
        // display list is placed.
        const Eigen::Vector3f top(frame.lists[0].second[12], frame.lists[0].second[13], frame.lists[0].second[14]);
        // The middle strip of blade 1 (the blades' strips come last, blade by blade).
        std::size_t per_blade = 0;
        // A body with n nodes has n - 1 strips between its rings; the max keeps an empty body from
        // subtracting one.
        for (const auto& nodes : model.substructure(3).node_table) per_blade += static_cast<std::size_t>(std::max(nodes.nnodes - 1, 0));
        const std::size_t first = frame.strips.size() - static_cast<std::size_t>(model.dimensions.nblades) * per_blade;
        const auto& strip = frame.strips.at(first + per_blade / 2);
        Eigen::Vector3f blade = Eigen::Vector3f::Zero();
        // Strip vertices alternate between two rings, so every second one belongs to the same
        // ring, and their mean lies near the section's centre.
        for (std::size_t k = 0; k < strip.size(); k += 2) blade += strip[k];
        blade /= static_cast<float>(strip.size() / 2);
        const blade_view_frames frames = blade_view_frames_of(model);
        // One more frame of the view, read before any swap.
        static_frame(tv.view, tv.animation, tv.geometry);
        projection(tv.view, frames);
        gl_drawing_target target;
        draw_turbine(target, tv.view, tv.geometry, model, 0);
        glFinish();
        tower_top = drawn_near(pixel_of(tv.view, frames, top));
        rotor = drawn_near(pixel_of(tv.view, frames, blade));
        // The corner must keep the background colour. Otherwise a window filled with anything at
        // all would satisfy the two checks above.
        corner = k2test::read_pixel(2, 2) != background;
        probed = true;
        close_view_window(tv.view);
    });
    probe.start(1500);
    watchdog();
    shell.on_command(30062);   // "Show turbine": the reference state 0 after the open
    EXPECT_TRUE(probed);
    EXPECT_FALSE(timed_out);
    EXPECT_TRUE(tower_top);
    EXPECT_TRUE(rotor);
    EXPECT_FALSE(corner);
    EXPECT_FALSE(state.plot.view_open);
    EXPECT_EQ(tv.view.window_title, "Turbine model");
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(turbine_view_test, a_mode_animation_closed_by_a_timer_returns_to_the_main_loop) {
    K2_REQUIRE_DISPLAY();
    ASSERT_TRUE(open_example());
    tv.view.window_width = 96;
    tv.view.window_height = 128;
    structural_results({0.3}, 1.0);
    state.plot.structural_point = 1;
    state.plot.selected_mode = 1;
    int refused = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&]() {
        // Waits for five drawn frames. The counter keeps its value after the close, so the test
        // for a null handle is what stops later ticks from acting again.
        if (tv.view.frame_counter < 5 || tv.view.window_handle == nullptr) return;
        // While the view is open, another view and a new model are refused.
        shell.on_command(30062);
        // If the open command were let through, it would find this file name waiting; the model
        // that is still loaded afterwards shows it was refused.
        files.result = {true, "missing.kmf", 0};
        shell.on_command(cmd_open_model);
        refused = state.plot.view_open && state.model != nullptr ? 1 : 0;
        close_view_window(tv.view);
    });
    closer.start();
    watchdog();
    // Blocks until the closer ends the view, so both timers have to be running before this call.
    state.view.animatemode();
    closer.stop();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(refused, 1);
    EXPECT_GE(tv.view.frame_counter, 5);
    EXPECT_FALSE(state.plot.view_open);
    EXPECT_EQ(tv.view.window_handle, nullptr);
    // The first 31 characters end with the mode number, right-aligned with blanks; whatever
    // follows is not compared.
    EXPECT_EQ(tv.view.window_title.substr(0, 31), "Structural turbine mode no.   1");
    bool ran = false;
    // A zero timer fires only if the main event loop still delivers events after the view's loop
    // has ended. The wait is limited to 100 rounds of up to 10 ms.
    QTimer::singleShot(0, [&ran]() { ran = true; });
    for (int k = 0; k < 100 && !ran; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ran);
}

TEST_F(turbine_view_test, a_batch_records_one_cinepak_movie_per_mode_of_one_vibration_period) {
    K2_REQUIRE_DISPLAY();
    ASSERT_TRUE(open_example());
    tv.view.window_width = 64;
    tv.view.window_height = 48;
    // Standing rotor: 28 frames per second of model time, one period each.
    structural_results({1.0, 0.5}, 0.0);
    watchdog();
    shell.on_command(30079);
    EXPECT_FALSE(timed_out);
    // The batch leaves the counter one past the last of its two modes.
    EXPECT_EQ(state.plot.selected_mode, 3);
    EXPECT_FALSE(tv.animation.video_batch);
    // One period at 28 frames per second of model time: 1.0 Hz takes 1 s or 28 frames, 0.5 Hz
    // takes 2 s or 56 frames.
    const int expected[] = {28, 56};
    for (int m = 1; m <= 2; ++m) {
        const movie_summary movie = turbine_view_read_movie(scratch.path() / "example" / ("structural_turbine_mode_" + std::to_string(m) + ".avi"));
        ASSERT_TRUE(movie.opened) << "mode " << m;
        EXPECT_EQ(movie.codec, AV_CODEC_ID_CINEPAK);
        // The file plays at 30 frames per second, independent of the 28 used for model time, so
        // the first movie lasts a little under one second.
        EXPECT_EQ(movie.rate.num, 30);
        EXPECT_EQ(movie.rate.den, 1);
        EXPECT_EQ(movie.width, 64);
        EXPECT_EQ(movie.height, 48);
        EXPECT_EQ(movie.frames, expected[m - 1]) << "mode " << m;
    }
}

TEST_F(turbine_view_test, a_view_closed_early_leaves_a_shorter_movie_and_no_modes_write_nothing) {
    K2_REQUIRE_DISPLAY();
    ASSERT_TRUE(open_example());
    tv.view.window_width = 64;
    tv.view.window_height = 48;
    structural_results({1.0, 1.0}, 0.0);
    QTimer early;
    early.setInterval(5);
    QObject::connect(&early, &QTimer::timeout, [&]() {
        // Only mode 1 is cut short. Mode 2 has the same frequency and runs its full 28 frames,
        // which shows that closing one view does not end the batch.
        if (state.plot.selected_mode == 1 && tv.view.frame_counter >= 10) close_view_window(tv.view);
    });
    early.start();
    watchdog();
    shell.on_command(30079);
    early.stop();
    EXPECT_FALSE(timed_out);
    const fs::path folder = scratch.path() / "example";
    const movie_summary first = turbine_view_read_movie(folder / "structural_turbine_mode_1.avi");
    const movie_summary second = turbine_view_read_movie(folder / "structural_turbine_mode_2.avi");
    ASSERT_TRUE(first.opened);
    ASSERT_TRUE(second.opened);
    EXPECT_GE(first.frames, 10);
    EXPECT_LT(first.frames, 28);
    EXPECT_EQ(second.frames, 28);

    // Both movies are deleted first, so that a file found after the next command could only come
    // from that command.
    fs::remove(folder / "structural_turbine_mode_1.avi");
    fs::remove(folder / "structural_turbine_mode_2.avi");
    structural_results({}, 0.0);
    shell.on_command(30079);
    EXPECT_FALSE(fs::exists(folder / "structural_turbine_mode_1.avi"));
    // With no modes the counter stays at its start value, again one past the last mode.
    EXPECT_EQ(state.plot.selected_mode, 1);
}

TEST_F(turbine_view_test, closing_the_main_window_finishes_the_open_movie_and_ends_the_batch) {
    K2_REQUIRE_DISPLAY();
    ASSERT_TRUE(open_example());
    tv.view.window_width = 64;
    tv.view.window_height = 48;
    structural_results({1.0, 1.0}, 0.0);
    QTimer closing;
    closing.setInterval(5);
    QObject::connect(&closing, &QTimer::timeout, [&]() {
        // Closes the main window, not just the view, while a movie is being recorded. The handle
        // test keeps this from happening when no view is open.
        if (tv.view.frame_counter >= 5 && tv.view.window_handle != nullptr) shell.on_close();
    });
    closing.start();
    watchdog();
    shell.on_command(30079);
    closing.stop();
    EXPECT_FALSE(timed_out);
    EXPECT_FALSE(state.plot.view_open);
    EXPECT_FALSE(tv.animation.video_batch);
    const fs::path folder = scratch.path() / "example";
    const movie_summary first = turbine_view_read_movie(folder / "structural_turbine_mode_1.avi");
    // A readable file with at least five frames shows that the recording was completed on the way
    // out, not abandoned.
    ASSERT_TRUE(first.opened) << "the open movie is finished";
    EXPECT_GE(first.frames, 5);
    EXPECT_LT(first.frames, 28);
    // Unlike closing a single view, closing the main window must keep the batch from starting the
    // second mode.
    EXPECT_FALSE(fs::exists(folder / "structural_turbine_mode_2.avi"));
}

}  // namespace
}  // namespace application
