#pragma once
// Eigensolution of the first-order system of one point, selection of the
// physical modes, tracking of each mode from point to point, and storing of
// the tracked modes into the result stores.
//
// Per point the workers call, in this order: eigensol (solve, check and order
// by Im lambda), sortmodes (select and track in place; point k is paired with
// point k - 1 as already reordered, so points go in increasing order) and
// savemodes (copy the first modes into the result store). "Set number of
// modes" calls sortmodes and savemodes again for every point without solving:
// sortmodes then finds every point ordered and changes nothing.
//
// State vector of the first-order system: aerodynamic states (run_naerostates
// of them; none in structural runs), the run_nphis reduced structural
// displacements, the reduced velocities, then controller states in
// closed-loop runs. Mode shapes are kept as the eigensolver delivers them
// (unit Euclidean length, largest component real): nothing here normalises
// or turns their phase.
#include <complex>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Dense>

#include "computation/analysis/result_stores.hpp"
#include "computation/system/model_reduction.hpp"

namespace computation {

// The per-point structural matrices of one record (index 0 = the undeflected
// reference state) that mode selection and storing read; none is changed.
struct structural_record {
    const Eigen::MatrixXd* mass = nullptr;               // TM, ndofs x ndofs
    const Eigen::MatrixXd* elastic_stiffness = nullptr;  // TK_ELAS, ndofs x ndofs
    // PHI: maps reduced coordinates to DOFs; its top-left run_ndofs x
    // run_nphis block is the basis of the configuration assembled.
    const Eigen::MatrixXd* basis = nullptr;
};

// What storing aeroelastic modes reads of the point assembled last: its
// linear aerodynamic force matrices (naeroforces rows each; F1 and F2 one
// column per structural DOF of the entire turbine, F3 one per dynamic-stall
// state, F4 one per inflow state) and the condensation of its quasi-steady
// aerodynamic states. The records belong to the open model; the assembly of
// each point refills them in place.
struct aeroelastic_record {
    const Eigen::MatrixXd* F1 = nullptr;  // point forces per structural displacement
    const Eigen::MatrixXd* F2 = nullptr;  // point forces per structural velocity
    const Eigen::MatrixXd* F3 = nullptr;  // point forces per dynamic-stall state
    const Eigen::MatrixXd* F4 = nullptr;  // point forces per inflow state
    const quasi_steady_states* condensation = nullptr;
};

// What mode selection and storing read of the run and of the linear model.
struct mode_context {
    // "STRUCTURAL" or "AEROELASTIC" (trailing blanks ignored); any other word
    // makes sortmodes only mark the point and savemodes store nothing.
    std::string analysis_type;
    int point = 1;                // current point k, 1-based
    bool blade_only = false;      // isolated blade: DOF range of the first blade
    bool versus_wind = false;     // structural run over operational points (else a rotor-speed sweep on record 0)
    int mode_count = 0;           // requested mode count of the run: the sorting count of the structural pairing
    double penalty_factor = 6.0;  // eigenvalue-distance penalty of the pairing
    int verbose = 0;              // > 0 adds timing and sorting lines to the log

    // Of the linear model: structural DOFs of the entire turbine, free
    // bearings, and the first and last DOF (1-based) of the first blade.
    int ndofs = 0;
    int nfree_bearings = 0;
    // The free bearings' angles among the run's reduced coordinates
    // (0-based): a rigid-body root's eigenvector lies in these angles and
    // their rates.
    std::vector<int> free_bearing_coordinates;
    int blade_first_dof = 1;
    int blade_last_dof = 0;

    // The structural matrices of a record.
    std::function<structural_record(int record)> record;

