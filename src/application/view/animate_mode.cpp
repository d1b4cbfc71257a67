/*
 * Shows the turbine in a 3D window, at rest with its section loads or vibrating in one computed
 * mode, and records movies of whole sets of modes. An entry checks the plot state, a prepare
 * routine copies shapes, title and scales into the shared animation and view state, and the driver
 * then stays in the window loop until the view ends. Each pass of the loop runs one idle routine,
 * which computes the frame vectors, draws them and swaps the buffers. Preparation must come first,
 * because the time base and the idle routine are taken from it. The batches call the same entries
 * once per mode.
 */
#include "application/view/animate_mode.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "application/shell/program.hpp"
#include "application/shell/program_state.hpp"
#include "application/view/avi_recorder.hpp"
#include "application/view/node_positions.hpp"
#include "application/view/turbine_drawing.hpp"
#include "application/view/view_window.hpp"
#include "computation/analysis/result_stores.hpp"
#include "computation/model/linear_model.hpp"
#include "computation/model/operational_point_table.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/text.hpp"

namespace application {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr std::size_t title_length = 220;
// Frames given to one vibration period in a single structural view: the time base is C omega / 2
// pi, so the phase reaches 2 pi at about frame C.
constexpr std::int32_t structural_frames = 1024;
constexpr std::int32_t aeroelastic_frames = 512;
// In a batch with a turning rotor this counts frames per revolution, not per vibration, so the
// movies of a set come out about equally long.
constexpr std::int32_t batch_frames = 180;
constexpr std::int32_t recording_frame_cap = 720;
constexpr const char* structural_stem = "structural_turbine_mode_";
constexpr const char* aeroelastic_stem = "aeroelastic_turbine_mode_";

double rpm(double rotor_speed) { return rotor_speed * 30.0 / std::numbers::pi; }
// The sign is turned as well as the unit: a stored pitch of -0.0349 rad is shown as 2.00 deg.
double pitch_degrees(double pitch) { return -pitch * 180.0 / std::numbers::pi; }

std::string limited(std::string title) {
    if (title.size() > title_length) title.resize(title_length);
    return title;
}

// The mode's angular frequency, never below the rotor speed nor 0.01 rad/s.
float mode_frequency(double frequency, double rotor_speed) {
    // For example 0.5 Hz gives 3.14 rad/s, while a 0 Hz mode on a standing rotor gets 0.01. The
    // floor keeps the vibration period 2 pi / omega finite in recording_stops.
    return static_cast<float>(std::max({two_pi * frequency, rotor_speed, 0.01}));
}

// One column of a store's shape matrix as single-precision values, n entries
// (rows the store does not hold are 0).
void copy_column(const Eigen::MatrixXd& shapes, int column, int n, std::vector<float>& out) {
    // Zeroing the n entries first covers both exits: a column outside the matrix leaves a zero
    // shape of full length, and a matrix with too few rows leaves zeros at the end. A negative n
    // counts as 0.
    out.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    if (column < 0 || column >= shapes.cols()) return;
    const int rows = std::min<int>(n, static_cast<int>(shapes.rows()));
    for (int i = 0; i < rows; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(shapes(i, column));
}

void release_shapes(mode_animation_state& animation) {
    animation.mode_re = {};
    animation.mode_im = {};
    animation.force_re = {};
    animation.force_im = {};
}

// The frame vector from a shape: entries the shape does not have are 0.
void fill_frame(std::vector<float>& frame, const std::vector<float>& re, const std::vector<float>& im, float amplitude,
                float c, float s) {
    const std::size_t n = std::min(frame.size(), re.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float imaginary = i < im.size() ? im[i] : 0.0f;
        // This is the real part of (re + i im) times e^(i phase). With amplitude 2, re 3, im 4 and
        // a phase of 90 degrees it gives 2 * (3 * 0 - 4 * 1) = -8.
        frame[i] = amplitude * (re[i] * c - imaginary * s);
    }
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(n), frame.end(), 0.0f);
}

// A scale of 0 draws force lines of no length: the choice for loads that
// give no finite scale (all zero, or none at all).
float finite_scale(double scale) {
    return std::isfinite(scale) && scale > 0.0 ? static_cast<float>(scale) : 0.0f;
}

void node_file_step(view_inputs& in, const char* name) {
    turbine_view_program& tv = in.program;
    if (!tv.node_file_request) return;
    // Cleared before the save, so that one request leads to one attempt, whatever its outcome.
    tv.node_file_request = false;
    // An unwritable file or a state the model no longer holds writes nothing;
    // the view goes on.
    save_global_node_positions(name, in.model, tv.animation.drawn_state, tv.geometry.frame_displacements,
                               tv.view.rotor_azimuth);
}

// Draws what mode_frame or static_frame last put into the geometry, so one of them has to run
// first.
void draw_frame(view_inputs& in, int state) {
    turbine_view_program& tv = in.program;
    projection(tv.view, in.frames);
    gl_drawing_target target;
    if (tv.view.show_coordinate_systems) draw_coordinate_systems(target, tv.view, in.model, state);
    if (tv.view.show_chord_systems) draw_chord_systems(target, tv.view, in.model, state);
    draw_turbine(target, tv.view, tv.geometry, in.model, state);
}

const computation::linear_model* translated(const program_state& state) {
    return state.model && state.model->linear ? state.model->linear.get() : nullptr;
}

// Callers must have tested the model with translated() and had a prepare routine succeed, because
// the linear model is dereferenced here without a check. The inputs may live on this stack frame,
// since animateturbine returns only when the view has ended.
void run_view(program_state& state, turbine_view_program& tv, message_port& messages, bool blade_only) {
    view_inputs in{tv, *state.model->linear, state.plot, blade_only, messages, {}};
    animateturbine(in);
    release_shapes(tv.animation);
}

}  // namespace

