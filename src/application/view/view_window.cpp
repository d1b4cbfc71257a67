/*
 * Runs the OpenGL window of the turbine view from creation to deletion. openwindow makes the
 * window and context and leaves the raw pointer in view.window_handle; light_shading and
 * initiate_turbine then set up that context, and animation_loop drives the frames and finally
 * deletes the window. Qt events and frames reach the shared turbine_view_state through
 * view_window::guarded, which keeps the first exception and closes the window, so that
 * animation_loop can throw it once Qt's loop has ended. Closing by any route arrives in
 * view_window::event, which ends the loop.
 */
#include "application/view/view_window.hpp"

#include <GL/gl.h>

#include <QEventLoop>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QOpenGLContext>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTimer>

#include <cmath>
#include <cstring>

#include "computation/model/linear_model.hpp"
#include "numerics/log.hpp"
#include "numerics/text.hpp"

namespace application {

namespace {

constexpr GLfloat light_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
constexpr GLfloat light_diffuse[4] = {0.1f, 0.1f, 0.1f, 1.0f};
// Directional, fixed relative to the viewer (given with an identity modelview).
constexpr GLfloat light_position[4] = {1.0f, -10.0f, 10.0f, 0.0f};
constexpr GLfloat global_ambient[4] = {0.6f, 0.6f, 0.6f, 1.0f};
constexpr GLfloat material_shininess = 0.1f;
constexpr GLfloat material_specular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
// While GL_COLOR_MATERIAL is enabled, the current colour replaces this ambient value and the
// diffuse one below; the specular colour and shininess stay in force.
constexpr GLfloat material_ambient[4] = {0.7f, 0.7f, 0.7f, 1.0f};
constexpr GLfloat material_diffuse[4] = {0.2f, 0.2f, 0.2f, 1.0f};

}  // namespace

std::vector<std::uint8_t> nacelle_picture() {
    // The program's own emblem: a three-bladed rotor on a hub before a sky
    // gradient, with the name band along the bottom.
    QImage image(nacelle_picture_width, nacelle_picture_height, QImage::Format_RGB888);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, nacelle_picture_height);
        sky.setColorAt(0.0, QColor(160, 190, 225));
        sky.setColorAt(1.0, QColor(225, 232, 240));
        painter.fillRect(image.rect(), sky);
        painter.fillRect(QRect(0, 200, nacelle_picture_width, 56), QColor(40, 70, 110));
        painter.fillRect(QRect(0, 196, nacelle_picture_width, 4), QColor(200, 60, 40));
        const QPointF hub(128.0, 100.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(245, 245, 245));
        for (int blade = 0; blade < 3; ++blade) {
            // The blades point at 90, 210 and 330 degrees. Image y grows downwards, hence the
            // minus sign on the sine: the first blade points up, with its tip at (128, 12).
            const double a = (90.0 + 120.0 * blade) * M_PI / 180.0;
            const QPointF along(std::cos(a), -std::sin(a));
            const QPointF across(-along.y(), along.x());
            QPainterPath path;
            path.moveTo(hub + across * 9.0);
            path.lineTo(hub + along * 85.0 + across * 3.0);
            path.lineTo(hub + along * 88.0);
            path.lineTo(hub - across * 7.0 + along * 20.0);
            path.closeSubpath();
            painter.drawPath(path);
        }
        painter.setBrush(QColor(90, 90, 100));
        painter.drawEllipse(hub, 12.0, 12.0);
        painter.setBrush(QColor(255, 255, 255));
        for (int k = 0; k < 6; ++k) {
            painter.drawRect(QRectF(250.0 + 40.0 * k, 222.0, 24.0, 10.0));
        }
    }
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    // A row has 1536 bytes. That is a multiple of 4, so the tightly packed rows also fit the
    // unpack alignment of 4 set in openwindow; another width could need padding.
    const std::size_t row = 3 * static_cast<std::size_t>(nacelle_picture_width);
    std::vector<std::uint8_t> pixels(row * nacelle_picture_height);
    for (int r = 0; r < nacelle_picture_height; ++r) {
        // bottom-up rows
        std::memcpy(pixels.data() + row * r, bgr.constScanLine(nacelle_picture_height - 1 - r), row);
    }
    return pixels;
}

