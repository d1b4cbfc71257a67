/*
 * Writes the linear model's matrices to text files point by point on the worker. A start function
 * logs its banner and hands a copy of the run to one of the three save functions, which drive the
 * shared point loop. For each point the assembly rebuilds its matrices, a failed assembly is
 * caught through the abort flag, and a writer made for that point puts out the files. The
 * assembled matrices are overwritten by the next point, so each point's files must be written
 * before the loop moves on. After the loop, however it ended, the matrices are released and the
 * worker is told of the end last.
 */
#include "computation/analysis/save_system_matrices.hpp"

#include <algorithm>
#include <cassert>
#include <fstream>
#include <optional>

#include "computation/analysis/compute_modal.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/paths.hpp"

namespace computation {

namespace {

using Eigen::MatrixXd;

// The frequency [rad/s] at which the open-loop export evaluates its gains.
constexpr double gain_frequency = 0.001;

// An absent matrix trips the assertion in a debug build; with NDEBUG defined the caller gets a 0 x
// 0 matrix instead. That matrix is static because the returned reference outlives the call.
const MatrixXd& matrix_of(const std::optional<MatrixXd>& m) {
    static const MatrixXd none;
    assert(m.has_value());
    return m ? *m : none;
}

// The same for the pointers of a closedloop_view, where null means not assembled.
const MatrixXd& matrix_of(const MatrixXd* m) {
    static const MatrixXd none;
    assert(m != nullptr);
    return m ? *m : none;
}

// The leading rows x cols block of a matrix that may be stored larger.
Eigen::Block<const MatrixXd> leading(const MatrixXd& m, int rows, int cols) {
    // The clamp keeps the block inside the stored matrix: 12 x 12 asked of a 10 x 10 matrix gives
    // 10 x 10. The block refers to m and copies nothing, so m must outlive it.
    return m.topLeftCorner(std::clamp<Eigen::Index>(rows, 0, m.rows()), std::clamp<Eigen::Index>(cols, 0, m.cols()));
}

// Writes the point's files in order; stops at the first that fails.
class point_files {
public:
    point_files(const matrix_export_run& run, int point) : run_(run), point_(point) {}

    bool write(const std::string& tag, const Eigen::Ref<const MatrixXd>& m, int values_per_line = 0) {
        // After one failure every later call returns at once without creating a file. Callers can
        // therefore issue a row of writes and test only the last result or ok().
        if (!ok_) return false;
        ok_ = system_matrix_file(system_matrix_file_name(run_.file_name, tag, point_), m, values_per_line);
        return ok_;
    }

    // PHI, TM, G (the structural damping is already part of it), TK and
    // TK_ELAS of record op.
    bool structural(const structural_matrices_type& sm, int ndofs, int nphis) {
        write("_phi_mat_ops_", leading(sm.phi, ndofs, nphis));
        write("_tm_mat_ops_", leading(sm.tm, ndofs, ndofs));
        write("_tc_mat_ops_", leading(sm.g, ndofs, ndofs));
        write("_tk_mat_ops_", leading(sm.tk, ndofs, ndofs));
        return write("_tk_elas_mat_ops_", leading(sm.tk_elas, ndofs, ndofs));
    }

    // One file per body of the tower, shaft and blade substructures.
    bool motion(system_assembly& assembly, int op) {
        static const char* const tags[] = {"_linear_motion_mat_tower_body_", "_linear_motion_mat_shaft_body_",
                                           "_linear_motion_mat_blade_body_"};
        // Both loops test ok_, so no further motion matrix is built once a file has failed,
        // including a failure in an earlier write of the same point.
        for (int s = 1; s <= 3 && ok_; ++s) {
            for (int b = 1; b <= assembly.body_count(s) && ok_; ++b) {
                const MatrixXd& m = assembly.node_motion_matrix(s, op, b);
                // The name carries two numbers, so this goes past write() and keeps ok_ itself.
                // Body 2 of the shaft at point 7 gives "_linear_motion_mat_shaft_body_ 2_ops_ 7".
                ok_ = system_matrix_file(motion_matrix_file_name(run_.file_name, tags[s - 1], b, point_), m);
            }
        }
        return ok_;
    }

