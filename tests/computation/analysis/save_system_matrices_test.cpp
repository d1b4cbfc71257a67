/*
 * Exports system matrices to a scratch folder and reads the text files back to check names, number
 * format, file sets and contents. The fixture joins a fake assembly, the flags and a recording
 * worker in one matrix_export_run. An export walks the points from 1, gets the matrices of each
 * point from the assembly and writes the set that the selector chooses. The fakes keep a record of
 * calls, releases, speeds and finished points, so the tests see the control flow as well as the
 * files. These records add up over several runs in one test, which is why workers are replaced and
 * folders emptied in between.
 */
#include "computation/analysis/save_system_matrices.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "numerics/constants.hpp"
#include "numerics/log.hpp"
#include "support/test_support.hpp"
#include "system_fakes.hpp"

namespace computation {
namespace {

namespace fs = std::filesystem;
using Eigen::MatrixXd;
using system_testing::fake_assembly;
using system_testing::fake_point_system;
using system_testing::recording_worker;

// An empty file gives no lines, while a file with a single line break gives one empty string. The
// tests need this difference to tell a matrix without rows from one without columns.
std::vector<std::string> save_system_matrices_read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A matrix file read back as a reader would: rows of `cols` values, each
// row over as many lines as it takes.
MatrixXd save_system_matrices_read_matrix(const fs::path& path, Eigen::Index rows, Eigen::Index cols) {
    std::ifstream in(path);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a matrix.
    EXPECT_TRUE(in.good()) << path;
    MatrixXd m(rows, cols);
    for (Eigen::Index r = 0; r < rows; ++r) {
        // Extraction skips line breaks like blanks, so the number of values per line does not
        // matter. Fields with a three-digit exponent have no E and would not read back as one
        // number here.
        for (Eigen::Index c = 0; c < cols; ++c) in >> m(r, c);
    }
    EXPECT_FALSE(in.fail()) << path;
    return m;
}

// Counts the direct entries of the folder, whatever they are, so the folder must hold nothing but
// the files of the run being checked.
int file_count(const fs::path& dir) {
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(system_matrix_file, names_of_points_bodies_and_extensions) {
    struct name_case {
        std::string chosen, tag;
        int body;  // 0: a point file
        int point;
        std::string expected;
    };
    // Numbers are right-aligned in two places: 3 becomes " 3", 12 fits and 100 takes a third
    // place. An extension is cut to three letters, so .data ends as .dat while .x stays. The dot
    // in the folder name run.v1 does not start an extension, so that name ends with the point
    // number.
    const std::vector<name_case> cases = {
        {"/run/turbine.dat", "_tm_mat_ops_", 0, 3, "/run/turbine_tm_mat_ops_ 3.dat"},
        {"/run/turbine.dat", "_tm_mat_ops_", 0, 12, "/run/turbine_tm_mat_ops_12.dat"},
        {"/run/turbine.dat", "_tm_mat_ops_", 0, 100, "/run/turbine_tm_mat_ops_100.dat"},
        {"/run/turbine.dat", "_dvmat_ops_loc_v_", 0, 2, "/run/turbine_dvmat_ops_loc_v_ 2.dat"},
        {"/run/turbine.dat", "_bvmat_loc_v_ops_", 0, 2, "/run/turbine_bvmat_loc_v_ops_ 2.dat"},
        {"/run/turbine.data", "_amat_ops_", 0, 1, "/run/turbine_amat_ops_ 1.dat"},
        {"/run/turbine.x", "_amat_ops_", 0, 10, "/run/turbine_amat_ops_10.x"},
        {"/run.v1/turbine", "_amat_ops_", 0, 1, "/run.v1/turbine_amat_ops_ 1"},
        {"/run/turbine.dat", "_linear_motion_mat_tower_body_", 2, 1,
         "/run/turbine_linear_motion_mat_tower_body_ 2_ops_ 1.dat"},
        {"/run/turbine.dat", "_linear_motion_mat_blade_body_", 120, 7,
         "/run/turbine_linear_motion_mat_blade_body_120_ops_ 7.dat"},
    };
    for (const name_case& c : cases) {
        const std::string name = c.body == 0 ? system_matrix_file_name(c.chosen, c.tag, c.point)
                                             : motion_matrix_file_name(c.chosen, c.tag, c.body, c.point);
        EXPECT_EQ(name, c.expected);
    }
}

TEST(system_matrix_file, fields_and_empty_shapes) {
    const k2test::scratch_dir dir;
    const fs::path name = dir.path() / "m.dat";
    // Values chosen for the edges of the number field: a negative, a zero and two exponents of
    // three digits. 1e-120 is written as 0.1 with exponent -119, and the E is dropped to keep the
    // field at 24 characters.
    const MatrixXd m = (MatrixXd(2, 3) << 1.5, -numerics::get_pi(), 0.0, 1e-120, -2.5e120, 2.0).finished();
    ASSERT_TRUE(system_matrix_file(name.string(), m));
    // The extra parentheses around the vector keep the commas inside its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(save_system_matrices_read_lines(name), (std::vector<std::string>{
                                    "  0.1500000000000000E+01 -0.3141592653589793E+01  0.0000000000000000E+00",
                                    "  0.1000000000000000-119 -0.2500000000000000+121  0.2000000000000000E+01"}));
    // Three values per line: each row over two lines.
    ASSERT_TRUE(system_matrix_file(name.string(), MatrixXd::Constant(2, 6, 1.5), 3));
    const auto lines = save_system_matrices_read_lines(name);
    // 2 rows of 6 values at three to a line make 4 lines, each 3 * 24 = 72 characters wide.
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) EXPECT_EQ(line.size(), 72u);
    // No columns: one empty line per row (also three to a line); no rows: empty.
    ASSERT_TRUE(system_matrix_file(name.string(), MatrixXd(2, 0)));
    EXPECT_EQ(save_system_matrices_read_lines(name), (std::vector<std::string>{"", ""}));
    ASSERT_TRUE(system_matrix_file(name.string(), MatrixXd(2, 0), 3));
    EXPECT_EQ(save_system_matrices_read_lines(name), (std::vector<std::string>{"", ""}));
    ASSERT_TRUE(system_matrix_file(name.string(), MatrixXd(0, 3)));
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 0u);

    numerics::log_capture log;
    // The writer does not create folders, so a path below a missing one fails. The caller gets
    // false, and the log names the full path.
    const std::string missing = (dir.path() / "no_such_folder" / "m.dat").string();
    EXPECT_FALSE(system_matrix_file(missing, m));
    EXPECT_TRUE(log.contains("*** ERROR *** Error writing file: " + missing));
}