    // Aeroelastic runs: dynamic-stall and inflow state counts of the
    // configuration (one blade's with blade_only), the inflow model (0 frozen
    // wake, 1 quasi-steady inflow, 2 dynamic inflow), the quasi-steady airfoil
    // option, and the force matrices and condensation of the point.
    int n_ds = 0;
    int n_infl = 0;
    int inflow_model = 0;
    bool quasi_steady_airfoil = false;
    aeroelastic_record aero;
};

// Solves A v = lambda v for the real n x n state matrix a (column-major,
// leading dimension n; not changed), checks every pair by the infinity norm
// of A v - lambda v, orders the pairs by increasing Im lambda and stores them
// as point `point` of the store (allocated with n rows). Returns 0, or the
// numerics status of a failed eigen solve, after which the store is unchanged
// and " error with LAPack-routine dgeevx, info = " is logged, or -1 when the
// store has no room for the point or another order (logged, nothing solved).
// With verbose > 0 the timing and residual lines go to the log.
int eigensol(eigensolution_store& store, int point, int n, const double* a, int verbose);

// The state matrix of computation no. point is n x n, the order the run was
// dimensioned for; otherwise "*** ERROR *** The state matrix of computation
// no. <point> has order <rows> instead of <n>" is logged and false returned.
bool state_matrix_fits(const Eigen::MatrixXd& a, int n, int point);

// Weighted MAC of every first-set mode (rows) against every second-set mode
// (columns): |v1_i^H v2_j|^2 / (|v1_i|^2 |v2_j|^2) exp(-f d_ij), d_ij the
// eigenvalue distance, only the imaginary parts at point k = 1 and the
// modulus of the complex difference otherwise. A vector of squared norm
// <= 1e-10, in either set, scores 0.
Eigen::MatrixXd weighted_mac_matrix(const Eigen::Ref<const Eigen::VectorXcd>& lambda1,
                                    const Eigen::Ref<const Eigen::MatrixXcd>& v1,
                                    const Eigen::Ref<const Eigen::VectorXcd>& lambda2,
                                    const Eigen::Ref<const Eigen::MatrixXcd>& v2, int k,
                                    double penalty_factor);

// Pairs each mode i of the first set (eigenvalues lambda1, vectors the columns
// of v1) with a distinct mode p[i] (1-based) of the second set by the modal
// assurance criterion weighted by exp(-f d), d the eigenvalue distance: only
// the imaginary parts at point k = 1, the complex difference otherwise. The
// method is "maxall": each first-set mode takes its best candidate not yet
// taken, the first min(N1, 2c) modes walking by decreasing best score. Needs
// N2 >= N1; p has N1 entries.
void sort_evecs_after_mac(const Eigen::Ref<const Eigen::VectorXcd>& lambda1,
                          const Eigen::Ref<const Eigen::MatrixXcd>& v1,
                          const Eigen::Ref<const Eigen::VectorXcd>& lambda2,
                          const Eigen::Ref<const Eigen::MatrixXcd>& v2, std::string_view method,
                          int c, std::span<int> p, int k, double penalty_factor);

// Selects and tracks the modes of point context.point in place: afterwards
// columns 1..run_nphis hold the selected modes, column j continuing column j
// of the previous point (at the first point of an aeroelastic run: structural
// reference mode j), and the point is marked ordered. A point already ordered
// is left alone. False, with the reason logged, when the store, the held
// reference modes or the records do not have the sizes of the run (the
// point then stays unordered).
bool sortmodes(eigensolution_store& store, const mode_context& context);

// Stores the first modes of the ordered point context.point: for
// "STRUCTURAL" frequency, damping ratio, norm and the mode shape over the
// structural DOFs of each of the store's modes into `modal`. The
// "AEROELASTIC" branch belongs to the stability computation and stores
// nothing here. With verbose > 0 the timing line is logged for every word.
// False, with the reason logged and nothing stored, when the store, the
// records or the results do not have the sizes of the run.
bool savemodes(const eigensolution_store& store, const mode_context& context, modal_results& modal);

// Rigid-body roots: the rotor's free azimuth, and its speed where no torque
// acts on it (structural runs), are exact zeros of the state matrix; the
// solver returns them as round-off whose sign carries no meaning, so that a
// damping ratio -100 Re/|lambda| of them would jump between +100 % and
// -100 % from point to point. They are told from every physical root by
// what they are, not by a fraction of the point's largest root (which the
// stiffest, most damped root sets):
// - the eigenvector lies in the free bearings' angles and rates: at least
//   rigid_body_share of its squared length;
// - the modulus is at most zero_root_bound of the state matrix.
// Every elastic or aerodynamic root fails the first test. Physical roots of
// the rotor's rotation can pass it, and only the bound tells them apart: the
// rotor's speed under the aerodynamic torque (a slow root, some 0.01 1/s)
// and, in closed-loop runs, the rotation pole that the speed controller
// places, whose eigenvectors lie in the free bearing's angle and rate too.
inline constexpr double rigid_body_share = 0.999;

// The largest modulus a computed zero root takes, of a state matrix whose
// one-norm as the eigensolver balances it is `balanced_norm`
// (eigensolution_store::state_matrix_norms). The solver is backward stable:
// its roots are exact for a matrix within some eps |A| of the balanced A, so
// an exact simple zero comes out at about eps |A| (the free azimuth's column
// of a structural state matrix is zero, and balancing isolates that root
// exactly; the speed with no torque on it is then a simple zero of the rest).
// The bound is zero_root_margin eps |A|. On the example turbine (|A| = 1e6,
// and 3.5e7 with stiffness-proportional damping fitted to four large tower
// decrements) the zero roots come out below 0.05 eps |A|, so the margin
// keeps a factor of 2000 above them, and the bound (2e-8 to 8e-7 1/s) stays
// two orders and more below the slowest physical root of the rotor, its
// speed under the aerodynamic torque (1e-2 1/s, 7e-5 1/s with a
// generator inertia a thousand times the real one).
inline constexpr double zero_root_margin = 100.0;
double zero_root_bound(double balanced_norm);

// Whether root lambda with eigenvector `vector` (the state vector: na
// aerodynamic states, nq reduced displacements, nq reduced velocities, any
// controller states) is a rigid-body root of a state matrix whose zero roots
// come out at most `zero_bound` in modulus; `free_bearings` are the free
// bearings' angles among the reduced coordinates (0-based).
bool is_rigid_body_root(std::complex<double> lambda, const Eigen::Ref<const Eigen::VectorXcd>& vector, int na,
                        int nq, std::span<const int> free_bearings, double zero_bound);

// Frequency [Hz] and damping ratio [%] of a root. A rigid-body root has both
// 0. Otherwise the frequency is Im lambda / (2 pi) and the damping
// -100 Re/|lambda|; with `real_roots_fully_damped` (structural modes) every
// root with Im <= 0 counts as 100 % damped, a root of modulus 0 that is no
// rigid-body root included. Without it a root of modulus 0 (no direction to
// take a ratio from) has damping 0.
struct root_frequency_damping {
    double frequency = 0.0;
    double damping = 0.0;
};
root_frequency_damping frequency_and_damping(std::complex<double> lambda, bool rigid_body,
                                             bool real_roots_fully_damped);

// Stores the first modes of the ordered point context.point for
// "AEROELASTIC" (also aero-servo-elastic runs) into `stability`: real part,
// frequency, damping ratio and norm of each of the store's modes, and its
// shape over four groups: structural DOFs, dynamic-stall states, inflow
// states and aerodynamic point forces.
//
// The retained state vector of a mode is its aerodynamic components, its
// reduced displacements v and the velocities i omega v rebuilt from them at
// the damped circular frequency omega (the eigenvector's own velocity and
// controller components are not read). The groups are linear maps of the
// unreduced state vector (inflow states with an inflow model, dynamic-stall
// states, displacements, velocities): the shape Phi v, the state groups
// themselves, and the forces F1 Phi v + F2 Phi (i omega v) + F3 x_ds +
// F4 x_infl. States the reduction eliminated follow from the retained ones
// as -qs_state_recovery x_r and take their places in the unreduced vector.
// The damping ratio is -100 Re lambda / |lambda| [%], and frequency and
// damping are 0 for a rigid-body root (a free azimuth neither decays nor
// grows; see is_rigid_body_root). With blade_only, F1
// and F2 face the basis with the columns of the first blade's DOF range and
// only those rows of the shapes change. Any other word stores nothing. With
// verbose > 0 the timing line is logged for every word. False as for the
// structural results.
bool savemodes(const eigensolution_store& store, const mode_context& context, stability_results& stability);

}  // namespace computation
