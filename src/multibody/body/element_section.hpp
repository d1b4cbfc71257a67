// Geometry and averaged cross-section properties of one two-node Timoshenko beam
// element, taken from a main body's centre line and its Timoshenko section rows.
//
// Element frame: columns are the element's x, y and z axes in main-body (body)
// coordinates, z along the element from node 1 to node 2; x and y are the
// cross-section axes turned by the structural twist. The nodes lie on the elastic
// axis, and every offset of the section record is measured from the elastic centre.
#pragma once

#include <array>

#include <Eigen/Core>

namespace multibody {

struct c2_def_type;
struct timoshenko_input_type;

// Fixed-size blocks of the element kernels (no heap allocation).
using vector3 = Eigen::Vector3d;
using matrix3 = Eigen::Matrix3d;
using vector12 = Eigen::Matrix<double, 12, 1>;
using matrix12 = Eigen::Matrix<double, 12, 12>;
using matrix3x12 = Eigen::Matrix<double, 3, 12>;
using matrix6x12 = Eigen::Matrix<double, 6, 12>;
using matrix3x6 = Eigen::Matrix<double, 3, 6>;
using matrix6 = Eigen::Matrix<double, 6, 6>;
using vector6 = Eigen::Matrix<double, 6, 1>;

struct element_geometry_type {
    double length = 0.0;                       // distance between the two nodes [m]
    vector3 r1 = vector3::Zero();              // node 1, relative to the caller's reference point
    vector3 r12 = vector3::Zero();             // node 2 minus node 1
    matrix3 element_frame = matrix3::Identity();  // element axes in body coordinates (column-major)
};

// One set of section properties for the whole element (piecewise-constant
// section). The field order is fixed: note ri_y before ri_x.
struct element_section_type {
    double m = 0.0;      // mass per unit length [kg/m]
    double x_cg = 0.0;   // centre of gravity from the elastic centre
    double y_cg = 0.0;
    double ri_y = 0.0;   // radius of gyration for rotation about y
    double ri_x = 0.0;   // radius of gyration for rotation about x
    double x_sh = 0.0;   // shear centre from the elastic centre
    double y_sh = 0.0;
    double E = 0.0;
    double G = 0.0;
    double Ix = 0.0;     // bending in the section's y direction (pairs with ky)
    double Iy = 0.0;     // bending in the section's x direction (pairs with kx)
    double K = 0.0;
    double kx = 0.0;
    double ky = 0.0;
    double A = 0.0;
    double pitch = 0.0;  // total structural twist of the element [rad]
    double ri_xy = 0.0;  // product-of-inertia radius; always 0 from the section file
};

// Fills the geometry and the section of the element between curve parameters p < q
// of the main body's centre line (0 at its first section, 1 at its last). The
// section values are averaged over 100 equal sub-intervals; r1 is returned relative
// to `reference_point`. The section input must hold at least two rows.
void interpolate_timoshenko_section(const timoshenko_input_type& input, c2_def_type& centre_line,
                                    double p, double q, const vector3& reference_point,
                                    element_geometry_type& geometry, element_section_type& section);

}  // namespace multibody
