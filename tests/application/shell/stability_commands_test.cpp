#include "application/shell/stability_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application/shell/dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "numerics/log.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace application;

// The stability worker's assembly replaced by two damped unit-mass
// oscillators (stiffness 1 + point, and 2.25; damping 0.05) with two
// aerodynamic states each point, on the first two DOFs of the open model,
// whose counts size the results. In closed loop two decoupled controller
// states with poles -0.3 +- 1.5 i follow. `on_assemble` runs at the start of
// every aeroelastic assembly.
class stability_commands_oscillator_assembly : public computation::stability_assembly {
public:
    stability_commands_oscillator_assembly(computation::run_flags& flags, const computation::linear_model& model)
        : flags_(flags), dims_{model.dimensions.ndofs, model.dimensions.naerostates_ds, model.dimensions.ninflow,
                               model.dimensions.naeroforces} {}

    static constexpr int nq = 2, n_ds = 2;
    int abort_at = -1;
    bool abort_structural = false;   // the structural assembly of the reference step fails
    std::vector<int> assembled;
    std::function<void(int)> on_assemble;

    computation::structural_configuration configuration(bool) const override { return {nq, nq}; }
    int ndofs() const override { return dims_.ndofs; }
    int nfree_bearings() const override { return 0; }
    std::array<int, 2> blade_dof_range() const override { return {1, nq}; }
    int setup_total_system_dims(int n_red) override { return 2 * n_red; }
    void set_reference_rotor_speed(double) override {}
    std::array<double, 3> steady_state_point(int) const override { return {0.0, 0.0, 0.0}; }
    void assemble_structural_system(int op, int, int) override {
        if (abort_structural) {
            flags_.abort.store(true);
            return;
        }
        set_record(op);
        a_ = structure(op, 0.0);
    }
    const Eigen::MatrixXd& openloop_state_matrix() const override { return a_; }
    computation::structural_record record(int s) const override {
        const auto& r = records_.at(s);
        return {&r.mass, &r.stiffness, &r.basis};
    }
    void deallocate_openloop_matrices() override { a_.resize(0, 0); }

    computation::aerodynamic_state_counts aerodynamic_states(bool) const override { return {n_ds, 0}; }
    computation::stability_dimensions result_dimensions() const override { return dims_; }
    computation::system_state_counts setup_total_system_dims(int n_red, int nds, int) override {
        const int n = 2 * n_red + nds;
        return {n, flags_.closed_loop ? n + 2 : n};
    }
    void assemble_aeroelastic_system(int op, int, int, int, int, bool) override {
        if (on_assemble) on_assemble(op);
        assembled.push_back(op);
        if (op == abort_at) {
            numerics::log(" ERROR in setup of first order aeroelastic matrices with DLINRG, INFO =   1");
            flags_.abort.store(true);
            return;
        }
        set_record(op);
        a_ = Eigen::MatrixXd::Zero(n_ds + 2 * nq, n_ds + 2 * nq);
        a_.bottomRightCorner(2 * nq, 2 * nq) = structure(op, 0.05);
        a_.topLeftCorner(n_ds, n_ds) = -7.0 * Eigen::MatrixXd::Identity(n_ds, n_ds);
        a_.block(0, n_ds, n_ds, nq) << 1.0, 0.5, -0.2, 0.8;
        a_ase_ = Eigen::MatrixXd::Zero(a_.rows() + 2, a_.rows() + 2);
        a_ase_.topLeftCorner(a_.rows(), a_.rows()) = a_;
        a_ase_.bottomRightCorner(2, 2) << -0.3, 1.5, -1.5, -0.3;
        f1_ = op * Eigen::MatrixXd::Ones(dims_.naeroforces, dims_.ndofs);
        f2_ = Eigen::MatrixXd::Zero(dims_.naeroforces, dims_.ndofs);
        f3_ = Eigen::MatrixXd::Ones(dims_.naeroforces, n_ds);
        f4_.resize(dims_.naeroforces, 0);
    }
    const Eigen::MatrixXd& closedloop_state_matrix() const override { return a_ase_; }
    computation::aeroelastic_record aeroelastic_matrices() const override { return {&f1_, &f2_, &f3_, &f4_, &qs_}; }
    void deallocate_controller_matrices() override {}
    void deallocate_closedloop_matrices() override {}

private:
    struct held {
        Eigen::MatrixXd mass, stiffness, basis;
    };
    static Eigen::MatrixXd structure(int op, double damping) {
        Eigen::MatrixXd s = Eigen::MatrixXd::Zero(2 * nq, 2 * nq);
        s.topRightCorner(nq, nq).setIdentity();
        s.bottomLeftCorner(nq, nq) = -Eigen::Vector2d(1.0 + op, 2.25).asDiagonal().toDenseMatrix();
        s.bottomRightCorner(nq, nq) = -damping * Eigen::MatrixXd::Identity(nq, nq);
        return s;
    }
    void set_record(int op) {
        held& r = records_[op];
        r.mass = Eigen::MatrixXd::Identity(dims_.ndofs, dims_.ndofs);
        r.stiffness = r.mass;
        r.stiffness(0, 0) = 1.0 + op;
        r.stiffness(1, 1) = 2.25;
        r.basis = Eigen::MatrixXd::Identity(nq, nq);
    }
    computation::run_flags& flags_;
    computation::stability_dimensions dims_;
    std::map<int, held> records_;
    Eigen::MatrixXd a_, a_ase_, f1_, f2_, f3_, f4_;
    computation::quasi_steady_states qs_;
};

