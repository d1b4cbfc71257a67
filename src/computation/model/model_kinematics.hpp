#pragma once
// Kinematics of the linear model: positions and triads of every body and
// element of the three substructures at one operational point, from the
// relative triads and elongations of that point's states.
//
// Frames: each substructure has its own origin and axes, in which the chain
// of its bodies starts at the origin with the identity triad; an element's
// third axis runs along its chord from the first node to the second, which
// lies at (0, 0, length + elongation) in the element frame. The next element
// of a body is placed by its relative triad; the next body and the next
// substructure hang on the end node's cross-section (the last element's triad
// times its node2_triad, the identity when undeflected), so that a turn of
// that node turns them as it turns the next element.
#include "computation/model/linear_model.hpp"

namespace computation {

// Writes, for every substructure at point iop (0..nop): the substructure's
// chained `triad` (end triad of the preceding substructure, in that
// substructure's coordinates, times its relative triad), every body's and
// element's `triad` and `position` in substructure coordinates, and on the
// rotor the blade `tip_position` and `rotor_radius` = sqrt(x^2 + z^2) of the
// tip (y is the rotor axis). Reads only the states of point iop and the
// element lengths. A rotor whose last body has no element keeps its tip
// and radius.
void element_position_rotation(linear_model& model, int iop);

}  // namespace computation
