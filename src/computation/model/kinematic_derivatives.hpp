#pragma once
// First and second derivatives of element frames and first-node positions, and
// of the base frames of the carried substructures, with respect to the degrees
// of freedom (DOFs) of the linear model.
//
// Frames and units: element records are in the coordinates of the element's
// substructure; the base frames of substructures 2 and 3 are in the frame in
// which substructure 1 is placed. Metres and radians. A derivative record holds
// the 3x3 derivative of a triad column by column, then that of a position.
//
// How the DOFs act (the generators of linear_model.hpp): a downstream frame E
// and point x move by dE = W E, dx = W (x - pivot) under a bearing or node
// rotation and by dx = t under a node translation. Second derivatives of a pair
// j <= k follow from applying the generator of the upstream DOF j to the first
// derivative of DOF k.
//
// Storage: an element's records are formed on access from the generators of its
// point and the element's evaluation record, with exactly the expressions with
// which a stored table would be filled; the base-frame tables of substructures
// 2 and 3 (once per model) are stored. Readers use the accessors.
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "computation/model/linear_model.hpp"

namespace computation {

// Views of the two parts of a derivative record.
inline Eigen::Map<Eigen::Matrix3d> triad_part(derivative_record& d) { return Eigen::Map<Eigen::Matrix3d>(d.data()); }
inline Eigen::Map<const Eigen::Matrix3d> triad_part(const derivative_record& d) {
    return Eigen::Map<const Eigen::Matrix3d>(d.data());
}
inline Eigen::Map<Eigen::Vector3d> position_part(derivative_record& d) {
    return Eigen::Map<Eigen::Vector3d>(d.data() + 9);
}
inline Eigen::Map<const Eigen::Vector3d> position_part(const derivative_record& d) {
    return Eigen::Map<const Eigen::Vector3d>(d.data() + 9);
}

// ---------------------------------------------------------------------------
// Routines on the linear model

// Evaluates the derivative tables of every element of the rotor at point iop,
// and of substructures 1 and 2 too while their flag update_upstream_derivatives
// (on substructure 1's state of the point) is set; the flag is then cleared.
// Call after element_position_rotation(model, iop). The states must have their
// generator storage (allocate_matrices).
void element_position_rotation_derivatives(linear_model& model, int iop);

// Fills first_derivatives and second_derivatives of substructures 2 and 3 from
// the states of point 0 and their element tables (which must be evaluated).
void substructure_position_rotation_derivatives(linear_model& model);

// DOF range f..u whose DOFs move the first node of element ielem of body ibody
// (both from 1); u < f when none does.
void element_derivative_range(const substructure_type& sub, int ibody, int ielem, int& first, int& last);

// Accessors. Element records: k (and j) within the element's table range; the
// pair in either order; the pair table exists on every rotor element with a
// range and on the last element of each body of substructures 1 and 2.
derivative_record element_first_derivative(const steady_state_type& state, const element_state_type& es, int k);
derivative_record element_second_derivative(const steady_state_type& state, const element_state_type& es, int j,
                                            int k);
// Base frame of substructure isub = 2 or 3 per DOF k (and pair j, k) of the
// substructures that carry it.
derivative_record substructure_first_derivative(const linear_model& model, int isub, int k);
derivative_record substructure_second_derivative(const linear_model& model, int isub, int j, int k);

// ---------------------------------------------------------------------------
// Kernels on plain arguments

// S_c with S_c v = e_c x v, c = 1..3.
const Eigen::Matrix3d& axis_skew(int c);

dof_generator bearing_generator(int body, int component, const Eigen::Matrix3d& body_triad,
                                const Eigen::Vector3d& body_position);
dof_generator translation_generator(int body, int element, int component, const Eigen::Matrix3d& element_triad);
// chord = length + elongation of the DOF's element; p = x + chord E e3.
dof_generator rotation_generator(int body, int element, int component, const Eigen::Matrix3d& element_triad,
                                 const Eigen::Vector3d& element_position, double chord);

// The record of DOF k for a point with frame e and position x.
derivative_record first_derivative(const dof_generator& k, const Eigen::Matrix3d& e, const Eigen::Vector3d& x);

// The record of the pair (j, k), DOF j not after DOF k in the numbering.
derivative_record second_derivative(const dof_generator& j, const dof_generator& k, const Eigen::Matrix3d& e,
                                    const Eigen::Vector3d& x);

derivative_record table_first_derivative(const substructure_generators& generators,
                                         const element_derivative_table& table, int k);
derivative_record table_second_derivative(const substructure_generators& generators,
                                          const element_derivative_table& table, int j, int k);

// One element's share of a weighted sum of pair records: the element's
// frame and first node (those of its tables), the last DOF of the pairs it
// takes part in, and the weights of a record's triad part (3x3) and position
// part.
struct weighted_element {
    int last_dof = 0;
    Eigen::Matrix3d triad = Eigen::Matrix3d::Identity();
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Matrix3d triad_weight = Eigen::Matrix3d::Zero();
    Eigen::Vector3d position_weight = Eigen::Vector3d::Zero();
};

// For every pair first <= j <= k <= m (m the largest last_dof) of DOFs with
// the generators gens: the sum, over the elements whose last_dof is not below
// k, of the triad part of the element's pair record weighted with
// triad_weight plus its position part weighted with position_weight; written
// to out(j - first, k - first) and out(k - first, j - first) (out is resized
// to m - first + 1 square; a pair no element takes is 0).
// A pair record is affine in the frame E and point x it is formed at: its
// triad part is M E and its position part M x + c, where M and c (the record
// at E = I, x = 0) belong to the pair alone. So the sum is
// <M, sum(A E^T + b x^T)> + c . sum(b) over those elements, and each pair is
// formed once for the whole chain rather than once per element. The elements
// are reordered.
void sum_weighted_second_derivatives(const substructure_generators& gens, int first,
                                     std::vector<weighted_element>& elements, Eigen::MatrixXd& out);

// The records at E = I, x = 0 of every pair first <= j <= k <= last of the
// DOFs with the generators `generators` (pair (j, k) at i (i + 1) / 2 + j -
// first, i = k - first): those sum_weighted_second_derivatives forms. A
// caller that sums several weightings over one set of generators forms them
// once; they hold while the generators stay as they were.
struct second_derivative_table {
    const substructure_generators* generators = nullptr;  // null: none formed
    int first = 0;
    int last = -1;
    std::vector<derivative_record> records;
};
void tabulate_second_derivatives(const substructure_generators& gens, int first, int last,
                                 second_derivative_table& table);

// sum_weighted_second_derivatives reading the pair records from `table`
// when it was formed for these generators over a range that holds the
// pairs (else, or with a null table, forming them itself): the same sums.
void sum_weighted_second_derivatives(const substructure_generators& gens, int first,
                                     std::vector<weighted_element>& elements, Eigen::MatrixXd& out,
                                     const second_derivative_table* table);

// One element's share of a weighted sum of products of first-derivative
// records: the element's frame and first node (those of its tables), the last
// DOF of the pairs it takes part in, and a 4x4 weight Q.
struct weighted_product_element {
    int last_dof = 0;
    Eigen::Matrix3d triad = Eigen::Matrix3d::Identity();
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Matrix4d weight = Eigen::Matrix4d::Zero();
};

// For every pair first <= j <= k <= m (m the largest last_dof): the sum, over
// the elements whose last_dof is not below k, of <F_k^T P F_j, Q_e>, where
// F_d = [triad part | position part] (3x4) of the element's first-derivative
// record of DOF d; written to out(j - first, k - first) and its mirror (out
// resized as for sum_weighted_second_derivatives).
// F_d = N_d Z_e with N_d the record at E = I, x = 0 and Z_e = [E x; 0 1], so
// the sum is <N_k^T P N_j, sum Z_e Q_e Z_e^T>: each pair once for the chain.
// The elements are reordered.
void sum_weighted_first_derivative_products(const substructure_generators& gens, int first,
                                            std::vector<weighted_product_element>& elements, const Eigen::Matrix3d& p,
                                            Eigen::MatrixXd& out);

// Base frames of the carried substructures. Substructure n = k + 1 sits on the
// end node of the last element of the last body of substructure k. With G_k
// the frame of substructure k, E_k, x_k and chord = L_k + dL_k of that end
// element and R_n the relative triad of substructure n (taken from the end
// node's cross-section, N_k R_n, N_k = I in the undeflected state):
//   G_n = G_k E_k R_n,   P_n = P_k + G_k a_k,   a_k = x_k + chord E_k e3.
// The DOFs of substructure k fall in two classes: the six DOFs of its end node
// (translations along E_k e_c, then rotations about E_k e_c: the last six DOF
// indices) and all others, which move the end element as a whole and whose
// effect is read from the end element's tables.
struct carrier_end {
    Eigen::Matrix3d g = Eigen::Matrix3d::Identity();       // G_k
    Eigen::Matrix3d e = Eigen::Matrix3d::Identity();       // E_k
    Eigen::Vector3d x = Eigen::Vector3d::Zero();           // x_k
    double chord = 0.0;                                    // L_k + dL_k
    Eigen::Matrix3d r_next = Eigen::Matrix3d::Identity();  // N_k R_n
    std::int32_t first_dof = 0;                            // DOFs of substructure k
    std::int32_t last_dof = -1;

