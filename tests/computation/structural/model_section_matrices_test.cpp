#include "computation/structural/model_section_matrices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

namespace computation {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

struct sample_field {
    Vector3d u;
    Matrix3d U;
};

Matrix3d skew(const Vector3d& w) {
    Matrix3d s;
    s << 0, -w(2), w(1), w(2), 0, -w(0), -w(1), w(0), 0;
    return s;
}

Matrix3d random_rotation(std::mt19937& rng) {
    std::normal_distribution<double> g;
    Eigen::Quaterniond q(g(rng), g(rng), g(rng), g(rng));
    return q.normalized().toRotationMatrix();
}

Vector3d random_vector(std::mt19937& rng, double scale = 1.0) {
    std::uniform_real_distribution<double> u(-scale, scale);
    return {u(rng), u(rng), u(rng)};
}

Matrix3d random_matrix(std::mt19937& rng, double scale = 1.0) {
    Matrix3d m;
    for (int c = 0; c < 3; ++c) m.col(c) = random_vector(rng, scale);
    return m;
}

// A thin section given as point masses in its plane (xi3 = 0): the
// integral of (u + U xi).(v + V xi) is their plain sum.
struct point_cloud {
    std::vector<double> mass;
    std::vector<Vector3d> xi;
    double integral(const sample_field& a, const sample_field& b) const {
        double sum = 0.0;
        for (std::size_t k = 0; k < mass.size(); ++k) sum += mass[k] * (a.u + a.U * xi[k]).dot(b.u + b.U * xi[k]);
        return sum;
    }
    // The section values that describe the cloud: radii about the section axes
    // and the mass pitch from tan(2 theta) = 2 J12 / (J11 - J22).
    section_inertia_values values() const {
        double m = 0, sx = 0, sy = 0, j11 = 0, j22 = 0, j12 = 0;
        for (std::size_t k = 0; k < mass.size(); ++k) {
            m += mass[k];
            sx += mass[k] * xi[k](0);
            sy += mass[k] * xi[k](1);
            j11 += mass[k] * xi[k](0) * xi[k](0);
            j22 += mass[k] * xi[k](1) * xi[k](1);
            j12 += mass[k] * xi[k](0) * xi[k](1);
        }
        const double theta = 0.5 * std::atan2(2 * j12, j11 - j22);
        return make_section_inertia(m, sx / m, sy / m, std::sqrt(j22 / m), std::sqrt(j11 / m), theta);
    }
};

point_cloud sample_cloud() {
    point_cloud c;
    c.mass = {120.0, 80.0, 45.0, 30.0, 60.0};
    c.xi = {Vector3d(0.3, 0.05, 0), Vector3d(-0.4, 0.1, 0), Vector3d(0.9, -0.12, 0), Vector3d(-1.1, -0.2, 0),
            Vector3d(0.1, 0.25, 0)};
    return c;
}

TEST(model_section_matrices_test, section_product_is_the_integral_over_the_section) {
    const point_cloud cloud = sample_cloud();
    const section_inertia_values s = cloud.values();
    ASSERT_NE(s.kappa, 0.0);
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20; ++trial) {
        const sample_field a{random_vector(rng), random_matrix(rng)};
        const sample_field b{random_vector(rng), random_matrix(rng)};
        const double expected = cloud.integral(a, b);
        // Sums of about ten terms of order 100: 1e-12 relative.
        EXPECT_NEAR(section_product(s, a.u, a.U, b.u, b.U), expected, 1e-12 * (1 + std::abs(expected)) * 100);
        EXPECT_NEAR(section_product(s, b.u, b.U, a.u, a.U), section_product(s, a.u, a.U, b.u, b.U), 1e-11);
    }
}

TEST(model_section_matrices_test, mass_pitch_zero_or_equal_radii_give_no_product_moment) {
    EXPECT_EQ(make_section_inertia(10, 0, 0, 0.3, 0.7, 0.0).kappa, 0.0);
    EXPECT_EQ(make_section_inertia(10, 0, 0, 0.5, 0.5, 0.4).kappa, 0.0);
    EXPECT_NEAR(make_section_inertia(10, 0, 0, 0.3, 0.7, 0.2).kappa, 0.5 * (0.49 - 0.09) * std::tan(0.4), 1e-15);
}

point_kinematics own_pair(std::mt19937& rng) {
    point_kinematics pk;
    pk.substructure_triad() = random_rotation(rng);
    pk.position() = random_vector(rng, 5.0);
    pk.section_triad() = random_rotation(rng);
    pk.position_derivative_j() = random_vector(rng);
    pk.position_derivative_i() = random_vector(rng);
    pk.triad_derivative_j() = skew(random_vector(rng)) * pk.section_triad();
    pk.triad_derivative_i() = skew(random_vector(rng)) * pk.section_triad();
    pk.position_second_derivative() = random_vector(rng);
    pk.triad_second_derivative() = random_matrix(rng);
    return pk;
}

// Carrier DOFs: the substructure frame T_s turns with B_k = T_s [w_k]x and its
// origin moves with a_k.
void set_carrier(point_kinematics& pk, std::mt19937& rng, bool j, bool i) {
    const Matrix3d ts = pk.substructure_triad();
    if (j) {
        pk.carrier_translation_j() = random_vector(rng);
        pk.carrier_orientation_j() = ts * skew(random_vector(rng));
        pk.position_derivative_j().setZero();
        pk.triad_derivative_j().setZero();
    }
    if (i) {
        pk.carrier_translation_i() = random_vector(rng);
        pk.carrier_orientation_i() = ts * skew(random_vector(rng));
        pk.position_derivative_i().setZero();
        pk.triad_derivative_i().setZero();
    }
}

