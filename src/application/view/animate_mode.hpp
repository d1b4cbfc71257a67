#pragma once
// The turbine view's entries and driver: the static view of an operational
// point with its aerodynamic loads ("Show turbine", a click on the power
// curve), the animation of a structural or aeroelastic mode (a click on a
// mode in a diagram), and the batches that record one movie per mode.
//
// Every entry takes the picked point and mode from the shell's plot state,
// copies what the view needs out of the result stores and the steady states,
// builds the window title and runs the view driver, which opens the window,
// runs its loop until the window closes and releases everything again. The
// entries run in the GUI thread and return when their window has closed;
// while a view is open the plot state's view_open flag is set and the entries
// do nothing.
//
// One frame of a mode animation: frame counter k + 1, model time t = k / n
// (n the time base, frames per second of model time), rotor azimuth Omega t,
// phase omega_mode t; the frame displacements and forces are the mode shape
// at that phase times the mode amplitude. Precision as the view keeps it:
// counters, times, phases and shapes in single precision, the azimuth in
// double precision.
//
// Which run a picked mode belongs to: the flags stored with the results
// (isolated blade, points over wind speed), not the shell's current ones,
// which a later command may have changed.
#include <cstdint>
#include <string>
#include <vector>

#include "application/shell/plot_state.hpp"
#include "application/shell/ui_ports.hpp"
#include "application/view/turbine_surfaces.hpp"
#include "application/view/turbine_view_state.hpp"
#include "application/view/view_projection.hpp"

namespace computation {
struct linear_model;
struct modal_results;
struct stability_results;
struct operational_point_table;
}  // namespace computation

namespace application {

class program;
struct program_state;
struct view_inputs;

using idle_procedure = void (*)(view_inputs&);

// The set-up of the current or next view. The picked points and mode and the
// view-open flag live in the shell's plot_state.
struct mode_animation_state {
    std::string movie_name;          // file-name stem of the movie a batch view records
    std::int32_t drawn_state = 0;    // steady state a mode animation draws (0 = reference)
    std::string view_title;          // at most 220 characters
    idle_procedure idle_routine = nullptr;
    float omega_mode = 0.0f;         // angular frequency of the animated vibration [rad/s]
    bool show_forces = false;        // the idle routine fills the frame forces
    bool video_batch = false;        // a movie batch runs
    // Shape copies of the view: the mode over the ndofs structural DOFs, the
    // aerodynamic force shape over the naeroforces values (three per section
    // and blade instance); filled by an entry, released after its view.
    std::vector<float> mode_re, mode_im, force_re, force_im;
};

// Everything the turbine view keeps for the life of the program.
struct turbine_view_program {
    turbine_view_state view;
    turbine_geometry geometry;
    mode_animation_state animation;
    // Set by a control to ask for one node file after the next frame; the
    // frame clears it. No control of the view sets it.
    bool node_file_request = false;
    // The main window is closing: a running batch ends after the open view.
    bool exit_requested = false;
};

// What one view works on.
struct view_inputs {
    turbine_view_program& program;
    const computation::linear_model& model;
    plot_state& plot;
    bool blade_only;                 // the results shown are of the isolated blade: blade view
    message_port& messages;
    blade_view_frames frames;
};

// The entries the main window calls (through program_state::view).
void show_turbine(program_state& state, turbine_view_program& tv, message_port& messages);
void animatemode(program_state& state, turbine_view_program& tv, message_port& messages);
void animatemode_aeroelas(program_state& state, turbine_view_program& tv, message_port& messages);
void create_videos_modes(program_state& state, turbine_view_program& tv, message_port& messages);
void create_videos_aeroelas_modes(program_state& state, turbine_view_program& tv, message_port& messages);

// Fills the shell's view entries and the close hook with the routines above.
void install_turbine_view(program& shell, turbine_view_program& tv);

// The view driver: start values, time base, window, optional movie, window
// loop, release. When the window cannot be opened the view ends at once.
void animateturbine(view_inputs& in);

// The idle routines: one frame of a mode animation, one of the static view.
void MODESHAPES_3B(view_inputs& in);
void turbine(view_inputs& in);

// --- The steps of the entries and the driver, without a window. ---

// The set-up of a mode view: false (nothing set) when the store
// holds no such point or mode. C is set unless a batch runs.
bool prepare_structural_mode(const computation::modal_results& results, const computation::linear_model& model,
                             int point, int mode, mode_animation_state& animation, turbine_view_state& view);
bool prepare_aeroelastic_mode(const computation::stability_results& results,
                              const computation::operational_point_table& points,
                              const computation::linear_model& model, int point, int mode,
                              mode_animation_state& animation, turbine_view_state& view);
// The static view of steady state `state` with its section loads; false for a
// state the model does not hold.
bool prepare_static_view(const computation::linear_model& model, int state, mode_animation_state& animation,
                         turbine_view_state& view);

// Window titles; a value too wide for its field shows as asterisks.
std::string structural_title(bool blade_only, int mode, double frequency, double damping, double rotor_speed,
                             double pitch);
std::string aeroelastic_title(bool blade_only, int mode, double frequency, double damping, double wind_speed,
                              double rotor_speed, double pitch);

// Movie stem and mode number, nothing between (the whole number also from 100 on).
std::string movie_name(const std::string& stem, int mode);

// Frames per second of model time: trunc(C Omega / 2 pi) in a batch with a
// turning rotor, trunc(C / 2 pi) in a batch with a standing one, else
// trunc(C omega_mode / 2 pi); at least 1. Products in single precision, the
// division in double precision.
std::int32_t time_base(std::int32_t frames_per_cycle, float rotor_speed, float omega_mode, bool video_batch);

// Lengths, start values and time base of a new view.
void start_view(turbine_view_state& view, const mode_animation_state& animation,
                const computation::linear_model& model, bool blade_only);

// Steps 1 to 5 of a mode frame: counter, time, azimuth, displacements, forces.
void mode_frame(turbine_view_state& view, const mode_animation_state& animation, turbine_geometry& geometry);

// The static frame: azimuth 0, no displacements, the loads times the amplitude.
void static_frame(turbine_view_state& view, const mode_animation_state& animation, turbine_geometry& geometry);

// After a recorded frame (added_frame the recorder's result): the recording
// stops on a failed frame, at frame 720, or once the model time reaches one
// vibration period and one rotor revolution.
bool recording_stops(const turbine_view_state& view, const mode_animation_state& animation, int added_frame);

}  // namespace application
