#pragma once
// The structure build: turns the structure block's main bodies into the
// bodies of the structure record (defined with the constraints, which append
// to it) and places them along the orientation chain.
#include "multibody/constraint/structure.hpp"

namespace multibody {

struct topology_type;

// Builds all bodies of the topology's main bodies, then, when the topology has
// a constraint input (read from the structure block, or created by the build
// for the joints between the bodies of one main body), places them along the
// orientation chain. The structure record must be empty.
void build_structure(structure_type& structure, topology_type& topology);

}  // namespace multibody
