#pragma once
// Shifted systems of one real matrix: (s I - A) x = b for many complex shifts
// s, as a frequency response needs them.
//
// A is reduced once to upper Hessenberg form by an orthogonal similarity,
// A = Q H Q^T (LAPACK DGEHRD and DORGHR, O(n^3) once). Then
// (s I - A)^-1 = Q (s I - H)^-1 Q^T, and s I - H, still upper Hessenberg, is
// factored by Gaussian elimination with partial pivoting in O(n^2): each
// column has a single entry below the diagonal, so a pivot is chosen between
// two rows and one row is updated per step. A solve costs O(n^2) per
// right-hand side. The caller transforms its right-hand sides and results
// with Q once (Q^T B, C Q) and works in Hessenberg coordinates throughout.
#include <complex>
#include <vector>

#include <Eigen/Dense>

namespace numerics {

// H = Q^T A Q with H upper Hessenberg (zeros below the first subdiagonal) and
// Q orthogonal. Returns the LAPACK status (0: success).
int hessenberg_reduction(const Eigen::MatrixXd& a, Eigen::MatrixXd& h, Eigen::MatrixXd& q);

// Solves (s I - H) X = B for an upper Hessenberg H kept by the solver.
class shifted_hessenberg_solver {
public:
    explicit shifted_hessenberg_solver(const Eigen::MatrixXd& h);

    Eigen::Index order() const { return h_.rows(); }

    // Factors s I - H. Returns 0, or the 1-based index of the first pivot
    // that is exactly zero (the matrix is singular; solve must not be called).
    int factor(std::complex<double> s);

    // X = (s I - H)^-1 B for the shift last factored, every column refined
    // against s I - H as LAPACK's ZGERFS refines a solve: a correction from
    // the residual B - (s I - H) X while the componentwise backward error
    // exceeds the rounding unit and halves from step to step, at most five
    // corrections. x is resized to B's extents.
    void solve(const Eigen::MatrixXcd& b, Eigen::MatrixXcd& x);

private:
    using complex_rows = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using real_rows = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    // The elimination's steps applied to the columns of x, then the back
    // substitution with U: x = (s I - H)^-1 x.
    void apply_inverse(Eigen::MatrixXcd& x) const;

    // residual_ = b - (s I - H) x and bound_ = |s I - H| |x| + |b| (moduli
    // |Re| + |Im|), in one pass over the rows of H.
    void residual_and_bound(const Eigen::MatrixXcd& b, const Eigen::MatrixXcd& x);

    // H by rows: the elimination forms the rows of s I - H from it one at a
    // time and the residuals read it row by row, each only from the
    // subdiagonal on.
    real_rows h_;
    std::complex<double> shift_{};
    // U in the upper triangle.
    complex_rows u_;
    std::vector<std::complex<double>> multipliers_;  // step k: row k + 1 -= l_k row k
    std::vector<unsigned char> swapped_;             // step k: rows k and k + 1 exchanged first
    std::vector<std::complex<double>> next_;         // the row that joins the elimination
    // Work arrays of the refinement: x and |x| by rows, the residuals and bounds.
    complex_rows x_rows_;
    real_rows abs_x_rows_;
    Eigen::MatrixXcd residual_;
    Eigen::MatrixXd bound_;
};

}  // namespace numerics
