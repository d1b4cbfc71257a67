#include "computation/structural/model_section_matrices.hpp"

#include <cassert>
#include <cmath>

namespace computation {

using Eigen::Matrix3d;
using Eigen::Vector3d;

namespace {

// The velocity field u + U xi of a material point per unit DOF rate.
struct field {
    Vector3d u;
    Matrix3d U;
};

field times(const Matrix3d& n, const field& f) { return {n * f.u, n * f.U}; }

double product(const section_inertia_values& s, const field& a, const field& b) {
    return section_product(s, a.u, a.U, b.u, b.U);
}

// Section product without the centre-of-gravity terms (the shaft's sections
// are axisymmetric about the node line).
double product_without_cg(const section_inertia_values& s, const field& a, const field& b) {
    const auto ua1 = a.U.col(0), ua2 = a.U.col(1), ub1 = b.U.col(0), ub2 = b.U.col(1);
    return s.m * a.u.dot(b.u) + s.m * s.ri_y * s.ri_y * ua1.dot(ub1) + s.m * s.ri_x * s.ri_x * ua2.dot(ub2) +
           s.m * s.kappa * (ua1.dot(ub2) + ua2.dot(ub1));
}

// Fields of DOF j and DOF i by the pair's kinds: a carrier DOF moves the
// substructure frame (ground frame: a_k + B_k r, B_k A); with a carrier DOF j
// the own DOF i is seen in the ground frame too (T_s d_i, T_s D_i); two own
// DOFs are taken in the substructure frame (d_k, D_k).
void pair_fields(const point_kinematics& pk, int kind_j, int kind_i, field& fj, field& fi) {
    const auto r = pk.position();
    const auto a = pk.section_triad();
    if (kind_j == 1 && kind_i == 1) {
        fj = {pk.carrier_translation_j() + pk.carrier_orientation_j() * r, pk.carrier_orientation_j() * a};
        fi = {pk.carrier_translation_i() + pk.carrier_orientation_i() * r, pk.carrier_orientation_i() * a};
    } else if (kind_j == 1) {
        const auto ts = pk.substructure_triad();
        fj = {pk.carrier_translation_j() + pk.carrier_orientation_j() * r, pk.carrier_orientation_j() * a};
        fi = {ts * pk.position_derivative_i(), ts * pk.triad_derivative_i()};
    } else {
        fj = {pk.position_derivative_j(), pk.triad_derivative_j()};
        fi = {pk.position_derivative_i(), pk.triad_derivative_i()};
    }
}

const Matrix3d k_pyy = (Matrix3d() << 0, 0, 0, 0, 1, 0, 0, 0, 0).finished();
const Matrix3d k_pxz = (Matrix3d() << 1, 0, 0, 0, 0, 0, 0, 0, 1).finished();
const Matrix3d k_sy = (Matrix3d() << 0, 0, 1, 0, 0, 0, -1, 0, 0).finished();

// Means over one revolution of R(psi)^T N R(psi) weighted by 1, cos and sin:
//   <R^T N R>        = P_yy N P_yy + (P_xz N P_xz + S_y^T N S_y) / 2
//   <cos R^T N R>    = (P_yy N P_xz + P_xz N P_yy) / 2
//   <sin R^T N R>    = (P_yy N S_y + S_y^T N P_yy) / 2
Matrix3d mean_rt_n_r(const Matrix3d& n) {
    return k_pyy * n * k_pyy + 0.5 * (k_pxz * n * k_pxz + k_sy.transpose() * n * k_sy);
}
Matrix3d mean_cos_rt_n_r(const Matrix3d& n) { return 0.5 * (k_pyy * n * k_pxz + k_pxz * n * k_pyy); }
Matrix3d mean_sin_rt_n_r(const Matrix3d& n) { return 0.5 * (k_pyy * n * k_sy + k_sy.transpose() * n * k_pyy); }

// Mean of phi_c(psi) R^T N R for the instance weights phi_1 = 1, phi_2 = cos,
// phi_3 = sin, and of phi_c'(psi) R^T N R (phi_2' = -sin, phi_3' = cos).
Matrix3d mean_weighted(int c, const Matrix3d& n) {
    if (c == 1) return mean_rt_n_r(n);
    if (c == 2) return mean_cos_rt_n_r(n);
    return mean_sin_rt_n_r(n);
}
Matrix3d mean_weight_rate(int c, const Matrix3d& n) {
    if (c == 1) return Matrix3d::Zero();
    if (c == 2) return -mean_sin_rt_n_r(n);
    return mean_cos_rt_n_r(n);
}
// Mean of phi_c(psi) R(psi): P_yy, P_xz / 2, S_y / 2.
Matrix3d mean_weighted_rotation(int c) {
    if (c == 1) return k_pyy;
    if (c == 2) return 0.5 * k_pxz;
    return 0.5 * k_sy;
}

// S_y (u, U) and P_xz (u, U) without matrix products: S_y v = (v_z, 0, -v_x),
// P_xz v = (v_x, 0, v_z).
field rotor_skew(const field& f) {
    field r;
    r.u = Vector3d(f.u(2), 0.0, -f.u(0));
    r.U.row(0) = f.U.row(2);
    r.U.row(1).setZero();
    r.U.row(2) = -f.U.row(0);
    return r;
}
field plane_part(const field& f) {
    field r = f;
    r.u(1) = 0.0;
    r.U.row(1).setZero();
    return r;
}

}  // namespace

const Eigen::Matrix3d& rotor_axis_projection() { return k_pyy; }
const Eigen::Matrix3d& rotor_plane_projection() { return k_pxz; }
const Eigen::Matrix3d& rotor_axis_skew() { return k_sy; }

section_stiffness_values make_section_stiffness(double e_modulus, double g_modulus, double area, double i_x,
                                                double i_y, double k_torsion, double k_x, double k_y) {
    section_stiffness_values s;
    s.k = {k_x * g_modulus * area, k_y * g_modulus * area, e_modulus * area,
           e_modulus * i_x,        e_modulus * i_y,        g_modulus * k_torsion};
    return s;
}

void potential_energy_mat(const section_stiffness_values& s, matrix6& k_s, matrix6& d0t_ks_d0, matrix6& ks_d0) {
    k_s.setZero();
    for (int a = 0; a < 6; ++a) k_s(a, a) = s.k[a];
    d0t_ks_d0.setZero();
    d0t_ks_d0(3, 3) = s.k[1];
    d0t_ks_d0(4, 4) = s.k[0];
    ks_d0.setZero();
    ks_d0(0, 4) = -s.k[0];
    ks_d0(1, 3) = s.k[1];
}

section_inertia_values make_section_inertia(double m, double x_cg, double y_cg, double ri_x, double ri_y,
                                            double mass_pitch) {
    section_inertia_values s;
    s.m = m;
    s.x_cg = x_cg;
    s.y_cg = y_cg;
    s.ri_x = ri_x;
    s.ri_y = ri_y;
    s.kappa = 0.5 * (ri_y * ri_y - ri_x * ri_x) * std::tan(2.0 * mass_pitch);
    assert(std::isfinite(s.kappa));
    return s;
}

double section_product(const section_inertia_values& s, const Vector3d& u, const Matrix3d& U, const Vector3d& v,
                       const Matrix3d& V) {
    const auto u1 = U.col(0), u2 = U.col(1), v1 = V.col(0), v2 = V.col(1);
    return s.m * u.dot(v) + s.m * s.x_cg * (u.dot(v1) + v.dot(u1)) + s.m * s.y_cg * (u.dot(v2) + v.dot(u2)) +
           s.m * s.ri_y * s.ri_y * u1.dot(v1) + s.m * s.ri_x * s.ri_x * u2.dot(v2) +
           s.m * s.kappa * (u1.dot(v2) + u2.dot(v1));
}

double sect_inertia_mat_ground_fixed_body(const point_kinematics& pk, const section_inertia_values& s, int kind_j,
                                          int kind_i) {
    field fj, fi;
    pair_fields(pk, kind_j, kind_i, fj, fi);
    return product(s, fi, fj);
}

Matrix3d point_mass_second_moments(const point_mass_values& c) {
    Matrix3d j;
    j << c.inertia[0], c.inertia[3], c.inertia[4], c.inertia[3], c.inertia[1], c.inertia[5], c.inertia[4],
        c.inertia[5], c.inertia[2];
    return 0.5 * j.trace() * Matrix3d::Identity() - j;
}

double mass_inertia_mat_ground_fixed_body(const point_kinematics& pk, const point_mass_values& c, int kind_j,
                                          int kind_i) {
    field fj, fi;
    pair_fields(pk, kind_j, kind_i, fj, fi);
    // Kinetic energy of the rigid mass: its centre moves with u + U o, and a
    // material point at rho from the centre adds U rho. With integral rho dm = 0
    // and the second moments S_ab = integral rho_a rho_b dm about the centre,
    //   integral (u + U(o + rho)).(v + V(o + rho)) dm
    //     = M (u + U o).(v + V o) + sum_ab S_ab (U e_a).(V e_b).
    // Both terms are symmetric in the two fields and, for a physical inertia
    // (S positive semi-definite), positive semi-definite.
    const double M = c.mass;
    const Vector3d& o = c.offset;
    const Matrix3d second_moments = point_mass_second_moments(c);
    const Vector3d centre_i = fi.u + fi.U * o, centre_j = fj.u + fj.U * o;
    return M * centre_i.dot(centre_j) + second_moments.cwiseProduct(fi.U.transpose() * fj.U).sum();
}

axisym_inertia_coefficients sect_inertia_mat_rotating_axissym_body(const point_kinematics& pk,
                                                                   const section_inertia_values& s, int kind_j,
                                                                   int kind_i) {
    axisym_inertia_coefficients out;
    if (kind_j > kind_i) return out;
    field fj, fi;
    pair_fields(pk, kind_j, kind_i, fj, fi);
    out.mass = product_without_cg(s, fi, fj);
    out.gyroscopic =
        2.0 * s.m * s.ri_x * s.ri_x * (fj.U.col(1).dot(fi.U.col(0)) - fj.U.col(0).dot(fi.U.col(1)));
    return out;
}

axisym_inertia_coefficients mass_inertia_mat_rotating_axissym_body(const point_kinematics& pk,
                                                                   const point_mass_values& c, int kind_j,
                                                                   int kind_i) {
    axisym_inertia_coefficients out;
    if (kind_j > kind_i) return out;
    field fj, fi;
    pair_fields(pk, kind_j, kind_i, fj, fi);
    const double ixx = c.inertia[0], izz = c.inertia[2];
    out.mass = c.mass * fi.u.dot(fj.u) +
               0.5 * izz * (fi.U.col(0).dot(fj.U.col(0)) + fi.U.col(1).dot(fj.U.col(1))) +
               (ixx - 0.5 * izz) * fi.U.col(2).dot(fj.U.col(2));
    out.gyroscopic = izz * (fj.U.col(1).dot(fi.U.col(0)) - fj.U.col(0).dot(fi.U.col(1)));
    return out;
}

// The means of the products of the ground-frame fields, written with the
// identities of mean_* above. With X = (r0, R0) the position field:
// carrier DOF k: F_k = (a_k, 0) + B_k R X, F_k' = B_k S_y R X;
// own DOF i of instance c: G_ic = phi_c T_s R Y_i,
// G_ic' = T_s (phi_c S_y R + phi_c' R) Y_i, Y_i = (d_i, D_i).
// S_y commutes with R, and the mean of S_y R and of (phi_c S_y + phi_c') R
// vanishes, so the translation parts drop out of every gyroscopic term.
void sect_inertia_mat_rotating_3bladed_body(const point_kinematics& pk, const section_inertia_values& s,
                                            double n_blades, int kind_j, int kind_i,
                                            rotor_inertia_coefficients& out) {
    out.a.setZero();
    out.b.setZero();
    out.c.setZero();
    if (kind_j > kind_i) return;
    const double nb = n_blades;
    const field x{pk.position(), pk.section_triad()};
    if (kind_j == 1 && kind_i == 1) {
        const Matrix3d bj = pk.carrier_orientation_j();
        const Matrix3d bi = pk.carrier_orientation_i();
        const field aj{pk.carrier_translation_j(), Matrix3d::Zero()};
        const field ai{pk.carrier_translation_i(), Matrix3d::Zero()};
        const field bj_x = times(bj * k_pyy, x);
        const field bi_x = times(bi * k_pyy, x);
        const field sx = times(k_sy, x);
        out.a(0, 0) = nb * (product(s, ai, aj) + product(s, ai, bj_x) + product(s, bi_x, aj) +
                            product(s, x, times(mean_rt_n_r(bi.transpose() * bj), x)));
        out.b(0, 0) = nb * (product(s, x, times(mean_rt_n_r(bj.transpose() * bi), sx)) -
                            product(s, x, times(mean_rt_n_r(bi.transpose() * bj), sx)));
        return;
    }
    if (kind_j == 1) {
        const Matrix3d ts = pk.substructure_triad();
        const Matrix3d bj = pk.carrier_orientation_j();
        const field aj{pk.carrier_translation_j(), Matrix3d::Zero()};
        const field yi{pk.position_derivative_i(), pk.triad_derivative_i()};
        const Matrix3d n = ts.transpose() * bj;  // T_s^T B_j
        const Matrix3d nt = n.transpose();       // B_j^T T_s
        const field sx = times(k_sy, x);
        for (int c = 1; c <= 3; ++c) {
            const Matrix3d psi = mean_weighted(c, n);
            out.a(0, c - 1) =
                nb * (product(s, times(ts * mean_weighted_rotation(c), yi), aj) + product(s, yi, times(psi, x)));
            const Matrix3d rate = mean_weighted(c, nt) * k_sy + mean_weight_rate(c, nt);
            out.b(0, c - 1) = nb * (product(s, x, times(rate, yi)) - product(s, yi, times(psi, sx)));
        }
        return;
    }
    const field yj{pk.position_derivative_j(), pk.triad_derivative_j()};
    const field yi{pk.position_derivative_i(), pk.triad_derivative_i()};
    const field z{pk.position_second_derivative(), pk.triad_second_derivative()};
    // S_y, P_xz act on each vector as component shuffles; P_yy = I - P_xz.
    const double ij = product(s, yi, yj);
    const double j_sy_i = product(s, yj, rotor_skew(yi));
    const double pxz_ij = product(s, plane_part(yi), yj);
    const double pyy_ij = ij - pxz_ij;
    const double pxz_xz = product(s, plane_part(x), z);
    out.a(0, 0) = nb * ij;
    out.a(1, 1) = out.a(2, 2) = 0.5 * nb * ij;
    out.b(0, 0) = 2.0 * nb * j_sy_i;
    out.b(1, 1) = out.b(2, 2) = nb * j_sy_i;
    out.b(1, 2) = nb * ij;
    out.c(0, 0) = -nb * (pxz_ij + pxz_xz);
    out.c(1, 1) = out.c(2, 2) = -nb * (pxz_ij + 0.5 * pyy_ij + 0.5 * pxz_xz);
    out.c(1, 2) = nb * j_sy_i;
}

double sect_inertia_force_rotating_3bladed_body(const point_kinematics& pk, const section_inertia_values& s) {
    const field x{pk.position(), pk.section_triad()};
    const field yi{pk.position_derivative_i(), pk.triad_derivative_i()};
    return product(s, times(k_pxz, x), yi);
}

}  // namespace computation