// ---------------------------------------------------------------------------
// Titles and names

std::string structural_title(bool blade_only, int mode, double frequency, double damping, double rotor_speed,
                             double pitch) {
    const std::string prefix = blade_only ? "Structural blade mode no. " : "Structural turbine mode no. ";
    // Mode numbers up to 999 fit the I3 field here; the I2 field of the aeroelastic title
    // overflows from 100 on.
    return limited(numerics::format_text(
        "(A,I3,' with ',F6.2,' Hz and ',F7.2,' % at ',F5.1,' rpm and ',F7.2,' deg pitch')",
        {prefix, static_cast<long long>(mode), frequency, damping, rpm(rotor_speed), pitch_degrees(pitch)}));
}

std::string aeroelastic_title(bool blade_only, int mode, double frequency, double damping, double wind_speed,
                              double rotor_speed, double pitch) {
    const std::string prefix = blade_only ? "Aeroelastic blade mode no. " : "Aeroelastic turbine mode no. ";
    return limited(numerics::format_text(
        "(A,I2,' with ',F5.2,' Hz and ',F7.2,' % at ',F5.2,' m/s, ',F5.1,' rpm and ',F7.2,' deg pitch')",
        {prefix, static_cast<long long>(mode), frequency, damping, wind_speed, rpm(rotor_speed),
         pitch_degrees(pitch)}));
}

std::string movie_name(const std::string& stem, int mode) {
    // The number written without blanks: 1 to 99 as the two-character field
    // gives them, larger numbers whole, so that every mode has its own file.
    return stem + std::to_string(mode);
}

// ---------------------------------------------------------------------------
// Set-ups of the entries

