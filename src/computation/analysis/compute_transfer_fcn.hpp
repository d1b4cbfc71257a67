#pragma once
// Transfer functions of the linear turbine model at one operational point.
//
//   H(i w) = C (i w I - A)^-1 [B Bv] + [D Dv]
//
// on the grid w_k = k w_max / nF, k = 1..nF (the grid starts at w_max / nF,
// never at 0, and ends at w_max). The open loop maps the nu model inputs and
// the three uniform-wind inputs to the ny model outputs; the closed loop
// (the model with its controller) maps the same inputs to the controller's
// input signals followed by its output signals (the rows of C_ase). A is
// reduced once per point to upper Hessenberg form; each grid frequency then
// costs one O(n^2) factorisation of i w I - H and one solve per input column,
// refined against A (frf_hessenberg_form).
// Every transfer function is turned into
// amplitude and phase, the phase unwrapped along the whole grid, and written
// to the transfer-function file; on request a second pass over the grid does
// the same for the 3 Ns local-flow inputs of the aerodynamic sections (three
// groups of Ns: collective, cosine and sine components) into three more files.
//
// Transfer-function file: two title lines beginning with "#", then one line
// per grid frequency: f [Hz], and per transfer function its amplitude and
// unwrapped phase [rad].
//
// Cancel is cooperative: the run flag is read between grid frequencies and a
// pass that did not reach its last frequency writes no file. The work arrays
// belong to the run.
#include <string>

#include <Eigen/Dense>

#include "numerics/hessenberg_solver.hpp"

#include "computation/analysis/system_assembly.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/model/worker_port.hpp"

namespace computation {

// A failed factorisation or solve at a grid frequency: the routine's name
// ("dlftcg" or "dlficg") and its error code. ier = 0: success.
struct frf_status {
    const char* routine = "";
    int ier = 0;
    bool ok() const { return ier == 0; }
};

// Work arrays of one frequency: i w I - A, its LU factors and pivots, the
// current right-hand side, the residual of the refinement and the solutions.
struct frf_workspace {
    Eigen::MatrixXcd matrix;
    Eigen::MatrixXcd factors;
    Eigen::VectorXi pivots;
    Eigen::VectorXcd rhs;
    Eigen::VectorXcd residual;
    Eigen::MatrixXcd solutions;
};

// One grid frequency: h (n_out x m) = c (i w I - a)^-1 b + d, with a n x n,
// b n x m, c n_out x n and d n_out x m (d added to the real part). One LU of
// i w I - a (dlftcg) serves all m columns, each solved and refined against
// the unfactorised matrix (dlficg). A failure leaves h unspecified.
frf_status frequency_response(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b, const Eigen::MatrixXd& c,
                              const Eigen::MatrixXd& d, double omega, frf_workspace& work,
                              Eigen::Ref<Eigen::MatrixXcd> h);

// The transfer functions of one system through one reduction of A to
// Hessenberg form (numerics::shifted_system_solver): the reduction costs
// about one dense factorisation and is shared by every frequency and every
// input set; a frequency costs O(n^2) per input column, each solve refined
// against A itself as the dense path refines it. Equal to frequency_response
// to what the condition of i w I - A allows.
class frf_hessenberg_form {
public:
    // Reduces a (n x n); c (n_out x n) maps the states to the outputs. A
    // failed reduction is kept as the status ("dgehrd" and its code);
    // response must not be called.
    frf_hessenberg_form(const Eigen::MatrixXd& a, const Eigen::MatrixXd& c);

    const frf_status& status() const { return status_; }

    // The inputs (n x m) of the responses that follow.
    void set_inputs(const Eigen::MatrixXd& b);

    // h (n_out x m) = c (i w I - a)^-1 b + d for the inputs set last. An
    // exactly singular i w I - H fails as "dlftcg" with the index of its zero
    // pivot, like the general factorisation; h is then unspecified.
    frf_status response(const Eigen::MatrixXd& d, double omega, Eigen::Ref<Eigen::MatrixXcd> h);

private:
    frf_status status_;
    numerics::shifted_system_solver solver_;
    Eigen::MatrixXd c_;
    Eigen::MatrixXcd solutions_;
};

// Grid frequency k (1-based) of nF up to w_max [rad/s].
double frf_grid_frequency(int k, int frequency_count, double max_frequency);

// The table of a pass: row k - 1 for grid frequency k, column r + c n_out
// (both 0-based) for output r from input column c. frf_amplitude_phase
// replaces every element z by (|z|, phase), each column's phase unwrapped
// along the grid (a step beyond pi adds or removes one turn).
void frf_amplitude_phase(Eigen::MatrixXcd& table);

// Which file a table goes to and how its columns are titled.
enum class frf_file_kind { open_loop, closed_loop, local_flow_col, local_flow_cos, local_flow_sin };

// Counts of the file's columns: the outputs of the table (ny open loop, the
// controller's input plus output signals closed loop), the model inputs nu,
// the controller input count (closed loop: its rows are titled "y(", the
// rest "u(") and the aerodynamic sections Ns (local-flow files).
struct frf_file_counts {
    int outputs = 0;
    int inputs = 0;
    int controller_inputs = 0;
    int sections = 0;
};

// Writes a transfer-function file from a table after frf_amplitude_phase:
//   main files:       column pairs input by input, output by output, the
//                     model inputs u(1..nu) then the wind inputs v(1..3);
//                     the closed loop writes the controller's input signals
//                     as "y(" and its output signals as "u(";
//   local-flow files: output by output, section by section, the table
//                     columns s + (g - 1) Ns of group g.
// Line 1: "#" in 17 characters and one title per pair; line 2: the 18
// characters "# 1     Freq. [Hz]", then each pair's column numbers and names;
// then f_k [Hz] and the pairs, E17.9 (main) or E18.9 (local flow).
// False, with "*** ERROR *** Error writing file: <name>" logged, when the
// file cannot be created or written.
bool transfer_function_file(const std::string& name, const Eigen::MatrixXcd& table, frf_file_kind kind,
                            const frf_file_counts& counts, int frequency_count, double max_frequency);

// The file of operational point k of the "All opt. points" command: the
// chosen name's folder and base name, "_ops_" and k in all its digits, then
// "." and the first three characters of the extension (no extension when
// the file name has no ".").
std::string frf_point_file_name(const std::string& chosen_name, int point);

// The local-flow file of group g (1 "_col_loc_v", 2 "_cos_loc_v", 3
// "_sin_loc_v") beside the main file, named like frf_point_file_name.
std::string frf_local_flow_file_name(const std::string& main_name, int group);

// Everything one transfer-function run reads and writes. The referenced
// objects belong to the open model and the shell and outlive the worker.
struct transfer_function_run {
    system_assembly* assembly = nullptr;
    run_flags* flags = nullptr;        // closed-loop flag, abort flag
    worker_port* worker = nullptr;
    int point = 0;                     // the operational point
    int frequency_count = 50;          // nF
    double max_frequency = 0.0;        // w_max [rad/s]
    bool local_flow = false;           // the local-flow pass as well
    std::string file_name;             // the main transfer-function file
};

// GUI thread: starts the worker (closed loop when the run flags' closed-loop
// flag is set) and logs its banner.
void start_compute_transfer_fcn(const transfer_function_run& run);

// The worker bodies (also callable directly, on one thread, by tests).
void compute_openloop_transfer_fcn(const transfer_function_run& run);
void compute_closedloop_transfer_fcn(const transfer_function_run& run);

// The end of a run: redraw, repaint, run flag cleared, dialog ended with OK.
void done_compute_transfer_fcn(const transfer_function_run& run);

}  // namespace computation
