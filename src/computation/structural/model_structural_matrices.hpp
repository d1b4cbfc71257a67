#pragma once
// Structural matrices of the linear model. Element-level kernels that work on plain
// matrices: the potential (elastic) part of one integration point, the
// element-level Rayleigh damping block and the modal damping tuning.
//
// Indices of global DOFs are 1-based, as the linear model numbers them; the
// matrices are column-major ndofs x ndofs.
//
// Multi-blade instances: the rotor's DOF block exists three times at a stride
// of one instance's DOF count (collective, cosine, sine). Energies of the
// collective instance carry the weight Nb (the blade count as a real), those
// of the cosine and sine instances Nb/2. The ground-fixed and shaft
// substructures have one instance of weight 1.
#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "computation/model/kinematic_derivatives.hpp"
#include "computation/structural/model_section_matrices.hpp"
#include "computation/structural/model_shape_functions.hpp"

namespace computation {

// The instances of a substructure's DOF block.
struct instance_layout {
    int count = 1;                       // 1, or 3 on the rotor
    int stride = 0;                      // DOF count of one instance
    std::array<double, 3> weight{1.0, 0.0, 0.0};
};

// Instances of substructure kind isubs (1 ground-fixed, 2 shaft, 3 rotor).
instance_layout make_instance_layout(int isubs, int stride, double n_blades);

// One integration point of the elastic energy. With N2, N2' the end-node
// columns of N and N' and B2 = N2' + D0 N2 the end node's strain matrix:
// k_el = T_sb^T B2^T K_s B2 T_sb (6x6, symmetric). When q0 is given, also the
// internal force of the steady deflection,
// f_int = T_sb^T B2^T K_s (N' + D0 N) q0, the steady strain formed from q0
// directly (only the projection onto the end node applies T_sb).
void potential_point_terms(const beam_shape_parameters& p, const section_stiffness_values& s, const matrix6& t_sb,
                           double xi, const vector9* q0, matrix6& k_el, vector6* f_int);

// Adds w * k_el to the end node's block of tk_elas in every instance (with the
// instance weights) and, on the rotor (isubs 3), subtracts w * f_int from the
// first instance's entries of steady_force. dof: the six global DOF indices of
// the end node; w: Gauss weight times L/2.
void setup_potential_part(double w, const matrix6& t_sb, int isubs, const instance_layout& layout,
                          const beam_shape_parameters& p, const section_stiffness_values& s,
                          const std::array<int, 6>& dof, double xi, const vector9& q0,
                          Eigen::Ref<Eigen::MatrixXd> tk_elas, Eigen::Ref<Eigen::VectorXd> steady_force);

// The element-level damping block of one element's end node, written (not
// added) into c from the end node's blocks of tm and tk_elas, which hold the
// element's own contribution at that moment. c1..c6 are the main body's
// damping values in input order; code "jtp" (mass and stiffness factors per
// bending plane and for the axial/torsion pair) or "pos" (mass term on the
// diagonal only, as sqrt(M K)); any other code writes nothing.
void setup_damping_block(const instance_layout& layout, const std::array<int, 6>& dof,
                         const std::array<double, 6>& coefficients, std::string_view code,
                         const Eigen::Ref<const Eigen::MatrixXd>& tm, const Eigen::Ref<const Eigen::MatrixXd>& tk_elas,
                         Eigen::Ref<Eigen::MatrixXd> c);

// Modal damping: solves M z = lambda K z, gives mode i (i-th lowest frequency)
// the damping ratio delta_i / (200 pi) (pi of the linear model, delta in % of
// the logarithmic decrement), the modes above the last target
// min(1.1^(i - n_dec) zeta_ndec, 0.7), modes of one frequency (to 1e-8) the
// mean of their ratios, and returns 2 M A M with
// A = sum zeta_i omega_i / m_i z_i z_i^T, m_i the modal mass. On a solver
// failure or a negative eigenvalue it logs the message and returns false,
// leaving cm unchanged. A mode of zero mass (lambda exactly 0) adds nothing.
bool modal_damping_tuning(const Eigen::Ref<const Eigen::MatrixXd>& m, const Eigen::Ref<const Eigen::MatrixXd>& k,
                          int n_dec, const double* delta, Eigen::Ref<Eigen::MatrixXd> cm);

// Damping of the rotating blades in multi-blade coordinates. A blade damping
// acts on the blade's own rate q_b' = (q_c' + Omega q_s) cos(psi) +
// (q_s' - Omega q_c) sin(psi), so beside C in the velocity terms the cyclic
// pair gets TK(cos, sin) += Omega C_cyc and TK(sin, cos) -= Omega C_cyc, with
// C_cyc the cosine block of c. first: the rotor's first own DOF (1-based),
// count: the DOF count of one instance (also the stride of the instances).
void add_rotating_damping(Eigen::MatrixXd& tk, const Eigen::MatrixXd& c, int first, int count, double omega);

// ---------------------------------------------------------------------------
// Element contributions at one integration point
// ---------------------------------------------------------------------------

// The kinematic derivative tables as the integration point reads them: twelve
// values per entry, the 3x3 derivative of a triad (column-major), then the
// derivative of a position, both in substructure coordinates.
class point_derivative_source {
public:
    virtual ~point_derivative_source() = default;
    // Carrier DOF k (below the substructure's first own DOF): derivative of
    // the substructure frame's orientation and origin.
    virtual void carrier(int k, double* out) const = 0;
    // Own DOF k below the element's end node: derivative of the element
    // triad and of its first node's position.
    virtual void element_first(int k, double* out) const = 0;
    // Pair of own DOFs j <= k below the element's end node (rotor only).
    virtual void element_second(int j, int k, double* out) const = 0;
};

// The matrices of one operational point that the integration points add to.
struct structural_targets {
    Eigen::MatrixXd* tm = nullptr;
    Eigen::MatrixXd* g = nullptr;
    Eigen::MatrixXd* tk = nullptr;
    Eigen::MatrixXd* tk_elas = nullptr;
    Eigen::VectorXd* steady_force = nullptr;  // steady_structural_force
};

// One integration point of an element. Selector 1 is a Gauss point of the
// section (weight w_g L / 2), selector 2 a concentrated mass (weight 1).
struct integration_point {
    int selector = 1;
    double weight = 0.0;
    double xi = 0.0;                          // normalised position on the element
    const point_mass_values* mass = nullptr;  // selector 2
};

// The element and its state at the operational point, and where its DOFs lie.
struct element_context {
    int isubs = 1;                         // 1 ground-fixed, 2 shaft, 3 rotor
    double rotor_speed = 0.0;              // Omega [rad/s]
    double n_blades = 3.0;                 // Nb as a real
    instance_layout layout;
    int first_own_dof = 1;                 // the substructure's first own DOF
    int first_visited_dof = 1;             // 1, or the rotor's first own DOF for the isolated blade
    std::array<int, 6> dof{};              // end node: translations x, y, z, rotations x, y, z (consecutive)
    beam_shape_parameters shape;
    section_stiffness_values stiffness;
    section_inertia_values inertia;
    matrix6 t_sb = matrix6::Identity();
    Eigen::Matrix3d triad = Eigen::Matrix3d::Identity();  // element triad E
    Eigen::Vector3d position = Eigen::Vector3d::Zero();   // first node
    double elongation = 0.0;                              // steady elongation [m]
    vector9 q0 = vector9::Zero();                         // steady element deflection values
    // Only what a static deflection step reads: the collective instance of
    // the rotor's TK, TK_ELAS and the steady force; TM, G and the cyclic
    // instances of TK are not formed.
    bool static_stiffness = false;
};

// A dense work matrix whose storage only grows. The values of a taken matrix
// are undefined: every user writes it before reading it, so a larger one is
// neither copied nor cleared, and it grows by half again at least so that a
// range growing element by element reallocates a few times only.
struct work_matrix {
    std::unique_ptr<double[]> storage;
    std::size_t capacity = 0;
    Eigen::Map<Eigen::MatrixXd> take(Eigen::Index rows, Eigen::Index cols) {
        const auto n = static_cast<std::size_t>(rows * cols);
        if (capacity < n) {
            capacity = std::max(n, capacity + capacity / 2);
            storage.reset(new double[capacity]);
        }
        return {storage.get(), rows, cols};
    }
};

// Scratch of the integration points, kept by the caller so that the points
// allocate nothing once it has grown to the largest DOF range (the assembly
// keeps one per thread from point to point).
struct integration_scratch {
    std::vector<Eigen::Vector3d> d;       // derivative of r0 per DOF (zero for a carrier)
    std::vector<Eigen::Matrix3d> dd;      // derivative of R0 per DOF
    std::vector<Eigen::Vector3d> a;       // carrier translation derivative
    std::vector<Eigen::Matrix3d> b;       // carrier orientation derivative
    std::vector<Eigen::Matrix3d> de;      // element triad derivative (inboard DOFs, rotor)
    std::vector<Eigen::Vector3d> n_t;     // end-node columns of N_sb: translation rows
    std::vector<Eigen::Vector3d> n_r;     // rotation rows
    std::vector<Eigen::Matrix3d> dt;      // derivative of the deflection triad (end-node DOFs)
    // The pair terms of a point are bilinear forms in per-DOF field vectors;
    // they are evaluated for all pairs at once by dense products.
    work_matrix own;                      // own fields, columns (d, D e1, D e2[, D e3])
    work_matrix own_ground;               // the same turned into the ground frame
    work_matrix carrier;                  // carrier derivative records (B, a)
    work_matrix carrier_ground;           // carrier fields in the ground frame
    work_matrix kernel_fields;            // fields with a section weight applied
    work_matrix product;                  // pair values
    work_matrix product2;
    work_matrix product3;
    work_matrix second;                   // curvature term of the rotor pairs
    // The rotor in the assembly (sum_inboard_pairs): the pairs of two DOFs
    // inboard of an element are linear in a point's weights while their
    // fields are the element's first derivatives (y = F G with F = [D_j d_j]
    // and G = [V; e1^T]) and their curvature term the element's second
    // derivatives; so are the carrier pairs (the carriers' records are those
    // of the whole rotor) and the carrier-own pairs of the inboard DOFs
    // (through Y W X^T and Y W e1). The points form the pairs of their
    // end-node DOFs only and add their weights to the element's sums (G W G^T;
    // H V^T and H e1 of the curvature; G W [X^T e1]) and to the carrier
    // weights; close_rotor_element takes an element's sums after its points
    // and add_rotor_chain_pairs forms the other pairs once for the chain.
    bool sum_inboard_pairs = false;
    Eigen::Matrix3d inboard_weight = Eigen::Matrix3d::Zero();
    Eigen::Vector3d inboard_offset_weight = Eigen::Vector3d::Zero();
    Eigen::Matrix4d inboard_product_weight = Eigen::Matrix4d::Zero();  // of the products of the fields
    Eigen::Matrix4d inboard_cross_weight = Eigen::Matrix4d::Zero();    // of the carrier-own pairs
    Eigen::Matrix<double, 12, 12> carrier_mass_weight = Eigen::Matrix<double, 12, 12>::Zero();
    Eigen::Matrix<double, 12, 12> carrier_gyroscopic_weight = Eigen::Matrix<double, 12, 12>::Zero();
    std::vector<weighted_element> inboard_elements;          // per element: the curvature weights
    std::vector<weighted_product_element> inboard_products;  // the products' weights
    std::vector<weighted_product_element> inboard_cross;     // the carrier-own weights
    std::array<Eigen::MatrixXd, 4> chain_pairs;              // the chain's pair values
    // The rotor's pair records for the curvature term, when the caller has
    // them for the point's generators (may be null).
    const second_derivative_table* second_derivatives = nullptr;
};

// The contributions of one integration point: places the point on the
// steadily deflected element, forms the derivatives of its position and
// section triad for every DOF that moves it, adds the kinetic-energy terms of
// every pair j <= i into TM, G and TK (mirrored), the centrifugal force of the
// rotor sections into the steady force and, at Gauss points, the potential
// part. point_kinematics positions 1-9 hold the substructure frame on entry.
void setup_structural_matrix(const integration_point& ip, const element_context& ec,
                             const point_derivative_source& source, point_kinematics& pk,
                             integration_scratch& scratch, structural_targets& out);

// The rotor's summed form (integration_scratch): clears the sums before the
// rotor's first element; takes an element's sums after its integration points
// (last_dof: the last DOF inboard of it; triad, position: the frame and first
// node of its derivative tables); and, after the rotor's last element, adds
// the carrier pairs and the pairs of the inboard DOFs that the points left to
// the chain. ec: the rotor's context (speed, blade count, layout, DOF ranges,
// static_stiffness); gens: the rotor's DOF generators at the point; source
// and pk: the carriers' records and the substructure frame, as the points
// read them.
void begin_rotor_chain(integration_scratch& sc);
void close_rotor_element(integration_scratch& sc, int last_dof, const Eigen::Matrix3d& triad,
                         const Eigen::Vector3d& position);
void add_rotor_chain_pairs(const element_context& ec, const substructure_generators& gens,
                           const point_derivative_source& source, const point_kinematics& pk, integration_scratch& sc,
                           structural_targets& out);

// The accumulation of one DOF pair r <= c (1-based) with kinds kind_r <=
// kind_c. On the rotor the cosine-sine coupling of the stiffness is
// antisymmetric in the pair (the mean of the softening over a revolution
// changes sign with the order of the two DOFs), so each mirrored entry keeps
// its own sign and TK stays symmetric.
void setup_structural_matrix_sub(const integration_point& ip, const element_context& ec,
                                 const point_kinematics& pk, int r, int c, int kind_r, int kind_c,
                                 structural_targets& out);

// The modal tuning as a stand-alone operation on given n x n matrices (column
// major, leading dimension n). cm keeps its values when the tuning fails.
void spectral_damp(int n, const double* m, const double* k, int n_dec, const double* delta, double* cm);

}  // namespace computation
