// The stability run and the open-loop matrix export on the example 5 MW
// turbine, with the model's inputs and outputs and a controller, against
// independent eigen solutions of the assembled and exported matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include "computation/aerodynamics/compute_steadystate.hpp"
#include "computation/aerodynamics/steady_fixture.hpp"
#include "computation/aerodynamics/worker_fake.hpp"
#include "computation/analysis/compute_modal.hpp"
#include "computation/analysis/compute_stability.hpp"
#include "computation/analysis/compute_transfer_fcn.hpp"
#include "computation/analysis/save_system_matrices.hpp"
#include "computation/analysis/system_assembly.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"

namespace computation {
namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using std::numbers::pi;
using Eigen::MatrixXd;

// The model's inputs (shaft torque, collective pitch) and outputs (rotor
// speed, collective pitch angle), and the built-in collective controller,
// which makes the controller's inputs and outputs two each.
constexpr const char* controller_head =
    "  basic_tsy_controller 1.0e7 1.0e6 2.0e6 1.8 0.8 6.3 0.0 1.0 0.7 0.6 1 ;\n"
    "  begin controller ;\n"
    "    begin input ;\n"
    "      constraint bearing1 shaft_rot ;\n"
    "      constraint bearing2 pitch1 collective ;\n";
constexpr const char* controller_tail =
    "    end input ;\n"
    "    begin output ;\n"
    "      constraint bearing1 shaft_rot 1 only 2 ;\n"
    "      constraint bearing2 pitch1 1 only 1 collective ;\n"
    "    end output ;\n"
    "  end controller ;\n";

// Translates the opened model at `points` (its folder the working
// directory) and solves the steady states of the rigid blade at every point;
// the run flags are left for an entire-turbine, open-loop run. True when the
// translation and every point succeeded.
bool translate_with_rigid_steady_states(const k2test::scratch_dir& dir, testing::opened_model& opened,
                                        const operational_point_table& points, run_flags& flags,
                                        std::unique_ptr<linear_model>& model, std::vector<std::string>& translation_log) {
    {
        k2test::cwd_guard cwd(dir.path());
        auto result = testing::translate(*opened.model, opened.settings, points, testing::steady_services());
        model = std::move(result.model);
        translation_log = std::move(result.log);
    }
    if (!model) return false;
    numerics::log_capture quiet;
    initial_ds_data(*model);

    multibody::analysis_settings steady_settings;
    steady_settings.elastic_blade_deformation = k_false;
    testing::steady_run_state run;
    testing::recording_worker worker;
    start_compute_steadystate(run.arguments(model.get(), &steady_settings, &flags, &worker));
    flags.blade_only = false;
    flags.closed_loop = false;
    flags.abort = false;
    return !run.error.load() && static_cast<int>(worker.finished.size()) == points.count;
}

// A copy of the example turbine with the controller block, translated at
// the chosen rows (1-based) of its operational-data file, with the steady
// states of the rigid blade at every point; the operational points may bring
// their own controller matrices, and `more_inputs` lines follow the
// block's two input lines.
struct example_with_controller {
    k2test::scratch_dir dir;
    std::unique_ptr<testing::opened_model> opened;
    std::unique_ptr<linear_model> model;
    operational_point_table points;
    multibody::analysis_settings settings;
    run_flags flags;
    bool steady_failed = true;
    std::vector<std::string> translation_log;

    example_with_controller(const std::vector<int>& rows, int controller_states, const MatrixXd& controller_rows,
                            const std::string& more_inputs = {}) {
        testing::copy_example(dir.path());
        const std::string text = k2test::read_file(testing::example_dir / "turbine_5mw.kmf");
        dir.write("turbine_5mw.kmf",
                  testing::replace_once(text, "end korvalin2 ;",
                                        controller_head + more_inputs + controller_tail + "end korvalin2 ;"));
        const std::vector<std::array<double, 3>> table = testing::example_operational_points();
        points.count = static_cast<int>(rows.size());
        points.points = MatrixXd::Zero(3 + controller_rows.rows(), points.count);
        for (int p = 0; p < points.count; ++p) {
            const auto& row = table.at(static_cast<std::size_t>(rows[static_cast<std::size_t>(p)] - 1));
            points.points.col(p).head<3>() << row[0], row[1], row[2];
            if (controller_rows.rows() > 0) points.points.col(p).tail(controller_rows.rows()) = controller_rows;
        }
        if (controller_states > 0) {
            points.from_controller_file = true;
            points.controller_states = controller_states;
            points.controller_inputs = 2;
            points.controller_outputs = 2;
        }

        opened = std::make_unique<testing::opened_model>(testing::open_model(dir.path(), "turbine_5mw.kmf"));
        steady_failed = !translate_with_rigid_steady_states(dir, *opened, points, flags, model, translation_log);
    }