// ---------------------------------------------------------------------------

view_window::view_window(turbine_view_state& view) : view_(view) { setSurfaceType(QSurface::OpenGLSurface); }

view_window::~view_window() {
    // The context is released only if it is the current one, so another window's context stays
    // current.
    if (context_ && QOpenGLContext::currentContext() == context_.get()) context_->doneCurrent();
    context_.reset();
}

bool view_window::make_current() { return context_ && context_->makeCurrent(this); }

// Qt gives logical pixels while OpenGL works in device pixels: a width of 801 at ratio 1.5 is
// 1201.5 and rounds to 1202.
int view_window::device_width() const { return static_cast<int>(std::lround(width() * devicePixelRatio())); }

int view_window::device_height() const { return static_cast<int>(std::lround(height() * devicePixelRatio())); }

bool view_window::event(QEvent* e) {
    // The base class goes first, because its close handler may still refuse the close; only an
    // accepted one ends the loop.
    const bool handled = QWindow::event(e);
    if (e->type() == QEvent::Close && e->isAccepted()) {
        // The flag also covers a close before the loop runs, when there is nothing to quit yet;
        // animation_loop reads it before it starts the loop.
        closed = true;
        if (loop != nullptr) loop->quit();
    }
    return handled;
}

void view_window::guarded(const std::function<void()>& step) {
    // After the first failure no further step runs, so a later exception cannot replace the one
    // kept.
    if (failure) return;
    try {
        step();
    } catch (...) {
        failure = std::current_exception();
        close();
    }
}

void view_window::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Escape closes the view, never the program.
        close();
        return;
    }
    int code = 0;
    // Arrows are taken from the key, not from the text. Their codes 38 and 40 are also the
    // characters & and (, which the filter below drops, so typing those does not move the view.
    if (e->key() == Qt::Key_Up) {
        code = key_code_up;
    } else if (e->key() == Qt::Key_Down) {
        code = key_code_down;
    } else {
        // Letters and digits act on the character typed: a lower-case letter
        // has another code than the upper-case one the view registers.
        const QString text = e->text();
        if (text.size() == 1) {
            const QChar c = text.at(0);
            // Lower-case letters pass the filter but keep their own code: A gives 65, a gives 97.
            if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
                code = c.unicode();
            }
        }
    }
    if (code != 0) guarded([this, code] { dispatch_view_key(keys, code, view_); });
}

void view_window::exposeEvent(QExposeEvent*) {
    // Qt also sends this event when the window becomes hidden; then there is nothing to reshape.
    if (isExposed()) reshape();
}

void view_window::resizeEvent(QResizeEvent*) { reshape(); }

void view_window::reshape() {
    guarded([this] {
        // Events can arrive before openwindow has made the context. make_current then returns
        // false and the size is left alone.
        if (make_current()) ReshapeFunction(view_, device_width(), device_height());
    });
}

// ---------------------------------------------------------------------------