// ---------------------------------------------------------------------------
// The exports on hand-made systems.

class matrix_export : public ::testing::Test {
protected:
    // Sets up two points of a small system. The run holds plain pointers to the fixture's own
    // members, so changes a test makes to the flags, the sizes or the worker later on are seen by
    // the next export.
    matrix_export() : assembly(flags) {
        dims().nphis = 2;
        dims().ndofs = 3;
        dims().naerostates_ds = 4;
        dims().ninflow = 2;
        dims().naerosections = 2;
        dims().ndim_y = 2;
        dims().ndim_u = 1;
        // Body counts for s = 1, 2 and 3. One tower body and two blade bodies give the 1 + 0 + 2 =
        // 3 motion files per point.
        assembly.bodies = {1, 0, 2};
        // The value encodes the arguments it was asked with: s = 3, op = 1, body = 2 gives 312. A
        // file's content thus shows which call it came from.
        assembly.motion = [](int s, int op, int body) { return MatrixXd::Constant(6, 6, 100.0 * s + 10.0 * op + body); };
        // Index 0 is the reference state, 1 to 3 are operational points. The diagonal of tm is 1 +
        // op, so reading it back tells which state was written.
        for (int op = 0; op <= 3; ++op) {
            structural_matrices_type sm;
            sm.tm = MatrixXd::Identity(3, 3) * (1.0 + op);
            sm.g = MatrixXd::Constant(3, 3, 0.5);
            sm.c = MatrixXd::Constant(3, 3, 0.25);  // already part of g
            sm.tk = MatrixXd::Identity(3, 3) * 7.0;
            sm.tk_elas = MatrixXd::Identity(3, 3) * 3.0;
            sm.phi = MatrixXd::Identity(3, 2);
            assembly.structural.push_back(sm);
        }
        run.assembly = &assembly;
        run.flags = &flags;
        run.worker = &worker;
        run.file_name = (dir.path() / "turbine.dat").string();
        run.point_count = 2;
    }