    bool ok() const { return ok_; }

private:
    // Held by reference: an object of this class must not outlive the run it was made with. The
    // exports make one per point inside the loop.
    const matrix_export_run& run_;
    int point_;
    bool ok_ = true;
};

// The loop every export shares. point(k) does the point's work: false ends
// the export with the error flag.
template <class PointWork>
void export_points(const matrix_export_run& run, int n, PointWork point) {
    worker_port& worker = *run.worker;
    run_flags& flags = *run.flags;
    flags.current_point.store(0, std::memory_order_release);
    int k = 0;
    // The worker's state is read only between points, so a point that has begun is carried
    // through. With n = 0 no point is begun and the current point stays 0.
    while (worker.running() && k < n) {
        ++k;
        flags.current_point.store(k, std::memory_order_release);
        // The point counts as finished already when its work begins.
        worker.finish_point(k);
        worker.begin_point(k, progress_title(k, n));
        if (!point(k)) {
            worker.set_error();
            break;
        }
    }
}

// The assembly returns nothing, so this flag is how a failed step shows. The exports test it
// straight after assembling, before they read a matrix or create a file of that point.
bool aborted(const matrix_export_run& run) { return run.flags->abort.load(std::memory_order_acquire); }

// The gains C (0.001 I - A)^-1 [B Bv Bv_loc_v] + [D Dv Dv_loc_v] of the open
// loop. A singular 0.001 I - A is logged and leaves the gains unwritten.
bool write_gains(const openloop_matrices& om, point_files& files, int sections, const matrix_export_run& run) {
    const MatrixXd& a = matrix_of(om.A);
    const int n = static_cast<int>(a.rows());
    // A copy, since the inversion below overwrites its input and A belongs to the assembly. With
    // the diagonal shift w becomes 0.001 I - A. For one state with A = -2, B = C = 1 and D = 0, w
    // is 2.001, its inverse 0.49975, and that is the gain written.
    MatrixXd w = -a;
    w.diagonal().array() += gain_frequency;
    // Input and output are the same array. A model without states skips the call; the products
    // with zero inner size are then zero and the gains equal the D matrices.
    if (n > 0) numerics::dlinrg(n, w.data(), n, w.data(), n);
    const int ier = n > 0 ? numerics::get_numerics_error() : 0;
    if (ier != 0) {
        numerics::log_text(numerics::format_text(
            "(A,I3)", {std::string(" error with routine dlinrg, ier = "), static_cast<long long>(ier)}));
        run.worker->set_error();
        // Returns the state of the files, not false, so the point's other files and the later
        // points still follow a singular matrix.
        return files.ok();
    }
    const MatrixXd p = matrix_of(om.C) * w;
    files.write("_gmat_ops_", p * matrix_of(om.B) + matrix_of(om.D));
    files.write("_gvmat_ops_", p * matrix_of(om.Bv) + matrix_of(om.Dv));
    return files.write("_gvmat_loc_v_ops_", p * matrix_of(om.Bv_loc_v) + matrix_of(om.Dv_loc_v),
                       sections > 0 ? 3 : 0);
}

}  // namespace

// The blank of I2 stays in the file name: 7 gives " 7", 42 gives "42" and 100 gives "100". I2
// itself would print asterisks for 100, so larger numbers take the other branch.
std::string matrix_file_number(int k) {
    return k >= 0 && k <= 99 ? numerics::format_text("(I2)", {static_cast<long long>(k)}) : std::to_string(k);
}

std::string system_matrix_file_name(const std::string& chosen_name, const std::string& tag, int point) {
    return numerics::derived_file_name(chosen_name, tag + matrix_file_number(point), 3);
}

std::string motion_matrix_file_name(const std::string& chosen_name, const std::string& tag, int body, int point) {
    return numerics::derived_file_name(chosen_name, tag + matrix_file_number(body) + "_ops_" + matrix_file_number(point),
                                       3);
}

bool system_matrix_file(const std::string& name, const Eigen::Ref<const Eigen::MatrixXd>& matrix,
                        int values_per_line) {
    const numerics::real_field_format field("(E24.16)");
    const Eigen::Index cols = matrix.cols();
    // At least 1, because a matrix without columns would otherwise divide by zero below.
    const Eigen::Index per_line = values_per_line > 0 ? values_per_line : std::max<Eigen::Index>(cols, 1);
    // A row without columns is one empty line.
    const Eigen::Index lines_per_row = std::max<Eigen::Index>((cols + per_line - 1) / per_line, 1);
    std::ofstream out(name, std::ios::out | std::ios::trunc);
    if (out) {
        std::string line;
        for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
            for (Eigen::Index l = 0; l < lines_per_row; ++l) {
                line.clear();
                for (Eigen::Index c = l * per_line; c < std::min(cols, (l + 1) * per_line); ++c) {
                    field.append(line, matrix(r, c));
                }
                out << line << '\n';
            }
        }
        // Closing flushes the buffer, so a write error that shows only then still sets the stream
        // state tested below. The same test catches a file that could not be opened.
        out.close();
    }
    if (!out) {
        numerics::log("*** ERROR *** Error writing file: ", name);
        return false;
    }
    return true;
}

