#include "computation/structural/model_structural_matrices.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "computation/model/kinematic_derivatives.hpp"
#include "computation/model/model_kinematics.hpp"
#include "numerics/constants.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
#include "numerics/misc_mat_fcn.hpp"
#include "numerics/numerics_error.hpp"

namespace computation {

instance_layout make_instance_layout(int isubs, int stride, double n_blades) {
    instance_layout l;
    l.stride = stride;
    if (isubs == 3) {
        l.count = 3;
        l.weight = {n_blades, 0.5 * n_blades, 0.5 * n_blades};
    }
    return l;
}

void potential_point_terms(const beam_shape_parameters& p, const section_stiffness_values& s, const matrix6& t_sb,
                           double xi, const vector9* q0, matrix6& k_el, vector6* f_int) {
    shape_matrix n, dn;
    n_shape_fcn(p, xi, n);
    n_dshape_dz_fcn(p, xi, dn);
    matrix6 k_s, d0t_ks_d0, ks_d0;
    potential_energy_mat(s, k_s, d0t_ks_d0, ks_d0);
    const matrix6 n2 = n.rightCols<6>();
    const matrix6 dn2 = dn.rightCols<6>();
    // S = B2^T K_s B2 with B2 = N2' + D0 N2, expanded so that D0 never needs
    // forming: N2'^T K_s N2' + N2^T (D0^T K_s D0) N2 + N2'^T (K_s D0) N2 + transpose.
    const matrix6 cross = dn2.transpose() * ks_d0 * n2;
    const matrix6 sm = dn2.transpose() * k_s * dn2 + n2.transpose() * d0t_ks_d0 * n2 + cross + cross.transpose();
    k_el = t_sb.transpose() * sm * t_sb;
    if (q0 != nullptr && f_int != nullptr) {
        // D0 u = (-u5, u4, 0, 0, 0, 0): gamma_x = ux' - thy, gamma_y = uy' + thx.
        const vector6 u = n * (*q0);
        vector6 eps0 = dn * (*q0);
        eps0(0) -= u(4);
        eps0(1) += u(3);
        matrix6 b2 = dn2;
        b2.row(0) -= n2.row(4);
        b2.row(1) += n2.row(3);
        *f_int = t_sb.transpose() * (b2.transpose() * (k_s * eps0));
    }
}

void setup_potential_part(double w, const matrix6& t_sb, int isubs, const instance_layout& layout,
                          const beam_shape_parameters& p, const section_stiffness_values& s,
                          const std::array<int, 6>& dof, double xi, const vector9& q0,
                          Eigen::Ref<Eigen::MatrixXd> tk_elas, Eigen::Ref<Eigen::VectorXd> steady_force) {
    const bool rotor = isubs == 3;
    matrix6 k_el;
    vector6 f_int;
    potential_point_terms(p, s, t_sb, xi, rotor ? &q0 : nullptr, k_el, rotor ? &f_int : nullptr);
    for (int m = 0; m < layout.count; ++m) {
        const double lw = layout.weight[m] * w;
        const int shift = m * layout.stride - 1;
        for (int b = 0; b < 6; ++b) {
            for (int a = 0; a < 6; ++a) tk_elas(dof[a] + shift, dof[b] + shift) += lw * k_el(a, b);
        }
    }
    if (rotor) {
        for (int a = 0; a < 6; ++a) steady_force(dof[a] - 1) -= w * f_int(a);
    }
}

void setup_damping_block(const instance_layout& layout, const std::array<int, 6>& dof,
                         const std::array<double, 6>& coefficients, std::string_view code,
                         const Eigen::Ref<const Eigen::MatrixXd>& tm, const Eigen::Ref<const Eigen::MatrixXd>& tk_elas,
                         Eigen::Ref<Eigen::MatrixXd> c) {
    const auto& cf = coefficients;
    std::array<double, 6> a{}, b{};
    const bool jtp = code == "jtp";
    const bool pos = code == "pos";
    if (jtp) {
        // (c1, c2): y bending (uy, thx); (c3, c4): x bending (ux, thy);
        // (c5, c6): axial and torsion (uz, thz).
        a = {cf[2], cf[0], cf[4], cf[0], cf[2], cf[4]};
        b = {cf[3], cf[1], cf[5], cf[1], cf[3], cf[5]};
    } else if (pos) {
        a = {cf[2], cf[0], (cf[0] + cf[2]) * 0.5, cf[0], cf[2], cf[4]};
        b = {cf[1], cf[3], cf[5], cf[3], cf[1], cf[5]};
    } else {
        return;
    }
    for (int m = 0; m < layout.count; ++m) {
        const int shift = m * layout.stride - 1;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                const int d = dof[i] + shift;
                const int e = dof[j] + shift;
                const double mass_factor = std::sqrt(a[i] * a[j]);
                const double stiffness_factor = std::sqrt(b[i] * b[j]);
                if (jtp) {
                    c(e, d) = mass_factor * tm(e, d) + stiffness_factor * tk_elas(e, d);
                } else {
                    const double diagonal = i == j ? std::sqrt(tm(e, d) * tk_elas(e, d)) * mass_factor : 0.0;
                    c(e, d) = diagonal + stiffness_factor * tk_elas(e, d);
                }
            }
        }
    }
}