bool prepare_structural_mode(const computation::modal_results& results, const computation::linear_model& model,
                             int point, int mode, mode_animation_state& animation, turbine_view_state& view) {
    // Point and mode count from 1, the matrices from 0. The bounds are tested before the first
    // write, so a refusal leaves animation and view as they were.
    if (point < 1 || point > results.point_count || mode < 1 || mode > results.mode_count) return false;
    const std::size_t p = static_cast<std::size_t>(point - 1);
    if (p >= results.modal_shapes_re.size() || p >= results.modal_shapes_im.size() ||
        point > results.modal_points.cols() || results.modal_points.rows() < 3 ||
        mode > results.modal_frequencies.rows() || point > results.modal_frequencies.cols() ||
        mode > results.modal_damping.rows() || point > results.modal_damping.cols()) {
        return false;
    }
    const double frequency = results.modal_frequencies(mode - 1, point - 1);
    const double damping = results.modal_damping(mode - 1, point - 1);
    const double rotor_speed = results.modal_points(0, point - 1);
    const double pitch = results.modal_points(1, point - 1);

    animation.omega_mode = mode_frequency(frequency, rotor_speed);
    animation.show_forces = false;
    view.rotor_speed = static_cast<float>(rotor_speed);
    // Results over wind speed belong to operational points, each drawn on the steady state of the
    // same number; other results are drawn on the reference state.
    animation.drawn_state = results.versus_wind ? point : 0;
    // In a batch record_modes has already set the frame count, which must not be overwritten here.
    if (!animation.video_batch) view.frames_per_cycle = structural_frames;
    const int ndofs = model.dimensions.ndofs;
    copy_column(results.modal_shapes_re[p], mode - 1, ndofs, animation.mode_re);
    copy_column(results.modal_shapes_im[p], mode - 1, ndofs, animation.mode_im);
    animation.force_re = {};
    animation.force_im = {};
    animation.view_title = structural_title(results.blade_only, mode, frequency, damping, rotor_speed, pitch);
    animation.idle_routine = MODESHAPES_3B;
    view.forces_available = false;
    return true;
}

bool prepare_aeroelastic_mode(const computation::stability_results& results,
                              const computation::operational_point_table& points,
                              const computation::linear_model& model, int point, int mode,
                              mode_animation_state& animation, turbine_view_state& view) {
    // The point must exist in the operational-point table as well as in the stability store,
    // because rotor speed, wind speed and pitch are read from the table.
    if (point < 1 || point > results.point_count || point > points.count || point > points.points.cols() ||
        points.points.rows() < 3 || mode < 1 || mode > results.mode_count) {
        return false;
    }
    const std::size_t p = static_cast<std::size_t>(point - 1);
    if (p >= results.stability_shapes_re.size() || p >= results.stability_shapes_im.size() ||
        p >= results.stability_forces_re.size() || p >= results.stability_forces_im.size() ||
        mode > results.stability_frequencies.rows() || point > results.stability_frequencies.cols() ||
        mode > results.stability_damping.rows() || point > results.stability_damping.cols()) {
        return false;
    }
    const double frequency = results.stability_frequencies(mode - 1, point - 1);
    const double damping = results.stability_damping(mode - 1, point - 1);
    const double rotor_speed = points.rotor_speed(point);

    animation.omega_mode = mode_frequency(frequency, rotor_speed);
    animation.show_forces = true;
    view.rotor_speed = static_cast<float>(rotor_speed);
    animation.drawn_state = point;
    if (!animation.video_batch) view.frames_per_cycle = aeroelastic_frames;
    const int ndofs = model.dimensions.ndofs;
    const int nforces = model.dimensions.naeroforces;
    copy_column(results.stability_shapes_re[p], mode - 1, ndofs, animation.mode_re);
    copy_column(results.stability_shapes_im[p], mode - 1, ndofs, animation.mode_im);
    copy_column(results.stability_forces_re[p], mode - 1, nforces, animation.force_re);
    copy_column(results.stability_forces_im[p], mode - 1, nforces, animation.force_im);
    // The peak of a load over one cycle is the modulus of its complex value: re 3 and im 4 count
    // as 5 and give a scale of 0.2. Starting at -1 makes an empty list give the scale -1, which
    // finite_scale turns into 0; loads that are all zero divide to infinity and end at 0 too.
    double largest = -1.0;
    // copy_column gave both parts the same length, so one index serves both.
    for (std::size_t k = 0; k < animation.force_re.size(); ++k) {
        const double re = animation.force_re[k];
        const double im = animation.force_im[k];
        largest = std::max(largest, std::sqrt(re * re + im * im));
    }
    view.force_scale = finite_scale(1.0 / largest);
    animation.view_title = aeroelastic_title(results.blade_only, mode, frequency, damping, points.wind_speed(point),
                                             rotor_speed, points.pitch(point));
    animation.idle_routine = MODESHAPES_3B;
    view.forces_available = true;
    return true;
}