void start_save_system_matrices(const matrix_export_run& run) {
    // The banner goes to the log before the worker can write its first line.
    if (run.flags->closed_loop) {
        numerics::log_text("******************* Saving closed loop system matrices *******************");
        // The lambda holds its own copy of the run, so the caller's may go out of scope. The
        // objects behind its pointers are shared and must live until the worker has ended.
        run.worker->start([run] { save_closedloop_matrices(run); });
    } else {
        numerics::log_text("******************* Saving open loop system matrices *******************");
        run.worker->start([run] { save_openloop_matrices(run); });
    }
}

void start_save_system_matrices_structural(const matrix_export_run& run) {
    numerics::log_text("******************* Saving structural matrices *******************");
    run.worker->start([run] { save_structural_matrices(run); });
}

void save_structural_matrices(const matrix_export_run& run) {
    system_assembly& assembly = *run.assembly;
    const linear_model_dimensions& dims = assembly.dimensions();
    const int n = std::max(run.point_count, 0);
    // Engaged only for a sweep over rotor speeds, the one case in which the loop changes the
    // reference state.
    std::optional<reference_rotor_speed_scope<system_assembly>> reference_speed;
    if (!run.versus_wind) reference_speed.emplace(assembly);
    export_points(run, n, [&](int k) {
        int op = k;
        if (!run.versus_wind) {
            op = 0;
            // Every point of the sweep reuses record 0 at another speed, while the files are
            // numbered by k. With n = 5 and a maximum of 1.2 rad/s the speeds are 0, 0.3, 0.6, 0.9
            // and 1.2. A single point gets 0, which avoids dividing by n - 1 = 0.
            assembly.set_reference_rotor_speed(n == 1 ? 0.0 : (k - 1) * run.max_rotor_speed / (n - 1));
        }
        assembly.setup_total_system_matrices(op, dims.nphis, dims.ndofs, dims.naerostates_ds, dims.ninflow, true,
                                             true);
        if (aborted(run)) return false;
        point_files files(run, k);
        files.structural(assembly.structural_matrices(op), dims.ndofs, dims.nphis);
        // Also reports a failure of the structural files, since the writer keeps its flag.
        return files.motion(assembly, op);
    });
    // Ends the scope here rather than at the return, so the reference speed is back before the
    // worker signals its end.
    reference_speed.reset();
    assembly.deallocate_openloop_matrices();
    done_save_system_matrices(run);
}

