// Every computation of the menu on the example 5 MW turbine starts from the
// model as opened: a structural analysis, or a stability run, gives the same
// frequencies and damping ratios (to the bit) before and after any other
// command of the menu (the commands in four groups, each group a case of its
// own), and a stability run after "Lock DOFs" gives what a fresh open with
// the same DOFs locked gives. A stiff, heavily damped tower keeps its modes in
// the Campbell files the user saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "application/shell/dialogs.hpp"
#include "application/shell/menu_tree.hpp"
#include "numerics/linear_solvers.hpp"
#include "shell_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace application;
using Eigen::MatrixXd;

// Frequencies [Hz] and damping ratios [%] of every mode and point of a run.
struct mode_table {
    MatrixXd frequencies;
    MatrixXd damping;
};

class example_command_sequence_test : public k2test::shell_fixture {
protected:
    // The example in the scratch folder with two of its operational points
    // (below and above rated), so that every command stays short; with
    // `model`, that model file beside the example's data files is opened.
    void open_example(const fs::path& model = {}) {
        numerics::use_calling_thread_for_blas();
        const fs::path folder = k2test::write_two_point_example(scratch, "ex");
        if (!model.empty()) fs::copy_file(model, folder / model.filename(), fs::copy_options::overwrite_existing);
        open(folder / (model.empty() ? fs::path("turbine_5mw.kmf") : model.filename()));
        ASSERT_NE(state.model, nullptr);
        ASSERT_NE(state.model->linear, nullptr);
        messages.boxes.clear();
        files.result = {true, (folder / "out.dat").string(), 0};
        state.settings.frf_point_count = 3;
        answer();
    }

    // Every dialog answered with OK, its fields set for a short run:
    // dialog 101 a sweep 0-15 rpm over three points with four modes, 111 the
    // gradients box as `gradients`, 112 and 129 four modes, 121 two wind
    // speeds, 127 the first point; the progress dialog is left alone.
    void answer(bool gradients = false) {
        dialogs.on_idle = [this, gradients](k2test::fake_dialog_window& d, dialog_procedure& p) {
            const std::string name = dialogs.templates.back().name;
            if (name == "113") return;
            if (name == "101") {
                p.on_command(d, dlg::versus_rotor_speed, notify_clicked);
                d.set_item_text(dlg::highest_rotor_speed, "15");
                d.set_item_text(dlg::campbell_points, "3");
                d.set_item_text(dlg::campbell_modes, "4");
            } else if (name == "111") {
                d.check_item(dlg::gradients, gradients);
            } else if (name == "112") {
                d.set_item_text(dlg::aeroelastic_modes, "4");
            } else if (name == "129") {
                d.set_item_text(dlg::ase_modes, "4");
            } else if (name == "121") {
                d.check_item(dlg::opti_use_operational_data, false);
                d.set_item_text(dlg::opti_min_wind, "8");
                d.set_item_text(dlg::opti_max_wind, "12");
                d.set_item_text(dlg::opti_storm_wind, "14");
                d.set_item_text(dlg::opti_wind_points, "2");
            } else if (name == "127") {
                d.selection = 0;
            }
            p.on_command(d, id_ok, notify_clicked);
        };
    }

    mode_table structural() {
        command(30016);
        return {state.model->modal.modal_frequencies, state.model->modal.modal_damping};
    }

    mode_table stability() {
        command(30045);
        return {state.model->stability.stability_frequencies, state.model->stability.stability_damping};
    }

