#pragma once
// The turbine view's window: a top-level QWindow with its own
// compatibility-profile OpenGL context (RGBA, double buffer, 16-bit depth),
// drawn with OpenGL 1.1 calls, steered by the view's keys and driven by its
// own nested event loop.
//
// The view driver calls openwindow, light_shading, the geometry set-up and
// animation_loop; inside the loop the idle routine draws one frame at a time
// with the context current: projection, the drawing, an optional movie frame
// (read from the back buffer before the swap), flush_and_swap. The loop ends
// when the window closes: by the user, by Escape (which closes the view only,
// never the program) or by close_view_window. Sizes are device pixels.
//
// GUI thread only; a QGuiApplication must exist.
#include <QWindow>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "application/shell/ui_ports.hpp"
#include "application/view/turbine_surfaces.hpp"
#include "application/view/turbine_view_state.hpp"
#include "application/view/view_keys.hpp"
#include "application/view/view_projection.hpp"

class QEventLoop;
class QOpenGLContext;
class QTimer;

namespace application {

// The nacelle picture: 512 x 256 pixels of 24 bits, bottom-up rows in blue,
// green, red order (the layout glTexImage2D takes with GL_BGR).
inline constexpr int nacelle_picture_width = 512;
inline constexpr int nacelle_picture_height = 256;
std::vector<std::uint8_t> nacelle_picture();

class view_window : public QWindow {
public:
    explicit view_window(turbine_view_state& view);
    ~view_window() override;

    QOpenGLContext* context() const { return context_.get(); }
    bool make_current();
    // Size of the drawable area in device pixels.
    int device_width() const;
    int device_height() const;

    // Set by animation_loop for one run of the loop.
    std::vector<key_binding> keys;
    std::function<void()> idle;
    QEventLoop* loop = nullptr;
    bool closed = false;
    // What a frame, a key or a resize threw: the window closes, and
    // animation_loop throws it on after the loop, never through Qt's loop.
    std::exception_ptr failure;
    // Runs `step` of an event handler; an exception closes the window and is kept.
    void guarded(const std::function<void()>& step);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend bool openwindow(turbine_view_state& view, message_port& messages);
    void reshape();

    turbine_view_state& view_;
    std::unique_ptr<QOpenGLContext> context_;
};

// Opens the view window with a client area of window_width x window_height
// device pixels, its frame (title bar included) at the top-left of the
// screen's available area, and the window title without its trailing
// blanks; makes its context current and uploads the nacelle picture as the
// 2-D texture (left disabled).
// When the window or its context cannot be made: the box "error initializing
// opengl window" / "error" and false; window_handle stays empty.
bool openwindow(turbine_view_state& view, message_port& messages);

// The fixed lights and materials of the view's context.
void light_shading(turbine_view_state& view);

// First in every frame: clears colour and depth, advances the rotations and
// moves, and loads the projection matrix when a new one is due. Leaves the
// matrix mode on the projection matrix.
void projection(turbine_view_state& view, const blade_view_frames& frames);

// The reshape and expose callback: viewport (0, 0, w, h), h 0 taken as 1.
// GL_INVALID_OPERATION prints "error" and keeps the stored size; otherwise
// the size is stored and the projection marked for a rebuild.
void ReshapeFunction(turbine_view_state& view, int width, int height);

// Last in every frame: glFlush and the buffer swap.
void flush_and_swap(turbine_view_state& view);

// Registers the keys (F only with forces_available) and the idle routine,
// calls the reshape callback with the client size, runs the nested loop until
// the window closes, then releases the window and its context (the display
// lists and the texture go with it). Returns at once without a window. What
// a frame, key or resize threw is thrown from here once the window is gone.
void animation_loop(turbine_view_state& view, std::function<void()> idle);

// The close request: closes the view window, which ends animation_loop.
void close_view_window(turbine_view_state& view);

// The static geometry of a view, after openwindow and light_shading: the
// station rings of every node, and the hub and nacelle lists compiled into
// the view's context, scaled by the hub distance and placed by the nacelle
// extent and the shaft direction of the model. Without a window only the
// rings are made.
void initiate_turbine(turbine_view_state& view, turbine_geometry& geometry, const computation::linear_model& model,
                      double hub_distance, double nacelle_extent);

// Compiles the hub and nacelle display lists into the current context, scaled
// by the hub distance and placed by the nacelle extent and the shaft
// direction.
void compile_display_lists(turbine_geometry& geometry, double hub_distance, double nacelle_extent,
                           bool shaft_axis_negative_y);

// Passes the surface routines' drawing to OpenGL.
class gl_vertex_sink final : public vertex_sink {
public:
    void begin_strip() override;
    void colour(float red, float green, float blue, float alpha) override;
    void normal(const float* n) override;
    void texture_coordinate(float s, float t) override;
    void vertex(const float* p) override;
    void end_strip() override;
    void texture(bool enabled) override;
};

}  // namespace application