TEST(model_section_matrices_test, ground_fixed_and_shaft_sections_agree_without_centre_of_gravity_offset) {
    std::mt19937 rng(5);
    const section_inertia_values s = make_section_inertia(350, 0, 0, 0.4, 0.6, 0.1);
    for (const auto& kinds : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 2}}) {
        point_kinematics pk = own_pair(rng);
        set_carrier(pk, rng, kinds.first == 1, kinds.second == 1);
        const double ground = sect_inertia_mat_ground_fixed_body(pk, s, kinds.first, kinds.second);
        const double shaft = sect_inertia_mat_rotating_axissym_body(pk, s, kinds.first, kinds.second).mass;
        EXPECT_NEAR(ground, shaft, 1e-10 * std::abs(ground));
    }
}

TEST(model_section_matrices_test, ground_fixed_fields_follow_the_pair_kinds) {
    std::mt19937 rng(8);
    const point_cloud cloud = sample_cloud();
    const section_inertia_values s = cloud.values();
    point_kinematics pk = own_pair(rng);
    // Own pair: the substructure-frame derivatives.
    const sample_field yj{pk.position_derivative_j(), pk.triad_derivative_j()};
    const sample_field yi{pk.position_derivative_i(), pk.triad_derivative_i()};
    EXPECT_NEAR(sect_inertia_mat_ground_fixed_body(pk, s, 2, 2), cloud.integral(yi, yj), 1e-9);
    // The ground-fixed routine takes (2, 1) as an own pair, the shaft's gives 0.
    EXPECT_NEAR(sect_inertia_mat_ground_fixed_body(pk, s, 2, 1), cloud.integral(yi, yj), 1e-9);
    const auto shaft = sect_inertia_mat_rotating_axissym_body(pk, s, 2, 1);
    EXPECT_EQ(shaft.mass, 0.0);
    EXPECT_EQ(shaft.gyroscopic, 0.0);
    // Mixed pair: carrier j in the ground frame, own i turned by T_s.
    set_carrier(pk, rng, true, false);
    const Matrix3d ts = pk.substructure_triad();
    const sample_field fj{pk.carrier_translation_j() + pk.carrier_orientation_j() * pk.position(),
                          pk.carrier_orientation_j() * pk.section_triad()};
    const sample_field fi{ts * yi.u, ts * yi.U};
    EXPECT_NEAR(sect_inertia_mat_ground_fixed_body(pk, s, 1, 2), cloud.integral(fi, fj), 1e-9);
}

// A rigid body of mass M whose centre lies at the offset o from the node, with
// second moments S = Q diag(s) Q^T about its centre, as six point masses M/6 at
// o +- sqrt(3 s_k / M) q_k; its inertia tensor J = tr(S) 1 - S.
struct rigid_mass {
    point_mass_values values;
    std::vector<Vector3d> points;
    double kinetic_product(const sample_field& a, const sample_field& b) const {
        double sum = 0.0;
        for (const Vector3d& p : points) sum += values.mass / 6.0 * (a.u + a.U * p).dot(b.u + b.U * p);
        return sum;
    }
};

rigid_mass random_rigid_mass(std::mt19937& rng) {
    std::uniform_real_distribution<double> mass(50.0, 5000.0), moment(0.0, 400.0);
    rigid_mass r;
    r.values.mass = mass(rng);
    r.values.offset = random_vector(rng, 3.0);
    const Matrix3d q = random_rotation(rng);
    const Vector3d s(moment(rng), moment(rng), moment(rng));
    const Matrix3d second = q * s.asDiagonal() * q.transpose();
    const Matrix3d j = second.trace() * Matrix3d::Identity() - second;
    r.values.inertia = {j(0, 0), j(1, 1), j(2, 2), j(0, 1), j(0, 2), j(1, 2)};
    for (int k = 0; k < 3; ++k) {
        const Vector3d d = std::sqrt(3.0 * s(k) / r.values.mass) * q.col(k);
        r.points.push_back(r.values.offset + d);
        r.points.push_back(r.values.offset - d);
    }
    return r;
}

point_kinematics own_fields(const sample_field& fj, const sample_field& fi) {
    point_kinematics pk;
    pk.position_derivative_j() = fj.u;
    pk.triad_derivative_j() = fj.U;
    pk.position_derivative_i() = fi.u;
    pk.triad_derivative_i() = fi.U;
    return pk;
}

TEST(model_section_matrices_test, concentrated_mass_coefficient_is_the_kinetic_energy_of_the_rigid_mass) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 25; ++trial) {
        const rigid_mass body = random_rigid_mass(rng);
        std::vector<sample_field> fields;
        for (int k = 0; k < 6; ++k) fields.push_back({random_vector(rng), random_matrix(rng)});
        Eigen::Matrix<double, 6, 6> gram;
        for (int j = 0; j < 6; ++j) {
            for (int i = 0; i < 6; ++i) {
                const double value = mass_inertia_mat_ground_fixed_body(own_fields(fields[j], fields[i]), body.values,
                                                                        2, 2);
                const double expected = body.kinetic_product(fields[i], fields[j]);
                // Sums of a dozen terms of up to M |o|^2 ~ 1e5: 1e-12 relative.
                EXPECT_NEAR(value, expected, 1e-12 * (1e5 + std::abs(expected)));
                gram(j, i) = value;
            }
        }
        // Symmetric in the pair to round-off and positive semi-definite.
        EXPECT_LT((gram - gram.transpose()).cwiseAbs().maxCoeff(), 1e-12 * gram.cwiseAbs().maxCoeff());
        const Eigen::VectorXd eig = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(gram).eigenvalues();
        EXPECT_GT(eig.minCoeff(), -1e-12 * eig.cwiseAbs().maxCoeff());
    }
}