    // The commands of the menu that compute, export or save results, each with
    // its own dialogs answered, and the group (0 to command_groups - 1) it runs
    // in; within a group the steady states first, as the later ones need
    // them, and the optimal operation before its file. The groups take about
    // equal times.
    struct other_command {
        std::string name;
        int group;
        std::function<void()> run;
    };
    std::vector<other_command> other_commands() {
        const auto run = [this](int id) { return [this, id] { command(id); }; };
        return {
            {"steady states with gradients", 0, [this] { answer(true); command(30033); answer(); }},
            {"steady states", 0, run(30033)},
            {"optimal operation", 0, run(30053)},
            {"stability of the isolated blade", 0, run(30046)},
            {"structural analysis of the isolated blade", 0, run(30050)},
            {"controller tuning", 1, run(30067)},
            {"closed-loop stability", 1, run(30069)},
            {"open-loop transfer function", 1, run(30070)},
            {"open-loop transfer functions of all points", 1, run(30097)},
            {"closed-loop transfer function", 2, run(30071)},
            {"open-loop export 1", 2, run(30074)},
            {"open-loop export 2", 2, run(30085)},
            {"open-loop export 3", 2, run(30086)},
            {"closed-loop export 1", 3, run(30090)},
            {"closed-loop export 3", 3, run(30102)},
            {"controller export", 3, run(30098)},
            {"structural export", 3, run(30095)},
            {"element data file", 0, run(30064)},
            {"aerodynamic point file", 0, run(30065)},
            {"blade geometry file", 0, run(30066)},
            {"airfoil data file", 0, run(30048)},
            {"power file", 0, run(30039)},
            {"steady state file", 0, run(30040)},
            {"optimal power file", 0, run(30054)},
            {"structural frequency file", 0, run(30027)},
            {"structural amplitude file", 0, run(30028)},
            {"structural modal data file", 0, run(30029)},
            {"structural eigenvalue file", 0, run(30107)},
            {"aeroelastic frequency file", 0, run(30042)},
            {"aeroelastic amplitude file", 0, run(30043)},
            {"aeroelastic modal data file", 0, run(30041)},
            {"aeroelastic eigenvalue file", 0, run(30106)},
        };
    }
};

constexpr int command_groups = 4;

class example_command_group_test : public example_command_sequence_test, public ::testing::WithParamInterface<int> {};

// Equal to the bit: every run starts from the model as opened and does the
// same operations on the same inputs (BLAS on the calling thread), so any
// difference is state that an earlier command left behind.
void expect_same_modes(const mode_table& a, const mode_table& b, const std::string& after) {
    ASSERT_EQ(a.frequencies.rows(), b.frequencies.rows()) << after;
    ASSERT_EQ(a.frequencies.cols(), b.frequencies.cols()) << after;
    ASSERT_EQ(a.damping.rows(), b.damping.rows()) << after;
    ASSERT_EQ(a.damping.cols(), b.damping.cols()) << after;
    ASSERT_GT(a.frequencies.size(), 0) << after;
    EXPECT_TRUE(a.frequencies == b.frequencies)
        << "after " << after << ": largest difference " << (a.frequencies - b.frequencies).cwiseAbs().maxCoeff()
        << "\n" << a.frequencies << "\nagainst\n" << b.frequencies;
    EXPECT_TRUE(a.damping == b.damping)
        << "after " << after << ": largest difference " << (a.damping - b.damping).cwiseAbs().maxCoeff() << "\n"
        << a.damping << "\nagainst\n" << b.damping;
}

// The structural analysis first, on the model as opened, and the stability
// run after the steady states; then every other command of the group; then
// both again. One sequence serves both comparisons: each command of the
// group runs once.
TEST_P(example_command_group_test, structural_and_stability_runs_are_the_same_after_every_other_command) {
    open_example();
    const mode_table structural_first = structural();
    ASSERT_EQ(structural_first.frequencies.cols(), 3);
    command(30033);
    const mode_table stability_first = stability();
    ASSERT_EQ(stability_first.frequencies.cols(), 2);
    std::string sequence;
    for (const auto& [name, group, run] : other_commands()) {
        if (group != GetParam()) continue;
        run();
        sequence += (sequence.empty() ? "" : ", ") + name;
    }
    ASSERT_FALSE(sequence.empty());
    expect_same_modes(structural(), structural_first, sequence);
    expect_same_modes(stability(), stability_first, sequence + " and the structural analysis");
}