    total_system_settings system_settings(std::atomic<bool>& error) {
        total_system_settings s;
        s.error = &error;
        s.controller = &opened->model->korvalin2;
        s.analysis = &settings;
        s.points = &points;
        return s;
    }
};

// Every value of `values` lies within `tolerance` of one of `reference`.
void expect_among(const Eigen::VectorXcd& values, const Eigen::VectorXcd& reference, double tolerance,
                  const std::string& what) {
    for (Eigen::Index i = 0; i < values.size(); ++i) {
        const double nearest = (reference.array() - values(i)).abs().minCoeff();
        EXPECT_LT(nearest, tolerance) << what << " " << values(i);
    }
}

MatrixXd read_matrix(const fs::path& path, Eigen::Index rows, Eigen::Index cols) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    MatrixXd m(rows, cols);
    for (Eigen::Index r = 0; r < rows; ++r)
        for (Eigen::Index c = 0; c < cols; ++c) in >> m(r, c);
    EXPECT_FALSE(in.fail()) << path;
    return m;
}

// The recording worker, already running: these tests call the computations'
// bodies directly rather than through a start.
testing::recording_worker running_worker() {
    testing::recording_worker worker;
    worker.run = true;
    return worker;
}

stability_run stability_arguments(eigensolution_store& store, stability_results& results, run_flags& flags,
                                  stability_assembly& assembly, worker_port& worker,
                                  const operational_point_table& points, int modes) {
    stability_run run;
    run.store = &store;
    run.results = &results;
    run.flags = &flags;
    run.assembly = &assembly;
    run.worker = &worker;
    run.points = &points;
    run.mode_count = modes;
    return run;
}

// The example with the controller block at rows 6 and 16 of its operational
// data, its stability run (four modes) at both points, and its open loop
// exported after it and read back.
class example_open_loop_export_test : public ::testing::Test {
protected:
    void SetUp() override {
        numerics::use_calling_thread_for_blas();
        ASSERT_TRUE(e.model);
        ASSERT_FALSE(e.steady_failed);
        linear_model& model = *e.model;
        const linear_model_dimensions& d = model.dimensions;
        ASSERT_EQ(d.ndim_u, 2);
        ASSERT_EQ(d.ndim_y, 2);
        nu = d.ndim_u;
        ny = d.ndim_y;

        const total_system_settings settings = e.system_settings(error);
        total_system system;
        linear_model_stability_assembly assembly(model, system, settings, e.flags);
        stability_results results;
        testing::recording_worker worker = running_worker();
        {
            numerics::log_capture capture;
            compute_stability(stability_arguments(store, results, e.flags, assembly, worker, e.points, 4));
            ASSERT_FALSE(worker.error) << ::testing::PrintToString(capture.lines());
        }
        n = store.rows();
        ASSERT_EQ(n, 2 * d.nphis + d.naerostates_ds);

        linear_model_system source(model, system, settings, e.flags);
        testing::recording_worker export_worker = running_worker();
        fs::create_directories(chosen.parent_path());
        matrix_export_run exp;
        exp.assembly = &source;
        exp.flags = &e.flags;
        exp.worker = &export_worker;
        exp.file_name = chosen.string();
        exp.selector = 1;
        exp.point_count = e.points.count;
        {
            numerics::log_capture capture;
            save_openloop_matrices(exp);
            ASSERT_FALSE(export_worker.error) << ::testing::PrintToString(capture.lines());
        }
    }

    // The exported matrix `tag` of point k, rows x cols.
    MatrixXd exported(const std::string& tag, int k, Eigen::Index rows, Eigen::Index cols) const {
        return read_matrix(system_matrix_file_name(chosen.string(), tag, k), rows, cols);
    }

