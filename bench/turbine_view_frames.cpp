// The turbine view's frame rate on the example turbine: a mode animation in a
// real window of the view's default size, 640 x 912 (target at least 30
// frames per second), and the geometry of one frame without OpenGL (the
// frame displacements of the mode, every body's rings and normals, the force
// lines), which is the part of a frame the program computes itself.
//
// The window benchmark needs an X display (run under xvfb-run with a screen
// of at least 640 x 912, e.g. xvfb-run -a -s "-screen 0 1280x1024x24"); it
// skips without one.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>

#include "application/view/animate_mode.hpp"
#include "application/view/turbine_drawing.hpp"
#include "application/view/view_window.hpp"
#include "example_translation.hpp"

namespace {

// Counts what a frame would hand to OpenGL.
class counting_target final : public application::drawing_target, public application::vertex_sink {
public:
    void load_modelview(const application::gl_matrix&) override {}
    application::vertex_sink& surfaces() override { return *this; }
    void line(const Eigen::Vector3f&, const Eigen::Vector3f&, const application::colour3&) override { ++lines; }
    void call_list(unsigned) override {}
    void blending(bool) override {}
    void begin_strip() override {}
    void colour(float, float, float, float) override {}
    void normal(const float*) override {}
    void texture_coordinate(float, float) override {}
    void vertex(const float*) override { ++vertices; }
    void end_strip() override {}
    void texture(bool) override {}
    long vertices = 0;
    long lines = 0;
};

const k2bench::example_translation& example() {
    static const k2bench::example_translation translated;
    return translated;
}

// A mode that moves every DOF, with forces on every section.
void fill_mode(application::mode_animation_state& animation, const computation::linear_model& model) {
    animation.mode_re.assign(static_cast<std::size_t>(model.dimensions.ndofs), 0.0f);
    animation.mode_im.assign(static_cast<std::size_t>(model.dimensions.ndofs), 0.0f);
    for (std::size_t i = 0; i < animation.mode_re.size(); ++i) {
        animation.mode_re[i] = 0.002f * static_cast<float>(i % 7);
        animation.mode_im[i] = 0.001f * static_cast<float>(i % 5);
    }
    animation.force_re.assign(static_cast<std::size_t>(model.dimensions.naeroforces), 0.5f);
    animation.force_im.assign(static_cast<std::size_t>(model.dimensions.naeroforces), 0.25f);
    animation.omega_mode = 2.0f;
    animation.show_forces = true;
    animation.drawn_state = 1;
}

void frame_geometry(benchmark::State& state) {
    const computation::linear_model& model = *example().linear;
    application::turbine_view_state view;
    application::mode_animation_state animation;
    fill_mode(animation, model);
    view.frames_per_cycle = 512;
    view.rotor_speed = 1.27f;
    application::start_view(view, animation, model, false);
    view.show_force_lines = true;
    view.forces_available = true;
    view.force_scale = 1.0f;
    application::turbine_geometry geometry;
    application::allocate_turbine(geometry, view.ring_points, model);
    application::initiate_station_rings(geometry, model);
    counting_target target;
    for (auto _ : state) {
        application::mode_frame(view, animation, geometry);
        application::draw_turbine(target, view, geometry, model, animation.drawn_state);
    }
    state.counters["vertices_per_frame"] =
        static_cast<double>(target.vertices) / static_cast<double>(std::max<long long>(state.iterations(), 1));
}
BENCHMARK(frame_geometry)->Unit(benchmark::kMicrosecond);

void window_frames(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    static int argc = 1;
    static char name[] = "bench_turbine_view_frames";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;

    const computation::linear_model& model = *example().linear;
    constexpr int frames = 300;
    double seconds = 0.0;
    for (auto _ : state) {
        application::turbine_view_program tv;
        tv.view.window_width = 640;
        tv.view.window_height = 912;
        tv.view.frames_per_cycle = 512;
        tv.view.rotor_speed = 1.27f;
        fill_mode(tv.animation, model);
        tv.animation.idle_routine = application::MODESHAPES_3B;
        tv.view.forces_available = true;
        tv.view.force_scale = 1.0f;
        application::plot_state plot;
        struct quiet_messages final : application::message_port {
            int message_box(const application::message_box_request&) override { return application::id_ok; }
        } messages;
        application::view_inputs in{tv, model, plot, false, messages, {}};
        // Time from the first drawn frame to the last, so opening the window
        // does not count.
        std::chrono::steady_clock::time_point first, last;
        int first_frame = -1;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&]() {
            const int k = tv.view.frame_counter;
            if (first_frame < 0 && k >= 1) {
                first_frame = k;
                first = std::chrono::steady_clock::now();
            }
            if (first_frame >= 0 && k >= first_frame + frames && tv.view.window_handle != nullptr) {
                last = std::chrono::steady_clock::now();
                application::close_view_window(tv.view);
            }
        });
        watch.start();
        application::animateturbine(in);
        watch.stop();
        const int counted = tv.view.frame_counter - first_frame;
        seconds = std::chrono::duration<double>(last - first).count();
        state.SetIterationTime(seconds);
        state.counters["frames_per_second"] = counted / seconds;
    }
}
BENCHMARK(window_frames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
