// Fixed inertia integrals of a beam element (computed once per element).
//
// A material point of the undeformed element lies at p(s) + R rho, with p(s) = r1 +
// (s/L) r12 on the elastic axis, rho = (x, y, 0) in the cross-section and R the
// element frame. Its displacement is R T(rho) N(s) T12^T q, with T the offset matrix,
// N the shape functions and T12 = blockdiag(R, R, R, R) (nodal DOFs in body axes).
#include <cmath>

#include "multibody/body/beam_element.hpp"
#include "multibody/body/beam_shape.hpp"

namespace multibody {

namespace {

// Gauss-Legendre rules on [-1, 1] with 1 to 4 points (closed forms).
struct gauss_rule {
    int n;
    std::array<double, 4> x;
    std::array<double, 4> w;
};

gauss_rule legendre_rule(int n) {
    switch (n) {
        case 1: return {1, {0.0}, {2.0}};
        case 2: {
            const double a = 1.0 / std::sqrt(3.0);
            return {2, {-a, a}, {1.0, 1.0}};
        }
        case 3: {
            const double a = std::sqrt(0.6);
            return {3, {-a, 0.0, a}, {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0}};
        }
        default: {
            const double r = 2.0 / 7.0 * std::sqrt(6.0 / 5.0);
            const double a = std::sqrt(3.0 / 7.0 - r), b = std::sqrt(3.0 / 7.0 + r);
            const double wa = (18.0 + std::sqrt(30.0)) / 36.0, wb = (18.0 - std::sqrt(30.0)) / 36.0;
            return {4, {-b, -a, a, b}, {wb, wa, wa, wb}};
        }
    }
}

// Calls f(s, weight) at the points of an n-point rule mapped onto [0, L].
template <class F>
void integrate_along(double L, int n, F&& f) {
    const gauss_rule rule = legendre_rule(n);
    for (int k = 0; k < rule.n; ++k) f(0.5 * L * (rule.x[k] + 1.0), 0.5 * L * rule.w[k]);
}

// X T12^T: each 3-column block multiplied by R^T from the right.
template <class M>
void times_t12_transpose(M& X, const matrix3& R) {
    for (int b = 0; b < 4; ++b) X.template middleCols<3>(3 * b) = (X.template middleCols<3>(3 * b) * R.transpose()).eval();
}

// T12 X T12^T for a 12 x 12 matrix: block (I, J) becomes R X_IJ R^T.
void rotate_blocks(const matrix12& X, const matrix3& R, matrix12& out) {
    for (int I = 0; I < 4; ++I)
        for (int J = 0; J < 4; ++J)
            out.block<3, 3>(3 * I, 3 * J).noalias() = R * X.block<3, 3>(3 * I, 3 * J) * R.transpose();
}

// Mc = [m I | S(c)] with c = (m x_cg, m y_cg, 0): the section integral of rho T.
matrix3x6 section_first_moment(const element_section_type& s) {
    matrix3x6 T;
    section_offset_matrix(s.m * s.x_cg, s.m * s.y_cg, T);
    T.leftCols<3>() = s.m * matrix3::Identity();
    return T;
}

}  // namespace

void allocate_element_arrays(beam_element_type& element, std::int32_t& element_counter) {
    element.element_id = ++element_counter;
    element.m_Rtheta.setZero();
    element.I_theta.setZero();
    element.m_thetaf.setZero();
    element.Q_theta.setZero();
    element.element_stiffness_body.setZero();
    element.element_damping_body.setZero();
}

void section_mass_matrix(const matrix3& W, const element_section_type& s, matrix6& O) {
    // T = [I | S(x, y)], S linear in the section point: S = x Sx + y Sy.
    matrix3 Sx, Sy;
    Sx << 0, 0, 0, 0, 0, 1, 0, -1, 0;
    Sy << 0, 0, -1, 0, 0, 0, 1, 0, 0;
    const double Ixx = s.m * s.ri_y * s.ri_y;    // int x^2 dm
    const double Iyy = s.m * s.ri_x * s.ri_x;    // int y^2 dm
    const double Ixy = s.m * s.ri_xy * s.ri_xy;  // int x y dm
    matrix3x6 Mc = section_first_moment(s);
    const matrix3 Sc = Mc.rightCols<3>();
    O.topLeftCorner<3, 3>() = s.m * W;
    O.topRightCorner<3, 3>().noalias() = W * Sc;
    O.bottomLeftCorner<3, 3>().noalias() = Sc.transpose() * W;
    O.bottomRightCorner<3, 3>() = Ixx * (Sx.transpose() * W * Sx) +
                                  Ixy * (Sx.transpose() * W * Sy + Sy.transpose() * W * Sx) +
                                  Iyy * (Sy.transpose() * W * Sy);
}

void section_mass_vector(const matrix3& W, const element_section_type& s, vector6& V) {
    const double m = s.m;
    const double rx2 = s.ri_x * s.ri_x, ry2 = s.ri_y * s.ri_y, rxy2 = s.ri_xy * s.ri_xy;
    for (int j = 0; j < 3; ++j) V(j) = m * (s.x_cg * W(0, j) + s.y_cg * W(1, j));
    V(3) = m * (rxy2 * W(0, 2) + rx2 * W(1, 2));
    V(4) = -m * (ry2 * W(0, 2) + rxy2 * W(1, 2));
    V(5) = m * (ry2 * W(0, 1) - rx2 * W(1, 0) + rxy2 * (W(1, 1) - W(0, 0)));
}

void element_inertia_integrals(const element_geometry_type& g, const element_section_type& s,
                               element_inertia_type& out) {
    const double L = g.length;
    const matrix3& R = g.element_frame;
    const double m = s.m;
    const vector3 c(m * s.x_cg, m * s.y_cg, 0.0);
    const vector3 Rc = R * c;
    matrix3 Q = matrix3::Zero();
    Q(0, 0) = m * s.ri_y * s.ri_y;
    Q(0, 1) = Q(1, 0) = m * s.ri_xy * s.ri_xy;
    Q(1, 1) = m * s.ri_x * s.ri_x;
    const matrix3x6 Mc = section_first_moment(s);
    auto p = [&](double sp) -> vector3 { return g.r1 + (sp / L) * g.r12; };
    matrix6x12 N;

    // Mass and first moment (integrand linear in s).
    out.mass = m * L;
    out.first_moment.setZero();
    integrate_along(L, 1, [&](double sp, double w) { out.first_moment += w * (m * p(sp) + Rc); });

    // Second moment (quadratic): lower triangle accumulated, then mirrored.
    matrix3 J = matrix3::Zero();
    integrate_along(L, 2, [&](double sp, double w) {
        const vector3 ps = p(sp);
        J += w * (m * ps * ps.transpose() + Rc * ps.transpose() + ps * Rc.transpose() + R * Q * R.transpose());
    });
    out.second_moment = J.triangularView<Eigen::Lower>();
    out.second_moment.triangularView<Eigen::StrictlyUpper>() = J.transpose().triangularView<Eigen::StrictlyUpper>();

    // Mean displacement: the shape functions are cubic.
    matrix6x12 Nint = matrix6x12::Zero();
    integrate_along(L, 2, [&](double sp, double w) {
        timoshenko_shape_functions(sp, s, g, N);
        Nint += w * N;
    });
    out.mean_displacement.noalias() = R * Mc * Nint;
    times_t12_transpose(out.mean_displacement, R);

    // Displacement products (sextic) and position-displacement rows (quartic).
    matrix6 O;
    vector6 V;
    matrix12 X;
    Eigen::Matrix<double, 1, 12> row;
    for (int G = 1; G <= 3; ++G) {
        for (int F = 1; F <= 3; ++F) {
            const int k = fg_index(F, G);
            // W_FG = (R^T e_F)(R^T e_G)^T: W(e, h) = R(F, e) R(G, h).
            const matrix3 W = R.row(F - 1).transpose() * R.row(G - 1);
            section_mass_matrix(W, s, O);
            X.setZero();
            integrate_along(L, 4, [&](double sp, double w) {
                timoshenko_shape_functions(sp, s, g, N);
                X.noalias() += w * (N.transpose() * O * N);
            });
            rotate_blocks(X, R, out.displacement_products[k]);

            section_mass_vector(W, s, V);
            row.setZero();
            const Eigen::Matrix<double, 1, 6> eGRMc = R.row(G - 1) * Mc;
            integrate_along(L, 3, [&](double sp, double w) {
                timoshenko_shape_functions(sp, s, g, N);
                row.noalias() += w * (p(sp)(F - 1) * eGRMc + V.transpose()) * N;
            });
            times_t12_transpose(row, R);
            out.position_displacement.row(k) = row;
        }
    }

    const auto& S = out.displacement_products;
    out.skew_products[0] = S[fg_index(2, 3)] - S[fg_index(3, 2)];
    out.skew_products[1] = S[fg_index(3, 1)] - S[fg_index(1, 3)];
    out.skew_products[2] = S[fg_index(1, 2)] - S[fg_index(2, 1)];
    const auto& sp = out.position_displacement;
    out.skew_position.row(0) = sp.row(fg_index(2, 3)) - sp.row(fg_index(3, 2));
    out.skew_position.row(1) = sp.row(fg_index(3, 1)) - sp.row(fg_index(1, 3));
    out.skew_position.row(2) = sp.row(fg_index(1, 2)) - sp.row(fg_index(2, 1));
}

}  // namespace multibody
