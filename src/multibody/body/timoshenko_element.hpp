// Closed-form 12 x 12 matrices of the two-node Timoshenko beam element in its own
// frame: stiffness (shear deformation in both bending planes, shear centre offset
// from the elastic axis) and the two structural damping kinds, "jtp" (proportional)
// and "pos" (positive definite).
//
// Element DOFs, in the element frame (z along the element): node 1 (ux, uy, uz,
// thx, thy, thz), then node 2 the same. Bending in the x direction couples ux with
// thy (E*Iy, shear factor kx); bending in the y direction couples uy with thx (E*Ix,
// shear factor ky), with thx = -duy/dz and thy = +dux/dz for a shear-rigid beam.
//
// Symmetric element matrices are formed in packed storage: the upper triangle row
// by row, entry (i, j), i <= j (1-based), at position (i-1)(24-i)/2 + j, 78 values.
// Full matrices are Eigen 12 x 12 (column-major), both triangles.
#pragma once

#include <array>
#include <cstdint>

#include "multibody/body/element_section.hpp"

namespace multibody {

using packed_matrix12 = std::array<double, 78>;

// Index tables of the packed symmetric 12 x 12 element matrix.
struct element_index_tables {
    // index[i-1][j-1]: packed position (1-based) of (i, j); the same for (j, i).
    std::array<std::array<std::int32_t, 12>, 12> index{};
    // Damping class of each packed entry for the positive-definite damping: the
    // 12 diagonal entries take the class of their DOF (1: uy, thx; 2: ux, thy;
    // 3: thz; 4: uz), every other entry 0.
    std::array<std::int32_t, 78> damping_class{};
};

// Builds the index and class tables. They depend on nothing, so the program holds
// them as one compile-time constant (`element_tables`); the model start-up needs
// no call of its own.
constexpr element_index_tables init_element_index_table() {
    constexpr std::array<std::int32_t, 12> dof_class{2, 1, 4, 1, 2, 3, 2, 1, 4, 1, 2, 3};
    element_index_tables t{};
    for (int i = 1; i <= 12; ++i) {
        for (int j = i; j <= 12; ++j) {
            const std::int32_t position = (i - 1) * (24 - i) / 2 + j;
            t.index[i - 1][j - 1] = position;
            t.index[j - 1][i - 1] = position;
        }
        t.damping_class[t.index[i - 1][i - 1] - 1] = dof_class[i - 1];
    }
    return t;
}

inline constexpr element_index_tables element_tables = init_element_index_table();

// Packed position (1-based) of entry (i, j), i and j in 1..12, either order.
constexpr std::int32_t element_index(int i, int j) { return element_tables.index[i - 1][j - 1]; }

// Packed <-> full conversions (the full matrix gets both triangles).
void pack_symmetric(const matrix12& full, packed_matrix12& packed);
void unpack_symmetric(const packed_matrix12& packed, matrix12& full);

// Stiffness of the element (section values E, G, Ix, Iy, K, kx, ky, A, x_sh, y_sh;
// length L) in element axes. Requires L > 0 and kx*G*A, ky*G*A non-zero.
void timoshenko_stiffness_packed(const element_section_type& section, double length, packed_matrix12& packed);
void timoshenko_stiffness(const element_section_type& section, double length, matrix12& stiffness);

// Damping kind "jtp": for i <= j, C(i,j) = c(2g-1) M(i,j) + c(2g) K(i,j) with g the
// group of DOF i (1: uy, thx; 2: ux, thy; 3: uz, thz); C(j,i) = C(i,j).
// c = (c1..c6): the mass and stiffness factors of groups 1, 2, 3 in pairs.
void proportional_damping_packed(const std::array<double, 6>& c, const matrix12& mass,
                                 const packed_matrix12& stiffness, packed_matrix12& damping);
void proportional_damping(const std::array<double, 6>& c, const matrix12& mass, const matrix12& stiffness,
                          matrix12& damping);

// Damping kind "pos": a diagonal part f*sqrt(|M(i,i) K(i,i)|) per DOF class plus a
// stiffness-like matrix whose bending planes weight the bending and shear parts of
// the flexibility with their own factors.
void posdef_damping(const matrix12& mass, const matrix12& stiffness, const std::array<double, 6>& c,
                    matrix12& damping, const element_section_type& section, double length);

}  // namespace multibody