bool prepare_static_view(const computation::linear_model& model, int state, mode_animation_state& animation,
                         turbine_view_state& view) {
    if (state < 0 || state > model.nop || !drawable_state(model, state)) return false;
    const int nforces = std::max(model.dimensions.naeroforces, 0);
    animation.force_re.assign(static_cast<std::size_t>(nforces), 0.0f);
    animation.force_im.assign(static_cast<std::size_t>(nforces), 0.0f);
    animation.mode_re = {};
    animation.mode_im = {};
    // Section loads of the first blade in its section frames: the two force
    // components along the section's first two axes, and the moment.
    const computation::substructure_type& rotor = model.substructure(3);
    if (rotor.nbodies >= 1 && static_cast<std::size_t>(state) < rotor.state.size()) {
        const auto& bodies = rotor.state[static_cast<std::size_t>(state)].aero_points;
        const std::size_t blade = static_cast<std::size_t>(rotor.nbodies - 1);
        if (blade < bodies.size()) {
            const std::vector<computation::aero_point_type>& points = bodies[blade];
            const int n = std::min<int>(model.dimensions.naerosections, static_cast<int>(points.size()));
            // Section i fills entries 3i - 3 to 3i - 1, so section 2 fills 3, 4 and 5. The loop
            // stops before a section whose three values would not all fit, and entries it does not
            // reach keep their 0.
            for (int i = 1; i <= n && 3 * i <= nforces; ++i) {
                const computation::aero_point_type& point = points[static_cast<std::size_t>(i - 1)];
                const std::size_t k = 3 * static_cast<std::size_t>(i);
                animation.force_re[k - 3] = static_cast<float>(point.chord_triad.col(0).dot(point.force));
                animation.force_re[k - 2] = static_cast<float>(point.chord_triad.col(1).dot(point.force));
                animation.force_re[k - 1] = static_cast<float>(point.moment);
            }
        }
    }
    float largest = -1.0f;
    for (const float f : animation.force_re) largest = std::max(largest, std::abs(f));
    // Forces and moments share one scale, which brings the largest absolute value to 3: a maximum
    // of 6000 gives 0.0005.
    view.force_scale = finite_scale(static_cast<double>(3.0f / largest));
    animation.show_forces = true;
    view.forces_available = true;
    view.rotor_speed = 1.0f;
    view.frames_per_cycle = batch_frames;
    animation.view_title = "Turbine model";
    animation.idle_routine = turbine;
    return true;
}

// ---------------------------------------------------------------------------
// Driver

std::int32_t time_base(std::int32_t frames_per_cycle, float rotor_speed, float omega_mode, bool video_batch) {
    const float cycle = static_cast<float>(frames_per_cycle);
    double base = 0.0;
    if (video_batch) {
        // With 180 frames and 1.2 rad/s this is 216 / 2 pi = 34.4, cut to 34 frames per second of
        // model time; one revolution of 5.24 s then takes about 180 frames.
        base = rotor_speed > 0.0f ? static_cast<double>(cycle * rotor_speed) / two_pi : static_cast<double>(cycle) / two_pi;
    } else {
        // With 512 frames and 6 rad/s this is 3072 / 2 pi = 488.9, cut to 488.
        base = static_cast<double>(cycle * omega_mode) / two_pi;
    }
    // The upper bound keeps large values out of the conversion, which is undefined for numbers
    // beyond 32 bits. The floor of 1 below protects mode_frame and recording_stops, which divide
    // by the time base.
    const std::int32_t n = std::isfinite(base) && base < 2.0e9 ? static_cast<std::int32_t>(base) : 1;
    return n < 1 ? 1 : n;
}

