#include "application/shell/stability_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <complex>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "application/shell/dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "application/shell/program.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "recording_painter.hpp"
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
    double controller_real_part = -0.3;  // of the controller poles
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
        a_ase_.bottomRightCorner(2, 2) << controller_real_part, 1.5, -1.5, controller_real_part;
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

// Controller poles that grow have no place among the modes paired with the
// structural ones: each point logs them, and the run ends with the box; so
// does storing the modes again. The open loop has no such root.
TEST_F(stability_commands_test, growing_roots_outside_the_shown_modes_are_logged_and_boxed) {
    open_turbine();
    oscillators->controller_real_part = 0.3;
    answer("2");
    const std::string box =
        "Operational points with a root of positive real part that is not among the shown modes: 2 of 2. "
        "Please see log-file!";
    // 0.3 +- 1.5 i: 1.5 / (2 pi) Hz, damping -100 0.3 / sqrt(2.34) %.
    const std::string root = " 3.0000E-01 +- i 1.5000E+00 1/s (   0.2387 Hz, damping  -19.61 %)";
    const std::vector<std::string> lines = {
        "*** WARNING *** Operational point  1 (  6.00 m/s): a root with positive real part is not among the shown "
        "modes: " + root,
        "*** WARNING *** Operational point  2 ( 10.00 m/s): a root with positive real part is not among the shown "
        "modes: " + root};
    const auto warnings = [](const numerics::log_capture& capture) {
        std::vector<std::string> found;
        for (const std::string& line : capture.lines())
            if (line.starts_with("*** WARNING ***")) found.push_back(line);
        return found;
    };
    {
        numerics::log_capture capture;
        shell.on_command(30069);
        EXPECT_EQ(warnings(capture), lines);
        EXPECT_EQ(box_texts(), std::vector<std::string>{box});
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].icon, message_icon::exclamation);
        EXPECT_EQ(messages.boxes[0].caption, "Korvalin2");
    }
    // The shown modes are the oscillators', both stable.
    EXPECT_TRUE((state.model->stability.stability_damping.array() > 0.0).all());
    expect_items(stability_result_items, menu_state::enabled);

    messages.boxes.clear();
    {
        numerics::log_capture capture;
        answer("", false, "1");
        shell.on_command(30109);
        EXPECT_EQ(warnings(capture), lines);
        EXPECT_EQ(box_texts(), std::vector<std::string>{box});
    }

    messages.boxes.clear();
    numerics::log_capture capture;
    answer("2");
    shell.on_command(30045);
    EXPECT_TRUE(warnings(capture).empty()) << ::testing::PrintToString(warnings(capture));
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
}

// The example turbine at 14 and 18 m/s, above rated, where the pitch
// controller acts, with its model file edited.
class growing_roots_example_test : public k2test::shell_fixture {
protected:
    // The example with `edit` applied to its model file and the files `beside`
    // (name, text) written into its folder, opened, its steady states
    // computed; dialogs answered with OK and four modes.
    void open_example(const std::function<std::string(std::string)>& edit,
                      const std::vector<std::pair<std::string, std::string>>& beside = {}) {
        numerics::use_calling_thread_for_blas();
        const std::filesystem::path folder = k2test::write_two_point_example(scratch, "ex");
        scratch.write("ex/operational_data.opt", "2 wind speed [m/s], pitch [deg], rotor speed [rpm]\n"
                                                 " 14.0   8.004  12.100\n"
                                                 " 18.0  13.945  12.100\n");
        for (const auto& [name, text] : beside) scratch.write("ex/" + name, text);
        const std::filesystem::path model = folder / "turbine_5mw.kmf";
        if (edit) scratch.write("ex/turbine_5mw.kmf", edit(k2test::read_file(model)));
        dialogs.on_idle = [this](k2test::fake_dialog_window& d, dialog_procedure& p) {
            const std::string name = dialogs.templates.back().name;
            if (name == "113") return;
            if (name == "101") {
                p.on_command(d, dlg::versus_wind_speed, notify_clicked);
                d.set_item_text(dlg::campbell_modes, "4");
            } else if (name == "112") {
                d.set_item_text(dlg::aeroelastic_modes, "4");
            } else if (name == "129") {
                d.set_item_text(dlg::ase_modes, "4");
            }
            p.on_command(d, id_ok, notify_clicked);
        };
        open(model);
        ASSERT_NE(state.model, nullptr);
        ASSERT_NE(state.model->linear, nullptr);
        messages.boxes.clear();
        command(30033);
    }

