#include "application/shell/system_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "application/shell/about_dialog.hpp"
#include "application/shell/dialogs.hpp"
#include "computation/analysis/save_system_matrices.hpp"
#include "numerics/log.hpp"
#include "shell_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace application;
using Eigen::MatrixXd;

// A matrix file read back as a reader would.
MatrixXd read_matrix(const fs::path& path, Eigen::Index rows, Eigen::Index cols) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    MatrixXd m(rows, cols);
    for (Eigen::Index r = 0; r < rows; ++r) {
        for (Eigen::Index c = 0; c < cols; ++c) in >> m(r, c);
    }
    EXPECT_FALSE(in.fail()) << path;
    return m;
}

class system_commands_test : public k2test::shell_fixture {
protected:
    void open_turbine() {
        open_fixture_turbine();
        files.requests.clear();
    }

    // Dialog 101 answered with the rotor-speed sweep; the progress dialogs left alone.
    void answer_campbell(std::string rpm, std::string points, std::string modes) {
        dialogs.on_idle = [this, rpm, points, modes](k2test::fake_dialog_window& d, dialog_procedure& p) {
            if (dialogs.templates.back().name == "101") {
                d.set_item_text(dlg::highest_rotor_speed, rpm);
                d.set_item_text(dlg::campbell_points, points);
                d.set_item_text(dlg::campbell_modes, modes);
                p.on_command(d, id_ok, notify_clicked);
            }
        };
    }
};

TEST_F(system_commands_test, about_box_shows_the_banner_and_the_animation_keys) {
    window.frame = {100, 100, 900, 700};
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) { p.on_command(d, id_cancel, notify_clicked); };
    shell.on_command(30015);
    ASSERT_EQ(dialogs.templates.size(), 1u);
    const dialog_template& t = dialogs.templates[0];
    EXPECT_EQ(t.name, "AboutDlg");
    EXPECT_EQ(t.caption, "Animation short-cut keys");
    std::vector<std::string> statics;
    std::string group;
    bool icon = false, etched = false, ok = false;
    for (const control_template& c : t.controls) {
        if (c.kind == control_kind::static_text && c.id == -1) statics.push_back(c.text);
        if (c.kind == control_kind::group_box) group = c.text;
        icon = icon || c.kind == control_kind::icon;
        etched = etched || c.kind == control_kind::etched_line;
        ok = ok || (c.id == id_ok && c.text == "OK");
    }
    EXPECT_TRUE(icon && etched && ok);
    EXPECT_EQ(group, "Key inputs during animations");
    ASSERT_EQ(statics.size(), 19u);
    EXPECT_EQ(statics[0], "Korvalin2");
    EXPECT_EQ(statics[1], "Linearised aero-servo-elastic analysis of wind turbines");
    EXPECT_EQ(statics[2], "Shift + x: Rotation about tilt axis");
    EXPECT_EQ(statics[9], "Shift + b: Toogle between blade/turbine views");
    EXPECT_EQ(statics[10], "Shift + v: Transperent view");
    EXPECT_EQ(statics[18], "Shift + e: Draw struct. coord. sys.");

    const k2test::fake_dialog_window& d = dialogs.dialog;
    EXPECT_EQ(d.item_text(about_banner_text), k2test::banner);
    ASSERT_EQ(d.fonts.count(about_banner_text), 1u);
    const logical_font font = d.fonts.at(about_banner_text);
    EXPECT_EQ(font.height, 14);
    EXPECT_TRUE(font.swiss);
    EXPECT_TRUE(font.face.empty());
    EXPECT_TRUE(d.moved);
    // Cancel closes it like OK.
    EXPECT_EQ(d.result, id_ok);
}

