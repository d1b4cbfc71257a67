#include "computation/structural/model_structural_matrices.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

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
    // pair taken in the other order. The mirrors make G antisymmetric and TK
    // symmetric.
    const double gx = w * omega * k.b(1, 2);
    const double kx = w * omega * omega * k.c(1, 2);
    at(g, r + s, c + 2 * s) += gx;
    at(g, r + 2 * s, c + s) -= gx;
    at(tk, r + s, c + 2 * s) += kx;
    at(tk, r + 2 * s, c + s) -= kx;
    if (r != c) {
        at(g, c + 2 * s, r + s) -= gx;
        at(g, c + s, r + 2 * s) += gx;
        at(tk, c + 2 * s, r + s) += kx;
        at(tk, c + s, r + 2 * s) -= kx;
    }
}

void setup_structural_matrix(const integration_point& ip, const element_context& ec,
                             const point_derivative_source& source, point_kinematics& pk,
                             integration_scratch& sc, structural_targets& out) {
    using Eigen::Matrix3d;
    using Eigen::Vector3d;
    shape_matrix n;
    nsb_shape_fcn(ec.shape, ip.xi, n);
    // Axial position on the deflected element and the deflection there.
    const double z_p = (ec.shape.length + ec.elongation) * ip.xi;
    vector6 u = n * ec.q0;
    u(2) += z_p;
    const Vector3d u_t = u.head<3>();
    const Vector3d theta = u.tail<3>();
    const Matrix3d t = numerics::t_matrix(theta);
    const Matrix3d& e = ec.triad;
    pk.position() = ec.position + e * u_t;
    pk.section_triad() = e * t;

    const bool rotor = ec.isubs == 3;
    const int first = ec.first_visited_dof;
    const int last = ec.dof[5];
    if (last >= first) {
        const int count = last - first + 1;
        if (static_cast<int>(sc.d.size()) < count) {
            sc.d.resize(count);
            sc.dd.resize(count);
            sc.a.resize(count);
            sc.b.resize(count);
            sc.de.resize(count);
            sc.n_t.resize(count);
            sc.n_r.resize(count);
        }
        // Kind and slots of every DOF that moves the point, once per point.
        const auto kind_of = [&](int k) { return k < ec.first_own_dof ? 1 : 2; };
        double entry[12];
        for (int k = first; k <= last; ++k) {
            const int x = k - first;
            if (k < ec.first_own_dof) {
                source.carrier(k, entry);
                sc.b[x] = Eigen::Map<const Matrix3d>(entry);
                sc.a[x] = Eigen::Map<const Vector3d>(entry + 9);
                sc.d[x].setZero();
                sc.dd[x].setZero();
            } else if (k < ec.dof[0]) {
                // Inboard DOF: the point moves with the element frame and
                // first node, its own deflection held fixed.
                source.element_first(k, entry);
                const Eigen::Map<const Matrix3d> de(entry);
                sc.de[x] = de;
                sc.d[x] = de * u_t + Eigen::Map<const Vector3d>(entry + 9);
                sc.dd[x] = de * t;
                sc.a[x].setZero();
                sc.b[x].setZero();
            } else {
                // End-node DOF: column 4..6 (translation) or 7..9 (rotation)
                // of N_sb, the element frame held fixed.
                const int col = 3 + (k - ec.dof[0]);
                sc.n_t[x] = n.block<3, 1>(0, col);
                sc.n_r[x] = n.block<3, 1>(3, col);
                sc.d[x] = e * sc.n_t[x];
                sc.dd[x] = e * numerics::dt_dx_matrix(theta, sc.n_r[x]);
                sc.a[x].setZero();
                sc.b[x].setZero();
            }
        }
        for (int i = first; i <= last; ++i) {
            const int xi_ = i - first;
            const int kind_i = kind_of(i);
            pk.carrier_translation_i() = sc.a[xi_];
            pk.carrier_orientation_i() = sc.b[xi_];
            pk.position_derivative_i() = sc.d[xi_];
            pk.triad_derivative_i() = sc.dd[xi_];
            const bool end_i = i >= ec.dof[0];
            for (int j = first; j <= i; ++j) {
                const int xj = j - first;
                const int kind_j = kind_of(j);
                pk.carrier_translation_j() = sc.a[xj];
                pk.carrier_orientation_j() = sc.b[xj];
                pk.position_derivative_j() = sc.d[xj];
                pk.triad_derivative_j() = sc.dd[xj];
                if (rotor) {
                    const bool end_j = j >= ec.dof[0];
                    if (kind_i == 1 || kind_j == 1) {
                        pk.position_second_derivative().setZero();
                        pk.triad_second_derivative().setZero();
                    } else if (!end_i) {
                        source.element_second(j, i, entry);
                        const Eigen::Map<const Matrix3d> d2(entry);
                        pk.position_second_derivative() = d2 * u_t + Eigen::Map<const Vector3d>(entry + 9);
                        pk.triad_second_derivative() = d2 * t;
                    } else if (!end_j) {
                        pk.position_second_derivative() = sc.de[xj] * sc.n_t[xi_];
                        pk.triad_second_derivative() = sc.de[xj] * numerics::dt_dx_matrix(theta, sc.n_r[xi_]);
                    } else {
                        pk.position_second_derivative().setZero();
                        pk.triad_second_derivative() = e * numerics::ddt_dxidxj_matrix(theta, sc.n_r[xj], sc.n_r[xi_]);
                    }
                }
                setup_structural_matrix_sub(ip, ec, pk, j, i, kind_j, kind_i, out);
            }
            if (rotor && kind_i != 1) {
                const double c = ip.selector == 1 ? sect_inertia_force_rotating_3bladed_body(pk, ec.inertia) : 0.0;
                (*out.steady_force)(i - 1) += c * ip.weight * ec.rotor_speed * ec.rotor_speed;
            }
        }
    }
    if (ip.selector == 1) {
        setup_potential_part(ip.weight, ec.t_sb, ec.isubs, ec.layout, ec.shape, ec.stiffness, ec.dof, ip.xi, ec.q0,
                             *out.tk_elas, *out.steady_force);
    }
}

}  // namespace computation

namespace computation {

void add_rotating_damping(Eigen::MatrixXd& tk, const Eigen::MatrixXd& c, int first, int count, double omega) {
    if (count < 1 || omega == 0.0) return;
    const int cos0 = first - 1 + count;
    const int sin0 = first - 1 + 2 * count;
    const Eigen::MatrixXd cyclic = omega * c.block(cos0, cos0, count, count);
    tk.block(cos0, sin0, count, count) += cyclic;
    tk.block(sin0, cos0, count, count) -= cyclic;
}

}  // namespace computation