TEST(model_section_matrices_test, concentrated_mass_with_offset_along_one_axis_and_no_products) {
    // Offset (0, 0, o_z), no products: M [u.v + o_z (u.V e3 + v.U e3) + o_z^2
    // (U e3).(V e3)] plus J_a (U e_a).(V e_a), J_a the second moments about
    // the centre from the principal inertia (Ixx, Iyy, Izz).
    std::mt19937 rng(21);
    const point_kinematics pk = own_pair(rng);
    const Matrix3d U = pk.triad_derivative_i(), V = pk.triad_derivative_j();
    const Vector3d u = pk.position_derivative_i(), v = pk.position_derivative_j();
    point_mass_values c;
    c.mass = 600.0;
    c.offset = Vector3d(0, 0, 0.8);
    c.inertia = {40.0, 55.0, 25.0, 0, 0, 0};
    const double j1 = 20.0, j2 = 5.0, j3 = 35.0;
    const double expected = 600.0 * (u.dot(v) + 0.8 * (u.dot(V.col(2)) + v.dot(U.col(2))) +
                                     0.64 * U.col(2).dot(V.col(2))) +
                            j1 * U.col(0).dot(V.col(0)) + j2 * U.col(1).dot(V.col(1)) + j3 * U.col(2).dot(V.col(2));
    EXPECT_NEAR(mass_inertia_mat_ground_fixed_body(pk, c, 2, 2), expected, 1e-10 * std::abs(expected));
    // Carrier pair: both fields in the ground frame, the same law.
    point_kinematics carrier = pk;
    set_carrier(carrier, rng, true, true);
    const sample_field fj{carrier.carrier_translation_j() + carrier.carrier_orientation_j() * carrier.position(),
                          carrier.carrier_orientation_j() * carrier.section_triad()};
    const sample_field fi{carrier.carrier_translation_i() + carrier.carrier_orientation_i() * carrier.position(),
                          carrier.carrier_orientation_i() * carrier.section_triad()};
    const double carried = mass_inertia_mat_ground_fixed_body(carrier, c, 1, 1);
    EXPECT_NEAR(carried, mass_inertia_mat_ground_fixed_body(own_fields(fj, fi), c, 2, 2),
                1e-12 * (1.0 + std::abs(carried)) * 1e3);
}

TEST(model_section_matrices_test, shaft_gyroscopic_coefficient_is_antisymmetric_in_the_pair) {
    std::mt19937 rng(4);
    const section_inertia_values s = make_section_inertia(200, 0, 0, 0.5, 0.5, 0);
    point_kinematics pk = own_pair(rng);
    EXPECT_EQ(sect_inertia_mat_rotating_axissym_body([&] {
                  point_kinematics same = pk;
                  same.triad_derivative_j() = pk.triad_derivative_i();
                  return same;
              }(), s, 2, 2).gyroscopic, 0.0);
    point_kinematics swapped = pk;
    swapped.triad_derivative_i() = pk.triad_derivative_j();
    swapped.triad_derivative_j() = pk.triad_derivative_i();
    EXPECT_NEAR(sect_inertia_mat_rotating_axissym_body(pk, s, 2, 2).gyroscopic,
                -sect_inertia_mat_rotating_axissym_body(swapped, s, 2, 2).gyroscopic, 1e-12);
    // A disc spinning about -z: rotations about x and y (U = [e_x]x, [e_y]x)
    // couple with the polar moment 2 m ri^2 = 100, sign of spin about -z.
    pk.triad_derivative_j() = skew(Vector3d::UnitX());
    pk.triad_derivative_i() = skew(Vector3d::UnitY());
    pk.section_triad().setIdentity();
    EXPECT_NEAR(sect_inertia_mat_rotating_axissym_body(pk, s, 2, 2).gyroscopic, -100.0, 1e-12);
    point_mass_values disc;
    disc.mass = 1.0;
    disc.inertia = {50, 50, 100, 0, 0, 0};
    EXPECT_NEAR(mass_inertia_mat_rotating_axissym_body(pk, disc, 2, 2).gyroscopic, -100.0, 1e-12);
}

// ---------------------------------------------------------------------------
// Rotor: closed-form means against sums over 360 azimuths of the fields of a
// blade at azimuth psi, written directly in the ground frame:
//   x = r_s + T_s R(psi) (r + A xi), R = P_yy + cos P_xz + sin S_y,
//   carrier DOF k: dx/dq_k = a_k + B_k R X, d2x/dpsi dq_k = B_k S_y R X,
//   own DOF of instance c: dx/dq = phi_c T_s R Y, d2x/dpsi dq = T_s (phi_c' R + phi_c S_y R) Y,
//   dx/dpsi = T_s S_y R X, d3x/dpsi dq dq' = T_s ((phi phi')' R + phi phi' S_y R) Z.
// A trigonometric polynomial of degree 4 has its exact mean in 360 samples.
// ---------------------------------------------------------------------------