    example_with_controller e{{6, 16}, 0, MatrixXd()};
    std::atomic<bool> error{false};
    eigensolution_store store;
    const fs::path chosen = e.dir.path() / "export" / "turbine.dat";
    int n = 0;
    Eigen::Index nu = 0, ny = 0;
};

// The exported open loop read back: A has, at every point, the eigenvalues
// the stability run stored for that point, and the static gain files are
// C (0.001 I - A)^-1 B + D of the read-back B, C, D (and of Bv, Dv).
TEST_F(example_open_loop_export_test, exported_open_loop_has_the_stability_eigenvalues_and_its_gains) {
    for (int k = 1; k <= e.points.count; ++k) {
        SCOPED_TRACE(::testing::Message() << "point " << k);
        const MatrixXd a = exported("_amat_ops_", k, n, n);
        const Eigen::VectorXcd file_values = a.eigenvalues();
        const double scale = file_values.cwiseAbs().maxCoeff();
        ASSERT_GT(scale, 0.0);
        // The free azimuth is a double zero eigenvalue (a Jordan block):
        // rounding of size e moves it by sqrt(e) |A|.
        Eigen::VectorXcd stored = store.eigenvalues.col(k - 1);
        for (Eigen::Index i = 0; i < stored.size(); ++i) {
            const double nearest = (file_values.array() - stored(i)).abs().minCoeff();
            const double tolerance = std::abs(stored(i)) < 1e-6 * scale ? 1e-7 * scale : 1e-9 * scale;
            EXPECT_LT(nearest, tolerance) << "eigenvalue " << stored(i);
        }

        const MatrixXd b = exported("_bmat_ops_", k, n, nu);
        const MatrixXd bv = exported("_bvmat_ops_", k, n, 3);
        const MatrixXd c = exported("_cmat_ops_", k, ny, n);
        const MatrixXd dd = exported("_dmat_ops_", k, ny, nu);
        const MatrixXd dv = exported("_dvmat_ops_", k, ny, 3);
        ASSERT_GT(b.norm(), 0.0);
        ASSERT_GT(c.norm(), 0.0);
        MatrixXd w = -a;
        w.diagonal().array() += 0.001;
        const Eigen::PartialPivLU<MatrixXd> lu(w);
        for (const auto& [tag, input, feedthrough] :
             {std::tuple{"_gmat_ops_", &b, &dd}, std::tuple{"_gvmat_ops_", &bv, &dv}}) {
            SCOPED_TRACE(tag);
            const MatrixXd expected = c * lu.solve(*input) + *feedthrough;
            const MatrixXd gains = exported(tag, k, ny, input->cols());
            ASSERT_GT(expected.norm(), 0.0);
            EXPECT_LT((gains - expected).norm(), 1e-6 * expected.norm());
        }
    }
}

