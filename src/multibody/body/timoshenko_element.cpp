#include "multibody/body/timoshenko_element.hpp"

#include <cmath>

namespace multibody {

namespace {

// Group of each DOF for the proportional damping (1: y bending, 2: x bending,
// 3: axial and torsion).
constexpr std::array<int, 12> damping_group{2, 1, 3, 1, 2, 3, 2, 1, 3, 1, 2, 3};

// The values that fill the pattern of the element stiffness: one bending plane
// (a = 12EI/L^3-like, b = 6EI/L^2-like, d = 4EI/L-like, e = 2EI/L-like), the axial
// and the torsion term, and the shear-centre offsets that move the bending about
// the shear centre to the elastic axis.
struct plane_terms {
    double a, b, d, e;
};
struct beam_pattern {
    plane_terms x_bending;  // DOFs 1, 5, 7, 11 (ux, thy)
    plane_terms y_bending;  // DOFs 2, 4, 8, 10 (uy, thx)
    double ea, gk, xs, ys;
};

inline double& at(packed_matrix12& p, int i, int j) { return p[element_index(i, j) - 1]; }

// Writes the nonzero upper-triangle entries of the shear-centre beam pattern.
// The bending displacements of the shear centre are ux - ys*thz and uy + xs*thz.
void add_beam_pattern(const beam_pattern& t, packed_matrix12& p) {
    const double ay = t.x_bending.a, by = t.x_bending.b, dy = t.x_bending.d, ey = t.x_bending.e;
    const double ax = t.y_bending.a, bx = t.y_bending.b, dx = t.y_bending.d, ex = t.y_bending.e;
    const double xs = t.xs, ys = t.ys;
    at(p, 1, 1) += ay;   at(p, 1, 5) += by;   at(p, 1, 6) += -ay * ys;
    at(p, 1, 7) += -ay;  at(p, 1, 11) += by;  at(p, 1, 12) += ay * ys;
    at(p, 2, 2) += ax;   at(p, 2, 4) += -bx;  at(p, 2, 6) += ax * xs;
    at(p, 2, 8) += -ax;  at(p, 2, 10) += -bx; at(p, 2, 12) += -ax * xs;
    at(p, 3, 3) += t.ea; at(p, 3, 9) += -t.ea;
    at(p, 4, 4) += dx;   at(p, 4, 6) += -bx * xs; at(p, 4, 8) += bx;
    at(p, 4, 10) += ex;  at(p, 4, 12) += bx * xs;
    at(p, 5, 5) += dy;   at(p, 5, 6) += -by * ys; at(p, 5, 7) += -by;
    at(p, 5, 11) += ey;  at(p, 5, 12) += by * ys;
    at(p, 6, 6) += t.gk; at(p, 6, 7) += ay * ys;  at(p, 6, 8) += -ax * xs;
    at(p, 6, 10) += -bx * xs; at(p, 6, 11) += -by * ys; at(p, 6, 12) += -t.gk;
    at(p, 7, 7) += ay;   at(p, 7, 11) += -by; at(p, 7, 12) += -ay * ys;
    at(p, 8, 8) += ax;   at(p, 8, 10) += bx;  at(p, 8, 12) += ax * xs;
    at(p, 9, 9) += t.ea;
    at(p, 10, 10) += dx; at(p, 10, 12) += bx * xs;
    at(p, 11, 11) += dy; at(p, 11, 12) += by * ys;
    at(p, 12, 12) += t.gk;
}

// Shear parameter eta = E I / (k G A L^2) of one bending plane.
inline double shear_parameter(double EI, double k, const element_section_type& s, double L) {
    return EI / (k * s.G * s.A * L * L);
}

}  // namespace

void pack_symmetric(const matrix12& full, packed_matrix12& packed) {
    for (int i = 1; i <= 12; ++i)
        for (int j = i; j <= 12; ++j) at(packed, i, j) = full(i - 1, j - 1);
}

void unpack_symmetric(const packed_matrix12& packed, matrix12& full) {
    for (int i = 1; i <= 12; ++i)
        for (int j = i; j <= 12; ++j) {
            const double v = packed[element_index(i, j) - 1];
            full(i - 1, j - 1) = v;
            full(j - 1, i - 1) = v;
        }
}

void timoshenko_stiffness_packed(const element_section_type& s, double L, packed_matrix12& packed) {
    packed.fill(0.0);
    const double EIx = s.E * s.Ix, EIy = s.E * s.Iy;
    const double eta_x = shear_parameter(EIx, s.ky, s, L);
    const double eta_y = shear_parameter(EIy, s.kx, s, L);
    const double cx = 1.0 / (1.0 + 12.0 * eta_x);
    const double cy = 1.0 / (1.0 + 12.0 * eta_y);
    const double L2 = L * L, L3 = L2 * L;
    beam_pattern t{};
    t.x_bending = {12.0 * EIy * cy / L3, 6.0 * EIy * cy / L2, 4.0 * EIy * (1.0 + 3.0 * eta_y) * cy / L,
                   2.0 * EIy * (1.0 - 6.0 * eta_y) * cy / L};
    t.y_bending = {12.0 * EIx * cx / L3, 6.0 * EIx * cx / L2, 4.0 * EIx * (1.0 + 3.0 * eta_x) * cx / L,
                   2.0 * EIx * (1.0 - 6.0 * eta_x) * cx / L};
    t.xs = s.x_sh;
    t.ys = s.y_sh;
    t.ea = s.E * s.A / L;
    t.gk = s.G * s.K / L + t.y_bending.a * t.xs * t.xs + t.x_bending.a * t.ys * t.ys;
    add_beam_pattern(t, packed);
}

void timoshenko_stiffness(const element_section_type& section, double length, matrix12& stiffness) {
    packed_matrix12 packed;
    timoshenko_stiffness_packed(section, length, packed);
    unpack_symmetric(packed, stiffness);
}

void proportional_damping_packed(const std::array<double, 6>& c, const matrix12& mass,
                                 const packed_matrix12& stiffness, packed_matrix12& damping) {
    for (int i = 1; i <= 12; ++i) {
        const int g = damping_group[i - 1];
        const double alpha = c[2 * g - 2], beta = c[2 * g - 1];
        for (int j = i; j <= 12; ++j) {
            const int k = element_index(i, j) - 1;
            damping[k] = alpha * mass(i - 1, j - 1) + beta * stiffness[k];
        }
    }
}

void proportional_damping(const std::array<double, 6>& c, const matrix12& mass, const matrix12& stiffness,
                          matrix12& damping) {
    packed_matrix12 packed_stiffness, packed_damping;
    pack_symmetric(stiffness, packed_stiffness);
    proportional_damping_packed(c, mass, packed_stiffness, packed_damping);
    unpack_symmetric(packed_damping, damping);
}

void posdef_damping(const matrix12& mass, const matrix12& stiffness, const std::array<double, 6>& c,
                    matrix12& damping, const element_section_type& s, double L) {
    packed_matrix12 packed{};
    // Diagonal part, by DOF class: 1 y bending, 2 x bending, 3 torsion, 4 axial.
    for (int i = 1; i <= 12; ++i) {
        const int k = element_index(i, i) - 1;
        double f = 0.0;
        switch (element_tables.damping_class[k]) {
            case 1: f = c[0]; break;
            case 2: f = c[2]; break;
            case 3: f = c[4]; break;
            case 4: f = 0.5 * (c[0] + c[2]); break;
            default: break;
        }
        packed[k] = f * std::sqrt(std::abs(mass(i - 1, i - 1) * stiffness(i - 1, i - 1)));
    }

    // Stiffness-like part: per bending plane, ca weights the bending flexibility and
    // cb the shear flexibility; ca = cb gives that factor times the stiffness terms.
    const double L2 = L * L, L3 = L2 * L;
    auto plane = [&](double EI, double eta, double ca, double cb) {
        const double q = (1.0 + 12.0 * eta) * (1.0 + 12.0 * eta);
        const double beta = ((1.0 + 6.0 * eta) * ca + 6.0 * eta * cb) / q;
        return plane_terms{12.0 * EI * beta / L3, 6.0 * EI * beta / L2,
                           (2.0 * EI / L) * ((2.0 + 21.0 * eta + 72.0 * eta * eta) * ca + 9.0 * eta * cb) / q,
                           (2.0 * EI / L) * ((1.0 - 3.0 * eta - 72.0 * eta * eta) * ca + 9.0 * eta * cb) / q};
    };
    const double EIx = s.E * s.Ix, EIy = s.E * s.Iy;
    beam_pattern t{};
    t.x_bending = plane(EIy, shear_parameter(EIy, s.kx, s, L), c[1], c[3]);
    t.y_bending = plane(EIx, shear_parameter(EIx, s.ky, s, L), c[3], c[1]);
    t.xs = s.x_sh;
    t.ys = s.y_sh;
    t.ea = s.E * s.A * (c[1] + c[3]) / (2.0 * L);
    t.gk = s.G * s.K * c[5] / L + t.y_bending.a * t.xs * t.xs + t.x_bending.a * t.ys * t.ys;
    add_beam_pattern(t, packed);
    unpack_symmetric(packed, damping);
}

}  // namespace multibody