struct rotor_sampler {
    const point_kinematics& pk;
    section_inertia_values s;
    double nb;

    static Matrix3d rotation(double psi) {
        return rotor_axis_projection() + std::cos(psi) * rotor_plane_projection() + std::sin(psi) * rotor_axis_skew();
    }
    static double phi(int c, double psi) { return c == 1 ? 1.0 : c == 2 ? std::cos(psi) : std::sin(psi); }
    static double dphi(int c, double psi) { return c == 1 ? 0.0 : c == 2 ? -std::sin(psi) : std::cos(psi); }

    double prod(const sample_field& a, const sample_field& b) const { return section_product(s, a.u, a.U, b.u, b.U); }

    sample_field turned(const Matrix3d& n, const Vector3d& u, const Matrix3d& U) const { return {n * u, n * U}; }

    // dx/dq and d2x/dpsi dq of DOF side (0 = j, 1 = i) of kind, instance c.
    void fields(int side, int kind, int c, double psi, sample_field& v, sample_field& dv) const {
        const Matrix3d r = rotation(psi);
        const Matrix3d ts = pk.substructure_triad();
        if (kind == 1) {
            const Vector3d a = side == 0 ? Vector3d(pk.carrier_translation_j()) : Vector3d(pk.carrier_translation_i());
            const Matrix3d b = side == 0 ? Matrix3d(pk.carrier_orientation_j()) : Matrix3d(pk.carrier_orientation_i());
            v = turned(b * r, pk.position(), pk.section_triad());
            v.u += a;
            dv = turned(b * rotor_axis_skew() * r, pk.position(), pk.section_triad());
        } else {
            const Vector3d d = side == 0 ? Vector3d(pk.position_derivative_j()) : Vector3d(pk.position_derivative_i());
            const Matrix3d D = side == 0 ? Matrix3d(pk.triad_derivative_j()) : Matrix3d(pk.triad_derivative_i());
            v = turned(phi(c, psi) * ts * r, d, D);
            dv = turned(ts * (dphi(c, psi) * r + phi(c, psi) * rotor_axis_skew() * r), d, D);
        }
    }

    // Nb times the means of the three arrays' integrands for instance c of j
    // and c' of i.
    void explicit_entry(int kind_j, int kind_i, int cj, int ci, double& a, double& b, double& c) const {
        a = b = c = 0.0;
        const int n = 360;
        for (int k = 0; k < n; ++k) {
            const double psi = 2.0 * M_PI * k / n;
            sample_field vj, dvj, vi, dvi;
            fields(0, kind_j, cj, psi, vj, dvj);
            fields(1, kind_i, ci, psi, vi, dvi);
            a += prod(vi, vj);
            b += prod(vj, dvi) - prod(vi, dvj);
            if (kind_j == 2 && kind_i == 2) {
                const Matrix3d r = rotation(psi);
                const Matrix3d ts = pk.substructure_triad();
                const sample_field dx = turned(ts * rotor_axis_skew() * r, pk.position(), pk.section_triad());
                const double w = phi(cj, psi) * phi(ci, psi);
                const double dw = dphi(cj, psi) * phi(ci, psi) + phi(cj, psi) * dphi(ci, psi);
                const sample_field dz = turned(ts * (dw * r + w * rotor_axis_skew() * r),
                                               pk.position_second_derivative(), pk.triad_second_derivative());
                c += -prod(dvj, dvi) - prod(dx, dz);
            }
        }
        a *= nb / n;
        b *= nb / n;
        c *= nb / n;
    }
};

TEST(model_section_matrices_test, rotor_carrier_and_mixed_pairs_are_the_revolution_means) {
    std::mt19937 rng(77);
    const section_inertia_values s = sample_cloud().values();
    for (int trial = 0; trial < 4; ++trial) {
        for (const auto& kinds : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}) {
            point_kinematics pk = own_pair(rng);
            set_carrier(pk, rng, true, kinds.second == 1);
            rotor_inertia_coefficients closed;
            sect_inertia_mat_rotating_3bladed_body(pk, s, 2.0, kinds.first, kinds.second, closed);
            const rotor_sampler sampler{pk, s, 2.0};
            for (int ci = 1; ci <= 3; ++ci) {
                if (kinds.second == 1 && ci > 1) break;
                double a, b, c;
                sampler.explicit_entry(kinds.first, kinds.second, 1, ci, a, b, c);
                const double scale = 1e-11 * (1.0 + closed.a.cwiseAbs().maxCoeff());
                EXPECT_NEAR(closed.a(0, ci - 1), a, scale) << "kinds " << kinds.first << kinds.second << " c " << ci;
                EXPECT_NEAR(closed.b(0, ci - 1), b, scale) << "kinds " << kinds.first << kinds.second << " c " << ci;
            }
            // Only the first row is set; no stiffness.
            EXPECT_TRUE(closed.a.bottomRows<2>().isZero(0.0));
            EXPECT_TRUE(closed.b.bottomRows<2>().isZero(0.0));
            EXPECT_TRUE(closed.c.isZero(0.0));
            if (kinds.second == 1) {
                EXPECT_EQ(closed.a(0, 1), 0.0);
                EXPECT_EQ(closed.b(0, 2), 0.0);
            }
        }
    }
}

