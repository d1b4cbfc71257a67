/*
 * Checks how the answer of a file dialog ends up in file_dialog_state and, on failure, in a
 * message box. Each fixture test first sets files.result, which the fake port returns unchanged,
 * then calls an open, save or load function and reads the state, the recorded requests and the
 * recorded boxes. The comder tests cover the error texts and the box without any file dialog. A
 * successful choice also moves the working directory of the process, which outlives the call.
 */
#include "application/shell/file_dialogs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_ui.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;

// The last two cases lie just past the known codes: 0x000C follows 0x000B and 0x3004 follows
// 0x3003, and both must fall back to the general text.
TEST(comder, texts_of_the_extended_error_codes) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0x0001, "The lStructSize member of a structure for the corresponding common dialog box is invalid."},
        {0x0009, "The common dialog box procedure was unable to allocate memory for internal structures."},
        // The hook text ends without a full stop.
        {0x000B, "The ENABLEHOOK flag was specified in the Flags member of a structure for the corresponding common "
                 "dialog box, but the application failed to provide a pointer to a corresponding hook function"},
        {0x3002, "A filename is invalid."},
        {0x3003, "The buffer for a filename is too small. (This buffer is pointed to by the lpstrFile member of the "
                 "structure for a common dialog box.)"},
        {0x000C, "Unknown error number"},
        {0x3004, "Unknown error number"},
    };
    for (const auto& c : cases) EXPECT_EQ(comder_text(c.code), c.text) << std::hex << c.code;
    // Runs over the whole low range, including the codes without a case above, and limits each
    // text to 210 characters.
    for (int code = 0x0001; code <= 0x000B; ++code) EXPECT_LE(comder_text(code).size(), 210u);
}

TEST(comder, shows_a_box_only_for_a_failure) {
    k2test::fake_messages messages;
    // Starts at a value that is neither code used below, so the 0 shows that the cell is written
    // even when no box appears.
    int cell = 99;
    comder(cell, 0, messages);
    EXPECT_EQ(cell, 0);
    EXPECT_TRUE(messages.boxes.empty()) << "Cancel shows nothing";

    comder(cell, 0x3003, messages);
    EXPECT_EQ(cell, 0x3003);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].caption, "File dialog failure");
    EXPECT_EQ(messages.boxes[0].text, comder_text(0x3003));
    EXPECT_EQ(messages.boxes[0].buttons, message_buttons::ok);
    EXPECT_TRUE(messages.boxes[0].owned_by_main_window);
}

// Members are destroyed in reverse order, so cwd goes before scratch. Keep that order, because a
// test can leave the working directory inside the scratch folder.
class file_dialog_test : public ::testing::Test {
protected:
    k2test::scratch_dir scratch;
    k2test::cwd_guard cwd;
    k2test::fake_messages messages;
    k2test::fake_files files;
    file_dialog_state state;
};