namespace computation {

Matrix3d blade_summed_frame(const Matrix3d& m, double n) {
    return n * k_pyy * m * k_pyy + 0.5 * n * (k_sy.transpose() * m * k_sy + k_pxz * m * k_pxz);
}
Matrix3d cosine_summed_frame(const Matrix3d& m) { return k_pyy * m * k_pxz + k_pxz * m * k_pyy; }
Matrix3d sine_summed_frame(const Matrix3d& m) { return k_pyy * m * k_sy + k_sy.transpose() * m * k_pyy; }

double sect_steady_aerodynamic_forces(const point_kinematics& pk, const Eigen::Vector3d& f, double m,
                                      double n_blades, int kind_j) {
    const Eigen::Vector3d a3 = pk.section_triad().col(2);
    const Eigen::Vector3d rho = pk.rotation_j();
    if (kind_j != 1) return own_steady_virtual_work(f, m, a3, pk.position_derivative_j(), rho);
    const Matrix3d t = pk.substructure_triad();
    const Matrix3d mbar = blade_summed_frame(t.transpose() * pk.carrier_orientation_j(), n_blades);
    const Eigen::Vector3d v = n_blades * k_pyy * (t.transpose() * pk.carrier_translation_j()) + mbar * pk.position();
    return carrier_steady_virtual_work(f, m, a3, v, rho, n_blades);
}

double carrier_steady_virtual_work(const Eigen::Vector3d& f, double m, const Eigen::Vector3d& a3,
                                   const Eigen::Vector3d& v, const Eigen::Vector3d& rho, double n_blades) {
    return f.dot(v) + m * n_blades * rho.dot(k_pyy * a3);
}

void sect_steadyforce_tk(const point_kinematics& pk, int kind_j, int kind_i, const Eigen::Vector3d& f,
                         double n_blades, Eigen::Matrix3d& out) {
    out.setZero();
    const double half = 0.5 * n_blades;
    if (kind_j == 1 && kind_i == 1) {
        const Matrix3d t = pk.substructure_triad();
        out(0, 0) = -n_blades * f.dot(k_pyy * (t.transpose() * pk.carrier_origin_second_derivative()));
        return;
    }
    if (kind_j == 1) {
        const Matrix3d mm = pk.substructure_triad().transpose() * pk.carrier_orientation_j();
        const Eigen::Vector3d d = pk.position_derivative_i();
        out(0, 0) = -f.dot(blade_summed_frame(mm, n_blades) * d);
        out(0, 1) = -half * f.dot(cosine_summed_frame(mm) * d);
        out(0, 2) = -half * f.dot(sine_summed_frame(mm) * d);
        return;
    }
    if (kind_i != 2) return;
    const double s = pk.position_second_derivative().dot(f);
    out(0, 0) = -n_blades * s;
    out(1, 1) = -half * s;
    out(2, 2) = -half * s;
}

void sect_aero_force(const point_kinematics& pk, int kind_j, const Eigen::Vector3d& x, const Eigen::Vector3d& y,
                     const Eigen::Vector3d& z, double n_blades, Eigen::Matrix3d& out) {
    out.setZero();
    const double half = 0.5 * n_blades;
    const auto a = pk.section_triad();
    const Eigen::Vector3d rho = pk.rotation_j();
    if (kind_j != 1) {
        const Eigen::Vector3d d = pk.position_derivative_j();
        const double s = x(0) * a.col(0).dot(d) + x(1) * a.col(1).dot(d) + x(2) * a.col(2).dot(rho);
        out(0, 0) = -n_blades * s;
        out(1, 1) = -half * s;
        out(2, 2) = -half * s;
        return;
    }
    const Matrix3d t = pk.substructure_triad();
    const Matrix3d mm = t.transpose() * pk.carrier_orientation_j();
    const Eigen::Vector3d tt = t.transpose() * pk.carrier_translation_j();
    const Eigen::Vector3d r = pk.position();
    const Eigen::Vector3d a3 = a.col(2);
    const auto weighted = [&](const Eigen::Vector3d& w) { return Eigen::Vector3d(w(0) * a.col(0) + w(1) * a.col(1)); };
    out(0, 0) = -(weighted(x).dot(n_blades * k_pyy * tt + blade_summed_frame(mm, n_blades) * r) +
                  x(2) * n_blades * rho.dot(k_pyy * a3));
    out(0, 1) = -half * (weighted(y).dot(k_pxz * tt + cosine_summed_frame(mm) * r) + y(2) * rho.dot(k_pxz * a3));
    out(0, 2) = -half * (weighted(z).dot(k_sy.transpose() * tt + sine_summed_frame(mm) * r) + z(2) * rho.dot(k_sy * a3));
}

void bearing_moment(const point_kinematics& pk, int kind_j, int kind_i, const Eigen::Vector3d& v, double n_blades,
                    Eigen::Matrix3d& out) {
    out.setZero();
    const double half = 0.5 * n_blades;
    const Eigen::Vector3d rho = pk.rotation_j();
    if (kind_j != 1) {
        const double s = rho.dot(v);
        out(0, 0) = n_blades * s;
        out(1, 1) = half * s;
        out(2, 2) = half * s;
        return;
    }
    if (kind_i == 1) {
        out(0, 0) = rho.dot(v);
        return;
    }
    const Eigen::Vector3d u = pk.substructure_triad().transpose() * rho;
    out(0, 0) = n_blades * u.dot(k_pyy * v);
    out(0, 1) = half * u.dot(k_pxz * v);
    out(0, 2) = half * u.dot(k_sy * v);
}

}  // namespace computation