// Rotor speed, frames per cycle and omega_mode must already be set by a prepare routine, since the
// time base is computed from them. Zoom, angles, amplitude and the display switches left over from
// an earlier view are replaced by start values.
void start_view(turbine_view_state& view, const mode_animation_state& animation,
                const computation::linear_model& model, bool blade_only) {
    // Adds up the element lengths over the bodies of one substructure. Both the stored counts and
    // the real vector sizes limit the loops, so a partly filled body is summed as far as it goes.
    const auto sum_of_lengths = [&model](int s) {
        float sum = 0.0f;
        const computation::substructure_type& sub = model.substructure(s);
        for (int b = 0; b < sub.nbodies && static_cast<std::size_t>(b) < sub.body.size(); ++b) {
            const computation::body_type& body = sub.body[static_cast<std::size_t>(b)];
            for (int e = 0; e < body.nelem && static_cast<std::size_t>(e) < body.element.size(); ++e) {
                sum += static_cast<float>(body.element[static_cast<std::size_t>(e)].length);
            }
        }
        return sum;
    };
    view.blade_length = sum_of_lengths(3);
    view.tower_height = sum_of_lengths(1);

    view.tilt_rotating = false;
    view.yaw_rotating = false;
    view.moving_up = false;
    view.moving_down = false;
    // A batch records from its first frame on.
    view.recording = animation.video_batch;
    view.mode_amplitude = start_mode_amplitude;
    view.vertical_offset = start_vertical_offset;
    view.blade_view = blade_only;
    view.zoom = blade_only ? blade_view_zoom : turbine_view_zoom;
    view.tilt_angle = blade_only ? 0.0f : turbine_view_tilt;
    view.yaw_angle = blade_only ? 0.0f : turbine_view_yaw;
    view.tilt_step = 0.1f;
    view.yaw_step = 0.1f;
    view.vertical_step = 0.001f;
    view.projection_dirty = true;

    view.time_base = time_base(view.frames_per_cycle, view.rotor_speed, animation.omega_mode, animation.video_batch);
    view.frame_counter = 0;
    view.rotor_azimuth = 0.0;
    view.show_coordinate_systems = false;
    view.show_chord_systems = false;
    view.show_nacelle = true;
    view.transparent_view = false;
    // animateturbine hands this number to allocate_turbine, so it has to be set before the
    // geometry is allocated.
    view.ring_points = 32;
}

void mode_frame(turbine_view_state& view, const mode_animation_state& animation, turbine_geometry& geometry) {
    // Counting up first makes the first frame k = 1, so a view does not begin at t = 0. With a
    // time base of 34, frame 17 stands for t = 0.5 s.
    view.frame_counter += 1;
    const float t = static_cast<float>(view.frame_counter) / static_cast<float>(view.time_base);
    double psi = static_cast<double>(view.rotor_speed * t);
    if (psi > two_pi) psi -= two_pi;   // once: after two revolutions it keeps growing
    view.rotor_azimuth = psi;
    const float phase = animation.omega_mode * t;
    const float c = std::cos(phase);
    const float s = std::sin(phase);
    fill_frame(geometry.frame_displacements, animation.mode_re, animation.mode_im, view.mode_amplitude, c, s);
    // Structural modes carry no forces and leave the force vector untouched.
    if (animation.show_forces) {
        fill_frame(geometry.frame_forces, animation.force_re, animation.force_im, view.mode_amplitude, c, s);
    }
}

void static_frame(turbine_view_state& view, const mode_animation_state& animation, turbine_geometry& geometry) {
    view.rotor_azimuth = 0.0;
    std::fill(geometry.frame_displacements.begin(), geometry.frame_displacements.end(), 0.0f);
    if (animation.show_forces) {
        // Cosine 1 and sine 0 reduce the formula to amplitude times load. Refilling the vector in
        // each frame lets the current mode_amplitude take effect.
        fill_frame(geometry.frame_forces, animation.force_re, {}, view.mode_amplitude, 1.0f, 0.0f);
    }
}

bool recording_stops(const turbine_view_state& view, const mode_animation_state& animation, int added_frame) {
    if (added_frame == -1) return true;
    // The cap matters for slow modes on a standing rotor: at 0.01 rad/s one period lasts 628 s,
    // which at 28 frames per second would need about 17,600 frames.
    if (view.frame_counter >= recording_frame_cap) return true;
    const double t = static_cast<double>(static_cast<float>(view.frame_counter) / static_cast<float>(view.time_base));
    const double vibration = two_pi / static_cast<double>(animation.omega_mode);
    // For a turning rotor the revolution decides, because mode_frequency does not go below the
    // rotor speed. At 1.2 rad/s the period is 5.236 s; with a time base of 34, frame 178 stands at
    // 5.235 s and frame 179 is the last one.
    const double period =
        view.rotor_speed != 0.0f ? std::max(vibration, two_pi / static_cast<double>(view.rotor_speed)) : vibration;
    return t >= period;
}