    // Gives a reference, so a test can change the sizes after the constructor has run.
    linear_model_dimensions& dims() { return assembly.dims; }

    // An open-loop system of n = 4 states for point op, every matrix different.
    fake_point_system openloop(int op) const {
        fake_point_system s;
        // The sizes are read at the time of the call. A test that changes dims() before an export
        // therefore gets matrices of matching shape from the same build function.
        const int n = 4, nu = assembly.dims.ndim_u, ny = assembly.dims.ndim_y, ns = assembly.dims.naerosections;
        MatrixXd a = MatrixXd::Zero(n, n);
        // Second-order form: the upper half passes the velocities on, the lower half holds
        // stiffness and damping terms. The stiffness block has determinant 5 * 9 - 1 = 44 at point
        // 1 and 6 * 9 - 1 = 53 at point 2, so A can be inverted for the static limit.
        a.topRightCorner(2, 2).setIdentity();
        a.bottomLeftCorner(2, 2) << -4.0 - op, 1.0, 1.0, -9.0;
        a.bottomRightCorner(2, 2) << -0.2, 0.0, 0.1, -0.3;
        s.open.A = a;
        s.open.B = MatrixXd::Constant(n, nu, 0.5 + op);
        s.open.Bv = (MatrixXd(n, 3) << 0, 0, 0, 0, 0, 0, 1, 2, 3, -1, 0, 1).finished();
        // Random gives new values on each call, so building the same point twice does not give the
        // same system.
        s.open.Bv_loc_v = MatrixXd::Random(n, 3 * ns);
        s.open.C = MatrixXd::Random(ny, n);
        s.open.D = MatrixXd::Constant(ny, nu, 0.25);
        s.open.Dv = MatrixXd::Constant(ny, 3, -0.5);
        s.open.Dv_loc_v = MatrixXd::Random(ny, 3 * ns);
        s.open.VtMtotV = MatrixXd::Identity(2, 2);
        s.open.VtCtotV = MatrixXd::Constant(2, 2, 0.1);
        s.open.VtKtotV = MatrixXd::Constant(2, 2, 3.0);
        return s;
    }

    // Uses the file name set in the run at this moment. After a test changes run.file_name, this
    // no longer leads to the files of earlier runs.
    fs::path file(const std::string& tag, int point) const { return system_matrix_file_name(run.file_name, tag, point); }

    // The order matters: assembly is built from flags, and members are constructed in the order of
    // declaration. The run comes last and so is destroyed before the objects it points to.
    k2test::scratch_dir dir;
    run_flags flags;
    fake_assembly assembly;
    recording_worker worker;
    matrix_export_run run;
};