// The transfer functions of the model's and the wind's inputs of the
// exported open loop at point 1 through the Hessenberg reduction against the
// dense complex factorisation, from below the first tower mode to 3 Hz. Both
// solves are refined in double precision, so each reaches the exact response
// H = C R B + D, R = (i w I - A)^-1, only as far as the condition of i w I - A
// lets it: rounding of A by eps in each entry moves H by up to
// eps (|C R| |A| |R B|), the componentwise condition of the response. Over the
// grid the two paths differ by at most 4.6 of these units (2e-8 of the
// response where it is largest, the third wind input at 0.3 rad/s, and below
// 1e-9 elsewhere); the bound is 20 of them, room for another machine's
// rounding, plus 100 eps of the response (or of its column's largest, for a
// response near zero) for the rounding of H itself.
TEST_F(example_open_loop_export_test, hessenberg_transfer_functions_at_point_1_agree_with_the_dense_factorisation) {
    const MatrixXd a = exported("_amat_ops_", 1, n, n);
    MatrixXd inputs(n, nu + 3), feedthrough(ny, nu + 3);
    inputs << exported("_bmat_ops_", 1, n, nu), exported("_bvmat_ops_", 1, n, 3);
    feedthrough << exported("_dmat_ops_", 1, ny, nu), exported("_dvmat_ops_", 1, ny, 3);
    const MatrixXd c = exported("_cmat_ops_", 1, ny, n);
    frf_hessenberg_form form(a, c);
    ASSERT_TRUE(form.status().ok());
    form.set_inputs(inputs);
    frf_workspace work;
    Eigen::MatrixXcd h(ny, nu + 3), dense(ny, nu + 3);
    for (const double w : {0.3, 1.2, 4.0, 9.0, 18.8}) {
        ASSERT_TRUE(form.response(feedthrough, w, h).ok()) << w;
        ASSERT_TRUE(frequency_response(a, inputs, c, feedthrough, w, work, dense).ok()) << w;
        Eigen::MatrixXcd shifted = -a.cast<cplx>();
        shifted.diagonal().array() += cplx(0.0, w);
        const Eigen::MatrixXcd rb = Eigen::PartialPivLU<Eigen::MatrixXcd>(shifted).solve(inputs.cast<cplx>());
        const Eigen::MatrixXcd cr =
            Eigen::PartialPivLU<Eigen::MatrixXcd>(shifted.transpose()).solve(c.transpose().cast<cplx>()).transpose();
        const MatrixXd condition = (cr.cwiseAbs() * a.cwiseAbs()) * rb.cwiseAbs();
        constexpr double eps = std::numeric_limits<double>::epsilon();
        for (Eigen::Index j = 0; j < dense.cols(); ++j) {
            const double largest = dense.col(j).cwiseAbs().maxCoeff();
            for (Eigen::Index i = 0; i < ny; ++i) {
                EXPECT_LT(std::abs(h(i, j) - dense(i, j)),
                          20.0 * eps * condition(i, j) + 100.0 * eps * std::max(std::abs(dense(i, j)), 1e-6 * largest))
                    << "w = " << w << ", output " << i + 1 << ", input " << j + 1;
            }
        }
    }
}

