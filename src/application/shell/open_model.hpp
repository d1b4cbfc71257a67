#pragma once
// The open model: everything that belongs to one model file, from its reading
// to the next open. The multibody model, the linear model with the assembly's
// records, the result stores of the analyses and the capabilities the menu
// reads live in one object, which the shell replaces whole when the next model
// is opened, so nothing of one model reaches the next.
//
// Opening (menu "Open Velk2 model file..."): the model file is chosen, the log
// moves to the model's log file, the settings go back to their defaults, the
// model file is read and started, the operational data are read, the model is
// translated into the linear model and the dynamic-stall data are prepared.
// A model that cannot be read, started or translated (a model_error, a failed
// allocation, a failed translation) is dropped whole: the program shows its
// box, goes back to the menu and title of the start, and stays usable.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "application/shell/computation_worker.hpp"
#include "application/shell/ui_ports.hpp"
#include "computation/aerodynamics/compute_optimal_operation.hpp"
#include "computation/analysis/compute_modal.hpp"
#include "computation/analysis/compute_stability.hpp"
#include "computation/analysis/result_stores.hpp"
#include "computation/analysis/system_assembly.hpp"
#include "computation/model/linear_model.hpp"
#include "computation/model/translation_context.hpp"
#include "computation/system/model_total_system.hpp"
#include "computation/model/run_flags.hpp"
#include "multibody/model/multibody_model.hpp"

namespace application {

class program;

// What a model allows, decided when it is translated (and by later commands).
struct model_capabilities {
    bool open_loop_model = false;          // inputs and outputs of the linear model are set up
    bool pitch_bearings = false;           // the rotor has pitch bearings
    bool rotor_speed_bearing = false;      // the shaft has a free rotor-speed bearing
    bool collective_controller = false;    // collective pitch controller defined (and the three above)
    bool cyclic_controller = false;        // cyclic pitch controller defined (and the first three)
    bool steady_state_available = false;   // the steady states of all operational points are computed
    // The rotor's steady states of all operational points are held, computed
    // or read back with aeroelastic results: the power curve and the blade
    // distributions draw them. No computation may start from them alone.
    bool rotor_steady_states = false;
};

struct open_model {
    open_model() = default;
    open_model(const open_model&) = delete;
    open_model& operator=(const open_model&) = delete;

    // The model file as read and started.
    multibody::multibody_model multibody;
    // Built by the translation; null until it succeeded.
    std::unique_ptr<computation::linear_model> linear;
    // The assembly's records of the point assembled last, its settings, and
    // the run flags every computation of this model shares with its worker.
    computation::total_system system;
    computation::total_system_settings system_settings;
    computation::run_flags flags;
    // The structural worker's view of the linear model (set with `linear`).
    std::unique_ptr<computation::linear_model_assembly> assembly;
    // The stability worker's view of the linear model (set with `linear`).
    std::unique_ptr<computation::stability_assembly> stability_assembly;
    // The transfer-function and matrix-export workers' view of it (made for each run).
    std::unique_ptr<computation::linear_model_system> system_source;
    // The worker port of the last computation started on this model.
    std::unique_ptr<run_control_worker> worker;

    // Results of the last runs on this model.
    computation::eigensolution_store eigensolutions;
    // Whose eigensolutions the store holds: those of the last structural run
    // ("STRUCTURAL") or of the last stability run ("AEROELASTIC"), while that
    // run's results are the ones shown; empty before any run and after the
    // results of that kind were replaced by a results file.
    std::string eigensolutions_analysis;
    computation::modal_results modal;
    computation::stability_results stability;
    // The optimal-operation search: its result and what it keeps between runs.
    computation::optimal_operation_table optimal_operation;
    computation::optimal_operation_state optimal_search;
    // The controller tuning's points and fits, drawn by the tuning diagram;
    // its structural set-up and gradients (empty: the model's own routines).
    computation::controller_tuning_state tuning;
    computation::controller_tuning_services tuning_services;

    model_capabilities capabilities;
};

// The log file of a model: its name with the extension replaced by ".log"
// (only the file name's own extension counts: dots in folder names are kept,
// and a name without one gets ".log" appended).
std::string log_file_name(std::string_view model_file_name);

// The routines the translation of an opened model calls: the shape matrices
// of sections and drawing nodes (the element's shear-centre shape functions;
// an element whose section leaves them undefined gets zero shapes, which the
// assembly refuses later) and the flap-angle gradients of the flap model.
computation::translation_services model_translation_services();

// Menu command 30063 "Open Velk2 model file...". A model whose reading or
// start-up logged error lines and that still opened stays open, and a box
// (read_with_errors_box) gives the number of error lines the whole open
// logged: reading, start-up, operational data, translation and dynamic stall
// model, so that the number is what the user finds in the log.
void open_model_command(program& shell);

// "The Velk2 model was opened, but <n> error lines were logged while it was
// read. Please see log-file!" ("1 error line was" for one) (caption "Korvalin2", exclamation icon, system-modal).
void read_with_errors_box(message_port& messages, long long errors);

// The menu and title of a program without a model: every item as the menu
// resource loads it (only Exit and Help usable) with Open enabled, no check
// marks, the version banner as title.
void restore_start_state(program& shell);

}  // namespace application