TEST_F(matrix_export, open_loop_gains_equal_the_transfer_matrix_at_0_001) {
    std::vector<fake_point_system> points;
    // Keeps a copy of every system handed out. They are appended in point order, so points[k - 1]
    // belongs to point k.
    assembly.build = [&](int op) {
        points.push_back(openloop(op));
        return points.back();
    };
    assembly.inflow = 1;
    run.selector = 1;
    numerics::log_capture log;
    start_save_system_matrices(run);
    EXPECT_EQ(log.lines().front(), "******************* Saving open loop system matrices *******************");
    EXPECT_TRUE(log.contains("Processing computation no.  2 of  2"));
    EXPECT_FALSE(worker.error);
    // The worker is told of the end exactly once per export; the failing runs further down expect
    // the same.
    EXPECT_EQ(worker.ends, 1);
    EXPECT_EQ(worker.finished, (std::vector<int>{1, 2}));
    ASSERT_EQ(assembly.dims_calls.size(), 1u);
    EXPECT_EQ(assembly.dims_calls[0], (std::array<int, 3>{2, 4, 2}));
    ASSERT_EQ(assembly.calls.size(), 2u);
    EXPECT_EQ(assembly.calls[1].op, 2);
    EXPECT_EQ(assembly.calls[1].n_infl, 2);
    EXPECT_FALSE(assembly.calls[1].structural_only);
    // The open-loop matrices are released once for the whole run, not after each point.
    EXPECT_EQ(assembly.open_releases, 1);
    // Eight matrices, A to the local-flow Dv, and three gains make the 11.
    EXPECT_EQ(file_count(dir.path()), 22);  // 11 files per point

    for (int k = 1; k <= 2; ++k) {
        const int n = 4, ns = 2;
        const MatrixXd a = save_system_matrices_read_matrix(file("_amat_ops_", k), n, n);
        const MatrixXd b = save_system_matrices_read_matrix(file("_bmat_ops_", k), n, 1);
        const MatrixXd bv = save_system_matrices_read_matrix(file("_bvmat_ops_", k), n, 3);
        const MatrixXd bvl = save_system_matrices_read_matrix(file("_bvmat_loc_v_ops_", k), n, 3 * ns);
        const MatrixXd c = save_system_matrices_read_matrix(file("_cmat_ops_", k), 2, n);
        const MatrixXd d = save_system_matrices_read_matrix(file("_dmat_ops_", k), 2, 1);
        const MatrixXd dv = save_system_matrices_read_matrix(file("_dvmat_ops_", k), 2, 3);
        const MatrixXd dvl = save_system_matrices_read_matrix(file("_dvmat_ops_loc_v_", k), 2, 3 * ns);
        // The files hold 16 significant digits, so rounding changes a value by at most about 5e-16
        // of its size, just inside this tolerance.
        EXPECT_TRUE(a.isApprox(*points[static_cast<std::size_t>(k - 1)].open.A, 1e-15));
        // Local-flow matrices have 3 columns per section and are written three values to a line. 2
        // outputs and 2 sections give 2 * 2 = 4 lines.
        EXPECT_EQ(save_system_matrices_read_lines(file("_dvmat_ops_loc_v_", k)).size(), 2u * ns);
        EXPECT_EQ(save_system_matrices_read_lines(file("_gvmat_loc_v_ops_", k)).size(), 2u * ns);

        const Eigen::PartialPivLU<MatrixXd> lu(0.001 * MatrixXd::Identity(n, n) - a);
        // Computes C (0.001 I - A)^-1 B + D from the matrices read back. The eval() is needed
        // because Eigen would otherwise return an unevaluated expression that refers to
        // temporaries already gone.
        const auto gain = [&](const MatrixXd& in, const MatrixXd& feed) { return (c * lu.solve(in) + feed).eval(); };
        const MatrixXd g = save_system_matrices_read_matrix(file("_gmat_ops_", k), 2, 1);
        const MatrixXd gv = save_system_matrices_read_matrix(file("_gvmat_ops_", k), 2, 3);
        const MatrixXd gvl = save_system_matrices_read_matrix(file("_gvmat_loc_v_ops_", k), 2, 3 * ns);
        // Looser than the check of A, since the expected gain is worked out from rounded file
        // values and passes through a linear solve.
        EXPECT_TRUE(g.isApprox(gain(b, d), 1e-12)) << g << "\n" << gain(b, d);
        EXPECT_TRUE(gv.isApprox(gain(bv, dv), 1e-12));
        EXPECT_TRUE(gvl.isApprox(gain(bvl, dvl), 1e-12));
        // The static limit: a stable system's gain at 0.001 rad/s is close to D - C A^-1 B.
        EXPECT_TRUE(g.isApprox(d - c * a.partialPivLu().solve(b), 1e-2));
    }
}