// Closed loop with the controller matrices of the operational points and
// B_c = C_c = D_c = 0: the system is block triangular, so its eigenvalues
// are the open loop's and A_c's together, and the tracked modes are those of
// the open-loop run.
TEST(example_stability_test, closed_loop_with_a_decoupled_controller_adds_its_poles_to_the_open_loop) {
    numerics::use_calling_thread_for_blas();
    const int s = 2;
    // A_c, B_c (s x 2), C_c (2 x s), D_c (2 x 2), each column by column.
    MatrixXd rows = MatrixXd::Zero(s * (s + 2 + 2) + 4, 1);
    rows.topRows(4) << -0.3, -1.5, 1.5, -0.3;
    example_with_controller e({9, 18}, s, rows);
    ASSERT_TRUE(e.model);
    ASSERT_FALSE(e.steady_failed);
    linear_model& model = *e.model;
    const linear_model_dimensions& d = model.dimensions;
    ASSERT_EQ(d.ncontroller_inputs, 2);
    ASSERT_EQ(d.ncontroller_outputs, 2);

    std::atomic<bool> error{false};
    const total_system_settings settings = e.system_settings(error);
    total_system system;
    linear_model_stability_assembly assembly(model, system, settings, e.flags);
    const int modes = 6;

    eigensolution_store store;
    stability_results open;
    testing::recording_worker open_worker = running_worker();
    {
        numerics::log_capture capture;
        compute_stability(stability_arguments(store, open, e.flags, assembly, open_worker, e.points, modes));
        ASSERT_FALSE(open_worker.error) << ::testing::PrintToString(capture.lines());
    }
    const int n = store.rows();

    stability_results closed;
    testing::recording_worker closed_worker = running_worker();
    e.flags.closed_loop = true;
    {
        numerics::log_capture capture;
        compute_stability(stability_arguments(store, closed, e.flags, assembly, closed_worker, e.points, modes));
        ASSERT_FALSE(closed_worker.error) << ::testing::PrintToString(capture.lines());
    }
    EXPECT_TRUE(e.flags.closed_loop);
    EXPECT_TRUE(closed.closed_loop);
    ASSERT_EQ(store.rows(), n + s);
    EXPECT_EQ(store.openloop_state_count, n);
    EXPECT_FALSE(system.closedloop.A_ase.has_value()) << "released at the end of the run";
    EXPECT_FALSE(system.controller.Ac.has_value());

    const Eigen::VectorXcd controller_poles = (Eigen::VectorXcd(2) << cplx(-0.3, 1.5), cplx(-0.3, -1.5)).finished();
    for (int k = 1; k <= e.points.count; ++k) {
        SCOPED_TRACE(::testing::Message() << "point " << k);
        // The open loop of the point, assembled on its own.
        e.flags.closed_loop = false;
        const aerodynamic_state_counts counts = assembly.aerodynamic_states(false);
        assembly.setup_total_system_dims(d.nphis, counts.n_ds, 0);
        e.flags.current_point = k;
        {
            numerics::log_capture quiet;
            assembly.assemble_aeroelastic_system(k, d.nphis, d.ndofs, counts.n_ds, 0, true);
        }
        ASSERT_FALSE(e.flags.abort.load());
        const Eigen::VectorXcd open_values = assembly.openloop_state_matrix().eigenvalues();
        Eigen::VectorXcd together(open_values.size() + 2);
        together << open_values, controller_poles;
        const double scale = open_values.cwiseAbs().maxCoeff();
        const Eigen::VectorXcd stored = store.eigenvalues.col(k - 1);
        expect_among(stored, together, 1e-7 * scale, "closed-loop eigenvalue");
        // The controller's pole of positive frequency is kept.
        expect_among(controller_poles.head(1), stored, 1e-9 * scale, "controller pole");
        for (int m = 0; m < modes; ++m) {
            EXPECT_NEAR(closed.stability_frequencies(m, k - 1), open.stability_frequencies(m, k - 1),
                        1e-6 * std::max(1e-3, std::abs(open.stability_frequencies(m, k - 1))))
                << "mode " << m + 1;
            // The free azimuth's double zero has a real part of rounding
            // size: a rigid-body root, at frequency and damping 0. No mode
            // shows the +-100 % of a root of rounding size.
            for (const stability_results* r : {&open, &closed}) {
                EXPECT_LT(std::abs(r->stability_damping(m, k - 1)), 100.0) << "mode " << m + 1;
            }
            if (std::abs(open.stability_frequencies(m, k - 1)) < 1e-3) {
                for (const stability_results* r : {&open, &closed}) {
                    EXPECT_EQ(r->stability_frequencies(m, k - 1), 0.0) << "mode " << m + 1;
                    EXPECT_EQ(r->stability_damping(m, k - 1), 0.0) << "mode " << m + 1;
                }
                continue;
            }
            EXPECT_NEAR(closed.stability_damping(m, k - 1), open.stability_damping(m, k - 1),
                        1e-6 * std::max(1e-2, std::abs(open.stability_damping(m, k - 1))))
                << "mode " << m + 1;
        }
    }
    assembly.deallocate_openloop_matrices();
}

// What a closed-loop run of the example at one point leaves: its
// eigenvalues and every log line of the run, the transfer function and the
// exports.
struct flap_line_run {
    Eigen::VectorXcd eigenvalues;
    std::vector<std::string> log;
};

