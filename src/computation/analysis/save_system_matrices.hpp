#pragma once
// Export of the linear model's matrices, one text file per matrix and point,
// for controller design and checks outside the program.
//
// Three exports run on the worker thread, each a loop over its points that
// assembles the point and writes its files:
//   structural  (save_structural_matrices): the structural matrices of every
//               point of the last structural modal analysis: versus wind
//               speed the operational points about their steady states,
//               versus rotor speed the undeflected reference state at the
//               rotor speeds (k - 1) Omega_max / (n - 1), the reference
//               state's own rotor speed put back afterwards. It changes no
//               stored result;
//   open loop   (save_openloop_matrices): A, B, Bv, Bv_loc_v, C, D, Dv,
//               Dv_loc_v and the static gains at s = 0.001 rad/s (set 1),
//               the structural and reduced matrices and the body motion
//               matrices (set 2), or both (set 3), of every operational point;
//   closed loop (save_closedloop_matrices): the closed-loop matrices of
//               every operational point, with the controller's own matrices
//               (set 2) or the local-wind matrices (set 3).
//
// File: no header, one line per matrix row, each element E24.16 (three-digit
// exponents without the E); the open loop's Dv_loc_v and Gv_loc_v rows are
// written over Ns lines of three values. A matrix without columns gives one
// empty line per row, one without rows an empty file. Name: the chosen name's
// folder and base name, the matrix's tag, the point number in two
// characters (" 1".."99"; larger numbers in all their digits), "." and the
// first three characters of the chosen extension (none without one).
//
// A failed assembly or a file that cannot be written ends the export with
// the error flag set; cancel stops it at a point boundary.
#include <string>

#include <Eigen/Dense>

#include "computation/analysis/system_assembly.hpp"
#include "computation/model/run_flags.hpp"
#include "computation/model/worker_port.hpp"

namespace computation {

// The point (or body) number of a file name: I2 up to 99, else all digits.
std::string matrix_file_number(int k);

// base + tag + NN + "." + extension of the chosen name.
std::string system_matrix_file_name(const std::string& chosen_name, const std::string& tag, int point);

// The linear-motion file of a body: base + tag + BB + "_ops_" + NN + "." + extension.
std::string motion_matrix_file_name(const std::string& chosen_name, const std::string& tag, int body, int point);

// Writes the matrix, one row per line (values_per_line = 0) or each row over
// as many lines of values_per_line values as it needs (a row without columns
// is one empty line). False, with "*** ERROR *** Error writing file: <name>"
// logged, when the file cannot be created or written.
bool system_matrix_file(const std::string& name, const Eigen::Ref<const Eigen::MatrixXd>& matrix,
                        int values_per_line = 0);

// Everything one export reads and writes. The referenced objects belong to
// the open model and the shell and outlive the worker.
struct matrix_export_run {
    system_assembly* assembly = nullptr;
    run_flags* flags = nullptr;        // closed-loop flag, abort flag, current point
    worker_port* worker = nullptr;
    std::string file_name;             // the chosen name
    int selector = 1;                  // the set of files (open and closed loop)
    int point_count = 0;               // operational points; result points of the structural export
    // The structural export: the points of the last structural modal
    // analysis, as that run kept them (its results, not the settings of a
    // later dialog or run).
    bool versus_wind = false;
    double max_rotor_speed = 0.0;      // Omega_max [rad/s]
};

// GUI thread: start the closed-loop export when the run flags' closed-loop
// flag is set, else the open-loop export, and log its banner.
void start_save_system_matrices(const matrix_export_run& run);
// GUI thread: start the structural export and log its banner.
void start_save_system_matrices_structural(const matrix_export_run& run);

// The worker bodies (also callable directly, on one thread, by tests).
void save_structural_matrices(const matrix_export_run& run);
void save_openloop_matrices(const matrix_export_run& run);
void save_closedloop_matrices(const matrix_export_run& run);

// The end of an export: redraw, repaint, run flag cleared, dialog ended with OK.
void done_save_system_matrices(const matrix_export_run& run);

}  // namespace computation
