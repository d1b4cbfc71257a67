#pragma once
// The Open and Save dialogs of the shell and the state they share with the
// menu commands and the result-file writers and readers.
#include <string>
#include <vector>

#include "application/shell/ui_ports.hpp"

namespace application {

struct file_dialog_state {
    std::string title;                   // the dialog's title, set by the caller
    std::vector<file_filter> filter;     // the caller's own pair first, then "All files(*.*)"
    std::string chosen_name;             // full path of the chosen file; empty after a cancelled dialog
    std::string file_title;              // chosen file's name without its folder (Save dialog only)
    bool chosen = false;                 // the user chose a file
    int name_offset = 0;                 // position of the file name in chosen_name
    int extension_offset = 0;            // position after the extension's '.', 0 when there is none
    bool aeroelastic_results = false;    // file-kind selector: false structural, true aeroelastic results
    bool success = false;                // a model file was chosen / a writer wrote its file
    std::string model_file_name;         // the model file chosen by loadinputfile2
    int open_error_code = 0;             // extended error code of the last Open-type dialog
    int save_error_code = 0;             // extended error code of the last Save-type dialog
};

// The filter pairs of a dialog: the caller's own pair, then "All files(*.*)", "*.*".
void set_filter(file_dialog_state& state, const std::string& description, const std::string& pattern);

// The text shown for an extended error code of a failed file dialog.
std::string comder_text(int code);

// Stores the code in the cell and, unless it is 0 (Cancel), shows the failure
// box: caption "File dialog failure", the code's text, one OK button.
void comder(int& cell, int code, message_port& messages);

// The Open dialog with the state's title and filter. After a choice the
// process's working directory becomes the chosen file's folder.
void openfiledlg(file_dialog_state& state, file_dialog_port& files, message_port& messages);

// The Save dialog with the state's title and filter; same working-directory rule.
void savefiledlg(file_dialog_state& state, file_dialog_port& files, message_port& messages);

// The dialog half of a result file's save command: sets the title and the
// filter (set_filter) and shows the Save dialog (savefiledlg).
void ask_save_file(file_dialog_state& state, const std::string& title, const std::string& description,
                   const std::string& pattern, file_dialog_port& files, message_port& messages);

// The Open dialog for the model command file ("Open Velk2 model file").
// The model file name takes the chosen name (empty after Cancel); the success
// flag becomes true when a file was chosen and is left alone otherwise.
void loadinputfile2(file_dialog_state& state, file_dialog_port& files, message_port& messages);

// The same with the title "Open Velk model file".
void loadinputfile(file_dialog_state& state, file_dialog_port& files, message_port& messages);

}  // namespace application
