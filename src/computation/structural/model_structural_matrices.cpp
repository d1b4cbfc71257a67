#include "computation/structural/model_structural_matrices.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/constants.hpp"
#include "numerics/eigen_solvers.hpp"
#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"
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
    cm = 2.0 * mc * a * mc;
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