void animateturbine(view_inputs& in) {
    turbine_view_program& tv = in.program;
    turbine_view_state& view = tv.view;
    mode_animation_state& animation = tv.animation;
    // Comes before the allocation and the window, which both use values set here.
    start_view(view, animation, in.model, in.blade_only);
    tv.node_file_request = false;
    allocate_turbine(tv.geometry, view.ring_points, in.model);
    view.window_title = animation.view_title;

    if (!openwindow(view, in.messages)) {
        // No window: the view ends at once (a batch goes on with its next mode).
        deallocate_turbine(tv.geometry);
        return;
    }
    // Raised only once the window exists, so a failed opening does not block the entries.
    in.plot.view_open = true;
    // Whatever the view throws, it ends closed: its geometry freed, a movie
    // being made closed, the commands it refused open again.
    struct view_closer {
        view_inputs& in;
        ~view_closer() {
            turbine_view_state& view = in.program.view;
            // The view owns its window object; clearing the pointer keeps later code from using
            // the deleted one.
            if (view.window_handle != nullptr) {
                delete view.window_handle;
                view.window_handle = nullptr;
            }
            deallocate_turbine(in.program.geometry);
            in.plot.view_open = false;
            // The flag is still up here only if the view ended before its recording did.
            // MODESHAPES_3B lowers it when it closes the movie itself, so the movie is not closed
            // twice.
            if (view.recording) avi_close_movie(view.movie);
        }
    } closer{in};
    light_shading(view);
    initiate_turbine(view, tv.geometry, in.model, in.model.hub_distance, in.model.nacelle_extent);
    if (animation.video_batch) {
        // A movie that cannot be made fails at its first frame, which ends the recording.
        const std::string name(numerics::trim_trailing_blanks(animation.movie_name));
        // The height goes before the width in this call.
        avi_create_movie(view.movie, name, "CVID", 30, view.window_height, view.window_width);
    }
    in.frames = blade_view_frames_of(in.model);
    // Without a routine from a prepare step the static view is shown. The pointer is copied, so
    // the loop keeps this routine for the whole view.
    const idle_procedure idle = animation.idle_routine != nullptr ? animation.idle_routine : turbine;
    // The blade view aims at the blade of the state the idle routine draws.
    const int drawn = animation.idle_routine != nullptr ? animation.drawn_state : in.plot.selected_point;
    in.frames.aim = blade_aim_of(view, tv.geometry, in.model, drawn);
    animation_loop(view, [&in, idle]() { idle(in); });
}

void MODESHAPES_3B(view_inputs& in) {
    turbine_view_program& tv = in.program;
    turbine_view_state& view = tv.view;
    mode_frame(view, tv.animation, tv.geometry);
    draw_frame(in, tv.animation.drawn_state);
    bool closing = false;
    if (view.recording) {
        // The frame goes to the recorder after drawing and before the swap, because a swap can
        // leave the back buffer with undefined content.
        const int added = avi_add_frame(view.movie);
        if (recording_stops(view, tv.animation, added)) {
            avi_close_movie(view.movie);
            view.recording = false;
            // Only a batch closes its window when the recording ends, which lets the next mode
            // start; a single view keeps animating. The request waits in a flag so that this last
            // frame is still shown.
            closing = tv.animation.video_batch;
        }
    }
    flush_and_swap(view);
    node_file_step(in, mode_node_file_name);
    // The close request ends the window loop instead of another frame.
    if (closing) close_view_window(view);
}

void turbine(view_inputs& in) {
    turbine_view_program& tv = in.program;
    static_frame(tv.view, tv.animation, tv.geometry);
    draw_frame(in, in.plot.selected_point);
    flush_and_swap(tv.view);
    node_file_step(in, static_node_file_name);
}

// ---------------------------------------------------------------------------
// Entries

void show_turbine(program_state& state, turbine_view_program& tv, message_port& messages) {
    const computation::linear_model* model = translated(state);
    // The entries share one view, geometry and animation state, so a second view started during
    // the first one's window loop would overwrite what is being drawn.
    if (state.plot.view_open || model == nullptr) return;
    if (!prepare_static_view(*model, state.plot.selected_point, tv.animation, tv.view)) return;
    // The static view shows a steady state and no stored mode results, so the blade flag comes
    // from the current run.
    run_view(state, tv, messages, state.run.blade_only);
}