TEST_F(matrix_export, file_sets_of_each_selector) {
    assembly.build = [&](int op) { return openloop(op); };
    run.point_count = 1;
    // Set 2: five structural files, three reduced matrices, one file per body.
    run.selector = 2;
    start_save_system_matrices(run);
    EXPECT_EQ(file_count(dir.path()), 8 + 3);
    // G is written as it stands: the structural damping is part of it already.
    EXPECT_TRUE(save_system_matrices_read_matrix(file("_tc_mat_ops_", 1), 3, 3).isApprox(MatrixXd::Constant(3, 3, 0.5)));
    // Point 1 has 1 + op = 2 on the diagonal; ones would mean that the reference state had been
    // written.
    EXPECT_TRUE(save_system_matrices_read_matrix(file("_tm_mat_ops_", 1), 3, 3).isApprox(2.0 * MatrixXd::Identity(3, 3)));
    EXPECT_TRUE(save_system_matrices_read_matrix(file("_phi_mat_ops_", 1), 3, 2).isApprox(MatrixXd::Identity(3, 2)));
    EXPECT_TRUE(save_system_matrices_read_matrix(file("_vtktotv_ops_", 1), 2, 2).isApprox(MatrixXd::Constant(2, 2, 3.0)));
    const auto blade2 = motion_matrix_file_name(run.file_name, "_linear_motion_mat_blade_body_", 2, 1);
    // 100 * 3 + 10 * 1 + 2: blade, point 1, body 2.
    EXPECT_TRUE(save_system_matrices_read_matrix(blade2, 6, 6).isApprox(MatrixXd::Constant(6, 6, 312.0)));
    EXPECT_TRUE(fs::exists(motion_matrix_file_name(run.file_name, "_linear_motion_mat_tower_body_", 1, 1)));

    // Set 3: both sets.
    fs::remove_all(dir.path());
    // remove_all deletes the folder itself as well, and the export does not create it, so it has
    // to be made again before the next run.
    fs::create_directories(dir.path());
    run.selector = 3;
    worker = recording_worker();
    start_save_system_matrices(run);
    EXPECT_EQ(file_count(dir.path()), 11 + 11);
}

TEST_F(matrix_export, empty_inputs_outputs_and_sections) {
    // No inputs, outputs or sections. The four states remain, so B is 4 x 0 and C is 0 x 4, the
    // two kinds of empty matrix that the files tell apart.
    dims().ndim_u = 0;
    dims().ndim_y = 0;
    dims().naerosections = 0;
    assembly.build = [&](int op) { return openloop(op); };
    run.point_count = 1;
    run.selector = 1;
    start_save_system_matrices(run);
    EXPECT_FALSE(worker.error);
    // Four rows without columns: one empty line for each state.
    EXPECT_EQ(save_system_matrices_read_lines(file("_bmat_ops_", 1)), std::vector<std::string>(4, ""));
    EXPECT_EQ(save_system_matrices_read_lines(file("_bvmat_loc_v_ops_", 1)), std::vector<std::string>(4, ""));
    for (const char* tag : {"_cmat_ops_", "_dmat_ops_", "_dvmat_ops_", "_dvmat_ops_loc_v_", "_gmat_ops_",
                            "_gvmat_ops_", "_gvmat_loc_v_ops_"}) {
        // These matrices have one row per output. Without outputs there is no line at all, but the
        // files must still exist, or file_size would throw.
        EXPECT_EQ(fs::file_size(file(tag, 1)), 0u) << tag;
    }
    // ny = 1, Ns = 0: one empty line per row of the local-flow matrices.
    dims().ndim_y = 1;
    // Only the worker is replaced. The build function still fits, because openloop reads the new
    // ndim_y when it is called.
    worker = recording_worker();
    start_save_system_matrices(run);
    EXPECT_EQ(save_system_matrices_read_lines(file("_dvmat_ops_loc_v_", 1)), std::vector<std::string>{""});
    EXPECT_EQ(save_system_matrices_read_lines(file("_gvmat_loc_v_ops_", 1)), std::vector<std::string>{""});
    EXPECT_EQ(save_system_matrices_read_lines(file("_gmat_ops_", 1)), std::vector<std::string>{""});
}

