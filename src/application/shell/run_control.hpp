#pragma once
// The run state shared by the GUI thread and the one worker thread, and the
// protocol every long computation follows.
//
// Protocol. A start routine calls start_worker() with the worker body and
// writes its banner line; the command then sets the progress range and runs
// the progress dialog (progress_dialog.hpp). The body, in the worker thread,
// loops over its points while worker_running(): begin_point() puts the point's
// title on the dialog and in the log, the point is computed, finish_point()
// records it and asks for a repaint, which moves the progress bar. At its end
// (also after a failure, with the error flag set) the body calls end_worker(),
// which closes the dialog with OK. Cancel clears the run flag: the worker stops
// at its next check, reports no further point and leaves the dialog alone.
//
// Threads. Flags and counters the worker writes are atomics (release on store,
// acquire on load). The worker fixes no GUI state itself: its dialog title,
// repaints and the end of the dialog are queued to the GUI thread through the
// main window. At most one worker exists: a worker that is still finishing its
// point after a Cancel is stopped and joined before anything it uses changes -
// by every menu command before its handler runs (program::on_command) and by
// every start. A body that throws ends its run as a failed run: the reason in
// the log, the error flag, the dialog closed; the program goes on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "application/shell/ui_ports.hpp"

namespace application {

inline constexpr int progress_dialog_resource = 113;
inline constexpr int progress_bar_id = 1022;

struct run_control {
    run_control() = default;
    run_control(const run_control&) = delete;
    run_control& operator=(const run_control&) = delete;
    // Stops and joins a worker that is still running.
    ~run_control();

    // Filled by the program entry.
    window_port* main_window = nullptr;   // nullptr until the main window exists
    message_port* messages = nullptr;     // the message boxes of the dialogs (set by the program)
    std::string version_text;             // the version banner
    std::string program_directory;        // folder of the executable, with its trailing '/'

    // The worker thread of the last start.
    std::thread worker;
    std::thread::id worker_thread_id;

    // The progress dialog while it is open (GUI thread only).
    dialog_window* progress_window = nullptr;
    int progress_control_id = progress_bar_id;
    std::atomic<std::int16_t> progress_range{0};        // set by the command before the dialog opens
    std::atomic<std::int16_t> last_finished_point{0};   // set by the worker after each point

    std::atomic<bool> run{false};      // a worker runs
    std::atomic<bool> redraw{false};   // while false the main window paints nothing
    std::atomic<bool> error{false};    // a worker or a reader failed; read by the command afterwards
    // With the error flag: the worker stopped before it changed any store or
    // result, so the command leaves its results, items and diagrams as they were.
    std::atomic<bool> refused{false};
    std::atomic<bool> abort{false};    // the model was found unusable (no structural DOF left, ...)

    std::atomic<int> current_point{0};   // 1-based point being computed; also the point chosen in a dialog
    int result_point_count = 1;          // points of the current structural run or result set
    // Points of the structural dialog and its runs; a stability run or its
    // results set result_point_count only, so the structural dialog keeps
    // offering its own count.
    int structural_point_count = 1;
    bool blade_only = false;             // the computation concerns the isolated blade
    bool closed_loop = false;            // the computation uses the closed-loop system
    bool versus_wind = false;            // the structural run's points are operational points
    std::string analysis_type;           // "STRUCTURAL" or "AEROELASTIC"

    // Each start gets a new generation; queued calls of an older worker find a
    // newer (or no) progress dialog and do nothing.
    std::atomic<unsigned> generation{0};
    unsigned progress_generation = 0;   // generation of the open progress dialog (GUI thread only)
};

// GUI thread: stops and joins the previous worker, sets the run flag and starts
// body in a new thread, under the guard against exceptions.
void start_worker(run_control& run, std::function<void()> body);

// GUI thread: clears the run flag and waits for the worker to end (before a
// command, a start and the program's exit).
void stop_worker(run_control& run);

// Worker: true while the run flag is set (the user has not cancelled).
bool worker_running(const run_control& run);

// Worker: point k begins; title (for example "Processing computation no. 3 of 5")
// becomes the progress dialog's title and a log line.
void begin_point(run_control& run, int k, const std::string& title);

// Worker: title becomes the progress dialog's title (no log line; the current
// point is left alone).
void show_progress_title(run_control& run, const std::string& title);

// Worker: point k is finished. Unless the run was cancelled, it becomes the last
// finished point, the redraw flag is set and the main window is invalidated.
void finish_point(run_control& run, int k);

// Worker: the run is over (finished, or failed with the error flag set). Unless
// it was cancelled: redraw flag set, main window invalidated, run flag cleared
// and the progress dialog closed with OK - also when the dialog has not been
// shown yet.
void end_worker(run_control& run);

}  // namespace application