TEST(model_section_matrices_test, rotor_own_pairs_are_the_revolution_means_of_every_instance_pair) {
    std::mt19937 rng(99);
    const section_inertia_values s = sample_cloud().values();
    for (int trial = 0; trial < 4; ++trial) {
        const point_kinematics pk = own_pair(rng);
        rotor_inertia_coefficients closed;
        sect_inertia_mat_rotating_3bladed_body(pk, s, 3.0, 2, 2, closed);
        const rotor_sampler sampler{pk, s, 3.0};
        const double scale = 1e-11 * (1.0 + closed.a.cwiseAbs().maxCoeff() + closed.c.cwiseAbs().maxCoeff());
        for (int cj = 1; cj <= 3; ++cj) {
            for (int ci = 1; ci <= 3; ++ci) {
                double a, b, c;
                sampler.explicit_entry(2, 2, cj, ci, a, b, c);
                if (cj == 3 && ci == 2) {
                    // Not set by the routine: the assembly forms it. The
                    // gyroscopic mean is -B(2,3), and so is the stiffness
                    // mean -C(2,3): antisymmetric, not symmetric.
                    EXPECT_NEAR(b, -closed.b(1, 2), scale);
                    EXPECT_NEAR(c, -closed.c(1, 2), scale);
                    EXPECT_EQ(closed.b(2, 1), 0.0);
                    EXPECT_EQ(closed.c(2, 1), 0.0);
                    continue;
                }
                EXPECT_NEAR(closed.a(cj - 1, ci - 1), a, scale) << cj << ci;
                EXPECT_NEAR(closed.b(cj - 1, ci - 1), b, scale) << cj << ci;
                EXPECT_NEAR(closed.c(cj - 1, ci - 1), c, scale) << cj << ci;
            }
        }
    }
}

TEST(model_section_matrices_test, rotor_diagonal_pair_and_reversed_kinds) {
    std::mt19937 rng(5);
    const section_inertia_values s = sample_cloud().values();
    point_kinematics pk = own_pair(rng);
    pk.position_derivative_j() = pk.position_derivative_i();
    pk.triad_derivative_j() = pk.triad_derivative_i();
    rotor_inertia_coefficients out;
    sect_inertia_mat_rotating_3bladed_body(pk, s, 3.0, 2, 2, out);
    EXPECT_NEAR(out.b(0, 0), 0.0, 1e-10);
    EXPECT_NEAR(out.b(1, 1), 0.0, 1e-10);
    EXPECT_NEAR(out.c(1, 2), 0.0, 1e-10);
    EXPECT_GT(out.a(0, 0), 0.0);
    out.a.setConstant(5.0);
    sect_inertia_mat_rotating_3bladed_body(pk, s, 3.0, 2, 1, out);
    EXPECT_TRUE(out.a.isZero(0.0) && out.b.isZero(0.0) && out.c.isZero(0.0));
}

TEST(model_section_matrices_test, rotor_inertia_force_is_the_centrifugal_work_and_vanishes_on_the_axis) {
    std::mt19937 rng(6);
    const point_cloud cloud = sample_cloud();
    const section_inertia_values s = cloud.values();
    const point_kinematics pk = own_pair(rng);
    // Centrifugal acceleration at unit speed P_xz x of each material point,
    // times its virtual displacement d + D xi.
    double expected = 0.0;
    for (std::size_t k = 0; k < cloud.mass.size(); ++k) {
        const Vector3d x = pk.position() + pk.section_triad() * cloud.xi[k];
        expected += cloud.mass[k] * (rotor_plane_projection() * x)
                                        .dot(pk.position_derivative_i() + pk.triad_derivative_i() * cloud.xi[k]);
    }
    EXPECT_NEAR(sect_inertia_force_rotating_3bladed_body(pk, s), expected, 1e-10 * (1 + std::abs(expected)));
    // Reference point and centre of gravity on the rotor axis, no radii.
    point_kinematics axis = pk;
    axis.position() = Vector3d(0, 3.0, 0);
    const section_inertia_values point = make_section_inertia(50, 0, 0, 0, 0, 0);
    EXPECT_EQ(sect_inertia_force_rotating_3bladed_body(axis, point), 0.0);
}

// Steady aerodynamic section loads. The rotor's blades sit at azimuths
// psi0 + 2 pi b / 3 about the rotor axis y: blade b's point is T R_b r, its
// force T R_b f, its moment axis T R_b a3.
Matrix3d azimuth_rotation(double psi) {
    return rotor_axis_projection() + std::cos(psi) * rotor_plane_projection() + std::sin(psi) * rotor_axis_skew();
}

struct steady_section {
    point_kinematics pk;
    Vector3d f;
    double m = 0.0;
};

steady_section random_steady_section(std::mt19937& rng) {
    steady_section s;
    s.pk.substructure_triad() = random_rotation(rng);
    s.pk.position() = random_vector(rng, 3.0);
    s.pk.section_triad() = random_rotation(rng);
    s.pk.rotation_j() = random_vector(rng);
    s.pk.carrier_translation_j() = random_vector(rng);
    s.pk.carrier_orientation_j() = s.pk.substructure_triad() * random_matrix(rng);
    s.pk.position_derivative_j() = random_vector(rng);
    s.pk.position_derivative_i() = random_vector(rng);
    s.pk.carrier_origin_second_derivative() = random_vector(rng);
    s.pk.position_second_derivative() = random_vector(rng);
    s.f = random_vector(rng, 100.0);
    s.m = 40.0;
    return s;
}