bool modal_damping_tuning(const Eigen::Ref<const Eigen::MatrixXd>& m, const Eigen::Ref<const Eigen::MatrixXd>& k,
                          int n_dec, const double* delta, Eigen::Ref<Eigen::MatrixXd> cm) {
    const int n = static_cast<int>(m.rows());
    if (n < 1) return true;
    const Eigen::MatrixXd mc = m;
    const Eigen::MatrixXd kc = k;
    Eigen::VectorXd lambda(n);
    Eigen::MatrixXd z(n, n);
    numerics::solve_generalized_symmetric_eigenproblem(n, mc.data(), n, kc.data(), n, lambda.data(), z.data(), n);
    const int status = numerics::get_numerics_error();
    if (status != 0) {
        numerics::log("Damping matrix not set up. Error with LAPACK routine dsygv, info = ", status);
        return false;
    }
    if (lambda(n - 1) < 0.0) {
        numerics::log("Damping matrix not set up. Elastic stiffness matrix not positive definite.");
        return false;
    }
    // lambda = 1 / omega^2, in descending order: omega increases with the index
    // already, but the order is made explicit with the permutation.
    std::vector<double> omega(n);
    for (int q = 0; q < n; ++q) omega[q] = lambda(q) > 0.0 ? std::sqrt(1.0 / lambda(q)) : 0.0;
    std::vector<int> perm(n);
    std::vector<double> sorted(n);
    numerics::sort_with_permutation(n, omega.data(), sorted.data(), perm.data());
    const Eigen::VectorXd modal_mass = (z.transpose() * mc * z).diagonal();

    std::vector<double> zeta(n, 0.0);
    const int targets = std::min(n_dec, n);
    for (int i = 0; i < targets; ++i) zeta[i] = delta[i] * 0.5 / numerics::pi_single / 100.0;
    if (n_dec >= 1) {
        const double last = delta[n_dec - 1] * 0.5 / numerics::pi_single / 100.0;
        for (int i = n_dec; i < n; ++i) zeta[i] = std::min(std::pow(1.1, i + 1 - n_dec) * last, 0.7);
    }
    // Modes of one frequency (an axisymmetric body's two bending planes)
    // share their mean ratio: the solver's basis of such a mode pair is
    // arbitrary, and the damping must not depend on it.
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && sorted[j] - sorted[i] <= 1e-8 * sorted[j]) ++j;
        if (j - i > 1) {
            double mean = 0.0;
            for (int q = i; q < j; ++q) mean += zeta[q];
            for (int q = i; q < j; ++q) zeta[q] = mean / (j - i);
        }
        i = j;
    }
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        const int q = perm[i] - 1;
        if (!(lambda(q) > 0.0)) continue;  // a mode without mass adds nothing (M z = 0)
        a.noalias() += (zeta[i] * sorted[i] / modal_mass(q)) * z.col(q) * z.col(q).transpose();
    }
    // 2 M A M is symmetric; the stiff modes' large terms would leave rounding
    // of their size in it.
    const Eigen::MatrixXd damping = 2.0 * mc * a * mc;
    cm = 0.5 * (damping + damping.transpose());
    return true;
}

void spectral_damp(int n, const double* m, const double* k, int n_dec, const double* delta, double* cm) {
    if (n < 1) return;
    Eigen::Map<const Eigen::MatrixXd> mm(m, n, n);
    Eigen::Map<const Eigen::MatrixXd> km(k, n, n);
    Eigen::Map<Eigen::MatrixXd> cmm(cm, n, n);
    modal_damping_tuning(mm, km, n_dec, delta, cmm);
}

}  // namespace computation