TEST_F(system_commands_test, structural_matrices_give_back_the_eigenvalues_of_the_structural_run) {
    open_turbine();
    answer_campbell("600", "2", "4");
    shell.on_command(30016);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    const computation::eigensolution_store& store = state.model->eigensolutions;
    const Eigen::MatrixXcd eigenvalues = store.eigenvalues;
    const int n = store.openloop_state_count;

    // Cancelling the chooser writes nothing.
    files.result = {false, "", 0};
    shell.on_command(30095);
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].title, "Save matrices");
    EXPECT_EQ(files.requests[0].filters[0], (file_filter{"Matrices. (*.dat)", "*.dat"}));
    EXPECT_EQ(files.requests[0].filters[1], (file_filter{"All files(*.*)", "*.*"}));

    const fs::path chosen = scratch.path() / "m" / "export" / "turbine.dat";
    fs::create_directories(chosen.parent_path());
    files.result = {true, chosen.string(), 0};
    shell.on_command(30095);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());

    const computation::linear_model& lm = *state.model->linear;
    const int ndofs = lm.dimensions.ndofs, nphis = lm.dimensions.nphis;
    ASSERT_EQ(n, 2 * nphis);
    // The structural damping is in the model (and already part of G): a file
    // holding G + C would move every damped eigenvalue.
    ASSERT_GT(lm.structural_matrices.at(0).c.norm(), 0.0);
    for (int k = 1; k <= 2; ++k) {
        const auto name = [&](const std::string& tag) {
            return computation::system_matrix_file_name(chosen.string(), tag, k);
        };
        const MatrixXd phi = read_matrix(name("_phi_mat_ops_"), ndofs, nphis);
        const MatrixXd m = read_matrix(name("_tm_mat_ops_"), ndofs, ndofs);
        const MatrixXd c = read_matrix(name("_tc_mat_ops_"), ndofs, ndofs);
        const MatrixXd kk = read_matrix(name("_tk_mat_ops_"), ndofs, ndofs) +
                            read_matrix(name("_tk_elas_mat_ops_"), ndofs, ndofs);
        // The first-order system of M q'' + C q' + K q = 0 reduced by PHI.
        const MatrixXd mr = phi.transpose() * m * phi;
        const MatrixXd mi = mr.inverse();
        MatrixXd a = MatrixXd::Zero(n, n);
        a.topRightCorner(nphis, nphis).setIdentity();
        a.bottomLeftCorner(nphis, nphis) = -mi * (phi.transpose() * kk * phi);
        a.bottomRightCorner(nphis, nphis) = -mi * (phi.transpose() * c * phi);
        const Eigen::VectorXcd file_values = a.eigenvalues();
        const double scale = file_values.cwiseAbs().maxCoeff();
        ASSERT_GT(scale, 0.0);
        for (int i = 0; i < n; ++i) {
            const std::complex<double> lambda = eigenvalues(i, k - 1);
            const double nearest = (file_values.array() - lambda).abs().minCoeff();
            // The free rotor's rigid-body mode is a double zero eigenvalue
            // (a Jordan block): rounding of size e moves it by sqrt(e) |A|,
            // about 1e-8 |A| for the 16 digits of the files.
            const double tolerance = std::abs(lambda) < 1e-6 * scale ? 1e-7 * scale : 1e-9 * scale;
            EXPECT_LT(nearest, tolerance) << "point " << k << " eigenvalue " << lambda;
        }
        // Every body of the three substructures has its motion file.
        for (const auto& [s, tag] : {std::pair{1, "_linear_motion_mat_tower_body_"},
                                     std::pair{2, "_linear_motion_mat_shaft_body_"},
                                     std::pair{3, "_linear_motion_mat_blade_body_"}}) {
            for (int b = 1; b <= static_cast<int>(lm.substructure(s).body.size()); ++b) {
                EXPECT_TRUE(fs::exists(computation::motion_matrix_file_name(chosen.string(), tag, b, k))) << tag << b;
            }
        }
    }

    // A folder that does not exist: each export ends at its first file, with
    // the writer's line and the box.
    for (const int id : {30095, 30074, 30085, 30086}) {
        SCOPED_TRACE(id);
        messages.boxes.clear();
        numerics::log_capture log;
        files.result = {true, (scratch.path() / "m" / "missing" / "turbine.dat").string(), 0};
        shell.on_command(id);
        EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in saving system matrices. Please see log-file!"});
        EXPECT_EQ(log.count("*** ERROR *** Error writing file: "), 1) << ::testing::PrintToString(log.lines());
    }
}

// What one sequence of runs leaves: the structural run's eigenvalues, the
// stability run's frequencies and dampings, and the exported files by name.
struct run_sequence_results {
    Eigen::MatrixXcd structural;
    MatrixXd frequencies, damping;
    std::map<std::string, std::string> files;
};