void save_openloop_matrices(const matrix_export_run& run) {
    system_assembly& assembly = *run.assembly;
    const linear_model_dimensions& dims = assembly.dimensions();
    const int n_ds = dims.naerostates_ds;
    const int n_infl = assembly_inflow_count(assembly);
    // Called once ahead of the loop, with the same state counts that each point's assembly is then
    // given.
    assembly.setup_total_system_dims(dims.nphis, n_ds, n_infl);
    const bool system_set = run.selector == 1 || run.selector == 3;
    const bool structural_set = run.selector == 2 || run.selector == 3;
    export_points(run, std::max(run.point_count, 0), [&](int k) {
        assembly.setup_total_system_matrices(k, dims.nphis, dims.ndofs, n_ds, n_infl, false, false);
        if (aborted(run)) return false;
        const openloop_matrices& om = assembly.openloop();
        const int sections = dims.naerosections;
        point_files files(run, k);
        if (system_set) {
            files.write("_amat_ops_", matrix_of(om.A));
            files.write("_bmat_ops_", matrix_of(om.B));
            files.write("_bvmat_ops_", matrix_of(om.Bv));
            files.write("_bvmat_loc_v_ops_", matrix_of(om.Bv_loc_v));
            files.write("_cmat_ops_", matrix_of(om.C));
            files.write("_dmat_ops_", matrix_of(om.D));
            files.write("_dvmat_ops_", matrix_of(om.Dv));
            // Three values per line: a row of 120 values becomes 40 lines. The value 0 asks for
            // one line per row.
            files.write("_dvmat_ops_loc_v_", matrix_of(om.Dv_loc_v), sections > 0 ? 3 : 0);
            // False here also covers the system files written above, and the structural set is
            // then not started.
            if (!write_gains(om, files, sections, run)) return false;
        }
        if (structural_set) {
            files.structural(assembly.structural_matrices(k), dims.ndofs, dims.nphis);
            files.write("_vtmtotv_ops_", matrix_of(om.VtMtotV));
            files.write("_vtctotv_ops_", matrix_of(om.VtCtotV));
            files.write("_vtktotv_ops_", matrix_of(om.VtKtotV));
            files.motion(assembly, k);
        }
        return files.ok();
    });
    assembly.deallocate_openloop_matrices();
    done_save_system_matrices(run);
}

void save_closedloop_matrices(const matrix_export_run& run) {
    system_assembly& assembly = *run.assembly;
    const linear_model_dimensions& dims = assembly.dimensions();
    export_points(run, std::max(run.point_count, 0), [&](int k) {
        assembly.setup_total_system_matrices(k, dims.nphis, dims.ndofs, dims.naerostates_ds, dims.ninflow, false,
                                             false);
        if (aborted(run)) return false;
        // Taken anew for each point, after its assembly, because the view only points at the
        // matrices.
        const closedloop_view cl = assembly.closedloop();
        // Only A is tested, standing for the whole set; the other matrices go through matrix_of,
        // which asserts that they are present.
        if (cl.a == nullptr) {
            numerics::log(" error: the closed-loop matrices of point ", k, " are not assembled");
            return false;
        }
        point_files files(run, k);
        files.write("_amat_ase_ops_", matrix_of(cl.a));
        files.write("_bmat_ase_ops_", matrix_of(cl.b));
        files.write("_bvmat_ase_ops_", matrix_of(cl.bv));
        files.write("_cmat_ase_ops_", matrix_of(cl.c));
        files.write("_dmat_ase_ops_", matrix_of(cl.d));
        files.write("_dvmat_ase_ops_", matrix_of(cl.dv));
        files.write("_emat_ase_ops_", matrix_of(cl.e));
        files.write("_fmat_ase_ops_", matrix_of(cl.f));
        files.write("_fvmat_ase_ops_", matrix_of(cl.fv));
        if (run.selector == 2) {
            files.write("_acmat_ops_", matrix_of(cl.ac));
            files.write("_bcmat_ops_", matrix_of(cl.bc));
            files.write("_ccmat_ops_", matrix_of(cl.cc));
            files.write("_dcmat_ops_", matrix_of(cl.dc));
        } else if (run.selector == 3) {
            files.write("_bvmat_loc_v_ase_ops_", matrix_of(cl.bv_loc_v));
            files.write("_dvmat_loc_v_ase_ops_", matrix_of(cl.dv_loc_v));
            files.write("_fvmat_loc_v_ase_ops_", matrix_of(cl.fv_loc_v));
        }
        return files.ok();
    });
    // Reached after an early stop as well, so a cancelled or failed export also releases its
    // matrices.
    assembly.deallocate_openloop_matrices();
    assembly.deallocate_controller_matrices();
    assembly.deallocate_closedloop_matrices();
    done_save_system_matrices(run);
}

void done_save_system_matrices(const matrix_export_run& run) { run.worker->end(); }

}  // namespace computation
