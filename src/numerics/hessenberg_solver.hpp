#pragma once
// Shifted systems of one real matrix: (s I - A) X = B for many complex shifts
// s, as a frequency response needs them.
//
// A is balanced by exact powers of two and reduced once to upper Hessenberg
// form, A = P H P^-1 with P = D Q (LAPACK DGEBAL, DGEHRD and DORGHR, O(n^3)
// once; D diagonal, Q orthogonal). Then (s I - A)^-1 = P (s I - H)^-1 P^-1,
// and s I - H, still upper Hessenberg, is factored by Gaussian elimination
// with partial pivoting in O(n^2): each column has a single entry below the
// diagonal, so a pivot is chosen between two rows and one row is updated per
// step. A solve costs O(n^2) per right-hand side.
//
// The reduction is exact only to rounding of the size of |A|, which for a
// badly scaled A (a state matrix mixes stiffnesses of 1e10 with entries of
// 1e-20) is far more than rounding of its small entries; every solve is
// therefore refined against A itself, as LAPACK's ZGERFS refines a solve
// with a general factorisation.
#include <complex>
#include <optional>
#include <vector>

#include <Eigen/Dense>

namespace numerics {

// H = Q^T A Q with H upper Hessenberg (zeros below the first subdiagonal) and
// Q orthogonal. Returns the LAPACK status (0: success).
int hessenberg_reduction(const Eigen::MatrixXd& a, Eigen::MatrixXd& h, Eigen::MatrixXd& q);

// A real matrix stored by strips of eight rows for products with a few
// columns: each strip's columns side by side (eight values each, the last
// strip padded with zeros), only the columns that hold a nonzero in the
// strip.
struct strip_matrix {
    strip_matrix() = default;
    explicit strip_matrix(const Eigen::MatrixXd& a);

    Eigen::Index rows = 0, cols = 0;
    std::vector<double> values;      // strip by strip, column by column
    std::vector<int> columns;        // the column of each stored eight
    std::vector<Eigen::Index> starts;  // strip s: stored columns [starts[s], starts[s + 1])
};

// Solves (s I - H) X = B for an upper Hessenberg H kept by the solver, the
// right-hand sides and solutions given by their parts side by side,
// [Re X | Im X] (n x 2m).
class shifted_hessenberg_solver {
public:
    explicit shifted_hessenberg_solver(const Eigen::MatrixXd& h);

    Eigen::Index order() const { return h_.rows(); }

    // Factors s I - H. Returns 0, or the 1-based index of the first pivot
    // that is exactly zero (the matrix is singular; solve must not be called).
    int factor(std::complex<double> s);

    // parts = (s I - H)^-1 parts for the shift last factored: the
    // elimination's steps, then the back substitution with U.
    void solve(Eigen::MatrixXd& parts) const;

private:
    using real_rows = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    // H by rows: the elimination forms the rows of s I - H from it one at a
    // time, each only from the subdiagonal on.
    real_rows h_;
    // U in the upper triangles, real and imaginary parts.
    real_rows u_re_, u_im_;
    std::vector<std::complex<double>> multipliers_;  // step k: row k + 1 -= l_k row k
    std::vector<unsigned char> swapped_;             // step k: rows k and k + 1 exchanged first
};

// X = (s I - A)^-1 B for one real A (n x n), fixed inputs B (n x m) and any
// number of shifts s, through the reduction above. Each column is refined
// against A as ZGERFS refines it: a correction from the residual
// B - (s I - A) X while the componentwise backward error
// max_i |r_i| / (|s I - A| |X| + |B|)_i (moduli |Re| + |Im|) exceeds the
// rounding unit and halves from step to step, at most five corrections.
class shifted_system_solver {
public:
    explicit shifted_system_solver(const Eigen::MatrixXd& a);

    // The LAPACK status of the reduction (0: success; nothing else may be
    // called otherwise).
    int status() const { return status_; }
    Eigen::Index order() const { return a_.rows; }

    // The inputs (n x m) of the solves that follow.
    void set_inputs(const Eigen::MatrixXd& b);

    // Factors s I - A. Returns 0, or the step of an exactly zero pivot of
    // s I - H (solve must not be called).
    int factor(std::complex<double> s);

    // x (n x m) = (s I - A)^-1 B, refined, for the shift factored last.
    void solve(Eigen::MatrixXcd& x);

private:
    // parts = P (s I - H)^-1 P^-1 parts, the solve of the reduction.
    void reduced_solve(Eigen::MatrixXd& parts);
    // residual_ = B - (s I - A) X and bound_ = |s I - A| |X| + |B| of the
    // columns of the inputs listed in columns_, X given by x_.
    void residual_and_bound();

    int status_ = 0;
    strip_matrix a_;
    Eigen::VectorXd a_diagonal_;
    strip_matrix p_, p_inverse_;  // D Q and Q^T D^-1
    std::optional<shifted_hessenberg_solver> hessenberg_;
    std::complex<double> shift_{};
    Eigen::MatrixXd b_, abs_b_, reduced_b_;  // B, |B| and P^-1 B
    // Work arrays: the solution [Re X | Im X], the columns being refined,
    // their parts, products and bounds.
    Eigen::MatrixXd x_, parts_, product_, abs_x_, abs_product_, residual_, bound_;
    std::vector<Eigen::Index> columns_;
};

}  // namespace numerics