// The closed loop of the decoupled controller with the quasi-steady inflow,
// whose rows a flap input would fill in B, then (with `files`) the
// closed-loop transfer function and the open- and closed-loop exports.
void run_closed_loop(const std::string& more_inputs, bool files, flap_line_run& out) {
    const int s = 2;
    MatrixXd rows = MatrixXd::Zero(s * (s + 2 + 2) + 4, 1);
    rows.topRows(4) << -0.3, -1.5, 1.5, -0.3;
    example_with_controller e({16}, s, rows, more_inputs);
    ASSERT_TRUE(e.model);
    ASSERT_FALSE(e.steady_failed);
    linear_model& model = *e.model;
    out.log = e.translation_log;
    ASSERT_EQ(model.dimensions.ndim_u, 2);

    std::atomic<bool> error{false};
    total_system_settings settings = e.system_settings(error);
    settings.inflow_model = 1;
    total_system system;
    linear_model_stability_assembly assembly(model, system, settings, e.flags);
    eigensolution_store store;
    stability_results results;
    testing::recording_worker worker = running_worker();
    e.flags.closed_loop = true;
    numerics::log_capture capture;
    stability_run run = stability_arguments(store, results, e.flags, assembly, worker, e.points, 4);
    run.inflow_model = 1;
    compute_stability(run);
    EXPECT_FALSE(worker.error);
    out.eigenvalues = store.eigenvalues.col(0);

    if (files) {
        linear_model_system source(model, system, settings, e.flags);
        transfer_function_run frf;
        frf.assembly = &source;
        frf.flags = &e.flags;
        testing::recording_worker frf_worker = running_worker();
        frf.worker = &frf_worker;
        frf.point = 1;
        frf.frequency_count = 2;
        frf.max_frequency = 1.0;
        frf.file_name = (e.dir.path() / "closed.frf").string();
        compute_closedloop_transfer_fcn(frf);
        EXPECT_FALSE(frf_worker.error);
        for (const bool closed : {false, true}) {
            for (const int selector : {2, 3}) {
                SCOPED_TRACE(::testing::Message() << (closed ? "closed" : "open") << " loop export " << selector);
                testing::recording_worker export_worker = running_worker();
                e.flags.closed_loop = closed;
                matrix_export_run exp;
                exp.assembly = &source;
                exp.flags = &e.flags;
                exp.worker = &export_worker;
                exp.file_name = (e.dir.path() / ("export" + std::to_string(selector) + ".dat")).string();
                exp.selector = selector;
                exp.point_count = 1;
                closed ? save_closedloop_matrices(exp) : save_openloop_matrices(exp);
                EXPECT_FALSE(export_worker.error);
            }
        }
    }
    const auto lines = capture.lines();
    out.log.insert(out.log.end(), lines.begin(), lines.end());
}

// Two flap-angle input lines and no flap model: the translation drops them
// with its warning, and nothing of them is left: the same two model inputs,
// the same closed-loop eigenvalues as without the lines, and no error line
// in the transfer function and the exports either.
TEST(example_stability_test, dropped_flap_lines_leave_the_model_of_the_other_lines) {
    numerics::use_calling_thread_for_blas();
    flap_line_run plain, with_flaps;
    run_closed_loop({}, false, plain);
    run_closed_loop("      aero beta collective 1 ;\n      aero beta cosine 2 ;\n", true, with_flaps);
    ASSERT_EQ(plain.eigenvalues.size(), with_flaps.eigenvalues.size());
    ASSERT_GT(plain.eigenvalues.size(), 0);
    // The same matrices, assembled again: equal up to the rounding of the
    // eigen solution.
    const double scale = plain.eigenvalues.cwiseAbs().maxCoeff();
    expect_among(with_flaps.eigenvalues, plain.eigenvalues, 1e-10 * scale, "eigenvalue with the flap lines");

    const auto contains = [](const std::vector<std::string>& log, const std::string& text) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    EXPECT_TRUE(contains(with_flaps.log, "All flap commands will be ignored"));
    for (const char* error : {"ERROR", "Error", "error"}) {
        EXPECT_FALSE(contains(with_flaps.log, error)) << ::testing::PrintToString(with_flaps.log);
    }
}


// ---------------------------------------------------------------------------
// Rigid-body roots at every scale of the state matrix.

// A turbine written as a model file of its own (the example's data files
// beside it), translated at the example's operational rows 1, 6 and 16 (below
// rated, near rated, above), with the steady states of the rigid blade.
struct turbine_at_three_points {
    k2test::scratch_dir dir;
    std::unique_ptr<testing::opened_model> opened;
    std::unique_ptr<linear_model> model;
    operational_point_table points;
    run_flags flags;

    explicit turbine_at_three_points(const std::string& text) {
        testing::copy_example(dir.path());
        dir.write("turbine_5mw.kmf", text);
        const auto table = testing::example_operational_points();
        std::vector<std::array<double, 3>> rows;
        for (const int row : {1, 6, 16}) rows.push_back(table.at(static_cast<std::size_t>(row - 1)));
        points = testing::point_table(rows);
        opened = std::make_unique<testing::opened_model>(testing::open_model(dir.path(), "turbine_5mw.kmf"));
        std::vector<std::string> translation_log;
        translate_with_rigid_steady_states(dir, *opened, points, flags, model, translation_log);
    }
};