TEST_F(matrix_export, failures_end_or_skip_as_they_should) {
    // Point 1: 0.001 I - A singular. Its gain files are left out, the rest
    // and point 2 are written, the error flag is set.
    assembly.build = [&](int op) {
        fake_point_system s = openloop(op);
        // Makes 0.001 I - A exactly zero for point 1 only, so its factorization fails while point
        // 2 stays regular.
        if (op == 1) s.open.A = 0.001 * MatrixXd::Identity(4, 4);
        return s;
    };
    run.selector = 3;
    {
        numerics::log_capture log;
        start_save_system_matrices(run);
        EXPECT_TRUE(log.contains(" error with routine dlinrg, ier =   1"));
    }
    EXPECT_TRUE(worker.error);
    EXPECT_EQ(worker.ends, 1);
    EXPECT_FALSE(fs::exists(file("_gmat_ops_", 1)));
    // A failed gain must not take the point's other files with it: the plain matrices and, with
    // selector 3, the structural set are still written.
    EXPECT_TRUE(fs::exists(file("_dvmat_ops_loc_v_", 1)));
    EXPECT_TRUE(fs::exists(file("_vtktotv_ops_", 1)));
    EXPECT_TRUE(fs::exists(file("_gvmat_loc_v_ops_", 2)));

    // A failed assembly at point 2: point 1's files stay, none of point 2.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    worker = recording_worker();
    // Point 1 is regular again, so the assembly failing at point 2 is the only error of this run.
    assembly.build = [&](int op) { return openloop(op); };
    assembly.fail_at = 2;
    run.selector = 1;
    start_save_system_matrices(run);
    EXPECT_TRUE(worker.error);
    EXPECT_EQ(file_count(dir.path()), 11);
    // One release from the first run and one from this run: the matrices are released even when
    // the assembly fails midway.
    EXPECT_EQ(assembly.open_releases, 2);

    // A file that cannot be written ends the export like a failed assembly.
    flags.abort = false;
    // No point has the number -1, so the assembly succeeds again and the file error is the only
    // one left.
    assembly.fail_at = -1;
    worker = recording_worker();
    run.file_name = (dir.path() / "missing" / "turbine.dat").string();
    numerics::log_capture log;
    start_save_system_matrices(run);
    EXPECT_TRUE(worker.error);
    EXPECT_EQ(worker.ends, 1);
    // The calls of all three runs so far: both points of the first, both of the second, where the
    // failing call is counted too, and one here because the export stops at the first point.
    EXPECT_EQ(assembly.calls.size(), 2u + 2u + 1u);
    EXPECT_TRUE(log.contains("*** ERROR *** Error writing file: " + file("_amat_ops_", 1).string()));

    // Cancel after the first point: the export stops at the point boundary.
    run.file_name = (dir.path() / "c.dat").string();
    worker = recording_worker();
    // Two points are asked for, so without the cancel begun would be {1, 2}. A cancel is not an
    // error, hence the clear error flag.
    worker.cancel_after = 1;
    start_save_system_matrices(run);
    EXPECT_FALSE(worker.error);
    EXPECT_EQ(worker.begun, std::vector<int>{1});
}

TEST_F(matrix_export, structural_export_versus_rotor_and_wind_speed) {
    run.point_count = 3;
    run.versus_wind = false;
    // Three points from 0 to 2.0 lie 2.0 / (3 - 1) = 1.0 apart, which gives the speeds 0, 1 and 2.
    run.max_rotor_speed = 2.0;
    numerics::log_capture log;
    start_save_system_matrices_structural(run);
    EXPECT_EQ(log.lines().front(), "******************* Saving structural matrices *******************");
    // The sweep, then the reference state's own speed (the fake's 1.0) back.
    EXPECT_EQ(assembly.reference_speeds, (std::vector<double>{0.0, 1.0, 2.0, 1.0}));
    ASSERT_EQ(assembly.calls.size(), 3u);
    for (const auto& call : assembly.calls) {
        // In a rotor speed sweep each point uses the reference state, op 0; only the speed set on
        // the assembly changes between the calls.
        EXPECT_EQ(call.op, 0);
        EXPECT_EQ(call.n_ds, 4);
        EXPECT_EQ(call.n_infl, 2);
        EXPECT_TRUE(call.structural_only);
        EXPECT_TRUE(call.no_io);
    }
    // Every point writes the reference state's matrices under its own number.
    EXPECT_EQ(file_count(dir.path()), 3 * (5 + 3));
    EXPECT_TRUE(save_system_matrices_read_matrix(file("_tm_mat_ops_", 3), 3, 3).isApprox(MatrixXd::Identity(3, 3)));
    // 100 * 1 + 10 * 0 + 1 = 101: the name carries point 3, the content comes from state 0.
    EXPECT_TRUE(save_system_matrices_read_matrix(motion_matrix_file_name(run.file_name, "_linear_motion_mat_tower_body_", 1, 3), 6, 6)
                    .isApprox(MatrixXd::Constant(6, 6, 101.0)));

    // A single point is computed at rest; versus wind speed the points are the operational points.
    assembly.reference_speeds.clear();
    run.point_count = 1;
    start_save_system_matrices_structural(run);
    // One point leaves no interval to divide, as point_count - 1 is 0, so the sweep is the single
    // speed 0.0 and then the reference speed is put back.
    EXPECT_EQ(assembly.reference_speeds, (std::vector<double>{0.0, 1.0}));
    assembly.calls.clear();
    run.versus_wind = true;
    run.point_count = 2;
    start_save_system_matrices_structural(run);
    // The records were cleared before this run, so index 1 is its second point; at() throws if
    // that call was never made.
    EXPECT_EQ(assembly.calls.at(1).op, 2);
    EXPECT_TRUE(save_system_matrices_read_matrix(file("_tm_mat_ops_", 2), 3, 3).isApprox(3.0 * MatrixXd::Identity(3, 3)));
}