// A structural run, a stability run and both exports (structural matrices
// of the structural points, open-loop matrices of the operational points)
// give the same numbers on a model just opened and on one on which a
// stability run, a structural run and an export have already run: what the
// runs read does not depend on which point stores earlier runs made.
TEST_F(system_commands_test, runs_read_the_same_whether_or_not_earlier_runs_made_the_point_stores) {
    dialogs.on_idle = [this](k2test::fake_dialog_window& d, dialog_procedure& p) {
        const std::string name = dialogs.templates.back().name;
        if (name == "101") {
            d.set_item_text(dlg::highest_rotor_speed, "600");
            d.set_item_text(dlg::campbell_points, "2");
            d.set_item_text(dlg::campbell_modes, "4");
        } else if (name == "112") {
            d.set_item_text(dlg::aeroelastic_modes, "3");
        } else if (name != "111" && name != "121") {
            return;  // progress dialogs close themselves
        }
        p.on_command(d, id_ok, notify_clicked);
    };
    const auto run = [this](int id) {
        shell.on_command(id);
        ASSERT_TRUE(messages.boxes.empty()) << id << ::testing::PrintToString(box_texts());
    };
    const auto export_to = [&](int id, const fs::path& folder) {
        fs::create_directories(folder);
        files.result = {true, (folder / "turbine.dat").string(), 0};
        run(id);
    };
    const auto sequence = [&](const std::string& name, bool earlier_runs) {
        run_sequence_results r;
        open(k2test::write_fixture_turbine(scratch, name));
        EXPECT_NE(state.model, nullptr);
        if (state.model == nullptr) return r;
        messages.boxes.clear();
        run(30033);
        if (earlier_runs) {
            run(30045);
            run(30016);
            export_to(30086, scratch.path() / name / "earlier");
        }
        const fs::path out = scratch.path() / name / "export";
        run(30016);
        r.structural = state.model->eigensolutions.eigenvalues;
        export_to(30095, out);
        run(30045);
        r.frequencies = state.model->stability.stability_frequencies;
        r.damping = state.model->stability.stability_damping;
        export_to(30086, out);
        for (const auto& entry : fs::directory_iterator(out)) {
            r.files[entry.path().filename().string()] = k2test::read_file(entry.path());
        }
        return r;
    };
    const run_sequence_results fresh = sequence("fresh", false);
    const run_sequence_results after = sequence("after", true);
    ASSERT_GT(fresh.structural.size(), 0);
    ASSERT_GT(fresh.frequencies.size(), 0);
    EXPECT_EQ(after.structural, fresh.structural);
    EXPECT_EQ(after.frequencies, fresh.frequencies);
    EXPECT_EQ(after.damping, fresh.damping);
    ASSERT_GT(fresh.files.size(), 10u);
    ASSERT_EQ(after.files.size(), fresh.files.size());
    for (const auto& [file, text] : fresh.files) {
        const auto other = after.files.find(file);
        ASSERT_NE(other, after.files.end()) << file;
        EXPECT_TRUE(other->second == text) << file;
    }
}

// A later run of another kind (a stability run counts its operational
// points into the shell's result count) and a later dialog's speed do not
// move the structural export off the structural run's own points, and the
// export leaves the run's results as they were.
TEST_F(system_commands_test, structural_export_sweeps_the_structural_runs_own_points) {
    open_turbine();
    answer_campbell("600", "3", "4");
    shell.on_command(30016);
    ASSERT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    const computation::modal_results results = state.model->modal;
    const double reference_speed = state.model->linear->substructure(3).state.at(0).rotor_speed;
    state.run.result_point_count = 7;
    state.settings.max_rotor_speed = 1.0;

    const fs::path chosen = scratch.path() / "m" / "turbine.dat";
    files.result = {true, chosen.string(), 0};
    shell.on_command(30095);
    EXPECT_TRUE(messages.boxes.empty()) << ::testing::PrintToString(box_texts());
    for (int k = 1; k <= 3; ++k) {
        EXPECT_TRUE(fs::exists(computation::system_matrix_file_name(chosen.string(), "_tm_mat_ops_", k))) << k;
    }
    EXPECT_FALSE(fs::exists(computation::system_matrix_file_name(chosen.string(), "_tm_mat_ops_", 4)));
    const computation::modal_results& after = state.model->modal;
    EXPECT_EQ(after.modal_points, results.modal_points);
    EXPECT_EQ(after.modal_frequencies, results.modal_frequencies);
    EXPECT_EQ(state.model->linear->substructure(3).state.at(0).rotor_speed, reference_speed);

    // The stiffness at the last point is that of 600 rpm: the same as the
    // structural analysis assembled there.
    const computation::linear_model& lm = *state.model->linear;
    const int ndofs = lm.dimensions.ndofs;
    const MatrixXd stiffness = read_matrix(computation::system_matrix_file_name(chosen.string(), "_tk_mat_ops_", 3),
                                           ndofs, ndofs);
    shell.on_command(30016);
    files.result = {true, (scratch.path() / "m" / "again.dat").string(), 0};
    shell.on_command(30095);
    EXPECT_TRUE(read_matrix(computation::system_matrix_file_name((scratch.path() / "m" / "again.dat").string(),
                                                                 "_tk_mat_ops_", 3),
                            ndofs, ndofs)
                    .isApprox(stiffness, 1e-14));
}

