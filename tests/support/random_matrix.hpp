#pragma once
// Seeded random matrices for property tests of dense matrix code.
#include <random>

#include <Eigen/Dense>

namespace k2test {

// A rows x cols matrix of values uniform in [-1, 1), drawn column by column.
inline Eigen::MatrixXd random_matrix(std::mt19937& rng, Eigen::Index rows, Eigen::Index cols) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::MatrixXd m(rows, cols);
    for (Eigen::Index j = 0; j < cols; ++j)
        for (Eigen::Index i = 0; i < rows; ++i) m(i, j) = u(rng);
    return m;
}

}  // namespace k2test