// The stability assembly of such a turbine, with its settings.
struct rigid_roots_assembly {
    std::atomic<bool> error{false};
    multibody::analysis_settings settings;
    total_system_settings system_settings;
    total_system system;
    linear_model_stability_assembly assembly;

    explicit rigid_roots_assembly(turbine_at_three_points& t)
        : system_settings(settings_of(t, error, settings)), assembly(*t.model, system, system_settings, t.flags) {}

    static total_system_settings settings_of(turbine_at_three_points& t, std::atomic<bool>& error,
                                             multibody::analysis_settings& settings) {
        total_system_settings s;
        s.error = &error;
        s.controller = &t.opened->model->korvalin2;
        s.analysis = &settings;
        s.points = &t.points;
        return s;
    }
};

// What a stored mode shows: 0 Hz and 0 % for a rigid-body root, else the
// frequency and damping of its eigenvalue in the convention of the store.
void expect_stored_as_its_root(cplx lambda, double frequency, double damping, bool structural, const std::string& what) {
    if (frequency == 0.0 && damping == 0.0) return;  // checked by the caller as rigid
    EXPECT_DOUBLE_EQ(frequency, lambda.imag() * 0.5 / pi) << what;
    const double expected = structural && lambda.imag() <= 0.0 ? 100.0 : -100.0 * lambda.real() / std::abs(lambda);
    EXPECT_DOUBLE_EQ(damping, expected) << what;
}

// The fixture's state matrices have a root beyond 1e7 1/s (1e-7 of which is
// above the tower's 2 rad/s): the structural and the aeroelastic runs store
// the tower's first bending modes near 0.28 Hz with their damping, every
// stored mode with the frequency and damping of its root, and only the free
// azimuth at 0 Hz and 0 %; no mode shows +-100 %.
TEST(example_stability_test, a_stiff_damped_tower_keeps_its_modes_and_only_the_free_azimuth_is_rigid) {
    numerics::use_calling_thread_for_blas();
    turbine_at_three_points t(k2test::read_file(k2test::fixtures_dir() / "rigid_roots" / "turbine_stiff_tower_damping.kmf"));
    ASSERT_TRUE(t.model);
    ASSERT_EQ(t.model->dimensions.nfree_bearings, 1);
    rigid_roots_assembly a(t);
    linear_model_stability_assembly& assembly = a.assembly;
    const std::vector<int> free_bearing = assembly.free_bearing_coordinates(false);
    ASSERT_EQ(free_bearing.size(), 1u);
    const int modes = 12;

    // Structural modes over the three points.
    eigensolution_store structural_store;
    modal_results modal;
    {
        testing::recording_worker worker = running_worker();
        modal_run run;
        run.store = &structural_store;
        run.results = &modal;
        run.flags = &t.flags;
        run.assembly = &assembly;
        run.worker = &worker;
        run.point_count = t.points.count;
        run.versus_wind = true;
        run.mode_count = modes;
        numerics::log_capture capture;
        compute_modal(run);
        ASSERT_FALSE(worker.error) << ::testing::PrintToString(capture.lines());
    }
    // Aeroelastic modes, open loop.
    eigensolution_store store;
    stability_results stability;
    {
        testing::recording_worker worker = running_worker();
        numerics::log_capture capture;
        compute_stability(stability_arguments(store, stability, t.flags, assembly, worker, t.points, modes));
        ASSERT_FALSE(worker.error) << ::testing::PrintToString(capture.lines());
    }

    for (int k = 1; k <= t.points.count; ++k) {
        SCOPED_TRACE(::testing::Message() << "point " << k);
        for (const bool structural : {true, false}) {
            SCOPED_TRACE(structural ? "structural" : "aeroelastic");
            const eigensolution_store& s = structural ? structural_store : store;
            const Eigen::MatrixXd& f = structural ? modal.modal_frequencies : stability.stability_frequencies;
            const Eigen::MatrixXd& d = structural ? modal.modal_damping : stability.stability_damping;
            EXPECT_GT(s.eigenvalues.col(k - 1).cwiseAbs().maxCoeff(), 1e7);
            int rigid = 0, tower = 0;
            for (int m = 0; m < modes; ++m) {
                const std::string what = "mode " + std::to_string(m + 1);
                const cplx lambda = s.eigenvalues(m, k - 1);
                EXPECT_LT(std::abs(d(m, k - 1)), 100.0) << what;
                if (f(m, k - 1) == 0.0 && d(m, k - 1) == 0.0) {
                    ++rigid;
                    // The free azimuth: a root of rounding size in the shaft bearing.
                    EXPECT_LT(std::abs(lambda), 1e-8) << what;
                    EXPECT_GT(std::norm(s.eigenvectors[static_cast<std::size_t>(k - 1)](s.run_naerostates + free_bearing[0], m)), 0.99) << what;
                }
                expect_stored_as_its_root(lambda, f(m, k - 1), d(m, k - 1), structural, what);
                if (f(m, k - 1) > 0.25 && f(m, k - 1) < 0.32 && d(m, k - 1) > 1.0) ++tower;
            }
            EXPECT_EQ(rigid, 1);
            EXPECT_EQ(tower, 2) << "the tower's first fore-aft and side-to-side modes";
        }
    }
}

