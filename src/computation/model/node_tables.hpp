#pragma once
// The drawing tables of the turbine view, built by the model translation on
// the reference state (point 0): per body the nodes at which the view draws
// its cross-sections, with the element, position and shape functions that
// move them with the deflection, and their width, thickness, offset and
// orientation; the tower top and two lengths that scale the drawn tower,
// nacelle and shaft.
//
// The end point of an element is its position + length times the third
// column of its triad.
#include "computation/model/translation_context.hpp"

namespace computation {

// tower_top_body, hub_distance and nacelle_extent of the reference state.
// The last body of substructure 1 whose first element turns more than 20
// degrees from the tower's first element ends the tower (the body before
// it); without such a body the tower runs to the substructure's end.
void compute_drawing_scales(linear_model& model);

// The node tables of every body of the three substructures. The tower
// narrows along its first body from 0.8 to 0.6 hub distances and keeps 0.6
// beyond; the shaft is 0.16 hub distances wide, hub bodies have the first
// section's chord; the blade has a node at every section between a root
// and a tip node.
void build_node_tables(translation_context& context);

// Stage 14: the aerodynamic index of the DOF map, the drawing scales and
// the node tables.
void build_view_tables(translation_context& context);

}  // namespace computation