INSTANTIATE_TEST_SUITE_P(menu, example_command_group_test, ::testing::Range(0, command_groups),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = "group";
                             name += std::to_string(info.param + 1);
                             return name;
                         });

TEST_F(example_command_sequence_test, isolated_blade_is_the_same_before_and_after_the_entire_turbine) {
    open_example();
    command(30033);
    const auto blade = [this] {
        command(30046);
        return mode_table{state.model->stability.stability_frequencies, state.model->stability.stability_damping};
    };
    const mode_table first = blade();
    command(30045);
    expect_same_modes(blade(), first, "the stability of the entire turbine");
}

TEST_F(example_command_sequence_test, locking_dofs_between_stability_runs_is_a_fresh_open_with_them_locked) {
    const auto lock_tower = [this](bool rigid) {
        dialogs.on_idle = [rigid](k2test::fake_dialog_window& d, dialog_procedure& p) {
            d.check_item(dlg::rigid_ground, rigid);
            p.on_command(d, id_ok, notify_clicked);
        };
        command(30075);
        answer();
    };
    open_example();
    command(30033);
    const mode_table free_tower = stability();
    lock_tower(true);
    // The held store is of the old size: "Set number of modes" is greyed.
    EXPECT_EQ(window.menu_item_state(30109), menu_state::greyed);
    const mode_table locked = stability();

    open_example();
    lock_tower(true);
    command(30033);
    expect_same_modes(locked, stability(), "locking the tower between two runs");

    // Unlocked again: the first run's modes.
    lock_tower(false);
    expect_same_modes(stability(), free_tower, "unlocking the tower");
}

// A tower whose stiffness-proportional damping, fitted to four large log
// decrements, puts a root beyond 1e7 1/s into the state matrix: the Campbell
// files of the structural and the aeroelastic run (as the user saves them)
// hold the tower's first fore-aft and side-to-side modes near 0.28 Hz with
// their damping at every point, only the free azimuth at 0 Hz and 0 %, and no
// damping of +-100 %.
TEST_F(example_command_sequence_test, campbell_files_of_a_stiff_damped_tower_hold_its_modes) {
    open_example(k2test::fixtures_dir() / "rigid_roots" / "turbine_stiff_tower_damping.kmf");
    const fs::path out = scratch.path() / "ex" / "out.dat";
    // Columns after the speed or wind: nM frequencies, nM damping ratios
    // (and, aeroelastic, nA real parts).
    const auto expect_tower_modes = [&](int modes, const std::string& what) {
        const std::vector<std::string> lines = k2test::read_lines(out);
        ASSERT_GE(lines.size(), 3u) << what;
        for (std::size_t l = 1; l < lines.size(); ++l) {
            const std::vector<double> v = k2test::numbers(lines[l]);
            ASSERT_GE(v.size(), static_cast<std::size_t>(1 + 2 * modes)) << what << " line " << l;
            int rigid = 0, tower = 0;
            for (int m = 0; m < modes; ++m) {
                const double f = v[static_cast<std::size_t>(1 + m)];
                const double d = v[static_cast<std::size_t>(1 + modes + m)];
                EXPECT_LT(std::abs(d), 100.0) << what << " line " << l << " mode " << m + 1;
                if (f == 0.0 && d == 0.0) ++rigid;
                if (f > 0.25 && f < 0.32 && d > 1.0) ++tower;
            }
            EXPECT_EQ(rigid, 1) << what << " line " << l << ": " << lines[l];
            EXPECT_EQ(tower, 2) << what << " line " << l << ": " << lines[l];
        }
    };
    command(30016);
    command(30027);
    expect_tower_modes(4, "structural");
    command(30033);
    command(30045);
    command(30042);
    expect_tower_modes(4, "aeroelastic");
}

}  // namespace