    // The roots of the warning lines of the log: per line the point and sigma + i omega.
    static std::vector<std::pair<int, std::complex<double>>> logged_roots(const numerics::log_capture& capture) {
        static const std::regex line(R"(^\*\*\* WARNING \*\*\* (?:Operational point|Computation no\.) *(\d+) .*)"
                                     R"(not among the shown modes: *(\S+)(?: \+- i *(\S+))? 1/s)");
        std::vector<std::pair<int, std::complex<double>>> roots;
        for (const std::string& text : capture.lines()) {
            std::smatch m;
            if (!std::regex_search(text, m, line)) continue;
            roots.emplace_back(std::stoi(m[1].str()),
                               std::complex<double>(std::stod(m[2].str()), m[3].matched ? std::stod(m[3].str()) : 0.0));
        }
        return roots;
    }
};

std::string replace_value(std::string text, const std::string& from, const std::string& to) {
    return k2test::replace_once(std::move(text), from, to);
}

// A model the closed-loop run (and the other `commands`) meets: the model
// file edited by `edit`, the files `beside` written into its folder; per
// logged line the point and root, and the box's point count.
struct growing_roots_row {
    const char* what;
    std::function<std::string(std::string)> edit;
    std::vector<std::pair<std::string, std::string>> beside;
    std::vector<int> commands;
    std::vector<std::pair<int, std::complex<double>>> roots;
    int points = 0;
    double tolerance = 0.0;  // half a unit of the reference's last digit, and the log's rounding
};

// Each wrong-signed controller gain, and a controller data file whose A is
// +5 at the first point, makes roots of the controller states grow, which
// the modes paired with the structural ones leave out; the reporter's own
// eigensolution of the closed-loop matrices gave the values. The example as
// it is, its open loop and its structure have none, nor has the stiff,
// heavily damped tower.
std::vector<growing_roots_row> wrong_signed_controller_rows() {
    using cplx = std::complex<double>;
    const auto edit = [](std::string from, std::string to) {
        return [from, to](std::string text) { return replace_value(std::move(text), from, to); };
    };
    // The controller's operational data: per point wind, pitch, rpm, then A
    // (1 x 1), B (1 x 2), C (2 x 1) and D (2 x 2), the controller decoupled.
    const std::string controller_file = "2 1 2 2\n"
                                        " 14.0  8.004 12.100   5.0  0 0  0 0  0 0 0 0\n"
                                        " 18.0 13.945 12.100  -5.0  0 0  0 0  0 0 0 0\n";
    const auto from_controller_file = [](std::string text) {
        text = replace_value(std::move(text), "  operational_data_filename ./operational_data.opt ;\n", "");
        return replace_value(std::move(text), "  begin controller ;\n",
                             "  begin controller ;\n    operational_data_filename ./controller_data.dat ;\n");
    };
    return {
        {"proportional pitch gain", edit(" 9.889583e-01 ", " -9.889583e-01 "), {}, {30069},
         {{1, cplx(0.13347, 0.21257)}, {2, cplx(0.07197, 0.24959)}}, 2, 1e-5},
        {"integral pitch gain", edit(" 2.119196e-01 ", " -2.119196e-01 "), {}, {30069},
         {{1, cplx(0.125, 0.0)}, {2, cplx(0.102, 0.0)}}, 2, 6e-4},
        {"first gain-scheduling factor", edit(" 5.426325e+00 ", " -5.426325e+00 "), {}, {30069},
         {{1, cplx(0.846, 0.0)}, {2, cplx(0.495, 0.0)}}, 2, 6e-4},
        {"controller data file with A = +5 at point 1", from_controller_file, {{"controller_data.dat", controller_file}},
         {30069}, {{1, cplx(5.0, 0.0)}}, 1, 1e-9},
        {"the example as it is", {}, {}, {30016, 30050, 30045, 30046, 30069}, {}, 0, 0.0},
        {"the stiff, heavily damped tower",
         [](std::string) {
             return k2test::read_file(k2test::fixtures_dir() / "rigid_roots" / "turbine_stiff_tower_damping.kmf");
         },
         {}, {30016, 30045, 30069}, {}, 0, 0.0},
    };
}

void PrintTo(const growing_roots_row& row, std::ostream* out) { *out << row.what; }

class growing_roots_row_test : public growing_roots_example_test,
                               public ::testing::WithParamInterface<growing_roots_row> {};