bool openwindow(turbine_view_state& view, message_port& messages) {
    // The pointer owns the window until release() at the end, so a failure on the way destroys it.
    auto window = std::make_unique<view_window>(view);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // Display lists, glBegin and the fixed lights used here do not exist in a core profile. The
    // format has to be set before create().
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(16);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    window->setFormat(format);
    window->setTitle(QString::fromStdString(std::string(numerics::trim_trailing_blanks(view.window_title))));
    const QScreen* screen = window->screen();
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    // The stored size is in device pixels but resize takes logical ones: 1024 at ratio 1.5 becomes
    // 683.
    window->resize(static_cast<int>(std::lround(view.window_width / ratio)),
                   static_cast<int>(std::lround(view.window_height / ratio)));
    // The frame, title bar included, starts at the top-left of the screen's
    // free area, so the window manager's title bar can move and close the
    // view; the client area keeps the asked size below and right of it.
    if (screen != nullptr) window->setFramePosition(screen->availableGeometry().topLeft());

    window->create();
    window->context_ = std::make_unique<QOpenGLContext>();
    window->context_->setFormat(window->requestedFormat());
    bool made = window->handle() != nullptr && window->context_->create();
    if (made) {
        window->show();
        made = window->make_current();
    }
    if (!made) {
        // The half-made window goes first, so it is not left on the screen behind the message box.
        window.reset();
        message_box_request box;
        box.text = "error initializing opengl window";
        box.caption = "error";
        box.icon = message_icon::none;
        box.buttons = message_buttons::ok;
        box.owned_by_main_window = false;
        messages.message_box(box);
        return false;
    }

    // The nacelle picture, uploaded once per window into the default texture
    // object; the nacelle list enables texturing for its two long sides.
    const std::vector<std::uint8_t> picture = nacelle_picture();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Only level 0 is uploaded. The default minifying filter wants mipmaps, and without them the
    // texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, nacelle_picture_width, nacelle_picture_height, 0, GL_BGR, GL_UNSIGNED_BYTE,
                 picture.data());
    // Ownership passes to the view state as a raw pointer; animation_loop deletes it. The window
    // refers back to view, which must outlive it.
    view.window_handle = window.release();
    return true;
}

void light_shading(turbine_view_state& view) {
    if (view.window_handle == nullptr || !view.window_handle->make_current()) return;
    glShadeModel(GL_SMOOTH);
    // Clockwise triangles are the front here, the reverse of OpenGL's default. With culling on, a
    // surface wound the other way disappears.
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glMatrixMode(GL_MODELVIEW);
    // glLightfv transforms the position by the modelview matrix current at the call, so the
    // identity must be loaded before it.
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    glEnable(GL_LIGHT0);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
    glMaterialfv(GL_FRONT, GL_SHININESS, &material_shininess);
    glMaterialfv(GL_FRONT, GL_SPECULAR, material_specular);
    glMaterialfv(GL_FRONT, GL_AMBIENT, material_ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material_diffuse);
    // The mode is chosen before the enable, since enabling at once copies the current colour into
    // the material. With lighting on, the colours sent by gl_vertex_sink show only through this
    // tracking.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
    glEnable(GL_LIGHTING);
    // Only sets the blend factors; blending itself is not enabled here.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void projection(turbine_view_state& view, const blade_view_frames& frames) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl_matrix matrix{};
    glMatrixMode(GL_PROJECTION);
    // The matrix is all zeros until projection_step fills it, so it is loaded only on true;
    // otherwise OpenGL keeps the one from an earlier frame.
    if (projection_step(view, frames, matrix)) glLoadMatrixf(matrix.data());
}

// Needs a current context. The height of at least 1 also keeps aspect_factor from dividing by zero
// for a flat, wide window.
void ReshapeFunction(turbine_view_state& view, int width, int height) {
    if (height == 0) height = 1;
    // Clears errors left by earlier calls, so the test below reports on glViewport alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glViewport(0, 0, width, height);
    if (glGetError() == GL_INVALID_OPERATION) {
        numerics::console("error");
        return;
    }
    view.window_width = width;
    view.window_height = height;
    view.projection_dirty = true;
}

void flush_and_swap(turbine_view_state& view) {
    glFlush();
    view_window* window = view.window_handle;
    // The back buffer is swapped only while the window is exposed; Qt does not define the result
    // otherwise.
    if (window != nullptr && window->context() != nullptr && window->isExposed()) {
        window->context()->swapBuffers(window);
    }
}

