#pragma once
// The stores of the modal and stability analyses: the raw, tracked
// eigensolution of every point of the last run, and the per-mode results of
// the last structural and the last aeroelastic run.
//
// The stores belong to the open model (one set per model, rebuilt on every
// open). During a run only the worker writes them; the GUI reads the result
// stores up to the last finished point after the worker's repaint request.
//
// Indexing. Points are numbered from 1 and modes from 1, as in the log and the
// result files; in the arrays below column k-1 (or element k-1 of a per-point
// vector) holds point k, and row/column m-1 holds mode m.
//
// Every store keeps the counts and flags of the run that filled it. Diagrams,
// writers and the re-storing of modes read these, never the shell's current
// result point count or flags, which a later dialog or run may have changed
// (after a stability run the shell's point count is the operational-point
// count, which would overrun the structural store).
#include <complex>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "computation/model/operational_point_table.hpp"

namespace computation {

// Eigensolution of every point of the last modal or stability run, ordered in
// place by mode selection, and the structural reference modes that the
// stability computation tracks its first point against.
struct eigensolution_store {
    // n_rows x n_points: eigenvalues of each point, in the order left by the
    // eigensolution and then by mode selection.
    Eigen::MatrixXcd eigenvalues;
    // n_points matrices of n_rows x n_rows: column j of point k is the right
    // eigenvector of eigenvalues(j, k).
    std::vector<Eigen::MatrixXcd> eigenvectors;
    // n_rows x n_points: infinity norm of the residual A v - lambda v.
    Eigen::MatrixXd residual_norms;
    // n_points: the one-norm of each point's state matrix as the eigensolver
    // balances it, the scale of the rounding in its eigenvalues (mode storing
    // tells a rigid-body root of rounding size by it).
    Eigen::VectorXd state_matrix_norms;
    // 0 after allocation; 1 once mode selection has ordered the point in place.
    std::vector<std::int32_t> point_ordered;
    // Per point of the run, the roots of its state matrix that grow (real part
    // above the rounding of the matrix), one of each complex pair, noted before
    // mode selection overwrites the columns it does not keep (growing_roots.hpp).
    std::vector<std::vector<std::complex<double>>> growing_roots;

    // Structural modes of the isolated blade and of the entire turbine at
    // operational point 1 over the reduced structural coordinates
    // (run_nphis, and run_nphis x run_nphis, of the configuration that filled them).
    Eigen::VectorXcd blade_reference_eigenvalues;
    Eigen::MatrixXcd blade_reference_eigenvectors;
    Eigen::VectorXcd turbine_reference_eigenvalues;
    Eigen::MatrixXcd turbine_reference_eigenvectors;
    bool blade_reference_valid = false;
    bool turbine_reference_valid = false;

    // Configuration of the current run: reduced structural coordinates,
    // structural DOFs, and the aerodynamic states that precede the reduced
    // coordinates in the state vector (0 in structural runs).
    int run_nphis = 0;
    int run_ndofs = 0;
    int run_naerostates = 0;

    // The run that filled the store: its point count (also the column count
    // of the arrays), its open-loop state count (the eigenvalue files list
    // only these rows after a closed-loop run), the isolated-blade flag and
    // whether its points were operational points.
    int point_count = 0;
    int openloop_state_count = 0;
    bool blade_only = false;
    bool versus_wind = false;

    int rows() const { return static_cast<int>(eigenvalues.rows()); }
};

// Results of the last structural modal run, per point in tracked order.
struct modal_results {
    // nM x n_points: frequency [Hz], damping ratio [%] and the sum of the
    // squared moduli of the mode's reduced-coordinate components.
    Eigen::MatrixXd modal_frequencies;
    Eigen::MatrixXd modal_damping;
    Eigen::MatrixXd modal_norms;
    // n_points matrices of ndofs x nM: the complex mode shape over the
    // structural DOFs of the entire turbine (also for the isolated blade,
    // whose rows are then the blade's DOF range and zero elsewhere).
    std::vector<Eigen::MatrixXd> modal_shapes_re;
    std::vector<Eigen::MatrixXd> modal_shapes_im;
    // 3 x n_points: rotor speed [rad/s], pitch [rad, reversed sign as in the
    // steady state], wind speed [m/s] of the state each point was computed about.
    Eigen::MatrixXd modal_points;

