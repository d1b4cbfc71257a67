#pragma once
// The consistent mass of cubic (Euler-Bernoulli) beam elements, the value the
// added-mass and mass-matrix tests compare with.
#include <Eigen/Core>

namespace k2test {

// One element of mass m per length and length l, for (w1, w1', w2, w2').
inline Eigen::Matrix4d hermite_mass(double m, double l) {
    Eigen::Matrix4d M;
    M << 156, 22 * l, 54, -13 * l,  //
        22 * l, 4 * l * l, 13 * l, -3 * l * l,  //
        54, 13 * l, 156, -22 * l,  //
        -13 * l, -3 * l * l, -22 * l, 4 * l * l;
    return m * l / 420.0 * M;
}

// The sideways mass m per length of a straight member of `elements` elements
// of length l along the body z axis (direction +1) or against it (-1), its
// first node held: over the six motions (translations x, y, z, rotations x,
// y, z, body axes) of each further node. A deflection along x has the slope
// direction * th_y along the member, one along y the slope -direction * th_x.
inline Eigen::MatrixXd lateral_beam_mass(double m, double l, int elements, double direction) {
    Eigen::MatrixXd E = Eigen::MatrixXd::Zero(6 * elements, 6 * elements);
    const Eigen::Matrix4d h = hermite_mass(m, l);
    for (int plane = 0; plane < 2; ++plane) {
        const int u = plane == 0 ? 0 : 1;      // the translation within a node's six
        const int slope = plane == 0 ? 4 : 3;  // the turn that gives the slope
        const double sign = plane == 0 ? direction : -direction;
        for (int element = 0; element < elements; ++element) {
            // Node k (from 2) owns entries 6 (k - 2) ..; the held node none.
            const int first = 6 * (element - 1), second = 6 * element;
            const int dof[4] = {element == 0 ? -1 : first + u, element == 0 ? -1 : first + slope, second + u,
                                second + slope};
            const double s[4] = {1.0, sign, 1.0, sign};
            for (int a = 0; a < 4; ++a) {
                for (int b = 0; b < 4; ++b) {
                    if (dof[a] >= 0 && dof[b] >= 0) E(dof[a], dof[b]) += s[a] * s[b] * h(a, b);
                }
            }
        }
    }
    return E;
}

}  // namespace k2test
