/*
 * Runs the Open and Save dialogs through a port and records their outcome in one shared state,
 * which the save and load commands read afterwards. A command sets title and filter, the port
 * shows the dialog, and the result is stored as a path with its offsets, or as a failure code that
 * may raise a message box. Each dialog overwrites the previous choice, so a caller must use the
 * name before the next one is shown. A choice also changes the working directory of the whole
 * process.
 */
#include "application/shell/file_dialogs.hpp"

#include <filesystem>
#include <system_error>

namespace application {
namespace {

file_dialog_request make_request(const file_dialog_state& state) {
    return file_dialog_request{state.title, state.filter, 1};
}

// Offsets as the dialog reports them: the file name starts after the last
// folder separator; the extension starts after the last '.' of the file name
// (0 when the name has none).
void set_offsets(file_dialog_state& state) {
    // For "/v1.2/run.kmf" the last slash is at 5 and the last dot at 9, giving name offset 6 and
    // extension offset 10. For "/v1.2/run" the last dot is at 3, before the name, so it belongs to
    // the folder and the extension offset is 0.
    const auto slash = state.chosen_name.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    state.name_offset = static_cast<int>(name_start);
    const auto dot = state.chosen_name.find_last_of('.');
    state.extension_offset = (dot == std::string::npos || dot < name_start) ? 0 : static_cast<int>(dot + 1);
}

// The dialogs leave the working directory in the chosen file's folder, so that
// relative names used afterwards (the model's operational-data file, scripts
// written beside results) resolve there.
void enter_folder_of(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no folder part, and the working directory then stays as it is.
    if (folder.empty()) return;
    std::error_code ec;
    // The error-code overload keeps a folder that cannot be entered from throwing; the choice
    // itself still stands.
    std::filesystem::current_path(folder, ec);
}

// After a cancelled or failed dialog the name is not touched here: the callers clear it before
// showing the dialog, which is what makes it empty afterwards.
void take_result(file_dialog_state& state, const file_dialog_result& result) {
    state.chosen = result.chosen;
    if (result.chosen) {
        state.chosen_name = result.path;
        set_offsets(state);
        enter_folder_of(result.path);
    } else {
        state.name_offset = 0;
        state.extension_offset = 0;
    }
}

void open_dialog(file_dialog_state& state, file_dialog_port& files, message_port& messages) {
    state.chosen_name.clear();
    const file_dialog_result result = files.open_file(make_request(state));
    take_result(state, result);
    // A dialog without a choice was either cancelled (code 0, no box) or failed. The cell is
    // written only in this case, so after a choice it keeps its earlier value.
    if (!state.chosen) comder(state.open_error_code, result.error_code, messages);
}

void load_model_dialog(file_dialog_state& state, file_dialog_port& files, message_port& messages,
                       const std::string& title) {
    state.title = title;
    set_filter(state, "Velk model (*.kmf)", "*.kmf");
    open_dialog(state, files, messages);
    state.model_file_name = state.chosen_name;
    // The flag is only ever raised here, so a cancelled dialog leaves the result of the previous
    // command in place although the model file name has become empty.
    if (state.chosen) state.success = true;
}

}  // namespace

void set_filter(file_dialog_state& state, const std::string& description, const std::string& pattern) {
    state.filter = {{description, pattern}, {"All files(*.*)", "*.*"}};
}

std::string comder_text(int code) {
    // The codes are those of the Windows common dialogs: the low values are general failures, the
    // 0x3000 group belongs to the file-name dialogs. Code 0 would get the default text, but comder
    // returns before asking for it.
    switch (code) {
        case 0x0001:
            return "The lStructSize member of a structure for the corresponding common dialog box is invalid.";
        case 0x0002:
            return "The common dialog box procedure failed during initialization. This error often occurs when "
                   "insufficient memory is available.";
        case 0x0003:
            return "The ENABLETEMPLATE flag was specified in the Flags member of a structure for the "
                   "corresponding common dialog box, but the application failed to provide a corresponding "
                   "template.";
        case 0x0004:
            return "The ENABLETEMPLATE flag was specified in the Flags member of a structure for the "
                   "corresponding common dialog box, but the application failed to provide a corresponding "
                   "instance handle.";
        case 0x0005:
            return "The common dialog box procedure failed to load a specified string.";
        case 0x0006:
            return "The common dialog box procedure failed to find a specified resource.";
        case 0x0007:
            return "The common dialog box procedure failed to load a specified resource.";
        case 0x0008:
            return "The common dialog box procedure failed to lock a specified resource.";
        case 0x0009:
            return "The common dialog box procedure was unable to allocate memory for internal structures.";
        case 0x000A:
            return "The common dialog box procedure was unable to lock the memory associated with a handle.";
        case 0x000B:
            return "The ENABLEHOOK flag was specified in the Flags member of a structure for the corresponding "
                   "common dialog box, but the application failed to provide a pointer to a corresponding hook "
                   "function";
        case 0x3001:
            return "An attempt to subclass a list box failed because insufficient memory was available.";
        case 0x3002:
            return "A filename is invalid.";
        case 0x3003:
            return "The buffer for a filename is too small. (This buffer is pointed to by the lpstrFile member of "
                   "the structure for a common dialog box.)";
        default:
            return "Unknown error number";
    }
}

void comder(int& cell, int code, message_port& messages) {
    // Stored before the test for 0, so that a plain Cancel also wipes the code of an earlier
    // failure.
    cell = code;
    if (code == 0) return;
    messages.message_box({comder_text(code), "File dialog failure", message_icon::none, message_buttons::ok,
                          false, true});
}

void openfiledlg(file_dialog_state& state, file_dialog_port& files, message_port& messages) {
    open_dialog(state, files, messages);
}

void savefiledlg(file_dialog_state& state, file_dialog_port& files, message_port& messages) {
    state.chosen_name.clear();
    const file_dialog_result result = files.save_file(make_request(state));
    take_result(state, result);
    // Relies on take_result having just set the name offset for this very path; the offset never
    // exceeds the length of the name, so a path ending in a slash gives an empty title.
    state.file_title = state.chosen ? state.chosen_name.substr(static_cast<std::size_t>(state.name_offset))
                                    : std::string();
    if (!state.chosen) comder(state.save_error_code, result.error_code, messages);
}

void ask_save_file(file_dialog_state& state, const std::string& title, const std::string& description,
                   const std::string& pattern, file_dialog_port& files, message_port& messages) {
    // Title and filter remain in the shared state after the dialog, so openfiledlg or savefiledlg
    // called without setting them again would reuse these.
    state.title = title;
    set_filter(state, description, pattern);
    savefiledlg(state, files, messages);
}

void loadinputfile2(file_dialog_state& state, file_dialog_port& files, message_port& messages) {
    // Differs from loadinputfile in the title only; filter, model file name and success flag are
    // handled alike.
    load_model_dialog(state, files, messages, "Open Velk2 model file");
}

void loadinputfile(file_dialog_state& state, file_dialog_port& files, message_port& messages) {
    load_model_dialog(state, files, messages, "Open Velk model file");
}

}  // namespace application
