#pragma once
// Exact comparison of matrices and lists of matrices, sizes included (Eigen's
// operator== asserts on a size mismatch).
#include <cstddef>
#include <vector>

#include <Eigen/Dense>

namespace k2test {

template <class Matrix>
bool same_matrix(const Matrix& a, const Matrix& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() && a == b;
}

inline bool same_matrices(const std::vector<Eigen::MatrixXd>& a, const std::vector<Eigen::MatrixXd>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t p = 0; p < a.size(); ++p) {
        if (!same_matrix(a[p], b[p])) return false;
    }
    return true;
}

}  // namespace k2test
