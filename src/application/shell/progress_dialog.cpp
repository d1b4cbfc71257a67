#include "application/shell/progress_dialog.hpp"

#include "application/shell/window_placement.hpp"

namespace application {

dialog_template progress_dialog_template() {
    dialog_template dialog;
    dialog.name = std::to_string(progress_dialog_resource);
    dialog.width = 186;
    dialog.height = 46;
    dialog.controls = {
        {control_kind::progress_bar, progress_bar_id, "", 7, 7, 172, 12},
        {control_kind::push_button, id_cancel, "&Cancel", 68, 25, 50, 14},
    };
    return dialog;
}

bool display_progress_proc::on_init(dialog_window& dialog) {
    if (run_.main_window != nullptr) centerwindow(dialog, run_.main_window->window_rect());
    run_.progress_control_id = progress_bar_id;
    dialog.set_progress_range(progress_bar_id, 0, run_.progress_range.load(std::memory_order_acquire));
    dialog.set_progress_position(progress_bar_id, 0);
    run_.progress_window = &dialog;
    run_.progress_generation = run_.generation.load(std::memory_order_acquire);
    if (run_.main_window != nullptr) run_.main_window->invalidate();
    // A worker that ended before the dialog was shown queued its close for a
    // dialog that did not exist yet; it must not leave this one open.
    if (!worker_running(run_)) dialog.end(id_ok);
    return true;
}

bool display_progress_proc::on_command(dialog_window& dialog, int id, int notification) {
    if (id != id_cancel || notification != notify_clicked) return false;
    // Cooperative cancel: the worker stops at its next check of the run flag and
    // releases what it holds; the dialog closes at once.
    run_.run.store(false, std::memory_order_release);
    dialog.end(id_cancel);
    if (run_.main_window != nullptr) run_.main_window->invalidate();
    return true;
}

int run_progress_dialog(run_control& run, dialog_port& dialogs) {
    display_progress_proc procedure(run);
    // The dialog is gone when run_modal returns or throws: no queued call of
    // the worker may reach it afterwards.
    struct forget_dialog {
        run_control& run;
        ~forget_dialog() { run.progress_window = nullptr; }
    } forget{run};
    return dialogs.run_modal(progress_dialog_template(), procedure);
}

void update_progress_bar(run_control& run) {
    if (!run.redraw.load(std::memory_order_acquire) || !worker_running(run)) return;
    if (run.progress_window == nullptr) return;
    run.progress_window->set_progress_position(run.progress_control_id,
                                               run.last_finished_point.load(std::memory_order_acquire));
}

}  // namespace application
