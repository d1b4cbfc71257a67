#pragma once
// point_kinematics: the work record of one integration point (a beam section,
// a concentrated mass or an aerodynamic point) and one pair of degrees of
// freedom (j, i), j <= i. It keeps its layout of 96 reals, because the section
// inertia routines and the sectional aerodynamic routines address it by
// position; the accessors name the slots. Everything is in the coordinates of
// the substructure frame unless said otherwise; 3x3 matrices column-major.
//
//   1-9    orientation of the substructure frame in the ground frame (T_s)
//   10-12  position r0 of the point on the deflected element
//   13-21  triad R0 of the deflected section (columns = section axes)
//   22-24  rotation vector of the section per unit of DOF j (aerodynamic callers)
//   25-27  carrier translation derivative for DOF j (zero unless j is a carrier DOF)
//   28-30  carrier translation derivative for DOF i
//   31-39  carrier orientation derivative (3x3) for DOF j
//   40-48  carrier orientation derivative (3x3) for DOF i
//   49-51  derivative of r0 for DOF j (zero for a carrier DOF)
//   52-54  derivative of r0 for DOF i
//   55-63  derivative of R0 for DOF j (zero for a carrier DOF)
//   64-72  derivative of R0 for DOF i
//   73-75  second derivative of the substructure origin for a carrier pair (aerodynamic callers)
//   76-84  unused
//   85-87  second derivative of r0 for the pair (rotor only)
//   88-96  second derivative of R0 for the pair (rotor only)
#include <array>

#include <Eigen/Core>

namespace computation {

struct point_kinematics {
    std::array<double, 96> values{};

    using vec_map = Eigen::Map<Eigen::Vector3d>;
    using mat_map = Eigen::Map<Eigen::Matrix3d>;
    using cvec_map = Eigen::Map<const Eigen::Vector3d>;
    using cmat_map = Eigen::Map<const Eigen::Matrix3d>;

    // Slot at 1-based position p.
    vec_map vec(int p) { return vec_map(values.data() + p - 1); }
    mat_map mat(int p) { return mat_map(values.data() + p - 1); }
    cvec_map vec(int p) const { return cvec_map(values.data() + p - 1); }
    cmat_map mat(int p) const { return cmat_map(values.data() + p - 1); }

    mat_map substructure_triad() { return mat(1); }
    cmat_map substructure_triad() const { return mat(1); }
    vec_map position() { return vec(10); }
    cvec_map position() const { return vec(10); }
    mat_map section_triad() { return mat(13); }
    cmat_map section_triad() const { return mat(13); }
    vec_map rotation_j() { return vec(22); }
    cvec_map rotation_j() const { return vec(22); }
    vec_map carrier_translation_j() { return vec(25); }
    cvec_map carrier_translation_j() const { return vec(25); }
    vec_map carrier_translation_i() { return vec(28); }
    cvec_map carrier_translation_i() const { return vec(28); }
    mat_map carrier_orientation_j() { return mat(31); }
    cmat_map carrier_orientation_j() const { return mat(31); }
    mat_map carrier_orientation_i() { return mat(40); }
    cmat_map carrier_orientation_i() const { return mat(40); }
    vec_map position_derivative_j() { return vec(49); }
    cvec_map position_derivative_j() const { return vec(49); }
    vec_map position_derivative_i() { return vec(52); }
    cvec_map position_derivative_i() const { return vec(52); }
    mat_map triad_derivative_j() { return mat(55); }
    cmat_map triad_derivative_j() const { return mat(55); }
    mat_map triad_derivative_i() { return mat(64); }
    cmat_map triad_derivative_i() const { return mat(64); }
    vec_map carrier_origin_second_derivative() { return vec(73); }
    cvec_map carrier_origin_second_derivative() const { return vec(73); }
    vec_map position_second_derivative() { return vec(85); }
    cvec_map position_second_derivative() const { return vec(85); }
    mat_map triad_second_derivative() { return mat(88); }
    cmat_map triad_second_derivative() const { return mat(88); }
};

}  // namespace computation
