#pragma once
// The progress dialog (resource 113): a bar across the top (id 1022) and a
// "&Cancel" button (id 2). The dialog never moves its bar itself; the main
// window sets it to the last finished point whenever it repaints during a run.
#include "application/shell/run_control.hpp"
#include "application/shell/ui_ports.hpp"

namespace application {

dialog_template progress_dialog_template();

// The dialog procedure (DisplayProgressProc).
class display_progress_proc : public dialog_procedure {
public:
    explicit display_progress_proc(run_control& run) : run_(run) {}
    bool on_init(dialog_window& dialog) override;
    bool on_command(dialog_window& dialog, int id, int notification) override;

private:
    run_control& run_;
};

// Runs the progress dialog modally: 1 when the worker ended the run, 2 when the
// user cancelled.
int run_progress_dialog(run_control& run, dialog_port& dialogs);

// Main-window repaint during a run: moves the bar to the last finished point.
void update_progress_bar(run_control& run);

}  // namespace application