void animatemode(program_state& state, turbine_view_program& tv, message_port& messages) {
    const computation::linear_model* model = translated(state);
    if (state.plot.view_open || model == nullptr) return;
    const computation::modal_results& results = state.model->modal;
    // Structural results keep their own picked point, apart from the selected_point that the
    // aeroelastic entry and the static view use.
    if (!prepare_structural_mode(results, *model, state.plot.structural_point, state.plot.selected_mode, tv.animation,
                                 tv.view)) {
        return;
    }
    run_view(state, tv, messages, results.blade_only);
}

void animatemode_aeroelas(program_state& state, turbine_view_program& tv, message_port& messages) {
    const computation::linear_model* model = translated(state);
    if (state.plot.view_open || model == nullptr) return;
    const computation::stability_results& results = state.model->stability;
    if (!prepare_aeroelastic_mode(results, state.operational_points, *model, state.plot.selected_point,
                                  state.plot.selected_mode, tv.animation, tv.view)) {
        return;
    }
    run_view(state, tv, messages, results.blade_only);
}

namespace {

using mode_entry = void (*)(program_state&, turbine_view_program&, message_port&);

// The point is a reference into the plot state, so raising it to 1 also reaches the entry, which
// reads its point from there and takes no argument for it.
void record_modes(program_state& state, turbine_view_program& tv, message_port& messages, int& point, int modes,
                  const char* stem, mode_entry entry) {
    if (state.plot.view_open) return;
    tv.view.frames_per_cycle = batch_frames;
    if (point < 1) point = 1;
    state.plot.selected_mode = 1;
    if (modes < 1) {
        tv.animation.video_batch = false;
        return;
    }
    tv.animation.video_batch = true;
    // Lowers the flag on each way out, also when an entry throws. Left raised, it would make the
    // next single view record a movie and close itself.
    struct end_batch {
        turbine_view_program& tv;
        ~end_batch() { tv.animation.video_batch = false; }
    } ending{tv};
    // The plot state's own field is the loop counter because the entry reads the mode from there;
    // after a full run it stands at modes + 1. An entry that refuses a mode returns at once and
    // the loop goes on with the next.
    for (state.plot.selected_mode = 1; state.plot.selected_mode <= modes; ++state.plot.selected_mode) {
        if (tv.exit_requested) break;
        tv.animation.movie_name = movie_name(stem, state.plot.selected_mode);
        entry(state, tv, messages);
    }
}

}  // namespace

void create_videos_modes(program_state& state, turbine_view_program& tv, message_port& messages) {
    // Without a model the count is 0, and record_modes returns after setting its start values.
    const int modes = state.model ? state.model->modal.mode_count : 0;
    record_modes(state, tv, messages, state.plot.structural_point, modes, structural_stem, animatemode);
}

void create_videos_aeroelas_modes(program_state& state, turbine_view_program& tv, message_port& messages) {
    const int modes = state.model ? state.model->stability.mode_count : 0;
    record_modes(state, tv, messages, state.plot.selected_point, modes, aeroelastic_stem, animatemode_aeroelas);
}

void install_turbine_view(program& shell, turbine_view_program& tv) {
    program_state& state = shell.state();
    // The port is dereferenced now, so it must be in place before this call. The closures below
    // hold references, so the shell's state, tv and the port must outlive them.
    message_port& messages = *shell.ports().messages;
    turbine_view_entries& entries = state.view;
    entries.show_turbine = [&state, &tv, &messages] { show_turbine(state, tv, messages); };
    entries.animatemode = [&state, &tv, &messages] { animatemode(state, tv, messages); };
    entries.animatemode_aeroelas = [&state, &tv, &messages] { animatemode_aeroelas(state, tv, messages); };
    entries.create_videos_modes = [&state, &tv, &messages] { create_videos_modes(state, tv, messages); };
    entries.create_videos_aeroelas_modes = [&state, &tv, &messages] {
        create_videos_aeroelas_modes(state, tv, messages);
    };
    entries.close_view = [&tv] {
        // Raised before the window is closed, so that a running batch does not start its next
        // movie once the open view returns.
        tv.exit_requested = true;
        close_view_window(tv.view);
    };
}

}  // namespace application
