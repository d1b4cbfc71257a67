#pragma once
// Loads of the soil springs: the spring tables' value and slope, the
// distributed loads of the soil sections from their motion relative to the
// reference state, and the linear soil stiffness of the bodies.
//
// Section loads are per unit length along the main body and in section axes;
// the structure-to-load link turns them global and integrates them into the
// bodies' loads. Component names are compared as written in the data file:
// "lateral" (force against the sideways displacement in the section's x-y
// plane), "axial" (force along the section z axis) and "rotation_z" (moment
// against the twist about the section z axis). Each spring adds a damping
// term -c k_i u, c the element's damping factor, k_i the section's reference
// slope of spring i and u the matching velocity in section axes.
#include <span>
#include <string_view>

#include "multibody/loads/soil_elements.hpp"

namespace multibody {

struct structure_type;

// The table at depth z and deflection d: odd in d, zero outside the depth
// range (a depth equal to the first or last one is inside), bilinear inside
// and continued linearly beyond the first and last deflections. A method
// other than "linear" logs "*** ERROR *** Interpolation method not known in
// soil element table interpolation routine" and gives 0; a spring without a
// table gives 0.
double soil_table_value(double z, double d, const soil_spring_type& spring, std::string_view method);
// (value(z, d + h) - value(z, d)) / h with h = 1e-6.
double soil_table_slope(double z, double d, const soil_spring_type& spring, std::string_view method);

// Distributed force and moment of every section of the element from its
// springs, recomputed from zero. A spring whose component name is none of
// the three logs "*** ERROR *** Not known soil spring component - <name> -
// ERROR" at every call and adds nothing; a spring whose set was not read (its
// file was missing) adds nothing.
void compute_soil_element_loads(soil_element_type& element);
// compute_soil_element_loads for every element in list order: the load
// routine of the soil links' coupling matrices.
void compute_soil_loads(soil_element_list* list);

// Adds the element's linear soil stiffness to the external stiffness matrices
// of its main body's bodies, once per element. Each beam element lumps k l/2
// of every lateral (x and y) and axial (z) spring on each of its two nodes, k
// the mean table slope at zero deflection over the element's depth and l its
// length; "rotation_z" adds nothing. A node's springs act on its
// displacement in body axes, u = A^T u_ref + theta x r + u_node (reference
// translations global, reference turn and node translations in body axes,
// r the node's undeformed position), so each node adds J^T diag(k) J with
// J = [A^T, -S(r), I]; the reference node of a body has no u_node. The
// matrix is symmetric and positive semi-definite for non-negative slopes.
// A main body that does not exist stops the model (numerics::model_error).
void add_soil_element_stiffness(soil_element_type& element, std::span<main_body_type> main_bodies,
                                structure_type& structure);
void add_soil_stiffness(soil_element_list* list, std::span<main_body_type> main_bodies, structure_type& structure);

}  // namespace multibody
