#pragma once
// The handlers of the main menu's commands, registered with the program by
// command id, and the common end of every computation command.
#include <functional>
#include <string>
#include <vector>

namespace application {

class program;

// Registers every command handler of this file with the program.
void install_menu_commands(program& shell);

// What a computation command hands to the common epilogue.
struct computation_command {
    int diagram_command = 0;                // the command that switches the result diagram on
    std::function<bool&()> diagram_flag;    // that diagram's selection switch
    std::function<void()> start;            // the computation's start routine
    int progress_range = 0;
    std::string error_text;                 // the command's box when the run failed
    std::vector<int> grey_first;           // items greyed before the result items are set
    std::vector<int> result_items;
};

// The end every computation command shares, once its dialog closed with OK:
// redraw off, selections cleared, the result diagram selected and checked,
// error flag cleared, the start routine, the progress dialog. The result
// items are then enabled (finished) or greyed (cancelled), and a finished run
// brings its diagram up through its own command. A failed run shows the
// command's box: when the worker refused it before it changed anything, the
// diagrams, their items and the redraw flag are as before the command and no
// item changes; otherwise its items are greyed and its diagram is off, as
// after a cancel. Returns the progress dialog's result, or 0 after a failure.
int run_computation(program& shell, const computation_command& command);

struct program_state;

// The items a finished steady state enables and a cancelled one greys: the
// steady-state diagrams and files, and every computation that starts from the
// steady states (those of the model's capabilities). The open model must exist.
std::vector<int> steady_state_items(const program_state& state);

// "Set number of modes": dialog 131 for `analysis_type`, which writes the
// mode count of that analysis. A count above `available` (the modes the last
// run of that kind kept) gets its box and log line while the dialog stays
// open. True when a new count was accepted; the command then names its analysis.
bool ask_mode_count(program& shell, const std::string& analysis_type, int available);

// The eigensolution store can be stored again as results of `analysis_type`
// ("STRUCTURAL" or "AEROELASTIC"): it holds that kind's last run. Otherwise
// the log gets "*** ERROR *** The stored eigensolutions are not those of the
// <structural|aeroelastic> results shown", the box shows `error_text` and
// the result is false.
bool eigensolutions_of(program& shell, const std::string& analysis_type, const std::string& error_text);

// The four modal result files of the structural results (30027, 30028,
// 30029, 30107) or the aeroelastic results (30042, 30043, 30041, 30106).
void modal_result_file_command(program& shell, int id);

}  // namespace application
