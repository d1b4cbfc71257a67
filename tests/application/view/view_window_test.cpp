/*
 * Checks the window side of the turbine view: picture bytes, drawn pixels, key events, closing and
 * reopening, resizing, and calls made without a window. The drawing and key tests hand run_view a
 * state from small_view and an idle routine, which the loop calls for each frame until the window
 * is closed. Pixels are read inside that routine, while the OpenGL context exists, and mostly
 * compared after the loop through variables captured by reference. Tests that need a real window
 * skip themselves when there is no display.
 */
#include "application/view/view_window.hpp"

#include <GL/gl.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include "computation/model/linear_model.hpp"
#include "numerics/log.hpp"
#include "view_test_support.hpp"

namespace application {
namespace {

// Red, green and blue of the clear colour as read_pixel returns them. The comparison is exact,
// with no tolerance.
constexpr std::array<int, 3> view_window_background = {94, 115, 142};

// Zoom, angles and vertical offset are not set here and keep the defaults of the state.
turbine_view_state small_view(int width = 96, int height = 64) {
    turbine_view_state view;
    view.window_width = width;
    view.window_height = height;
    view.window_title = "Turbine model   ";
    view.tilt_step = 0.1f;
    view.yaw_step = 0.1f;
    view.ring_points = 32;
    return view;
}

void send_key(view_window* window, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    // sendEvent delivers the event before it returns and does not take ownership. The event can
    // therefore live on the stack, and the caller can check the state on the next line.
    QCoreApplication::sendEvent(window, &press);
}

TEST(view_window_test, the_nacelle_picture_is_512_by_256_bottom_up_blue_green_red) {
    k2test::view_app();
    const std::vector<std::uint8_t> picture = nacelle_picture();
    // Three bytes per pixel and no padding between rows; the row offset used for the top row below
    // relies on this.
    ASSERT_EQ(picture.size(), 3u * 512 * 256);
    // The first row is the bottom of the picture: its dark band (40, 70, 110).
    EXPECT_EQ(picture[0], 110);
    EXPECT_EQ(picture[1], 70);
    EXPECT_EQ(picture[2], 40);
    // The top row is the light sky.
    const std::size_t top = 3u * 512 * 255;
    // Offset 391680 is the first byte of the last of the 256 rows, the blue of its leftmost pixel.
    EXPECT_GT(picture[top], 200);
}

TEST(view_window_test, a_blank_frame_is_the_clear_colour_and_the_window_has_the_asked_size) {
    // Has to stand in the test body itself, because GTEST_SKIP returns from the function it is
    // used in. It also creates the application object that the window needs.
    K2_REQUIRE_DISPLAY();
    turbine_view_state view = small_view();
    std::array<int, 3> centre{}, corner{};
    GLint viewport[4] = {};
    int frames = 0;
    k2test::run_view(view, nullptr, [&]() {
        projection(view, blade_view_frames{});
        // The pixels come from the back buffer, whose content is undefined after a swap, so they
        // are read before flush_and_swap.
        centre = k2test::read_pixel(48, 32);
        corner = k2test::read_pixel(0, 0);
        glGetIntegerv(GL_VIEWPORT, viewport);
        flush_and_swap(view);
        if (++frames == 2) close_view_window(view);
    });
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(centre, view_window_background);
    EXPECT_EQ(corner, view_window_background);
    EXPECT_EQ(viewport[2], 96);
    EXPECT_EQ(viewport[3], 64);
    EXPECT_EQ(view.window_width, 96);
    EXPECT_EQ(view.window_height, 64);
    // The first frame built the turbine view's projection.
    EXPECT_FALSE(view.projection_dirty);
}

TEST(view_window_test, a_test_scene_draws_the_hub_and_a_cylinder_where_the_matrices_put_them) {
    K2_REQUIRE_DISPLAY();
    turbine_view_state view = small_view(100, 100);
    turbine_geometry geometry;
    geometry.ring_points = 32;
    std::array<int, 3> hub{}, cylinder{}, empty{};
    computation::linear_model model;   // no bodies: only the hub and nacelle lists
    // The display lists need a current OpenGL context, so initiate_turbine runs as the setup step,
    // after the window is open.
    k2test::run_view(
        view, [&]() { initiate_turbine(view, geometry, model, 1.0, 0.5); },
        [&]() {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // With both matrices set to the identity, vertex coordinates are normalized device
            // coordinates, and the expected pixels can be worked out by hand.
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // The hub at x = -0.5, its nose towards the viewer (+z): a disk of radius 0.4.
            glPushMatrix();
            glTranslatef(-0.5f, 0.0f, 0.0f);
            glScalef(1.0f, 1.0f, 0.5f);
            glCallList(geometry.hub_list);
            glPopMatrix();
            // A cylinder of radius 0.2 along x from 0.2 to 0.9, seen from the side.
            const int npts = 16;
            // The points are appended but the normals are written by index, so the normals get
            // their full size first: 3 coordinates * 16 points * 3 rings = 144 floats.
            std::vector<float> points, normals(3 * npts * 3);
            for (float x : {0.2f, 0.55f, 0.9f}) {
                for (int j = 0; j < npts; ++j) {
                    const double a = 2.0 * M_PI * j / npts;
                    // counter-clockwise about +x: (y, z) = (cos, sin)
                    points.insert(points.end(), {x, 0.2f * static_cast<float>(std::cos(a)),
                                                 0.2f * static_cast<float>(std::sin(a))});
                }
            }
            // Ring i and point j count from 1, while the arrays count from 0. The last pair, i = 3
            // and j = 16, gives offset 3 * (15 + 32) = 141, the last triple of the 144 floats.
            for (int i = 1; i <= 3; ++i) {
                for (int j = 1; j <= npts; ++j) {
                    mean_n_surf(npts, 3, points.data(), j, i, normals.data() + 3 * ((j - 1) + npts * (i - 1)));
                }
            }
            gl_vertex_sink sink;
            generate_surface(sink, npts, 3, 1, 3, points.data(), normals.data());
            // Device pixels: NDC (-0.5, 0) is (25, 50); (0.55, 0) is (77, 50).
            hub = k2test::read_pixel(25, 50);
            cylinder = k2test::read_pixel(77, 50);
            // Pixel (50, 95) is about (0, 0.9) in device coordinates, above both the hub of radius
            // 0.4 and the cylinder of radius 0.2.
            empty = k2test::read_pixel(50, 95);
            flush_and_swap(view);
            close_view_window(view);
        });
    EXPECT_NE(geometry.hub_list, 0u);
    EXPECT_NE(geometry.nacelle_list, 0u);
    // Only a difference from the background is asked for, since the exact shade depends on the
    // lighting.
    EXPECT_NE(hub, view_window_background);
    EXPECT_NE(cylinder, view_window_background);
    EXPECT_EQ(empty, view_window_background);
}

TEST(view_window_test, keys_act_on_the_typed_character_and_arrows_on_their_codes) {
    K2_REQUIRE_DISPLAY();
    turbine_view_state view = small_view();
    view.forces_available = false;
    int frames = 0;
    k2test::run_view(view, nullptr, [&]() {
        view_window* window = view.window_handle;
        if (++frames == 1) {
            send_key(window, Qt::Key_X, Qt::NoModifier, "x");          // lower case: nothing
            EXPECT_FALSE(view.tilt_rotating);
            send_key(window, Qt::Key_X, Qt::ShiftModifier, "X");
            EXPECT_TRUE(view.tilt_rotating);
            send_key(window, Qt::Key_Up, Qt::NoModifier, "");
            EXPECT_TRUE(view.moving_up);
            send_key(window, Qt::Key_F, Qt::ShiftModifier, "F");        // not registered here
            EXPECT_FALSE(view.show_force_lines);
            // If this character reached the binding for code 38, Key_up would run a second time
            // and stop the move, so moving_up would turn false.
            send_key(window, Qt::Key_Ampersand, Qt::ShiftModifier, "&"); // code 38 is the arrow's, not a character's
            EXPECT_TRUE(view.moving_up);
            // Escape closes the window during the first frame. The idle routine must not be called
            // again, which the count after the loop confirms.
            send_key(window, Qt::Key_Escape, Qt::NoModifier, "");
        }
    });
    EXPECT_EQ(frames, 1);
}

TEST(view_window_test, escape_ends_the_view_only_and_a_second_view_opens_cleanly) {
    K2_REQUIRE_DISPLAY();
    turbine_view_state view = small_view();
    // Both rounds use the same state object, so closing the first view has to leave it fit for
    // opening another.
    for (int round = 0; round < 2; ++round) {
        int frames = 0;
        EXPECT_TRUE(k2test::run_view(view, nullptr, [&]() {
            projection(view, blade_view_frames{});
            flush_and_swap(view);
            if (++frames == 3) send_key(view.window_handle, Qt::Key_Escape, Qt::NoModifier, "");
        }));
        EXPECT_EQ(frames, 3) << "round " << round;
        // The main loop goes on: a queued call runs.
        bool ran = false;
        QTimer::singleShot(0, [&ran]() { ran = true; });
        // The number of passes is limited, so a queued call that never runs fails the check
        // instead of hanging the test.
        for (int k = 0; k < 100 && !ran; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(ran) << "round " << round;
    }
}

TEST(view_window_test, a_resize_to_height_0_stores_height_1) {
    K2_REQUIRE_DISPLAY();
    turbine_view_state view = small_view();
    GLint viewport[4] = {};
    k2test::run_view(view, nullptr, [&]() {
        // Called directly, so the height 0 arrives whatever sizes the window system would allow.
        // The projection divides the longer side by the shorter, and a stored 0 would become the
        // divisor.
        ReshapeFunction(view, 120, 0);
        glGetIntegerv(GL_VIEWPORT, viewport);
        close_view_window(view);
    });
    EXPECT_EQ(view.window_width, 120);
    EXPECT_EQ(view.window_height, 1);
    EXPECT_EQ(viewport[2], 120);
    EXPECT_EQ(viewport[3], 1);
    EXPECT_TRUE(view.projection_dirty);
}

// Needs no display: the window handle stays null throughout, and each call has to cope with that.
TEST(view_window_test, without_a_window_the_loop_returns_at_once) {
    turbine_view_state view = small_view();
    bool called = false;
    animation_loop(view, [&called]() { called = true; });
    EXPECT_FALSE(called);
    light_shading(view);
    close_view_window(view);
    EXPECT_EQ(view.window_handle, nullptr);

    // The static geometry: rings without a window, but no display lists.
    computation::linear_model model;
    model.substructure(1).nbodies = 1;
    computation::body_nodes_type table;
    table.nnodes = 2;
    table.node.resize(2);
    for (computation::node_type& node : table.node) {
        node.thickness = 1.0;
        node.width = 2.0;
    }
    model.substructure(1).node_table = {table};
    turbine_geometry geometry;
    // The rings are allocated before initiate_turbine, which fills them even without a window.
    allocate_turbine(geometry, 32, model);
    initiate_turbine(view, geometry, model, 1.0, 0.5);
    EXPECT_EQ(geometry.hub_list, 0u);
    // Index 3 * 31 is the first coordinate of the 32nd and last point of the ring.
    EXPECT_NEAR(std::abs(geometry.substructure[0][0].station_ring(2, 32)[3 * 31]), 1.0f, 1e-5f);   // back at pi: (-1, 0)
}

}  // namespace
}  // namespace application