// On the example, below rated, the open loop has a slow real root of the
// rotor (its speed under the aerodynamic torque, about -0.01 1/s): its
// eigenvector lies in the shaft bearing like the free azimuth's, but it is no
// rigid-body root and keeps its damping of 100 %; the free azimuth is rigid.
TEST(example_stability_test, the_rotor_speed_under_the_aerodynamic_torque_keeps_its_damping) {
    numerics::use_calling_thread_for_blas();
    turbine_at_three_points t(k2test::read_file(testing::example_dir / "turbine_5mw.kmf"));
    ASSERT_TRUE(t.model);
    ASSERT_EQ(t.model->dimensions.nfree_bearings, 1);
    rigid_roots_assembly a(t);
    linear_model_stability_assembly& assembly = a.assembly;
    const std::vector<int> free_bearing = assembly.free_bearing_coordinates(false);
    ASSERT_EQ(free_bearing.size(), 1u);
    eigensolution_store store;
    stability_results stability;
    {
        testing::recording_worker worker = running_worker();
        numerics::log_capture capture;
        compute_stability(stability_arguments(store, stability, t.flags, assembly, worker, t.points, 4));
        ASSERT_FALSE(worker.error) << ::testing::PrintToString(capture.lines());
    }
    // Point 1, below rated: every root of the shaft bearing.
    const Eigen::MatrixXcd& vectors = store.eigenvectors[0];
    const double bound = zero_root_bound(store.state_matrix_norms(0));
    const int na = store.run_naerostates, nq = store.run_nphis;
    int azimuth = 0, speed = 0;
    for (int i = 0; i < store.rows(); ++i) {
        const cplx lambda = store.eigenvalues(i, 0);
        const Eigen::VectorXcd v = vectors.col(i);
        const double share =
            (std::norm(v(na + free_bearing[0])) + std::norm(v(na + nq + free_bearing[0]))) / v.squaredNorm();
        if (share < 0.9) continue;
        const bool rigid = is_rigid_body_root(lambda, v, na, nq, free_bearing, bound);
        const root_frequency_damping fd = frequency_and_damping(lambda, rigid, false);
        if (std::abs(lambda) < 1e-6) {
            EXPECT_TRUE(rigid) << lambda;
            EXPECT_EQ(fd.damping, 0.0);
            ++azimuth;
        } else {
            EXPECT_FALSE(rigid) << lambda;
            EXPECT_EQ(lambda.imag(), 0.0);
            EXPECT_GT(lambda.real(), -0.05);
            EXPECT_LT(lambda.real(), -0.001);
            EXPECT_EQ(fd.damping, 100.0);
            EXPECT_EQ(fd.frequency, 0.0);
            // The bound lies orders below this slowest physical root.
            EXPECT_LT(1e3 * bound, std::abs(lambda));
            ++speed;
        }
    }
    EXPECT_GE(azimuth, 1);
    EXPECT_EQ(speed, 1);
    // The stored free azimuth: mode 1 at 0 Hz and 0 %.
    EXPECT_EQ(stability.stability_frequencies(0, 0), 0.0);
    EXPECT_EQ(stability.stability_damping(0, 0), 0.0);
}

}  // namespace
}  // namespace computation