// Each row a case of its own: every row opens the example.
TEST_P(growing_roots_row_test, wrong_signed_controllers_log_their_growing_roots_and_end_with_the_box) {
    const growing_roots_row& r = GetParam();
    SCOPED_TRACE(r.what);
    open_example(r.edit, r.beside);
    for (const int id : r.commands) {
        SCOPED_TRACE(id);
        messages.boxes.clear();
        numerics::log_capture capture;
        shell.on_command(id);
        stop_worker(state.run);
        const auto roots = logged_roots(capture);
        ASSERT_EQ(roots.size(), r.roots.size()) << ::testing::PrintToString(capture.lines());
        for (std::size_t i = 0; i < roots.size(); ++i) {
            EXPECT_EQ(roots[i].first, r.roots[i].first);
            EXPECT_NEAR(roots[i].second.real(), r.roots[i].second.real(), r.tolerance) << i;
            EXPECT_NEAR(roots[i].second.imag(), r.roots[i].second.imag(), r.tolerance) << i;
        }
        if (r.points == 0) {
            EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
        } else {
            EXPECT_EQ(box_texts(), std::vector<std::string>{
                                       "Operational points with a root of positive real part that is not among "
                                       "the shown modes: " + std::to_string(r.points) +
                                       " of 2. Please see log-file!"});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(example, growing_roots_row_test, ::testing::ValuesIn(wrong_signed_controller_rows()),
                         [](const ::testing::TestParamInfo<growing_roots_row>& info) {
                             // The row's words, joined by underscores.
                             std::string name;
                             for (const char c : std::string_view(info.param.what)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) {
                                     name += c;
                                 } else if (!name.empty() && name.back() != '_') {
                                     name += '_';
                                 }
                             }
                             return name;
                         });

// Negative log decrements of the tower feed energy into every tower mode: a
// structural run logs the growing roots beyond the four shown modes, and the
// shown modes keep their negative damping. At rest that is a fault of the
// model data; at a point that turns the rotor speed may be the cause too, as
// the line of that point and the box after the run say. An open refuses
// such decrements, so they are planted in the linear model.
TEST_F(growing_roots_example_test, a_structure_that_grows_is_told_as_faulty_model_data_or_too_fast) {
    const std::string at_rest = "; a structure does not grow by itself: please check the model data";
    const std::string turning = "; a rotating structure can grow by itself at too high a rotor speed: please check "
                                "the rotor speed and the model data";
    const std::string box = "Points with a structural root of positive real part that is not among the shown modes: ";
    struct row {
        const char* what;
        std::string highest_rpm;  // empty: versus wind speed (12.1 rpm at both points)
        std::string points;
        int point_count;
        std::vector<std::string> tails;  // per point, the end of its lines
        std::string box;
    };
    const std::vector<row> rows = {
        {"one point at rest", "0", "1", 1, {at_rest}, box + "1 of 1. The model data are faulty. Please see log-file!"},
        {"from rest to 12.1 rpm", "12.1", "2", 2, {at_rest, turning},
         box + "2 of 2. The rotor speed may be too high, or the model data are faulty. Please see log-file!"},
        {"versus wind speed", "", "", 2, {turning, turning},
         box + "2 of 2. The rotor speed may be too high, or the model data are faulty. Please see log-file!"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        open_example(nullptr);
        for (computation::body_type& body : state.model->linear->substructure(1).body) {
            if (body.nlog_decrements < 1) continue;
            for (double& decrement : body.log_decrements) decrement = -decrement;
            body.damping_matrix = -body.damping_matrix;
        }
        if (!r.highest_rpm.empty()) {
            dialogs.on_idle = [this, &r](k2test::fake_dialog_window& d, dialog_procedure& p) {
                if (dialogs.templates.back().name != "101") return;
                p.on_command(d, dlg::versus_rotor_speed, notify_clicked);
                d.set_item_text(dlg::highest_rotor_speed, r.highest_rpm);
                d.set_item_text(dlg::campbell_points, r.points);
                d.set_item_text(dlg::campbell_modes, "4");
                p.on_command(d, id_ok, notify_clicked);
            };
        }
        messages.boxes.clear();
        numerics::log_capture capture;
        shell.on_command(30016);
        stop_worker(state.run);
        const computation::modal_results& modal = state.model->modal;
        ASSERT_EQ(modal.point_count, r.point_count);
        EXPECT_LT(modal.modal_damping.minCoeff(), 0.0) << "shown as it is";
        const auto roots = logged_roots(capture);
        for (const auto& [k, root] : roots) EXPECT_GT(root.real(), 0.0) << k;
        for (int k = 1; k <= r.point_count; ++k) {
            SCOPED_TRACE(k);
            const std::string start = "*** WARNING *** Computation no.  " + std::to_string(k) + " ";
            std::vector<std::string> lines;
            for (const std::string& line : capture.lines()) {
                if (line.starts_with(start)) lines.push_back(line);
            }
            EXPECT_FALSE(lines.empty());
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(std::count_if(
                                        roots.begin(), roots.end(), [k](const auto& root) { return root.first == k; })));
            for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(r.tails[k - 1])) << line;
        }
        EXPECT_EQ(box_texts(), std::vector<std::string>{r.box});
    }
}

// Aeroelastic results saved after a steady state and opened again bring the
// rotor's steady states: the power curve draws their powers, also after a
// fresh open with no steady state computed. "Set number of modes" is greyed
// over them, and no computation starts from their steady states: the
// model's own steady state stays offered only when the file holds exactly
// it (same points, same rotor states), not after one computed otherwise
// (elastic blades) or at other operational points.
TEST_F(stability_commands_test, aeroelastic_results_opened_again_draw_their_steady_states_and_start_nothing) {
    namespace fs = std::filesystem;
    const auto answer_all = [this](bool elastic = false) {
        dialogs.on_idle = [this, elastic](k2test::fake_dialog_window& d, dialog_procedure& p) {
            const std::string name = dialogs.templates.back().name;
            if (name == "111") {
                d.check_item(dlg::elastic_blade, elastic);
                d.check_item(dlg::gradients, false);
                p.on_command(d, id_ok, notify_clicked);
            } else if (name == "112") {
                d.set_item_text(dlg::aeroelastic_modes, "2");
                p.on_command(d, id_ok, notify_clicked);
            }
        };
    };
    const auto rotor_power = [this](int k) {
        return state.model->linear->substructure(3).state.at(static_cast<std::size_t>(k)).power;
    };
    open_turbine();
    answer_all();
    command(30033);
    command(30045);
    const std::vector<double> powers = {rotor_power(1), rotor_power(2)};
    ASSERT_NE(powers[0], powers[1]);
    const fs::path ksd = scratch.path() / "m" / "modes.ksd";
    files.result = {true, ksd.string(), 0};
    command(30041);

    const std::vector<int> computations = {30045, 30046, 30039, 30040};
    const auto open_results = [&] {
        files.result = {true, ksd.string(), 0};
        command(30044);
        EXPECT_EQ(window.menu_item_state(30109), menu_state::greyed);
        expect_items({30035, 30057, 30058, 30059, 30060}, menu_state::enabled);
    };
    const auto expect_power_curve = [&] {
        shell.on_command(30035);
        ASSERT_TRUE(state.plot.power_curve);
        state.run.redraw.store(true);
        k2test::recording_painter p;
        shell.on_paint(p);
        ASSERT_EQ(state.plot.buffer_count, 2);
        for (std::size_t k = 0; k < 2; ++k) EXPECT_DOUBLE_EQ(state.plot.buffer_y[k], powers[k] * 0.001) << k;
    };

    // A fresh start: nothing computed, the file's steady states drawn.
    open(scratch.path() / "m" / "turbine.kmf");
    ASSERT_NE(state.model, nullptr);
    open_results();
    expect_power_curve();
    expect_items(computations, menu_state::greyed);

    // A steady state at the file's points stays offered.
    answer_all();
    command(30033);
    open_results();
    EXPECT_TRUE(state.model->capabilities.steady_state_available);
    expect_items(computations, menu_state::enabled);

    // One computed otherwise is not.
    answer_all(true);
    command(30033);
    expect_items(computations, menu_state::enabled);
    open_results();
    EXPECT_FALSE(state.model->capabilities.steady_state_available);
    expect_items(computations, menu_state::greyed);

    // Nor one at other points.
    const fs::path moved = k2test::write_fixture_turbine(scratch, "moved");
    scratch.write("moved/ops.dat", "2\n 7.0 0.0 10.0\n 11.0 2.0 12.0\n");
    open(moved);
    ASSERT_NE(state.model, nullptr);
    messages.boxes.clear();
    answer_all();
    command(30033);
    expect_items(computations, menu_state::enabled);
    open_results();
    EXPECT_FALSE(state.model->capabilities.steady_state_available);
    expect_items(computations, menu_state::greyed);
    expect_power_curve();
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