// The carrier form is the virtual work of the three blades' loads summed
// over their azimuths; the own form that of one blade.
TEST(sect_steady_aerodynamic_forces, carrier_form_sums_the_blades_over_the_azimuth) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 5; ++trial) {
        const steady_section s = random_steady_section(rng);
        const Matrix3d t = s.pk.substructure_triad();
        const Vector3d rho_ground = t * s.pk.rotation_j();
        double sum = 0.0;
        const double psi0 = 0.3 * trial;
        for (int b = 0; b < 3; ++b) {
            const Matrix3d rb = azimuth_rotation(psi0 + 2.0 * std::numbers::pi * b / 3.0);
            const Vector3d force = t * rb * s.f;
            const Vector3d motion = s.pk.carrier_translation_j() + s.pk.carrier_orientation_j() * rb * s.pk.position();
            sum += force.dot(motion) + s.m * (t * rb * s.pk.section_triad().col(2)).dot(rho_ground);
        }
        EXPECT_NEAR(sect_steady_aerodynamic_forces(s.pk, s.f, s.m, 3.0, 1), sum, 1e-10 * std::abs(sum));
        EXPECT_NEAR(sect_steady_aerodynamic_forces(s.pk, s.f, s.m, 2.0, 1), sum * 2.0 / 3.0, 1e-10 * std::abs(sum));
        const double own = s.f.dot(s.pk.position_derivative_j()) + s.m * s.pk.section_triad().col(2).dot(s.pk.rotation_j());
        EXPECT_NEAR(sect_steady_aerodynamic_forces(s.pk, s.f, s.m, 3.0, 2), own, 1e-12 * std::abs(own));
    }
    // A DOF that only translates the section: the moment does no work.
    steady_section s = random_steady_section(rng);
    s.pk.rotation_j().setZero();
    for (int kind : {1, 2}) {
        EXPECT_EQ(sect_steady_aerodynamic_forces(s.pk, s.f, s.m, 3.0, kind),
                  sect_steady_aerodynamic_forces(s.pk, s.f, 0.0, 3.0, kind));
    }
}

// Minus the derivative of the generalised force of DOF j along DOF i at
// frozen load, by central differences: a carrier pair moves the rotor
// origin by e (frame held), an own DOF i moves the point by d_i (and the own
// DOF j's motion by z).
TEST(sect_steadyforce_tk, is_minus_the_derivative_of_the_section_force) {
    std::mt19937 rng(12);
    const double h = 1e-4;
    for (int trial = 0; trial < 4; ++trial) {
        const steady_section s = random_steady_section(rng);
        const auto g = [&](const point_kinematics& pk, int kind) { return sect_steady_aerodynamic_forces(pk, s.f, 0.0, 3.0, kind); };
        Matrix3d o = Matrix3d::Constant(7.0);  // old values must not survive
        point_kinematics plus = s.pk, minus = s.pk;
        plus.carrier_translation_j() += h * s.pk.carrier_origin_second_derivative();
        minus.carrier_translation_j() -= h * s.pk.carrier_origin_second_derivative();
        sect_steadyforce_tk(s.pk, 1, 1, s.f, 3.0, o);
        EXPECT_NEAR(o(0, 0), -(g(plus, 1) - g(minus, 1)) / (2 * h), 1e-7 * s.f.norm());
        EXPECT_EQ((o.array() != 0.0).count(), o(0, 0) != 0.0 ? 1 : 0);

        plus = s.pk;
        minus = s.pk;
        plus.position() += h * s.pk.position_derivative_i();
        minus.position() -= h * s.pk.position_derivative_i();
        sect_steadyforce_tk(s.pk, 1, 2, s.f, 3.0, o);
        EXPECT_NEAR(o(0, 0), -(g(plus, 1) - g(minus, 1)) / (2 * h), 1e-6 * s.f.norm());
        {
            // The blade count enters the carrier sum as it enters the force.
            Matrix3d o2;
            sect_steadyforce_tk(s.pk, 1, 2, s.f, 2.0, o2);
            const double d2 = -(sect_steady_aerodynamic_forces(plus, s.f, 0.0, 2.0, 1) -
                                sect_steady_aerodynamic_forces(minus, s.f, 0.0, 2.0, 1)) / (2 * h);
            EXPECT_NEAR(o2(0, 0), d2, 1e-6 * s.f.norm());
            EXPECT_NEAR(o2(0, 1), o(0, 1) * 2.0 / 3.0, 1e-12 * s.f.norm());
        }
        // Cosine and sine columns: three times the means over a revolution
        // of a blade's term weighted with cos and sin of its azimuth (by a
        // rule of 64 azimuths, exact for these trigonometric polynomials).
        const Matrix3d t = s.pk.substructure_triad();
        const Matrix3d mm = t.transpose() * s.pk.carrier_orientation_j();
        double c = 0.0, sn = 0.0;
        for (int b = 0; b < 64; ++b) {
            const double psi = 2.0 * std::numbers::pi * b / 64.0;
            const Matrix3d rb = azimuth_rotation(psi);
            const double term = s.f.dot(rb.transpose() * mm * rb * s.pk.position_derivative_i());
            c += 3.0 / 64.0 * std::cos(psi) * term;
            sn += 3.0 / 64.0 * std::sin(psi) * term;
        }
        EXPECT_NEAR(o(0, 1), -c, 1e-10 * s.f.norm());
        EXPECT_NEAR(o(0, 2), -sn, 1e-10 * s.f.norm());
        EXPECT_EQ(o.bottomRows<2>(), (Eigen::Matrix<double, 2, 3>::Zero()));

        plus = s.pk;
        minus = s.pk;
        plus.position_derivative_j() += h * s.pk.position_second_derivative();
        minus.position_derivative_j() -= h * s.pk.position_second_derivative();
        sect_steadyforce_tk(s.pk, 2, 2, s.f, 2.0, o);
        const double own = -(g(plus, 2) - g(minus, 2)) / (2 * h);
        // The own form is one blade's: the instances carry Nb and Nb / 2.
        EXPECT_NEAR(o(0, 0), 2.0 * own, 1e-7 * s.f.norm());
        EXPECT_NEAR(o(1, 1), 1.0 * own, 1e-7 * s.f.norm());
        EXPECT_EQ(o(2, 2), o(1, 1));
        EXPECT_EQ(o(0, 1), 0.0);

        sect_steadyforce_tk(s.pk, 2, 1, s.f, 3.0, o);
        EXPECT_EQ(o, Matrix3d::Zero());
    }
}