    Eigen::Vector3d end_point() const { return x + chord * e.col(2); }
    // Position 1..6 of DOF q among the end node's DOFs, 0 for any other DOF.
    int end_node_position(int q) const { return q > last_dof - 6 ? q - (last_dof - 6) : 0; }
};

// dG_n/dq, dP_n/dq for a DOF q of substructure k. With c.g replaced by
// dG_k/dq_j of a DOF j further upstream the same expressions give the mixed
// second derivatives d2G_n/dq_j dq_q, d2P_n/dq_j dq_q.
derivative_record carrier_first_derivative(const carrier_end& c, const substructure_generators& generators,
                                           const element_derivative_table& end_table, int q);

// d2G_n, d2P_n for a pair j <= k of DOFs of substructure k. A pair whose later
// DOF is an end-node translation c and whose earlier DOF moves the end element
// holds the exact G_k dE_k/dq_j e_c (the frame part is zero).
derivative_record carrier_second_derivative(const carrier_end& c, const substructure_generators& generators,
                                            const element_derivative_table& end_table, int j, int k);

// Number of pair records of a packed table over the DOFs first..last, as the
// pair index ij2k(first, first)..ij2k(last, last) spans it; 0 for an empty range.
std::int64_t packed_pair_count(int first, int last);

}  // namespace computation
