#pragma once
// Small builders shared by the beam element tests: sections, straight element
// geometries in any orientation, rigid-body nodal motions and a few-element
// assembly of a straight beam in body axes.
#include <cmath>
#include <limits>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include "multibody/body/beam_element.hpp"
#include "multibody/body/timoshenko_element.hpp"

namespace beamtest {

using namespace multibody;

// A steel-like box section; offsets optional.
inline element_section_type steel_section() {
    element_section_type s;
    s.m = 78.5;
    s.E = 2.1e11;
    s.G = 8.1e10;
    s.A = 1.0e-2;
    s.Ix = 1.0e-4;
    s.Iy = 2.0e-4;
    s.K = 1.5e-4;
    s.kx = 0.6;
    s.ky = 0.7;
    s.ri_x = 0.10;
    s.ri_y = 0.14;
    return s;
}

inline element_section_type with_offsets(element_section_type s) {
    s.x_cg = 0.03;
    s.y_cg = -0.02;
    s.x_sh = -0.04;
    s.y_sh = 0.025;
    return s;
}

// A shear-rigid section (kx, ky infinite, so both shear parameters are 0).
inline element_section_type shear_rigid(element_section_type s) {
    s.kx = s.ky = std::numeric_limits<double>::infinity();
    return s;
}

inline matrix3 some_rotation() {
    return (Eigen::AngleAxisd(0.7, vector3(1, 2, 3).normalized()) * Eigen::AngleAxisd(-0.4, vector3::UnitX()))
        .toRotationMatrix();
}

// Element of length L with frame R (columns: element axes in body coordinates),
// starting at r1 (body coordinates).
inline element_geometry_type straight_element(double L, const matrix3& R = matrix3::Identity(),
                                              const vector3& r1 = vector3::Zero()) {
    element_geometry_type g;
    g.length = L;
    g.element_frame = R;
    g.r1 = r1;
    g.r12 = L * R.col(2);
    return g;
}

// Nodal DOFs (node 1 then node 2: translations, rotations) of the rigid motion
// u(x) = t + phi x x, for nodes at x1 and x2 (all in one set of axes).
inline vector12 rigid_motion(const vector3& t, const vector3& phi, const vector3& x1, const vector3& x2) {
    vector12 q;
    q << t + phi.cross(x1), phi, t + phi.cross(x2), phi;
    return q;
}

// blockdiag(R, R, R, R) X blockdiag(R, R, R, R)^T.
inline matrix12 to_body(const matrix12& X, const matrix3& R) {
    matrix12 out;
    for (int I = 0; I < 4; ++I)
        for (int J = 0; J < 4; ++J) out.block<3, 3>(3 * I, 3 * J) = R * X.block<3, 3>(3 * I, 3 * J) * R.transpose();
    return out;
}

// Straight beam of n equal elements from the body origin along R's z axis; global
// stiffness and consistent mass in body axes over all 6(n+1) nodal DOFs.
inline void assemble_beam(int n, double L, const element_section_type& s, const matrix3& R, Eigen::MatrixXd& K,
                          Eigen::MatrixXd& M) {
    const int dofs = 6 * (n + 1);
    K = Eigen::MatrixXd::Zero(dofs, dofs);
    M = Eigen::MatrixXd::Zero(dofs, dofs);
    const double h = L / n;
    for (int e = 0; e < n; ++e) {
        const element_geometry_type g = straight_element(h, R, e * h * R.col(2));
        matrix12 Ke;
        timoshenko_stiffness(s, h, Ke);
        element_inertia_type in;
        element_inertia_integrals(g, s, in);
        const matrix12 Me = in.displacement_products[fg_index(1, 1)] + in.displacement_products[fg_index(2, 2)] +
                            in.displacement_products[fg_index(3, 3)];
        K.block<12, 12>(6 * e, 6 * e) += to_body(Ke, R);
        M.block<12, 12>(6 * e, 6 * e) += Me;
    }
}

}  // namespace beamtest
