/*
 * Computes the frequency response H = C (i omega I - A)^-1 B + D of the linear system assembled at
 * one operational point and writes it to text files as amplitude and phase. The start function
 * picks open or closed loop and launches a worker. The worker assembles the matrices, reduces A
 * once, runs one frequency pass for the main inputs and optionally a second for the local-flow
 * inputs, then frees the matrices. Each pass fills a table with one row per frequency and one
 * column per output-input pair, and the file writers depend on that column order. The passes only
 * point into the assembly's matrices, so freeing them has to come last.
 */
#include "computation/analysis/compute_transfer_fcn.hpp"

#include <algorithm>
#include <cassert>
#include <complex>
#include <fstream>
#include <vector>

#include "numerics/constants.hpp"
#include "numerics/fortran_io.hpp"
#include "numerics/hessenberg_solver.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/numerics_error.hpp"
#include "numerics/paths.hpp"
#include "numerics/text.hpp"

namespace computation {

namespace {

using Eigen::MatrixXcd;
using Eigen::MatrixXd;

constexpr double pi = numerics::get_pi();

std::string int_field(long long value, int width) {
    return numerics::format_text("(I" + std::to_string(width) + ")", {value});
}

// The Fortran A descriptor right-justifies shorter text, so "y(" in width 22 gets 20 leading
// blanks. The title builders rely on this padding to line their text up with the number columns.
std::string text_field(const std::string& text, int width) {
    return numerics::format_text("(A" + std::to_string(width) + ")", {text});
}

// "Processing computation no. " k " of " nF in four characters each.
std::string frequency_caption(int k, int n) {
    std::string title = numerics::format_text(
        "(A,I4,A,I4)", {std::string("Processing computation no. "), static_cast<long long>(k), std::string(" of "),
                        static_cast<long long>(n)});
    title.resize(numerics::trim_trailing_blanks(title).size());
    return title;
}

// One column pair of a file: the table column and its title.
struct column_pair {
    // Zero-based column of the complex table. Its real and imaginary parts become two neighbouring
    // columns in the file.
    Eigen::Index column = 0;
    std::string title;
};

// Lists the table columns in file order, which differs from table order in closed loop: for each
// input group, all "y(" pairs come before the "u(" pairs. Titles number from 1 within their own
// group, so with 5 outputs and 3 controller inputs, output row 3 (zero-based) is titled u( 1).
std::vector<column_pair> main_file_pairs(frf_file_kind kind, const frf_file_counts& counts) {
    // Output groups: the open loop's model outputs; the closed loop's
    // controller input signals ("y(") and output signals ("u(").
    struct output_group {
        int first;
        int count;
        const char* prefix;
    };
    std::vector<output_group> outputs;
    if (kind == frf_file_kind::open_loop) {
        outputs.push_back({0, counts.outputs, "y("});
    } else {
        // The clamp keeps both group sizes non-negative and their sum equal to the output count,
        // so no pair can address a row outside the table.
        const int ci = std::clamp(counts.controller_inputs, 0, counts.outputs);
        outputs.push_back({0, ci, "y("});
        outputs.push_back({ci, counts.outputs - ci, "u("});
    }
    struct input_group {
        int first;
        int count;
        const char* name;
    };
    // The v group starts right after the u inputs because the main pass joins B and Bv in that
    // order. The fixed 3 means Bv must have three columns.
    const input_group inputs[] = {{0, counts.inputs, ") <- u("}, {counts.inputs, 3, ") <- v("}};

    std::vector<column_pair> pairs;
    for (const input_group& in : inputs) {
        for (const output_group& out : outputs) {
            for (int c = 0; c < in.count; ++c) {
                for (int r = 0; r < out.count; ++r) {
                    column_pair p;
                    // Must match the flattening in grid_pass, r + col * n_out. With 4 outputs and
                    // 2 inputs, output 1 against v( 2) is 0 + (2 + 1) * 4 = column 12.
                    p.column = static_cast<Eigen::Index>(out.first + r) +
                               static_cast<Eigen::Index>(in.first + c) * counts.outputs;
                    // The widths add up to 22 + 2 + 7 + 2 + 1 = 34 characters, the space of two
                    // E17.9 numbers. Changing one width shifts all later titles off their data.
                    p.title = text_field(out.prefix, 22) + int_field(r + 1, 2) + text_field(in.name, 7) +
                              int_field(c + 1, 2) + ")";
                    pairs.push_back(std::move(p));
                }
            }
        }
    }
    return pairs;
}

std::vector<column_pair> local_flow_pairs(frf_file_kind kind, const frf_file_counts& counts) {
    // The local-flow inputs lie in three consecutive blocks of one column per section: col, cos,
    // sin. With 4 outputs and 10 sections, output 2 against cos section 3 is 1 + (2 + 10) * 4 =
    // column 49.
    const int group = kind == frf_file_kind::local_flow_col ? 1 : kind == frf_file_kind::local_flow_cos ? 2 : 3;
    const char* name = group == 1 ? ") <- col_loc_v(" : group == 2 ? ") <- cos_loc_v(" : ") <- sin_loc_v(";
    std::vector<column_pair> pairs;
    for (int r = 0; r < counts.outputs; ++r) {
        for (int s = 0; s < counts.sections; ++s) {
            column_pair p;
            p.column = static_cast<Eigen::Index>(r) +
                       static_cast<Eigen::Index>(s + (group - 1) * counts.sections) * counts.outputs;
            // Here the title takes 16 + 2 + 15 + 2 + 1 = 36 characters, matching two E18.9
            // numbers.
            p.title = text_field("y(", 16) + int_field(r + 1, 2) + text_field(name, 15) + int_field(s + 1, 2) + ")";
            pairs.push_back(std::move(p));
        }
    }
    return pairs;
}

void log_solver_failure(const frf_status& status) {
    numerics::log_text(numerics::format_text(
        "(A,I3)", {std::string(" error with routine ") + status.routine + ", ier = ", static_cast<long long>(status.ier)}));
}

// A cancelled pass is kept apart from a failed one because the caller ends quietly on the first
// but sets the worker's error on the second.
enum class pass_result { done, cancelled, failed };

// One pass over the grid into table (nF x n_out m) for the inputs b. The run
// flag is read before every frequency; a failure is logged.
pass_result grid_pass(const transfer_function_run& run, frf_hessenberg_form& form, const MatrixXd& b,
                      const MatrixXd& d, MatrixXcd& table) {
    worker_port& worker = *run.worker;
    // At least one frequency is computed, which also keeps the divisor in frf_grid_frequency from
    // being zero.
    const int nf = std::max(run.frequency_count, 1);
    const Eigen::Index n_out = d.rows(), m = b.cols();
    table.resize(nf, n_out * m);
    form.set_inputs(b);
    MatrixXcd h(n_out, m);
    for (int k = 1; k <= nf; ++k) {
        // Returning here leaves later rows uninitialised and the table still complex, so the
        // caller must not write it.
        if (!worker.running()) return pass_result::cancelled;
        worker.show_title(frequency_caption(k, nf));
        const frf_status status = form.response(d, frf_grid_frequency(k, nf, run.max_frequency), h);
        if (!status.ok()) {
            log_solver_failure(status);
            return pass_result::failed;
        }
        // Flattens the response column by column: all outputs of input 0 first, then all outputs
        // of input 1, and so on.
        for (Eigen::Index col = 0; col < m; ++col) {
            for (Eigen::Index r = 0; r < n_out; ++r) table(k - 1, r + col * n_out) = h(r, col);
        }
        worker.finish_point(k);
    }
    // Done after the loop because unwrapping a phase needs the whole column of frequencies, not a
    // single row.
    frf_amplitude_phase(table);
    return pass_result::done;
}

// Joins two input sets so that one pass solves both. B with Bv and D with Dv must be joined in the
// same order, or the direct term would be added to the wrong input.
MatrixXd side_by_side(const MatrixXd& left, const MatrixXd& right) {
    assert(left.rows() == right.rows());
    MatrixXd both(left.rows(), left.cols() + right.cols());
    both << left, right;
    return both;
}

// The matrices of one system as the passes use them.
struct frf_system {
    // Non-owning pointers, null where a matrix is not available. They are valid only until the
    // assembly's deallocate calls in compute_transfer_fcn.
    const MatrixXd* a = nullptr;
    const MatrixXd* b = nullptr;
    const MatrixXd* bv = nullptr;
    const MatrixXd* bv_loc_v = nullptr;
    const MatrixXd* c = nullptr;
    const MatrixXd* d = nullptr;
    const MatrixXd* dv = nullptr;
    const MatrixXd* dv_loc_v = nullptr;
};

frf_system openloop_system(const openloop_matrices& om) {
    // The optional is taken by reference, so the pointer refers to the assembly's own matrix and
    // not to a temporary copy. The braces below fill frf_system by position, so their order has to
    // follow its members.
    const auto get = [](const std::optional<MatrixXd>& m) { return m ? &*m : nullptr; };
    return {get(om.A), get(om.B), get(om.Bv), get(om.Bv_loc_v), get(om.C), get(om.D), get(om.Dv), get(om.Dv_loc_v)};
}

frf_system closedloop_system(const closedloop_view& cl) {
    return {cl.a, cl.b, cl.bv, cl.bv_loc_v, cl.c, cl.d, cl.dv, cl.dv_loc_v};
}

// The local-flow matrices are required even when no local-flow files are wanted, because
// transfer_passes derives the section count from Bv_loc_v.
bool complete(const frf_system& s) {
    return s.a && s.b && s.bv && s.bv_loc_v && s.c && s.d && s.dv && s.dv_loc_v;
}

// Both passes of a run on an assembled system. False when the run failed.
bool transfer_passes(const transfer_function_run& run, const frf_system& system, bool closed_loop) {
    const linear_model_dimensions& dims = run.assembly->dimensions();
    if (!complete(system)) {
        numerics::log(" error: the system matrices of point ", run.point, " are not assembled");
        return false;
    }
    frf_file_counts counts;
    counts.outputs = static_cast<int>(system.c->rows());
    counts.inputs = static_cast<int>(system.b->cols());
    counts.controller_inputs = dims.ncontroller_inputs;
    // Three blocks of one column per section: 60 columns mean 20 sections.
    counts.sections = static_cast<int>(system.bv_loc_v->cols() / 3);

    // Both passes share the state matrix and the outputs: reduced once.
    frf_hessenberg_form form(*system.a, *system.c);
    // Checked before the first pass because set_inputs and response assert a successful reduction.
    if (!form.status().ok()) {
        log_solver_failure(form.status());
        return false;
    }
    MatrixXcd table;
    pass_result result =
        grid_pass(run, form, side_by_side(*system.b, *system.bv), side_by_side(*system.d, *system.dv), table);
    if (result == pass_result::failed) return false;
    // Cancelling counts as success: no file is written and no error is set.
    if (result == pass_result::cancelled) return true;
    const frf_file_kind kind = closed_loop ? frf_file_kind::closed_loop : frf_file_kind::open_loop;
    // Written before the second pass starts, so a cancelled or failed local-flow pass still leaves
    // the main file in place. It also has to come first because the second pass reuses the table.
    if (!transfer_function_file(run.file_name, table, kind, counts, run.frequency_count, run.max_frequency)) {
        return false;
    }
    if (!run.local_flow) return true;

    // Only the inputs and direct terms change; the reduction of A made for the first pass is used
    // again.
    result = grid_pass(run, form, *system.bv_loc_v, *system.dv_loc_v, table);
    if (result == pass_result::failed) return false;
    if (result == pass_result::cancelled) return true;
    const frf_file_kind groups[] = {frf_file_kind::local_flow_col, frf_file_kind::local_flow_cos,
                                    frf_file_kind::local_flow_sin};
    // One table serves all three files. The group number selects both the file name suffix and the
    // block of columns, so the array above must stay in col, cos, sin order.
    for (int g = 1; g <= 3; ++g) {
        if (!transfer_function_file(frf_local_flow_file_name(run.file_name, g), table, groups[g - 1], counts,
                                    run.frequency_count, run.max_frequency)) {
            return false;
        }
    }
    return true;
}

void compute_transfer_fcn(const transfer_function_run& run, bool closed_loop) {
    system_assembly& assembly = *run.assembly;
    run_flags& flags = *run.flags;
    worker_port& worker = *run.worker;
    const linear_model_dimensions& dims = assembly.dimensions();
    // The closed loop passes the model's inflow-state count as it stands.
    const int n_infl = closed_loop ? dims.ninflow : assembly_inflow_count(assembly);
    assembly.setup_total_system_matrices(run.point, dims.nphis, dims.ndofs, dims.naerostates_ds, n_infl, false,
                                         false);
    // Starts as false so that an assembly that raised the abort flag ends as an error without its
    // matrices being read.
    bool ok = false;
    if (!flags.abort.load(std::memory_order_acquire)) {
        const frf_system system =
            closed_loop ? closedloop_system(assembly.closedloop()) : openloop_system(assembly.openloop());
        ok = transfer_passes(run, system, closed_loop);
    }
    // Set before the run is ended below, so the error is already recorded when the worker
    // finishes.
    if (!ok) worker.set_error();
    // Reached on success, failure and cancel alike, since transfer_passes returns a flag instead
    // of leaving this function early.
    assembly.deallocate_openloop_matrices();
    if (closed_loop) {
        assembly.deallocate_controller_matrices();
        assembly.deallocate_closedloop_matrices();
    }
    done_compute_transfer_fcn(run);
}

}  // namespace

// Direct route without the Hessenberg reduction: factors the full matrix at this one omega, then
// solves per input column. With A = -2, B = C = 1, D = 0 and omega = 3, the matrix is 2 + 3i and h
// = (2 - 3i) / 13, about 0.154 - 0.231i. On failure h is left unwritten.
frf_status frequency_response(const MatrixXd& a, const MatrixXd& b, const MatrixXd& c, const MatrixXd& d,
                              double omega, frf_workspace& work, Eigen::Ref<MatrixXcd> h) {
    const Eigen::Index n = a.rows(), m = b.cols();
    assert(a.cols() == n && b.rows() == n && c.cols() == n && d.rows() == c.rows() && d.cols() == m);
    assert(h.rows() == c.rows() && h.cols() == m);
    work.matrix = (-a).cast<std::complex<double>>();
    work.matrix.diagonal().array() += std::complex<double>(0.0, omega);
    // The factors get their own storage because the refinement in dlficg needs the original matrix
    // as well as its factorisation.
    work.factors.resize(n, n);
    work.pivots.resize(n);
    work.rhs.resize(n);
    work.residual.resize(n);
    work.solutions.resize(n, m);
    const int ni = static_cast<int>(n), ld = std::max(ni, 1);
    if (n > 0) {
        numerics::dlftcg(ni, work.matrix.data(), ld, work.factors.data(), ld, work.pivots.data());
        // The error code is read straight after the call, before another numerics routine can
        // replace it.
        if (const int ier = numerics::get_numerics_error(); ier != 0) return {"dlftcg", ier};
    }
    for (Eigen::Index col = 0; col < m && n > 0; ++col) {
        work.rhs = b.col(col).cast<std::complex<double>>();
        numerics::dlficg(ni, work.matrix.data(), ld, work.factors.data(), ld, work.pivots.data(), work.rhs.data(), 1,
                         work.solutions.col(col).data(), work.residual.data());
        if (const int ier = numerics::get_numerics_error(); ier != 0) return {"dlficg", ier};
    }
    if (n > 0) {
        h = c.cast<std::complex<double>>() * work.solutions;
    } else {
        // Without states the dynamic part vanishes and the response is D alone.
        h.setZero();
    }
    h.real() += d;
    return {};
}

// Reducing A to Hessenberg form costs order n cubed but is done once; each frequency then needs
// only an order n squared factorisation. A failed reduction is kept in the status, which callers
// must test before using the object.
frf_hessenberg_form::frf_hessenberg_form(const MatrixXd& a, const MatrixXd& c) : solver_(a), c_(c) {
    assert(a.rows() == a.cols() && c.cols() == a.rows());
    if (solver_.status() != 0) status_ = {"dgehrd", solver_.status()};
}

void frf_hessenberg_form::set_inputs(const MatrixXd& b) {
    assert(status_.ok() && b.rows() == solver_.order());
    solver_.set_inputs(b);
}

// Needs set_inputs first, with as many input columns as d has. Each call factors at its own omega,
// so frequencies may be asked for in any order.
frf_status frf_hessenberg_form::response(const MatrixXd& d, double omega, Eigen::Ref<MatrixXcd> h) {
    assert(status_.ok());
    assert(d.rows() == c_.rows() && h.rows() == d.rows() && h.cols() == d.cols());
    if (solver_.order() == 0) {
        h = d.cast<std::complex<double>>();
        return {};
    }
    // The factorisation's failure is reported under the name of the general
    // complex factorisation it stands for.
    if (const int ier = solver_.factor(std::complex<double>(0.0, omega)); ier != 0) return {"dlftcg", ier};
    solver_.solve(solutions_);
    // C is real: the product taken part by part.
    h.real() = c_ * solutions_.real() + d;
    // D is real and therefore enters only the real part above.
    h.imag() = c_ * solutions_.imag();
    return {};
}

// With k starting at 1 the grid leaves out zero frequency and ends at the maximum: 4 frequencies
// up to 10 give 2.5, 5, 7.5 and 10. The values are angular frequencies; the file writer converts
// them to Hz.
double frf_grid_frequency(int k, int frequency_count, double max_frequency) {
    return (k * max_frequency) / frequency_count;
}

// Works in place: afterwards the real part holds the amplitude and the imaginary part the phase in
// radians. The table is then no longer a complex response and must not be converted again.
void frf_amplitude_phase(MatrixXcd& table) {
    for (Eigen::Index col = 0; col < table.cols(); ++col) numerics::unwrap(table.col(col), pi);
}

bool transfer_function_file(const std::string& name, const MatrixXcd& table, frf_file_kind kind,
                            const frf_file_counts& counts, int frequency_count, double max_frequency) {
    const bool local = kind == frf_file_kind::local_flow_col || kind == frf_file_kind::local_flow_cos ||
                       kind == frf_file_kind::local_flow_sin;
    const std::vector<column_pair> pairs = local ? local_flow_pairs(kind, counts) : main_file_pairs(kind, counts);
    // Number width and field format go together: 3 + 14 characters head an E17.9 column, 4 + 14 an
    // E18.9 column.
    const int number_width = local ? 4 : 3;
    const numerics::real_field_format field(local ? "(E18.9)" : "(E17.9)");

    std::ofstream out(name, std::ios::out | std::ios::trunc);
    if (out) {
        std::string line = text_field("#", 17);
        for (const column_pair& p : pairs) line += p.title;
        out << line << '\n';
        // The frequency column's title takes 18 characters.
        line = "# 1     Freq. [Hz]";
        // File column 1 is the frequency, so pair p takes columns 2p and 2p + 1: the first pair is
        // 2 and 3, the second 4 and 5.
        for (std::size_t p = 1; p <= pairs.size(); ++p) {
            line += int_field(2 * static_cast<long long>(p), number_width) + text_field("Amplitude", 14) +
                    int_field(2 * static_cast<long long>(p) + 1, number_width) + text_field("Phase [rad]", 14);
        }
        out << line << '\n';
        for (int k = 1; k <= frequency_count && k <= table.rows(); ++k) {
            line.clear();
            // Angular frequency to Hz, omega / (2 pi): 10 rad/s is written as about 1.59.
            field.append(line, ((frf_grid_frequency(k, frequency_count, max_frequency)) * 0.5) / pi);
            for (const column_pair& p : pairs) {
                const std::complex<double> z = table(k - 1, p.column);
                field.append(line, z.real());
                field.append(line, z.imag());
            }
            out << line << '\n';
        }
        // Closing flushes the buffer, so a late write error shows in the stream state. The test
        // below thus covers opening, writing and closing together.
        out.close();
    }
    if (!out) {
        numerics::log("*** ERROR *** Error writing file: ", name);
        return false;
    }
    return true;
}

std::string frf_point_file_name(const std::string& chosen_name, int point) {
    return numerics::derived_file_name(chosen_name, "_ops_" + std::to_string(point), 3);
}

// Groups count from 1: 1 is col, 2 is cos and 3 is sin, the same order as the file kinds in
// transfer_passes.
std::string frf_local_flow_file_name(const std::string& main_name, int group) {
    static const char* const suffix[] = {"_col_loc_v", "_cos_loc_v", "_sin_loc_v"};
    assert(group >= 1 && group <= 3);
    return numerics::derived_file_name(main_name, suffix[group - 1], 3);
}

void start_compute_transfer_fcn(const transfer_function_run& run) {
    // Read once on the calling thread, so the banner and the chosen worker body agree even if the
    // flag changes later.
    const bool closed_loop = run.flags->closed_loop;
    // The banner goes to the log before the worker can write its first line.
    if (closed_loop) {
        numerics::log_text("******************* Computing closed loop transfer function *******************");
        // The run is captured by value, so the caller's object may go away once this returns. The
        // objects it points to must live until the worker ends.
        run.worker->start([run] { compute_closedloop_transfer_fcn(run); });
    } else {
        numerics::log_text("******************* Computing open loop transfer function *******************");
        run.worker->start([run] { compute_openloop_transfer_fcn(run); });
    }
}

// The loop kind is fixed by the function called; the closed-loop run flag is not consulted here,
// only in the start function.
void compute_openloop_transfer_fcn(const transfer_function_run& run) { compute_transfer_fcn(run, false); }

void compute_closedloop_transfer_fcn(const transfer_function_run& run) { compute_transfer_fcn(run, true); }

void done_compute_transfer_fcn(const transfer_function_run& run) { run.worker->end(); }

}  // namespace computation
