// The Save dialogs of the modal result files: each command's title and
// filters, the file written after a choice, nothing after Cancel.
#include <gtest/gtest.h>

#include "application/shell/campbell_file.hpp"
#include "application/shell/eigenvalue_files.hpp"
#include "application/shell/modal_amplitude_files.hpp"
#include "application/shell/modal_data_files.hpp"
#include "fake_ui.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace {

using namespace application;

TEST(ResultFileDialogs, TitlesFiltersAndCancel) {
    computation::modal_results modal;
    computation::init_compute_modal(modal, 1, 1, 0);
    // One point and one mode, all zero, are enough for the frequency and modal data commands to
    // write a file.
    modal.modal_points = Eigen::MatrixXd::Zero(3, 1);
    modal.point_count = 1;
    modal.mode_count = 1;
    computation::stability_results stability;
    computation::eigensolution_store store;
    computation::allocate_eigensolution_store(store, 2, 1);
    store.openloop_state_count = 2;
    computation::linear_model model;
    // Each row wraps one save command in the same signature, so the loop can run it twice, first
    // cancelled and then with a chosen file. The results are captured by reference and shared by
    // the rows.
    const struct {
        const char* title;
        file_filter filter;
        // Chooses between the two rows that call savemodaldata: false gives the modal data title
        // and *.kmd, true the stability data title and *.ksd.
        bool aeroelastic;
        const char* name;
        std::function<void(program_state&, file_dialog_port&, message_port&)> command;
    } cases[] = {
        {"Save frequencies",
         {"Campbell Data (*.cmb)", "*.cmb"},
         false,
         "f.cmb",
         [&](program_state& s, file_dialog_port& f, message_port& m) {
             savefreqdamp(s, modal, stability, false, f, m);
         }},
        {"Save eigenvalues",
         {"All eigenvalues (*.dat)", "*.dat"},
         false,
         "e_ops_ 1.dat",
         [&](program_state& s, file_dialog_port& f, message_port& m) { saveeigenvalues(s, store, f, m); }},
        {"Save modal data",
         {"Modal Data (*.kmd)", "*.kmd"},
         false,
         "m.kmd",
         [&](program_state& s, file_dialog_port& f, message_port& m) {
             savemodaldata(s, modal, stability, model, f, m);
         }},
        {"Save stability data",
         {"Stability Data (*.ksd)", "*.ksd"},
         true,
         "s.ksd",
         [&](program_state& s, file_dialog_port& f, message_port& m) {
             savemodaldata(s, modal, stability, model, f, m);
         }},
        {"Save modal amplitudes",
         {"Amplitudes (*.amp)", "*.amp"},
         false,
         "a.amp",
         [&](program_state& s, file_dialog_port& f, message_port& m) {
             savemodalamp(s, model, modal, stability, f, m);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new directory for each row, so the check that Cancel wrote nothing does not find the
        // file of the row before.
        k2test::scratch_dir dir;
        k2test::cwd_guard cwd;
        program_state state;
        state.files.aeroelastic_results = c.aeroelastic;
        k2test::fake_files files;
        k2test::fake_messages messages;
        files.result = {false, "", 0};  // Cancel
        // Set to true first, so the false expected below shows that Cancel cleared it.
        state.files.success = true;
        c.command(state, files, messages);
        // The amplitude command asks for a file name as well, so its refusal of the empty model
        // comes only after a file was chosen.
        ASSERT_EQ(files.requests.size(), 1u);
        EXPECT_TRUE(files.saves[0]);
        EXPECT_EQ(files.requests[0].title, c.title);
        EXPECT_EQ(files.requests[0].filters, (std::vector<file_filter>{c.filter, {"All files(*.*)", "*.*"}}));
        EXPECT_FALSE(state.files.success);
        EXPECT_TRUE(messages.boxes.empty());
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

        std::string chosen = (dir.path() / c.name).string();
        // The eigenvalue command does not write to the chosen name itself: choosing e.dat gives
        // "e_ops_ 1.dat", the name in the table that is looked for below.
        if (std::string(c.title) == "Save eigenvalues") chosen = (dir.path() / "e.dat").string();
        // Created after the cancelled call, so the lines counted below belong to the second call
        // alone.
        numerics::log_capture log;
        files.result = {true, chosen, 0};
        c.command(state, files, messages);
        const bool amplitudes = std::string(c.title) == "Save modal amplitudes";
        // The empty model has no bodies to show: the amplitude command refuses it.
        EXPECT_EQ(state.files.success, !amplitudes);
        EXPECT_EQ(std::filesystem::exists(dir.path() / c.name), !amplitudes);
        // The refusal leaves one line in the log; a successful save leaves none.
        EXPECT_EQ(log.lines().size(), amplitudes ? 1u : 0u);
    }
}

}  // namespace