TEST_F(system_commands_test, transfer_function_commands_stop_at_a_cancelled_step) {
    open_turbine();
    // 30070: the point dialog cancelled clears the selections and asks for no file.
    state.plot.campbell = true;
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) { p.on_command(d, id_cancel, notify_clicked); };
    shell.on_command(30070);
    EXPECT_FALSE(state.plot.campbell);
    EXPECT_TRUE(files.requests.empty());
    EXPECT_EQ(dialogs.templates.back().name, "127");

    // 30097 with the chooser cancelled: no dialog 128.
    files.result = {false, "", 0};
    const std::size_t shown = dialogs.templates.size();
    shell.on_command(30097);
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].title, "Save FRF file");
    EXPECT_EQ(files.requests[0].filters[0], (file_filter{"Transfer function (*.frf)", "*.frf"}));
    EXPECT_EQ(dialogs.templates.size(), shown);

    // 30097 without operational points: refused with its box before any
    // chooser or dialog, and no run at all.
    state.operational_points.count = 0;
    files.result = {true, (scratch.path() / "m" / "rotor.frf").string(), 0};
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) { p.on_command(d, id_ok, notify_clicked); };
    numerics::log_capture log;
    const std::size_t requests = files.requests.size();
    const std::size_t dialogs_shown = dialogs.templates.size();
    shell.on_command(30097);
    EXPECT_EQ(files.requests.size(), requests);
    EXPECT_EQ(dialogs.templates.size(), dialogs_shown);
    EXPECT_TRUE(log.contains("*** ERROR *** The operational data hold no points"));
    EXPECT_FALSE(log.contains("Processing computation no."));
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error in computing transfer functions. Please see log-file!"});
}

// A transfer-function file that cannot be written: the writer's line, then
// the command's box.
TEST_F(system_commands_test, transfer_function_into_a_folder_that_does_not_exist_shows_the_box) {
    open_turbine();
    state.settings.frf_point_count = 2;
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        d.selection = 0;
        p.on_command(d, id_ok, notify_clicked);
    };
    for (const int id : {30070, 30097}) {
        SCOPED_TRACE(id);
        messages.boxes.clear();
        numerics::log_capture log;
        files.result = {true, (scratch.path() / "m" / "missing" / "rotor.frf").string(), 0};
        shell.on_command(id);
        // All operational points: one file, one line and one box each.
        const int files_tried = id == 30097 ? 2 : 1;
        EXPECT_EQ(box_texts(), std::vector<std::string>(static_cast<std::size_t>(files_tried),
                                                        "Error in computing transfer functions. Please see log-file!"));
        EXPECT_EQ(log.count("*** ERROR *** Error writing file: "), files_tried) << ::testing::PrintToString(log.lines());
    }
}

TEST_F(system_commands_test, closed_loop_transfer_function_fixes_the_controller_regions_first) {
    open_turbine();
    state.model->multibody.korvalin2.region_bounds = {1, 1, 2, 2};
    // A short frequency grid: the order of the steps is what counts.
    state.settings.frf_point_count = 2;
    // Point 1 in dialog 127, OK everywhere.
    dialogs.on_idle = [](k2test::fake_dialog_window& d, dialog_procedure& p) {
        d.selection = 0;
        p.on_command(d, id_ok, notify_clicked);
    };
    files.result = {true, (scratch.path() / "m" / "rotor.frf").string(), 0};
    const auto position = [](const std::vector<std::string>& lines, const std::string& start) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(start) != std::string::npos; }) -
               lines.begin();
    };
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "30071" : "30070");
        numerics::log_capture log;
        shell.on_command(closed ? 30071 : 30070);
        const std::vector<std::string> lines = log.lines();
        const auto regions = position(lines, "iregions:");
        const auto banner = position(lines, closed ? "******************* Computing closed loop transfer function"
                                                   : "******************* Computing open loop transfer function");
        ASSERT_LT(banner, static_cast<std::ptrdiff_t>(lines.size())) << ::testing::PrintToString(lines);
        if (closed) {
            EXPECT_LT(regions, banner) << ::testing::PrintToString(lines);
            // The given bounds are kept.
            EXPECT_EQ(state.model->multibody.korvalin2.region_bounds[3], 2);
        } else {
            EXPECT_EQ(regions, static_cast<std::ptrdiff_t>(lines.size()));
        }
    }
}

}  // namespace