namespace computation {

namespace {

// 1-based access to the assembled matrices.
inline double& at(Eigen::MatrixXd& a, int r, int c) { return a(r - 1, c - 1); }

inline void add_symmetric(Eigen::MatrixXd& a, int r, int c, double v) {
    at(a, r, c) += v;
    if (r != c) at(a, c, r) += v;
}
inline void add_antisymmetric(Eigen::MatrixXd& a, int r, int c, double v) {
    at(a, r, c) += v;
    if (r != c) at(a, c, r) -= v;
}

// Cosine-sine coupling of a DOF pair of the multi-blade instances (zero-based
// rows r and c of the collective instance, s rows between instances):
// G(cos r, sin c) = gx, G(sin r, cos c) = -gx, TK alike with kx. The mirrors of
// a pair with r != c make G antisymmetric and TK symmetric, each with its own
// sign.
inline void add_cosine_sine_coupling(Eigen::MatrixXd& g, Eigen::MatrixXd& tk, Eigen::Index r, Eigen::Index c,
                                     Eigen::Index s, double gx, double kx) {
    g(r + s, c + 2 * s) += gx;
    g(r + 2 * s, c + s) -= gx;
    tk(r + s, c + 2 * s) += kx;
    tk(r + 2 * s, c + s) -= kx;
    if (r == c) return;
    g(c + 2 * s, r + s) -= gx;
    g(c + s, r + 2 * s) += gx;
    tk(c + 2 * s, r + s) += kx;
    tk(c + s, r + 2 * s) -= kx;
}

}  // namespace

void setup_structural_matrix_sub(const integration_point& ip, const element_context& ec,
                                 const point_kinematics& pk, int r, int c, int kind_r, int kind_c,
                                 structural_targets& out) {
    const double w = ip.weight;
    const double omega = ec.rotor_speed;
    Eigen::MatrixXd& tm = *out.tm;
    Eigen::MatrixXd& g = *out.g;
    Eigen::MatrixXd& tk = *out.tk;
    switch (ec.isubs) {
        case 1: {
            const double m = ip.selector == 1 ? sect_inertia_mat_ground_fixed_body(pk, ec.inertia, kind_r, kind_c)
                                              : mass_inertia_mat_ground_fixed_body(pk, *ip.mass, kind_r, kind_c);
            add_symmetric(tm, r, c, w * m);
            return;
        }
        case 2: {
            const axisym_inertia_coefficients k =
                ip.selector == 1 ? sect_inertia_mat_rotating_axissym_body(pk, ec.inertia, kind_r, kind_c)
                                 : mass_inertia_mat_rotating_axissym_body(pk, *ip.mass, kind_r, kind_c);
            add_symmetric(tm, r, c, w * k.mass);
            add_antisymmetric(g, r, c, w * omega * k.gyroscopic);
            return;
        }
        case 3: break;
        default: return;
    }
    // Concentrated masses on the rotor are not represented: zero coefficients.
    if (ip.selector != 1) return;
    rotor_inertia_coefficients k;
    sect_inertia_mat_rotating_3bladed_body(pk, ec.inertia, ec.n_blades, kind_r, kind_c, k);
    const int s = ec.layout.stride;
    if (kind_r == 1 && kind_c == 1) {
        add_symmetric(tm, r, c, w * k.a(0, 0));
        add_antisymmetric(g, r, c, w * omega * k.b(0, 0));
        return;
    }
    if (kind_r == 1) {
        for (int b = 0; b < 3; ++b) {
            const int cb = c + b * s;
            add_symmetric(tm, r, cb, w * k.a(0, b));
            add_antisymmetric(g, r, cb, w * omega * k.b(0, b));
        }
        return;
    }
    if (kind_r != 2 || kind_c != 2) return;
    for (int b = 0; b < 3; ++b) {
        const int rb = r + b * s;
        const int cb = c + b * s;
        add_symmetric(tm, rb, cb, w * k.a(b, b));
        add_antisymmetric(g, rb, cb, w * omega * k.b(b, b));
        add_symmetric(tk, rb, cb, w * omega * omega * k.c(b, b));
    }
    // Cosine-sine coupling: G(cos r, sin c) = B(2,3), G(sin r, cos c) = -B(2,3);
    // TK(cos r, sin c) = C(2,3) and TK(sin r, cos c) = -C(2,3), the mean of the
    // pair taken in the other order.
    add_cosine_sine_coupling(g, tk, r - 1, c - 1, s, w * omega * k.b(1, 2), w * omega * omega * k.c(1, 2));
}

namespace {

using Eigen::Matrix3d;
using Eigen::MatrixXd;
using Eigen::Vector3d;
using matrix12 = Eigen::Matrix<double, 12, 12>;

// The pair terms of an integration point are bilinear forms in the fields of
// the two DOFs. A field is kept as the columns (u, U e1, U e2) of the velocity
// u + U xi, and U e3 beside them for a concentrated mass (NC = 3 or 4 columns
// of three values); a section weight w makes <f, g> = sum_kl w(k, l) f_k . g_l.

// The section product's weight. Without the centre of gravity for the shaft's
// axisymmetric sections.
Matrix3d section_weight(const section_inertia_values& s, bool with_cg) {
    const double mx = with_cg ? s.m * s.x_cg : 0.0;
    const double my = with_cg ? s.m * s.y_cg : 0.0;
    const double mk = s.m * s.kappa;
    Matrix3d w;
    w << s.m, mx, my, mx, s.m * s.ri_y * s.ri_y, mk, my, mk, s.m * s.ri_x * s.ri_x;
    return w;
}

// Gyroscopic weight of a shaft section: 2 m ri_x^2 (f_1 . g_2 - f_2 . g_1),
// f the field of the later DOF.
Matrix3d shaft_gyroscopic_weight(const section_inertia_values& s) {
    const double v = 2.0 * s.m * s.ri_x * s.ri_x;
    Matrix3d w = Matrix3d::Zero();
    w(1, 2) = v;
    w(2, 1) = -v;
    return w;
}

using matrix4 = Eigen::Matrix4d;

// A concentrated mass on a ground-fixed substructure: the kinetic-energy weight
// of the rigid mass, M (1, o)(1, o)^T plus its second moments about the centre
// on the rotation columns (as mass_inertia_mat_ground_fixed_body forms them);
// symmetric, so the order of the pair does not matter.
matrix4 ground_mass_weight(const point_mass_values& c) {
    const double M = c.mass;
    Eigen::Vector4d lever;
    lever << 1.0, c.offset;
    matrix4 w = M * lever * lever.transpose();
    w.bottomRightCorner<3, 3>() += point_mass_second_moments(c);
    return w;
}

// A concentrated mass on the shaft: mass weight and gyroscopic weight.
matrix4 shaft_mass_weight(const point_mass_values& c) {
    const double ixx = c.inertia[0], izz = c.inertia[2];
    matrix4 w = matrix4::Zero();
    w(0, 0) = c.mass;
    w(1, 1) = w(2, 2) = 0.5 * izz;
    w(3, 3) = ixx - 0.5 * izz;
    return w;
}
matrix4 shaft_mass_gyroscopic_weight(const point_mass_values& c) {
    matrix4 w = matrix4::Zero();
    w(1, 2) = c.inertia[2];
    w(2, 1) = -c.inertia[2];
    return w;
}

// out(a, b) = sum_kl w(k, l) fa_k . (m fb_l) for the fields in the columns of
// fa and fb (m = identity when null).
template <int NC>
Eigen::Map<MatrixXd> pair_values(const Eigen::Ref<const MatrixXd>& fa, const Eigen::Ref<const MatrixXd>& fb,
                                 const Eigen::Matrix<double, NC, NC>& w, const Matrix3d* m, work_matrix& weighted_work,
                                 work_matrix& out_work) {
    using fields = Eigen::Matrix<double, 3, NC>;
    const Eigen::Index n = fb.cols();
    Eigen::Map<MatrixXd> weighted = weighted_work.take(3 * NC, n);
    const Eigen::Matrix<double, NC, NC> wt = w.transpose();
    for (Eigen::Index c = 0; c < n; ++c) {
        const Eigen::Map<const fields> f(fb.col(c).data());
        Eigen::Map<fields> t(weighted.col(c).data());
        if (m != nullptr) {
            t.noalias() = (*m * f) * wt;
        } else {
            t.noalias() = f * wt;
        }
    }
    Eigen::Map<MatrixXd> out = out_work.take(fa.cols(), n);
    out.noalias() = fa.transpose() * weighted;
    return out;
}

// P_yy, P_xz and S_y of the rotation about the rotor axis y.
const Matrix3d k_pyy3 = (Matrix3d() << 0, 0, 0, 0, 1, 0, 0, 0, 0).finished();
const Matrix3d k_pxz3 = (Matrix3d() << 1, 0, 0, 0, 0, 0, 0, 0, 1).finished();
const Matrix3d k_sy3 = (Matrix3d() << 0, 0, 1, 0, 0, 0, -1, 0, 0).finished();

// Adjoints of the means over one revolution of R^T N R weighted by 1, cos and
// sin (instance c = 1, 2, 3): <mean_c(N), M> = <N, mean_adjoint(c, M)>.
Matrix3d mean_adjoint(int c, const Matrix3d& m) {
    if (c == 1) return k_pyy3 * m * k_pyy3 + 0.5 * (k_pxz3 * m * k_pxz3 + k_sy3 * m * k_sy3.transpose());
    if (c == 2) return 0.5 * (k_pyy3 * m * k_pxz3 + k_pxz3 * m * k_pyy3);
    return 0.5 * (k_pyy3 * m * k_sy3.transpose() + k_sy3 * m * k_pyy3);
}
// Adjoint of the mean weighted by the rate of the instance weight (0, -sin, cos).
Matrix3d mean_rate_adjoint(int c, const Matrix3d& m) {
    if (c == 1) return Matrix3d::Zero();
    if (c == 2) return -mean_adjoint(3, m);
    return mean_adjoint(2, m);
}
// Mean of the instance weight times R(psi): P_yy, P_xz / 2, S_y / 2.
Matrix3d mean_rotation(int c) {
    if (c == 1) return k_pyy3;
    if (c == 2) return 0.5 * k_pxz3;
    return 0.5 * k_sy3;
}

inline double& at0(MatrixXd& a, Eigen::Index r, Eigen::Index c) { return a(r, c); }

// Pairs j <= i of one DOF range starting at 0-based index r0: v(i, j) goes to
// (j, i) and, with the sign, to (i, j).
void add_lower_pairs(MatrixXd& a, Eigen::Index r0, const Eigen::Ref<const MatrixXd>& v, double scale, double sign) {
    const Eigen::Index n = v.rows();
    for (Eigen::Index i = 0; i < n; ++i) {
        for (Eigen::Index j = 0; j < i; ++j) {
            const double x = scale * v(i, j);
            at0(a, r0 + j, r0 + i) += x;
            at0(a, r0 + i, r0 + j) += sign * x;
        }
        at0(a, r0 + i, r0 + i) += scale * v(i, i);
    }
}

// Pairs of a carrier DOF j (range at c0) with a later DOF i (range at r0):
// v(i, j) goes to (j, i) and, with the sign, to (i, j).
void add_cross_pairs(MatrixXd& a, Eigen::Index r0, Eigen::Index c0, const Eigen::Ref<const MatrixXd>& v, double scale,
                     double sign) {
    a.block(c0, r0, v.cols(), v.rows()) += scale * v.transpose();
    a.block(r0, c0, v.rows(), v.cols()) += (sign * scale) * v;
}

// Steady centrifugal force of a rotor section on its own DOFs: <P_xz X W, y_i>
// times the weight and the rotor speed squared.
void add_centrifugal_force(const Eigen::Map<MatrixXd>& own, const Matrix3d& h, double scale, Eigen::Index o0,
                           Eigen::VectorXd& force) {
    for (Eigen::Index i = 0; i < own.cols(); ++i) {
        force(o0 + i) += scale * Eigen::Map<const Matrix3d>(own.col(i).data()).cwiseProduct(h).sum();
    }
}

// The values of one own pair j <= i of a rotor section: <y_i, y_j>,
// <y_j, S_y y_i>, <P_xz y_i, y_j> and the curvature term.
struct own_pair_values {
    double ij = 0.0;
    double sy = 0.0;
    double pxz = 0.0;
    double z = 0.0;
};

// Adds an own pair of the rotor, rows r_j <= r_i (0-based) of the collective
// instance and s rows between the instances, with the weight w: the three
// instances of TM, G and TK and the cosine-sine coupling.
void add_own_pair_instances(MatrixXd& tm, MatrixXd& g, MatrixXd& tk, Eigen::Index r_j, Eigen::Index r_i,
                            Eigen::Index s, double nb, double w, double omega, const own_pair_values& v) {
    const double v_pyy = v.ij - v.pxz;
    const std::array<double, 3> a = {nb * v.ij, 0.5 * nb * v.ij, 0.5 * nb * v.ij};
    const std::array<double, 3> b = {2.0 * nb * v.sy, nb * v.sy, nb * v.sy};
    const double c_coll = -nb * (v.pxz + v.z);
    const double c_cyc = -nb * (v.pxz + 0.5 * v_pyy + 0.5 * v.z);
    const std::array<double, 3> c = {c_coll, c_cyc, c_cyc};
    for (int k = 0; k < 3; ++k) {
        const Eigen::Index rj = r_j + k * s, ri = r_i + k * s;
        const double vm = w * a[k], vg = w * omega * b[k], vk = w * omega * omega * c[k];
        at0(tm, rj, ri) += vm;
        at0(g, rj, ri) += vg;
        at0(tk, rj, ri) += vk;
        if (r_i != r_j) {
            at0(tm, ri, rj) += vm;
            at0(g, ri, rj) -= vg;
            at0(tk, ri, rj) += vk;
        }
    }
    add_cosine_sine_coupling(g, tk, r_j, r_i, s, w * omega * (nb * v.ij), w * omega * omega * (nb * v.sy));
}

// The same with static_stiffness: the collective instance of TK alone (v.ij
// and v.sy are not read).
inline void add_own_pair(MatrixXd& tm, MatrixXd& g, MatrixXd& tk, Eigen::Index r_j, Eigen::Index r_i,
                         Eigen::Index s, double nb, double w, double omega, const own_pair_values& v,
                         bool static_stiffness) {
    if (!static_stiffness) {
        add_own_pair_instances(tm, g, tk, r_j, r_i, s, nb, w, omega, v);
        return;
    }
    const double vk = w * omega * omega * (-nb * (v.pxz + v.z));
    at0(tk, r_j, r_i) += vk;
    if (r_i != r_j) at0(tk, r_i, r_j) += vk;
}

// The carrier-own vectors of own DOF i (column i of count per block) from
// M1 = Y_i W X^T and Y_i W e1: for instance c the mass vector
// nb (T_s mean_adjoint(c, M1), T_s Wc Y_i W e1) in block c - 1 and the G vector
// per unit rotor speed nb T_s [(mean_adjoint(c, X W Y_i^T S_y^T) +
// mean_rate_adjoint(c, X W Y_i^T))^T - mean_adjoint(c, Y_i W X^T S_y^T)] in
// block 2 + c.
void carrier_own_vectors(const Matrix3d& m1, const Vector3d& yw0, const Matrix3d& ts, double nb,
                         Eigen::Map<MatrixXd>& vectors, Eigen::Index i, Eigen::Index count) {
    const Matrix3d m2 = m1 * k_sy3.transpose();
    const Matrix3d n1 = m1.transpose();
    const Matrix3d n2 = n1 * k_sy3.transpose();
    for (int c = 1; c <= 3; ++c) {
        auto ga = vectors.col((c - 1) * count + i);
        auto gb = vectors.col((2 + c) * count + i);
        Eigen::Map<Matrix3d>(ga.data()) = nb * (ts * mean_adjoint(c, m1));
        ga.segment<3>(9) = nb * (ts * (mean_rotation(c) * yw0));
        Eigen::Map<Matrix3d>(gb.data()) =
            nb * (ts * ((mean_adjoint(c, n2) + mean_rate_adjoint(c, n1)).transpose() - mean_adjoint(c, m2)));
        gb.segment<3>(9).setZero();
    }
}

// The carrier-own pairs of the own DOFs whose vectors are in the columns of
// vectors (count per block, the first at 0-based row r0 of the collective
// instance) with the carriers in the columns of carrier (first at row c0).
void add_carrier_own_pairs(MatrixXd& tm, MatrixXd& g, const Eigen::Map<MatrixXd>& vectors,
                           const Eigen::Map<MatrixXd>& carrier, Eigen::Index r0, Eigen::Index c0, Eigen::Index count,
                           Eigen::Index s, double w, double omega, work_matrix& work) {
    Eigen::Map<MatrixXd> cross = work.take(6 * count, carrier.cols());
    cross.noalias() = vectors.transpose() * carrier;
    for (int c = 0; c < 3; ++c) {
        add_cross_pairs(tm, r0 + c * s, c0, cross.middleRows(c * count, count), w, 1.0);
        add_cross_pairs(g, r0 + c * s, c0, cross.middleRows((3 + c) * count, count), w * omega, -1.0);
    }
}

// The carrier pairs' weights of a rotor section: with q = P_yy X W e1,
// Pbar = mean_adjoint(1, P) and K = mean_adjoint(1, P S_y^T), the mass
// nb (m a_i.a_j + a_i.B_j q + a_j.B_i q + <B_i Pbar, B_j>) = z_i^T qa z_j and G
// per unit rotor speed nb <B_i (K^T - K), B_j> = z_i^T qb z_j, z = (B, a).
void carrier_pair_weights(const section_inertia_values& inertia, double nb, const Matrix3d& xw, const Matrix3d& p,
                          matrix12& qa, matrix12& qb) {
    const Vector3d q = k_pyy3 * xw.col(0);
    const Matrix3d pbar = mean_adjoint(1, p);
    const Matrix3d kk = mean_adjoint(1, p * k_sy3.transpose());
    const Matrix3d kd = kk.transpose() - kk;
    qa.setZero();
    qb.setZero();
    for (int r = 0; r < 3; ++r) {
        qa(9 + r, 9 + r) = nb * inertia.m;
        for (int a = 0; a < 3; ++a) {
            qa(9 + r, r + 3 * a) = nb * q(a);
            qa(r + 3 * a, 9 + r) = nb * q(a);
            for (int b = 0; b < 3; ++b) {
                qa(r + 3 * a, r + 3 * b) = nb * pbar(a, b);
                qb(r + 3 * a, r + 3 * b) = nb * kd(a, b);
            }
        }
    }
}

// The carrier pairs z_i^T (w_a qa) z_j in TM and z_i^T (w_g qb) z_j in G for
// the carriers in the columns of carrier (the first at row c0).
void add_carrier_pairs(MatrixXd& tm, MatrixXd& g, const Eigen::Map<MatrixXd>& carrier, const matrix12& qa,
                       const matrix12& qb, Eigen::Index c0, double w_a, double w_g, integration_scratch& sc) {
    const Eigen::Index nc = carrier.cols();
    Eigen::Map<MatrixXd> weighted = sc.kernel_fields.take(12, 2 * nc);
    weighted.leftCols(nc).noalias() = qa * carrier;
    weighted.rightCols(nc).noalias() = qb * carrier;
    Eigen::Map<MatrixXd> values = sc.product.take(nc, 2 * nc);
    values.noalias() = carrier.transpose() * weighted;
    add_lower_pairs(tm, c0, values.leftCols(nc), w_a, 1.0);
    add_lower_pairs(g, c0, values.rightCols(nc), w_g, -1.0);
}

// A rotor section: the means over one revolution of the three instances'
// kinetic energy (see sect_inertia_mat_rotating_3bladed_body), for all pairs of
// the point's DOFs at once. With X = (r0, R0) the position field, W the section
// weight and P = X W X^T:
// carrier pairs: z_i^T Q z_j with z = (B, a) the carrier derivative record;
// carrier-own pairs: g_ic . z_j with one vector per own DOF and instance;
// own pairs: the section products of the own fields with S_y and P_xz, and
// the curvature term <P_xz X, Z_ji> with Z_ji the second derivative.
//
// With sc.sum_inboard_pairs the point forms the pairs of its end-node DOFs
// only and adds its weights to the sums of the carrier pairs and of its
// element (see integration_scratch); add_rotor_chain_pairs forms the rest.
void setup_rotor_point(const integration_point& ip, const element_context& ec,
                       const point_derivative_source& source, const point_kinematics& pk, integration_scratch& sc,
                       structural_targets& out, const Vector3d& u_t, const numerics::t_matrix_derivatives& turn,
                       const Matrix3d& t, int first, int own0, int last, const Eigen::Map<MatrixXd>& own,
                       const Eigen::Map<MatrixXd>& carrier) {
    Eigen::MatrixXd& tm = *out.tm;
    Eigen::MatrixXd& g = *out.g;
    Eigen::MatrixXd& tk = *out.tk;
    const double w = ip.weight;
    const double omega = ec.rotor_speed;
    const double nb = ec.n_blades;
    const int s = ec.layout.stride;
    const int nc = own0 - first;
    const int no = last - own0 + 1;
    const Eigen::Index o0 = own0 - 1, c0 = first - 1;
    const Matrix3d& e = ec.triad;
    const bool summed = sc.sum_inboard_pairs;
    const bool statics = ec.static_stiffness;
    // The own DOFs from i_end on are the end node's, those before it inboard.
    const int end0 = ec.dof[0];
    const int i_end = std::max(end0, own0);

    Matrix3d x;
    x.col(0) = pk.position();
    x.col(1) = pk.section_triad().col(0);
    x.col(2) = pk.section_triad().col(1);
    const Matrix3d wt = section_weight(ec.inertia, true);
    const Matrix3d xw = x * wt;
    const Matrix3d ts = pk.substructure_triad();
    // An inboard DOF's field is Y = F G with F = [D_j d_j] its element record
    // and G = [V; e1^T], V = (u, T e1, T e2) the point on the element.
    Matrix3d vt;
    vt.col(0) = u_t;
    vt.col(1) = t.col(0);
    vt.col(2) = t.col(1);
    Eigen::Matrix<double, 4, 3> gm;
    gm.topRows<3>() = vt;
    gm.row(3) = Vector3d::UnitX().transpose();

    if (nc > 0 && !statics) {
        matrix12 qa, qb;
        carrier_pair_weights(ec.inertia, nb, xw, xw * x.transpose(), qa, qb);
        if (summed) {
            sc.carrier_mass_weight.noalias() += w * qa;
            sc.carrier_gyroscopic_weight.noalias() += w * qb;
            // Y W X^T and Y W e1 of an inboard DOF: F G W [X^T e1].
            Eigen::Matrix<double, 3, 4> xe;
            xe.leftCols<3>() = x.transpose();
            xe.col(3) = Vector3d::UnitX();
            sc.inboard_cross_weight.noalias() += w * (gm * (wt * xe));
        } else {
            add_carrier_pairs(tm, g, carrier, qa, qb, c0, w, w * omega, sc);
        }
        // Carrier-own pairs of the own DOFs from i0 on.
        const int i0 = summed ? i_end : own0;
        const int count = last - i0 + 1;
        if (count > 0) {
            Eigen::Map<MatrixXd> vectors = sc.own_ground.take(12, 6 * count);
            for (int i = 0; i < count; ++i) {
                const Eigen::Map<const Matrix3d> y(own.col(i0 - own0 + i).data());
                const Matrix3d yw = y * wt;
                carrier_own_vectors(yw * x.transpose(), yw.col(0), ts, nb, vectors, i, count);
            }
            add_carrier_own_pairs(tm, g, vectors, carrier, i0 - 1, c0, count, s, w, omega, sc.product2);
        }
    }

    // The curvature term <H, Z_ji>, H = P_xz X W, for the pairs j <= i.
    const Matrix3d h = k_pxz3 * xw;
    // Two end-node DOFs: <H, E d2T(n_j, n_i) [e1 e2]> = n_j^T C n_i with
    // C_kl = <H, E d2T/dx_k dx_l [e1 e2]> (symmetric).
    Matrix3d c_end;
    for (int k = 0; k < 3; ++k) {
        for (int l = k; l < 3; ++l) {
            const Matrix3d z = e * turn.partial2(k, l);
            c_end(k, l) = h.col(1).dot(z.col(0)) + h.col(2).dot(z.col(1));
            c_end(l, k) = c_end(k, l);
        }
    }
    // An end-node DOF i against any DOF j <= i.
    const auto end_pair_curvature = [&](int i, int j, const Matrix3d& h_end) {
        const int xi_ = i - first, xj = j - first;
        if (j < end0) return sc.de[xj].cwiseProduct(h_end).sum();
        return sc.n_r[xj].dot(c_end * sc.n_r[xi_]);
    };
    const auto end_weight = [&](int i) {
        const int xi_ = i - first;
        Matrix3d v;
        v.col(0) = sc.n_t[xi_];
        v.col(1) = sc.dt[xi_].col(0);
        v.col(2) = sc.dt[xi_].col(1);
        return Matrix3d(h * v.transpose());
    };
    const Matrix3d k_sy3t = k_sy3.transpose();

    if (summed) {
        // The element's sums: G W G^T of the products of the fields, H V^T
        // and H e1 of the curvature term. Here: the pairs of an end-node DOF.
        sc.inboard_product_weight.noalias() += w * (gm * wt * gm.transpose());
        sc.inboard_weight.noalias() += w * (h * vt.transpose());
        sc.inboard_offset_weight += w * h.col(0);
        const int nend = last - i_end + 1;
        if (nend > 0) {
            // (i, j): <P_xz y_i, y_j>, <y_i, y_j>, <y_i, S_y^T y_j> = <y_j, S_y y_i>;
            // a static step reads the first alone.
            const auto end = own.rightCols(nend);
            const auto kinetic_own = own.leftCols(statics ? 0 : no);
            const Eigen::Map<MatrixXd> pxz = pair_values(end, own, wt, &k_pxz3, sc.kernel_fields, sc.product3);
            const Eigen::Map<MatrixXd> ij = pair_values(end, kinetic_own, wt, nullptr, sc.kernel_fields, sc.product);
            const Eigen::Map<MatrixXd> isy = pair_values(end, kinetic_own, wt, &k_sy3t, sc.kernel_fields, sc.product2);
            for (int i = i_end; i <= last; ++i) {
                const Matrix3d h_end = end_weight(i);
                const Eigen::Index a = i - i_end;
                for (int j = own0; j <= i; ++j) {
                    const Eigen::Index b = j - own0;
                    own_pair_values v;
                    if (!statics) {
                        v.ij = ij(a, b);
                        v.sy = isy(a, b);
                    }
                    v.pxz = pxz(a, b);
                    v.z = end_pair_curvature(i, j, h_end);
                    add_own_pair(tm, g, tk, o0 + b, o0 + (i - own0), s, nb, w, omega, v, statics);
                }
            }
        }
        add_centrifugal_force(own, h, w * omega * omega, o0, *out.steady_force);
        return;
    }

    // Own pairs: <y_i, y_j>, <y_j, S_y y_i>, <P_xz y_i, y_j>.
    const Eigen::Map<MatrixXd> pxz = pair_values(own, own, wt, &k_pxz3, sc.kernel_fields, sc.product3);  // (i, j)
    const Matrix3d h_inboard = h * vt.transpose();
    Eigen::Map<MatrixXd> second = sc.second.take(no, no);
    double entry[12];
    for (int i = own0; i <= last; ++i) {
        const bool end_i = i >= end0;
        Matrix3d h_end;
        if (end_i) h_end = end_weight(i);
        for (int j = own0; j <= i; ++j) {
            double value;
            if (!end_i) {
                source.element_second(j, i, entry);
                value = Eigen::Map<const Matrix3d>(entry).cwiseProduct(h_inboard).sum() +
                        h.col(0).dot(Eigen::Map<const Vector3d>(entry + 9));
            } else {
                value = end_pair_curvature(i, j, h_end);
            }
            second(i - own0, j - own0) = value;
        }
    }
    const Eigen::Map<MatrixXd> ij = pair_values(own, own, wt, nullptr, sc.kernel_fields, sc.product);
    const Eigen::Map<MatrixXd> jsy = pair_values(own, own, wt, &k_sy3, sc.kernel_fields, sc.product2);  // (j, i)
    for (int i = 0; i < no; ++i) {
        for (int j = 0; j <= i; ++j) {
            own_pair_values v;
            v.ij = ij(i, j);
            v.sy = jsy(j, i);
            v.pxz = pxz(i, j);
            v.z = second(i, j);
            add_own_pair(tm, g, tk, o0 + j, o0 + i, s, nb, w, omega, v, statics);
        }
    }
    add_centrifugal_force(own, h, w * omega * omega, o0, *out.steady_force);
}

}  // namespace

void setup_structural_matrix(const integration_point& ip, const element_context& ec,
                             const point_derivative_source& source, point_kinematics& pk,
                             integration_scratch& sc, structural_targets& out) {
    shape_matrix n;
    nsb_shape_fcn(ec.shape, ip.xi, n);
    // The point on the deflected element and its section triad, as the
    // aerodynamics and the sensors place it.
    vector6 u;
    Matrix3d t;
    Eigen::Matrix<double, 6, 6> second_node_columns;
    steady_state_deflection(n, (ec.shape.length + ec.elongation) * ip.xi, ec.q0, u, t, second_node_columns);
    const Vector3d u_t = u.head<3>();
    const Vector3d theta = u.tail<3>();
    const Matrix3d& e = ec.triad;
    pk.position() = ec.position + e * u_t;
    pk.section_triad() = e * t;

    const bool rotor = ec.isubs == 3;
    const int first = ec.first_visited_dof;
    const int last = ec.dof[5];
    const bool kinetic = ec.isubs == 1 || ec.isubs == 2 || (rotor && ip.selector == 1);
    if (last >= first && kinetic) {
        const numerics::t_matrix_derivatives turn(theta, rotor);
        const int count = last - first + 1;
        if (static_cast<int>(sc.d.size()) < count) {
            sc.d.resize(count);
            sc.dd.resize(count);
            sc.a.resize(count);
            sc.b.resize(count);
            sc.de.resize(count);
            sc.n_t.resize(count);
            sc.n_r.resize(count);
            sc.dt.resize(count);
        }
        // Visited DOFs: carriers [first, own0), own DOFs [own0, last].
        const int own0 = std::min(std::max(first, ec.first_own_dof), last + 1);
        const int nc = own0 - first;
        const int no = last - own0 + 1;
        const int ncol = ip.selector == 1 ? 3 : 4;
        double entry[12];
        Eigen::Map<MatrixXd> own = sc.own.take(3 * ncol, no);
        Eigen::Map<MatrixXd> carrier = sc.carrier.take(12, nc);
        for (int k = first; k <= last; ++k) {
            const int x = k - first;
            if (k < own0) {
                source.carrier(k, entry);
                carrier.col(x) = Eigen::Map<const Eigen::Matrix<double, 12, 1>>(entry);
                sc.b[x] = Eigen::Map<const Matrix3d>(entry);
                sc.a[x] = Eigen::Map<const Vector3d>(entry + 9);
                continue;
            }
            if (k < ec.dof[0]) {
                // Inboard DOF: the point moves with the element frame and
                // first node, its own deflection held fixed.
                source.element_first(k, entry);
                const Eigen::Map<const Matrix3d> de(entry);
                sc.de[x] = de;
                sc.d[x] = de * u_t + Eigen::Map<const Vector3d>(entry + 9);
                sc.dd[x] = de * t;
            } else {
                // End-node DOF: column 4..6 (translation) or 7..9 (rotation)
                // of N_sb, the element frame held fixed.
                const int col = 3 + (k - ec.dof[0]);
                sc.n_t[x] = n.block<3, 1>(0, col);
                sc.n_r[x] = n.block<3, 1>(3, col);
                sc.dt[x] = turn.first(sc.n_r[x]);
                sc.d[x] = e * sc.n_t[x];
                sc.dd[x] = e * sc.dt[x];
            }
            auto f = own.col(k - own0);
            f.segment<3>(0) = sc.d[x];
            for (int c = 1; c < ncol; ++c) f.segment<3>(3 * c) = sc.dd[x].col(c - 1);
        }
        Eigen::MatrixXd& tm = *out.tm;
        Eigen::MatrixXd& g = *out.g;
        const double w = ip.weight;
        const double omega = ec.rotor_speed;
        const Eigen::Index o0 = own0 - 1, c0 = first - 1;
        if (!rotor) {
            // Carriers in the ground frame (a_k + B_k r, B_k R), own DOFs
            // turned into it for the carrier pairs; own pairs in the
            // substructure frame.
            const Vector3d r = pk.position();
            const Matrix3d sect = pk.section_triad();
            const Matrix3d ts = pk.substructure_triad();
            Eigen::Map<MatrixXd> own_g = sc.own_ground.take(3 * ncol, nc > 0 ? no : 0);
            Eigen::Map<MatrixXd> car_g = sc.carrier_ground.take(3 * ncol, nc);
            if (nc > 0) {
                for (int x = 0; x < no; ++x)
                    for (int c = 0; c < ncol; ++c) own_g.col(x).segment<3>(3 * c) = ts * own.col(x).segment<3>(3 * c);
                for (int x = 0; x < nc; ++x) {
                    auto f = car_g.col(x);
                    f.segment<3>(0) = sc.a[x] + sc.b[x] * r;
                    for (int c = 1; c < ncol; ++c) f.segment<3>(3 * c) = sc.b[x] * sect.col(c - 1);
                }
            }
            const auto pairs = [&](const auto& mass_w, const auto* gyro_w) {
                add_lower_pairs(tm, o0, pair_values(own, own, mass_w, nullptr, sc.kernel_fields, sc.product), w, 1.0);
                if (gyro_w != nullptr) {
                    add_lower_pairs(g, o0, pair_values(own, own, *gyro_w, nullptr, sc.kernel_fields, sc.product),
                                    w * omega, -1.0);
                }
                if (nc == 0) return;
                add_lower_pairs(tm, c0, pair_values(car_g, car_g, mass_w, nullptr, sc.kernel_fields, sc.product), w,
                                1.0);
                add_cross_pairs(tm, o0, c0, pair_values(own_g, car_g, mass_w, nullptr, sc.kernel_fields, sc.product),
                                w, 1.0);
                if (gyro_w != nullptr) {
                    add_lower_pairs(g, c0, pair_values(car_g, car_g, *gyro_w, nullptr, sc.kernel_fields, sc.product),
                                    w * omega, -1.0);
                    add_cross_pairs(g, o0, c0,
                                    pair_values(own_g, car_g, *gyro_w, nullptr, sc.kernel_fields, sc.product),
                                    w * omega, -1.0);
                }
            };
            if (ip.selector == 1) {
                const bool shaft = ec.isubs == 2;
                const Matrix3d mass_w = section_weight(ec.inertia, !shaft);
                const Matrix3d gyro_w = shaft_gyroscopic_weight(ec.inertia);
                pairs(mass_w, shaft ? &gyro_w : nullptr);
            } else if (ec.isubs == 1) {
                pairs(ground_mass_weight(*ip.mass), static_cast<const matrix4*>(nullptr));
            } else {
                const matrix4 gyro_w = shaft_mass_gyroscopic_weight(*ip.mass);
                pairs(shaft_mass_weight(*ip.mass), &gyro_w);
            }
        } else {
            setup_rotor_point(ip, ec, source, pk, sc, out, u_t, turn, t, first, own0, last, own, carrier);
        }
    }
    if (ip.selector == 1) {
        setup_potential_part(ip.weight, ec.t_sb, ec.isubs, ec.layout, ec.shape, ec.stiffness, ec.dof, ip.xi, ec.q0,
                             *out.tk_elas, *out.steady_force);
    }
}

void begin_rotor_chain(integration_scratch& sc) {
    sc.inboard_weight.setZero();
    sc.inboard_offset_weight.setZero();
    sc.inboard_product_weight.setZero();
    sc.inboard_cross_weight.setZero();
    sc.carrier_mass_weight.setZero();
    sc.carrier_gyroscopic_weight.setZero();
    sc.inboard_elements.clear();
    sc.inboard_products.clear();
    sc.inboard_cross.clear();
}

void close_rotor_element(integration_scratch& sc, int last_dof, const Eigen::Matrix3d& triad,
                         const Eigen::Vector3d& position) {
    weighted_element& w = sc.inboard_elements.emplace_back();
    w.last_dof = last_dof;
    w.triad = triad;
    w.position = position;
    w.triad_weight = sc.inboard_weight;
    w.position_weight = sc.inboard_offset_weight;
    weighted_product_element& p = sc.inboard_products.emplace_back();
    p.last_dof = last_dof;
    p.triad = triad;
    p.position = position;
    p.weight = sc.inboard_product_weight;
    weighted_product_element& c = sc.inboard_cross.emplace_back(p);
    c.weight = sc.inboard_cross_weight;
    sc.inboard_weight.setZero();
    sc.inboard_offset_weight.setZero();
    sc.inboard_product_weight.setZero();
    sc.inboard_cross_weight.setZero();
}

void add_rotor_chain_pairs(const element_context& ec, const substructure_generators& gens,
                           const point_derivative_source& source, const point_kinematics& pk, integration_scratch& sc,
                           structural_targets& out) {
    MatrixXd& tm = *out.tm;
    MatrixXd& g = *out.g;
    MatrixXd& tk = *out.tk;
    const double omega = ec.rotor_speed;
    const double nb = ec.n_blades;
    const Eigen::Index s = ec.layout.stride;
    const bool statics = ec.static_stiffness;
    const int first = ec.first_visited_dof;
    const int own0 = std::max(first, ec.first_own_dof);
    const int nc = own0 - first;
    const Eigen::Index o0 = own0 - 1, c0 = first - 1;

    Eigen::Map<MatrixXd> carrier = sc.carrier.take(12, statics ? 0 : nc);
    double entry[12];
    for (Eigen::Index k = 0; k < carrier.cols(); ++k) {
        source.carrier(first + static_cast<int>(k), entry);
        carrier.col(k) = Eigen::Map<const Eigen::Matrix<double, 12, 1>>(entry);
    }
    if (carrier.cols() > 0) {
        add_carrier_pairs(tm, g, carrier, sc.carrier_mass_weight, sc.carrier_gyroscopic_weight, c0, 1.0, omega, sc);
    }

    // The own pairs: the products of the fields with the kernels P_xz, 1 and
    // S_y^T and the curvature term, each pair once for the chain.
    std::array<MatrixXd, 4>& v = sc.chain_pairs;
    sum_weighted_first_derivative_products(gens, own0, sc.inboard_products, k_pxz3, v[0]);
    if (!statics) {
        sum_weighted_first_derivative_products(gens, own0, sc.inboard_products, Matrix3d::Identity(), v[1]);
        sum_weighted_first_derivative_products(gens, own0, sc.inboard_products, k_sy3.transpose(), v[2]);
    }
    sum_weighted_second_derivatives(gens, own0, sc.inboard_elements, v[3], sc.second_derivatives);
    const Eigen::Index n = v[0].rows();
    for (Eigen::Index k = 0; k < n; ++k) {
        for (Eigen::Index j = 0; j <= k; ++j) {
            own_pair_values pair;
            pair.pxz = v[0](j, k);
            pair.z = v[3](j, k);
            if (!statics) {
                pair.ij = v[1](j, k);
                pair.sy = v[2](j, k);
            }
            add_own_pair(tm, g, tk, o0 + j, o0 + k, s, nb, 1.0, omega, pair, statics);
        }
    }

    // The carrier-own pairs of the inboard DOFs: with F_k = N_k Z_e (N_k the
    // record at the identity frame and origin, Z_e = [E x; 0 1]) the sums
    // Y_k W X^T and Y_k W e1 over the elements outboard of DOF k are
    // N_k sum(Z_e Q_e), Q_e the element's sum of G W [X^T e1].
    if (carrier.cols() == 0 || n == 0) return;
    std::vector<weighted_product_element>& cross = sc.inboard_cross;
    std::sort(cross.begin(), cross.end(), [](const weighted_product_element& a, const weighted_product_element& b) {
        return a.last_dof > b.last_dof;
    });
    Eigen::Map<MatrixXd> vectors = sc.own_ground.take(12, 6 * n);
    Eigen::Matrix4d sum = Eigen::Matrix4d::Zero();
    std::size_t next = 0;
    const Matrix3d identity = Matrix3d::Identity();
    const Vector3d origin = Vector3d::Zero();
    for (int k = own0 + static_cast<int>(n) - 1; k >= own0; --k) {
        while (next < cross.size() && cross[next].last_dof >= k) {
            const weighted_product_element& e = cross[next++];
            Eigen::Matrix4d z = Eigen::Matrix4d::Identity();
            z.topLeftCorner<3, 3>() = e.triad;
            z.topRightCorner<3, 1>() = e.position;
            sum.noalias() += z * e.weight;
        }
        const derivative_record r = first_derivative(gens[k], identity, origin);
        Eigen::Matrix<double, 3, 4> nk;
        nk.leftCols<3>() = triad_part(r);
        nk.col(3) = position_part(r);
        const Eigen::Matrix<double, 3, 4> y = nk * sum;
        carrier_own_vectors(y.leftCols<3>(), y.col(3), pk.substructure_triad(), nb, vectors, k - own0, n);
    }
    add_carrier_own_pairs(tm, g, vectors, carrier, o0, c0, n, s, 1.0, omega, sc.product2);
}

}  // namespace computation

namespace computation {

void add_rotating_damping(Eigen::MatrixXd& tk, const Eigen::MatrixXd& c, int first, int count, double omega) {
    if (count < 1 || omega == 0.0) return;
    const int cos0 = first - 1 + count;
    const int sin0 = first - 1 + 2 * count;
    const auto cyclic = c.block(cos0, cos0, count, count);
    tk.block(cos0, sin0, count, count) += omega * cyclic;
    tk.block(sin0, cos0, count, count) -= omega * cyclic;
}

}  // namespace computation