TEST_F(matrix_export, closed_loop_file_sets) {
    // Controller with 2 inputs, 1 output and no states; n_cl = 4, nz = 3.
    assembly.build = [&](int) {
        fake_point_system s;
        s.a_ase = MatrixXd::Identity(4, 4);
        s.b_ase = MatrixXd::Ones(4, 1);
        s.bv_ase = MatrixXd::Ones(4, 3);
        s.bv_loc_v_ase = MatrixXd::Ones(4, 6);
        s.c_ase = MatrixXd::Ones(3, 4);
        s.d_ase = MatrixXd::Ones(3, 1);
        s.dv_ase = MatrixXd::Ones(3, 3);
        s.dv_loc_v_ase = MatrixXd::Ones(3, 6);
        s.e_ase = MatrixXd::Ones(2, 4);
        s.f_ase = MatrixXd::Ones(2, 1);
        s.fv_ase = MatrixXd::Ones(2, 3);
        s.fv_loc_v_ase = MatrixXd::Ones(2, 6);
        // A controller without states still has shaped matrices: Ac and Bc have no rows, Cc has
        // one row without columns. The shapes decide between an empty file and an empty line
        // below.
        s.ac = MatrixXd(0, 0);
        s.bc = MatrixXd(0, 2);
        s.cc = MatrixXd(1, 0);
        s.dc = MatrixXd::Constant(1, 2, -2.0);
        return s;
    };
    // The same flags object serves the assembly and the run, so this one switch moves the export
    // to the closed-loop sets.
    flags.closed_loop = true;
    run.point_count = 1;
    // File counts for selectors 1, 2 and 3. Unlike the open loop, set 3 is not the sum of the
    // other two: it has 12 files, not 9 + 13.
    const int expected[] = {9, 13, 12};
    for (int selector = 1; selector <= 3; ++selector) {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        worker = recording_worker();
        run.selector = selector;
        // Created anew in each pass, so that the first captured line is the heading of this run.
        numerics::log_capture log;
        start_save_system_matrices(run);
        EXPECT_EQ(log.lines().front(), "******************* Saving closed loop system matrices *******************");
        EXPECT_FALSE(worker.error);
        EXPECT_EQ(file_count(dir.path()), expected[selector - 1]) << selector;
    }
    EXPECT_EQ(assembly.calls.back().n_infl, 2);
    // Three runs, three releases: controller and closed-loop matrices are each released once per
    // run.
    EXPECT_EQ(assembly.controller_releases, 3);
    EXPECT_EQ(assembly.closed_releases, 3);
    EXPECT_EQ(save_system_matrices_read_lines(file("_fvmat_loc_v_ase_ops_", 1)).size(), 2u);  // one line per row
    // The closed-loop local-flow rows are not broken after three values: 6 fields of 24 characters
    // stand on one line.
    EXPECT_EQ(save_system_matrices_read_lines(file("_fvmat_loc_v_ase_ops_", 1))[0].size(), 6u * 24u);

    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    // The folder holds only what the last pass wrote, so set 2 is exported again to look at the
    // controller matrices.
    run.selector = 2;
    start_save_system_matrices(run);
    EXPECT_EQ(fs::file_size(file("_acmat_ops_", 1)), 0u);
    EXPECT_EQ(fs::file_size(file("_bcmat_ops_", 1)), 0u);
    EXPECT_EQ(save_system_matrices_read_lines(file("_ccmat_ops_", 1)), std::vector<std::string>{""});
    // Dc has one row with 2 inputs: 2 * 24 = 48 characters.
    EXPECT_EQ(save_system_matrices_read_lines(file("_dcmat_ops_", 1))[0].size(), 48u);
}

}  // namespace
}  // namespace computation
