#pragma once
// Integration of a distributed load over one piece of a beam element into the
// loads of its body: the resultant force on the body's reference point and
// moment about it (body load vector entries 1..3 and 4..6), and the
// consistent nodal forces and moments of the element through its Timoshenko
// shape functions.
//
// A piece lies on one element between x_start and x_end (distance from the
// element's first node [m]) and inside one interval of load points, whose load
// basis gives the load per unit length at body coordinate s = scale x + offset.
// The Gauss points, shape matrices and basis values are fixed when the piece is
// set up; an integration repeats only the small products per point.
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "multibody/body/structure_body.hpp"
#include "multibody/loads/load_basis.hpp"

namespace multibody {

struct load_integration_type {
    structure_body_type* body = nullptr;     // holds the element
    beam_element_type* element = nullptr;
    load_basis_type* basis = nullptr;        // the interval's load basis
    double scale = 0.0;                      // a in s = a x + b
    double offset = 0.0;                     // b
    double x_start = 0.0;
    double x_end = 0.0;
    std::int32_t point_count = 0;
    Eigen::VectorXd positions;               // x of each Gauss point
    Eigen::VectorXd body_coordinates;        // s of each Gauss point
    Eigen::VectorXd weights;                 // Gauss-Legendre weights on [-1, 1]
    Eigen::MatrixXd basis_at_points;         // n x point_count
    Eigen::MatrixXd loads_at_points;         // 6 x point_count: force 1..3, moment 4..6 per unit length
    std::vector<matrix6x12> shape_matrices;  // one per point
};

// Gauss-Legendre rule of (degree + 3) div 2 + 1 points over [x_start, x_end]
// (3 for the linear default), the shape matrices and the basis values there.
// Body, element, basis, scale, offset, x_start and x_end must be set.
void init_load_integration(load_integration_type& piece);

// Loads given in the global frame. The arm of each Gauss point is its
// deflected position relative to the body's reference point; the resultant
// moment is added in body axes. Nodal loads (body axes, force then moment)
// go to the element's end views of the body load vector; node 1 of a body has
// no elastic coordinates, and its share is carried by the resultant alone.
void integrate_global_section_load(load_integration_type& piece);

// Loads given in the element frame: the resultant force is turned to global
// axes (A R), the moment to body axes (R), the loads enter the nodal loads as
// they are.
void integrate_element_section_load(load_integration_type& piece);

}  // namespace multibody