TEST_F(file_dialog_test, a_chosen_file_sets_name_offsets_and_the_working_directory) {
    // The file may be missing but its folder may not: it becomes the working directory.
    std::filesystem::create_directories(scratch.path() / "run.d");
    const std::string chosen = (scratch.path() / "run.d" / "frf.frf").string();  // need not exist
    files.result = {true, chosen, 0};
    state.title = "Save FRF file";
    // One filter is set here, yet the request below carries two, as "All files(*.*)" is added
    // behind it.
    set_filter(state, "Transfer function (*.frf)", "*.frf");
    openfiledlg(state, files, messages);

    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_FALSE(files.saves[0]);
    EXPECT_EQ(files.requests[0].title, "Save FRF file");
    EXPECT_EQ(files.requests[0].filters,
              (std::vector<file_filter>{{"Transfer function (*.frf)", "*.frf"}, {"All files(*.*)", "*.*"}}));
    EXPECT_EQ(files.requests[0].selected_filter, 1);
    EXPECT_TRUE(state.chosen);
    EXPECT_EQ(state.chosen_name, chosen);
    // Both offsets are zero-based positions in the full path, the second one just after the dot.
    // For "/x/run.d/frf.frf" they would be 9 and 13.
    EXPECT_EQ(state.chosen_name.substr(state.name_offset), "frf.frf");
    EXPECT_EQ(state.chosen_name.substr(state.extension_offset), "frf");
    // The current path is reported with symbolic links resolved, so the expected folder needs
    // canonical() to compare equal where the temporary folder is a link.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(scratch.path() / "run.d"));
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(file_dialog_test, cancel_clears_the_name_and_shows_nothing) {
    // An old choice is filled in first, so that the test sees it being cleared and not merely left
    // empty.
    state.chosen_name = "/old/name.dat";
    state.chosen = true;
    const auto before = std::filesystem::current_path();
    files.result = {};
    savefiledlg(state, files, messages);
    EXPECT_TRUE(files.saves[0]);
    EXPECT_FALSE(state.chosen);
    EXPECT_TRUE(state.chosen_name.empty());
    EXPECT_EQ(state.save_error_code, 0);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(file_dialog_test, a_failed_dialog_reports_its_code_like_a_cancel) {
    files.result = {false, "", 0x3002};
    savefiledlg(state, files, messages);
    EXPECT_FALSE(state.chosen);
    // The code is what separates a failure from a cancel, which leaves 0 here. Opening and saving
    // keep their codes in separate fields.
    EXPECT_EQ(state.save_error_code, 0x3002);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "A filename is invalid.");

    files.result = {false, "", 0x000C};
    openfiledlg(state, files, messages);
    EXPECT_EQ(state.open_error_code, 0x000C);
    // The box of the failed save is still in the list, so the new one is read from the back.
    EXPECT_EQ(messages.boxes.back().text, "Unknown error number");
}

TEST_F(file_dialog_test, a_save_name_without_extension_stays_without_one) {
    const std::string chosen = (scratch.path() / "matrices").string();
    files.result = {true, chosen, 0};
    savefiledlg(state, files, messages);
    EXPECT_EQ(state.chosen_name, chosen);
    // An offset of 0 stands for no extension; it cannot be a real position, since an extension
    // follows at least a dot.
    EXPECT_EQ(state.extension_offset, 0);
    EXPECT_EQ(state.file_title, "matrices");
}

TEST_F(file_dialog_test, a_dot_in_the_folder_is_not_an_extension) {
    std::filesystem::create_directories(scratch.path() / "v1.2");
    // A search for the last dot in the whole path would find the one in "v1.2" and take
    // "2/turbine" as the extension.
    files.result = {true, (scratch.path() / "v1.2" / "turbine").string(), 0};
    openfiledlg(state, files, messages);
    EXPECT_EQ(state.extension_offset, 0);
}

TEST_F(file_dialog_test, loadinputfile2_asks_for_the_model_file) {
    const std::string model = (scratch.path() / "turbine.kmf").string();
    files.result = {true, model, 0};
    loadinputfile2(state, files, messages);
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].title, "Open Velk2 model file");
    EXPECT_EQ(files.requests[0].filters,
              (std::vector<file_filter>{{"Velk model (*.kmf)", "*.kmf"}, {"All files(*.*)", "*.*"}}));
    EXPECT_EQ(state.model_file_name, model);
    EXPECT_TRUE(state.success);

    // Cancel empties the model name and leaves the success flag as it was.
    files.result = {};
    loadinputfile2(state, files, messages);
    EXPECT_TRUE(state.model_file_name.empty());
    EXPECT_TRUE(state.success);
    // Cancel is tried again with the flag false, since the check above would also pass if cancel
    // set it to true.
    state.success = false;
    loadinputfile2(state, files, messages);
    EXPECT_FALSE(state.success);

    loadinputfile(state, files, messages);
    EXPECT_EQ(files.requests.back().title, "Open Velk model file");
}

}  // namespace