    // The run that filled the store.
    int point_count = 0;
    int mode_count = 0;   // nM the mode arrays were allocated with
    int ndofs = 0;
    bool blade_only = false;
    bool versus_wind = false;
    // Highest rotor speed [rad/s] of a sweep over rotor speeds (0 versus
    // wind speed): the points of the run are (k - 1) max / (n_points - 1).
    double max_rotor_speed = 0.0;
};

// The dimensions of the aeroelastic mode-shape groups (entire turbine counts,
// also for the isolated blade).
struct stability_dimensions {
    int ndofs = 0;
    int naerostates_ds = 0;   // dynamic-stall states of the rotor
    int ninflow = 0;          // inflow states of the rotor
    int naeroforces = 0;      // aerodynamic point-force components of the rotor
};

// Results of the last aeroelastic or aero-servo-elastic run, per operational
// point in tracked order.
struct stability_results {
    // nA x n_points: frequency [Hz], damping ratio [%], real part [1/s] and
    // the squared length of the reduced structural displacement part.
    Eigen::MatrixXd stability_frequencies;
    Eigen::MatrixXd stability_damping;
    Eigen::MatrixXd stability_real_parts;
    Eigen::MatrixXd stability_norms;
    // Per point, one column per mode: structural DOFs (ndofs rows),
    // dynamic-stall states, inflow states and aerodynamic point forces.
    std::vector<Eigen::MatrixXd> stability_shapes_re, stability_shapes_im;
    std::vector<Eigen::MatrixXd> stability_ds_re, stability_ds_im;
    std::vector<Eigen::MatrixXd> stability_inflow_re, stability_inflow_im;
    std::vector<Eigen::MatrixXd> stability_forces_re, stability_forces_im;

    // The run that filled the store.
    int point_count = 0;
    int mode_count = 0;   // nA the arrays were allocated with
    stability_dimensions dimensions;
    bool blade_only = false;
    bool closed_loop = false;
    // The aerodynamic options the run assembled its points with.
    bool quasi_steady_airfoil = false;
    int inflow_model = 0;
};

// Frees and allocates the eigenvalues, eigenvectors, residual norms and
// ordered flags for n_rows states and n_points points (none when n_points is
// not positive), every element 0. Records the point count; the reference
// modes, their flags and the run dimensions are kept. A store larger than the
// machine's memory throws std::bad_alloc and leaves the store as it was.
void allocate_eigensolution_store(eigensolution_store& store, int n_rows, int n_points);

// The store of a run whose eigensol solves its points 1, 2, ... in turn,
// allocated as by allocate_eigensolution_store but for the eigenvectors:
// those of the order asked for keep what they hold instead of being zeroed,
// since eigensol writes every element of the points it solves (a repeated
// run then writes its 16 n^2 bytes per point once, not twice). The run
// counts its solved points with solved(k); when the scope ends, however the
// run ends, the eigenvectors of every later point are zeroed, which leaves
// the store as allocate_eigensolution_store and the solutions would.
class run_eigensolution_store {
public:
    run_eigensolution_store(eigensolution_store& store, int n_rows, int n_points);
    ~run_eigensolution_store();
    run_eigensolution_store(const run_eigensolution_store&) = delete;
    run_eigensolution_store& operator=(const run_eigensolution_store&) = delete;
    // eigensol has written point k (from 1).
    void solved(int point) { solved_ = point; }

private:
    eigensolution_store& store_;
    int solved_ = 0;
};

// Copies the first run_nphis modes of point 1, over the first run_nphis
// components, into the reference modes of the configuration (isolated blade
// or entire turbine) and sets its validity flag. Only a point that mode
// selection has ordered is taken: when the store has no point 1 or point 1 was
// never ordered (a run cancelled or failed before it), nothing changes and the
// result is false.
bool fill_reference_modes(eigensolution_store& store, bool blade_only);
// The same with point 1 taken from `source`, the modes passing into `store`.
bool fill_reference_modes(const eigensolution_store& source, eigensolution_store& store, bool blade_only);

// Frees and allocates the five mode arrays of the structural results with nM
// modes, n_points points (none when not positive) and ndofs rows, every
// element 0. modal_points and the run flags are not touched.
void init_compute_modal(modal_results& results, int nM, int n_points, int ndofs);

// Frees and allocates the twelve arrays of the stability results with nA
// modes and one point per operational point (none for a table without points),
// every element 0. Returns that point count, which the caller makes its
// result point count.
int init_compute_stability(stability_results& results, const operational_point_table& points,
                           int nA, const stability_dimensions& dimensions);

}  // namespace computation
