#pragma once
// Section matrices of the linear structural model: the section stiffness of the
// potential energy and the kinetic-energy coefficients of one integration point
// (a beam section or a concentrated mass) for one pair of degrees of freedom.
//
// DOF kinds: 1 = a DOF of a substructure that carries this one (it moves the
// substructure frame; the carrier slots of point_kinematics are set), 2 = an
// own DOF of the substructure (the derivative slots are set). Pairs are visited
// with j <= i, carrier DOFs numbered first, so kind_j <= kind_i.
//
// A field (u, U) is the velocity u + U xi, per unit DOF rate, of the material
// point with section coordinates xi = (xi1, xi2, xi3). The section product
//   <u, U | v, V> = m u.v + m x_cg (u.V e1 + v.U e1) + m y_cg (u.V e2 + v.U e2)
//                 + m ri_y^2 (U e1).(V e1) + m ri_x^2 (U e2).(V e2)
//                 + m kappa [(U e1).(V e2) + (U e2).(V e1)]
// is the integral of (u + U xi).(v + V xi) over a thin section whose mass
// moments about the reference point are m, m (x_cg, y_cg), and the second
// moments m ri_y^2 (xi1^2), m ri_x^2 (xi2^2), m kappa (xi1 xi2) with
// kappa = (ri_y^2 - ri_x^2) tan(2 theta) / 2, theta the mass pitch. The radii
// are taken about the section axes; the pitch only adds the product moment.
#include <array>

#include <Eigen/Core>

#include "computation/structural/model_shape_functions.hpp"
#include "computation/structural/point_kinematics.hpp"