// The in-plane force of a carrier pair's rotor motion cancels over the
// blades: a force with an in-plane part gives the same stiffness as its
// axial part alone, and the form that counts every blade's full force
// (-3 f.(T^T e)) does not match the derivative.
TEST(sect_steadyforce_tk, carrier_pair_sees_only_the_axial_force) {
    std::mt19937 rng(21);
    const double h = 1e-4;
    for (int trial = 0; trial < 4; ++trial) {
        steady_section s = random_steady_section(rng);
        const Vector3d e = s.pk.carrier_origin_second_derivative();
        const Vector3d te = s.pk.substructure_triad().transpose() * e;
        Matrix3d o, axial;
        sect_steadyforce_tk(s.pk, 1, 1, s.f, 3.0, o);
        sect_steadyforce_tk(s.pk, 1, 1, Vector3d(0, s.f.y(), 0), 3.0, axial);
        EXPECT_NEAR(o(0, 0), axial(0, 0), 1e-12 * s.f.norm());
        point_kinematics plus = s.pk, minus = s.pk;
        plus.carrier_translation_j() += h * e;
        minus.carrier_translation_j() -= h * e;
        const double derivative = -(sect_steady_aerodynamic_forces(plus, s.f, s.m, 3.0, 1) -
                                    sect_steady_aerodynamic_forces(minus, s.f, s.m, 3.0, 1)) / (2 * h);
        EXPECT_NEAR(o(0, 0), derivative, 1e-7 * s.f.norm());
        const double every_blade = -3.0 * s.f.dot(te);
        EXPECT_GT(std::abs(every_blade - derivative), 1e-3 * s.f.norm() * te.norm());
    }
}

// The closed forms are the sums over the azimuth: Mbar(n) n times the mean
// of R^T M R, M_c and M_s twice the means weighted with cos and sin (a rule
// of 360 equal steps is exact for these trigonometric polynomials).
TEST(blade_summed_frames, are_the_means_over_a_revolution) {
    std::mt19937 rng(22);
    for (int trial = 0; trial < 3; ++trial) {
        const Matrix3d m = random_matrix(rng, 2.0);
        Matrix3d mean = Matrix3d::Zero(), cos_mean = Matrix3d::Zero(), sin_mean = Matrix3d::Zero();
        for (int k = 0; k < 360; ++k) {
            const double psi = 2.0 * std::numbers::pi * k / 360.0;
            const Matrix3d rmr = azimuth_rotation(psi).transpose() * m * azimuth_rotation(psi);
            mean += rmr / 360.0;
            cos_mean += std::cos(psi) * rmr / 360.0;
            sin_mean += std::sin(psi) * rmr / 360.0;
        }
        for (double n : {3.0, 2.0, 1.0}) {
            EXPECT_LT((blade_summed_frame(m, n) - n * mean).norm(), 1e-13 * m.norm()) << n;
        }
        EXPECT_LT((cosine_summed_frame(m) - 2.0 * cos_mean).norm(), 1e-13 * m.norm());
        EXPECT_LT((sine_summed_frame(m) - 2.0 * sin_mean).norm(), 1e-13 * m.norm());
    }
}

