// The two-node Timoshenko beam element of a body and its inertia in the body's
// moving frame.
//
// A body moves as a floating frame (origin, orientation A body -> global, angular
// velocity w in body axes) carrying the small elastic deflection of its elements.
// The inertia of an element in that frame depends on fixed volume integrals over its
// mass (computed once, `element_inertia_integrals`) and on the current nodal
// displacements q and velocities q' in body axes (`element_inertia_terms`).
//
// Notation: x = undeformed position of a material point in body coordinates, u its
// elastic displacement, r = x + u; F, G = 1..3 the body axes.
//
// Call order of a body: allocate_element_arrays and element_inertia_integrals once
// per element when the body is dimensioned; at every assembly body_rotation_terms
// once, then element_inertia_terms for each element (the first six entries of q and
// q' of a body's first element are zero: its node 1 is fixed to the frame). The
// element stiffness and damping in element axes come from timoshenko_element.hpp;
// the assembly turns them into body axes block by block (R K R^T).
#pragma once

#include <array>
#include <cstdint>

#include "multibody/body/element_section.hpp"

namespace multibody {

// Position of the (F, G) pair (1-based, F varying fastest) in the nine-fold arrays.
constexpr int fg_index(int F, int G) { return (F - 1) + 3 * (G - 1); }

// Fixed inertia integrals of one element (1921 values).
struct element_inertia_type {
    double mass = 0.0;                                   // int rho dV = m L
    vector3 first_moment = vector3::Zero();              // S_e = int rho x dV
    matrix3 second_moment = matrix3::Zero();             // J_e = int rho x x^T dV
    // Row fg_index(F, G) = s_FG: s_FG q = int rho x_F u_G dV.
    Eigen::Matrix<double, 9, 12, Eigen::RowMajor> position_displacement =
        Eigen::Matrix<double, 9, 12, Eigen::RowMajor>::Zero();
    matrix3x12 mean_displacement = matrix3x12::Zero();   // S_bar: S_bar q = int rho u dV
    // [fg_index(F, G)] = S_FG: q^T S_FG q = int rho u_F u_G dV.
    std::array<matrix12, 9> displacement_products = filled_zero<matrix12, 9>();
    // S~1 = S_23 - S_32, S~2 = S_31 - S_13, S~3 = S_12 - S_21.
    std::array<matrix12, 3> skew_products = filled_zero<matrix12, 3>();
    // Row k: s~1 = s_23 - s_32, s~2 = s_31 - s_13, s~3 = s_12 - s_21.
    Eigen::Matrix<double, 3, 12, Eigen::RowMajor> skew_position = Eigen::Matrix<double, 3, 12, Eigen::RowMajor>::Zero();

private:
    template <class M, std::size_t n>
    static std::array<M, n> filled_zero() {
        std::array<M, n> a;
        for (auto& x : a) x.setZero();
        return a;
    }
};

// One beam element of a body. Element k of a body joins its nodes k and k + 1.
struct beam_element_type {
    std::int32_t element_id = 0;       // number over all bodies of the model, from 1
    std::int32_t element_number = 0;   // number within its body, from 1 (set by the body dimensioning)
    element_geometry_type geometry;    // positions relative to the body's first node
    element_section_type section;
    // c1..c6 = main-body damping values (1, 4), (2, 5), (3, 6): mass and stiffness
    // factors of y bending, x bending, axial/torsion.
    std::array<double, 6> element_damping_coefficients{};
    element_inertia_type inertia;

    // Inertia terms in the moving frame, see element_inertia_terms. R: body
    // translation (global axes), theta: body rotation, f: the 12 nodal DOFs.
    std::int32_t constants_pending = -1;      // logical: m_RR and M_ff not formed yet
    matrix3 m_RR = matrix3::Zero();           // translational mass m_e I
    matrix3x12 m_Rf = matrix3x12::Zero();     // translation - nodal DOF coupling A S_bar
    matrix12 M_ff = matrix12::Zero();         // mass matrix S_11 + S_22 + S_33 (body axes)
    matrix3 m_Rtheta = matrix3::Zero();       // translation - rotation coupling -A skew(S(q))
    matrix3 I_theta = matrix3::Zero();        // inertia tensor of the deformed element about the body origin
    matrix3x12 m_thetaf = matrix3x12::Zero(); // rotation - nodal DOF coupling int rho skew(r) du/dq dV
    vector3 Q_R = vector3::Zero();            // velocity-dependent (centrifugal and Coriolis)
    vector3 Q_theta = vector3::Zero();        // inertia forces on the translation, the rotation
    vector12 Q_f = vector12::Zero();          // and the nodal DOFs

    // Written by the body assembly: stiffness and damping in body axes, gravity loads.
    matrix12 element_stiffness_body = matrix12::Zero();
    matrix12 element_damping_body = matrix12::Zero();
    vector12 element_gravity_loads = vector12::Zero();

    // Views of six entries each of the body vectors at end 1 and end 2 (set by the
    // body dimensioning; end 1 of a body's first element views fixed zeros).
    double* end1_displacements = nullptr;
    double* end2_displacements = nullptr;
    double* end1_velocities = nullptr;
    double* end2_velocities = nullptr;
    double* end1_accelerations = nullptr;
    double* end2_accelerations = nullptr;
    double* end1_loads = nullptr;
    double* end2_loads = nullptr;
};

// Rotation terms of one body, formed once per assembly for all its elements.
struct body_frame_terms {
    vector3 omega = vector3::Zero();            // angular velocity, body axes
    matrix3 omega_outer = matrix3::Zero();      // w w^T
    matrix3 omega_skew = matrix3::Zero();       // w~
    matrix3 omega_skew2 = matrix3::Zero();      // w~ w~ = w w^T - |w|^2 I
    matrix3 rotation = matrix3::Identity();     // A, body -> global
};

// Gives a new element its number (the model's running element counter, which starts
// at 0 and counts every element built for the model) and clears its per-step arrays.
void allocate_element_arrays(beam_element_type& element, std::int32_t& element_counter);

// Cross-section integrals, per unit length, about the elastic centre, with T the
// offset matrix of the section point rho = (x, y, 0):
// O(W) = int rho T^T W T dA (6 x 6) and V(W) = int rho T^T W^T rho dA (6).
void section_mass_matrix(const matrix3& W, const element_section_type& section, matrix6& O);
void section_mass_vector(const matrix3& W, const element_section_type& section, vector6& V);

// Fills the fixed inertia integrals of an element from its geometry and section.
// Each integral along the element uses the Gauss-Legendre rule that integrates its
// polynomial integrand exactly.
void element_inertia_integrals(const element_geometry_type& geometry, const element_section_type& section,
                               element_inertia_type& inertia);

// Stores the body's angular velocity terms and orientation for the element terms.
void body_rotation_terms(const vector3& omega, const matrix3& rotation, body_frame_terms& frame);

// Forms the element's share of the body inertia at nodal displacements q and
// velocities qdot (body axes): m_RR and M_ff on the first call only, all other
// terms every call.
void element_inertia_terms(beam_element_type& element, const vector12& q, const vector12& qdot,
                           const body_frame_terms& frame);

}  // namespace multibody