namespace computation {

// ---------------------------------------------------------------------------
// Section stiffness
// ---------------------------------------------------------------------------

// Diagonal of K_s = diag(kx G A, ky G A, E A, E Ix, E Iy, G K) for the section
// strains (gamma_x, gamma_y, eps_z, kappa_x, kappa_y, tau).
struct section_stiffness_values {
    std::array<double, 6> k{};
};

section_stiffness_values make_section_stiffness(double e_modulus, double g_modulus, double area, double i_x,
                                                double i_y, double k_torsion, double k_x, double k_y);

// The three section matrices of the potential energy: K_s; D0^T K_s D0 =
// diag(0, 0, 0, ky G A, kx G A, 0); K_s D0 with (1,5) = -kx G A and
// (2,4) = ky G A. D0 couples the strains to the deflection: strain = u' + D0 u,
// D0(1,5) = -1, D0(2,4) = +1 (gamma_x = ux' - thy, gamma_y = uy' + thx).
void potential_energy_mat(const section_stiffness_values& s, matrix6& k_s, matrix6& d0t_ks_d0, matrix6& ks_d0);

// ---------------------------------------------------------------------------
// Section inertia
// ---------------------------------------------------------------------------

// The mass moments of a section that the section product reads.
struct section_inertia_values {
    double m = 0.0;      // kg/m
    double x_cg = 0.0;   // m, section coordinates
    double y_cg = 0.0;
    double ri_x = 0.0;   // radius of inertia about the section x axis [m]
    double ri_y = 0.0;   // about the section y axis [m]
    double kappa = 0.0;  // (ri_y^2 - ri_x^2) tan(2 theta) / 2 [m^2]
};

// Forms kappa from the mass pitch [rad]. A pitch of +-pi/4 with ri_x != ri_y
// makes tan(2 theta) unbounded; the value must stay finite (asserted).
section_inertia_values make_section_inertia(double m, double x_cg, double y_cg, double ri_x, double ri_y,
                                            double mass_pitch);

// The section product of two fields.
double section_product(const section_inertia_values& s, const Eigen::Vector3d& u, const Eigen::Matrix3d& U,
                       const Eigen::Vector3d& v, const Eigen::Matrix3d& V);

// A concentrated mass: offset o from its node in element coordinates [m], mass
// M [kg], inertia tensor entries J11, J22, J33, J12, J13, J23 in element
// coordinates [kg m^2] (off the diagonal the products of inertia negated).
struct point_mass_values {
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
    double mass = 0.0;
    std::array<double, 6> inertia{};
};

// Ground-fixed substructure: mass coefficient of a section, <u_i | u_j>.
double sect_inertia_mat_ground_fixed_body(const point_kinematics& pk, const section_inertia_values& s, int kind_j,
                                          int kind_i);
// Second moments S_ab = integral rho_a rho_b dm of a concentrated mass about
// its centre: S = tr(J)/2 1 - J, J the inertia tensor as the translation
// turns it into the element frame. Positive semi-definite for a physical
// inertia.
Eigen::Matrix3d point_mass_second_moments(const point_mass_values& c);

// Ground-fixed substructure: mass coefficient of a concentrated mass, the
// kinetic-energy product of the two fields over the rigid mass (its centre at
// the offset, its inertia tensor about the centre, products included). The
// coefficient is symmetric in the pair and positive semi-definite.
double mass_inertia_mat_ground_fixed_body(const point_kinematics& pk, const point_mass_values& c, int kind_j,
                                          int kind_i);

// Mass coefficient and gyroscopic coefficient per unit rotor speed.
struct axisym_inertia_coefficients {
    double mass = 0.0;
    double gyroscopic = 0.0;
};

// Shaft section: the mass coefficient without the centre-of-gravity terms; the
// gyroscopic coefficient 2 m ri_x^2 [(U_j e2).(U_i e1) - (U_j e1).(U_i e2)]
// is that of a section spinning about -e3 (the downwind direction: the shaft's
// z axis points upwind). Zero for kind_j > kind_i.
axisym_inertia_coefficients sect_inertia_mat_rotating_axissym_body(const point_kinematics& pk,
                                                                   const section_inertia_values& s, int kind_j,
                                                                   int kind_i);
// Concentrated mass on the shaft (on the axis, Ixx = Iyy, no products).
axisym_inertia_coefficients mass_inertia_mat_rotating_axissym_body(const point_kinematics& pk,
                                                                   const point_mass_values& c, int kind_j,
                                                                   int kind_i);

// Rotor section, for all combinations of the multi-blade instances (1
// collective, 2 cosine, 3 sine; entry (c, c') = instance c of DOF j and c' of
// DOF i): mass a, gyroscopic b per unit rotor speed, stiffness c per unit
// rotor speed squared, each Nb times the mean over one revolution about the
// rotor axis y of the rotor frame. All 27 entries are written; own pairs set no
// (3,2) entry (the assembly mirrors it) and never couple the collective
// instance with the cosine and sine ones.
struct rotor_inertia_coefficients {
    Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d b = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d c = Eigen::Matrix3d::Zero();
};
void sect_inertia_mat_rotating_3bladed_body(const point_kinematics& pk, const section_inertia_values& s,
                                            double n_blades, int kind_j, int kind_i,
                                            rotor_inertia_coefficients& out);

// Steady centrifugal force per unit rotor speed squared on the own DOF i of one
// blade: <P_xz X | Y_i>, X = (r0, R0), Y_i = (dr0/dq_i, dR0/dq_i).
double sect_inertia_force_rotating_3bladed_body(const point_kinematics& pk, const section_inertia_values& s);

// ---------------------------------------------------------------------------
// Steady aerodynamic section loads
// ---------------------------------------------------------------------------
//
// A section's steady load is the force f (rotor frame, per unit span) at the
// point r (positions 10-12) and the pitching moment m about the section's third
// axis a3 (positions 19-21). Carrier DOFs move the rotor frame T (positions
// 1-9) and its origin; the load of all Nb blades, spread evenly over the
// azimuth, is then summed in closed form: with M = T^T B_j,
//   Mbar(n) = n P_yy M P_yy + n/2 (S_y^T M S_y + P_xz M P_xz)
// is n times the mean of R(psi)^T M R(psi) over a revolution.

// Generalised force of the section load for DOF j:
//   kind_j 1 (carrier): f.(Nb P_yy T^T t_j + Mbar(Nb) r) + m Nb (rho . P_yy a3),
//   kind_j 2 (own):     f.d_j + m (a3 . rho),
// t_j (25-27), B_j (31-39), d_j (49-51), rho the section's rotation per unit
// DOF j (22-24). The own-DOF form is that of one blade.
double sect_steady_aerodynamic_forces(const point_kinematics& pk, const Eigen::Vector3d& f, double m,
                                      double n_blades, int kind_j);
// Its two forms from the motion of the section: the own-DOF form f.d + m (a3 . rho), and the carrier form
// f.v + m Nb (rho . P_yy a3) with v the summed motion Nb P_yy T^T t_j + Mbar(Nb) r of the point. Loops over
// many DOFs of one section call these with what stays the same formed once.
inline double own_steady_virtual_work(const Eigen::Vector3d& f, double m, const Eigen::Vector3d& a3,
                                      const Eigen::Vector3d& d, const Eigen::Vector3d& rho) {
    return f.dot(d) + m * a3.dot(rho);
}
double carrier_steady_virtual_work(const Eigen::Vector3d& f, double m, const Eigen::Vector3d& a3,
                                   const Eigen::Vector3d& v, const Eigen::Vector3d& rho, double n_blades);

// Stiffness of the steady section force for the DOF pair (j, i) at frozen
// force: minus the derivative of the generalised force of DOF j with respect
// to DOF i. Entry (c, c') couples instance c of j with instance c' of i (1
// collective, 2 cosine, 3 sine); all nine entries are written.
//   (1, 1): O(1,1) = -Nb f.(P_yy T^T e), e (73-75) the second derivative of
//           the rotor origin for the carrier pair: a carrier DOF moves the
//           whole rotor, and the in-plane forces of the blades cancel.
//   (1, 2): O(1,1) = -f.(Mbar(Nb) d_i), O(1,2) = -Nb/2 f.(M_c d_i),
//           O(1,3) = -Nb/2 f.(M_s d_i), d_i (52-54).
//   (2, 2): s = z.f, z (85-87) the pair's second derivative of r:
//           O(1,1) = -Nb s, O(2,2) = O(3,3) = -Nb/2 s.
//   (2, 1): zero.
void sect_steadyforce_tk(const point_kinematics& pk, int kind_j, int kind_i, const Eigen::Vector3d& f,
                         double n_blades, Eigen::Matrix3d& out);

// Closed forms of the blade sums of M = T^T B_j (n times the means over a
// revolution of R^T M R, and twice the means weighted with cos and sin):
//   Mbar(n) = n P_yy M P_yy + n/2 (S_y^T M S_y + P_xz M P_xz),
//   M_c = P_yy M P_xz + P_xz M P_yy,  M_s = P_yy M S_y + S_y^T M P_yy.
Eigen::Matrix3d blade_summed_frame(const Eigen::Matrix3d& m, double n);
Eigen::Matrix3d cosine_summed_frame(const Eigen::Matrix3d& m);
Eigen::Matrix3d sine_summed_frame(const Eigen::Matrix3d& m);

// One 3 x 3 block of the force transformation: minus the generalised forces
// on the instances of DOF j of a unit load with the component weights x
// (collective column), y (cosine), z (sine); element 1 weights the force
// along a1, element 2 along a2, element 3 the moment about a3. With
// xh = x1 a1 + x2 a2 (yh, zh likewise):
//   kind_j 1 (carrier; the loads of all blades, weighted with 1, cos, sin of
//   their azimuths):
//     O(1,1) = -[xh.(Nb P_yy T^T t_j + Mbar(Nb) r) + x3 Nb (rho . P_yy a3)],
//     O(1,2) = -Nb/2 [yh.(P_xz T^T t_j + M_c r) + y3 (rho . P_xz a3)],
//     O(1,3) = -Nb/2 [zh.(S_y^T T^T t_j + M_s r) + z3 (rho . S_y a3)];
//   kind_j 2 (own; only x is used): s = x1 (a1.d_j) + x2 (a2.d_j) +
//     x3 (a3.rho), O(1,1) = -Nb s, O(2,2) = O(3,3) = -Nb/2 s.
// All nine entries are written.
void sect_aero_force(const point_kinematics& pk, int kind_j, const Eigen::Vector3d& x, const Eigen::Vector3d& y,
                     const Eigen::Vector3d& z, double n_blades, Eigen::Matrix3d& out);

// Generalised forces of a moment vector v (rotor frame) for DOF j (and i):
//   kind_j 2: s = rho.v, O(1,1) = Nb s, O(2,2) = O(3,3) = Nb/2 s;
//   (1, 1): O(1,1) = rho.v;
//   (1, 2): u = T^T rho, O(1,1) = Nb u.(P_yy v), O(1,2) = Nb/2 u.(P_xz v),
//           O(1,3) = Nb/2 u.(S_y v).
// All nine entries are written.
void bearing_moment(const point_kinematics& pk, int kind_j, int kind_i, const Eigen::Vector3d& v,
                    double n_blades, Eigen::Matrix3d& out);

// The constant matrices of the rotation about the rotor axis y:
// R(psi) = P_yy + cos(psi) P_xz + sin(psi) S_y.
const Eigen::Matrix3d& rotor_axis_projection();  // P_yy = diag(0, 1, 0)
const Eigen::Matrix3d& rotor_plane_projection();  // P_xz = diag(1, 0, 1)
const Eigen::Matrix3d& rotor_axis_skew();         // S_y v = e_y x v

}  // namespace computation