void animation_loop(turbine_view_state& view, std::function<void()> idle) {
    view_window* window = view.window_handle;
    if (window == nullptr) return;
    // The table is built once per run, so a later change of forces_available does not add or
    // remove F.
    window->keys = view_key_table(view.forces_available);
    window->idle = std::move(idle);
    // The reshape callback as expose callback, then as reshape callback.
    window->guarded([&view, window] {
        if (window->make_current()) {
            ReshapeFunction(view, window->device_width(), window->device_height());
            ReshapeFunction(view, window->device_width(), window->device_height());
        }
    });

    // One frame whenever the loop has handled what was waiting.
    QEventLoop loop;
    QTimer frames;
    // An interval of 0 fires each time the event queue has been worked through, so keys and
    // resizes are handled between frames.
    frames.setInterval(0);
    QObject::connect(&frames, &QTimer::timeout, [window]() {
        // A tick can still come after the close or while the window is hidden; it must not draw.
        if (window->closed || !window->isExposed() || !window->idle) return;
        window->guarded([window] {
            if (window->make_current()) window->idle();
        });
    });
    window->loop = &loop;
    // Without this test a window that has already closed, for example because the first reshape
    // threw, would leave exec() waiting for a quit that has already passed.
    if (!window->closed && window->isVisible()) {
        frames.start();
        loop.exec();
    }
    frames.stop();
    // The loop is a local object; the window must not keep its address while it is being deleted.
    window->loop = nullptr;

    // Close the window layer: window, context, display lists and texture go.
    view.window_handle = nullptr;
    // Copied out because the member dies with the window. The rethrow comes last, so the window is
    // gone and the handle empty even when an exception leaves.
    const std::exception_ptr failure = window->failure;
    delete window;
    if (failure) std::rethrow_exception(failure);
}

void close_view_window(turbine_view_state& view) {
    // Only asks for the close; the window is deleted later, in animation_loop.
    if (view.window_handle != nullptr) view.window_handle->close();
}

void initiate_turbine(turbine_view_state& view, turbine_geometry& geometry, const computation::linear_model& model,
                      double hub_distance, double nacelle_extent) {
    // The rings need no context and are made first, so they exist even when the return below is
    // taken.
    initiate_station_rings(geometry, model);
    if (view.window_handle == nullptr || !view.window_handle->make_current()) return;
    compile_display_lists(geometry, hub_distance, nacelle_extent, computation::is_true(model.shaft_axis_negative_y));
}

// Needs a current context. With GL_COMPILE the sink's calls are recorded and not drawn, including
// its texture switches, so they take effect each time the list is called. Both list numbers are
// kept in geometry for the drawing.
void compile_display_lists(turbine_geometry& geometry, double hub_distance, double nacelle_extent,
                           bool shaft_axis_negative_y) {
    gl_vertex_sink sink;
    const std::vector<float> unit_ring = ring_template(geometry.ring_points);
    geometry.hub_list = glGenLists(1);
    glNewList(geometry.hub_list, GL_COMPILE);
    hub_surface(sink, geometry.ring_points, unit_ring, hub_distance);
    glEndList();
    geometry.nacelle_list = glGenLists(1);
    glNewList(geometry.nacelle_list, GL_COMPILE);
    nacelle_surface(sink, hub_distance, nacelle_extent, shaft_axis_negative_y);
    glEndList();
}

// OpenGL attaches the current colour, normal and texture coordinate to a vertex when it is sent,
// so those calls must come before vertex.
void gl_vertex_sink::begin_strip() { glBegin(GL_TRIANGLE_STRIP); }
void gl_vertex_sink::colour(float red, float green, float blue, float alpha) { glColor4f(red, green, blue, alpha); }
void gl_vertex_sink::normal(const float* n) { glNormal3fv(n); }
void gl_vertex_sink::texture_coordinate(float s, float t) { glTexCoord2f(s, t); }
void gl_vertex_sink::vertex(const float* p) { glVertex3fv(p); }
void gl_vertex_sink::end_strip() { glEnd(); }
// Must be called outside begin_strip and end_strip: glEnable and glDisable are errors between
// glBegin and glEnd.
void gl_vertex_sink::texture(bool enabled) {
    if (enabled) {
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

}  // namespace application