// A unit load of each instance, spread over the blades with the weights 1,
// cos and sin of their azimuths, does minus the virtual work of the
// generalised force: for a carrier DOF the collective column is minus the
// steady generalised force of the same load, for an own DOF minus Nb times
// it; the cosine and sine columns are the weighted azimuth sums.
TEST(sect_aero_force, is_minus_the_work_of_the_weighted_blade_loads) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 4; ++trial) {
        const steady_section s = random_steady_section(rng);
        const Vector3d x = random_vector(rng, 2.0), y = random_vector(rng, 2.0), z = random_vector(rng, 2.0);
        const Matrix3d a = s.pk.section_triad();
        const auto force_of = [&](const Vector3d& w) { return Vector3d(w(0) * a.col(0) + w(1) * a.col(1)); };
        for (double nb : {3.0, 2.0}) {
            Matrix3d o = Matrix3d::Constant(7.0);
            sect_aero_force(s.pk, 1, x, y, z, nb, o);
            const double g = sect_steady_aerodynamic_forces(s.pk, force_of(x), x(2), nb, 1);
            EXPECT_NEAR(o(0, 0), -g, 1e-12 * (1.0 + std::abs(g)));
            // Nb times the weighted means over a revolution, in the ground
            // frame (360 azimuths: exact for these trigonometric polynomials).
            const Matrix3d t = s.pk.substructure_triad();
            const Vector3d rho_ground = t * s.pk.rotation_j();
            double c = 0.0, sn = 0.0;
            for (int k = 0; k < 360; ++k) {
                const double psi = 2.0 * std::numbers::pi * k / 360.0;
                const Matrix3d rb = azimuth_rotation(psi);
                const Vector3d motion = s.pk.carrier_translation_j() + s.pk.carrier_orientation_j() * rb * s.pk.position();
                const auto work = [&](const Vector3d& w) {
                    return (t * rb * force_of(w)).dot(motion) + w(2) * (t * rb * a.col(2)).dot(rho_ground);
                };
                c += nb / 360.0 * std::cos(psi) * work(y);
                sn += nb / 360.0 * std::sin(psi) * work(z);
            }
            EXPECT_NEAR(o(0, 1), -c, 1e-11 * (1.0 + std::abs(c)));
            EXPECT_NEAR(o(0, 2), -sn, 1e-11 * (1.0 + std::abs(sn)));
            EXPECT_EQ(o.bottomRows<2>(), (Eigen::Matrix<double, 2, 3>::Zero()));

            o.setConstant(7.0);
            sect_aero_force(s.pk, 2, x, y, z, nb, o);
            const double own = sect_steady_aerodynamic_forces(s.pk, force_of(x), x(2), nb, 2);
            EXPECT_NEAR(o(0, 0), -nb * own, 1e-12 * (1.0 + std::abs(own)));
            EXPECT_NEAR(o(1, 1), -0.5 * nb * own, 1e-12 * (1.0 + std::abs(own)));
            EXPECT_EQ(o(2, 2), o(1, 1));
            EXPECT_EQ(o(0, 1), 0.0);
            EXPECT_EQ(o(1, 0), 0.0);
        }
    }
    // Moment terms: with a3 along the rotor axis the cosine and sine columns
    // get none, with a3 in the rotor plane the collective column gets none.
    steady_section s = random_steady_section(rng);
    s.pk.carrier_translation_j().setZero();
    s.pk.carrier_orientation_j().setZero();
    const Vector3d moment_only(0, 0, 1);
    Matrix3d o;
    s.pk.section_triad() = (Matrix3d() << 1, 0, 0, 0, 0, 1, 0, -1, 0).finished();  // a3 = e_y
    sect_aero_force(s.pk, 1, moment_only, moment_only, moment_only, 3.0, o);
    EXPECT_NE(o(0, 0), 0.0);
    EXPECT_EQ(o(0, 1), 0.0);
    EXPECT_EQ(o(0, 2), 0.0);
    s.pk.section_triad().setIdentity();  // a3 = e_z
    sect_aero_force(s.pk, 1, moment_only, moment_only, moment_only, 3.0, o);
    EXPECT_EQ(o(0, 0), 0.0);
    EXPECT_NE(o(0, 1), 0.0);
}

// A moment vector of each blade, weighted with 1, cos and sin of the
// azimuth, against the carrier's rotation: the azimuth sums; against an
// own DOF the blade's work with the instance weights Nb, Nb / 2.
TEST(bearing_moment, is_the_work_of_the_blade_moments) {
    std::mt19937 rng(24);
    for (int trial = 0; trial < 3; ++trial) {
        const steady_section s = random_steady_section(rng);
        const Vector3d v = random_vector(rng, 5.0);
        const Vector3d rho = s.pk.rotation_j();
        Matrix3d o = Matrix3d::Constant(7.0);
        bearing_moment(s.pk, 2, 2, v, 3.0, o);
        EXPECT_NEAR(o(0, 0), 3.0 * rho.dot(v), 1e-14 * 10.0);
        EXPECT_NEAR(o(1, 1), 1.5 * rho.dot(v), 1e-14 * 10.0);
        EXPECT_EQ(o(2, 2), o(1, 1));
        EXPECT_EQ(o(0, 1), 0.0);
        o.setConstant(7.0);
        bearing_moment(s.pk, 1, 1, v, 3.0, o);
        EXPECT_EQ(o(0, 0), rho.dot(v));
        EXPECT_EQ(o(1, 1), 0.0);
        bearing_moment(s.pk, 1, 2, v, 3.0, o);
        const Matrix3d t = s.pk.substructure_triad();
        double sums[3] = {0, 0, 0};
        for (int b = 0; b < 3; ++b) {
            const double psi = 1.1 + 2.0 * std::numbers::pi * b / 3.0;
            const double work = (t * azimuth_rotation(psi) * v).dot(rho);
            sums[0] += work;
            sums[1] += std::cos(psi) * work;
            sums[2] += std::sin(psi) * work;
        }
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(o(0, c), sums[c], 1e-12 * 10.0 * v.norm()) << c;
        EXPECT_EQ(o.bottomRows<2>(), (Eigen::Matrix<double, 2, 3>::Zero()));
    }
}

}  // namespace
}  // namespace computation