const std::vector<int> stability_result_items = {30037, 30038, 30110, 30041, 30109, 30042, 30106, 30043, 30080};
const std::string stability_error = "Error in computing stability properties. Please see log-file!";
const std::string closed_loop_error = "Error in computing closed loop properties. Please see log-file!";

class stability_commands_test : public k2test::shell_fixture {
protected:
    // The fixture turbine (two operational points) with the oscillators in
    // place of its stability assembly.
    void open_turbine() {
        open_fixture_turbine();
        auto fake = std::make_unique<stability_commands_oscillator_assembly>(state.model->flags, *state.model->linear);
        oscillators = fake.get();
        state.model->stability_assembly = std::move(fake);
        for (const int id : {30108, 30107}) window.enable_menu_item(id, menu_state::enabled);
    }

    // Dialogs 112 and 129 answered with the mode count, 131 with `restore`
    // (a count the dialog refuses is followed by Cancel); the progress
    // dialog is cancelled when asked.
    void answer(std::string modes, bool cancel_progress = false, std::string restore = "") {
        dialogs.on_idle = [=, this](k2test::fake_dialog_window& d, dialog_procedure& p) {
            const std::string name = dialogs.templates.back().name;
            if (name == "112" || name == "129") {
                d.set_item_text(name == "112" ? dlg::aeroelastic_modes : dlg::ase_modes, modes);
                p.on_command(d, id_ok, notify_clicked);
            } else if (name == "113" && cancel_progress) {
                p.on_command(d, id_cancel, notify_clicked);
            } else if (name == "131") {
                d.set_item_text(dlg::nmodes, restore);
                p.on_command(d, id_ok, notify_clicked);
            }
            if (name != "113" && !d.ended) p.on_command(d, id_cancel, notify_clicked);
        };
    }

    void expect_items(const std::vector<int>& ids, menu_state expected) const {
        for (const int id : ids) EXPECT_EQ(window.menu_item_state(id), expected) << id;
    }

    stability_commands_oscillator_assembly* oscillators = nullptr;
};

TEST_F(stability_commands_test, finished_runs_enable_their_results_and_show_the_frequencies) {
    open_turbine();
    answer("2");
    numerics::log_capture capture;
    shell.on_command(30045);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_TRUE(capture.contains("******************* Computing stability properties *******************"));
    expect_items(stability_result_items, menu_state::enabled);
    expect_items({30108, 30107}, menu_state::greyed);
    EXPECT_TRUE(state.plot.aeroelastic_frequencies);
    EXPECT_TRUE(window.menu_item_checked(30037));
    EXPECT_EQ(state.run.analysis_type, "AEROELASTIC");
    EXPECT_EQ(state.run.result_point_count, 2);
    const auto& results = state.model->stability;
    ASSERT_EQ(results.point_count, 2);
    ASSERT_EQ(results.mode_count, 2);
    // Point k: the first oscillator's frequency sqrt(1 + k - 0.05^2/4) / 2 pi.
    EXPECT_NEAR(results.stability_frequencies(0, 1), std::sqrt(3.0 - 0.000625) / (2 * 3.141592653589793), 1e-12);

    // The isolated blade leaves the video item alone.
    window.enable_menu_item(30080, menu_state::greyed);
    shell.on_command(30046);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_TRUE(state.model->stability.blade_only);
    EXPECT_EQ(window.menu_item_state(30080), menu_state::greyed);
    EXPECT_TRUE(state.model->eigensolutions.blade_reference_valid);
}

