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
#include <array>
#include <string_view>

#include <Eigen/Core>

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
// min(1.1^(i - n_dec) zeta_ndec, 0.7), and returns 2 M A M with
// A = sum zeta_i omega_i / m_i z_i z_i^T, m_i the modal mass. On a solver
// failure or a negative eigenvalue it logs the message and returns false,
// leaving cm unchanged. A mode of zero mass (lambda exactly 0) adds nothing.
bool modal_damping_tuning(const Eigen::Ref<const Eigen::MatrixXd>& m, const Eigen::Ref<const Eigen::MatrixXd>& k,
                          int n_dec, const double* delta, Eigen::Ref<Eigen::MatrixXd> cm);

// The modal tuning as a stand-alone operation on given n x n matrices (column
// major, leading dimension n). cm keeps its values when the tuning fails.
void spectral_damp(int n, const double* m, const double* k, int n_dec, const double* delta, double* cm);

}  // namespace computation