TEST_F(stability_commands_test, closed_loop_run_keeps_the_flag_and_its_failure_shows_its_box) {
    open_turbine();
    answer("2");
    numerics::log_capture capture;
    shell.on_command(30069);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_TRUE(capture.contains("******************* Computing closed_loop properties *******************"));
    EXPECT_EQ(state.model->eigensolutions.rows(), 8);
    EXPECT_TRUE(state.run.closed_loop);
    EXPECT_TRUE(state.model->flags.closed_loop);
    EXPECT_TRUE(state.model->stability.closed_loop);

    // More modes than the two coordinates: the dialog names the bound, and nothing is computed.
    const auto before = window.states;
    answer("3");
    shell.on_command(30069);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"The number of modes must be a whole number from 1 to 2."});
    EXPECT_EQ(window.states, before);
    EXPECT_TRUE(state.run.closed_loop);
    EXPECT_TRUE(state.model->flags.closed_loop);

    messages.boxes.clear();
    oscillators->abort_at = 2;
    answer("2");
    shell.on_command(30045);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing stability properties. Please see log-file!"});
    EXPECT_TRUE(capture.contains(" ERROR in setup of first order aeroelastic matrices with DLINRG, INFO =   1"));
}

TEST_F(stability_commands_test, cancelled_run_greys_its_results_and_unchecks_the_diagram) {
    open_turbine();
    // The second point waits until the user has cancelled.
    oscillators->on_assemble = [this](int op) {
        for (int i = 0; op == 2 && i < 500 && state.run.run.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    answer("2", true);
    shell.on_command(30045);
    stop_worker(state.run);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    expect_items(stability_result_items, menu_state::greyed);
    EXPECT_FALSE(state.plot.aeroelastic_frequencies);
    EXPECT_FALSE(window.menu_item_checked(30037));
}

TEST_F(stability_commands_test, set_number_of_modes_reassembles_the_points_without_solving) {
    open_turbine();
    answer("2");
    shell.on_command(30045);
    const computation::stability_results run = state.model->stability;
    const Eigen::MatrixXcd values = state.model->eigensolutions.eigenvalues;
    oscillators->assembled.clear();

    answer("", false, "1");
    shell.on_command(30109);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(oscillators->assembled, (std::vector<int>{1, 2}));
    EXPECT_EQ(state.model->eigensolutions.eigenvalues, values) << "nothing solved again";
    const auto& results = state.model->stability;
    ASSERT_EQ(results.stability_frequencies.rows(), 1);
    EXPECT_EQ(results.stability_frequencies.row(0), run.stability_frequencies.row(0));
    EXPECT_EQ(results.stability_forces_re[1].col(0), run.stability_forces_re[1].col(0));

    // More modes than the run has coordinates: the results stay.
    answer("", false, "3");
    shell.on_command(30109);
    EXPECT_EQ(state.model->stability.stability_frequencies.rows(), 1);
}

// The aeroelastic "Set number of modes" refuses, with its line and box and
// before its dialog, a store that holds another run's eigensolutions or
// whose stability results were replaced by a results file; a cancelled
// dialog changes nothing, the analysis type included.
TEST_F(stability_commands_test, set_number_of_modes_refuses_eigensolutions_of_another_kind) {
    open_turbine();
    answer("2");
    shell.on_command(30045);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    const Eigen::MatrixXd frequencies = state.model->stability.stability_frequencies;

    state.run.analysis_type = "STRUCTURAL";
    dialogs.templates.clear();
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        d.set_item_text(dlg::nmodes, "1");
        p.on_command(d, id_cancel, notify_clicked);
    };
    shell.on_command(30109);
    ASSERT_EQ(dialogs.templates.size(), 1u);
    EXPECT_EQ(state.run.analysis_type, "STRUCTURAL");
    EXPECT_EQ(state.settings.aeroelastic_mode_count, 2);

    // The store as a structural run leaves it.
    state.model->eigensolutions_analysis = "STRUCTURAL";
    numerics::log_capture log;
    dialogs.templates.clear();
    answer("", false, "1");
    shell.on_command(30109);
    EXPECT_TRUE(dialogs.templates.empty()) << "no dialog";
    EXPECT_TRUE(log.contains("*** ERROR *** The stored eigensolutions are not those of the aeroelastic results shown"));
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing stability properties. Please see log-file!"});
    EXPECT_EQ(state.run.analysis_type, "STRUCTURAL");
    EXPECT_EQ(state.settings.aeroelastic_mode_count, 2);
    EXPECT_EQ(state.model->stability.stability_frequencies, frequencies);

    // Results read from a file are not the store's, even of as many points.
    state.model->eigensolutions_analysis = "AEROELASTIC";
    files.result = {true, (scratch.path() / "m" / "modes.ksd").string(), 0};
    shell.on_command(30041);
    shell.on_command(30044);
    messages.boxes.clear();
    dialogs.templates.clear();
    shell.on_command(30109);
    EXPECT_TRUE(dialogs.templates.empty());
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing stability properties. Please see log-file!"});
    EXPECT_EQ(state.model->stability.stability_frequencies.rows(), 2);
}

// The four aeroelastic result files that cannot be written.
TEST_F(stability_commands_test, aeroelastic_result_files_that_cannot_be_written_show_the_box) {
    open_turbine();
    answer("2");
    shell.on_command(30045);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    expect_unwritable_results_box({30041, 30042, 30043, 30106});
}

TEST_F(stability_commands_test, results_saved_and_opened_again_and_a_model_of_other_dofs_refuses_them) {
    namespace fs = std::filesystem;
    open_turbine();
    answer("2");
    shell.on_command(30045);
    const Eigen::MatrixXd frequencies = state.model->stability.stability_frequencies;
    const fs::path ksd = scratch.path() / "m" / "modes.ksd";
    const fs::path cmb = scratch.path() / "m" / "modes.cmb";
    files.result = {true, ksd.string(), 0};
    shell.on_command(30041);
    files.result = {true, cmb.string(), 0};
    shell.on_command(30042);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    ASSERT_TRUE(fs::exists(ksd));
    EXPECT_EQ(files.requests.at(1).title, "Save stability data");
    EXPECT_EQ(k2test::read_lines(cmb).size(), 3u) << "a header and one line per operational point";

    open(scratch.path() / "m" / "turbine.kmf");
    ASSERT_NE(state.model, nullptr);
    files.result = {true, ksd.string(), 0};
    shell.on_command(30044);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(files.requests.back().title, "Open stability data");
    EXPECT_EQ(state.model->stability.stability_frequencies, frequencies);
    EXPECT_TRUE(state.plot.aeroelastic_frequencies);
    expect_items({30035, 30037, 30038, 30110, 30042, 30043, 30080}, menu_state::enabled);

    // Not a results file: the reading error, not a DOF mismatch.
    messages.boxes.clear();
    const fs::path junk = scratch.write("m/junk.ksd", "not a results file\n");
    files.result = {true, junk.string(), 0};
    shell.on_command(30044);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in reading the results file. Please see log-file!"});

    open(k2test::write_fixture_turbine(scratch, "other", [](std::string text) {
        return k2test::replace_once(std::move(text), "node_distribution uniform 5 ;", "node_distribution uniform 6 ;");
    }));
    ASSERT_NE(state.model, nullptr);
    messages.boxes.clear();
    files.result = {true, ksd.string(), 0};
    shell.on_command(30044);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Model mismatch - Number of DOFS"});
    EXPECT_EQ(state.model->stability.point_count, 0);
}

// A run that fails before its first point (here in its reference step) has
// changed nothing: the structural results stay shown, checked and offered,
// and the store is still theirs to be stored again with another count.
TEST_F(stability_commands_test, a_run_refused_before_its_first_point_leaves_the_results_items_and_diagram_shown) {
    open_turbine();
    run_turbine_structural("600", "3", "4");
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    ASSERT_TRUE(state.plot.campbell);
    const auto states = window.states;
    std::map<int, bool> checks;
    for (const int id : toggle_items()) checks[id] = window.menu_item_checked(id);
    const bool redraw = state.run.redraw.load();
    const int points = state.run.result_point_count;
    const Eigen::MatrixXd frequencies = state.model->modal.modal_frequencies;

    oscillators->abort_structural = true;
    answer("2");
    shell.on_command(30045);
    stop_worker(state.run);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing stability properties. Please see log-file!"});
    EXPECT_EQ(window.states, states);
    for (const auto& [id, checked] : checks) EXPECT_EQ(window.menu_item_checked(id), checked) << id;
    EXPECT_TRUE(state.plot.campbell);
    EXPECT_FALSE(state.plot.aeroelastic_frequencies);
    EXPECT_EQ(state.run.redraw.load(), redraw);
    EXPECT_EQ(state.run.result_point_count, points);
    EXPECT_EQ(state.model->modal.modal_frequencies, frequencies);
    EXPECT_EQ(state.model->stability.point_count, 0) << "no stability results sized";

    messages.boxes.clear();
    answer("", false, "2");
    shell.on_command(30108);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    EXPECT_EQ(state.model->modal.modal_frequencies, frequencies.topRows(2));
}

// A run that fails at its second point has reset its results: they are no
// longer offered, and its diagram is off, as after a cancel.
TEST_F(stability_commands_test, a_run_failing_at_its_second_point_withdraws_its_results_and_diagram) {
    open_turbine();
    for (const int id : {30045, 30069}) {
        SCOPED_TRACE(id);
        oscillators->abort_at = -1;
        answer("2");
        shell.on_command(id);
        ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
        expect_items(stability_result_items, menu_state::enabled);

        oscillators->abort_at = 2;
        shell.on_command(id);
        stop_worker(state.run);
        EXPECT_EQ(box_texts(), std::vector<std::string>{id == 30069 ? closed_loop_error : stability_error});
        expect_items(stability_result_items, menu_state::greyed);
        EXPECT_FALSE(state.plot.aeroelastic_frequencies);
        EXPECT_FALSE(window.menu_item_checked(30037));
        messages.boxes.clear();
    }
}

}  // namespace
